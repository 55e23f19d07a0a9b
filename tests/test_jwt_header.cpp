// The token header: rendering, segments and decoding of received headers,
// hostile ones included; members, typ and crit: test_header_members.cpp.
#include <jwt/header.hpp>

#include <jwt/jwt.hpp>

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/decode_exceptions.hpp"
#include "support/encoding.hpp"
#include "support/token_text.hpp"

namespace {

using jwt::algorithm;
using jwt::DecodeErrc;
using jwt_test::b64url;
using jwt_test::nested;

TEST(Vocabulary, TypeAndClaimNames) {
  // The type name is matched without regard to case, while type_to_str gives only the upper-case
  // form.
  for (const char* t : {"JWT", "jwt", "Jwt"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(jwt::str_to_type(t), jwt::type::JWT);
  }
  EXPECT_EQ(jwt::type_to_str(jwt::type::JWT), "JWT");
  EXPECT_EQ(jwt::reg_claims_to_str(jwt::registered_claims::jwt_id), "jti");
  EXPECT_EQ(jwt::reg_claims_to_str(jwt::registered_claims::expiration), "exp");
  EXPECT_EQ(jwt::reg_claims_to_str(jwt::registered_claims::not_before), "nbf");
}

// Every algorithm of the table renders {"alg":"<its name>","typ":"JWT"}; the
// segments of a few are pinned byte for byte.
TEST(HeaderRendering, SegmentsPerAlgorithm) {
  // Fixed text guards against an error made alike by the library's encoder and the test's own,
  // which comparing the two would not show.
  const struct {
    algorithm alg;
    const char* segment;
  } pinned[] = {
      {algorithm::NONE, "eyJhbGciOiJOT05FIiwidHlwIjoiSldUIn0"},
      {algorithm::HS256, "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9"},
      {algorithm::HS384, "eyJhbGciOiJIUzM4NCIsInR5cCI6IkpXVCJ9"},
      {algorithm::HS512, "eyJhbGciOiJIUzUxMiIsInR5cCI6IkpXVCJ9"},
  };
  // Counts the pinned segments actually compared, since an algorithm missing from the table would
  // otherwise skip its check without a failure.
  std::size_t pinned_seen = 0;
  for (const jwt::algorithm_info& r : jwt::algorithm_table) {
    // Built from the name in the table, so an algorithm added there is covered without a change
    // here. The order of members matters: the comparison is by text, with "alg" before "typ".
    const std::string json = std::string(R"({"alg":")") + r.name + R"(","typ":"JWT"})";
    SCOPED_TRACE(json);
    const jwt::jwt_header hdr(r.alg);
    EXPECT_EQ(jwt::to_json_str(hdr), json);
    const std::string seg = hdr.base64_encode();
    // Compared with the segment the test's own encoder makes of the same text.
    EXPECT_EQ(seg, b64url(json));
    for (const auto& p : pinned) {
      if (p.alg == r.alg) {
        EXPECT_EQ(seg, p.segment);
        ++pinned_seen;
      }
    }
    // JWS segments carry no "=". The text for NONE is 26 bytes, not a multiple of 3, so padded
    // Base64 would end in one there; the 27 bytes for HS256 would need none.
    EXPECT_EQ(seg.find('='), std::string::npos);
    EXPECT_EQ(hdr.base64_decode(seg), json);

    // The segment decodes back to the same algorithm and type.
    jwt::jwt_header back(algorithm::HS512);
    std::error_code ec = DecodeErrc::TypeMismatch; // dirty on entry: cleared
    back.decode(seg, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(back.algo(), r.alg);
    EXPECT_EQ(back.typ(), jwt::type::JWT);
  }
  // Each of the four pinned algorithms must have been met exactly once.
  EXPECT_EQ(pinned_seen, 4u);
  // 26 bytes need 34 2/3 characters, so 35 without padding, where padded text would have 36.
  EXPECT_EQ(std::string("eyJhbGciOiJOT05FIiwidHlwIjoiSldUIn0").size(), 35u);
}

// A header made without an algorithm is NONE, not unknown. The setter takes an enumerator or a
// name in any case, and the rendering uses the library's spelling, so "none" comes out as "NONE".
TEST(HeaderRendering, DefaultAndSetters) {
  jwt::jwt_header hdr;
  EXPECT_EQ(hdr.algo(), algorithm::NONE);
  EXPECT_EQ(jwt::to_json_str(hdr), R"({"alg":"NONE","typ":"JWT"})");
  // Moves the header away from its default first, so the next line has to set NONE and cannot pass
  // by doing nothing.
  hdr.algo(algorithm::HS512);
  hdr.algo("none");
  EXPECT_EQ(jwt::to_json_str(hdr), R"({"alg":"NONE","typ":"JWT"})");
  hdr.algo("hs256");
  EXPECT_EQ(hdr.algo(), algorithm::HS256);
  // The setter replaces the algorithm by UNKN for a name it does not know. decode differs: in
  // HostileSegments an unknown name leaves the earlier algorithm in place.
  hdr.algo("HS999");
  EXPECT_EQ(hdr.algo(), algorithm::UNKN);
}

TEST(HeaderRendering, PrettyAndStreamDifferOnlyInWhitespace) {
  const jwt::jwt_header hdr(algorithm::RS256);
  // The second argument asks for the indented form, two spaces for each level, with the members in
  // the same order as in the compact one.
  EXPECT_EQ(jwt::to_json_str(hdr, true), "{\n  \"alg\": \"RS256\",\n  \"typ\": \"JWT\"\n}");
  std::ostringstream compact;
  compact << hdr;
  EXPECT_EQ(compact.str(), R"({"alg":"RS256","typ":"JWT"})");
  std::ostringstream wide;
  // The stream's width becomes the indent and its fill character the character indented with.
  // Writing the first header resets the width to 0, so the second is compact although the fill is
  // still a dot.
  wide << std::setw(4) << std::setfill('.') << hdr << hdr;
  EXPECT_EQ(wide.str(), "{\n....\"alg\": \"RS256\",\n....\"typ\": \"JWT\"\n}"
                        R"({"alg":"RS256","typ":"JWT"})"); // width reset after one use
}

TEST(HeaderDecoding, AcceptedHeadersKeepEveryMember) {
  struct row {
    std::string json;
    algorithm alg;
    // Differs from the received text where members are sorted by name or "alg" takes the library's
    // spelling, so decoding is shown to keep the rest.
    std::string rendered; // the decoded header rendered again
  };
  // The header object is itself one level, so this value brings the whole text exactly to the
  // limit; HostileSegments uses one level more.
  const std::string deep = nested(jwt::detail::max_json_depth - 1);
  const row rows[] = {
      {R"({"alg":"HS256","typ":"JWT"})", algorithm::HS256, R"({"alg":"HS256","typ":"JWT"})"},
      // The received "typ" text is kept; "alg" renders as the library's name.
      {R"({"alg":"hs256","typ":"jwt"})", algorithm::HS256, R"({"alg":"HS256","typ":"jwt"})"},
      {R"({"typ":"jWt","alg":"eS512"})", algorithm::ES512, R"({"alg":"ES512","typ":"jWt"})"},
      {R"({"alg":"none"})", algorithm::NONE, R"({"alg":"NONE"})"},
      {R"({"alg":""})", algorithm::NONE, R"({"alg":"NONE"})"},
      // For none, "typ" is not looked at.
      {R"({"alg":"NONE","typ":5})", algorithm::NONE, R"({"alg":"NONE","typ":5})"},
      {R"({"alg":"none","typ":"JWS"})", algorithm::NONE, R"({"alg":"NONE","typ":"JWS"})"},
      // Further members are kept, in byte order of their names.
      {R"({"x":{"y":[1,2]},"alg":"RS384","typ":"JWT","kid":"k1","Kid":0})", algorithm::RS384,
       R"({"Kid":0,"alg":"RS384","kid":"k1","typ":"JWT","x":{"y":[1,2]}})"},
      // Nesting up to the limit is fine.
      {R"({"alg":"HS256","typ":"JWT","x":)" + deep + "}", algorithm::HS256,
       R"({"alg":"HS256","typ":"JWT","x":)" + deep + "}"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    // Starts from HS512, which no row names, so the expected algorithm can come only from
    // decoding.
    jwt::jwt_header hdr(algorithm::HS512);
    std::error_code ec;
    hdr.decode(b64url(r.json), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(hdr.algo(), r.alg);
    EXPECT_EQ(jwt::to_json_str(hdr), r.rendered);
    // The throwing form must accept the same text, here from a default header instead of one with
    // an algorithm set.
    EXPECT_NO_THROW(jwt::jwt_header().decode(b64url(r.json)));
  }
}

// Every malformed header gives a DecodeErrc from the error-code form and a
// DecodeError with the same code from the throwing form; nothing else escapes.
TEST(HeaderDecoding, HostileSegments) {
  // Deep enough that a parser calling itself once for each level could run out of stack, so the
  // depth has to be refused and not followed to its end.
  const std::string deep = R"({"alg":"HS256","typ":"JWT","x":)" + nested(100000) + "}";
  // The header object adds one level to these, which makes the limit plus one, the smallest depth
  // that must be refused.
  const std::string just_too_deep =
      R"({"alg":"HS256","typ":"JWT","x":)" + nested(jwt::detail::max_json_depth) + "}";
  const std::string big_garbage(1 << 20, 'x');
  // Well-formed JSON of over 1 MB, so the only thing to refuse is the algorithm's name: size alone
  // must not give a parse error.
  const std::string big_valid_unknown =
      R"({"alg":"XX","typ":"JWT","pad":")" + std::string(1 << 20, 'a') + "\"}";
  struct row {
    const char* what;
    std::string segment; // already Base64URL
    DecodeErrc expected;
    // Shows how far decoding came: a failure in the JSON or in "alg" leaves HS512, while a failure
    // in "typ" comes after the new algorithm has been stored.
    algorithm alg_after; // the header held HS512 before
  };
  // The groups follow the order of the checks: JSON, object, "alg" as a string, a known name, then
  // "typ". The rows with a NUL behind "HS256" or "JWT" need names compared at their full length,
  // as a comparison that stops at NUL would take them for the plain names.
  const row rows[] = {
      // Not JSON at all.
      {"empty segment", "", DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"text", b64url("not json"), DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"truncated", b64url(R"({"alg":"HS256")"), DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"two texts", b64url(R"({"alg":"HS256"}{})"), DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"invalid Base64URL", "!!!!****", DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"segment with dots", "eyJh.bGciOiJIUzI1NiJ9", DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"NUL after the object", b64url(std::string(R"({"alg":"HS256","typ":"JWT"})") + '\0'),
       DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"raw NUL in a string", b64url(std::string(R"({"alg":"HS)") + '\0' + R"(256"})"),
       DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"invalid UTF-8", b64url("{\"alg\":\"HS256\",\"typ\":\"\xff\xfe\"}"),
       DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"lone continuation byte", b64url("{\"alg\":\"\x80\"}"), DecodeErrc::JsonParseFailed,
       algorithm::HS512},
      {"100000 levels", b64url(deep), DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"one level too deep", b64url(just_too_deep), DecodeErrc::JsonParseFailed, algorithm::HS512},
      {"1 MB of garbage", b64url(big_garbage), DecodeErrc::JsonParseFailed, algorithm::HS512},
      // JSON, but not an object.
      {"null", b64url("null"), DecodeErrc::AlgorithmHeaderMissing, algorithm::HS512},
      {"true", b64url("true"), DecodeErrc::AlgorithmHeaderMissing, algorithm::HS512},
      {"number", b64url("256"), DecodeErrc::AlgorithmHeaderMissing, algorithm::HS512},
      {"string", b64url(R"("HS256")"), DecodeErrc::AlgorithmHeaderMissing, algorithm::HS512},
      {"array", b64url(R"([{"alg":"HS256","typ":"JWT"}])"), DecodeErrc::AlgorithmHeaderMissing,
       algorithm::HS512},
      // "alg" missing or not a string.
      {"no alg", b64url(R"({"typ":"JWT"})"), DecodeErrc::AlgorithmHeaderMissing, algorithm::HS512},
      {"ALG", b64url(R"({"ALG":"HS256","typ":"JWT"})"), DecodeErrc::AlgorithmHeaderMissing,
       algorithm::HS512},
      {"alg null", b64url(R"({"alg":null,"typ":"JWT"})"), DecodeErrc::AlgorithmHeaderMissing,
       algorithm::HS512},
      {"alg number", b64url(R"({"alg":256,"typ":"JWT"})"), DecodeErrc::AlgorithmHeaderMissing,
       algorithm::HS512},
      {"alg bool", b64url(R"({"alg":false})"), DecodeErrc::AlgorithmHeaderMissing,
       algorithm::HS512},
      {"alg array", b64url(R"({"alg":["HS256"]})"), DecodeErrc::AlgorithmHeaderMissing,
       algorithm::HS512},
      {"alg object", b64url(R"({"alg":{}})"), DecodeErrc::AlgorithmHeaderMissing, algorithm::HS512},
      // "alg" names no algorithm: the header keeps its algorithm.
      {"unknown alg", b64url(R"({"alg":"HS999","typ":"JWT"})"), DecodeErrc::UnsupportedAlgorithm,
       algorithm::HS512},
      {"alg with a space", b64url(R"({"alg":"none ","typ":"JWT"})"),
       DecodeErrc::UnsupportedAlgorithm, algorithm::HS512},
      {"alg with escaped NUL", b64url(R"({"alg":"HS256\u0000","typ":"JWT"})"),
       DecodeErrc::UnsupportedAlgorithm, algorithm::HS512},
      {"alg TERM", b64url(R"({"alg":"TERM","typ":"JWT"})"), DecodeErrc::UnsupportedAlgorithm,
       algorithm::HS512},
      {"1 MB header, unknown alg", b64url(big_valid_unknown), DecodeErrc::UnsupportedAlgorithm,
       algorithm::HS512},
      // "typ" missing or wrong: the algorithm is set.
      {"no typ", b64url(R"({"alg":"HS256"})"), DecodeErrc::TypeHeaderMissing, algorithm::HS256},
      {"typ JWS", b64url(R"({"alg":"HS256","typ":"JWS"})"), DecodeErrc::TypeMismatch,
       algorithm::HS256},
      {"typ JWT with NUL", b64url(R"({"alg":"HS256","typ":"JWT\u0000"})"), DecodeErrc::TypeMismatch,
       algorithm::HS256},
      {"typ null", b64url(R"({"alg":"RS256","typ":null})"), DecodeErrc::TypeMismatch,
       algorithm::RS256},
      {"typ number", b64url(R"({"alg":"RS256","typ":1})"), DecodeErrc::TypeMismatch,
       algorithm::RS256},
      {"typ array", b64url(R"({"alg":"RS256","typ":["JWT"]})"), DecodeErrc::TypeMismatch,
       algorithm::RS256},
      {"typ object", b64url(R"({"alg":"RS256","typ":{}})"), DecodeErrc::TypeMismatch,
       algorithm::RS256},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    jwt::jwt_header hdr(algorithm::HS512);
    std::error_code ec;
    // The error-code form must report everything through ec; an exception from the JSON parser
    // must not come through.
    EXPECT_NO_THROW(hdr.decode(r.segment, ec));
    EXPECT_EQ(ec, r.expected) << ec.message();
    EXPECT_EQ(hdr.algo(), r.alg_after);
    // A refused "typ" is not stored as the type: it still reads as JWT for every row.
    EXPECT_EQ(hdr.typ(), jwt::type::JWT);

    // A second header in the same starting state, because the first call may already have changed
    // the algorithm in `hdr`.
    jwt::jwt_header thrower(algorithm::HS512);
    jwt_test::expect_decode_exception([&] { thrower.decode(r.segment); }, r.expected, false);
  }
}

TEST(HeaderDecoding, BracketsInStringsDoNotCountTowardsTheNesting) {
  // Brackets inside strings (escaped quotes included) do not count.
  const std::string brackets(5000, '[');
  const std::string text =
      R"({"alg":"HS256","typ":"JWT","s":")" + brackets + R"(\"[[[\\","t":"]]]}"})";
  jwt::jwt_header hdr;
  std::error_code ec;
  hdr.decode(b64url(text), ec);
  // Acceptance shows that only the one real object was counted, not the thousands of brackets
  // inside the string.
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(hdr.algo(), algorithm::HS256);
}

} // namespace
