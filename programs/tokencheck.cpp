// tokencheck - the decoding and verification scenarios of jwt::decode, each
// also run through a jwt::verifier of the same parameters (decode_compared).
//
// Tokens are made either by jwt_object (the round trips) or by hand from JSON
// texts signed with HS256 (so that claims of any JSON type can be tried with a
// valid signature). Time claims lie an hour or more away from the current
// second, so no scenario depends on how fast it runs; the exact boundaries are
// tested at a fixed "now" in tests/test_decode.cpp.
//
// This file: claim checks and the shape of the token; algorithms, keys,
// round trips and hostile texts: tokencheck_keys.cpp.
#include "tokencheck_fixture.hpp"

namespace {

using namespace tokencheck;

// --- Claim checks ------------------------------------------------------------

struct claim_case {
  std::string name;
  std::string payload; // JSON text of the claims; the token is signed with kKey
  // An empty optional leaves params::issuer out of the call, so iss is then not compared at all:
  // the row with "iss":1 and "aud":{} passes for this reason. aud below works the same way.
  std::optional<std::string> issuer;
  std::optional<std::string> aud;
  // Seconds, passed on every call, 0 included. A row with exp at(-3600) and leeway 7200 passes
  // because the claim counts as good for another 3600 seconds.
  std::uint32_t leeway;
  std::error_code expected;
};

/// decode_claims decodes with the allowed list {"hs256"} (lower case on purpose),
/// the right key and the case's expectations.
std::error_code decode_claims(const std::string& token, const claim_case& c,
                              jwt::jwt_object* out = nullptr) {
  std::error_code ec;
  // The number and kinds of arguments are fixed at compile time, so a run-time optional cannot
  // switch one off inside a single call. This lambda holds what the calls have in common, and the
  // branches below choose one of four argument lists.
  const auto run = [&](auto&&... expectations) {
    return decode_compared(token, params::algorithms({"hs256"}), ec, params::secret(kKey),
                           params::leeway(c.leeway), expectations...);
  };
  jwt::jwt_object obj;
  if (c.issuer && c.aud) {
    obj = run(params::issuer(*c.issuer), params::aud(*c.aud));
  } else if (c.issuer) {
    obj = run(params::issuer(*c.issuer));
  } else if (c.aud) {
    obj = run(params::aud(*c.aud));
  } else {
    obj = run();
  }
  // The object is handed over on failure too, because run_claim_cases examines what a refused
  // token left in it.
  if (out != nullptr) {
    *out = std::move(obj);
  }
  return ec;
}

// Signs, decodes and checks each row. Every payload must parse as a JSON object with unique claim
// names, since each row, failing or not, is expected to end with header and payload filled. A
// payload refused while it is being read needs a test of its own, as in
// TwoSpellingsOfOneClaimAreRefused.
void run_claim_cases(const std::vector<claim_case>& cases) {
  for (const claim_case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.payload);
    // Signed with the default key kKey, the same one decode_claims passes, so the signature check
    // succeeds and the claim checks are reached.
    const std::string token = hs256(c.payload);
    jwt::jwt_object obj;
    std::error_code ec;
    EXPECT_NO_THROW(ec = decode_claims(token, c, &obj));
    EXPECT_EQ(ec, c.expected) << ec.message();
    // Claim failures come after header and payload were decoded.
    expect_filled(obj, filled::header_and_payload, jwt::algorithm::HS256);
  }
}

// Used in the tables for an expectation that is not passed. It has nothing to do with the "none"
// algorithm.
const std::optional<std::string> none;

// Issuer and audience are compared whole and by exact case: the expected "toriel.vand" is a prefix
// of the claim and still gives InvalidIssuer. An expected claim that is absent fails like a wrong
// one, whereas an absent exp or nbf passes. With nbf 5 and leeway 10, an unsigned subtraction
// would wrap to a time far in the future.
TEST(Claims, TimeIssuerAndAudience) {
  const std::string toriel = "toriel.vandamox";
  // Rows that fail two checks at once fix the order exp, iss, aud, nbf: {"aud":"x"} with an issuer
  // and the audience "y" expected lacks iss and has the wrong aud, and must report InvalidIssuer.
  // The row with exp at the current second has a leeway of 600 because the clock may tick between
  // building the token and decoding it; nbf at the current second needs none, as a later clock
  // only moves further past it.
  run_claim_cases({
      {"iss and exp in the future",
       R"({"iss":"toriel.vandamox","exp":)" + at(3600) + "}",
       toriel,
       none,
       0,
       {}},
      {"expired", R"({"iss":"toriel.vandamox","exp":)" + at(-3600) + "}", toriel, none, 0,
       VerificationErrc::TokenExpired},
      {"expired within the leeway", R"({"exp":)" + at(-3600) + "}", none, none, 7200, {}},
      {"exp is the current second, within a leeway",
       R"({"exp":)" + at(0) + "}",
       none,
       none,
       600,
       {}},
      {"issuer matches", R"({"iss":"toriel.vandamox","sub":"test"})", toriel, none, 0, {}},
      {"issuer is a prefix", R"({"iss":"toriel.vandamox","sub":"test"})",
       std::string("toriel.vand"), none, 0, VerificationErrc::InvalidIssuer},
      {"issuer differs in case", R"({"iss":"toriel.vandamox"})", std::string("Toriel.vandamox"),
       none, 0, VerificationErrc::InvalidIssuer},
      {"no iss", R"({"sub":"test"})", toriel, none, 0, VerificationErrc::InvalidIssuer},
      {"nbf in the past", R"({"nbf":)" + at(-3600) + "}", none, none, 0, {}},
      {"nbf is the current second", R"({"nbf":)" + at(0) + "}", none, none, 0, {}},
      {"nbf in the future", R"({"nbf":)" + at(3600) + "}", none, none, 0,
       VerificationErrc::ImmatureSignature},
      {"nbf in the future within the leeway", R"({"nbf":)" + at(3600) + "}", none, none, 7200, {}},
      {"nbf 5, leeway 10", R"({"nbf":5})", none, none, 10, {}},
      {"aud is a three-letter string, expected its first two letters", R"({"aud":"abc"})", none,
       std::string("ab"), 0, VerificationErrc::InvalidAudience},
      {"aud matches", R"({"aud":"abc"})", none, std::string("abc"), 0, {}},
      {"no aud", R"({"sub":"test"})", none, std::string("ab"), 0,
       VerificationErrc::InvalidAudience},
      {"iat, sub, jti and private claims are not checked",
       R"({"iat":"x","sub":1,"jti":null,"exp2":-1})",
       none,
       none,
       0,
       {}},
      {"exp is checked before iss", R"({"exp":)" + at(-3600) + "}", toriel, none, 0,
       VerificationErrc::TokenExpired},
      {"iss is checked before aud", R"({"aud":"x"})", toriel, std::string("y"), 0,
       VerificationErrc::InvalidIssuer},
      {"aud is checked before nbf", R"({"nbf":)" + at(3600) + "}", none, std::string("y"), 0,
       VerificationErrc::InvalidAudience},
  });
}

// A claim of the wrong JSON type gives its own check's error, never an
// exception and never a pass.
TEST(Claims, WrongTypesAreErrors) {
  // Several values would pass if they were converted first: "9999999999" is a time far ahead, nbf
  // "0" one long past, and 42 written as text equals the expected "42". The codes show that no
  // conversion is made and that a one-element array is not unwrapped. A leeway does not help
  // either, as the exp object with 3600 shows.
  run_claim_cases({
      {"exp a string", R"({"exp":"9999999999"})", none, none, 0, VerificationErrc::TokenExpired},
      {"exp null", R"({"exp":null})", none, none, 0, VerificationErrc::TokenExpired},
      {"exp true", R"({"exp":true})", none, none, 0, VerificationErrc::TokenExpired},
      {"exp an array", R"({"exp":[9999999999]})", none, none, 0, VerificationErrc::TokenExpired},
      {"exp an object", R"({"exp":{}})", none, none, 3600, VerificationErrc::TokenExpired},
      {"nbf a string", R"({"nbf":"0"})", none, none, 0, VerificationErrc::ImmatureSignature},
      {"nbf an object", R"({"nbf":{"t":0}})", none, none, 0, VerificationErrc::ImmatureSignature},
      {"nbf false", R"({"nbf":false})", none, none, 0, VerificationErrc::ImmatureSignature},
      {"iss a number", R"({"iss":42})", std::string("42"), none, 0,
       VerificationErrc::InvalidIssuer},
      {"iss an array", R"({"iss":["me"]})", std::string("me"), none, 0,
       VerificationErrc::InvalidIssuer},
      {"iss null", R"({"iss":null})", std::string(""), none, 0, VerificationErrc::InvalidIssuer},
      {"aud a number", R"({"aud":42})", none, std::string("42"), 0,
       VerificationErrc::InvalidAudience},
      {"aud an object", R"({"aud":{"me":"me"}})", none, std::string("me"), 0,
       VerificationErrc::InvalidAudience},
      {"iss and aud of any type when none is expected", R"({"iss":1,"aud":{}})", none, none, 0, {}},
  });
}

// NumericDates are any JSON number and compare by their value: nothing wraps.
TEST(Claims, TimeClaimsDoNotWrapAround) {
  // The values sit where integer arithmetic would go wrong. Taken as unsigned 64-bit, exp -1 would
  // become 18446744073709551615 and lie far ahead; taken as signed, that largest value would
  // become -1 and be expired. exp 0 with leeway 4294967295 passes while the clock is below
  // 4294967295, a second that falls in 2106. at() yields plain digits, so appending .5 still makes
  // a JSON number.
  run_claim_cases({
      {"negative exp lies before 1970", R"({"exp":-1})", none, none, 0,
       VerificationErrc::TokenExpired},
      {"most negative int64 exp", R"({"exp":-9223372036854775808})", none, none, 0,
       VerificationErrc::TokenExpired},
      {"exp below int64", R"({"exp":-9223372036854775809})", none, none, 0,
       VerificationErrc::TokenExpired},
      {"exp -1e300", R"({"exp":-1e300})", none, none, 0xFFFFFFFFu, VerificationErrc::TokenExpired},
      {"largest uint64 exp", R"({"exp":18446744073709551615})", none, none, 0, {}},
      {"exp 2^64", R"({"exp":18446744073709551616})", none, none, 0, {}},
      {"exp 1e300", R"({"exp":1e300})", none, none, 0, {}},
      {"fractional exp in the future", R"({"exp":)" + at(3600) + ".5}", none, none, 0, {}},
      {"fractional exp in the past", R"({"exp":)" + at(-3600) + ".5}", none, none, 0,
       VerificationErrc::TokenExpired},
      {"exp 0 with the largest leeway", R"({"exp":0})", none, none, 0xFFFFFFFFu, {}},
      {"largest uint64 nbf with the largest leeway", R"({"nbf":18446744073709551615})", none, none,
       0xFFFFFFFFu, VerificationErrc::ImmatureSignature},
      {"nbf 1e300", R"({"nbf":1e300})", none, none, 0, VerificationErrc::ImmatureSignature},
      {"negative nbf", R"({"nbf":-1})", none, none, 0, {}},
      {"nbf -1e300", R"({"nbf":-1e300})", none, none, 0, {}},
      {"fractional nbf in the past", R"({"nbf":)" + at(-3600) + ".5}", none, none, 0, {}},
  });
}

// "aud" as an array of strings (RFC 7519 section 4.1.3).
TEST(Claims, AudienceArray) {
  const std::optional<std::string> api = std::string("api");
  // One equal element is enough, but only if every element is a string: ["api",7] is refused
  // although its first element matches, so a search that stops at the first match would break this
  // rule. Elements are compared like a single aud, whole and by case, which is why "ap", "apis"
  // and "API" do not match "api".
  run_claim_cases({
      {"one element", R"({"aud":["api"]})", none, api, 0, {}},
      {"among others", R"({"aud":["web","api","cli"]})", none, api, 0, {}},
      {"empty array", R"({"aud":[]})", none, api, 0, VerificationErrc::InvalidAudience},
      {"not among the elements", R"({"aud":["ap","apis","API"]})", none, api, 0,
       VerificationErrc::InvalidAudience},
      {"a non-string element", R"({"aud":["api",7]})", none, api, 0,
       VerificationErrc::InvalidAudience},
      {"a null element", R"({"aud":[null,"api"]})", none, api, 0,
       VerificationErrc::InvalidAudience},
      {"a nested array", R"({"aud":[["api"]]})", none, api, 0, VerificationErrc::InvalidAudience},
  });
}

// Claim names are unique ignoring case, and the registered claims are read
// under any spelling: "EXP" is the expiry, "ISS" the issuer.
TEST(Claims, CaseVariantNames) {
  const std::optional<std::string> toriel = std::string("toriel");
  // If names were matched by exact case, "EXP" would be a private claim, which is not checked, and
  // the expired and "never" rows would pass. The rows with the right value, such as
  // "ISS":"toriel", show that the claim is found and compared, not treated as absent.
  run_claim_cases({
      {"expired EXP", R"({"EXP":)" + at(-3600) + "}", none, none, 0,
       VerificationErrc::TokenExpired},
      {"Exp in the future", R"({"Exp":)" + at(3600) + "}", none, none, 0, {}},
      {"EXP not a number", R"({"EXP":"never"})", none, none, 0, VerificationErrc::TokenExpired},
      {"wrong ISS", R"({"ISS":"mallory"})", toriel, none, 0, VerificationErrc::InvalidIssuer},
      {"right ISS", R"({"ISS":"toriel"})", toriel, none, 0, {}},
      {"AUD array", R"({"AUD":["x","toriel"]})", none, toriel, 0, {}},
      {"wrong Aud", R"({"Aud":"x"})", none, toriel, 0, VerificationErrc::InvalidAudience},
      {"NBF in the future", R"({"NBF":)" + at(3600) + "}", none, none, 0,
       VerificationErrc::ImmatureSignature},
  });
}

TEST(Claims, TwoSpellingsOfOneClaimAreRefused) {
  // In the first payload the two spellings disagree: 1 is long past and 99999999999 far ahead, so
  // the verdict would depend on which one is read. In the second they agree, and the token is
  // refused all the same.
  for (const char* payload : {R"({"exp":1,"EXP":99999999999})", R"({"iss":"a","Iss":"a"})"}) {
    SCOPED_TRACE(payload);
    std::error_code ec;
    // The clash of names is found while the payload is read, before any claim check, so the
    // expired exp 1 does not give TokenExpired. For the same reason the result holds the header
    // alone.
    const auto obj =
        decode_compared(hs256(payload), params::algorithms({"HS256"}), ec, params::secret(kKey));
    EXPECT_EQ(ec, DecodeErrc::DuplicateClaims);
    expect_filled(obj, filled::header, jwt::algorithm::HS256);
  }
}

// --- Shape of the token ------------------------------------------------------

struct shape_case {
  std::string name;
  std::string token;
  // An empty list is an error of its own, reported before the token is looked at. A list that
  // merely lacks the token's algorithm gives InvalidAlgorithm, after the header was read.
  std::vector<std::string> allowed;
  std::error_code expected;
  filled state;
  // Compared only when state includes the header; with filled::nothing, expect_filled expects NONE
  // whatever is given here.
  jwt::algorithm alg;
};

TEST(Shape, OrderOfChecksAndWhatTheResultHolds) {
  // Source of the parts used in the rows below. parts[2] is the signature over exactly this header
  // and payload, so it does not fit any other payload set before it.
  const std::string good = hs256(R"({"sub":"x"})");
  const auto parts = segments(good);
  const std::string hs_head = parts[0] + ".";
  const std::vector<std::string> hs{"HS256"};
  const auto H = jwt::algorithm::HS256;
  const auto N = jwt::algorithm::NONE;
  // Each row's code tells which check came first. The rows ending in .e30.sig carry no real
  // signature and yet report header errors, so the header is judged before the signature. For the
  // payload "!!!" two rows differ only in the signature: with parts[2] the result is
  // InvalidSignature, with signed_segments it is SegmentNotCanonical. HS999 is in its row's
  // allowed list so that the refusal comes from the unknown name in the header, not from the list.
  const std::vector<shape_case> cases = {
      {"empty allowed list, not a token at all",
       "not a token",
       {},
       DecodeErrc::EmptyAlgorithmList,
       filled::nothing,
       N},
      {"empty allowed list, a valid token",
       good,
       {},
       DecodeErrc::EmptyAlgorithmList,
       filled::nothing,
       N},
      {"empty text", "", hs, DecodeErrc::SignatureFormatError, filled::nothing, N},
      {"no dot", "abc", hs, DecodeErrc::SignatureFormatError, filled::nothing, N},
      {"one dot", parts[0] + "." + parts[1], hs, DecodeErrc::SignatureFormatError, filled::nothing,
       N},
      {"two dots only", "..", hs, DecodeErrc::JsonParseFailed, filled::nothing, N},
      {"header not Base64URL", "!!!." + parts[1] + "." + parts[2], hs,
       DecodeErrc::SegmentNotCanonical, filled::nothing, N},
      {"header not JSON", b64url("{alg") + "." + parts[1] + "." + parts[2], hs,
       DecodeErrc::JsonParseFailed, filled::nothing, N},
      {"header without alg", b64url(R"({"typ":"JWT"})") + ".e30.sig", hs,
       DecodeErrc::AlgorithmHeaderMissing, filled::nothing, N},
      {"header without typ", b64url(R"({"alg":"HS256"})") + ".e30.sig", hs,
       DecodeErrc::TypeHeaderMissing, filled::nothing, N},
      {"header with another typ", b64url(R"({"alg":"HS256","typ":"JWS"})") + ".e30.sig", hs,
       DecodeErrc::TypeMismatch, filled::nothing, N},
      {"alg not a string", b64url(R"({"alg":5,"typ":"JWT"})") + ".e30.sig", hs,
       DecodeErrc::AlgorithmHeaderMissing, filled::nothing, N},
      {"typ not a string", b64url(R"({"alg":"HS256","typ":5})") + ".e30.sig", hs,
       DecodeErrc::TypeMismatch, filled::nothing, N},
      {"unknown alg in the header",
       b64url(R"({"alg":"HS999","typ":"JWT"})") + ".e30.sig",
       {"HS999"},
       DecodeErrc::UnsupportedAlgorithm,
       filled::nothing,
       N},
      {"a fourth part", good + ".extra", hs, DecodeErrc::SignatureFormatError, filled::header, H},
      {"signature removed", hs_head + parts[1] + ".", hs, DecodeErrc::SignatureFormatError,
       filled::header, H},
      // The signature is checked before the payload is read: a payload the
      // signature was not made for is never decoded.
      {"payload not Base64 JSON, signature of another payload", hs_head + "!!!." + parts[2], hs,
       VerificationErrc::InvalidSignature, filled::header, H},
      {"payload not an object, signature of another payload",
       hs_head + b64url("[1]") + "." + parts[2], hs, VerificationErrc::InvalidSignature,
       filled::header, H},
      {"forged expired token", hs_head + b64url(R"({"exp":1})") + "." + parts[2], hs,
       VerificationErrc::InvalidSignature, filled::header, H},
      {"payload not Base64URL, signed", signed_segments(parts[0], "!!!"), hs,
       DecodeErrc::SegmentNotCanonical, filled::header, H},
      {"payload not JSON, signed", signed_segments(parts[0], b64url("{sub")), hs,
       DecodeErrc::JsonParseFailed, filled::header, H},
      {"payload not an object, signed", hs256("[1]"), hs, DecodeErrc::JsonParseFailed,
       filled::header, H},
      {"number too large for a double, signed", hs256(R"({"exp":1e999})"), hs,
       DecodeErrc::JsonParseFailed, filled::header, H},
      {"algorithm not allowed: the payload is not read",
       good,
       {"HS384"},
       VerificationErrc::InvalidAlgorithm,
       filled::header,
       H},
      {"no key: the payload is not read", good, hs, DecodeErrc::KeyNotPresent, filled::header, H},
      {"none token: what follows the second dot is ignored",
       unsigned_token(R"({"sub":"x"})") + "anything.at.all",
       {"none"},
       AlgorithmErrc::NoneAlgorithmUsed,
       filled::header_and_payload,
       N},
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.token);
    std::error_code ec;
    jwt::jwt_object obj;
    // Rows expecting KeyNotPresent are decoded without a key, all others with kKey. The call is
    // chosen from the expected code, so a new row with that code needs no further setting.
    const bool keyless = c.expected == DecodeErrc::KeyNotPresent;
    EXPECT_NO_THROW(
        obj = keyless ? decode_compared(c.token,
                                        params::algorithms(std::vector<std::string>(c.allowed)), ec)
                      : decode_compared(c.token,
                                        params::algorithms(std::vector<std::string>(c.allowed)), ec,
                                        params::secret(kKey)));
    EXPECT_EQ(ec, c.expected) << ec.message();
    expect_filled(obj, c.state, c.alg);
  }
}

} // namespace
