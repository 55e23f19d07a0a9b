// jwt/impl/jwe_key_management.ipp - how the content key reaches the
// recipient, per key management family: its choice (the key's own for dir,
// the agreed key for ECDH-ES, a fresh random key otherwise), the encrypted
// key and the header members for encrypting, and the content key again for
// decrypting; and the choice of the recipient's key by the header.
//
// Decrypting gives false for every failure after the key was chosen: an
// encrypted key that does not unwrap or decrypt, one that is not empty for
// dir and ECDH-ES, a content key of the wrong length, "iv" and "tag" of
// AxxxGCMKW or "epk", "apu", "apv" of ECDH-ES missing or malformed, an
// "epk" that is not a point of the recipient's curve. The caller turns all
// of them into one code. An RSA-OAEP key that does not decrypt is replaced
// by a random one of the content key's length, so the failure shows at the
// tag, as any other forgery does, after the same work.
#ifndef JWT_IMPL_JWE_KEY_MANAGEMENT_IPP
#define JWT_IMPL_JWE_KEY_MANAGEMENT_IPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/jwe_aes_kw.ipp>
#include <jwt/impl/jwe_ciphers.ipp>
#include <jwt/impl/jwe_content.ipp>
#include <jwt/impl/jwe_ecdh.ipp>
#include <jwt/impl/jwe_header.ipp>
#include <jwt/impl/jwe_pbes2.ipp>
#include <jwt/impl/jwe_rsa_oaep.ipp>
#include <jwt/impl/jwe_settings.ipp>
#include <jwt/impl/secret_string.ipp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/jwk.hpp>
#include <jwt/jwks_cache.hpp>
#include <jwt/key.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// jwe_wrapped is one recipient's share of an encryption: the encrypted
/// key and the header members of its key management, in their order.
struct jwe_wrapped {
  std::string encrypted_key;
  std::vector<jwe_member> members;
};

/// jwe_recipient_encrypt makes the content key reach the recipient of
/// `settings.key` by `alg`. With `cek` empty, the content key is chosen
/// (the key's own for dir, the agreed one for ECDH-ES, fixed_content_key or
/// random bytes otherwise) and stored in `cek`; with `cek` set (a second
/// recipient), it is wrapped as it is, and dir and ECDH-ES fail. Codes:
/// AlgorithmErrc::KeyNotFoundErr, the key's (jwe_key_error),
/// Pbes2CountOutOfRange, Pbes2SaltTooShort, EncryptionFailed.
JWT_DECL std::error_code jwe_recipient_encrypt(const key_management_info& alg,
                                               const content_encryption_info& enc,
                                               const jwe_encrypt_params& settings,
                                               secret_string& cek, jwe_wrapped& out);

/// jwe_choose_key runs step 9: the key of `settings` for a token of
/// `header` and `alg`, checked to serve it (jwe_key_error) for `enc`.
JWT_DECL std::error_code jwe_choose_key(const nlohmann::json& header,
                                        const key_management_info& alg,
                                        const content_encryption_info& enc,
                                        const jwe_decrypt_params& settings, jwt::key& out);

/// jwe_recipient_decrypt gives the content key of `encrypted_key` under
/// `k` as the admitted header says; false on any failure (see above).
JWT_DECL bool jwe_recipient_decrypt(const nlohmann::json& header, const jwe_admitted& admitted,
                                    const jwt::key& k, string_view encrypted_key,
                                    secret_string& cek);

/// b64url_text is the Base64URL text of `bytes`.
JWT_DECL std::string b64url_text(string_view bytes);

/// quoted_b64url is the Base64URL text of `bytes` as a JSON string.
JWT_DECL std::string quoted_b64url(string_view bytes);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_KEY_MANAGEMENT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_KEY_MANAGEMENT_IPP_DEFINITIONS
#define JWT_IMPL_JWE_KEY_MANAGEMENT_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL std::string b64url_text(string_view bytes) {
  std::string text;
  b64url_append(text, bytes.data(), bytes.length());
  return text;
}

JWT_DECL std::string quoted_b64url(string_view bytes) {
  std::string text = "\"";
  b64url_append(text, bytes.data(), bytes.length());
  text += '"';
  return text;
}

/// ecdh_kdf_inputs: the agreed key's length and algorithm id of ECDH-ES
/// (the content encryption's) and of ECDH-ES+AxxxKW (the key wrap's).
inline void ecdh_kdf_inputs(const key_management_info& alg, const content_encryption_info& enc,
                            std::size_t& key_bytes, string_view& alg_id) noexcept {
  if (alg.family == key_management_family::ecdh_es) {
    key_bytes = enc.key_bytes;
    alg_id = enc.name;
  } else {
    key_bytes = alg.key_bytes;
    alg_id = alg.name;
  }
}

/// fresh_or_fixed is `fixed` when given (it must have `n` bytes), else `n`
/// random bytes.
JWT_DECL bool fresh_or_fixed(const std::string& fixed, std::size_t n, std::string& out) {
  if (!fixed.empty()) {
    out = fixed;
    return fixed.length() == n;
  }
  return random_bytes(n, out);
}

/// ecdh_encrypt: the ephemeral key, its "epk", "apu", "apv" members, and
/// the agreed key in `agreed`.
JWT_DECL bool ecdh_encrypt(const key_management_info& alg, const content_encryption_info& enc,
                           const jwe_encrypt_params& settings, std::string& agreed,
                           jwe_wrapped& out) {
  EVP_PKEY* recipient = jwe_pkey(settings.key);
  pkey_ptr generated;
  EVP_PKEY* ephemeral = jwe_pkey(settings.fixed_epk);
  if (ephemeral == nullptr) {
    generated = ecdh_generate_ephemeral(recipient);
    ephemeral = generated.get();
  }
  secret_string z;
  std::size_t key_bytes = 0;
  string_view alg_id;
  ecdh_kdf_inputs(alg, enc, key_bytes, alg_id);
  const std::string epk = ephemeral != nullptr ? ecdh_epk_text(ephemeral) : std::string();
  if (epk.empty() || !ecdh_agree(ephemeral, recipient, z.str()) ||
      !concat_kdf(z.str(), key_bytes, alg_id, settings.apu, settings.apv, agreed)) {
    return false;
  }
  out.members.emplace_back("epk", epk);
  if (settings.has_apu) {
    out.members.emplace_back("apu", quoted_b64url(settings.apu));
  }
  if (settings.has_apv) {
    out.members.emplace_back("apv", quoted_b64url(settings.apv));
  }
  return true;
}

JWT_DECL std::error_code jwe_recipient_encrypt(const key_management_info& alg,
                                               const content_encryption_info& enc,
                                               const jwe_encrypt_params& settings,
                                               secret_string& cek, jwe_wrapped& out) {
  out = jwe_wrapped();
  if (alg.family == key_management_family::pbes2 && settings.pbes2_count < 1000) {
    return JweErrc::Pbes2CountOutOfRange;
  }
  if (settings.key.empty()) {
    return AlgorithmErrc::KeyNotFoundErr;
  }
  if (const std::error_code ec = jwe_key_error(settings.key, alg, false, enc.key_bytes)) {
    return ec;
  }
  const bool chosen_here = cek.str().empty();
  const bool key_is_cek =
      alg.family == key_management_family::direct || alg.family == key_management_family::ecdh_es;
  if (key_is_cek && !chosen_here) {
    return JweErrc::EncryptionFailed;
  }
  if (!key_is_cek && chosen_here && !fresh_or_fixed(settings.fixed_cek, enc.key_bytes, cek.str())) {
    return JweErrc::EncryptionFailed;
  }
  secret_string kek;
  bool done = false;
  switch (alg.family) {
  case key_management_family::direct:
    cek.str() = jwe_secret(settings.key).to_string();
    done = cek.str().length() == enc.key_bytes;
    break;
  case key_management_family::aes_kw:
    done = aes_kw_wrap(jwe_secret(settings.key), cek.str(), out.encrypted_key);
    break;
  case key_management_family::aes_gcm_kw: {
    std::string iv;
    std::string tag;
    done = fresh_or_fixed(settings.fixed_kw_iv, 12, iv) &&
           aes_gcm_kw_wrap(jwe_secret(settings.key), iv, cek.str(), out.encrypted_key, tag);
    out.members.emplace_back("tag", quoted_b64url(tag));
    out.members.emplace_back("iv", quoted_b64url(iv));
    break;
  }
  case key_management_family::rsa_oaep:
    done = rsa_oaep_encrypt(jwe_pkey(settings.key), alg.digest, cek.str(), out.encrypted_key);
    break;
  case key_management_family::ecdh_es:
    done = ecdh_encrypt(alg, enc, settings, cek.str(), out);
    break;
  case key_management_family::ecdh_es_kw:
    done = ecdh_encrypt(alg, enc, settings, kek.str(), out) &&
           aes_kw_wrap(kek.str(), cek.str(), out.encrypted_key);
    break;
  case key_management_family::pbes2: {
    std::string p2s = settings.fixed_p2s;
    if (!p2s.empty() && p2s.length() < 8) {
      return JweErrc::Pbes2SaltTooShort;
    }
    done = (!p2s.empty() || random_bytes(16, p2s)) &&
           pbes2_derive(alg.digest, jwe_secret(settings.key), alg.name, p2s, settings.pbes2_count,
                        alg.key_bytes, kek.str()) &&
           aes_kw_wrap(kek.str(), cek.str(), out.encrypted_key);
    out.members.emplace_back("p2s", quoted_b64url(p2s));
    out.members.emplace_back("p2c", std::to_string(settings.pbes2_count));
    break;
  }
  }
  if (!done) {
    out = jwe_wrapped();
    return JweErrc::EncryptionFailed;
  }
  return {};
}

/// jwe_header_view is a jwt_header of the protected header's members but
/// "alg" (its algorithm UNKN), for a key_resolver.
JWT_DECL jwt_header jwe_header_view(const nlohmann::json& header) {
  jwt_header view(algorithm::UNKN);
  view.remove_header("typ");
  for (const auto& member : header.items()) {
    if (member.key() != "alg") {
      view.add_header(string_view(member.key()), member.value(), true);
    }
  }
  return view;
}

JWT_DECL std::error_code jwe_choose_key(const nlohmann::json& header,
                                        const key_management_info& alg,
                                        const content_encryption_info& enc,
                                        const jwe_decrypt_params& settings, jwt::key& out) {
  if (!settings.has_key_source) {
    return DecodeErrc::KeyNotPresent;
  }
  std::error_code ec;
  string_view kid;
  const auto member = header.find("kid");
  if (member != header.end()) {
    const auto* text = member->get_ptr<const std::string*>();
    if (text == nullptr && settings.select != jwe_decrypt_params::selection::none) {
      return KeyErrc::KidNotFound;
    }
    if (text != nullptr) {
      kid = string_view(*text);
    }
  }
  using selection = jwe_decrypt_params::selection;
  switch (settings.select) {
  case selection::none:
    out = settings.key;
    break;
  case selection::set:
    if (const jwt::key* k = settings.set.find(kid, alg.alg, ec)) {
      out = *k;
    }
    break;
  case selection::cache:
    out = settings.cache->find(kid, alg.alg, ec);
    break;
  case selection::resolver:
    out = settings.resolver ? settings.resolver(jwe_header_view(header)) : jwt::key();
    if (out.empty()) {
      ec = KeyErrc::KeyNotResolved;
    }
    break;
  }
  if (ec) {
    return ec;
  }
  return jwe_key_error(out, alg, true, enc.key_bytes);
}

/// header_bytes decodes the Base64URL string member `name` of `header`;
/// false when it is missing, not a string or not canonical.
JWT_DECL bool header_bytes(const nlohmann::json& header, const char* name, std::string& out) {
  const auto it = header.find(name);
  const auto* text = it == header.end() ? nullptr : it->get_ptr<const std::string*>();
  return text != nullptr && canonical_b64url_decode(*text, out);
}

/// optional_header_bytes is header_bytes for a member that may be absent ("").
JWT_DECL bool optional_header_bytes(const nlohmann::json& header, const char* name,
                                    std::string& out) {
  out.clear();
  return header.find(name) == header.end() || header_bytes(header, name, out);
}

/// ecdh_decrypt agrees the key of the header's "epk" with the recipient's
/// private key into `agreed`.
JWT_DECL bool ecdh_decrypt(const nlohmann::json& header, const jwe_admitted& admitted,
                           EVP_PKEY* recipient, std::string& agreed) {
  const auto epk = header.find("epk");
  std::string apu;
  std::string apv;
  if (epk == header.end() || !epk->is_object() || !optional_header_bytes(header, "apu", apu) ||
      !optional_header_bytes(header, "apv", apv)) {
    return false;
  }
  const pkey_ptr peer = ecdh_epk_from_jwk(*epk, recipient);
  secret_string z;
  std::size_t key_bytes = 0;
  string_view alg_id;
  ecdh_kdf_inputs(*admitted.alg, *admitted.enc, key_bytes, alg_id);
  return peer && ecdh_agree(recipient, peer.get(), z.str()) &&
         concat_kdf(z.str(), key_bytes, alg_id, apu, apv, agreed);
}

JWT_DECL bool jwe_recipient_decrypt(const nlohmann::json& header, const jwe_admitted& admitted,
                                    const jwt::key& k, string_view encrypted_key,
                                    secret_string& cek) {
  const key_management_info& alg = *admitted.alg;
  const std::size_t cek_bytes = admitted.enc->key_bytes;
  secret_string kek;
  bool done = false;
  switch (alg.family) {
  case key_management_family::direct:
    cek.str() = jwe_secret(k).to_string();
    done = encrypted_key.length() == 0;
    break;
  case key_management_family::aes_kw:
    done = aes_kw_unwrap(jwe_secret(k), encrypted_key, cek.str());
    break;
  case key_management_family::aes_gcm_kw: {
    std::string iv;
    std::string tag;
    done = header_bytes(header, "iv", iv) && header_bytes(header, "tag", tag) &&
           iv.length() == 12 && tag.length() == 16 &&
           aes_gcm_kw_unwrap(jwe_secret(k), iv, encrypted_key, tag, cek.str());
    break;
  }
  case key_management_family::rsa_oaep:
    if (!rsa_oaep_decrypt(jwe_pkey(k), alg.digest, encrypted_key, cek.str()) ||
        cek.str().length() != cek_bytes) {
      // The tag then fails, as for any other forgery.
      wipe_string(cek.str());
      done = random_bytes(cek_bytes, cek.str());
    } else {
      done = true;
    }
    break;
  case key_management_family::ecdh_es:
    done = encrypted_key.length() == 0 && ecdh_decrypt(header, admitted, jwe_pkey(k), cek.str());
    break;
  case key_management_family::ecdh_es_kw:
    done = ecdh_decrypt(header, admitted, jwe_pkey(k), kek.str()) &&
           aes_kw_unwrap(kek.str(), encrypted_key, cek.str());
    break;
  case key_management_family::pbes2:
    done = pbes2_derive(alg.digest, jwe_secret(k), alg.name, admitted.p2s, admitted.p2c,
                        alg.key_bytes, kek.str()) &&
           aes_kw_unwrap(kek.str(), encrypted_key, cek.str());
    break;
  }
  if (!done || cek.str().length() != cek_bytes) {
    wipe_string(cek.str());
    return false;
  }
  return true;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_KEY_MANAGEMENT_IPP_DEFINITIONS
#endif
