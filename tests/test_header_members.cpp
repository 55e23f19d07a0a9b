// Header members besides "alg", the typ policy and crit.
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

} // namespace

/// expected_code: the code a table row expects, the cleared code for 0.
std::error_code expected_code(DecodeErrc e) {
  // Two std::error_code values are equal only if both number and category match. A code built from
  // a zero DecodeErrc could differ in category from a cleared one, so zero is turned into a
  // default-built code.
  return e == DecodeErrc{} ? std::error_code() : std::error_code(e);
}

// --- Header members besides "alg": set, read, removed, rendered.

TEST(HeaderMembers, AddFindGetRemoveCompareNamesExactly) {
  // Follows one header through a series of changes, and later steps rely on earlier ones. A plain
  // add keeps a value that is already there and returns false; a true third argument replaces it,
  // so "n" goes from 7 to -1.
  jwt::jwt_header hdr(algorithm::RS256);
  EXPECT_TRUE(hdr.add_header("kid", "2024-06"));
  EXPECT_FALSE(hdr.add_header("kid", "other"));          // present: kept
  EXPECT_TRUE(hdr.add_header("KID", std::string("k2"))); // another name
  EXPECT_TRUE(hdr.add_header("x5c", std::vector<std::string>{"MIIB", "MIIC"}));
  EXPECT_TRUE(hdr.add_header("jwk", nlohmann::json{{"kty", "EC"}, {"crv", "P-256"}}));
  EXPECT_TRUE(hdr.add_header("n", 7));
  EXPECT_TRUE(hdr.add_header("n", -1, true));
  EXPECT_TRUE(hdr.add_header(std::string("nul\0x", 5), true));

  EXPECT_EQ(hdr.get_header_value<std::string>("kid"), "2024-06");
  EXPECT_EQ(hdr.get_header_value<std::string>("KID"), "k2");
  EXPECT_EQ(hdr.get_header_value<std::int64_t>("n"), -1);
  EXPECT_EQ(hdr.get_header_value<nlohmann::json>("x5c"), nlohmann::json({"MIIB", "MIIC"}));
  ASSERT_NE(hdr.find_header("jwk"), nullptr);
  EXPECT_EQ(hdr.find_header("jwk")->at("kty"), "EC");
  EXPECT_EQ(hdr.find_header("Kid"), nullptr);
  EXPECT_FALSE(hdr.has_header("Kid"));
  EXPECT_FALSE(hdr.has_header("nul"));
  EXPECT_TRUE(hdr.has_header(std::string("nul\0x", 5)));
  // The type of the exception tells the cases apart: out_of_range for a name that is not there,
  // type_error for a value of another kind, here a number read as text.
  EXPECT_THROW(hdr.get_header_value<std::string>("absent"), nlohmann::json::out_of_range);
  EXPECT_THROW(hdr.get_header_value<std::string>("n"), nlohmann::json::type_error);
  // Integers read as claims are: a number that does not fit the type throws.
  EXPECT_THROW(hdr.get_header_value<std::uint32_t>("n"), nlohmann::json::out_of_range);
  hdr.add_header("big", nlohmann::json(1e300));
  EXPECT_THROW(hdr.get_header_value<std::int64_t>("big"), nlohmann::json::out_of_range);
  EXPECT_EQ(hdr.get_header_value<double>("big"), 1e300);
  // Takes the test value out again, as the full JSON text compared next does not list it.
  EXPECT_TRUE(hdr.remove_header("big"));

  // Members come out sorted by byte value, not in the order they were added, so "KID" stands
  // before "alg" and "kid" after it. The algorithm is kept apart from the members but is written
  // among them in its sorted place.
  EXPECT_EQ(jwt::to_json_str(hdr),
            R"({"KID":"k2","alg":"RS256","jwk":{"crv":"P-256","kty":"EC"},"kid":"2024-06",)"
            R"("n":-1,"nul\u0000x":true,"typ":"JWT","x5c":["MIIB","MIIC"]})");

  EXPECT_TRUE(hdr.remove_header("KID"));
  EXPECT_FALSE(hdr.remove_header("KID"));
  EXPECT_TRUE(hdr.has_header("kid"));
}

TEST(HeaderMembers, AlgIsRefusedAndTypTakesOnlyText) {
  jwt::jwt_header hdr(algorithm::HS256);
  // "alg" is the algorithm, set by algo(): never a member.
  EXPECT_FALSE(hdr.add_header("alg", "none"));
  EXPECT_FALSE(hdr.add_header("alg", "none", true));
  EXPECT_FALSE(hdr.remove_header("alg"));
  EXPECT_FALSE(hdr.has_header("alg"));
  EXPECT_EQ(hdr.find_header("alg"), nullptr);
  EXPECT_THROW(hdr.get_header_value<std::string>("alg"), nlohmann::json::out_of_range);
  // After the refused adds and the refused removal the algorithm is still the one given at
  // construction. A member named "alg" could otherwise disagree with the algorithm actually used.
  EXPECT_EQ(hdr.algo(), algorithm::HS256);

  // "typ" is present by default; a string replaces it only with overwrite.
  EXPECT_TRUE(hdr.has_header("typ"));
  EXPECT_EQ(hdr.typ_text(), "JWT");
  // Each refused call returns false and leaves "JWT" in place: the first lacks overwrite, and the
  // next two have it but pass a number and a null, which are no text.
  EXPECT_FALSE(hdr.add_header("typ", "at+jwt"));
  EXPECT_FALSE(hdr.add_header("typ", 1, true));
  EXPECT_FALSE(hdr.add_header("typ", nlohmann::json(nullptr), true));
  EXPECT_EQ(hdr.typ_text(), "JWT");
  EXPECT_TRUE(hdr.add_header("typ", "at+jwt", true));
  EXPECT_EQ(hdr.typ_text(), "at+jwt");
  // typ() still gives JWT although the text is now "at+jwt", so code that needs the actual type
  // has to read typ_text().
  EXPECT_EQ(hdr.typ(), jwt::type::JWT);
  EXPECT_EQ(jwt::to_json_str(hdr), R"({"alg":"HS256","typ":"at+jwt"})");
  // The setter replaces the present text outright, with no overwrite flag as add_header needs.
  hdr.typ_text("dpop+jwt");
  EXPECT_EQ(jwt::to_json_str(hdr), R"({"alg":"HS256","typ":"dpop+jwt"})");

  // Removing it omits it from the token.
  EXPECT_TRUE(hdr.remove_header("typ"));
  EXPECT_EQ(hdr.typ_text(), "");
  EXPECT_EQ(jwt::to_json_str(hdr), R"({"alg":"HS256"})");
  // Works without overwrite this time because the removal just above left no "typ" to keep.
  EXPECT_TRUE(hdr.add_header("typ", "JWT"));
  EXPECT_EQ(jwt::to_json_str(hdr), R"({"alg":"HS256","typ":"JWT"})");
  // typ_text puts a removed one back too.
  EXPECT_TRUE(hdr.remove_header("typ"));
  hdr.typ_text("at+jwt");
  EXPECT_EQ(jwt::to_json_str(hdr), R"({"alg":"HS256","typ":"at+jwt"})");
}

TEST(HeaderMembers, ChangingOneHeaderLeavesNewAndCopiedOnesAlone) {
  // A new header holds its "typ":"JWT" without an object of its own until it
  // is changed; a change must reach that header only.
  const jwt::jwt_header original(algorithm::HS256);
  // The copy is changed in two ways and a second header loses its "typ", so a change that leaked
  // into shared state would show up in the original.
  jwt::jwt_header copy = original;
  copy.typ_text("at+jwt");
  copy.add_header("kid", "k");
  jwt::jwt_header removed(algorithm::HS256);
  EXPECT_TRUE(removed.remove_header("typ"));
  // Built only after the other headers were changed, so it would reveal a default "typ" that one
  // of them had altered for everybody.
  const jwt::jwt_header fresh(algorithm::HS256);
  for (const jwt::jwt_header* h : {&original, &fresh}) {
    EXPECT_EQ(h->typ_text(), "JWT");
    EXPECT_FALSE(h->has_header("kid"));
    EXPECT_EQ(jwt::to_json_str(*h), R"({"alg":"HS256","typ":"JWT"})");
  }
  EXPECT_EQ(jwt::to_json_str(copy), R"({"alg":"HS256","kid":"k","typ":"at+jwt"})");
  EXPECT_EQ(jwt::to_json_str(removed), R"({"alg":"HS256"})");
  EXPECT_EQ(removed.typ_text(), "");
}

TEST(HeaderMembers, DecodedMembersAreReadBackAndReEncodeToTheSameSegment) {
  // The names are written here in sorted order, without spaces, because that is how the header is
  // rendered. With another order the members would read back just as well, but the encoded segment
  // would no longer equal the received one.
  const std::string json = R"({"alg":"RS256","cty":"JWT","kid":"2024-06","typ":"JWT",)"
                           R"("x-private":{"a":[1,"b",null]},"x5t#S256":"abc"})";
  jwt::jwt_header hdr;
  hdr.decode(b64url(json));
  EXPECT_EQ(hdr.get_header_value<std::string>("kid"), "2024-06");
  EXPECT_EQ(hdr.get_header_value<std::string>("cty"), "JWT");
  EXPECT_EQ(hdr.get_header_value<std::string>("x5t#S256"), "abc");
  EXPECT_EQ(hdr.find_header("x-private")->at("a").at(1), "b");
  EXPECT_FALSE(hdr.has_header("alg"));
  EXPECT_EQ(hdr.base64_encode(), b64url(json));

  // A repeated name keeps its last value; a failed decode of a well-formed
  // object still keeps the received members.
  hdr.decode(b64url(R"({"alg":"HS256","kid":"a","typ":"JWT","kid":"b"})"));
  EXPECT_EQ(hdr.get_header_value<std::string>("kid"), "b");
  std::error_code ec;
  // The same object is decoded into again, so "kid" has to go from "b" to "c" even though the typ
  // is refused. Algorithm, kid and typ are all readable after this failure, so a caller must judge
  // by the error code and not by whether the header is filled.
  hdr.decode(b64url(R"({"alg":"HS384","kid":"c","typ":"at+jwt"})"), ec);
  EXPECT_EQ(ec, DecodeErrc::TypeMismatch);
  EXPECT_EQ(hdr.algo(), algorithm::HS384);
  EXPECT_EQ(hdr.get_header_value<std::string>("kid"), "c");
  EXPECT_EQ(hdr.typ_text(), "at+jwt");
}

// --- The typ policy: default, a list of types, typ optional.

TEST(HeaderTypePolicy, EachTypAgainstEachPolicy) {
  const DecodeErrc ok{};
  // The first field of a policy lets "typ" be absent, the second lists the accepted types. An
  // empty list accepts just JWT, so the optional policy takes a missing "typ" but still refuses a
  // present "at+jwt".
  const jwt::typ_policy by_default;
  const jwt::typ_policy at_jwt{false, {"at+jwt"}};
  const jwt::typ_policy optional{true, {}};
  struct row {
    const char* what;
    std::string header;
    DecodeErrc with_default, with_at_jwt, with_optional;
  };
  // Letter case is ignored and one leading "application/" is dropped before comparing.
  // "Application/jwt" therefore counts as JWT, while "application/application/jwt" still has a
  // prefix left and matches nothing. A missing "typ" and a wrong one have separate codes, and null
  // counts as wrong, not as missing.
  const row rows[] = {
      {"at+jwt", R"({"alg":"HS256","typ":"at+jwt"})", DecodeErrc::TypeMismatch, ok,
       DecodeErrc::TypeMismatch},
      {"application/at+jwt", R"({"alg":"HS256","typ":"application/at+jwt"})",
       DecodeErrc::TypeMismatch, ok, DecodeErrc::TypeMismatch},
      {"AT+JWT", R"({"alg":"HS256","typ":"AT+JWT"})", DecodeErrc::TypeMismatch, ok,
       DecodeErrc::TypeMismatch},
      {"JWT", R"({"alg":"HS256","typ":"JWT"})", ok, DecodeErrc::TypeMismatch, ok},
      {"Application/jwt", R"({"alg":"HS256","typ":"Application/jwt"})", ok,
       DecodeErrc::TypeMismatch, ok},
      {"jose", R"({"alg":"HS256","typ":"jose"})", DecodeErrc::TypeMismatch,
       DecodeErrc::TypeMismatch, DecodeErrc::TypeMismatch},
      {"absent", R"({"alg":"HS256"})", DecodeErrc::TypeHeaderMissing, DecodeErrc::TypeHeaderMissing,
       ok},
      {"absent, kid", R"({"alg":"HS256","kid":"k"})", DecodeErrc::TypeHeaderMissing,
       DecodeErrc::TypeHeaderMissing, ok},
      {"non-string", R"({"alg":"HS256","typ":["at+jwt"]})", DecodeErrc::TypeMismatch,
       DecodeErrc::TypeMismatch, DecodeErrc::TypeMismatch},
      {"null", R"({"alg":"HS256","typ":null})", DecodeErrc::TypeMismatch, DecodeErrc::TypeMismatch,
       DecodeErrc::TypeMismatch},
      {"empty", R"({"alg":"HS256","typ":""})", DecodeErrc::TypeMismatch, DecodeErrc::TypeMismatch,
       DecodeErrc::TypeMismatch},
      {"only the prefix", R"({"alg":"HS256","typ":"application/"})", DecodeErrc::TypeMismatch,
       DecodeErrc::TypeMismatch, DecodeErrc::TypeMismatch},
      {"prefix twice", R"({"alg":"HS256","typ":"application/application/jwt"})",
       DecodeErrc::TypeMismatch, DecodeErrc::TypeMismatch, DecodeErrc::TypeMismatch},
      // Unsigned: "typ" is not looked at by any policy.
      {"none, typ 1", R"({"alg":"none","typ":1})", ok, ok, ok},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::pair<const jwt::typ_policy*, DecodeErrc> cases[] = {
        {&by_default, r.with_default}, {&at_jwt, r.with_at_jwt}, {&optional, r.with_optional}};
    for (const auto& c : cases) {
      jwt::jwt_header hdr;
      // Starts with an error in it, so a row that should pass also proves that decode clears the
      // code on success.
      std::error_code ec = DecodeErrc::JsonParseFailed;
      EXPECT_NO_THROW(hdr.decode(b64url(r.header), *c.first, ec));
      EXPECT_EQ(ec, expected_code(c.second)) << ec.message();
      if (c.second == ok) {
        EXPECT_NO_THROW(jwt::jwt_header().decode(b64url(r.header), *c.first));
      } else {
        jwt_test::expect_decode_exception(
            [&] { jwt::jwt_header().decode(b64url(r.header), *c.first); }, c.second, false);
      }
    }
    // The form without a policy is the default policy.
    jwt::jwt_header hdr;
    std::error_code ec;
    hdr.decode(b64url(r.header), ec);
    EXPECT_EQ(ec, expected_code(r.with_default));
  }
  // A list of several types, and a list in another letter case.
  const jwt::typ_policy several{false, {"JWT", "application/AT+JWT"}};
  for (const char* typ : {"jwt", "at+jwt", "application/at+jwt"}) {
    SCOPED_TRACE(typ);
    std::error_code ec;
    jwt::jwt_header().decode(b64url(std::string(R"({"alg":"ES256","typ":")") + typ + "\"}"),
                             several, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
}

// --- crit: never accepted, with the reason in the code.

TEST(HeaderCrit, EveryCritIsRefusedWithItsCode) {
  const DecodeErrc ok{};
  struct row {
    const char* what;
    std::string members; // after "alg" and "typ"
    DecodeErrc expected;
  };
  // CritHeaderInvalid marks a list that breaks the rules for "crit" itself: empty, not an array,
  // holding something other than strings, repeated names or registered names.
  // CritHeaderUnsupported marks a well-formed list of extensions that are not processed. Invalid
  // wins when both apply: ["b64","kid"] starts with an extension, but "kid" is registered. An
  // extension that the header lacks is still reported as unsupported.
  const row rows[] = {
      {"absent", "", ok},
      {"an extension", R"(,"crit":["b64"],"b64":false)", DecodeErrc::CritHeaderUnsupported},
      {"an extension not in the header", R"(,"crit":["b64"])", DecodeErrc::CritHeaderUnsupported},
      {"a claim name present in the header", R"(,"crit":["exp"],"exp":1)",
       DecodeErrc::CritHeaderUnsupported},
      {"two extensions", R"(,"crit":["b64","http://example.org/x"])",
       DecodeErrc::CritHeaderUnsupported},
      {"empty list", R"(,"crit":[])", DecodeErrc::CritHeaderInvalid},
      {"not an array", R"(,"crit":"b64")", DecodeErrc::CritHeaderInvalid},
      {"an object", R"(,"crit":{"b64":true})", DecodeErrc::CritHeaderInvalid},
      {"null", R"(,"crit":null)", DecodeErrc::CritHeaderInvalid},
      {"a registered name", R"(,"crit":["alg"])", DecodeErrc::CritHeaderInvalid},
      {"a registered name after an extension", R"(,"crit":["b64","kid"],"kid":"k")",
       DecodeErrc::CritHeaderInvalid},
      {"crit itself", R"(,"crit":["crit"])", DecodeErrc::CritHeaderInvalid},
      {"x5t#S256", R"(,"crit":["x5t#S256"])", DecodeErrc::CritHeaderInvalid},
      {"duplicates", R"(,"crit":["b64","b64"])", DecodeErrc::CritHeaderInvalid},
      {"duplicates apart", R"(,"crit":["b64","x","b64"])", DecodeErrc::CritHeaderInvalid},
      {"a number", R"(,"crit":[1])", DecodeErrc::CritHeaderInvalid},
      {"a nested array", R"(,"crit":[["b64"]])", DecodeErrc::CritHeaderInvalid},
      {"a null element", R"(,"crit":["b64",null])", DecodeErrc::CritHeaderInvalid},
      // Names are case-sensitive: "ALG" is no registered name.
      {"ALG", R"(,"crit":["ALG"])", DecodeErrc::CritHeaderUnsupported},
  };
  // Unlike "typ", which no policy looks at for "none", "crit" is checked for unsigned headers as
  // well, with the same codes.
  for (const char* alg : {"HS256", "none"}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(alg) + ": " + r.what);
      // The members of a row start with their own comma, so an empty text gives valid JSON too,
      // the header without "crit".
      const std::string seg =
          b64url(std::string(R"({"alg":")") + alg + R"(","typ":"JWT")" + r.members + "}");
      jwt::jwt_header hdr;
      std::error_code ec = DecodeErrc::JsonParseFailed;
      EXPECT_NO_THROW(hdr.decode(seg, ec));
      EXPECT_EQ(ec, expected_code(r.expected)) << ec.message();
      if (r.expected == ok) {
        EXPECT_NO_THROW(jwt::jwt_header().decode(seg));
      } else {
        // Compares a code with a condition, so both refusal codes must map to malformed, and
        // callers can test for that alone without knowing the two apart.
        EXPECT_EQ(ec, jwt::condition::malformed);
        jwt_test::expect_decode_exception([&] { jwt::jwt_header().decode(seg); }, r.expected,
                                          false);
      }
    }
  }
  // A header the library writes carries "crit" only when the caller adds it.
  jwt::jwt_header made(algorithm::HS256);
  // Adding another member must not bring in a "crit", since decode refuses any header that has one
  // and the library could then not read its own tokens.
  made.add_header("kid", "k");
  EXPECT_EQ(jwt::to_json_str(made).find("crit"), std::string::npos);
}
