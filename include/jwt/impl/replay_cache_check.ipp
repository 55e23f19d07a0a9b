// jwt/impl/replay_cache_check.ipp - the replay step of decode and
// jwt::verifier (params::replay_cache, documented in
// jwt/parameter_holders.hpp): the token's "jti" inserted into the replay
// cache once every other check has passed.
#ifndef JWT_IMPL_REPLAY_CACHE_CHECK_IPP
#define JWT_IMPL_REPLAY_CACHE_CHECK_IPP

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <system_error>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/impl/explain.ipp>
#include <jwt/payload.hpp>
#include <jwt/replay_cache.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// replay_expiry is the first moment at which a token with this "exp" (a
/// JSON number that the claim checks accepted) and `leeway` is refused as
/// expired: the whole second after exp + leeway, within the range of
/// std::chrono::system_clock (a date before 1970 counts as 1970).
JWT_DECL std::chrono::system_clock::time_point replay_expiry(const nlohmann::json& exp,
                                                             std::uint32_t leeway) noexcept;

/// check_replay runs the replay step on a payload that passed the claim
/// checks: nothing without params::replay_cache; MissingClaim without a
/// "jti" string or an "exp" number; TokenReplayed when the cache has seen
/// the id; the cache's own code when it cannot answer.
JWT_DECL std::error_code check_replay(const jwt_payload& payload, const decode_params& dparams);

/// explain_replay fills the member, expected and found of a failure of the
/// replay step: the "jti" or "exp" that is missing or not usable, or the
/// "jti" that was used before or could not be checked.
JWT_DECL void explain_replay(failure& why, const std::error_code& ec, const jwt_payload& payload);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_REPLAY_CACHE_CHECK_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_REPLAY_CACHE_CHECK_IPP_DEFINITIONS
#define JWT_IMPL_REPLAY_CACHE_CHECK_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL std::chrono::system_clock::time_point replay_expiry(const nlohmann::json& exp,
                                                             std::uint32_t leeway) noexcept {
  using clock = std::chrono::system_clock;
  // The last whole second of the clock's range, less a day of room.
  const std::int64_t last =
      std::chrono::duration_cast<std::chrono::seconds>(clock::time_point::max().time_since_epoch())
          .count() -
      86400;
  std::int64_t second = last;
  if (exp.is_number_unsigned()) {
    const auto v = exp.get<std::uint64_t>();
    second = v < static_cast<std::uint64_t>(last) ? static_cast<std::int64_t>(v) : last;
  } else if (exp.is_number_integer()) {
    second = std::max<std::int64_t>(std::min(exp.get<std::int64_t>(), last), 0);
  } else if (exp.is_number_float()) {
    const double v = std::floor(exp.get<double>());
    second = !(v > 0) ? 0 : v < static_cast<double>(last) ? static_cast<std::int64_t>(v) : last;
  }
  second = std::min(second, last - static_cast<std::int64_t>(leeway) - 1) +
           static_cast<std::int64_t>(leeway) + 1;
  return clock::time_point(
      std::chrono::duration_cast<clock::duration>(std::chrono::seconds(second)));
}

JWT_DECL std::error_code check_replay(const jwt_payload& payload, const decode_params& dparams) {
  if (dparams.replay == nullptr) {
    return {};
  }
  const nlohmann::json* jti = payload.find_claim(registered_claims::jwt_id);
  const nlohmann::json* exp = payload.find_claim(registered_claims::expiration);
  if (jti == nullptr || !jti->is_string() || exp == nullptr || !exp->is_number()) {
    return VerificationErrc::MissingClaim;
  }
  const auto& id = jti->get_ref<const nlohmann::json::string_t&>();
  std::error_code ec;
  if (dparams.replay->insert(string_view(id), replay_expiry(*exp, dparams.leeway), ec)) {
    return {};
  }
  return ec ? ec : std::error_code(VerificationErrc::TokenReplayed);
}

JWT_DECL void explain_replay(failure& why, const std::error_code& ec, const jwt_payload& payload) {
  const nlohmann::json* jti = payload.find_claim(registered_claims::jwt_id);
  const nlohmann::json* exp = payload.find_claim(registered_claims::expiration);
  const bool jti_usable = jti != nullptr && jti->is_string();
  if (ec == VerificationErrc::MissingClaim && jti_usable) {
    why.member = "exp";
    why.expected = "a NumericDate (with a replay cache)";
    why.found = exp != nullptr ? found_text(*exp) : std::string("absent");
    return;
  }
  why.member = "jti";
  why.found = jti != nullptr ? found_text(*jti) : std::string("absent");
  why.expected = ec == VerificationErrc::MissingClaim    ? "a string (with a replay cache)"
                 : ec == VerificationErrc::TokenReplayed ? "an id not used before"
                                                         : "an id the replay cache can check";
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_REPLAY_CACHE_CHECK_IPP_DEFINITIONS
#endif
