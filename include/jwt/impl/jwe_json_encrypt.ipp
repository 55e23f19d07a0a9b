// jwt/impl/jwe_json_encrypt.ipp - the steps of jwt::encrypt_json: the
// recipients and headers checked, one content key made available to each
// recipient by encrypt's key management, the members placed (see
// jwt/jwe_json.hpp), the content encrypted once, the JSON text written.
#ifndef JWT_IMPL_JWE_JSON_ENCRYPT_IPP
#define JWT_IMPL_JWE_JSON_ENCRYPT_IPP

#include <cstddef>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/base64.hpp>
#include <jwt/impl/jwe_content.ipp>
#include <jwt/impl/jwe_header.ipp>
#include <jwt/impl/jwe_key_management.ipp>
#include <jwt/impl/secret_string.ipp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

#endif // JWT_IMPL_JWE_JSON_ENCRYPT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_JSON_ENCRYPT_IPP_DEFINITIONS
#define JWT_IMPL_JWE_JSON_ENCRYPT_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// render_jwe_members writes `members` (names, and values as compact JSON
/// text) as a compact JSON object in their order; false for a name that is
/// not valid UTF-8.
JWT_DECL bool render_jwe_members(const std::vector<jwe_member>& members, std::string& out) {
  out = "{";
  std::string name;
  for (const jwe_member& member : members) {
    if (!json_text(nlohmann::json(member.first), name)) {
      return false;
    }
    if (out.length() > 1) {
      out += ',';
    }
    out += name;
    out += ':';
    out += member.second;
  }
  out += '}';
  return true;
}

/// jwe_json_recipient_out is one recipient being written.
struct jwe_json_recipient_out {
  const key_management_info* alg = nullptr;
  /// Its "header", as given with what this call places there.
  nlohmann::json header;
  std::string encrypted_key;
  /// The members its key management adds to a header ("epk", "p2s" ...).
  std::vector<jwe_member> added;
};

/// names_in_both is true when an object (or null) `a` names a member that
/// `b` names too.
JWT_DECL bool names_in_both(const nlohmann::json& a, const nlohmann::json& b) {
  if (!a.is_object() || !b.is_object()) {
    return false;
  }
  for (const auto& member : a.items()) {
    if (b.contains(member.key())) {
      return true;
    }
  }
  return false;
}

/// check_json_recipient reads one recipient: its algorithm's row and its
/// header, which must be an object (or null), without "enc" and "zip", and
/// name "alg" only with the algorithm's name.
JWT_DECL std::error_code check_json_recipient(const jwe_recipient& r, std::size_t count,
                                              jwe_json_recipient_out& out) {
  const key_management alg = key_management_from_str(r.key_management);
  if (alg == key_management::rsa1_5) {
    return JweErrc::Rsa1_5Refused;
  }
  out.alg = key_management_row(alg);
  if (out.alg == nullptr || !(r.header.is_null() || r.header.is_object()) ||
      (count > 1 && (out.alg->family == key_management_family::direct ||
                     out.alg->family == key_management_family::ecdh_es))) {
    return JweErrc::EncryptionFailed;
  }
  out.header = r.header.is_null() ? nlohmann::json::object() : r.header;
  const auto named = out.header.find("alg");
  if (out.header.contains("enc") || out.header.contains("zip") ||
      (named != out.header.end() && *named != out.alg->name)) {
    return JweErrc::EncryptionFailed;
  }
  return {};
}

/// place_members lists the protected header's members in the compact
/// header's order ("zip" after "enc"), and puts "alg" and the key management's members where
/// they stand (see jwt/jwe_json.hpp); false for a caller's member the
/// library writes, a name in two headers, a value that is not valid UTF-8.
JWT_DECL bool place_members(const jwe_json_encrypt_params& settings,
                            const content_encryption_info& enc, bool enc_shared,
                            nlohmann::json& shared, std::vector<jwe_json_recipient_out>& out,
                            std::vector<jwe_member>& placed) {
  const bool alg_shared = shared.contains("alg");
  const bool alg_protected = out.size() == 1 && !alg_shared && !out[0].header.contains("alg");
  std::string text;
  // The caller's members, "kid" first: none the library writes itself.
  std::vector<jwe_member> given;
  for (const auto& member : settings.headers) {
    if (is_jwe_written_member(member.first) || !json_text(member.second, text)) {
      return false;
    }
    given.emplace(member.first == "kid" ? given.begin() : given.end(), member.first, text);
  }
  if (alg_protected) {
    placed.emplace_back("alg", nlohmann::json(out[0].alg->name).dump());
  }
  placed.insert(placed.end(), given.begin(), given.end());
  if (alg_protected) {
    const auto after_kid = placed.begin() + (placed.size() > 1 && placed[1].first == "kid" ? 2 : 1);
    placed.insert(after_kid, out[0].added.begin(), out[0].added.end());
  }
  // "zip" after "enc", as the published compressed example has them.
  if (!enc_shared) {
    placed.emplace_back("enc", nlohmann::json(enc.name).dump());
  }
  if (settings.deflate != nullptr) {
    placed.emplace_back("zip", "\"DEF\"");
  }
  for (jwe_json_recipient_out& r : out) {
    nlohmann::json& to = alg_shared ? shared : r.header;
    if (!alg_protected && !alg_shared) {
      to.emplace("alg", r.alg->name);
    }
    if (!alg_protected) {
      for (const jwe_member& member : r.added) {
        if (!to.emplace(member.first, nlohmann::json::parse(member.second)).second) {
          return false;
        }
      }
    }
  }
  nlohmann::json names = nlohmann::json::object();
  for (const jwe_member& member : placed) {
    if (!names.emplace(member.first, nullptr).second) {
      return false;
    }
  }
  for (const jwe_json_recipient_out& r : out) {
    if (names_in_both(names, r.header) || names_in_both(shared, r.header)) {
      return false;
    }
  }
  return !names_in_both(names, shared) && json_text(shared, text);
}

/// write_jwe_json writes the JSON text of the parts; members in ascending
/// byte order of their names, the empty ones left out.
JWT_DECL std::string write_jwe_json(bool flattened, const std::string& protected_segment,
                                    const nlohmann::json& shared, const std::string* aad_segment,
                                    const std::vector<jwe_json_recipient_out>& out,
                                    const std::string& iv, const std::string& ciphertext,
                                    const std::string& tag) {
  nlohmann::json doc = nlohmann::json::object();
  if (!protected_segment.empty()) {
    doc["protected"] = protected_segment;
  }
  if (!shared.empty()) {
    doc["unprotected"] = shared;
  }
  if (aad_segment != nullptr) {
    doc["aad"] = *aad_segment;
  }
  doc["iv"] = b64url_encode(iv);
  doc["ciphertext"] = b64url_encode(ciphertext);
  doc["tag"] = b64url_encode(tag);
  nlohmann::json list = nlohmann::json::array();
  for (const jwe_json_recipient_out& r : out) {
    nlohmann::json& entry =
        flattened ? doc : (list.push_back(nlohmann::json::object()), list.back());
    if (!r.header.empty()) {
      entry["header"] = r.header;
    }
    if (!r.encrypted_key.empty()) {
      entry["encrypted_key"] = b64url_encode(r.encrypted_key);
    }
  }
  if (!flattened) {
    doc["recipients"] = std::move(list);
  }
  return doc.dump();
}

JWT_DECL std::string encrypt_json_with(string_view plaintext,
                                       const std::vector<const jwe_recipient*>& recipients,
                                       const jwe_json_encrypt_params& settings,
                                       std::error_code& ec) {
  ec.clear();
  error_queue_guard guard;
  const std::size_t count = recipients.size();
  const content_encryption_info* enc = content_encryption_row(settings.enc);
  nlohmann::json shared =
      settings.unprotected.is_null() ? nlohmann::json::object() : settings.unprotected;
  if (count == 0 || count > max_jwe_json_recipients || enc == nullptr || !shared.is_object() ||
      (settings.form == jwe_json_form::flattened && count != 1) || shared.contains("zip") ||
      (shared.contains("alg") && count != 1)) {
    ec = JweErrc::EncryptionFailed;
    return {};
  }
  const auto shared_enc = shared.find("enc");
  const bool enc_shared = shared_enc != shared.end();
  if (enc_shared && *shared_enc != enc->name) {
    ec = JweErrc::EncryptionFailed;
    return {};
  }
  std::vector<jwe_json_recipient_out> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    if ((ec = check_json_recipient(*recipients[i], count, out[i]))) {
      return {};
    }
    const auto named = shared.find("alg");
    if (named != shared.end() && *named != out[i].alg->name) {
      ec = JweErrc::EncryptionFailed;
      return {};
    }
  }
  try {
    // One content key for every recipient: the first recipient's key
    // management chooses it, the others' wrap it.
    secret_string cek;
    jwe_encrypt_params one = settings;
    for (std::size_t i = 0; i < count; ++i) {
      one.key = recipients[i]->key;
      one.alg = out[i].alg->alg;
      jwe_wrapped wrapped;
      if ((ec = jwe_recipient_encrypt(*out[i].alg, *enc, one, cek, wrapped))) {
        return {};
      }
      out[i].encrypted_key = std::move(wrapped.encrypted_key);
      out[i].added = std::move(wrapped.members);
    }
    std::vector<jwe_member> placed;
    std::string text;
    if (!place_members(settings, *enc, enc_shared, shared, out, placed) ||
        !render_jwe_members(placed, text)) {
      ec = JweErrc::EncryptionFailed;
      return {};
    }
    std::string protected_segment;
    if (!placed.empty()) {
      b64url_append(protected_segment, text.data(), text.length());
    }
    std::string aad_segment;
    b64url_append(aad_segment, settings.aad.data(), settings.aad.length());
    const std::string* aad_member = settings.has_aad ? &aad_segment : nullptr;
    std::string compressed;
    string_view content = plaintext;
    if (settings.deflate != nullptr) {
      if (!settings.deflate(plaintext, compressed)) {
        ec = JweErrc::EncryptionFailed;
        return {};
      }
      content = compressed;
    }
    std::string iv;
    std::string ciphertext;
    std::string tag;
    const bool sealed =
        fresh_or_fixed(settings.fixed_iv, enc->iv_bytes, iv) &&
        content_encrypt(*enc, cek.str(), iv, jwe_json_aad(protected_segment, aad_member), content,
                        ciphertext, tag);
    wipe_string(compressed);
    if (!sealed) {
      ec = JweErrc::EncryptionFailed;
      return {};
    }
    return write_jwe_json(settings.form == jwe_json_form::flattened, protected_segment, shared,
                          aad_member, out, iv, ciphertext, tag);
  } catch (const nlohmann::json::exception&) {
    ec = JweErrc::EncryptionFailed; // a member that is not valid UTF-8
    return {};
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_JSON_ENCRYPT_IPP_DEFINITIONS
#endif
