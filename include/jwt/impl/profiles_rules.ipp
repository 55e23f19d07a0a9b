// jwt/impl/profiles_rules.ipp - what a token profile of jwt/profiles.hpp
// holds: the holder that jwt::decode and jwt::verifier take
// (params::detail::profile_param) and the claim rules it leaves in their
// settings (detail::profile_rules). The rules are run by impl/profiles_check.ipp.
// Included by impl/decode_params.ipp.
#ifndef JWT_IMPL_PROFILES_RULES_IPP
#define JWT_IMPL_PROFILES_RULES_IPP

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jwt {
namespace detail {

/// profile_kind names the profile whose rules a decode runs.
enum class profile_kind {
  /// No profile: no rules beyond the parameters.
  none = 0,
  /// jwt::profiles::access_token.
  access_token,
  /// jwt::profiles::id_token.
  id_token,
  /// jwt::profiles::logout_token.
  logout_token,
  /// jwt::profiles::security_event.
  security_event,
};

/// profile_rules are the claim rules of a profile that the decode
/// parameters do not express: run after the claim checks of the parameters
/// (check_profile). The default runs nothing.
struct profile_rules {
  profile_kind kind = profile_kind::none;
  /// The claims the profile requires, added to params::require's list when
  /// the settings are finished (add_profile_claims), so that a later
  /// params::require adds to them rather than replacing them.
  std::vector<std::string> required;
  /// The client the token was issued to: an "azp" of an ID token must be it.
  std::string client_id;
  /// An ID token's "nonce" must be `nonce`.
  bool has_nonce = false;
  std::string nonce;
  /// An ID token's "auth_time" must be no older than max_age seconds.
  bool has_max_age = false;
  std::int64_t max_age = 0;
};

/// add_profile_claims finishes the settings of a profile: its required
/// claims join `required` (each once), and "iat" is checked (check_iat).
inline void add_profile_claims(const profile_rules& rules, std::vector<std::string>& required,
                               bool& check_iat) {
  if (rules.kind == profile_kind::none) {
    return;
  }
  for (const std::string& name : rules.required) {
    if (std::find(required.begin(), required.end(), name) == required.end()) {
      required.push_back(name);
    }
  }
  check_iat = true;
}

} // namespace detail

namespace params {
namespace detail {

/// profile_param is what a function of jwt::profiles returns: the issuer,
/// the audience and the "typ" values it sets as params::issuer, params::aud
/// and params::typ do, and the rules it adds. It owns copies of all of them.
struct profile_param {
  std::string issuer;
  std::string audience;
  /// The accepted "typ" values; typ_optional accepts a header without one.
  std::vector<std::string> types;
  bool typ_optional = false;
  ::jwt::detail::profile_rules rules;
};

} // namespace detail
} // namespace params
} // namespace jwt

#endif // JWT_IMPL_PROFILES_RULES_IPP
