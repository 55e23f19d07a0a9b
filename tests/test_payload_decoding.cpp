// Decoding of received payloads, hostile ones included, and integer reads of
// numbers that do not fit.
#include <jwt/payload.hpp>

#include <jwt/jwt.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/decode_exceptions.hpp"
#include "support/encoding.hpp"
#include "support/token_text.hpp"

namespace {

using jwt::DecodeErrc;
using jwt::registered_claims;
using jwt_test::b64url;
using jwt_test::nested;
using nlohmann::json;

// Goes through the throwing form of decode, so a test literal that does not decode ends the test
// with an exception instead of handing back a payload to check.
jwt::jwt_payload decoded(const std::string& json_text) {
  jwt::jwt_payload p;
  p.decode(b64url(json_text));
  return p;
}

TEST(PayloadDecoding, ReceivedClaims) {
  const jwt::jwt_payload p =
      decoded(R"({"sub":"admin","exp":1513863371,"iat":1513862371,"aud":["a","b"]})");
  EXPECT_EQ(p.get_claim_value<std::uint64_t>(registered_claims::expiration), 1513863371u);
  EXPECT_EQ(p.get_claim_value<std::string>("sub"), "admin");
  // "AUD" does not occur in the text; it is found because has_claim looks names up ignoring case.
  for (const char* n : {"sub", "exp", "iat", "aud", "AUD"}) {
    EXPECT_TRUE(p.has_claim(n)) << n;
  }
  // The claims arrive as sub, exp, iat, aud and come out sorted by name, since nlohmann::json
  // keeps object members in a sorted map. That fixed order is what lets these tests compare whole
  // JSON texts.
  EXPECT_EQ(jwt::to_json_str(p),
            R"({"aud":["a","b"],"exp":1513863371,"iat":1513862371,"sub":"admin"})");
}

TEST(PayloadDecoding, RoundTripGivesEqualClaimsAndNames) {
  jwt::jwt_payload p;
  p.add_claim("sub", "admin");
  p.add_claim("nested", json{{"k", {1, 2, {{"x", "y"}}}}});
  p.add_claim("Upper", 1);
  const std::string seg = p.base64_encode();
  EXPECT_EQ(p.base64_decode(seg), jwt::to_json_str(p));
  jwt::jwt_payload back;
  back.decode(seg);
  EXPECT_EQ(back.create_json_obj(), p.create_json_obj());
  // "Upper" was added with a capital and is asked for as "upper", so this also shows that decode
  // fills the case-insensitive name index and not just the JSON object.
  for (const char* n : {"sub", "nested", "upper"}) {
    EXPECT_TRUE(back.has_claim(n)) << n;
  }
  // Equal claims serialize to equal text because the member order is fixed, so encoding again must
  // reproduce the segment byte for byte.
  EXPECT_EQ(back.base64_encode(), seg);
}

TEST(PayloadDecoding, DecodingReplacesEarlierClaims) {
  jwt::jwt_payload p;
  p.add_claim("old", 1);
  p.decode(b64url(R"({"new":2})"));
  EXPECT_FALSE(p.has_claim("old"));
  EXPECT_EQ(jwt::to_json_str(p), R"({"new":2})");
  EXPECT_TRUE(p.add_claim("old", 1)); // the name index was replaced as well
}

// nlohmann::json keeps the last of repeated identical names, one of the two
// behaviours RFC 7519 section 4 allows; pinned so that a change of JSON
// library cannot silently turn it into first-wins.
TEST(PayloadDecoding, RepeatedIdenticalNamesKeepTheLastValue) {
  // Exact repeats are resolved without an error. Names that differ in case alone are treated
  // otherwise: HostileSegments expects DuplicateClaims for them.
  const jwt::jwt_payload p = decoded(R"({"sub":"first","exp":1,"sub":"second","exp":2})");
  EXPECT_EQ(p.get_claim_value<std::string>("sub"), "second");
  EXPECT_EQ(p.get_claim_value<std::uint64_t>("exp"), 2u);
  EXPECT_EQ(jwt::to_json_str(p), R"({"exp":2,"sub":"second"})");
}

TEST(PayloadDecoding, ACaseVariantOfARegisteredNameIsThatClaim) {
  // A variant spelling is accepted as long as it stands alone; it is the presence of both
  // spellings in one object that decode refuses.
  const jwt::jwt_payload p = decoded(R"({"EXP":1513863371,"Iss":"me"})");
  EXPECT_TRUE(p.has_claim(registered_claims::expiration));
  EXPECT_EQ(p.get_claim_value<std::uint64_t>(registered_claims::expiration), 1513863371u);
  EXPECT_EQ(p.get_claim_value<std::string>(registered_claims::issuer), "me");
}

// Every malformed payload gives a DecodeErrc from the error-code form, a
// DecodeError with that code from the throwing form, and leaves the payload
// as it was.
TEST(PayloadDecoding, HostileSegments) {
  // A well-formed object whose "sub" holds 1,048,576 letters. It is used twice: with a second
  // "Sub" put in front it must be refused as a duplicate, and unchanged it must be accepted, so
  // size alone is no reason for refusal.
  const std::string big_valid = R"({"sub":")" + std::string(1 << 20, 'a') + "\"}";
  struct row {
    const char* what;
    std::string segment; // already Base64URL
    DecodeErrc expected;
  };
  const row rows[] = {
      // Not JSON.
      {"empty segment", "", DecodeErrc::JsonParseFailed},
      {"text", b64url("not json"), DecodeErrc::JsonParseFailed},
      {"truncated", b64url(R"({"sub":"x")"), DecodeErrc::JsonParseFailed},
      {"trailing comma", b64url(R"({"sub":"x",})"), DecodeErrc::JsonParseFailed},
      {"comment", b64url(R"({"sub":"x"/*c*/})"), DecodeErrc::JsonParseFailed},
      {"invalid Base64URL", "%%%%$$$$", DecodeErrc::JsonParseFailed},
      {"NUL after the object", b64url(std::string(R"({"sub":"x"})") + '\0' + "garbage"),
       DecodeErrc::JsonParseFailed},
      {"raw NUL in a name", b64url(std::string("{\"s\0b\":1}", 9)), DecodeErrc::JsonParseFailed},
      {"invalid UTF-8 in a value", b64url("{\"sub\":\"\xff\"}"), DecodeErrc::JsonParseFailed},
      {"invalid UTF-8 in a name", b64url("{\"\xc3\":1}"), DecodeErrc::JsonParseFailed},
      {"overlong encoding", b64url("{\"sub\":\"\xc0\xaf\"}"), DecodeErrc::JsonParseFailed},
      {"lone surrogate escape", b64url(R"({"sub":"\ud800"})"), DecodeErrc::JsonParseFailed},
      {"number overflow", b64url(R"({"exp":1e400})"), DecodeErrc::JsonParseFailed},
      {"100000 levels", b64url(R"({"x":)" + nested(100000) + "}"), DecodeErrc::JsonParseFailed},
      {"one level too deep", b64url(R"({"x":)" + nested(jwt::detail::max_json_depth) + "}"),
       DecodeErrc::JsonParseFailed},
      {"100000 levels of objects", b64url([] {
         // Each level opens with {"a": and is closed again after the innermost 1, so the text is
         // valid JSON and its depth is the one thing left to refuse.
         std::string s;
         for (int i = 0; i < 100000; ++i) {
           s += "{\"a\":";
         }
         return s + "1" + std::string(100000, '}');
       }()),
       DecodeErrc::JsonParseFailed},
      {"1 MB of garbage", b64url(std::string(1 << 20, '{')), DecodeErrc::JsonParseFailed},
      // Valid JSON that is not an object.
      {"null", b64url("null"), DecodeErrc::JsonParseFailed},
      {"true", b64url("true"), DecodeErrc::JsonParseFailed},
      {"number", b64url("1513863371"), DecodeErrc::JsonParseFailed},
      {"string", b64url(R"("sub")"), DecodeErrc::JsonParseFailed},
      {"empty array", b64url("[]"), DecodeErrc::JsonParseFailed},
      {"array of objects", b64url(R"([{"sub":"x"}])"), DecodeErrc::JsonParseFailed},
      // Names equal ignoring case.
      {"exp and EXP", b64url(R"({"exp":1,"EXP":2})"), DecodeErrc::DuplicateClaims},
      {"sub and SuB", b64url(R"({"a":1,"sub":"x","SuB":"y"})"), DecodeErrc::DuplicateClaims},
      {"1 MB then a duplicate", b64url(R"({"Sub":"y",)" + big_valid.substr(1)),
       DecodeErrc::DuplicateClaims},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row starts from a payload that already holds one claim, so a decode that cleared or
    // partly filled it before failing would show in the checks below.
    jwt::jwt_payload p;
    p.add_claim("kept", "yes");
    std::error_code ec;
    // The error-code form has to report through ec even for the deeply nested and the 1 MB inputs;
    // an exception escaping here fails the row.
    EXPECT_NO_THROW(p.decode(r.segment, ec));
    EXPECT_EQ(ec, r.expected) << ec.message();
    // The text shows that the JSON object is unchanged. The two has_claim checks after it ask the
    // name index, which could go wrong separately, for example by keeping "sub" from a refused
    // segment.
    EXPECT_EQ(jwt::to_json_str(p), R"({"kept":"yes"})");
    EXPECT_TRUE(p.has_claim("kept"));
    EXPECT_FALSE(p.has_claim("sub"));

    jwt_test::expect_decode_exception([&] { p.decode(r.segment); }, r.expected, false);
  }

  // Acceptable edge cases of the same kinds.
  std::error_code ec;
  // One payload serves all the decodes below. Each success replaces the claims of the one before,
  // so the order of the reads matters: "sub" has to be read before the next decode.
  jwt::jwt_payload p;
  p.decode(b64url(big_valid), ec);
  EXPECT_FALSE(ec) << "a 1 MB claim";
  EXPECT_EQ(p.get_claim_value<std::string>("sub").size(), std::size_t{1} << 20);
  // The object around "x" counts as a level itself: max_json_depth - 1 nested levels plus that
  // object reach the limit exactly. The refused row above nests max_json_depth levels inside the
  // same object, which is one more than allowed.
  p.decode(b64url(R"({"x":)" + nested(jwt::detail::max_json_depth - 1) + "}"), ec);
  EXPECT_FALSE(ec) << "nesting at the limit";
  const jwt::jwt_payload copy = p; // copying a value at the limit is safe
  EXPECT_EQ(copy.create_json_obj(), p.create_json_obj());
  p.decode(b64url("\xef\xbb\xbf {\"bom\":1} "), ec);
  EXPECT_FALSE(ec)
      << "a byte order mark and surrounding whitespace (RFC 8259 lets parsers skip a BOM)";
  EXPECT_EQ(jwt::to_json_str(p), R"({"bom":1})");
  // The C++ literal holds the six characters of a JSON escape, not a NUL byte. A raw NUL inside a
  // string is refused in the table above.
  p.decode(b64url("{\"nul\":\"a\\u0000b\"}"), ec);
  EXPECT_FALSE(ec) << "an escaped NUL";
  // The length 3 is passed explicitly because a string built from the bare literal would stop at
  // the NUL and hold just "a".
  EXPECT_EQ(p.get_claim_value<std::string>("nul"), std::string("a\0b", 3));
}

} // namespace

// Integer reads of numbers that do not fit the type throw out_of_range
// instead of converting: a lifetime check that reads "exp" as an integer
// must not see 1e300 (the far future, for decode) as 0 or as INT64_MIN.
TEST(PayloadIntegerReads, NumbersThatDoNotFitAreRefused) {
  enum outcome { fits, out_of_range };
  // Each row gives the text of one number and the outcome expected for each target type. For
  // example 2147483648 is 2^31: it fits 64 bits and uint32, but is one past the int32 maximum.
  const struct {
    const char* claims; // the value of "n"
    outcome as_u64, as_i64, as_u32, as_i32, as_u8;
  } rows[] = {
      {"0", fits, fits, fits, fits, fits},
      {"255", fits, fits, fits, fits, fits},
      {"256", fits, fits, fits, fits, out_of_range},
      {"-1", out_of_range, fits, out_of_range, fits, out_of_range},
      {"2147483648", fits, fits, fits, out_of_range, out_of_range},
      {"4294967296", fits, fits, out_of_range, out_of_range, out_of_range},
      {"9223372036854775807", fits, fits, out_of_range, out_of_range, out_of_range},
      {"9223372036854775808", fits, out_of_range, out_of_range, out_of_range, out_of_range},
      {"18446744073709551615", fits, out_of_range, out_of_range, out_of_range, out_of_range},
      {"-9223372036854775808", out_of_range, fits, out_of_range, out_of_range, out_of_range},
      // Floats: truncated toward zero when that fits.
      {"100.9", fits, fits, fits, fits, fits},
      {"-0.5", fits, fits, fits, fits, fits},
      {"-1.5", out_of_range, fits, out_of_range, fits, out_of_range},
      {"1e300", out_of_range, out_of_range, out_of_range, out_of_range, out_of_range},
      {"-1e300", out_of_range, out_of_range, out_of_range, out_of_range, out_of_range},
      {"18446744073709551616.0", out_of_range, out_of_range, out_of_range, out_of_range,
       out_of_range},
      {"9223372036854775808.0", fits, out_of_range, out_of_range, out_of_range, out_of_range},
      {"-9223372036854775808.0", out_of_range, fits, out_of_range, out_of_range, out_of_range},
  };
  // The tag's value is ignored; it is there to carry the type T, which an auto parameter can
  // deduce from the call.
  const auto check = [](const jwt::jwt_payload& p, outcome expected, auto type_tag) {
    using T = decltype(type_tag);
    if (expected == fits) {
      // The claim is named "n" but read as "N", so the integer read is shown to ignore case too.
      // The converted value is not compared here, just that nothing is thrown.
      EXPECT_NO_THROW((void)p.get_claim_value<T>("N"));
      return;
    }
    // Caught by hand rather than with EXPECT_THROW because the exception's id and text are checked
    // as well.
    try {
      (void)p.get_claim_value<T>("n");
      ADD_FAILURE() << "converted";
    } catch (const json::out_of_range& e) {
      // An absent claim also throws json::out_of_range, as the end of this test shows, so the type
      // alone would not prove that the range was the cause. The id does, and the message must name
      // the claim.
      EXPECT_EQ(e.id, 406);
      EXPECT_NE(std::string(e.what()).find("\"n\""), std::string::npos) << e.what();
    }
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.claims);
    jwt::jwt_payload p;
    std::error_code ec;
    // The number is pasted in as text, so the parser chooses its kind: 9223372036854775808 becomes
    // an unsigned integer and 9223372036854775808.0 a double.
    p.decode(b64url(std::string(R"({"n":)") + r.claims + "}"), ec);
    ASSERT_FALSE(ec);
    // Fractions are cut before the range is judged: -0.5 becomes 0 and fits the unsigned types,
    // while -1.5 becomes -1 and fits the signed ones alone.
    check(p, r.as_u64, std::uint64_t{});
    check(p, r.as_i64, std::int64_t{});
    check(p, r.as_u32, std::uint32_t{});
    check(p, r.as_i32, std::int32_t{});
    check(p, r.as_u8, std::uint8_t{});
  }
  // What fits converts as before; other types keep their exceptions.
  jwt::jwt_payload p;
  std::error_code ec;
  p.decode(b64url(R"({"n":100.9,"s":"5","b":true})"), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(p.get_claim_value<int>("n"), 100);
  EXPECT_DOUBLE_EQ(p.get_claim_value<double>("n"), 100.9);
  // A string of digits is not parsed into a number; the kind of the JSON value decides, and a
  // wrong kind is a type_error rather than a range error.
  EXPECT_THROW((void)p.get_claim_value<std::uint64_t>("s"), json::type_error);
  EXPECT_THROW((void)p.get_claim_value<bool>("n"), json::type_error);
  EXPECT_THROW((void)p.get_claim_value<std::uint64_t>("absent"), json::out_of_range);
  EXPECT_TRUE(p.get_claim_value<bool>("b"));
}
