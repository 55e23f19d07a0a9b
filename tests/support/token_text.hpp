// JSON texts that tests put into tokens: deep nesting and times relative to
// the clock.
#ifndef JWT_TESTS_SUPPORT_TOKEN_TEXT_HPP
#define JWT_TESTS_SUPPORT_TOKEN_TEXT_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace jwt_test {

/// nested gives `depth` JSON arrays, each inside the one before: "[[...]]".
inline std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

/// seconds_from_now gives the JSON number of the current second (since the
/// epoch) plus `delta`.
inline std::string seconds_from_now(std::int64_t delta) {
  using namespace std::chrono;
  const std::int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  return std::to_string(now + delta);
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_TOKEN_TEXT_HPP
