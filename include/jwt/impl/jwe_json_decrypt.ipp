// jwt/impl/jwe_json_decrypt.ipp - the steps of jwt::decrypt_json: the text
// read (impl/jwe_json_read.ipp), each recipient's joined header admitted
// as decrypt admits a compact header, the recipients tried in order with
// decrypt's key management and content decryption (see jwt/jwe_json.hpp
// for the policy).
#ifndef JWT_IMPL_JWE_JSON_DECRYPT_IPP
#define JWT_IMPL_JWE_JSON_DECRYPT_IPP

#include <cstddef>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/impl/jwe_content.ipp>
#include <jwt/impl/jwe_header.ipp>
#include <jwt/impl/jwe_json_read.ipp>
#include <jwt/impl/jwe_key_management.ipp>
#include <jwt/impl/secret_string.ipp>
#include <jwt/jwe.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/key.hpp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

#endif // JWT_IMPL_JWE_JSON_DECRYPT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_JSON_DECRYPT_IPP_DEFINITIONS
#define JWT_IMPL_JWE_JSON_DECRYPT_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// token_wide is true for the codes of what every recipient shares ("enc",
/// "crit", "zip") or of the call (no key source): they refuse the token,
/// not one recipient.
JWT_DECL bool token_wide(const std::error_code& ec) noexcept {
  return ec == JweErrc::UnsupportedContentEncryption ||
         ec == JweErrc::ContentEncryptionNotAllowed || ec == JweErrc::ZipNotAllowed ||
         ec == JweErrc::UnsupportedZip || ec == DecodeErrc::CritHeaderInvalid ||
         ec == DecodeErrc::CritHeaderUnsupported || ec == DecodeErrc::KeyNotPresent;
}

/// open_json_recipient opens the content for one admitted recipient under
/// `k`: DecryptionFailed for any failure of the key or the content,
/// DecompressionFailed when the authentic content does not inflate.
JWT_DECL std::error_code open_json_recipient(const jwe_json_parts& parts,
                                             const jwe_json_recipient_part& r,
                                             const jwe_admitted& admitted, const jwt::key& k,
                                             const jwe_decrypt_params& settings, string_view aad,
                                             std::string& plaintext) {
  const content_encryption_info& enc = *admitted.enc;
  secret_string cek;
  if (parts.iv.length() != enc.iv_bytes || parts.tag.length() != enc.tag_bytes ||
      !jwe_recipient_decrypt(r.joined, admitted, k, r.encrypted_key, cek) ||
      !content_decrypt(enc, cek.str(), parts.iv, aad, parts.ciphertext, parts.tag, plaintext)) {
    return JweErrc::DecryptionFailed;
  }
  if (admitted.zip) {
    std::string inflated;
    const bool inflated_ok = settings.zip.inflate(plaintext, settings.zip.max_bytes, inflated);
    wipe_string(plaintext);
    if (!inflated_ok) {
      wipe_string(inflated);
      return JweErrc::DecompressionFailed;
    }
    plaintext = std::move(inflated);
  }
  return {};
}

JWT_DECL void decrypt_json_with(string_view text, const jwe_decrypt_params& settings, jwe& out,
                                std::error_code& ec) {
  ec.clear();
  error_queue_guard guard;
  out = jwe();
  jwe_json_parts parts;
  if ((ec = read_jwe_json(text, settings.bounds, parts))) {
    return;
  }
  // "crit" names extensions of the integrity-protected header only.
  bool crit_unprotected = parts.unprotected.contains("crit");
  for (const jwe_json_recipient_part& r : parts.recipients) {
    crit_unprotected = crit_unprotected || r.header.contains("crit");
  }
  if (crit_unprotected) {
    ec = DecodeErrc::CritHeaderInvalid;
    return;
  }
  const std::string aad =
      jwe_json_aad(parts.protected_segment, parts.has_aad ? &parts.aad_segment : nullptr);
  const bool alone = parts.recipients.size() == 1;
  bool tried = false;
  for (std::size_t i = 0; i < parts.recipients.size(); ++i) {
    jwe_json_recipient_part& r = parts.recipients[i];
    jwe_admitted admitted;
    jwt::key k;
    std::error_code refused = admit_jwe_header(r.joined, settings, admitted);
    if (!refused) {
      refused = jwe_choose_key(r.joined, *admitted.alg, *admitted.enc, settings, k);
    }
    if (refused) {
      if (alone || token_wide(refused)) {
        ec = refused;
        return;
      }
      continue; // passed over: its algorithm or its key
    }
    tried = true;
    refused = open_json_recipient(parts, r, admitted, k, settings, aad, out.plaintext());
    if (refused == JweErrc::DecryptionFailed) {
      wipe_string(out.plaintext());
      continue; // the next recipient may open it
    }
    if (refused) {
      ec = refused;
      out = jwe();
      return;
    }
    out.header() = std::move(parts.protected_header);
    out.alg(admitted.alg->alg);
    out.enc(admitted.enc->enc);
    out.shared_unprotected() = std::move(parts.unprotected);
    out.recipient_header() = std::move(r.header);
    out.aad() = std::move(parts.aad);
    out.recipient(i);
    return;
  }
  ec = tried ? JweErrc::DecryptionFailed : JweErrc::NoRecipient;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_JSON_DECRYPT_IPP_DEFINITIONS
#endif
