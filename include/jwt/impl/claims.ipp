// jwt/impl/claims.ipp - the claim checks of decode (step 11 of the order of
// checks in jwt/jwt.hpp): NumericDates compared exactly with the second of
// the check, the string claims, and check_claims, which runs them in order.
#ifndef JWT_IMPL_CLAIMS_IPP
#define JWT_IMPL_CLAIMS_IPP

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/numeric_date.hpp>
#include <jwt/payload.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// date_order: where a NumericDate lies relative to a whole second.
enum class date_order { before, same, after, invalid };

/// compare_numeric_date compares a JSON value read as a NumericDate with the
/// whole second `second`, exactly: signed, unsigned and floating JSON numbers of
/// any size compare by their value (NaN and every non-number give invalid).
JWT_DECL date_order compare_numeric_date(const nlohmann::json& date, std::int64_t second) noexcept;

/// saturating_add returns t + s, or the largest int64 when that overflows.
JWT_DECL std::int64_t saturating_add(std::int64_t t, std::uint32_t s) noexcept;

/// saturating_sub returns t - s, or the smallest int64 when that overflows.
JWT_DECL std::int64_t saturating_sub(std::int64_t t, std::uint32_t s) noexcept;

/// saturating_sub_seconds returns t - s for s >= 0, or the smallest int64 when that overflows.
JWT_DECL std::int64_t saturating_sub_seconds(std::int64_t t, std::int64_t s) noexcept;

/// is_expired: true when now > exp + leeway, or when exp is not a number.
JWT_DECL bool is_expired(const nlohmann::json& exp, std::int64_t now,
                         std::uint32_t leeway) noexcept;

/// is_immature: true when nbf > now + leeway, or when nbf is not a number.
JWT_DECL bool is_immature(const nlohmann::json& nbf, std::int64_t now,
                          std::uint32_t leeway) noexcept;

/// string_claim_equals: the claim is a JSON string equal byte for byte to `expected`.
JWT_DECL bool string_claim_equals(const nlohmann::json* claim,
                                  const std::string& expected) noexcept;

/// string_claim_accepted: the claim is a JSON string equal to one of `accepted`.
JWT_DECL bool string_claim_accepted(const nlohmann::json* claim,
                                    const std::vector<std::string>& accepted) noexcept;

/// audience_matches: "aud" is an accepted string, or a non-empty array of
/// strings holding one. An array with any element that is not a string fails.
JWT_DECL bool audience_matches(const nlohmann::json* aud,
                               const std::vector<std::string>& accepted) noexcept;

/// check_iat runs the "iat" checks of check_claims when they are on.
template <typename DecodeParams>
std::error_code check_iat(const jwt_payload& payload, const DecodeParams& dparams,
                          std::int64_t now) {
  if (!dparams.check_iat) {
    return {};
  }
  const nlohmann::json* iat = payload.find_claim(registered_claims::issued_at);
  // Issued in the future (beyond the leeway), like an immature token.
  if (iat == nullptr || is_immature(*iat, now, dparams.leeway)) {
    return VerificationErrc::InvalidIssuedAt;
  }
  // Too old when iat < now - max_age - leeway.
  if (dparams.has_max_age &&
      compare_numeric_date(*iat, saturating_sub(saturating_sub_seconds(now, dparams.max_age),
                                                dparams.leeway)) == date_order::before) {
    return VerificationErrc::TokenTooOld;
  }
  return {};
}

/// check_claims runs the claim checks of decode on a payload at the whole
/// second `now`, in this order: the required claims, "exp", "iss", "aud",
/// "nbf", "sub", "iat". The payload finds each claim under its name ignoring
/// ASCII case.
template <typename DecodeParams>
std::error_code check_claims(const jwt_payload& payload, const DecodeParams& dparams,
                             std::int64_t now) {
  for (const std::string& name : dparams.required) {
    if (!payload.has_claim(name)) {
      return VerificationErrc::MissingClaim;
    }
  }
  const nlohmann::json* exp = payload.find_claim(registered_claims::expiration);
  if (exp != nullptr && is_expired(*exp, now, dparams.leeway)) {
    return VerificationErrc::TokenExpired;
  }
  if (dparams.has_issuer &&
      !string_claim_accepted(payload.find_claim(registered_claims::issuer), dparams.issuers)) {
    return VerificationErrc::InvalidIssuer;
  }
  const nlohmann::json* aud = payload.find_claim(registered_claims::audience);
  if (dparams.has_aud ? !audience_matches(aud, dparams.audiences)
                      : dparams.strict_aud && aud != nullptr) {
    return VerificationErrc::InvalidAudience;
  }
  const nlohmann::json* nbf = payload.find_claim(registered_claims::not_before);
  if (nbf != nullptr && is_immature(*nbf, now, dparams.leeway)) {
    return VerificationErrc::ImmatureSignature;
  }
  if (dparams.has_sub &&
      !string_claim_equals(payload.find_claim(registered_claims::subject), dparams.sub)) {
    return VerificationErrc::InvalidSubject;
  }
  return check_iat(payload, dparams, now);
}

/// check_time is the whole second at which the claims of one call are
/// checked: the fixed time, else the clock function's, else the system clock's.
template <typename DecodeParams>
std::int64_t check_time(const DecodeParams& dparams) {
  if (dparams.has_now) {
    return dparams.now;
  }
  if (dparams.clock) {
    return seconds_since_epoch(dparams.clock());
  }
  return seconds_since_epoch(std::chrono::system_clock::now());
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_CLAIMS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_CLAIMS_IPP_DEFINITIONS
#define JWT_IMPL_CLAIMS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// order_of compares two whole seconds.
constexpr date_order order_of(std::int64_t value, std::int64_t second) noexcept {
  return value < second   ? date_order::before
         : value > second ? date_order::after
                          : date_order::same;
}

/// compare_float_date compares a floating NumericDate with the whole second
/// `second`, exactly (NaN gives invalid).
JWT_DECL date_order compare_float_date(double d, std::int64_t second) noexcept {
  constexpr double two_63 = 9223372036854775808.0;
  if (std::isnan(d)) {
    return date_order::invalid;
  }
  if (d >= two_63) {
    return date_order::after;
  }
  if (d < -two_63) {
    return date_order::before;
  }
  // floor(d) lies in [-2^63, 2^63): exact as an int64. For i = floor(d),
  // d < second exactly when i < second, since d < i + 1 <= second.
  const double whole = std::floor(d);
  const auto i = static_cast<std::int64_t>(whole);
  if (i != second) {
    return order_of(i, second);
  }
  return whole == d ? date_order::same : date_order::after;
}

JWT_DECL date_order compare_numeric_date(const nlohmann::json& date, std::int64_t second) noexcept {
  using json = nlohmann::json;
  // Dispatch on type(): get_ptr for number_integer_t also answers for an
  // unsigned value, whose bits it would then reinterpret.
  if (date.type() == json::value_t::number_unsigned) {
    const auto u = *date.get_ptr<const json::number_unsigned_t*>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return date_order::after;
    }
    return order_of(static_cast<std::int64_t>(u), second);
  }
  if (date.type() == json::value_t::number_integer) {
    return order_of(static_cast<std::int64_t>(*date.get_ptr<const json::number_integer_t*>()),
                    second);
  }
  if (const auto* f = date.get_ptr<const json::number_float_t*>()) {
    return compare_float_date(static_cast<double>(*f), second);
  }
  return date_order::invalid;
}

JWT_DECL std::int64_t saturating_add(std::int64_t t, std::uint32_t s) noexcept {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  const auto d = static_cast<std::int64_t>(s);
  return t > max - d ? max : t + d;
}

JWT_DECL std::int64_t saturating_sub(std::int64_t t, std::uint32_t s) noexcept {
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  const auto d = static_cast<std::int64_t>(s);
  return t < min + d ? min : t - d;
}

JWT_DECL std::int64_t saturating_sub_seconds(std::int64_t t, std::int64_t s) noexcept {
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  return t < min + s ? min : t - s;
}

JWT_DECL bool is_expired(const nlohmann::json& exp, std::int64_t now,
                         std::uint32_t leeway) noexcept {
  // now > exp + leeway  <=>  exp < now - leeway, which needs no addition to exp.
  const date_order o = compare_numeric_date(exp, saturating_sub(now, leeway));
  return o == date_order::before || o == date_order::invalid;
}

JWT_DECL bool is_immature(const nlohmann::json& nbf, std::int64_t now,
                          std::uint32_t leeway) noexcept {
  const date_order o = compare_numeric_date(nbf, saturating_add(now, leeway));
  return o == date_order::after || o == date_order::invalid;
}

JWT_DECL bool string_claim_equals(const nlohmann::json* claim,
                                  const std::string& expected) noexcept {
  const auto* text = claim != nullptr ? claim->get_ptr<const std::string*>() : nullptr;
  return text != nullptr && *text == expected;
}

/// one_of: `text` equals one of `accepted`, byte for byte.
JWT_DECL bool one_of(const std::string& text, const std::vector<std::string>& accepted) noexcept {
  return std::find(accepted.begin(), accepted.end(), text) != accepted.end();
}

JWT_DECL bool string_claim_accepted(const nlohmann::json* claim,
                                    const std::vector<std::string>& accepted) noexcept {
  const auto* text = claim != nullptr ? claim->get_ptr<const std::string*>() : nullptr;
  return text != nullptr && one_of(*text, accepted);
}

JWT_DECL bool audience_matches(const nlohmann::json* aud,
                               const std::vector<std::string>& accepted) noexcept {
  if (aud == nullptr || !aud->is_array()) {
    return string_claim_accepted(aud, accepted);
  }
  bool found = false;
  for (const nlohmann::json& element : *aud) {
    const auto* text = element.get_ptr<const std::string*>();
    if (text == nullptr) {
      return false;
    }
    found = found || one_of(*text, accepted);
  }
  return found;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_CLAIMS_IPP_DEFINITIONS
#endif
