// tokencheck - the decoding and verification scenarios of jwt::decode, each
// also run through a jwt::verifier of the same parameters (decode_compared).
//
// Tokens are made either by jwt_object (the round trips) or by hand from JSON
// texts signed with HS256 (so that claims of any JSON type can be tried with a
// valid signature). Time claims lie an hour or more away from the current
// second, so no scenario depends on how fast it runs; the exact boundaries are
// tested at a fixed "now" in tests/test_decode.cpp.
#include <jwt/jwt.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/algorithm_keys.hpp"
#include "support/decode_compare.hpp"
#include "support/decode_exceptions.hpp"
#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"
#include "support/token_text.hpp"

namespace {

namespace params = jwt::params;
using jwt::AlgorithmErrc;
using jwt::DecodeErrc;
using jwt::VerificationErrc;
using jwt_test::b64url;
// Every scenario decodes through jwt::decode and through a jwt::verifier
// made of the same parameters, which must agree.
using jwt_test::decode_compared;
using jwt_test::read_key;

const std::string kKey = "tokencheck-secret-0123456789";
const std::string kHs256Header = R"({"alg":"HS256","typ":"JWT"})";
const std::string kNoneHeader = R"({"alg":"NONE","typ":"JWT"})";

/// at(offset) is the JSON text of the current second plus `offset`.
std::string at(std::int64_t offset) {
  return jwt_test::seconds_from_now(offset);
}

/// signed_token signs header and payload JSON texts with HS256 under `key`.
std::string signed_token(const std::string& header, const std::string& payload,
                         const std::string& key = kKey) {
  const std::string input = b64url(header) + "." + b64url(payload);
  const jwt::signing_result sig = jwt::HMACSign<jwt::algo::HS256>::sign(key, input);
  EXPECT_FALSE(sig.second) << sig.second.message();
  return input + "." + b64url(sig.first);
}

/// signed_segments signs a header and a payload segment (any text) with HS256.
std::string signed_segments(const std::string& header, const std::string& payload) {
  const std::string input = header + "." + payload;
  const jwt::signing_result sig = jwt::HMACSign<jwt::algo::HS256>::sign(kKey, input);
  EXPECT_FALSE(sig.second) << sig.second.message();
  return input + "." + b64url(sig.first);
}

std::string hs256(const std::string& payload, const std::string& key = kKey) {
  return signed_token(kHs256Header, payload, key);
}

std::string unsigned_token(const std::string& payload) {
  return b64url(kNoneHeader) + "." + b64url(payload) + ".";
}

std::vector<std::string> segments(const std::string& token) {
  const auto parts = jwt::jwt_object::three_parts(token);
  return {parts[0].to_string(), parts[1].to_string(), parts[2].to_string()};
}

/// How far decode got: what the returned object holds.
enum class filled { nothing, header, header_and_payload };

void expect_filled(const jwt::jwt_object& obj, filled expected, jwt::algorithm alg) {
  const bool has_header = expected != filled::nothing;
  EXPECT_EQ(obj.header().algo(), has_header ? alg : jwt::algorithm::NONE);
  const bool has_payload = expected == filled::header_and_payload;
  EXPECT_EQ(obj.payload().create_json_obj().empty(), !has_payload);
  EXPECT_TRUE(obj.secret().empty());
  EXPECT_TRUE(obj.secret_key().empty());
}

// --- Claim checks ------------------------------------------------------------

struct claim_case {
  std::string name;
  std::string payload; // JSON text of the claims; the token is signed with kKey
  std::optional<std::string> issuer;
  std::optional<std::string> aud;
  std::uint32_t leeway;
  std::error_code expected;
};

/// decode_claims decodes with the allowed list {"hs256"} (lower case on purpose),
/// the right key and the case's expectations.
std::error_code decode_claims(const std::string& token, const claim_case& c,
                              jwt::jwt_object* out = nullptr) {
  std::error_code ec;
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
  if (out != nullptr) {
    *out = std::move(obj);
  }
  return ec;
}

void run_claim_cases(const std::vector<claim_case>& cases) {
  for (const claim_case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.payload);
    const std::string token = hs256(c.payload);
    jwt::jwt_object obj;
    std::error_code ec;
    EXPECT_NO_THROW(ec = decode_claims(token, c, &obj));
    EXPECT_EQ(ec, c.expected) << ec.message();
    // Claim failures come after header and payload were decoded.
    expect_filled(obj, filled::header_and_payload, jwt::algorithm::HS256);
  }
}

const std::optional<std::string> none;

TEST(Claims, TimeIssuerAndAudience) {
  const std::string toriel = "toriel.vandamox";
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
  for (const char* payload : {R"({"exp":1,"EXP":99999999999})", R"({"iss":"a","Iss":"a"})"}) {
    SCOPED_TRACE(payload);
    std::error_code ec;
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
  std::vector<std::string> allowed;
  std::error_code expected;
  filled state;
  jwt::algorithm alg;
};

TEST(Shape, OrderOfChecksAndWhatTheResultHolds) {
  const std::string good = hs256(R"({"sub":"x"})");
  const auto parts = segments(good);
  const std::string hs_head = parts[0] + ".";
  const std::vector<std::string> hs{"HS256"};
  const auto H = jwt::algorithm::HS256;
  const auto N = jwt::algorithm::NONE;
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

// --- Algorithms --------------------------------------------------------------

struct algorithm_case {
  std::string name;
  std::string token;
  std::vector<std::string> allowed;
  std::error_code expected;
  std::error_code expected_without_claim_checks;
};

TEST(Algorithms, AllowedList) {
  const std::string hs = hs256(R"({"sub":"x"})");
  const std::string none_tok = unsigned_token(R"({"sub":"x"})");
  const std::string expired_none = unsigned_token(R"({"exp":)" + at(-3600) + "}");
  const std::error_code ok;
  const std::error_code invalid = VerificationErrc::InvalidAlgorithm;
  const std::error_code none_used = AlgorithmErrc::NoneAlgorithmUsed;
  const std::vector<algorithm_case> cases = {
      {"HS256 among others", hs, {"RS256", "HS256"}, ok, ok},
      {"any letter case", hs, {"hS256"}, ok, ok},
      {"HS256 not allowed", hs, {"RS256"}, invalid, invalid},
      {"unknown names match nothing", hs, {"HS999", "HS256x", "HS2"}, invalid, invalid},
      {"an unknown name next to the right one", hs, {"HS999", "hs256"}, ok, ok},
      {"the empty name is none", hs, {""}, invalid, invalid},
      {"none only", hs, {"none"}, invalid, invalid},
      {"none token, none allowed", none_tok, {"none"}, none_used, none_used},
      {"none token, NONE allowed", none_tok, {"NONE"}, none_used, none_used},
      {"none token, the empty name allowed", none_tok, {""}, none_used, none_used},
      {"none token, HS256 allowed", none_tok, {"HS256"}, invalid, invalid},
      {"none token, unknown name allowed", none_tok, {"HS999"}, invalid, invalid},
      {"expired none token: refused as unsigned before its claims are looked at",
       expired_none,
       {"none"},
       none_used,
       none_used},
  };
  for (const algorithm_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool verify : {true, false}) {
      SCOPED_TRACE(verify ? "claims checked" : "verify(false)");
      std::error_code ec;
      jwt::jwt_object obj;
      EXPECT_NO_THROW(obj = decode_compared(c.token,
                                            params::algorithms(std::vector<std::string>(c.allowed)),
                                            ec, params::secret(kKey), params::verify(verify)));
      EXPECT_EQ(ec, verify ? c.expected : c.expected_without_claim_checks) << ec.message();
      // The payload is read for a valid signature, and kept for a none token.
      EXPECT_EQ(obj.has_claim("sub") || obj.has_claim("exp"), !ec || ec == none_used);
    }
  }
}

TEST(Algorithms, NoneTokenKeepsHeaderAndPayload) {
  jwt::jwt_object token{params::algorithm("none"), params::payload({{"sub", "nobody"}})};
  const std::string text = token.signature();
  std::error_code ec;
  // A key given for a none token is ignored.
  const auto obj = decode_compared(text, params::algorithms({"none"}), ec, params::secret(kKey));
  EXPECT_EQ(ec, AlgorithmErrc::NoneAlgorithmUsed);
  EXPECT_EQ(ec.message(), "none algorithm used");
  EXPECT_EQ(obj.header().algo(), jwt::algorithm::NONE);
  EXPECT_EQ(obj.payload().get_claim_value<std::string>("sub"), "nobody");
  const auto parts = segments(text);
  EXPECT_EQ(obj.header().base64_encode(false), parts[0]);
  EXPECT_EQ(obj.payload().base64_encode(false), parts[1]);
  EXPECT_TRUE(obj.secret().empty());
}

// --- Keys and signatures -----------------------------------------------------

TEST(Signature, KeyRequirementAndMismatch) {
  const std::string valid = hs256(R"({"sub":"x","exp":)" + at(3600) + "}");
  const std::string expired = hs256(R"({"sub":"x","exp":)" + at(-3600) + "}");
  const auto hs = [] { return params::algorithms({"HS256"}); };
  std::error_code ec;

  decode_compared(valid, hs(), ec);
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent);
  decode_compared(expired, hs(), ec);
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent) << "claims are checked only after the signature";
  decode_compared(expired, hs(), ec, params::secret("another key"));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature) << "an expired forgery is a forgery";
  decode_compared(expired, hs(), ec, params::secret(kKey));
  EXPECT_EQ(ec, VerificationErrc::TokenExpired);
  decode_compared(expired, hs(), ec, params::verify(false));
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent) << "verify(false) still needs a key";

  decode_compared(valid, hs(), ec, params::secret("another key"));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature);
  EXPECT_EQ(ec.message(), "invalid signature");

  decode_compared(expired, hs(), ec, params::secret(kKey), params::verify(false));
  EXPECT_FALSE(ec) << ec.message();
  decode_compared(expired, hs(), ec, params::secret("another key"), params::verify(false));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature) << "verify(false) still checks the signature";

  // A later key replaces an earlier one.
  decode_compared(valid, hs(), ec, params::secret("another key"), params::secret(kKey));
  EXPECT_FALSE(ec) << ec.message();
  decode_compared(valid, hs(), ec, params::secret(kKey), params::secret("another key"));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature);

  // Changing any segment breaks the signature.
  const auto parts = segments(valid);
  const std::string other_payload = b64url(R"({"sub":"y","exp":)" + at(3600) + "}");
  decode_compared(parts[0] + "." + other_payload + "." + parts[2], hs(), ec, params::secret(kKey));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature);
  std::string flipped = valid;
  flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
  decode_compared(flipped, hs(), ec, params::secret(kKey));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature);
}

TEST(Signature, ChangedRsaPayloadIsAVerifierError) {
  jwt::jwt_object obj{params::algorithm("RS256"), params::secret(read_key("rsa2048_private.pem")),
                      params::payload({{"sub", "x"}})};
  const auto parts = segments(obj.signature());
  const std::string changed = parts[0] + "." + b64url(R"({"sub":"y"})") + "." + parts[2];
  const std::string pub = read_key("rsa2048_public.pem");
  std::error_code ec;
  decode_compared(changed, params::algorithms({"RS256"}), ec, params::secret(pub));
  EXPECT_EQ(ec, AlgorithmErrc::VerificationErr) << ec.message();
  const jwt::key pub_key = jwt::key::public_pem(pub, ec);
  ASSERT_FALSE(ec);
  decode_compared(changed, params::algorithms({"RS256"}), ec, params::key(pub_key));
  EXPECT_EQ(ec, AlgorithmErrc::VerificationErr) << ec.message();
}

// A token that names HS256 and was "signed" with the verifier's RSA public key
// text as the HMAC secret: the PEM text is refused as a secret.
TEST(Signature, AlgorithmConfusionIsRefused) {
  const std::string pub = read_key("rsa2048_public.pem");
  // Forged as an attacker would, with OpenSSL's HMAC directly: the library's
  // own signer refuses PEM text as a secret.
  const std::string input = b64url(kHs256Header) + "." + b64url(R"({"sub":"admin"})");
  const std::string mac = jwt_test::openssl_hmac("SHA256", pub, input);
  ASSERT_EQ(mac.size(), 32U);
  const std::string forged = input + "." + b64url(mac);
  std::error_code ec;
  decode_compared(forged, params::algorithms({"RS256", "HS256"}), ec, params::secret(pub));
  EXPECT_EQ(ec, AlgorithmErrc::InvalidKeyErr) << ec.message();
  const jwt::key pub_key = jwt::key::public_pem(pub, ec);
  ASSERT_FALSE(ec);
  decode_compared(forged, params::algorithms({"RS256", "HS256"}), ec, params::key(pub_key));
  EXPECT_EQ(ec, AlgorithmErrc::InvalidKeyErr) << ec.message();
}

// --- Round trips ---------------------------------------------------------------

/// wrong_verification_key is a key of the right kind for `row` that does not
/// verify what its fixture key signs: the secret with its last bit flipped,
/// another RSA key, another key on the row's curve (a key on another curve is
/// refused with InvalidKeyErr, not a mismatch), another Edwards key.
std::string wrong_verification_key(const jwt::algorithm_info& row, const std::string& right) {
  switch (row.family) {
  case jwt::alg_family::hmac: {
    std::string wrong = right;
    wrong.back() = static_cast<char>(wrong.back() ^ 1);
    return wrong;
  }
  case jwt::alg_family::rsa:
  case jwt::alg_family::rsa_pss:
    return read_key("rsa2048b_public.pem");
  case jwt::alg_family::ecdsa:
    return read_key(row.curve_nid == NID_secp384r1   ? "ec384b_public.pem"
                    : row.curve_nid == NID_secp521r1 ? "ec521b_public.pem"
                    : row.curve_nid == NID_secp256k1 ? "secp256k1b_public.pem"
                                                     : "ec256b_public.pem");
  case jwt::alg_family::eddsa:
    return read_key(row.curve_nid == NID_ED448 ? "ed448b_public.pem" : "ed25519b_public.pem");
  default:
    ADD_FAILURE() << "no wrong key for the family of " << row.name;
    return right;
  }
}

/// Every signing algorithm of the table, with its fixture keys.
class RoundTrip : public ::testing::TestWithParam<jwt::algorithm_info> {
 protected:
  bool pem() const { return GetParam().family != jwt::alg_family::hmac; }

  jwt::key parsed(const std::string& text) const {
    if (!pem()) {
      return jwt::key::secret(text);
    }
    std::error_code ec;
    jwt::key k = jwt::key::public_pem(text, ec);
    EXPECT_FALSE(ec) << ec.message();
    return k;
  }
};

TEST_P(RoundTrip, EncodesAndDecodes) {
  const jwt::algorithm_info& row = GetParam();
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(row.alg);
  const std::string& alg = keys.name;
  jwt::jwt_object obj{params::algorithm(alg), params::secret(keys.sign),
                      params::payload({{"iss", "tokencheck"}, {"aud", "tests"}, {"sub", alg}})};
  obj.add_claim("exp", std::chrono::system_clock::now() + std::chrono::hours(1))
      .add_claim("nbf", std::chrono::system_clock::now() - std::chrono::hours(1));
  std::error_code ec;
  const std::string token = obj.signature(ec);
  ASSERT_FALSE(ec) << ec.message();
  const auto parts = segments(token);
  const std::string& verifying = keys.verify;

  const auto check = [&](const jwt::jwt_object& dec) {
    EXPECT_EQ(dec.header().algo(), row.alg);
    EXPECT_EQ(dec.header().base64_encode(false), parts[0]);
    EXPECT_EQ(dec.payload().base64_encode(false), parts[1]);
    EXPECT_EQ(dec.payload().get_claim_value<std::string>("sub"), alg);
    // The result never holds the key: signing it again needs one.
    EXPECT_TRUE(dec.secret().empty());
    EXPECT_TRUE(dec.secret_key().empty());
    std::error_code sign_ec;
    EXPECT_EQ(dec.signature(sign_ec), "");
    EXPECT_EQ(sign_ec, AlgorithmErrc::KeyNotFoundErr);
  };
  {
    SCOPED_TRACE("key text");
    ec = jwt::DecodeErrc::JsonParseFailed; // dirty on entry
    const auto dec =
        decode_compared(token, params::algorithms({alg}), ec, params::secret(verifying),
                        params::issuer("tokencheck"), params::aud("tests"));
    EXPECT_FALSE(ec) << ec.message();
    check(dec);
  }
  {
    SCOPED_TRACE("key object");
    ec = jwt::VerificationErrc::InvalidSignature; // dirty on entry
    const auto dec = decode_compared(token, params::algorithms({"none", alg}), ec,
                                     params::key(parsed(verifying)), params::issuer("tokencheck"));
    EXPECT_FALSE(ec) << ec.message();
    check(dec);
  }
  {
    SCOPED_TRACE("throwing form");
    jwt::jwt_object dec;
    EXPECT_NO_THROW(
        dec = decode_compared(token, params::algorithms({alg}), params::secret(verifying)));
    check(dec);
  }
  {
    SCOPED_TRACE("wrong key");
    const std::error_code mismatch = pem() ? std::error_code(AlgorithmErrc::VerificationErr)
                                           : std::error_code(VerificationErrc::InvalidSignature);
    const std::string wrong = wrong_verification_key(row, verifying);
    decode_compared(token, params::algorithms({alg}), ec, params::secret(wrong));
    EXPECT_EQ(ec, mismatch) << ec.message();
    decode_compared(token, params::algorithms({alg}), ec, params::key(parsed(wrong)));
    EXPECT_EQ(ec, mismatch) << ec.message();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, RoundTrip,
                         ::testing::ValuesIn(jwt::signing_algorithms().begin(),
                                             jwt::signing_algorithms().end()),
                         [](const ::testing::TestParamInfo<jwt::algorithm_info>& info) {
                           return std::string(info.param.name);
                         });

// --- Error-code hygiene and the throwing form ----------------------------------

TEST(ErrorCode, DirtyOnEntryIsReplaced) {
  const std::string valid = hs256(R"({"sub":"x"})");
  std::error_code ec = std::make_error_code(std::errc::io_error);
  decode_compared(valid, params::algorithms({"HS256"}), ec, params::secret(kKey));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(ec.category(), std::system_category());

  ec = VerificationErrc::TokenExpired;
  decode_compared(valid, params::algorithms({"HS256"}), ec);
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent);
}

struct throw_case {
  std::string name;
  std::function<jwt::jwt_object()> call;
  std::error_code code;
  bool verification;
};

TEST(Throwing, DecodeErrorOrVerificationErrorWithTheCode) {
  const std::string valid = hs256(R"({"sub":"x"})");
  const std::string expired = hs256(R"({"exp":)" + at(-3600) + "}");
  const std::vector<throw_case> cases = {
      {"empty allowed list",
       [&] { return decode_compared(valid, params::algorithms({}), params::secret(kKey)); },
       DecodeErrc::EmptyAlgorithmList, false},
      {"bad shape", [&] { return decode_compared("a.b", params::algorithms({"HS256"})); },
       DecodeErrc::SignatureFormatError, false},
      {"no key", [&] { return decode_compared(valid, params::algorithms({"HS256"})); },
       DecodeErrc::KeyNotPresent, false},
      {"algorithm not allowed",
       [&] { return decode_compared(valid, params::algorithms({"RS256"}), params::secret(kKey)); },
       VerificationErrc::InvalidAlgorithm, true},
      {"expired",
       [&] {
         return decode_compared(expired, params::algorithms({"HS256"}), params::secret(kKey));
       },
       VerificationErrc::TokenExpired, true},
      {"wrong key",
       [&] { return decode_compared(valid, params::algorithms({"HS256"}), params::secret("k")); },
       VerificationErrc::InvalidSignature, true},
      {"none token",
       [&] { return decode_compared(unsigned_token("{}"), params::algorithms({"none"})); },
       AlgorithmErrc::NoneAlgorithmUsed, true},
  };
  for (const throw_case& c : cases) {
    SCOPED_TRACE(c.name);
    jwt_test::expect_decode_exception(c.call, c.code, c.verification);
  }
}

// --- Hostile token texts -----------------------------------------------------

// Whatever the text, decode answers with an error code: no exception, no
// assertion, no pass.
TEST(Hostile, EveryTextGetsAnErrorCode) {
  const std::string sig = ".c2lnbmF0dXJl";
  const std::string head = b64url(kHs256Header);
  const std::string deep(100000, '[');
  const std::vector<std::string> tokens = {
      b64url(R"({"alg":5,"typ":"JWT"})") + ".e30" + sig,
      b64url(R"({"alg":null})") + ".e30" + sig,
      b64url(R"({"alg":["HS256"],"typ":"JWT"})") + ".e30" + sig,
      b64url(R"({"alg":"HS256","typ":5})") + ".e30" + sig,
      b64url(R"({"alg":"HS256","typ":null})") + ".e30" + sig,
      b64url("null") + ".e30" + sig,
      b64url("5") + ".e30" + sig,
      b64url("\"HS256\"") + ".e30" + sig,
      b64url(deep) + ".e30" + sig,
      head + "." + b64url("5") + sig,
      head + "." + b64url("\"claims\"") + sig,
      head + "." + b64url("true") + sig,
      head + "." + b64url("null") + sig,
      head + "." + b64url("[]") + sig,
      head + "." + b64url(deep) + sig,
      head + "." + b64url("{\"sub\":\"\xff\xfe\"}") + sig,
      head + "." + b64url("{\"exp\":1e999}") + sig,
      head + "." + b64url(R"({"exp":"x","nbf":{},"iss":[],"aud":[1]})") + sig,
      head + "." + b64url(R"({"exp":1,"Exp":2})") + sig,
      head + ".e30.",
      head + ".e30.====",
      head + ".e30." + std::string(3, '\0'),
      std::string("\0.\0.\0", 5),
      "...",
      "....",
      std::string(10000, '.'),
      head + "." + std::string(5000, 'A') + sig,
  };
  for (const std::string& token : tokens) {
    SCOPED_TRACE(token.substr(0, 120));
    for (const bool verify : {true, false}) {
      std::error_code ec;
      EXPECT_NO_THROW(decode_compared(token, params::algorithms({"HS256", "none"}), ec,
                                      params::secret(kKey), params::verify(verify),
                                      params::issuer("i"), params::aud("a")));
      EXPECT_TRUE(ec);
    }
  }
}

} // namespace
