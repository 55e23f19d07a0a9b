// jwt/numeric_date.hpp - a time point as a NumericDate: whole seconds since
// 1970-01-01 00:00:00 UTC, the form of "exp", "nbf" and "iat".
#ifndef JWT_NUMERIC_DATE_HPP
#define JWT_NUMERIC_DATE_HPP

#include <chrono>
#include <cstdint>

namespace jwt {
namespace detail {

/// seconds_since_epoch is a time point of the system clock in whole seconds
/// since 1970, truncated toward zero (a moment before 1970 is negative).
template <typename Duration>
constexpr std::int64_t seconds_since_epoch(
    const std::chrono::time_point<std::chrono::system_clock, Duration>& tp) noexcept {
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(tp.time_since_epoch()).count());
}

} // namespace detail
} // namespace jwt

#endif // JWT_NUMERIC_DATE_HPP
