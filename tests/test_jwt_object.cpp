// jwt_signature's dispatch and the parts of jwt_object that the encoding
// scenarios (programs/tokenmint.cpp) do not reach: algorithms without a
// signer, copies, setters and the object's state after a failure.
#include <jwt/signature.hpp>
#include <jwt/token.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;
using jwt::algorithm;
using jwt::AlgorithmErrc;

// The last value is built by a cast from an integer, so the lookup is also tried with a number
// outside the library's table, not just with the named entries TERM and UNKN.
const algorithm kWithoutSigner[] = {algorithm::TERM, algorithm::UNKN, static_cast<algorithm>(1000)};

// The loop walks the library's own table, so a row added there without a signer or verifier fails
// here with its name in the trace. A non-null pointer would not reveal two rows swapped, hence the
// exact function comparisons for HS384 and ES512 at the end.
TEST(SignatureDispatch, EveryAlgorithmHasASignerAndVerifier) {
  const jwt::jwt_signature sgn(jwt::string_view("k"));
  for (const jwt::algorithm_info& row : jwt::algorithm_table) {
    SCOPED_TRACE(row.name);
    const jwt::jwt_header hdr(row.alg);
    EXPECT_NE(sgn.get_sign_algorithm_impl(hdr), nullptr);
    EXPECT_NE(sgn.get_verify_algorithm_impl(hdr), nullptr);
  }
  const jwt::jwt_header hs(algorithm::HS384);
  EXPECT_EQ(sgn.get_sign_algorithm_impl(hs), &jwt::HMACSign<jwt::algo::HS384>::sign);
  const jwt::jwt_header es(algorithm::ES512);
  EXPECT_EQ(sgn.get_verify_algorithm_impl(es), &jwt::PEMSign<jwt::algo::ES512>::verify);
}

// An algorithm without a signer gets an error code on every path; nothing asserts.
TEST(SignatureDispatch, AlgorithmsWithoutSignerAreUnsupported) {
  for (const algorithm alg : kWithoutSigner) {
    SCOPED_TRACE(static_cast<unsigned>(alg));
    const jwt::jwt_header hdr(alg);
    jwt::jwt_signature text(jwt::string_view("k"));
    // The same key in its parsed form, because encode and verify must refuse the algorithm
    // whichever way the key was supplied.
    jwt::jwt_signature parsed(jwt::key::secret("k"));
    EXPECT_EQ(text.get_sign_algorithm_impl(hdr), nullptr);
    EXPECT_EQ(text.get_verify_algorithm_impl(hdr), nullptr);
    for (jwt::jwt_signature* sgn : {&text, &parsed}) {
      // Declared inside the loop so that the second signer starts with a clear code; an error left
      // by the first would otherwise satisfy the check.
      std::error_code ec;
      EXPECT_EQ(sgn->encode(hdr, jwt::jwt_payload(), ec), "");
      EXPECT_EQ(ec, AlgorithmErrc::UnsupportedAlgorithm);
      const jwt::verification_result res = sgn->verify(hdr, "a.b", "c");
      EXPECT_FALSE(res.first);
      EXPECT_EQ(res.second, AlgorithmErrc::UnsupportedAlgorithm);
    }

    jwt::jwt_object obj{params::secret("k")};
    // The algorithm is set through the mutable header after construction, so signing has to look
    // at the header's current value rather than at one remembered from the constructor.
    obj.header().algo(alg);
    std::error_code ec;
    EXPECT_EQ(obj.signature(ec), "");
    EXPECT_EQ(ec, AlgorithmErrc::UnsupportedAlgorithm);
    // The overload without an error code reports the same failure by throwing, where the one above
    // returns an empty string.
    EXPECT_THROW((void)obj.signature(), jwt::SigningError);
  }
}

// With the none algorithm the key text is not examined: an empty key, a plain one and the start of
// a PEM block all give the same token, which ends in a dot because its third segment is empty.
TEST(SignatureDispatch, NoneEncodesWithoutSignatureWhateverTheKey) {
  jwt::jwt_payload pld;
  pld.add_claim("sub", "x");
  for (const char* key : {"", "some key", "-----BEGIN PUBLIC KEY-----"}) {
    SCOPED_TRACE(key);
    jwt::jwt_signature sgn{jwt::string_view(key)};
    // Starts out holding an error, so the later check proves that a successful encode clears the
    // code instead of leaving it untouched.
    std::error_code ec = AlgorithmErrc::SigningErr;
    EXPECT_EQ(sgn.encode(jwt::jwt_header(), pld, ec),
              "eyJhbGciOiJOT05FIiwidHlwIjoiSldUIn0.eyJzdWIiOiJ4In0.");
    EXPECT_FALSE(ec);
    const jwt::verification_result res = sgn.verify(jwt::jwt_header(), "x", "y");
    EXPECT_TRUE(res.first);
    // Verification succeeds and still sets a code. A caller that reads just the boolean cannot
    // tell this result from a checked signature, so the second member has to be looked at too.
    EXPECT_EQ(res.second, AlgorithmErrc::NoneAlgorithmUsed);
  }
}

TEST(TokenObject, CopiesAreIndependentAndNotTakenForHolders) {
  jwt::jwt_object a{params::algorithm("HS256"), params::secret("k"),
                    params::payload({{"sub", "a"}})};
  jwt::jwt_object b(a); // a non-const lvalue: the copy constructor, not the holder one
  // The three changes touch the payload, the header and the key in turn, and the checks on the
  // original follow in the same order. A part shared between the copies would show up in one of
  // them.
  b.add_claim("iss", "b");
  b.header().algo(algorithm::HS512);
  b.secret("other");
  EXPECT_FALSE(a.has_claim("iss"));
  EXPECT_EQ(a.header().algo(), algorithm::HS256);
  EXPECT_EQ(a.secret(), "k");
  const jwt::jwt_object c(std::move(b));
  EXPECT_TRUE(c.has_claim("iss"));
  EXPECT_EQ(c.secret(), "other");
}

TEST(TokenObject, SettersReplaceHeaderPayloadAndKey) {
  jwt::jwt_object obj;
  jwt::jwt_payload pld;
  pld.add_claim("aud", "x");
  obj.payload(std::move(pld));
  obj.header(jwt::jwt_header(algorithm::HS256));
  EXPECT_EQ(obj.header().algo(), algorithm::HS256);
  EXPECT_TRUE(obj.has_claim("aud"));

  // The object holds its key either as text or parsed. Setting a parsed key leaves the text empty,
  // and setting text further down empties the parsed key again.
  obj.secret(jwt::key::secret("parsed"));
  EXPECT_TRUE(obj.secret().empty());
  EXPECT_EQ(obj.secret_key().kind(), jwt::key_kind::secret);
  // The length is explicit: 4 bytes, the NUL and 8 more make 13. Built from the bare literal, the
  // view would end at the NUL with 4.
  obj.secret(jwt::string_view("text\0with NUL", 13)); // exactly the view's bytes
  EXPECT_EQ(obj.secret().length(), 13u);
  EXPECT_TRUE(obj.secret_key().empty());
}

TEST(TokenObject, FailedSigningLeavesTheObjectAsItWas) {
  // Construction accepts text that is no PEM key; the failure appears when RS256 tries to sign
  // with it.
  jwt::jwt_object obj{params::algorithm("RS256"), params::secret("not a pem key"),
                      params::payload({{"sub", "x"}})};
  const std::string before = jwt::to_json_str(obj.payload());
  std::error_code ec;
  EXPECT_EQ(obj.signature(ec), "");
  EXPECT_TRUE(ec);
  EXPECT_EQ(jwt::to_json_str(obj.payload()), before);
  EXPECT_EQ(obj.header().algo(), algorithm::RS256);
  EXPECT_EQ(obj.secret(), "not a pem key");
}

// --- Header members and nbf set on construction; the bytes they give.

TEST(TokenObject, TokenBytesArePinnedWithAndWithoutHeaderMembers) {
  // HMAC-SHA256 with the secret "secret", computed outside the library.
  const char* plain =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJuYmYiOjE3NjcyMjU2MDAsInN1YiI6ImFsaWNl"
      "In0.SQKUxLW_3pi6x0vd9M2G62B5ekazbpq9IIF-1nIQg5U";
  // The payload segment equals the one in the plain token. The header differs by its kid member,
  // and the signature differs as well because it covers the header.
  const char* with_kid =
      "eyJhbGciOiJIUzI1NiIsImtpZCI6IjIwMjQtMDYiLCJ0eXAiOiJKV1QifQ.eyJuYmYiOjE3"
      "NjcyMjU2MDAsInN1YiI6ImFsaWNlIn0.xTM2BJFwyKC07q6bWcuFASrA6bhpQ9d97D_BV0Ew1yk";
  const jwt::jwt_object a{params::algorithm("HS256"), params::secret("secret"),
                          params::payload({{"sub", "alice"}})};
  jwt::jwt_object a2 = a;
  a2.add_claim("nbf", 1767225600);
  EXPECT_EQ(a2.signature(), plain);

  // Here the kid and nbf come from constructor holders, while the next object gets them from
  // setters after construction; both routes must give identical bytes.
  const jwt::jwt_object b{params::algorithm("HS256"), params::headers({{"kid", "2024-06"}}),
                          params::secret("secret"), params::payload({{"sub", "alice"}}),
                          params::nbf(1767225600)};
  EXPECT_EQ(b.signature(), with_kid);
  jwt::jwt_object c{params::algorithm("HS256"), params::secret("secret"),
                    params::payload({{"sub", "alice"}})};
  c.add_header("kid", "2024-06").add_claim("nbf", 1767225600);
  EXPECT_EQ(c.signature(), with_kid);
  // Signing again after the removal must return to the plain token, so nothing from the previous
  // call may be reused.
  c.remove_header("kid");
  EXPECT_EQ(c.signature(), plain);
}

TEST(TokenObject, FirstSegmentIsTheHeadersJsonWhateverItsMembers) {
  // The usual header (its algorithm and "typ":"JWT") is written from a text
  // made once per algorithm; every other shape is rendered. Either way the
  // first segment is the header's JSON.
  const struct {
    const char* what;
    const char* alg;
    // Applied once the key is set and just before signing, so it alters a complete object.
    std::function<void(jwt::jwt_object&)> change;
  } cases[] = {
      {"the usual header", "HS256", [](jwt::jwt_object&) {}},
      {"the usual header, HS512", "HS512", [](jwt::jwt_object&) {}},
      {"the usual header, ES256", "ES256", [](jwt::jwt_object&) {}},
      {"none", "none", [](jwt::jwt_object&) {}},
      {"typ in small letters", "HS256",
       [](jwt::jwt_object& o) { o.add_header("typ", "jwt", true); }},
      {"another typ", "HS256", [](jwt::jwt_object& o) { o.add_header("typ", "at+jwt", true); }},
      {"no typ", "HS256", [](jwt::jwt_object& o) { o.remove_header("typ"); }},
      {"typ and a kid", "HS256", [](jwt::jwt_object& o) { o.add_header("kid", "k"); }},
      {"a member ordered before typ", "HS256",
       [](jwt::jwt_object& o) { o.add_header("cty", "x"); }},
      {"typ back to JWT", "HS256",
       [](jwt::jwt_object& o) {
         // Two overwrites end at the default value, so the header's JSON equals the usual one
         // although its member was replaced on the way.
         o.add_header("typ", "x", true);
         o.add_header("typ", "JWT", true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    const bool hmac = std::string(c.alg).rfind("HS", 0) == 0;
    jwt::jwt_object obj{params::algorithm(c.alg), params::payload({{"sub", "alice"}})};
    if (hmac) {
      obj.secret("secret");
    } else if (std::string(c.alg) != "none") {
      // ES256 is the one case left here, so an EC private key is loaded.
      obj.secret(jwt_test::read_key("ec256_private.pem"));
    }
    c.change(obj);
    const std::string token = obj.signature();
    const std::string head = token.substr(0, token.find('.'));
    EXPECT_EQ(head, jwt_test::b64url(jwt::to_json_str(obj.header())));
    // Takes the text between the first and last dots. For "aa.bbb.cc" the head is 2 long and the
    // last dot is at 6, giving 6 - 2 - 1 = 3 characters from position 3. It works for none too,
    // whose token keeps its second dot.
    EXPECT_EQ(token.substr(head.size() + 1, token.rfind('.') - head.size() - 1),
              jwt_test::b64url(R"({"sub":"alice"})"));
  }
}

TEST(TokenObject, HeadersHolderSetsMembersReplacingTheDefaultTyp) {
  const jwt::jwt_object obj{
      params::algorithm("ES256"),
      params::headers({{"kid", "k1"}, {"typ", "at+jwt"}, {"alg", "none"}, {"kid", "k2"}})};
  // A repeated name keeps its first value; "alg" is the algorithm holder's.
  EXPECT_EQ(jwt::to_json_str(obj.header()), R"({"alg":"ES256","kid":"k1","typ":"at+jwt"})");
  EXPECT_TRUE(obj.has_header("kid"));

  const nlohmann::json jwk = {{"kty", "EC"}, {"crv", "P-256"}, {"x", "AA"}, {"y", "AQ"}};
  // The holder also takes a JSON value, which allows members that are objects, such as the jwk. A
  // second headers holder adds to the first instead of replacing it.
  const jwt::jwt_object dpop{params::algorithm("ES256"),
                             params::headers(nlohmann::json{{"typ", "dpop+jwt"}, {"jwk", jwk}}),
                             params::headers({{"kid", "later"}})};
  EXPECT_EQ(dpop.header().get_header_value<nlohmann::json>("jwk"), jwk);
  EXPECT_EQ(dpop.header().typ_text(), "dpop+jwt");
  EXPECT_EQ(dpop.header().get_header_value<std::string>("kid"), "later");
  // A "typ" that is not a string, and a JSON value that is no object, set nothing.
  const jwt::jwt_object odd{params::headers(nlohmann::json{{"typ", 1}, {"n", 2}}),
                            params::headers(nlohmann::json::array({"kid", "x"}))};
  EXPECT_EQ(jwt::to_json_str(odd.header()), R"({"alg":"NONE","n":2,"typ":"JWT"})");

  // The chaining forms: add without overwriting unless asked, remove, has.
  jwt::jwt_object chain{params::algorithm("HS256")};
  // The first call changes nothing because the default typ is already present, and removing a name
  // that is absent is harmless.
  chain.add_header("typ", "at+jwt").add_header("x5t", "t").remove_header("absent");
  EXPECT_EQ(chain.header().typ_text(), "JWT");
  chain.add_header("typ", "at+jwt", true).remove_header("x5t");
  EXPECT_EQ(jwt::to_json_str(chain.header()), R"({"alg":"HS256","typ":"at+jwt"})");
  // Once removed, the default typ stays away: rendering the header does not put it back.
  chain.remove_header("typ");
  EXPECT_FALSE(chain.has_header("typ"));
  EXPECT_EQ(jwt::to_json_str(chain.header()), R"({"alg":"HS256"})");
}

TEST(TokenObject, NbfHolderSetsWholeSecondsReplacingAnEarlierValue) {
  using namespace std::chrono;
  // The 999 milliseconds must be dropped, not rounded up to 1767225601.
  const system_clock::time_point tp =
      system_clock::time_point(seconds(1767225600)) + milliseconds(999);
  const jwt::jwt_object obj{params::payload({{"nbf", "text"}}), params::nbf(tp)};
  EXPECT_EQ(jwt::to_json_str(obj.payload()), R"({"nbf":1767225600})");
  // A time before the epoch has to stay a negative number; passing through an unsigned type would
  // turn -5 into a huge value.
  const jwt::jwt_object before_1970{params::nbf(system_clock::time_point(seconds(-5)))};
  EXPECT_EQ(jwt::to_json_str(before_1970.payload()), R"({"nbf":-5})");
  // The largest 64-bit unsigned value, 2^64 - 1, does not fit a signed 64-bit integer and would
  // come out as -1 if converted to one.
  const jwt::jwt_object huge{params::nbf(std::uint64_t{18446744073709551615u})};
  EXPECT_EQ(jwt::to_json_str(huge.payload()), R"({"nbf":18446744073709551615})");
  // The later nbf holder wins, whereas a name repeated within one headers list keeps its first
  // value.
  const jwt::jwt_object last{params::nbf(std::uint64_t{1}), params::nbf(std::uint64_t{2})};
  EXPECT_EQ(last.payload().get_claim_value<std::uint64_t>("nbf"), 2u);
}

} // namespace
