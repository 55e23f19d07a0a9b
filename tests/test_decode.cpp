// Unit tests of the pieces behind jwt::decode: the NumericDate comparison,
// the claim checks at a fixed "now", the decode parameter record and the
// mapping of error codes to exceptions. The scenario tests of decode itself
// are in programs/tokencheck.cpp.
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
using jwt_test::b64url;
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

struct claims_row {
  const char* claims;
  std::error_code expected;
};

// The claim checks at a fixed second, so boundaries do not depend on the clock.
class ClaimChecks : public ::testing::Test {
 protected:
  static constexpr std::int64_t now = 1'000'000;

  // check decodes the claims as a received payload, then runs the checks.
  std::error_code check(const std::string& claims) const {
    jwt::jwt_payload payload;
    std::error_code ec;
    payload.decode(b64url(claims), ec);
    EXPECT_FALSE(ec) << ec.message();
    return jwt::detail::check_claims(payload, dparams, now);
  }

  void expect(std::initializer_list<claims_row> rows) const {
    for (const claims_row& r : rows) {
      SCOPED_TRACE(r.claims);
      EXPECT_EQ(check(r.claims), r.expected);
    }
  }

  jwt::detail::decode_params dparams;
};

TEST_F(ClaimChecks, TimeClaims) {
  using jwt::VerificationErrc;
  expect({
      {R"({})", {}},
      {R"({"exp":1000000,"nbf":1000000})", {}},
      {R"({"exp":999999})", VerificationErrc::TokenExpired},
      {R"({"nbf":1000001})", VerificationErrc::ImmatureSignature},
      {R"({"exp":-1})", VerificationErrc::TokenExpired},
      {R"({"exp":"2000000"})", VerificationErrc::TokenExpired},
      {R"({"nbf":"0"})", VerificationErrc::ImmatureSignature},
      {R"({"nbf":null})", VerificationErrc::ImmatureSignature},
      // iat and private claims are not checked
      {R"({"iat":"later","foo":-1})", {}},
      // exp is checked before nbf
      {R"({"exp":1,"nbf":2000000})", VerificationErrc::TokenExpired},
  });
}

// Claim names are read ignoring ASCII case: "EXP" is the expiry, "ISS" the issuer.
TEST_F(ClaimChecks, CaseVariantNamesAreTheRegisteredClaims) {
  using jwt::VerificationErrc;
  dparams.has_issuer = true;
  dparams.issuers = {"auth"};
  dparams.has_aud = true;
  dparams.audiences = {"api"};
  expect({
      {R"({"ISS":"auth","AUD":"api"})", {}},
      {R"({"Iss":"auth","aUd":["x","api"],"EXP":2000000,"Nbf":1})", {}},
      {R"({"EXP":999999,"iss":"auth","aud":"api"})", VerificationErrc::TokenExpired},
      {R"({"Exp":"x","iss":"auth","aud":"api"})", VerificationErrc::TokenExpired},
      {R"({"ISS":"other","aud":"api"})", VerificationErrc::InvalidIssuer},
      {R"({"iss":"auth","AUD":"apix"})", VerificationErrc::InvalidAudience},
      {R"({"iss":"auth","aud":"api","NBF":2000000})", VerificationErrc::ImmatureSignature},
  });
}

TEST_F(ClaimChecks, Issuer) {
  using jwt::VerificationErrc;
  dparams.has_issuer = true;
  dparams.issuers = {"toriel.vandamox"};
  expect({
      {R"({"iss":"toriel.vandamox"})", {}},
      {R"({})", VerificationErrc::InvalidIssuer},
      {R"({"iss":"toriel.vand"})", VerificationErrc::InvalidIssuer},
      {R"({"iss":"toriel.vandamox2"})", VerificationErrc::InvalidIssuer},
      {R"({"iss":"Toriel.vandamox"})", VerificationErrc::InvalidIssuer},
      {R"({"iss":"toriel.vandamox\u0000"})", VerificationErrc::InvalidIssuer},
      {R"({"iss":5})", VerificationErrc::InvalidIssuer},
      {R"({"iss":null})", VerificationErrc::InvalidIssuer},
      {R"({"iss":["toriel.vandamox"]})", VerificationErrc::InvalidIssuer},
      {R"({"iss":{"toriel.vandamox":1}})", VerificationErrc::InvalidIssuer},
  });
  // An empty expected issuer matches only an empty "iss".
  dparams.issuers = {""};
  EXPECT_EQ(check(R"({"iss":""})"), std::error_code());
  EXPECT_EQ(check(R"({})"), VerificationErrc::InvalidIssuer);
}

TEST_F(ClaimChecks, Audience) {
  using jwt::VerificationErrc;
  dparams.has_aud = true;
  dparams.audiences = {"abc"};
  expect({
      {R"({"aud":"abc"})", {}},
      {R"({"aud":["abc"]})", {}},
      {R"({"aud":["x","abc","y"]})", {}},
      {R"({"aud":["abc","abc"]})", {}},
      {R"({})", VerificationErrc::InvalidAudience},
      {R"({"aud":"ab"})", VerificationErrc::InvalidAudience},
      {R"({"aud":"ABC"})", VerificationErrc::InvalidAudience},
      {R"({"aud":[]})", VerificationErrc::InvalidAudience},
      {R"({"aud":["ab","abcd"]})", VerificationErrc::InvalidAudience},
      {R"({"aud":["abc",5]})", VerificationErrc::InvalidAudience},
      {R"({"aud":[null,"abc"]})", VerificationErrc::InvalidAudience},
      {R"({"aud":[["abc"]]})", VerificationErrc::InvalidAudience},
      {R"({"aud":5})", VerificationErrc::InvalidAudience},
      {R"({"aud":null})", VerificationErrc::InvalidAudience},
      {R"({"aud":{"abc":"abc"}})", VerificationErrc::InvalidAudience},
  });
}

TEST_F(ClaimChecks, IssuerAndAudienceOfAnyTypeAreIgnoredWhenNotExpected) {
  EXPECT_EQ(check(R"({"iss":5,"aud":[1,{}]})"), std::error_code());
}

TEST_F(ClaimChecks, OrderOfChecks) {
  using jwt::VerificationErrc;
  dparams.has_issuer = true;
  dparams.issuers = {"i"};
  dparams.has_aud = true;
  dparams.audiences = {"a"};
  expect({
      {R"({"exp":1,"nbf":2000000})", VerificationErrc::TokenExpired},
      {R"({"exp":2000000,"nbf":2000000})", VerificationErrc::InvalidIssuer},
      {R"({"iss":"i","nbf":2000000})", VerificationErrc::InvalidAudience},
      {R"({"iss":"i","aud":"a","nbf":2000000})", VerificationErrc::ImmatureSignature},
  });
}

TEST_F(ClaimChecks, LeewayWidensBothWindows) {
  using jwt::VerificationErrc;
  dparams.leeway = 10;
  EXPECT_EQ(check(R"({"exp":999990,"nbf":1000010})"), std::error_code());
  EXPECT_EQ(check(R"({"exp":999989})"), VerificationErrc::TokenExpired);
  EXPECT_EQ(check(R"({"nbf":1000011})"), VerificationErrc::ImmatureSignature);
}

TEST_F(ClaimChecks, RequiredClaims) {
  using jwt::VerificationErrc;
  dparams.required = {"exp", "sub"};
  expect({
      {R"({})", VerificationErrc::MissingClaim},
      {R"({"exp":2000000})", VerificationErrc::MissingClaim},
      {R"({"sub":"a"})", VerificationErrc::MissingClaim},
      {R"({"exp":2000000,"sub":"a"})", {}},
      // Found ignoring case, with any value.
      {R"({"EXP":2000000,"Sub":null})", {}},
      {R"({"exp":2000000,"sub":{}})", {}},
      // A name that only starts like a required one is another claim.
      {R"({"exp":2000000,"subject":"a"})", VerificationErrc::MissingClaim},
      // Presence first, then the value checks.
      {R"({"exp":1,"sub":"a"})", VerificationErrc::TokenExpired},
      {R"({"exp":1})", VerificationErrc::MissingClaim},
  });
  // Without require a missing exp means "never expires".
  dparams.required.clear();
  EXPECT_EQ(check(R"({"sub":"a"})"), std::error_code());
}

TEST_F(ClaimChecks, Subject) {
  using jwt::VerificationErrc;
  dparams.has_sub = true;
  dparams.sub = "alice";
  expect({
      {R"({"sub":"alice"})", {}},
      {R"({"SUB":"alice"})", {}},
      {R"({})", VerificationErrc::InvalidSubject},
      {R"({"sub":"Alice"})", VerificationErrc::InvalidSubject},
      {R"({"sub":"alice "})", VerificationErrc::InvalidSubject},
      {R"({"sub":"alic"})", VerificationErrc::InvalidSubject},
      {R"({"sub":5})", VerificationErrc::InvalidSubject},
      {R"({"sub":null})", VerificationErrc::InvalidSubject},
      {R"({"sub":["alice"]})", VerificationErrc::InvalidSubject},
  });
}

TEST_F(ClaimChecks, SeveralIssuers) {
  using jwt::VerificationErrc;
  dparams.has_issuer = true;
  dparams.issuers = {"https://a.example", "https://b.example"};
  expect({
      {R"({"iss":"https://a.example"})", {}},
      {R"({"iss":"https://b.example"})", {}},
      {R"({"iss":"https://c.example"})", VerificationErrc::InvalidIssuer},
      {R"({"iss":["https://a.example"]})", VerificationErrc::InvalidIssuer},
      {R"({"iss":"https://a.example/"})", VerificationErrc::InvalidIssuer},
      {R"({})", VerificationErrc::InvalidIssuer},
  });
  // An empty list of accepted issuers accepts none.
  dparams.issuers.clear();
  EXPECT_EQ(check(R"({"iss":""})"), VerificationErrc::InvalidIssuer);
  EXPECT_EQ(check(R"({})"), VerificationErrc::InvalidIssuer);
}

TEST_F(ClaimChecks, SeveralAudiences) {
  using jwt::VerificationErrc;
  dparams.has_aud = true;
  dparams.audiences = {"api", "admin"};
  expect({
      {R"({"aud":"api"})", {}},
      {R"({"aud":"admin"})", {}},
      {R"({"aud":["web","admin"]})", {}},
      {R"({"aud":["api","admin"]})", {}},
      {R"({"aud":"web"})", VerificationErrc::InvalidAudience},
      {R"({"aud":["web"]})", VerificationErrc::InvalidAudience},
      {R"({"aud":[]})", VerificationErrc::InvalidAudience},
      {R"({"aud":["api",1]})", VerificationErrc::InvalidAudience},
      {R"({})", VerificationErrc::InvalidAudience},
  });
  dparams.audiences.clear();
  EXPECT_EQ(check(R"({"aud":"api"})"), VerificationErrc::InvalidAudience);
}

// strict_aud: a token carrying "aud" is refused when no audience is expected.
TEST_F(ClaimChecks, StrictAudience) {
  using jwt::VerificationErrc;
  dparams.strict_aud = true;
  expect({
      {R"({})", {}},
      {R"({"aud":"api"})", VerificationErrc::InvalidAudience},
      {R"({"AUD":"api"})", VerificationErrc::InvalidAudience},
      {R"({"aud":[]})", VerificationErrc::InvalidAudience},
      {R"({"aud":null})", VerificationErrc::InvalidAudience},
  });
  // With an audience expected it changes nothing.
  dparams.has_aud = true;
  dparams.audiences = {"api"};
  EXPECT_EQ(check(R"({"aud":"api"})"), std::error_code());
  EXPECT_EQ(check(R"({})"), VerificationErrc::InvalidAudience);
  // Off (the default), "aud" is not looked at when none is expected.
  dparams = {};
  EXPECT_EQ(check(R"({"aud":"api"})"), std::error_code());
}

struct iat_row {
  const char* claims;
  std::uint32_t leeway;
  std::error_code expected;
};

// check_iat: "iat" must be a NumericDate no later than now + leeway.
TEST_F(ClaimChecks, IssuedAt) {
  using jwt::VerificationErrc;
  const std::error_code invalid = VerificationErrc::InvalidIssuedAt;
  dparams.check_iat = true;
  const iat_row rows[] = {
      {R"({})", 0, invalid},
      {R"({"iat":"1000000"})", 0, invalid},
      {R"({"iat":null})", 0, invalid},
      {R"({"iat":[1]})", 0, invalid},
      {R"({"iat":1000000})", 0, {}},
      {R"({"IAT":1000000})", 0, {}},
      {R"({"iat":1000001})", 0, invalid},
      {R"({"iat":1000000.5})", 0, invalid},
      {R"({"iat":1000010})", 10, {}},
      {R"({"iat":1000011})", 10, invalid},
      // Without a maximum age any past time is fine.
      {R"({"iat":1})", 0, {}},
      {R"({"iat":-1e300})", 0, {}},
      {R"({"iat":1e300})", 10, invalid},
      {R"({"iat":18446744073709551615})", 10, invalid},
  };
  for (const iat_row& r : rows) {
    SCOPED_TRACE(std::string(r.claims) + " leeway " + std::to_string(r.leeway));
    dparams.leeway = r.leeway;
    EXPECT_EQ(check(r.claims), r.expected);
  }
}

// max_age: also not earlier than now - max_age - leeway.
TEST_F(ClaimChecks, MaximumAge) {
  using jwt::VerificationErrc;
  const std::error_code old = VerificationErrc::TokenTooOld;
  const std::error_code invalid = VerificationErrc::InvalidIssuedAt;
  dparams.check_iat = true;
  dparams.has_max_age = true;
  dparams.max_age = 60;
  const iat_row rows[] = {
      {R"({"iat":1000000})", 0, {}},
      {R"({"iat":999940})", 0, {}},
      {R"({"iat":999939})", 0, old},
      {R"({"iat":999939.5})", 0, old},
      {R"({"iat":999940.5})", 0, {}},
      {R"({"iat":999930})", 10, {}},
      {R"({"iat":999929})", 10, old},
      {R"({"iat":-1e300})", 10, old},
      {R"({"iat":-9223372036854775808})", 0, old},
      {R"({"iat":1000001})", 0, invalid},
      {R"({"iat":1e300})", 0, invalid},
      {R"({})", 0, invalid},
      {R"({"iat":"999990"})", 0, invalid},
  };
  for (const iat_row& r : rows) {
    SCOPED_TRACE(std::string(r.claims) + " leeway " + std::to_string(r.leeway));
    dparams.leeway = r.leeway;
    EXPECT_EQ(check(r.claims), r.expected);
  }
  // A maximum age of 0: issued this very second.
  dparams.leeway = 0;
  dparams.max_age = 0;
  EXPECT_EQ(check(R"({"iat":1000000})"), std::error_code());
  EXPECT_EQ(check(R"({"iat":999999})"), old);
  // Ages and leeways at their limits saturate instead of wrapping.
  dparams.max_age = std::numeric_limits<std::int64_t>::max();
  dparams.leeway = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(check(R"({"iat":-9223372036854775808})"), std::error_code());
}

TEST_F(ClaimChecks, OrderOfAllChecks) {
  using jwt::VerificationErrc;
  dparams.required = {"jti"};
  dparams.has_issuer = true;
  dparams.issuers = {"i"};
  dparams.has_aud = true;
  dparams.audiences = {"a"};
  dparams.has_sub = true;
  dparams.sub = "s";
  dparams.check_iat = true;
  dparams.has_max_age = true;
  dparams.max_age = 10;
  expect({
      {R"({"exp":1,"iss":"x","sub":"x","iat":"x"})", VerificationErrc::MissingClaim},
      {R"({"jti":1,"exp":1,"iss":"x","sub":"x","iat":"x"})", VerificationErrc::TokenExpired},
      {R"({"jti":1,"iss":"x","sub":"x","iat":"x"})", VerificationErrc::InvalidIssuer},
      {R"({"jti":1,"iss":"i","sub":"x","iat":"x"})", VerificationErrc::InvalidAudience},
      {R"({"jti":1,"iss":"i","aud":"a","nbf":2000000,"sub":"x"})",
       VerificationErrc::ImmatureSignature},
      {R"({"jti":1,"iss":"i","aud":"a","sub":"x","iat":"x"})", VerificationErrc::InvalidSubject},
      {R"({"jti":1,"iss":"i","aud":"a","sub":"s","iat":"x"})", VerificationErrc::InvalidIssuedAt},
      {R"({"jti":1,"iss":"i","aud":"a","sub":"s","iat":1})", VerificationErrc::TokenTooOld},
      {R"({"jti":1,"iss":"i","aud":"a","sub":"s","iat":999995})", {}},
  });
}

// verify's algorithm check on objects decode never produces: an unknown name
// in the allowed list matches nothing, not even a header holding UNKN.
TEST(Verify, AlgorithmCheck) {
  const jwt::detail::decode_params dparams;
  const jwt::jwt_object unknown{jwt::params::algorithm("HS999")};
  EXPECT_EQ(unknown.header().algo(), jwt::algorithm::UNKN);
  EXPECT_EQ(unknown.verify(dparams, jwt::params::algorithms({"HS999"})),
            jwt::VerificationErrc::InvalidAlgorithm);
  EXPECT_EQ(unknown.verify(dparams, jwt::params::algorithms({"UNKN", "TERM"})),
            jwt::VerificationErrc::InvalidAlgorithm);

  const jwt::jwt_object hs{jwt::params::algorithm("HS384")};
  EXPECT_EQ(hs.verify(dparams, jwt::params::algorithms({"HS256", "hs384"})), std::error_code());
  EXPECT_EQ(hs.verify(dparams, jwt::params::algorithms(std::vector<std::string>{"HS256"})),
            jwt::VerificationErrc::InvalidAlgorithm);
  const jwt::jwt_object unsigned_obj;
  EXPECT_EQ(unsigned_obj.verify(dparams, jwt::params::algorithms({""})), std::error_code());
  EXPECT_EQ(unsigned_obj.verify(dparams, jwt::params::algorithms({"HS256"})),
            jwt::VerificationErrc::InvalidAlgorithm);
}

TEST(DecodeParams, HoldersApplyLeftToRightAndCopyTheirValues) {
  jwt::detail::decode_params p;
  EXPECT_FALSE(p.has_key_source);
  EXPECT_TRUE(p.verify);
  EXPECT_EQ(p.leeway, 0u);
  EXPECT_FALSE(p.has_issuer);
  EXPECT_FALSE(p.has_aud);

  std::string buffer = "first-secret";
  const auto issuer = jwt::params::issuer("iss-1"); // an lvalue holder stays usable
  jwt::jwt_object::set_decode_params(p, jwt::params::secret(buffer), jwt::params::verify(false),
                                     jwt::params::leeway(5), issuer, jwt::params::aud("a"),
                                     jwt::params::leeway(7), jwt::params::issuer("iss-2"));
  buffer.assign("overwritten!");
  EXPECT_TRUE(p.has_key_source);
  EXPECT_EQ(p.secret, "first-secret");
  EXPECT_FALSE(p.verify);
  EXPECT_EQ(p.leeway, 7u);
  EXPECT_TRUE(p.has_issuer);
  EXPECT_EQ(p.issuers, std::vector<std::string>{"iss-2"});
  EXPECT_TRUE(p.has_aud);
  EXPECT_EQ(p.audiences, std::vector<std::string>{"a"});
  EXPECT_EQ(issuer.get(), "iss-1");
}

TEST(DecodeParams, PolicyHoldersAndTheirKinds) {
  using namespace std::chrono_literals;
  namespace params = jwt::params;
  jwt::detail::decode_params p;
  EXPECT_FALSE(p.strict_aud);
  EXPECT_FALSE(p.has_sub);
  EXPECT_TRUE(p.required.empty());
  EXPECT_FALSE(p.check_iat);
  EXPECT_FALSE(p.has_now);
  EXPECT_EQ(p.max_size, static_cast<std::size_t>(-1));

  // issuer and issuers are one kind, aud and audiences too: the last wins.
  jwt::jwt_object::set_decode_params(
      p, params::issuers({"a", "b"}), params::issuer("c"), params::aud("x"),
      params::audiences({"y", "z"}), params::strict_aud(true), params::sub("alice"),
      params::require({"exp", "sub"}), params::max_size(4096), params::leeway(90s));
  EXPECT_EQ(p.issuers, std::vector<std::string>{"c"});
  EXPECT_EQ(p.audiences, (std::vector<std::string>{"y", "z"}));
  EXPECT_TRUE(p.has_issuer && p.has_aud && p.strict_aud && p.has_sub);
  EXPECT_EQ(p.sub, "alice");
  EXPECT_EQ(p.required, (std::vector<std::string>{"exp", "sub"}));
  EXPECT_EQ(p.max_size, 4096u);
  EXPECT_EQ(p.leeway, 90u);

  // check_iat and max_age are one kind: max_age implies the iat check, and
  // check_iat(false) after it switches both off.
  jwt::jwt_object::set_decode_params(p, params::max_age(5min));
  EXPECT_TRUE(p.check_iat && p.has_max_age);
  EXPECT_EQ(p.max_age, 300);
  jwt::jwt_object::set_decode_params(p, params::check_iat(true));
  EXPECT_TRUE(p.check_iat);
  EXPECT_FALSE(p.has_max_age);
  jwt::jwt_object::set_decode_params(p, params::max_age(1h), params::check_iat(false));
  EXPECT_FALSE(p.check_iat || p.has_max_age);

  // now and clock are one kind.
  const auto t = std::chrono::system_clock::time_point(1700000000s + 999ms);
  jwt::jwt_object::set_decode_params(
      p, params::clock([] { return std::chrono::system_clock::now(); }), params::now(t));
  EXPECT_TRUE(p.has_now);
  EXPECT_EQ(p.now, 1700000000);
  EXPECT_FALSE(p.clock);
  jwt::jwt_object::set_decode_params(p, params::clock([t] { return t + 1s; }));
  EXPECT_FALSE(p.has_now);
  EXPECT_EQ(jwt::detail::check_time(p), 1700000001);
}

TEST(DecodeParams, SecretAndKeyAreOneKindTheLastWins) {
  const jwt::key k = jwt::key::secret("key-bytes");
  {
    jwt::detail::decode_params p;
    jwt::jwt_object::set_decode_params(p, jwt::params::secret("text"), jwt::params::key(k));
    EXPECT_TRUE(p.has_key_source);
    EXPECT_FALSE(p.key.empty());
    EXPECT_TRUE(p.secret.empty());
  }
  {
    jwt::detail::decode_params p;
    jwt::jwt_object::set_decode_params(p, jwt::params::key(k), jwt::params::secret("text"));
    EXPECT_TRUE(p.has_key_source);
    EXPECT_TRUE(p.key.empty());
    EXPECT_EQ(p.secret, "text");
  }
  {
    // An empty key object is no key.
    jwt::detail::decode_params p;
    jwt::jwt_object::set_decode_params(p, jwt::params::secret("text"),
                                       jwt::params::key(jwt::key()));
    EXPECT_FALSE(p.has_key_source);
  }
}

TEST(DecodeErrors, ExceptionKindFollowsTheCategory) {
  const std::error_code decode_codes[] = {jwt::DecodeErrc::EmptyAlgorithmList,
                                          jwt::DecodeErrc::KeyNotPresent,
                                          jwt::DecodeErrc::UnsupportedAlgorithm};
  for (const std::error_code& ec : decode_codes) {
    SCOPED_TRACE(ec.message());
    jwt_test::expect_decode_exception([&] { jwt::detail::throw_decode_error(ec); }, ec, false);
  }
  const std::error_code verification_codes[] = {
      jwt::VerificationErrc::TokenExpired, jwt::VerificationErrc::InvalidSignature,
      jwt::AlgorithmErrc::VerificationErr, jwt::AlgorithmErrc::NoneAlgorithmUsed};
  for (const std::error_code& ec : verification_codes) {
    SCOPED_TRACE(ec.message());
    jwt_test::expect_decode_exception([&] { jwt::detail::throw_decode_error(ec); }, ec, true);
  }
  EXPECT_NO_THROW(jwt::detail::throw_decode_error(std::error_code()));
}

// Where the dots lie decides the first error: fewer than two, then the
// header, then a third dot or an empty signature, then the signature; the
// payload is read only after the signature has been checked.
TEST(DecodeShape, DotsDecideTheFirstError) {
  const std::string h = b64url(R"({"alg":"HS256","typ":"JWT"})");
  const std::string p = b64url(R"({"sub":"s"})");
  const std::string none = b64url(R"({"alg":"none"})");
  const std::string long_sig(5000, 'A');
  struct row {
    std::string token;
    std::error_code expected;
  };
  const row rows[] = {
      {"", jwt::DecodeErrc::SignatureFormatError},
      {h, jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p, jwt::DecodeErrc::SignatureFormatError},
      {".", jwt::DecodeErrc::SignatureFormatError},
      {"..", jwt::DecodeErrc::JsonParseFailed},
      {"...", jwt::DecodeErrc::JsonParseFailed},
      {"." + p + ".sig", jwt::DecodeErrc::JsonParseFailed},
      {h + "..sig", jwt::VerificationErrc::InvalidSignature},
      {h + "." + p + ".", jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p + ".sig.", jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p + "..sig", jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p + "." + long_sig + ".", jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p + "." + long_sig + "." + long_sig, jwt::DecodeErrc::SignatureFormatError},
      // The payload is read only after the dots and the signature are checked.
      {h + ".!!.sig.", jwt::DecodeErrc::SignatureFormatError},
      {h + ".!!.sig", jwt::VerificationErrc::InvalidSignature},
      {h + "." + p + "." + long_sig, jwt::VerificationErrc::InvalidSignature},
      // An unsigned token may have a third dot and an empty signature.
      {none + "." + p + ".", jwt::AlgorithmErrc::NoneAlgorithmUsed},
      {none + "." + p + ".x.y", jwt::AlgorithmErrc::NoneAlgorithmUsed},
      {none + "." + p, jwt::DecodeErrc::SignatureFormatError},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.token.substr(0, 120));
    std::error_code ec;
    EXPECT_NO_THROW(jwt::decode(r.token, jwt::params::algorithms({"HS256", "none"}), ec,
                                jwt::params::secret("key")));
    EXPECT_EQ(ec, r.expected) << ec.message();
  }
}

// --- Header members, typ policy and crit through decode.

// hs256_token signs header and payload texts with HMAC-SHA256 under "key".
std::string hs256_token(const std::string& header, const std::string& payload) {
  const std::string input = b64url(header) + "." + b64url(payload);
  const auto made = jwt::key::secret("key").sign(jwt::algorithm::HS256, input);
  return input + "." + b64url(made.first);
}

TEST(DecodeHeader, MembersAreKeptAndReEncodeToTheSameToken) {
  jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret("key"),
                      jwt::params::headers(json{{"kid", "2024-06"}, {"x5c", {"MIIB"}}}),
                      jwt::params::payload({{"sub", "s"}})};
  const std::string token = obj.signature();
  const jwt::jwt_object got =
      jwt::decode(token, jwt::params::algorithms({"HS256"}), jwt::params::secret("key"));
  EXPECT_EQ(got.header().get_header_value<std::string>("kid"), "2024-06");
  EXPECT_EQ(got.header().get_header_value<json>("x5c"), json({"MIIB"}));
  jwt::jwt_object again = got;
  again.secret("key");
  EXPECT_EQ(again.signature(), token);
}

TEST(DecodeHeader, TypParametersAndTheirDefault) {
  namespace params = jwt::params;
  const std::string payload = R"({"sub":"s"})";
  const std::string no_typ = hs256_token(R"({"alg":"HS256","kid":"k"})", payload);
  const std::string at_jwt = hs256_token(R"({"alg":"HS256","typ":"at+jwt"})", payload);
  const std::string jwt_typ = hs256_token(R"({"alg":"HS256","typ":"JWT"})", payload);
  const auto algs = params::algorithms({"HS256"});
  std::error_code ec;

  jwt::decode(no_typ, algs, ec, params::secret("key"));
  EXPECT_EQ(ec, jwt::DecodeErrc::TypeHeaderMissing);
  const auto got = jwt::decode(no_typ, algs, ec, params::secret("key"), params::typ_optional(true));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.header().get_header_value<std::string>("kid"), "k");
  EXPECT_FALSE(got.header().has_header("typ"));
  EXPECT_EQ(got.header().typ_text(), "");
  jwt::decode(no_typ, algs, ec, params::secret("key"), params::typ_optional(true),
              params::typ_optional(false));
  EXPECT_EQ(ec, jwt::DecodeErrc::TypeHeaderMissing);

  jwt::decode(at_jwt, algs, ec, params::secret("key"), params::typ_optional(true));
  EXPECT_EQ(ec, jwt::DecodeErrc::TypeMismatch);
  const auto access = jwt::decode(at_jwt, algs, ec, params::secret("key"),
                                  params::typ({"JWT", "application/at+jwt"}));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(access.header().typ_text(), "at+jwt");
  jwt::decode(jwt_typ, algs, ec, params::secret("key"),
              params::typ(std::vector<std::string>{"at+jwt"}));
  EXPECT_EQ(ec, jwt::DecodeErrc::TypeMismatch);
  jwt::decode(jwt_typ, algs, ec, params::secret("key"), params::typ({"at+jwt"}), params::typ({}));
  EXPECT_FALSE(ec) << ec.message(); // an empty list is the default, "JWT"

  // Throwing form: a DecodeError with the code.
  jwt_test::expect_decode_exception(
      [&] { return jwt::decode(no_typ, algs, params::secret("key")); },
      jwt::DecodeErrc::TypeHeaderMissing, false);
}

TEST(DecodeHeader, CritIsRefusedBeforeTheSignatureIsLookedAt) {
  const std::string payload = R"({"exp":1,"sub":"s"})"; // expired, too
  const std::string good_sig =
      hs256_token(R"({"alg":"HS256","crit":["b64"],"typ":"JWT"})", payload);
  const std::string bad_sig =
      b64url(R"({"alg":"HS256","crit":[],"typ":"JWT"})") + "." + b64url(payload) + ".AAAA";
  struct row {
    std::string token;
    jwt::DecodeErrc expected;
  };
  const row rows[] = {{good_sig, jwt::DecodeErrc::CritHeaderUnsupported},
                      {bad_sig, jwt::DecodeErrc::CritHeaderInvalid}};
  for (const auto& r : rows) {
    for (const bool verify : {true, false}) {
      std::error_code ec;
      const auto obj = jwt::decode(r.token, jwt::params::algorithms({"HS256"}), ec,
                                   jwt::params::secret("key"), jwt::params::verify(verify));
      EXPECT_EQ(ec, r.expected) << ec.message();
      EXPECT_FALSE(obj.has_claim("sub")); // nothing of the token is returned
      jwt_test::expect_decode_exception(
          [&] {
            return jwt::decode(r.token, jwt::params::algorithms({"HS256"}),
                               jwt::params::secret("key"), jwt::params::verify(verify));
          },
          r.expected, false);
    }
  }
}

// --- Header and payload segments in canonical Base64URL only.

// Each other spelling of a segment reads, in the lenient codec, as the bytes
// of the canonical one, and is MACed as it stands: decode refuses it where
// its segment is read, the header's before anything the header says counts,
// the payload's after the signature.
TEST(DecodeSegments, OtherSpellingsAreRefusedWhereTheirSegmentIsRead) {
  namespace params = jwt::params;
  const std::string header = R"({"alg":"HS256","typ":"JWT","kid":"~~"})";
  const std::string payload = R"({"sub":"~~~"})";
  const std::string h = b64url(header);
  const std::string p = b64url(payload);
  const auto maced = [](const std::string& hseg, const std::string& pseg, const char* key = "key") {
    const std::string input = hseg + "." + pseg;
    return input + "." + b64url(jwt::key::secret(key).sign(jwt::algorithm::HS256, input).first);
  };
  const auto hs = params::algorithms({"HS256"});
  std::error_code ec;

  const auto good = jwt::decode(maced(h, p), hs, ec, params::secret("key"));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(good.header().get_header_value<std::string>("kid"), "~~");
  EXPECT_EQ(good.payload().get_claim_value<std::string>("sub"), "~~~");

  for (const auto& other : jwt_test::other_spellings(h)) {
    SCOPED_TRACE("header with " + other.name);
    ASSERT_EQ(jwt_test::b64url_decode(other.text), header);
    for (const bool verify : {true, false}) {
      const auto obj =
          jwt::decode(maced(other.text, p), hs, ec, params::secret("key"), params::verify(verify));
      EXPECT_EQ(ec, jwt::DecodeErrc::SegmentNotCanonical) << ec.message();
      EXPECT_FALSE(obj.header().has_header("kid"));
      EXPECT_FALSE(obj.has_claim("sub"));
    }
    jwt_test::expect_decode_exception(
        [&] { return jwt::decode(maced(other.text, p), hs, params::secret("key")); },
        jwt::DecodeErrc::SegmentNotCanonical, false);
  }
  // Before the allowed list: a padded none header is refused for its form.
  const std::string none = b64url(R"({"alg":"none"})");
  jwt::decode(none + "=." + p + ".", hs, ec, params::secret("key"));
  EXPECT_EQ(ec, jwt::DecodeErrc::SegmentNotCanonical) << ec.message();

  for (const auto& other : jwt_test::other_spellings(p)) {
    SCOPED_TRACE("payload with " + other.name);
    ASSERT_EQ(jwt_test::b64url_decode(other.text), payload);
    for (const bool verify : {true, false}) {
      const auto obj =
          jwt::decode(maced(h, other.text), hs, ec, params::secret("key"), params::verify(verify));
      EXPECT_EQ(ec, jwt::DecodeErrc::SegmentNotCanonical) << ec.message();
      EXPECT_EQ(obj.header().get_header_value<std::string>("kid"), "~~");
      EXPECT_FALSE(obj.has_claim("sub"));
    }
    jwt_test::expect_decode_exception(
        [&] { return jwt::decode(maced(h, other.text), hs, params::secret("key")); },
        jwt::DecodeErrc::SegmentNotCanonical, false);
    // A forgery fails its signature first; an unsigned token keeps no payload.
    jwt::decode(maced(h, other.text, "other key"), hs, ec, params::secret("key"));
    EXPECT_EQ(ec, jwt::VerificationErrc::InvalidSignature) << ec.message();
    const auto unsigned_obj =
        jwt::decode(none + "." + other.text + ".", params::algorithms({"none"}), ec);
    EXPECT_EQ(ec, jwt::AlgorithmErrc::NoneAlgorithmUsed) << ec.message();
    EXPECT_FALSE(unsigned_obj.has_claim("sub"));
  }
  const auto unsigned_obj = jwt::decode(none + "." + p + ".", params::algorithms({"none"}), ec);
  EXPECT_EQ(ec, jwt::AlgorithmErrc::NoneAlgorithmUsed) << ec.message();
  EXPECT_EQ(unsigned_obj.payload().get_claim_value<std::string>("sub"), "~~~");
}

} // namespace

// No token text makes decode throw: every one-byte change of a token's JSON
// texts and of the token text itself, and every prefix of it, gets an error
// code. The signature is never valid, so none of them may pass either.
class DecodeNeverThrows : public ::testing::Test {
 protected:
  static void expect_error_code(const std::string& token) {
    for (const bool verify : {true, false}) {
      std::error_code ec;
      EXPECT_NO_THROW(jwt::decode(token, jwt::params::algorithms({"HS256", "none"}), ec,
                                  jwt::params::secret("key"), jwt::params::verify(verify),
                                  jwt::params::issuer("iss"), jwt::params::aud("aud")))
          << token;
      EXPECT_TRUE(ec) << token;
    }
  }

  const std::string header = R"({"alg":"HS256","typ":"JWT"})";
  const std::string payload =
      R"({"aud":["a","aud"],"exp":99999999999,"iss":"iss","nbf":0.5,"sub":"s"})";
  const std::string signature = "c2lnbmF0dXJlX19fX19fX19fX19fX19fX19fX19fX19f";
};

TEST_F(DecodeNeverThrows, ChangedJsonTexts) {
  const std::string replacements = "\"[]{},:1-.eEn \\\x7f";
  for (std::size_t i = 0; i < payload.size(); ++i) {
    for (const char c : replacements) {
      std::string changed = payload;
      changed[i] = c;
      expect_error_code(b64url(header) + "." + b64url(changed) + "." + signature);
    }
  }
  for (std::size_t i = 0; i < header.size(); ++i) {
    for (const char c : replacements) {
      std::string changed = header;
      changed[i] = c;
      expect_error_code(b64url(changed) + "." + b64url(payload) + "." + signature);
    }
  }
}

TEST_F(DecodeNeverThrows, ChangedAndCutTokenTexts) {
  const std::string token = b64url(header) + "." + b64url(payload) + "." + signature;
  const std::string replacements = std::string(".A_-=+/e", 8) + std::string(1, '\0') + "\xff";
  for (std::size_t i = 0; i < token.size(); ++i) {
    for (const char c : replacements) {
      std::string changed = token;
      changed[i] = c;
      expect_error_code(changed);
    }
    expect_error_code(token.substr(0, i));
  }
}
