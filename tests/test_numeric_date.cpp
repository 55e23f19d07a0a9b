// The NumericDate comparison of received time claims: every JSON number kind
// exactly, non-numbers and infinities, saturating leeway, expiry and not-before
// at their boundaries.
#include <jwt/jwt.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/decode_exceptions.hpp"
#include "support/encoding.hpp"

namespace {

using jwt::detail::date_order;
using nlohmann::json;

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();

// A JSON value as a received token carries it: parsed from text, so the
// number kinds (signed, unsigned, float) are the parser's.
json parsed(const std::string& text) {
  return json::parse(text);
}

TEST(NumericDate, ComparesEveryNumberKindExactly) {
  struct row {
    const char* date;
    std::int64_t second;
    date_order expected;
  };
  const row rows[] = {
      // signed and unsigned integers
      {"100", 100, date_order::same},
      {"99", 100, date_order::before},
      {"101", 100, date_order::after},
      {"-1", 0, date_order::before},
      {"-1", -1, date_order::same},
      {"-9223372036854775808", i64_min, date_order::same},
      {"9223372036854775807", i64_max, date_order::same},
      {"9223372036854775808", i64_max, date_order::after},
      {"18446744073709551615", i64_max, date_order::after},
      // fractions compare by value, on both sides of zero
      {"100.5", 100, date_order::after},
      {"100.5", 101, date_order::before},
      {"100.0", 100, date_order::same},
      {"1E2", 100, date_order::same},
      {"-0.5", 0, date_order::before},
      {"-0.5", -1, date_order::after},
      {"-0.0", 0, date_order::same},
      // beyond 64 bits: the parser gives doubles
      {"18446744073709551616", i64_max, date_order::after},
      {"1e300", i64_max, date_order::after},
      {"-1e300", i64_min, date_order::before},
      {"-9223372036854775809", i64_min, date_order::same}, // rounds to -2^63 as a double
      {"-9223372036854777856", i64_min, date_order::before},
      {"9223372036854775807.0", i64_max, date_order::after}, // the double is 2^63
      // not numbers
      {"\"100\"", 100, date_order::invalid},
      {"true", 1, date_order::invalid},
      {"null", 0, date_order::invalid},
      {"[100]", 100, date_order::invalid},
      {"{\"t\":100}", 100, date_order::invalid},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.date) + " vs " + std::to_string(r.second));
    EXPECT_EQ(jwt::detail::compare_numeric_date(parsed(r.date), r.second), r.expected);
  }
}

TEST(NumericDate, NotANumberAndInfinitiesFromCallerBuiltValues) {
  EXPECT_EQ(jwt::detail::compare_numeric_date(json(std::numeric_limits<double>::quiet_NaN()), 0),
            date_order::invalid);
  EXPECT_EQ(
      jwt::detail::compare_numeric_date(json(std::numeric_limits<double>::infinity()), i64_max),
      date_order::after);
  EXPECT_EQ(
      jwt::detail::compare_numeric_date(json(-std::numeric_limits<double>::infinity()), i64_min),
      date_order::before);
}

TEST(NumericDate, LeewayArithmeticSaturates) {
  EXPECT_EQ(jwt::detail::saturating_add(10, 5), 15);
  EXPECT_EQ(jwt::detail::saturating_add(i64_max - 5, 5), i64_max);
  EXPECT_EQ(jwt::detail::saturating_add(i64_max - 4, 5), i64_max);
  EXPECT_EQ(jwt::detail::saturating_add(i64_max, u32_max), i64_max);
  EXPECT_EQ(jwt::detail::saturating_add(-10, u32_max), std::int64_t{u32_max} - 10);
  EXPECT_EQ(jwt::detail::saturating_sub(10, 15), -5);
  EXPECT_EQ(jwt::detail::saturating_sub(i64_min + 5, 5), i64_min);
  EXPECT_EQ(jwt::detail::saturating_sub(i64_min + 4, 5), i64_min);
  EXPECT_EQ(jwt::detail::saturating_sub(i64_min, u32_max), i64_min);
}

struct time_row {
  const char* date;
  std::int64_t now;
  std::uint32_t leeway;
  bool rejected;
};

TEST(NumericDate, Expiry) {
  const std::int64_t t = 1'700'000'000;
  const std::string ts = std::to_string(t);
  const std::string before = std::to_string(t - 1);
  const std::string before2 = std::to_string(t - 2);
  const time_row rows[] = {
      // strict comparison: exp + leeway == now is still valid
      {ts.c_str(), t, 0, false},
      {before.c_str(), t, 0, true},
      {before.c_str(), t, 1, false},
      {before2.c_str(), t, 1, true},
      {"100.5", 100, 0, false},
      {"100.5", 101, 0, true},
      {"100.5", 101, 1, false},
      // a negative exp lies before 1970; it does not wrap into the future
      {"-1", t, 0, true},
      {"-1", -1, 0, false},
      {"-1e300", t, u32_max, true},
      // huge dates never expire; huge leeways do not wrap
      {"1e300", t, 0, false},
      {"18446744073709551616", t, 0, false},
      {"18446744073709551615", t, 0, false},
      {"9223372036854775807", i64_max, 0, false},
      {"-9223372036854775808", i64_min, u32_max, false},
      {"0", u32_max, u32_max, false},
      {"0", std::int64_t{u32_max} + 1, u32_max, true},
      // not a number: expired, never a pass
      {"\"9999999999\"", t, 0, true},
      {"null", t, 0, true},
      {"false", t, 0, true},
      {"[9999999999]", t, 0, true},
      {"{}", t, u32_max, true},
  };
  for (const time_row& r : rows) {
    SCOPED_TRACE(std::string("exp ") + r.date + " now " + std::to_string(r.now) + " leeway " +
                 std::to_string(r.leeway));
    EXPECT_EQ(jwt::detail::is_expired(parsed(r.date), r.now, r.leeway), r.rejected);
  }
}

TEST(NumericDate, NotBefore) {
  const std::int64_t t = 1'700'000'000;
  const std::string ts = std::to_string(t);
  const std::string after = std::to_string(t + 1);
  const std::string after10 = std::to_string(t + 10);
  const std::string after11 = std::to_string(t + 11);
  const time_row rows[] = {
      // strict comparison: nbf == now + leeway is still valid
      {ts.c_str(), t, 0, false},
      {after.c_str(), t, 0, true},
      {after.c_str(), t, 1, false},
      {after10.c_str(), t, 10, false},
      {after11.c_str(), t, 10, true},
      {"5", t, 10, false},
      {"100.5", 100, 0, true},
      {"100.5", 101, 0, false},
      {"100.5", 100, 1, false},
      {"-1", t, 0, false},
      {"-1e300", t, 0, false},
      // huge dates lie in the future; now + leeway saturates instead of wrapping
      {"1e300", t, u32_max, true},
      {"18446744073709551615", t, u32_max, true},
      {"18446744073709551616", t, 0, true},
      {"9223372036854775807", i64_max, u32_max, false},
      {"9223372036854775807", i64_max - 1, 0, true},
      // not a number: immature, never a pass
      {"\"0\"", t, 0, true},
      {"null", t, u32_max, true},
      {"true", t, 0, true},
      {"[]", t, 0, true},
  };
  for (const time_row& r : rows) {
    SCOPED_TRACE(std::string("nbf ") + r.date + " now " + std::to_string(r.now) + " leeway " +
                 std::to_string(r.leeway));
    EXPECT_EQ(jwt::detail::is_immature(parsed(r.date), r.now, r.leeway), r.rejected);
  }
}

} // namespace
