// jwt/impl/profiles_check.ipp - the claim rules of the token profiles
// (jwt/profiles.hpp), run by decode after the claim checks of the parameters
// have passed, and the record of the rule that refused a token. Included by
// impl/decode.ipp.
#ifndef JWT_IMPL_PROFILES_CHECK_IPP
#define JWT_IMPL_PROFILES_CHECK_IPP

#include <cstdint>
#include <initializer_list>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/failure.hpp>
#include <jwt/impl/claims.ipp>
#include <jwt/impl/explain.ipp>
#include <jwt/impl/profiles_rules.ipp>
#include <jwt/payload.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// backchannel_logout_event is the member of a logout token's "events".
constexpr const char* backchannel_logout_event =
    "http://schemas.openid.net/event/backchannel-logout";

/// check_profile runs the rules of `rules` on a payload that passed the
/// claim checks, at the whole second `now` with the leeway of the call. The
/// first rule that fails gives the code; when `why` is not null it also
/// names the rule in why->member, why->expected and why->found. Clear when
/// every rule holds or there is no profile.
JWT_DECL std::error_code check_profile(const profile_rules& rules, const jwt_payload& payload,
                                       std::uint32_t leeway, std::int64_t now, failure* why);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PROFILES_CHECK_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_PROFILES_CHECK_IPP_DEFINITIONS
#define JWT_IMPL_PROFILES_CHECK_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// refuse_claim is `code`, with the rule named in `why` when it is not null:
/// the claim, what the rule wants and what the payload holds.
JWT_DECL std::error_code refuse_claim(failure* why, VerificationErrc code,
                                      const jwt_payload& payload, const char* member,
                                      const std::string& expected) {
  if (why != nullptr) {
    why->member = member;
    why->expected = expected;
    const nlohmann::json* claim = payload.find_claim(member);
    why->found = claim != nullptr ? found_text(*claim) : std::string("absent");
  }
  return code;
}

/// string_claims: each of these claims, when present, is a string
/// (InvalidClaim otherwise).
JWT_DECL std::error_code string_claims(const jwt_payload& payload,
                                       std::initializer_list<const char*> names, failure* why) {
  for (const char* name : names) {
    const nlohmann::json* claim = payload.find_claim(name);
    if (claim != nullptr && !claim->is_string()) {
      return refuse_claim(why, VerificationErrc::InvalidClaim, payload, name, "a string");
    }
  }
  return {};
}

/// events_claim: "events" is an object of at least one member. With `event`
/// that member must be there and hold an object; without, every member's
/// value must be an object (InvalidClaim otherwise; MissingClaim without
/// "events").
JWT_DECL std::error_code events_claim(const jwt_payload& payload, const char* event, failure* why) {
  const nlohmann::json* events = payload.find_claim("events");
  if (events == nullptr) {
    return refuse_claim(why, VerificationErrc::MissingClaim, payload, "events", "present");
  }
  bool sound = events->is_object() && !events->empty();
  if (sound && event != nullptr) {
    const auto it = events->find(event);
    sound = it != events->end() && it->is_object();
  } else if (sound) {
    for (const nlohmann::json& value : *events) {
      sound = sound && value.is_object();
    }
  }
  if (sound) {
    return {};
  }
  return refuse_claim(
      why, VerificationErrc::InvalidClaim, payload, "events",
      event != nullptr ? "an object whose member " + nlohmann::json(event).dump() + " is an object"
                       : std::string("an object of one or more members, each an object"));
}

/// quoted is a text as a JSON string, for failure::expected.
JWT_DECL std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

/// id_token_rules: "sub" a string; "azp" present when "aud" holds several
/// values, and the client when present; the nonce; the age of "auth_time".
JWT_DECL std::error_code id_token_rules(const profile_rules& rules, const jwt_payload& payload,
                                        std::uint32_t leeway, std::int64_t now, failure* why) {
  if (const std::error_code ec = string_claims(payload, {"sub"}, why)) {
    return ec;
  }
  const nlohmann::json* aud = payload.find_claim(registered_claims::audience);
  const nlohmann::json* azp = payload.find_claim("azp");
  if (azp == nullptr && aud != nullptr && aud->is_array() && aud->size() > 1) {
    return refuse_claim(why, VerificationErrc::MissingClaim, payload, "azp",
                        quoted(rules.client_id));
  }
  if (azp != nullptr && !string_claim_equals(azp, rules.client_id)) {
    return refuse_claim(why, VerificationErrc::InvalidAudience, payload, "azp",
                        quoted(rules.client_id));
  }
  if (rules.has_nonce && !string_claim_equals(payload.find_claim("nonce"), rules.nonce)) {
    return refuse_claim(why, VerificationErrc::InvalidNonce, payload, "nonce", quoted(rules.nonce));
  }
  if (!rules.has_max_age) {
    return {};
  }
  // Too old when auth_time + max_age < now - leeway.
  const std::int64_t earliest = saturating_sub(saturating_sub_seconds(now, rules.max_age), leeway);
  const nlohmann::json* auth_time = payload.find_claim("auth_time");
  if (auth_time == nullptr) {
    return refuse_claim(why, VerificationErrc::MissingClaim, payload, "auth_time", "present");
  }
  const date_order order = compare_numeric_date(*auth_time, earliest);
  if (order == date_order::invalid) {
    return refuse_claim(why, VerificationErrc::InvalidClaim, payload, "auth_time", "a NumericDate");
  }
  if (order == date_order::before) {
    return refuse_claim(why, VerificationErrc::TokenTooOld, payload, "auth_time",
                        "a NumericDate no earlier than " + std::to_string(earliest));
  }
  return {};
}

/// logout_token_rules: the back-channel logout event, "sid" or "sub", no
/// "nonce", and "sub", "sid" and "jti" strings.
JWT_DECL std::error_code logout_token_rules(const jwt_payload& payload, failure* why) {
  if (const std::error_code ec = events_claim(payload, backchannel_logout_event, why)) {
    return ec;
  }
  if (payload.find_claim(registered_claims::subject) == nullptr &&
      payload.find_claim("sid") == nullptr) {
    return refuse_claim(why, VerificationErrc::MissingClaim, payload, "sid",
                        "present, or \"sub\" present");
  }
  if (payload.find_claim("nonce") != nullptr) {
    return refuse_claim(why, VerificationErrc::InvalidClaim, payload, "nonce", "absent");
  }
  return string_claims(payload, {"sub", "sid", "jti"}, why);
}

JWT_DECL std::error_code check_profile(const profile_rules& rules, const jwt_payload& payload,
                                       std::uint32_t leeway, std::int64_t now, failure* why) {
  switch (rules.kind) {
  case profile_kind::none:
    return {};
  case profile_kind::access_token:
    return string_claims(payload, {"sub", "client_id", "jti"}, why);
  case profile_kind::id_token:
    return id_token_rules(rules, payload, leeway, now, why);
  case profile_kind::logout_token:
    return logout_token_rules(payload, why);
  case profile_kind::security_event:
    if (const std::error_code ec = events_claim(payload, nullptr, why)) {
      return ec;
    }
    return string_claims(payload, {"jti"}, why);
  }
  return {};
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PROFILES_CHECK_IPP_DEFINITIONS
#endif
