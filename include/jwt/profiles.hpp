// jwt/profiles.hpp - token profiles: the checks that a token of a known kind
// needs, as one parameter of jwt::decode and jwt::verifier.
//
// An OAuth access token, an OpenID Connect ID token, a back-channel logout
// token and a security event token each need a dozen rules: their "typ",
// the claims they must carry, how "aud" and "azp" relate, nonces, events. A
// profile is one holder that sets them all:
//
//   namespace p = jwt::params;
//   const jwt::verifier v{p::algorithms({"RS256"}), p::keys(cache),
//                         jwt::profiles::access_token("https://auth.example",
//                         "https://api.example"), p::leeway(std::chrono::seconds(30))};
//
//   jwt::profiles::id_token_options o;
//   o.nonce = session.nonce;
//   o.max_age = std::chrono::minutes(10);
//   auto obj = jwt::decode(id_token, p::algorithms({"RS256"}), ec, p::keys(set),
//                          jwt::profiles::id_token("https://accounts.example", "client-1", o));
//
// What a profile sets, at its place among the holders (a later holder of the
// same kind replaces it, as for any holder):
//  - the issuer, as params::issuer: "iss" exactly this text;
//  - the audience, as params::aud: "aud" this text or an array holding it;
//  - the accepted "typ" values, as params::typ (and params::typ_optional).
// What a profile adds, which no later holder takes away:
//  - its required claims, joined to those of params::require (MissingClaim
//    names the first one missing), and the "iat" check of params::check_iat;
//  - its own claim rules, run after the claim checks of the parameters
//    (step 11 of the order of checks in jwt/jwt.hpp).
// A later params::typ or params::typ_optional(true) weakens the typing, and
// params::verify(false) switches every claim check off, the profile's rules
// with them. An unsigned token is refused as always (NoneAlgorithmUsed).
//
// Each refusal fills the jwt::failure of params::explain with the rule: the
// claim in `member`, the value the rule wants in `expected` ("azp",
// "\"client-1\""). The codes: MissingClaim for a required claim, InvalidIssuer,
// InvalidAudience (the "aud" or the "azp" of an ID token), TokenExpired,
// InvalidIssuedAt, TokenTooOld (an ID token's "auth_time" beyond max_age),
// InvalidClaim (a claim of the wrong type or value, or one the profile
// refuses), InvalidNonce, and DecodeErrc::TypeHeaderMissing or TypeMismatch
// for the header's "typ".
//
// The factories copy their texts; they may throw std::bad_alloc.
#ifndef JWT_PROFILES_HPP
#define JWT_PROFILES_HPP

#include <chrono>
#include <optional>
#include <string>

#include <jwt/config.hpp>
#include <jwt/impl/profiles_rules.ipp>
#include <jwt/string_view.hpp>

namespace jwt {
namespace profiles {

/// access_token: an OAuth 2.0 access token in the JWT profile (RFC 9068).
///  - "typ" "at+jwt" required ("application/at+jwt" too; case ignored);
///  - "iss" exactly `issuer`; "aud" `audience` or an array holding it;
///  - "exp", "iat", "sub", "client_id" and "jti" required; "exp" not passed,
///    "iat" not in the future (beyond the leeway);
///  - "sub", "client_id" and "jti" strings (InvalidClaim).
JWT_DECL params::detail::profile_param access_token(string_view issuer, string_view audience);

/// id_token_options are the per-login expectations of an ID token.
struct id_token_options {
  /// The nonce sent in the authentication request: "nonce" must be this
  /// string (InvalidNonce when missing or different). Unset: "nonce" is
  /// not looked at.
  std::optional<std::string> nonce;
  /// The max_age of the authentication request: "auth_time" is then
  /// required (MissingClaim), a NumericDate (InvalidClaim), and no earlier
  /// than now - max_age - leeway (TokenTooOld). Truncated to whole seconds;
  /// a negative age is 0. Unset: "auth_time" is not looked at.
  std::optional<std::chrono::seconds> max_age;
};

/// id_token: an OpenID Connect ID token, checked as its client does.
///  - "typ" optional; when present "JWT" (an access or logout token's "typ"
///    is refused);
///  - "iss" exactly `issuer`; "aud" `client_id` or an array holding it;
///  - "exp", "iat" and "sub" required; "sub" a string;
///  - "azp" required when "aud" holds more than one value (MissingClaim),
///    and when present exactly `client_id` (InvalidAudience);
///  - the nonce and the age of "auth_time" as the options say.
JWT_DECL params::detail::profile_param id_token(string_view issuer, string_view client_id,
                                                const id_token_options& options = {});

/// logout_token: an OpenID Connect back-channel logout token.
///  - "typ" "logout+jwt" required: explicit typing keeps an ID token or an
///    access token from being taken for a logout token;
///  - "iss" exactly `issuer`; "aud" `client_id` or an array holding it;
///  - "iat" and "jti" required; "exp" checked when present;
///  - "events" an object whose member
///    "http://schemas.openid.net/event/backchannel-logout" is an object
///    (MissingClaim without "events", InvalidClaim otherwise);
///  - "sid" or "sub" present (MissingClaim, member "sid"); each a string;
///  - "nonce" absent (InvalidClaim): a logout token is never an ID token.
/// That a "jti" is not seen twice is for a replay cache to say.
JWT_DECL params::detail::profile_param logout_token(string_view issuer, string_view client_id);

/// security_event: a Security Event Token (RFC 8417).
///  - "typ" "secevent+jwt" required;
///  - "iss" exactly `issuer`; "aud" `audience` or an array holding it;
///  - "iat" and "jti" required; "jti" a string;
///  - "events" an object of at least one member, each member's value an
///    object (MissingClaim without "events", InvalidClaim otherwise).
JWT_DECL params::detail::profile_param security_event(string_view issuer, string_view audience);

} // namespace profiles
} // namespace jwt

#include <jwt/impl/profiles.ipp>

#endif // JWT_PROFILES_HPP
