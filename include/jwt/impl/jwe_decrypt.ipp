// jwt/impl/jwe_decrypt.ipp - jwt::decrypt (declared and documented in
// jwt/jwe.hpp) over its settings (impl/jwe_settings.ipp): the steps of the
// compact form over the shared ones of impl/jwe_header.ipp (reading and
// admitting the header) and impl/jwe_key_management.ipp (the key and the
// content key).
#ifndef JWT_IMPL_JWE_DECRYPT_IPP
#define JWT_IMPL_JWE_DECRYPT_IPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/impl/jwe_content.ipp>
#include <jwt/impl/jwe_header.ipp>
#include <jwt/impl/jwe_key_management.ipp>
#include <jwt/impl/jwe_settings.ipp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/jwk.hpp>
#include <jwt/jwks_cache.hpp>
#include <jwt/key.hpp>
#include <jwt/limits.hpp>
#include <jwt/parameter_holders.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
class jwe;
namespace detail {

/// decrypt_with is decrypt over its settings: `out` holds the opened token
/// when `ec` is clear (and nothing of the plaintext otherwise).
JWT_DECL void decrypt_with(string_view token, const jwe_decrypt_params& settings, jwe& out,
                           std::error_code& ec);

} // namespace detail

template <typename... Params>
jwe decrypt(string_view token, std::error_code& ec, Params&&... params) {
  detail::jwe_decrypt_params settings;
  (settings.take(std::forward<Params>(params)), ...);
  jwe out;
  detail::decrypt_with(token, settings, out, ec);
  return out;
}

template <typename... Params>
jwe decrypt(string_view token, Params&&... params) {
  std::error_code ec;
  jwe out = decrypt(token, ec, std::forward<Params>(params)...);
  detail::throw_error<DecryptionError>(ec);
  return out;
}

} // namespace jwt

#endif // JWT_IMPL_JWE_DECRYPT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_DECRYPT_IPP_DEFINITIONS
#define JWT_IMPL_JWE_DECRYPT_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// decrypt_steps runs decrypt's steps into `out`.
JWT_DECL std::error_code decrypt_steps(string_view token, const jwe_decrypt_params& settings,
                                       jwe& out) {
  jwe_compact_parts parts;
  if (const std::error_code ec = split_jwe(token, settings.bounds, parts)) {
    return ec;
  }
  nlohmann::json header;
  if (const std::error_code ec = read_jwe_header(parts.header, settings.bounds, header)) {
    return ec;
  }
  jwe_admitted admitted;
  if (const std::error_code ec = admit_jwe_header(header, settings, admitted)) {
    return ec;
  }
  if (const std::error_code ec = decode_jwe_segments(parts)) {
    return ec;
  }
  jwt::key k;
  if (const std::error_code ec =
          jwe_choose_key(header, *admitted.alg, *admitted.enc, settings, k)) {
    return ec;
  }
  const content_encryption_info& enc = *admitted.enc;
  if (parts.iv.length() != enc.iv_bytes || parts.tag.length() != enc.tag_bytes) {
    return JweErrc::DecryptionFailed;
  }
  secret_string cek;
  if (!jwe_recipient_decrypt(header, admitted, k, parts.encrypted_key, cek)) {
    return JweErrc::DecryptionFailed;
  }
  std::string& plaintext = out.plaintext();
  plaintext.swap(parts.ciphertext);
  if (!content_decrypt_in_place(enc, cek.str(), parts.iv, parts.header, plaintext, parts.tag)) {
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
  out.header() = std::move(header);
  out.alg(admitted.alg->alg);
  out.enc(enc.enc);
  return {};
}

JWT_DECL void decrypt_with(string_view token, const jwe_decrypt_params& settings, jwe& out,
                           std::error_code& ec) {
  error_queue_guard guard;
  out = jwe();
  ec = decrypt_steps(token, settings, out);
  if (ec) {
    wipe_string(out.plaintext());
    out = jwe();
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_DECRYPT_IPP_DEFINITIONS
#endif
