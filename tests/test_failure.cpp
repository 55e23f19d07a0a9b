/*
 * Checks the record that decoding fills in when it refuses a token: the code, the condition, the
 * step that failed, the member concerned, the expected and found texts, and the kid and alg read
 * by then. Tokens are built from raw header and payload texts, so one part can be broken while the
 * rest stays valid, and the record is compared with a table row. Refusals run through jwt::decode,
 * a verifier, key sets, a cache, the throwing forms and decode_unverified. Callers own the records
 * and may reuse them, so a passing token must leave them cleared.
 */
#include <jwt/failure.hpp>

#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;
using jwt::failure_step;
using jwt_test::b64url;

// At 36 bytes this is over the 32 that HS256 requires of a key. A shorter value would be refused
// as a key, as the 9-byte "too short" entry further down is, and the tests would stop at the key
// step.
const std::string secret = "failure-test-secret-0123456789abcdef";

/// A token over raw header and payload texts, MACed with HS256 and `key`.
std::string hs256(const std::string& header, const std::string& payload,
                  const std::string& key = secret) {
  // The MAC covers the two encoded segments and the dot between them, which is the signing input
  // JWS defines. Neither text is parsed here, so a payload such as "[1]" or "not json" still gets
  // a matching MAC, and its refusal comes from the content and not from the signature.
  const std::string input = b64url(header) + "." + b64url(payload);
  return input + "." + b64url(jwt_test::openssl_hmac("SHA256", key, input));
}

const std::string plain_header = R"({"alg":"HS256","typ":"JWT"})";
// Differs from plain_header only by its kid, so a row shows by its choice of header whether the
// record should carry "k1" or an empty kid.
const std::string kid_header = R"({"alg":"HS256","typ":"JWT","kid":"k1"})";

/// One refusal and every field of its record.
struct refusal_case {
  const char* name;
  std::string token;
  std::error_code code;
  jwt::condition condition;
  failure_step step;
  // Empty stands for "nothing to report". The kid is expected as JSON text, with its quotes and
  // escapes, while alg is the bare name: "\"k1\"" beside "HS256".
  std::string member, expected, found, kid, alg;
};

// The error code comes back through ec and the record as the return value, so a caller can check
// that the two agree. Each setting of the verifier is broken by at least one row of the table
// below. The clock is fixed at 1000 seconds, which makes "exp":999 one second too old and
// "nbf":1001 one second too early whenever the test runs.
jwt::failure decode_with_record(const std::string& token, std::error_code& ec) {
  jwt::failure why;
  const jwt::verifier v{
      params::algorithms({"HS256"}),
      params::secret(secret),
      params::issuer("https://idp.example"),
      params::audiences({"api", "admin"}),
      params::require({"jti"}),
      params::now(std::chrono::system_clock::time_point(std::chrono::seconds(1000))),
      params::max_size(4096)};
  (void)v.decode(token, ec, params::explain(why));
  return why;
}

TEST(Failure, EachRefusalIsRecordedFieldByField) {
  // Has no closing brace on purpose: a row appends "}" for a payload that meets every claim rule,
  // or more members first, as in good + R"(,"exp":999})". Used with a broken header, it leaves the
  // header as the only thing to refuse.
  const std::string good = R"({"iss":"https://idp.example","aud":"api","jti":"1")";
  // Long enough that the record must cut it: the issuer row expects an opening quote, 60 of the
  // 100 letters and "...", which makes 64 characters and leaves out the closing quote.
  const std::string long_iss(100, 'x');
  const std::vector<refusal_case> cases = {
      {"too long", std::string(5000, 'a'), jwt::DecodeErrc::TokenTooLarge,
       jwt::condition::malformed, failure_step::split, "", "a token of at most 4096 bytes",
       "5000 bytes", "", ""},
      {"one dot", "abc.def", jwt::DecodeErrc::SignatureFormatError, jwt::condition::malformed,
       failure_step::split, "", "three segments separated by two dots", "one dot", "", ""},
      {"no dot", "abc", jwt::DecodeErrc::SignatureFormatError, jwt::condition::malformed,
       failure_step::split, "", "three segments separated by two dots", "no dot", "", ""},
      {"header not an object", b64url("[\"HS256\"]") + ".e30.c2ln",
       jwt::DecodeErrc::AlgorithmHeaderMissing, jwt::condition::malformed, failure_step::header, "",
       "a JSON object", "JSON array", "", ""},
      {"no typ", hs256(R"({"alg":"HS256","kid":"k1"})", good + "}"),
       jwt::DecodeErrc::TypeHeaderMissing, jwt::condition::malformed, failure_step::header, "typ",
       "\"JWT\"", "absent", "\"k1\"", "HS256"},
      {"other typ", hs256(R"({"alg":"HS256","typ":"at+jwt"})", good + "}"),
       jwt::DecodeErrc::TypeMismatch, jwt::condition::malformed, failure_step::header, "typ",
       "\"JWT\"", "\"at+jwt\"", "", "HS256"},
      {"unknown crit", hs256(R"({"alg":"HS256","typ":"JWT","crit":["x"],"x":1})", good + "}"),
       jwt::DecodeErrc::CritHeaderUnsupported, jwt::condition::malformed, failure_step::header,
       "crit", "only extensions the library processes", "[\"x\"]", "", "HS256"},
      {"algorithm not allowed", jwt_test::b64url(R"({"alg":"RS256","typ":"JWT"})") + ".e30.c2ln",
       jwt::VerificationErrc::InvalidAlgorithm, jwt::condition::algorithm_refused,
       failure_step::algorithm, "alg", "\"HS256\"", "\"RS256\"", "", "RS256"},
      {"empty signature", b64url(kid_header) + ".e30.", jwt::DecodeErrc::SignatureFormatError,
       jwt::condition::malformed, failure_step::algorithm, "",
       "a signature segment after the second dot, and no third dot", "an empty signature segment",
       "\"k1\"", "HS256"},
      {"forged", hs256(kid_header, good + "}", "another-secret-0123456789abcdef0123"),
       jwt::VerificationErrc::InvalidSignature, jwt::condition::signature_invalid,
       failure_step::signature, "", "a signature by the key for \"HS256\"",
       "a signature that does not match", "\"k1\"", "HS256"},
      {"payload not JSON", hs256(plain_header, "not json"), jwt::DecodeErrc::JsonParseFailed,
       jwt::condition::malformed, failure_step::payload, "", "one JSON object", "not JSON", "",
       "HS256"},
      {"payload an array", hs256(plain_header, "[1]"), jwt::DecodeErrc::JsonParseFailed,
       jwt::condition::malformed, failure_step::payload, "", "one JSON object", "JSON array", "",
       "HS256"},
      {"payload nested too deep", hs256(plain_header, std::string(300, '[')),
       jwt::DecodeErrc::JsonParseFailed, jwt::condition::malformed, failure_step::payload, "",
       "one JSON object", "JSON nested deeper than 256 levels", "", "HS256"},
      {"header with a NUL byte", hs256(std::string(R"({"alg":"HS256")") + '\0' + "}", "{}"),
       jwt::DecodeErrc::JsonParseFailed, jwt::condition::malformed, failure_step::header, "",
       "one JSON object", "a NUL byte", "", ""},
      {"issuer", hs256(kid_header, R"({"iss":")" + long_iss + R"(","aud":"api","jti":"1"})"),
       jwt::VerificationErrc::InvalidIssuer, jwt::condition::claim_refused, failure_step::claims,
       "iss", "\"https://idp.example\"", "\"" + std::string(60, 'x') + "...", "\"k1\"", "HS256"},
      {"audience", hs256(plain_header, R"({"iss":"https://idp.example","aud":["web"],"jti":"1"})"),
       jwt::VerificationErrc::InvalidAudience, jwt::condition::claim_refused, failure_step::claims,
       "aud", "one of \"api\", \"admin\"", "[\"web\"]", "", "HS256"},
      {"expired", hs256(plain_header, good + R"(,"exp":999})"), jwt::VerificationErrc::TokenExpired,
       jwt::condition::claim_refused, failure_step::claims, "exp",
       "a NumericDate no earlier than 1000", "999", "", "HS256"},
      {"not yet valid", hs256(plain_header, good + R"(,"nbf":1001})"),
       jwt::VerificationErrc::ImmatureSignature, jwt::condition::claim_refused,
       failure_step::claims, "nbf", "a NumericDate no later than 1000", "1001", "", "HS256"},
      {"required claim", hs256(plain_header, R"({"iss":"https://idp.example","aud":"api"})"),
       jwt::VerificationErrc::MissingClaim, jwt::condition::claim_refused, failure_step::claims,
       "jti", "present", "absent", "", "HS256"},
      {"hostile kid", hs256(R"({"alg":"HS256","typ":"JWT","kid":"\u001b[2J"})", "x"),
       jwt::DecodeErrc::JsonParseFailed, jwt::condition::malformed, failure_step::payload, "",
       "one JSON object", "not JSON", "\"\\u001b[2J\"", "HS256"},
  };
  // The trace names the row, and the checks inside are EXPECT, so one wrong field neither hides
  // the other fields nor stops the remaining rows.
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    const jwt::failure why = decode_with_record(c.token, ec);
    EXPECT_EQ(ec, c.code);
    EXPECT_EQ(why.code, c.code);
    EXPECT_EQ(why.condition, c.condition);
    EXPECT_EQ(why.step, c.step);
    EXPECT_EQ(why.member, c.member);
    EXPECT_EQ(why.expected, c.expected);
    EXPECT_EQ(why.found, c.found);
    EXPECT_EQ(why.kid, c.kid);
    EXPECT_EQ(why.alg, c.alg);
    // Found text can come from the token, whose sender chooses its length, so the bound is checked
    // for each row and not just for the long issuer.
    EXPECT_LE(why.found.size(), jwt::failure::max_found_length);
    // rfind with position 0 can match only at the start, so this asks that the description begins
    // with the message of the error code, whatever details follow it.
    EXPECT_EQ(why.describe().rfind(c.code.message(), 0), 0u) << why.describe();
  }
}

TEST(Failure, EveryMissingRequiredClaimIsNamed) {
  // Shows that the list of further missing names is cut too: the 15 characters up to and including
  // the opening quote, 46 letters and "..." make 64, the same length as the cut issuer above.
  const std::string long_name(80, 'n');
  // The member is the first missing name in the order of the required list, and found lists the
  // others. With "sub", "jti", "x" required and only "sub" in the payload, the member is "jti" and
  // found is "absent, as is \"x\"". Two or more others change the wording to "as are".
  const struct {
    std::vector<std::string> required;
    std::string payload, member, found;
  } cases[] = {
      {{"jti"}, R"({"sub":"a"})", "jti", "absent"},
      {{"jti", "nbf", "x"}, R"({"sub":"a"})", "jti", "absent, as are \"nbf\", \"x\""},
      {{"jti", "nbf", "x"}, R"({"nbf":1})", "jti", "absent, as is \"x\""},
      {{"sub", "jti", "x"}, R"({"sub":"a"})", "jti", "absent, as is \"x\""},
      {{"jti", long_name},
       R"({"sub":"a"})",
       "jti",
       "absent, as is \"" + std::string(46, 'n') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    std::error_code ec;
    jwt::failure why;
    (void)jwt::decode(hs256(plain_header, c.payload), params::algorithms({"HS256"}), ec,
                      params::secret(secret), params::require(c.required), params::explain(why));
    EXPECT_EQ(ec, jwt::VerificationErrc::MissingClaim);
    EXPECT_EQ(why.member, c.member);
    EXPECT_EQ(why.expected, "present");
    EXPECT_EQ(why.found, c.found);
  }
}

TEST(Failure, KeyStepNamesTheKidAndTheKindOfKey) {
  std::error_code ec;
  const std::string token = hs256(kid_header, R"({"sub":"a"})");
  // The only entry holds the very secret that made the token's MAC, but under the kid "other". The
  // lookup must still fail for "k1": a key that would verify is not used when the token names a
  // different kid.
  const auto set = jwt::key_set::from_jwks(
      R"({"keys":[{"kty":"oct","kid":"other","k":")" + b64url(secret) + R"("}]})", ec);
  ASSERT_FALSE(ec);
  jwt::failure why;
  (void)jwt::decode(token, params::algorithms({"HS256"}), ec, params::keys(set),
                    params::explain(why));
  EXPECT_EQ(ec, jwt::KeyErrc::KidNotFound);
  EXPECT_EQ(why.step, failure_step::key);
  EXPECT_EQ(why.member, "kid");
  EXPECT_EQ(why.found, "\"k1\"");
  EXPECT_EQ(why.expected, "a key with this kid that verifies \"HS256\"");

  // An RSA public key given for an ES256 token: the record says it is RSA.
  const std::string es_input = b64url(R"({"alg":"ES256","typ":"JWT"})") + ".e30";
  // An ES256 signature is 64 bytes long, so the length is right and the kind of key is what is
  // left to refuse. The same record is passed again and must be filled anew, with "ES256"
  // replacing the "HS256" of the first decode.
  const std::string es_token = es_input + "." + b64url(std::string(64, 'x'));
  (void)jwt::decode(es_token, params::algorithms({"ES256"}), ec,
                    params::key(jwt_test::public_key("rsa2048_public.pem")), params::explain(why));
  ASSERT_TRUE(ec);
  EXPECT_NE(why.found.find("an RSA key"), std::string::npos) << why.describe();
  EXPECT_EQ(why.alg, "ES256");
}

// Through a key set, a kid whose entry was skipped says why, and a kid whose
// key fits another algorithm says what key it is.
TEST(Failure, KidOfASkippedEntrySaysWhy) {
  std::error_code ec;
  const nlohmann::json rsa = jwt_test::public_key("rsa2048_public.pem").to_jwk();
  const nlohmann::json ec_key = jwt_test::public_key("ec256_public.pem").to_jwk();
  // Takes the JWK by value, so setting the kid changes a copy and the same source key can serve
  // for several entries.
  const auto entry = [](nlohmann::json jwk, const char* kid) {
    jwk["kid"] = kid;
    return jwk;
  };
  nlohmann::json small = rsa;
  // 64 bytes are a 512-bit modulus in place of the 2048-bit one. Only "n" changes, so the size is
  // the one reason to skip the entry.
  small["n"] = b64url(std::string(64, '\xff'));
  nlohmann::json curve = ec_key;
  // The coordinates stay those of the P-256 key. The expected reason is the unsupported curve, so
  // the name alone decides and the coordinates are not what gets reported.
  curve["crv"] = "P-192";
  const nlohmann::json public_set = {
      {"keys",
       {entry(rsa, "rsa"), entry(ec_key, "ec"), entry(small, "small"), entry(curve, "curve")}}};
  const nlohmann::json secret_set = {
      {"keys",
       {{{"kty", "oct"}, {"kid", "short"}, {"k", b64url("too short")}},
        {{"kty", "oct"}, {"kid", "hs"}, {"k", b64url(secret)}}}}};
  // Loading succeeds although the set holds two entries that can't be used. They are skipped, not
  // treated as an error of the set, and the reason shows up only when a token asks for one of
  // their kids.
  const jwt::key_set publics = jwt::key_set::from_jwks(public_set.dump(), ec);
  ASSERT_FALSE(ec) << ec.message();
  const jwt::key_set secrets = jwt::key_set::from_jwks(secret_set.dump(), ec, {true, false});
  ASSERT_FALSE(ec) << ec.message();
  // Has the length of an HS256 MAC but matches nothing. That is enough, since each case below is
  // refused while the key is being chosen, before a signature is compared.
  const std::string mac = b64url(std::string(32, 'x'));
  const auto token = [&](const char* alg, const char* kid) {
    return b64url(std::string(R"({"alg":")") + alg + R"(","typ":"JWT","kid":")" + kid + "\"}") +
           ".e30." + mac;
  };
  // An empty skipped code means that no entry with the kid was dropped. The last two rows tell
  // apart a kid that is nowhere in the set, KidNotFound, from one whose key is usable but of
  // another kind: RS256 with the kid "ec" gives KidAlgorithmMismatch and names the EC P-256 key.
  const struct {
    const jwt::key_set* set;
    std::string token;
    std::error_code code, skipped;
    std::string expected, found;
  } cases[] = {
      {&publics, token("RS256", "small"), jwt::KeyErrc::KidNotFound,
       jwt::KeyErrc::RsaModulusTooSmall, "a key with this kid that verifies \"RS256\"",
       "an entry skipped: RSA modulus too small"},
      {&publics, token("ES256", "curve"), jwt::KeyErrc::KidNotFound, jwt::KeyErrc::UnsupportedCurve,
       "a key with this kid that verifies \"ES256\"", "an entry skipped: unsupported curve"},
      {&secrets, token("HS256", "short"), jwt::KeyErrc::KidNotFound, jwt::KeyErrc::SecretTooShort,
       "a key with this kid that verifies \"HS256\"",
       "an entry skipped: secret too short for algorithm"},
      // No entry at all: nothing was skipped.
      {&publics,
       token("RS256", "other"),
       jwt::KeyErrc::KidNotFound,
       {},
       "a key with this kid that verifies \"RS256\"",
       "\"other\""},
      {&publics,
       token("RS256", "ec"),
       jwt::KeyErrc::KidAlgorithmMismatch,
       {},
       "a key with this kid that verifies \"RS256\"",
       "an EC P-256 key"},
  };
  // Three algorithms are allowed for each token, so none is refused at the algorithm step and the
  // lookup by kid is reached.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    jwt::failure why;
    (void)jwt::decode(c.token, params::algorithms({"RS256", "ES256", "HS256"}), ec,
                      params::keys(*c.set), params::explain(why));
    EXPECT_EQ(ec, c.code) << ec.message();
    EXPECT_EQ(why.step, failure_step::key);
    EXPECT_EQ(why.member, "kid");
    EXPECT_EQ(why.skipped, c.skipped) << why.skipped.message();
    EXPECT_EQ(why.expected, c.expected);
    EXPECT_EQ(why.found, c.found);
    // The verifier gives the same record.
    const jwt::verifier v{params::algorithms({"RS256", "ES256", "HS256"}), params::keys(*c.set)};
    jwt::failure by_verifier;
    (void)v.decode(c.token, ec, params::explain(by_verifier));
    // Comparing the descriptions covers the texts in one go; the skipped code is compared on its
    // own because it is a separate field.
    EXPECT_EQ(by_verifier.describe(), why.describe());
    EXPECT_EQ(by_verifier.skipped, why.skipped);
    // So does a cache serving the public set (a cache refuses secret sets).
    if (c.set == &publics) {
      // The callback stands in for a fetch: it returns the same JSON text that built the public
      // set and leaves its error code unset, which reports success. Both key sources thus start
      // from equal entries.
      jwt::jwks_cache cache([&](std::error_code&) { return public_set.dump(); });
      jwt::failure by_cache;
      (void)jwt::decode(c.token, params::algorithms({"RS256", "ES256", "HS256"}), ec,
                        params::keys(cache), params::explain(by_cache));
      EXPECT_EQ(ec, c.code) << ec.message();
      EXPECT_EQ(by_cache.describe(), why.describe());
      EXPECT_EQ(by_cache.skipped, why.skipped);
    }
  }
}

// What a record says of a key, public or private alike, never its material.
TEST(Failure, KindOfKeyIsNamedForPublicAndPrivateKeys) {
  // Public and private halves give the same words. EC keys name their curve, RSA keys give no
  // size, and a default-built key is described as "no key" instead of failing.
  const struct {
    jwt::key k;
    const char* kind;
  } cases[] = {
      {jwt_test::public_key("rsa2048_public.pem"), "an RSA key"},
      {jwt_test::private_key("rsa2048_private.pem"), "an RSA key"},
      {jwt_test::public_key("ec256_public.pem"), "an EC P-256 key"},
      {jwt_test::private_key("ec384_private.pem"), "an EC P-384 key"},
      {jwt_test::private_key("ed25519_private.pem"), "an Ed25519 key"},
      {jwt::key::secret(secret), "an HMAC secret"},
      {jwt::key(), "no key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jwt::detail::key_description(c.k), c.kind);
  }
}

TEST(Failure, ThrowingFormsCarryTheRecordAndKeepTheirMessage) {
  const std::string token = hs256(plain_header, R"({"exp":1})");
  // Takes the base type, so one check serves for both throwing forms. what() must stay the bare
  // message, "token expired", while the details are reached through failure(). The "exp" of 1 lies
  // one second after the epoch, so the real clock will do.
  const auto check = [](const jwt::DecodeError& e) {
    EXPECT_STREQ(e.what(), "token expired");
    EXPECT_EQ(e.failure().code, jwt::VerificationErrc::TokenExpired);
    EXPECT_EQ(e.failure().member, "exp");
    EXPECT_EQ(e.failure().found, "1");
  };
  try {
    (void)jwt::decode(token, params::algorithms({"HS256"}), params::secret(secret));
    // Reached only if nothing was thrown. It is a non-fatal failure, so the verifier and
    // verify_jws forms further down are still tried.
    ADD_FAILURE() << "decode accepted an expired token";
  } catch (const jwt::VerificationError& e) {
    check(e);
  }
  const jwt::verifier v{params::algorithms({"HS256"}), params::secret(secret)};
  try {
    (void)v.decode(token);
    ADD_FAILURE() << "verifier accepted an expired token";
  } catch (const jwt::VerificationError& e) {
    check(e);
  }
  try {
    (void)jwt::verify_jws(token, params::algorithms({"HS384"}), params::secret(secret));
    ADD_FAILURE() << "verify_jws accepted a token of another algorithm";
  } catch (const jwt::VerificationError& e) {
    // The token is expired as well, but its algorithm is not among those allowed, and that is what
    // gets reported: the algorithm is settled first.
    EXPECT_STREQ(e.what(), "invalid algorithm");
    EXPECT_EQ(e.failure().step, failure_step::algorithm);
    EXPECT_EQ(e.failure().found, "\"HS256\"");
  }
}

TEST(Failure, RecordIsClearedForATokenThatPasses) {
  jwt::failure why;
  // Filled with leftovers of an earlier refusal, so the checks below fail if a passing decode
  // merely leaves the record alone.
  why.code = jwt::DecodeErrc::JsonParseFailed;
  why.member = "stale";
  std::error_code ec;
  const std::string token = hs256(plain_header, R"({"sub":"a"})");
  (void)jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::explain(why));
  ASSERT_FALSE(ec);
  EXPECT_FALSE(why.failed());
  EXPECT_TRUE(why.member.empty());
  EXPECT_EQ(why.describe(), "");
  (void)jwt::verify_jws(token, ec, params::algorithms({"HS256"}), params::secret(secret),
                        params::explain(why));
  ASSERT_FALSE(ec);
  EXPECT_FALSE(why.failed());
}

TEST(DecodeUnverified, GivesHeaderAndClaimsOfAnyTokenButMalformedOnes) {
  std::error_code ec;
  // The MAC is made with the key "wrong" and decoding still succeeds, since no key is given.
  // Success here says only that the token is well formed; its header and claims may have been
  // written by anyone.
  const auto forged =
      jwt::dangerous::decode_unverified(hs256(kid_header, R"({"iss":"a"})", "wrong"), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(forged.header.at("kid"), "k1");
  EXPECT_EQ(forged.claims.at("iss"), "a");
  // One byte over the default limit, 1048577 dots in all. A dot count would refuse it too, so the
  // expected TokenTooLarge shows that the size is looked at first.
  const std::string big(jwt::limits::defaults().token_bytes + 1, '.');
  // The rows with a bad payload end in an empty signature and are still refused for the payload,
  // so the empty signature does not stop this function as it stops a verifier. An array as header
  // gives JsonParseFailed here, where the verifier above gives AlgorithmHeaderMissing. With the
  // algorithm name "XX1" the record's alg stays empty.
  const struct {
    std::string token;
    jwt::DecodeErrc code;
    failure_step step;
    std::string expected, found, kid, alg;
  } refused[] = {
      {"abc", jwt::DecodeErrc::SignatureFormatError, failure_step::split,
       "three segments separated by two dots", "no dot", "", ""},
      {b64url(plain_header) + "=.e30.", jwt::DecodeErrc::SegmentNotCanonical, failure_step::header,
       "canonical unpadded Base64URL", "", "", ""},
      {b64url("[1]") + ".e30.", jwt::DecodeErrc::JsonParseFailed, failure_step::header,
       "one JSON object", "JSON array", "", ""},
      {b64url(kid_header) + "." + b64url("{") + ".", jwt::DecodeErrc::JsonParseFailed,
       failure_step::payload, "one JSON object", "not JSON", "\"k1\"", "HS256"},
      {b64url(R"({"alg":"XX1"})") + ".%.", jwt::DecodeErrc::SegmentNotCanonical,
       failure_step::payload, "canonical unpadded Base64URL", "", "", ""},
      {big, jwt::DecodeErrc::TokenTooLarge, failure_step::split, "a token of at most 1048576 bytes",
       std::to_string(big.size()) + " bytes", "", ""},
  };
  for (const auto& c : refused) {
    // Cut to 40 characters because the oversized token would otherwise put over a million dots
    // into the output of a failing test.
    SCOPED_TRACE(c.token.substr(0, 40));
    jwt::failure why;
    why.member = "stale";
    const auto result = jwt::dangerous::decode_unverified(c.token, ec, why);
    EXPECT_EQ(ec, c.code);
    // A refusal gives back neither part. Even when the header was read and only the payload is
    // bad, the header in the result is null, and what was learned of it is found in the record's
    // kid and alg.
    EXPECT_TRUE(result.header.is_null());
    EXPECT_TRUE(result.claims.is_null());
    EXPECT_EQ(why.code, c.code);
    EXPECT_EQ(why.condition, jwt::condition::malformed);
    EXPECT_EQ(why.step, c.step);
    EXPECT_EQ(why.member, "");
    EXPECT_EQ(why.expected, c.expected);
    EXPECT_EQ(why.found, c.found);
    EXPECT_EQ(why.kid, c.kid);
    EXPECT_EQ(why.alg, c.alg);
    EXPECT_EQ(jwt::dangerous::decode_unverified(c.token, ec).claims, result.claims);
    EXPECT_EQ(ec, c.code);
  }
  // The record of a token that a verifier refuses for the same fault is the same.
  const std::string bad_payload = hs256(kid_header, "{");
  // This token carries a matching MAC, so the verifying decode gets past the signature and meets
  // the same broken payload "{" as the unverified one.
  jwt::failure by_verifier;
  (void)jwt::decode(bad_payload, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::explain(by_verifier));
  jwt::failure unverified;
  (void)jwt::dangerous::decode_unverified(bad_payload, ec, unverified);
  EXPECT_EQ(unverified.describe(), by_verifier.describe());
  (void)jwt::dangerous::decode_unverified(hs256(kid_header, "{}"), ec, unverified);
  // The same record held the refusal just before, so this also shows that success clears it.
  EXPECT_FALSE(ec);
  EXPECT_FALSE(unverified.failed());
}

} // namespace
