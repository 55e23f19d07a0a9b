// jwt/impl/jwk_oct.ipp - an "oct" JWK: the HMAC secret and its shortest length.
#ifndef JWT_IMPL_JWK_OCT_IPP
#define JWT_IMPL_JWK_OCT_IPP

#include <string>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/impl/jwk_members.ipp>
#include <jwt/impl/jwk_parts.ipp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// parse_oct reads the bytes of an "oct" key: at least 32 (the shortest
/// digest of HS256, HS384, HS512).
JWT_DECL void parse_oct(jwk_reader& r, jwk_parts& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_OCT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_OCT_IPP_DEFINITIONS
#define JWT_IMPL_JWK_OCT_IPP_DEFINITIONS

namespace jwt {
namespace detail {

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
  if (out.secret.str().size() < hmac_digest_length(algorithm::HS256)) {
    r.fail(KeyErrc::SecretTooShort);
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_OCT_IPP_DEFINITIONS
#endif
