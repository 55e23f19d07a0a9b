// jwt::verify_jws_json over protected headers and member strings of every
// spelling: the JSON form reads a protected header as verify_jws reads the
// same compact token (code, algorithm, members, "typ"), refusing only a
// repeated name; a string member with a byte outside printable ASCII or an
// escape anywhere in it reads as the JSON parser reads it.
#include <jwt/jws_json.hpp>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"

namespace {

namespace params = jwt::params;
using jwt::DecodeErrc;
using jwt_test::b64url;
using nlohmann::json;

// Thirty-two bytes, the output size of SHA-256 and the least key length RFC 7518 allows for HS256,
// so no row can be refused for a short key.
const std::string secret = "0123456789abcdef0123456789abcdef";
const std::string content = "the signed content";

/// signed_input is `input` "." its HS256 signature, Base64URL.
std::string signed_input(const std::string& input) {
  // Only the first half of the pair sign returns, the raw signature bytes, is used. The input is
  // signed exactly as given, so a header that is malformed or names another algorithm still gets a
  // true HS256 signature.
  return input + "." + b64url(jwt::key::secret(secret).sign(jwt::algorithm::HS256, input).first);
}

/// general_of is the compact `token` in the general JSON form.
std::string general_of(const std::string& token) {
  // The first and last dots bound the payload: in "aa.bb.cc" they stand at 2 and 5, so the payload
  // is substr(3, 2), "bb", and the signature starts at 6. The token must hold both dots.
  const std::size_t first = token.find('.');
  const std::size_t last = token.rfind('.');
  // The innermost braces build one object and the pair around them an array with that single
  // entry. dump() without an indent puts no space around ":", which EveryPlaceOfAStringIsRead
  // needs to find a member by its text.
  return json{{"payload", token.substr(first + 1, last - first - 1)},
              {"signatures",
               {{{"protected", token.substr(0, first)}, {"signature", token.substr(last + 1)}}}}}
      .dump();
}

TEST(JwsJsonProtected, HeadersReadAsTheCompactFormReadsThem) {
  struct row {
    const char* name;
    std::string header; // the protected header's JSON text
    // Set for the rows where the two forms are meant to differ; for these the compact form's
    // verdict is not compared.
    bool repeated;      // a name twice: the JSON form refuses it
  };
  // The table holds no expected codes: for each row that repeats no name, what verify_jws answers
  // for the same header is the expectation.
  const row rows[] = {
      {"alg only", R"({"alg":"HS256"})", false},
      {"alg and typ JWT", R"({"alg":"HS256","typ":"JWT"})", false},
      {"typ first", R"({"typ":"JWT","alg":"HS256"})", false},
      {"alg in lower case", R"({"alg":"hs256","typ":"JWT"})", false},
      {"another typ", R"({"alg":"HS256","typ":"at+jwt"})", false},
      {"typ in lower case", R"({"alg":"HS256","typ":"jwt"})", false},
      {"typ empty", R"({"alg":"HS256","typ":""})", false},
      {"typ a media type", R"({"alg":"HS256","typ":"application/JWT"})", false},
      {"kid and typ", R"({"alg":"HS256","kid":"k1","typ":"JWT"})", false},
      {"kid without typ", R"({"kid":"k1","alg":"HS256"})", false},
      {"a name differing in case", R"({"alg":"HS256","Typ":"JWT"})", false},
      {"whitespace", " {\n\t\"alg\" : \"HS256\" ,\r\"typ\":\"JWT\" } ", false},
      {"empty object", "{}", false},
      {"no alg", R"({"typ":"JWT"})", false},
      {"alg none", R"({"alg":"none"})", false},
      {"alg empty", R"({"alg":""})", false},
      {"alg unknown", R"({"alg":"HS257","typ":"JWT"})", false},
      {"alg a number", R"({"alg":256})", false},
      {"crit a string", R"({"alg":"HS256","crit":"b64"})", false},
      {"crit a list", R"({"alg":"HS256","crit":["x-ext"],"x-ext":"1"})", false},
      {"b64 a string", R"({"alg":"HS256","b64":"false"})", false},
      {"b64 false", R"({"alg":"HS256","b64":false,"crit":["b64"]})", false},
      {"typ a number", R"({"alg":"HS256","typ":1})", false},
      {"an escape", R"({"alg":"HS256","kid":"k\u0031"})", false},
      {"non-ASCII", "{\"alg\":\"HS256\",\"kid\":\"\xc3\xbc\"}", false},
      {"a nested object", R"({"alg":"HS256","jwk":{"kty":"oct"}})", false},
      {"not an object", R"(["alg","HS256"])", false},
      {"not JSON", R"({"alg":"HS256")", false},
      {"text after the object", R"({"alg":"HS256"}{})", false},
      {"alg twice", R"({"alg":"HS256","alg":"HS256"})", true},
      {"typ twice", R"({"alg":"HS256","typ":"JWT","typ":"JWT"})", true},
      {"kid twice, apart", R"({"kid":"a","alg":"HS256","kid":"b"})", true},
  };
  // Each header is read under each policy, since whether a "typ" is missing, different or not text
  // matters only once a type is asked for.
  struct policy {
    const char* name;
    std::vector<std::string> typ; // params::typ; none when empty
    bool optional;                // params::typ_optional
  };
  const policy policies[] = {{"no typ policy", {}, false},
                             {"typ JWT", {"JWT"}, false},
                             {"typ JWT optional", {"JWT"}, true},
                             {"typ at+jwt", {"at+jwt"}, false}};
  for (const row& r : rows) {
    for (const policy& p : policies) {
      SCOPED_TRACE(std::string(r.name) + ", " + p.name + ": " + r.header);
      // The signature covers the header text as written, so a refusal comes from what the header
      // says and not from a signature that fails to match its input.
      const std::string compact = signed_input(b64url(r.header) + "." + b64url(content));
      std::error_code compact_ec;
      std::error_code json_ec;
      jwt::jws token;
      jwt::jws_json_result got;
      const auto algorithms = params::algorithms({"HS256"});
      const auto key = params::secret(secret);
      // With no policy the typ holders are left out of the call altogether, rather than passed as
      // an empty list, so the reading without any type check is covered too.
      if (p.typ.empty()) {
        token = jwt::verify_jws(compact, compact_ec, algorithms, key);
        got = jwt::verify_jws_json(general_of(compact), json_ec, algorithms, key);
      } else {
        token = jwt::verify_jws(compact, compact_ec, algorithms, key, params::typ(p.typ),
                                params::typ_optional(p.optional));
        got = jwt::verify_jws_json(general_of(compact), json_ec, algorithms, key,
                                   params::typ(p.typ), params::typ_optional(p.optional));
      }
      // The JSON form must give this code under every policy, so the repeated name is refused
      // whatever type is asked for.
      if (r.repeated) {
        EXPECT_EQ(json_ec, DecodeErrc::JsonParseFailed) << json_ec.message();
        continue;
      }
      // Equal codes cover both outcomes: two empty codes mean both forms accepted, and otherwise
      // both must refuse for the same reason.
      EXPECT_EQ(json_ec, compact_ec) << json_ec.message() << " / " << compact_ec.message();
      // After a refusal there are no results worth comparing; the codes have already been found
      // equal or reported.
      if (compact_ec) {
        continue;
      }
      EXPECT_EQ(got.payload, token.payload);
      EXPECT_EQ(got.header.algo(), token.header.algo());
      EXPECT_EQ(got.header.create_json_obj(), token.header.create_json_obj());
      EXPECT_EQ(got.header.typ_text(), token.header.typ_text());
      EXPECT_EQ(got.header.has_header("typ"), token.header.has_header("typ"));
      // The protected header is compared with the received text, not with the library's rendering:
      // for {"alg":"hs256"} it must still hold "hs256".
      EXPECT_EQ(got.protected_header, json::parse(r.header));
      // general_of writes no "header" member, so the unprotected header has to be an empty object
      // and not null.
      EXPECT_EQ(got.unprotected_header, json::object());
    }
  }
}

// A string member of the text (payload, protected, signature) with an
// escape or a control byte at any place in it, within or across the words
// the reader tests at once: the escape reads as the byte it stands for, the
// control byte is not JSON.
TEST(JwsJsonProtected, EveryPlaceOfAStringIsRead) {
  const std::string compact =
      signed_input(b64url(R"({"alg":"HS256","typ":"JWT"})") + "." + b64url(content));
  const std::string text = general_of(compact);
  const json doc = json::parse(text);
  const std::string members[] = {"payload", "protected", "signature"};
  for (const std::string& name : members) {
    // The payload is a member of the outer object, the other two belong to the single entry of
    // "signatures".
    const json& member = name == "payload" ? doc.at(name) : doc.at("signatures").at(0).at(name);
    const std::string value = member.get<std::string>();
    // The four added characters are the quotes and colon around the name: "payload":" is 7 + 4 =
    // 11 long. Searching with the closing quote and colon keeps "signature" from matching inside
    // "signatures".
    const std::size_t start = text.find("\"" + name + "\":\"") + name.size() + 4;
    // Stops the test if the offset is wrong, since the replacements below would then alter some
    // other part of the text.
    ASSERT_EQ(text.compare(start, value.size(), value), 0);
    for (std::size_t at = 0; at < value.size(); ++at) {
      SCOPED_TRACE(name + " at " + std::to_string(at));
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(value[at]));
      struct spelling {
        std::string replacement;
        std::error_code expected;
      };
      // The first spelling means the same character, so the token must still verify. The second
      // puts a control byte in the character's place; the third keeps the character and adds the
      // control byte behind it, which at the last place puts it right before the closing quote.
      const spelling spellings[] = {
          {escape, {}},
          {std::string(1, '\x1f'), DecodeErrc::JsonParseFailed},
          {std::string(1, value[at]) + '\x01', DecodeErrc::JsonParseFailed},
      };
      for (const spelling& s : spellings) {
        std::string altered = text;
        // Exactly one character is taken out, so the text grows by five bytes for the escape, by
        // none for the lone control byte and by one for the last spelling.
        altered.replace(start + at, 1, s.replacement);
        std::error_code ec;
        const jwt::jws_json_result got = jwt::verify_jws_json(
            altered, ec, params::algorithms({"HS256"}), params::secret(secret));
        EXPECT_EQ(ec, s.expected) << ec.message() << "\n" << altered;
        if (!s.expected) {
          EXPECT_EQ(got.payload, content);
        }
      }
    }
  }
}

} // namespace
