// jwt/impl/jwk_oct.ipp - an "oct" JWK: the HMAC secret and its shortest
// length, or a key of encryption and the lengths its algorithm takes.
#ifndef JWT_IMPL_JWK_OCT_IPP
#define JWT_IMPL_JWK_OCT_IPP

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/impl/jwk_members.ipp>
#include <jwt/impl/jwk_parts.ipp>
#include <jwt/jwe_algorithm.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// parse_oct reads the bytes of an "oct" key. A key for signing (unbound, or
/// bound to signing) has at least 32 bytes (the shortest digest of HS256,
/// HS384, HS512), else KeyErrc::SecretTooShort. A key bound to encryption
/// (encryption_bound) has the length its algorithm takes
/// (encryption_key_length), else KeyErrc::InvalidMemberLength.
JWT_DECL void parse_oct(jwk_reader& r, jwk_parts& out);

/// encryption_key_length tells whether an "oct" key bound to encryption may
/// have `length` bytes: exactly key_bytes for AxxxKW and AxxxGCMKW, exactly
/// the content encryption's key_bytes for a dir key whose "alg" names one,
/// any content encryption key length (16, 24, 32, 48, 64) for a dir key
/// without one and a key bound by "use" / "key_ops" alone, and any non-zero
/// length for a PBES2 password.
JWT_DECL bool encryption_key_length(const jwk_parts& parts, std::size_t length) noexcept;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_OCT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_OCT_IPP_DEFINITIONS
#define JWT_IMPL_JWK_OCT_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool encryption_key_length(const jwk_parts& parts, std::size_t length) noexcept {
  const key_management_info* row = key_management_row(parts.km_alg);
  if (parts.km_alg == key_management::rsa1_5 ||
      (row != nullptr && row->key_type != jwe_key_type::oct &&
       row->key_type != jwe_key_type::password)) {
    return true; // the algorithm takes no "oct" key: AlgorithmMismatch
  }
  if (row != nullptr && row->key_type == jwe_key_type::password) {
    return length > 0;
  }
  if (row != nullptr && row->family != key_management_family::direct) {
    return length == row->key_bytes;
  }
  if (const content_encryption_info* enc = content_encryption_row(parts.enc)) {
    return length == enc->key_bytes;
  }
  for (const content_encryption_info& enc : content_encryption_algorithms()) {
    if (length == enc.key_bytes) {
      return true;
    }
  }
  return false;
}

JWT_DECL void parse_oct(jwk_reader& r, jwk_parts& out) {
  const nlohmann::json* k = r.member("k");
  if (k != nullptr && k->is_string() && k->get_ref<const std::string&>().empty()) {
    r.fail(KeyErrc::SecretTooShort);
    return;
  }
  if (!r.bytes("k", out.secret.str(), true)) {
    return;
  }
  out.is_private = true;
  if (encryption_bound(out)) {
    if (!encryption_key_length(out, out.secret.str().size())) {
      r.fail(KeyErrc::InvalidMemberLength);
    }
  } else if (out.secret.str().size() < hmac_digest_length(algorithm::HS256)) {
    r.fail(KeyErrc::SecretTooShort);
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_OCT_IPP_DEFINITIONS
#endif
