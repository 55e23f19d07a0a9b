// jwt/impl/profiles.ipp - definitions of the token profiles of
// jwt/profiles.hpp.
#ifndef JWT_IMPL_PROFILES_IPP
#define JWT_IMPL_PROFILES_IPP

#include <jwt/config.hpp>

#endif // JWT_IMPL_PROFILES_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_PROFILES_IPP_DEFINITIONS
#define JWT_IMPL_PROFILES_IPP_DEFINITIONS

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jwt {
namespace profiles {
namespace detail {

using ::jwt::detail::profile_kind;
using ::jwt::params::detail::profile_param;

/// make_profile is the holder of a profile of `kind`: the issuer, the
/// audience, the "typ" values and the claims it requires.
JWT_DECL profile_param make_profile(profile_kind kind, string_view issuer, string_view audience,
                                    std::vector<std::string> types, bool typ_optional,
                                    std::vector<std::string> required) {
  profile_param p;
  p.issuer = issuer.to_string();
  p.audience = audience.to_string();
  p.types = std::move(types);
  p.typ_optional = typ_optional;
  p.rules.kind = kind;
  p.rules.required = std::move(required);
  return p;
}

} // namespace detail

JWT_DECL params::detail::profile_param access_token(string_view issuer, string_view audience) {
  return detail::make_profile(detail::profile_kind::access_token, issuer, audience, {"at+jwt"},
                              false, {"exp", "iat", "sub", "client_id", "jti"});
}

JWT_DECL params::detail::profile_param id_token(string_view issuer, string_view client_id,
                                                const id_token_options& options) {
  params::detail::profile_param p = detail::make_profile(
      detail::profile_kind::id_token, issuer, client_id, {"JWT"}, true, {"exp", "iat", "sub"});
  p.rules.client_id = client_id.to_string();
  if (options.nonce) {
    p.rules.has_nonce = true;
    p.rules.nonce = *options.nonce;
  }
  if (options.max_age) {
    p.rules.has_max_age = true;
    p.rules.max_age = options.max_age->count() > 0 ? options.max_age->count() : 0;
    p.rules.required.emplace_back("auth_time");
  }
  return p;
}

JWT_DECL params::detail::profile_param logout_token(string_view issuer, string_view client_id) {
  return detail::make_profile(detail::profile_kind::logout_token, issuer, client_id, {"logout+jwt"},
                              false, {"iat", "jti", "events"});
}

JWT_DECL params::detail::profile_param security_event(string_view issuer, string_view audience) {
  return detail::make_profile(detail::profile_kind::security_event, issuer, audience,
                              {"secevent+jwt"}, false, {"iat", "jti", "events"});
}

} // namespace profiles
} // namespace jwt

#endif // JWT_IMPL_PROFILES_IPP_DEFINITIONS
#endif
