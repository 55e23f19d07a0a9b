// The claim checks behind jwt::decode at a fixed "now": time claims, issuer,
// audience, subject, required claims, issued-at and maximum age, and the order
// of the checks.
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

using jwt_test::b64url;
using nlohmann::json;

// One table row: the payload's JSON text and the verdict expected for it. An expected value
// written as {} is a default std::error_code, which means that the claims are accepted.
struct claims_row {
  const char* claims;
  std::error_code expected;
};

// The claim checks at a fixed second, so boundaries do not depend on the clock.
class ClaimChecks : public ::testing::Test {
 protected:
  // The tables are written around this value: 999999 is one second in the past, 1000001 one second
  // ahead, 2000000 far ahead. Changing it moves every boundary in them.
  static constexpr std::int64_t now = 1'000'000;

  // check decodes the claims as a received payload, then runs the checks.
  std::error_code check(const std::string& claims) const {
    // A fresh payload for each call, so no claim of one row is left over for the next.
    jwt::jwt_payload payload;
    std::error_code ec;
    payload.decode(b64url(claims), ec);
    // A payload that fails to decode is reported here, apart from the verdict below, so a typing
    // error in a row is not taken for a result of the checks. The test goes on after it.
    EXPECT_FALSE(ec) << ec.message();
    return jwt::detail::check_claims(payload, dparams, now);
  }

  // Runs all the rows under the settings that dparams holds at the call, so a test that needs
  // other settings changes dparams between two calls. The trace names the failing row, since the
  // comparison sits on the same line for all of them.
  void expect(std::initializer_list<claims_row> rows) const {
    for (const claims_row& r : rows) {
      SCOPED_TRACE(r.claims);
      EXPECT_EQ(check(r.claims), r.expected);
    }
  }

  // What the simulated caller of decode asks for; check() reads it on each call. GoogleTest builds
  // a new fixture object for each TEST_F, so the settings start from their defaults in each test,
  // but within one test they stay until changed.
  jwt::detail::decode_params dparams;
};

// Both limits include the second itself: exp and nbf equal to now pass, and one second beyond
// either fails. A value of the wrong type is refused with the same code as a bad time, even
// "2000000", which as a number would still be valid.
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
  // Issuer and audience are both demanded here so that the accepted rows prove something: a
  // variant name that was not recognised would count as a missing claim and give InvalidIssuer or
  // InvalidAudience.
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

// One matching name is enough, as a plain string or as an array element. An element that is not a
// string spoils the whole array even after a match, as in ["abc",5], so the check cannot simply
// stop at the first match. Nested arrays are not searched, nor are the keys or values of an
// object.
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

// With has_issuer, has_aud and strict_aud left at their defaults, the types of these claims are
// not judged either.
TEST_F(ClaimChecks, IssuerAndAudienceOfAnyTypeAreIgnoredWhenNotExpected) {
  EXPECT_EQ(check(R"({"iss":5,"aud":[1,{}]})"), std::error_code());
}

// Each row breaks more than one rule, and the code returned shows which check came first: exp,
// then iss, then aud, then nbf. The first row also lacks iss and aud, yet reports the expiry.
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

// With a leeway of 10, exp may lie as far back as 1000000 - 10 = 999990 and nbf as far ahead as
// 1000000 + 10 = 1000010. One second further fails on either side.
TEST_F(ClaimChecks, LeewayWidensBothWindows) {
  using jwt::VerificationErrc;
  dparams.leeway = 10;
  EXPECT_EQ(check(R"({"exp":999990,"nbf":1000010})"), std::error_code());
  EXPECT_EQ(check(R"({"exp":999989})"), VerificationErrc::TokenExpired);
  EXPECT_EQ(check(R"({"nbf":1000011})"), VerificationErrc::ImmatureSignature);
}

// All the listed names must be present; one of two is not enough. The requirement looks at the
// name alone, so a null or object "sub" satisfies it, while exp must still pass its own time check
// afterwards.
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

// The subject must be one string equal to the expected one; unlike "aud", an array holding it is
// refused. A missing "sub" gives InvalidSubject rather than MissingClaim, because nothing is
// listed in required here.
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

// The caller may accept several issuers, but the token still names just one, as a string. Each
// comparison is exact, with no URL normalisation: a trailing slash makes another issuer.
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
  // has_issuer is still true, so clearing the list refuses every issuer instead of turning the
  // check off. This differs from a list holding one empty string, which accepts an empty "iss".
  EXPECT_EQ(check(R"({"iss":""})"), VerificationErrc::InvalidIssuer);
  EXPECT_EQ(check(R"({})"), VerificationErrc::InvalidIssuer);
}

// The token's audiences and the accepted ones need only one name in common: ["web","admin"] passes
// through "admin" although "web" is not accepted. A non-string element still refuses the array,
// even beside the accepted "api".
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
  // As with issuers, the flag stays set, so an empty list matches no audience.
  EXPECT_EQ(check(R"({"aud":"api"})"), VerificationErrc::InvalidAudience);
}

// strict_aud: a token carrying "aud" is refused when no audience is expected.
TEST_F(ClaimChecks, StrictAudience) {
  using jwt::VerificationErrc;
  // The presence of the claim decides here, not its value: an empty array and null are refused
  // like a real audience.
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
  // The reset has cleared has_aud and the audience list along with strict_aud, so no audience rule
  // is left.
  EXPECT_EQ(check(R"({"aud":"api"})"), std::error_code());
}

// Like claims_row, with a leeway for each row, so that one table can hold the limits with and
// without tolerance. The expect() helper leaves the leeway alone, so the tests using these rows
// have their own loop.
struct iat_row {
  const char* claims;
  std::uint32_t leeway;
  std::error_code expected;
};

// check_iat: "iat" must be a NumericDate no later than now + leeway.
TEST_F(ClaimChecks, IssuedAt) {
  using jwt::VerificationErrc;
  // A missing claim, a wrong type and a time in the future all share this code; "iat" need not be
  // listed in required for its absence to be refused.
  const std::error_code invalid = VerificationErrc::InvalidIssuedAt;
  dparams.check_iat = true;
  // Fractions count: 1000000.5 is half a second ahead and refused, though cutting it to whole
  // seconds would let it pass. 18446744073709551615 is the largest unsigned 64-bit value; wrapped
  // to a signed one it would be -1, a time in the past, and would wrongly be accepted.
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
    // Must be set before check(), which reads the leeway from dparams.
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
  // The oldest accepted time is 1000000 - 60 = 999940, or 999930 with a leeway of 10, and the
  // limit itself passes. 999939.5 is too old by half a second, so fractions count here too. The
  // lowest 64-bit value guards the arithmetic: now minus that iat does not fit in a signed 64-bit
  // integer. Times in the future keep InvalidIssuedAt.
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
  // The window shrinks to a single second: 1000000 passes and 999999 is already too old.
  dparams.max_age = 0;
  EXPECT_EQ(check(R"({"iat":1000000})"), std::error_code());
  EXPECT_EQ(check(R"({"iat":999999})"), old);
  // Ages and leeways at their limits saturate instead of wrapping.
  dparams.max_age = std::numeric_limits<std::int64_t>::max();
  dparams.leeway = std::numeric_limits<std::uint32_t>::max();
  // The oldest accepted time would be 1000000 - (2^63 - 1) - (2^32 - 1), which lies below the
  // lowest signed 64-bit value, -2^63. Held at that value it equals this iat, which passes;
  // wrapped round it would become a huge positive time and refuse the token.
  EXPECT_EQ(check(R"({"iat":-9223372036854775808})"), std::error_code());
}

// Each row repairs the fault reported by the one before and leaves later ones in place, which
// fixes the full order: required claims, exp, iss, aud, nbf, sub, iat, and last the maximum age.
// Callers see only the first failure, so moving a check changes the code they get.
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
  // The number 1 is enough for "jti", since only its presence is required. In the last row iat is
  // 1000000 - 999995 = 5 seconds old, within the maximum of 10.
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

} // namespace
