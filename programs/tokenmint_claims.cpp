// tokenmint_claims.cpp - tokenmint scenarios of the claims of jwt_object
// (adding, removing, time points, invalid UTF-8) and of three_parts.
#include <jwt/jwt.hpp>

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/encoding.hpp"

namespace {

namespace params = jwt::params;
using jwt::AlgorithmErrc;

const std::string kSecret = "tokenmint-secret";

/// payload_json is the decoded payload segment of `token`.
std::string payload_json(const std::string& token) {
  // three_parts returns views into `token`; to_string makes the owned copy that the decoder is
  // given. The number of dots is not checked here.
  const auto parts = jwt::jwt_object::three_parts(token);
  return jwt_test::b64url_decode(parts[1].to_string());
}

// --- Claims ------------------------------------------------------------------

TEST(Claims, AddRemoveAndQuery) {
  jwt::jwt_object obj{params::algorithm("HS256"), params::secret(kSecret)};
  // The current time serves only as some time point: the test asks whether exp is present and
  // never reads its value.
  obj.add_claim("iss", "x")
      .add_claim("sub", "y")
      .add_claim(jwt::registered_claims::expiration, std::chrono::system_clock::now());
  EXPECT_TRUE(obj.has_claim(jwt::registered_claims::expiration));
  obj.remove_claim("exp");
  EXPECT_FALSE(obj.has_claim(jwt::registered_claims::expiration));
  obj.remove_claim(jwt::registered_claims::subject);
  EXPECT_FALSE(obj.has_claim("sub"));
  // Added as "iss" and found as "ISS": claim lookup ignores case.
  EXPECT_TRUE(obj.has_claim("ISS"));

  jwt::jwt_object first_wins;
  // add_claim keeps an existing value and drops the new one without an error. Names differing only
  // in case count as the same claim, so "SUB" adds no second member.
  first_wins.add_claim("sub", "a").add_claim("sub", "b").add_claim("SUB", "c");
  EXPECT_EQ(payload_json(first_wins.signature()), R"({"sub":"a"})");

  // A later payload holder cannot change a claim an earlier one added.
  const jwt::jwt_object holders{params::payload({{"sub", "first"}}),
                                params::payload({{"sub", "second"}, {"aud", "z"}})};
  // Holders are merged claim by claim: the second one still contributes aud although its sub is
  // dropped.
  EXPECT_EQ(payload_json(holders.signature()), R"({"aud":"z","sub":"first"})");
}

TEST(Claims, TimePointsAreTruncatedToWholeSeconds) {
  using namespace std::chrono;
  const system_clock::time_point t{seconds(1513862371)};
  struct row {
    system_clock::time_point tp;
    const char* json;
  };
  // 10.7 s after t is ...381.7 and gives ...381; 0.999999 s after t stays at ...371, where
  // rounding would give ...372. The time 1.5 s before the epoch gives -1, where rounding down
  // would give -2.
  const row rows[] = {
      {t + milliseconds(10700), R"({"exp":1513862381})"},
      {t + microseconds(999999), R"({"exp":1513862371})"},
      {t, R"({"exp":1513862371})"},
      {system_clock::time_point{} - milliseconds(1500), R"({"exp":-1})"}, // toward zero
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    jwt::jwt_object obj;
    obj.add_claim("exp", r.tp);
    EXPECT_EQ(payload_json(obj.signature()), r.json);
    jwt::jwt_object by_enum;
    by_enum.add_claim(jwt::registered_claims::expiration, r.tp);
    EXPECT_EQ(payload_json(by_enum.signature()), r.json);
  }
  jwt::jwt_object coarse;
  // A time point counted in minutes must still be written in seconds. The cast drops 31 s, so the
  // claim is 25231039 * 60 = 1513862340, not the count of minutes.
  coarse.add_claim("iat", time_point_cast<minutes>(t));
  EXPECT_EQ(payload_json(coarse.signature()), R"({"iat":1513862340})");
}

TEST(Claims, InvalidUtf8FailsToSign) {
  jwt::jwt_object obj{params::algorithm("HS256"), params::secret(kSecret)};
  // 0xC3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte. Adding the claim
  // succeeds; the error appears only when signing serialises the payload.
  obj.add_claim("sub", "\xc3(");
  std::error_code ec;
  EXPECT_EQ(obj.signature(ec), "");
  EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
  EXPECT_THROW((void)obj.signature(), jwt::SigningError);
  // The bad value has to be removed first, since add_claim would keep it and ignore "ok".
  obj.payload().remove_claim("sub"); // the object was left as it was
  obj.add_claim("sub", "ok");
  EXPECT_FALSE(obj.signature().empty());
}

// --- three_parts -------------------------------------------------------------

TEST(ThreeParts, SplitsAtTheFirstTwoDots) {
  struct row {
    const char* text;
    const char* p0;
    const char* p1;
    const char* p2;
  };
  // Later dots stay in the third part, so "a.b.c.d" ends with "c.d" and "..." with ".". Empty
  // parts keep their position, as in "aa..c".
  const row rows[] = {
      {"a.b.c", "a", "b", "c"}, {"a.b.c.d", "a", "b", "c.d"},
      {"a.b.", "a", "b", ""},   {"..", "", "", ""},
      {"...", "", "", "."},     {"aa..c", "aa", "", "c"},
      {"a.b", "a", "b", ""}, // fewer than two "." (decode checks the count): no assertion
      {"abc", "abc", "", ""},   {"", "", "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const jwt::string_view text(r.text);
    const auto parts = jwt::jwt_object::three_parts(text);
    EXPECT_EQ(parts[0], r.p0);
    EXPECT_EQ(parts[1], r.p1);
    EXPECT_EQ(parts[2], r.p2);
    for (const auto& part : parts) {
      // Only non-empty parts are checked for lying within the text; where an empty view points is
      // left open.
      if (!part.empty()) { // views into the caller's text
        EXPECT_GE(part.data(), text.data());
        EXPECT_LE(part.data() + part.length(), text.data() + text.length());
      }
    }
  }
}

} // namespace
