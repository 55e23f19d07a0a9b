// jwt::dpop: proofs made and verified over every key type, the refusals of
// verify_proof as one table of hostile proofs (each built and signed here
// member by member), the "htu" comparison, make_proof's refusals, bound,
// and the "dpop" category.
#include <jwt/dpop.hpp>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>
#include <jwt/memory_replay_cache.hpp>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"
#include "support/token_segments.hpp"

namespace {

using jwt::DpopErrc;
using jwt_test::b64url;
using jwt_test::b64url_decode;
using jwt_test::private_key;
using jwt_test::segments;
using std::chrono::seconds;
using std::chrono::system_clock;

// The clock of the proofs and checks: this run's time, since the in-memory
// replay cache drops ids by the system clock.
const long long kNow =
    std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
        .count();
// good_parts writes these values into the proof and good_expectations asks for the same ones, so a
// row that changes one side alone produces the mismatch it tests.
const char* const kHtu = "https://server.example.com/token";
// kAth below is the hash of exactly this text. Changing one without the other makes the unchanged
// proof fail with AthMismatch.
const char* const kAccessToken = "Kz~8mXK1EalYznwH-LC-1fBAo.4Ljp~zsPE_NeO.gxU";

// Takes seconds since the epoch, the unit of an "iat" claim, so tests can do plain integer
// arithmetic on kNow.
system_clock::time_point at(long long s) {
  return system_clock::time_point(seconds(s));
}

// Text that is not JSON makes parse throw, and GoogleTest reports that as a failure of the running
// test.
nlohmann::json decoded(const std::string& segment) {
  return nlohmann::json::parse(b64url_decode(segment));
}

// The Base64URL SHA-256 of the access token, as RFC 9449 section 7.1 prints
// it for this token.
const char* const kAth = "fUHyO2r2Z3DZ53EsNrWBb0xWXoaNy59IiKCAqksmQEo";

// A proof taken apart: what the table changes before it is signed.
struct parts {
  // Holds its own copy of the public key under "jwk" and its own "alg". Neither follows later
  // changes to signer or alg below, which lets a row make header and signature disagree.
  nlohmann::json header;
  nlohmann::json claims;
  // Replacing this key alone leaves the first key's jwk in the header, which gives a proof signed
  // by a key other than the one it names.
  jwt::key signer;
  // The algorithm that really signs. The rows "alg ES384 over a P-256 jwk" and "alg none" change
  // the header text alone, so the signature beneath is still ES256.
  jwt::algorithm alg = jwt::algorithm::ES256;
  bool raw_payload = false; // claims holds the payload text as a string
};

// Builds the compact form from the parts as they stand and checks nothing about them, so a
// contradictory header or a broken payload still gets a real signature. A refusal then comes from
// the rule under test and not from a bad signature.
std::string sign(const parts& p) {
  const std::string input = b64url(p.header.dump()) + "." +
                            b64url(p.raw_payload ? p.claims.get<std::string>() : p.claims.dump());
  // A failed signing is recorded with EXPECT because the ASSERT macros return without a value and
  // cannot be used in a function that returns a string.
  auto [sig, ec] = p.signer.sign(p.alg, input);
  EXPECT_FALSE(ec) << ec.message();
  return input + "." + b64url(sig);
}

// The baseline proof, which good_expectations accepts unchanged. Its jti is a constant, so two
// proofs built from it count as a replay when they meet the same cache; tests that share a cache
// have to set another jti.
parts good_parts() {
  parts p;
  p.signer = private_key("ec256_private.pem");
  // to_jwk without an argument gives the public members. The row "jwk with d" passes true to get
  // the private ones.
  p.header = {{"typ", "dpop+jwt"}, {"alg", "ES256"}, {"jwk", p.signer.to_jwk()}};
  p.claims = {{"jti", "e1j3V_bKic8-LAEB"},
              {"htm", "POST"},
              {"htu", kHtu},
              {"iat", kNow},
              {"ath", kAth},
              {"nonce", "eyJ7S_zG.eyJH0-Z.HX4w-7v"}};
  return p;
}

// The counterpart of good_parts. The cache is held by pointer, so it has to outlive the returned
// object; each call gets the same stopped clock.
jwt::dpop::expectations good_expectations(jwt::replay_cache* cache) {
  jwt::dpop::expectations want;
  want.htm = "POST";
  want.htu = kHtu;
  want.access_token = kAccessToken;
  want.nonce = "eyJ7S_zG.eyJH0-Z.HX4w-7v";
  want.replay = cache;
  // The clock stands still at kNow, which makes the window edges exact: an iat 60 s away passes
  // and one 61 s away fails, however long the run takes.
  want.clock = [] { return at(kNow); };
  return want;
}

struct hostile_row {
  const char* name;
  // Receives both sides, since some rules can be reached only through what the verifier expects,
  // such as the accepted algorithms or a narrower iat window.
  std::function<void(parts&, jwt::dpop::expectations&)> change;
  std::error_code code; // cleared: accepted
};

// Each row departs from the accepted baseline in the one respect its name gives, so the expected
// code belongs to a single rule. Rows with an empty code are accepted and mark where a rule stops,
// for example a "htu" that differs only in its query. A new row should keep to one difference, or
// the order of the checks decides its code.
std::vector<hostile_row> hostile_rows() {
  using P = parts&;
  using W = jwt::dpop::expectations&;
  // Rows capture this lambda by value because they outlive the function. The second key is read
  // when the row runs, not when the table is built.
  const auto other = [] { return private_key("ec256b_private.pem"); };
  return {
      {"the proof as made", [](P, W) {}, {}},
      {"jwk with d", [](P p, W) { p.header["jwk"] = p.signer.to_jwk(true); }, DpopErrc::JwkPrivate},
      {"jwk with p only", [](P p, W) { p.header["jwk"]["p"] = "AQAB"; }, DpopErrc::JwkPrivate},
      {"oct jwk",
       [](P p, W) {
         // 43 characters is the length of 32 bytes in unpadded Base64URL (256 bits / 6, rounded
         // up), so the member has the form of a real secret. Since "k" is the secret itself, the
         // expected code is the one for private material.
         p.header["jwk"] = {{"kty", "oct"}, {"k", std::string(43, 'A')}};
       },
       DpopErrc::JwkPrivate},
      {"oct jwk without k",
       [](P p, W) {
         // With no "k" there is no secret to object to, so the same key type is reported as an
         // invalid jwk and not as a private one.
         p.header["jwk"] = {{"kty", "oct"}};
       },
       DpopErrc::JwkInvalid},
      {"jwk not on the curve", [](P p, W) { p.header["jwk"]["y"] = p.header["jwk"]["x"]; },
       DpopErrc::JwkInvalid},
      {"jwk absent", [](P p, W) { p.header.erase("jwk"); }, DpopErrc::JwkMissing},
      {"jwk a string", [](P p, W) { p.header["jwk"] = "{}"; }, DpopErrc::JwkMissing},
      {"typ JWT", [](P p, W) { p.header["typ"] = "JWT"; }, DpopErrc::TypeInvalid},
      {"typ in other case", [](P p, W) { p.header["typ"] = "DPoP+JWT"; }, DpopErrc::TypeInvalid},
      {"typ absent", [](P p, W) { p.header.erase("typ"); }, DpopErrc::TypeInvalid},
      {"typ a number", [](P p, W) { p.header["typ"] = 1; }, DpopErrc::TypeInvalid},
      {"crit",
       [](P p, W) {
         // The header named here is added on the next line, so the refusal cannot be put down to a
         // crit entry that names an absent member.
         p.header["crit"] = {"exp"};
         p.header["exp"] = 1;
       },
       jwt::DecodeErrc::CritHeaderUnsupported},
      {"HS256 with an oct jwk",
       [](P p, W) {
         // The HMAC is correct for the very secret that the header carries, so a verifier that
         // took its key from the jwk without checking the algorithm would accept this proof. The
         // jwk also holds "k", yet the expected code is InvalidAlgorithm and not JwkPrivate: the
         // algorithm is judged before the jwk.
         p.signer = jwt::key::secret(std::string(32, 'k'));
         p.alg = jwt::algorithm::HS256;
         p.header["alg"] = "HS256";
         p.header["jwk"] = {{"kty", "oct"}, {"k", b64url(std::string(32, 'k'))}};
       },
       jwt::VerificationErrc::InvalidAlgorithm},
      {"HS256 in the accepted list", [](P, W w) { w.algorithms = {jwt::algorithm::HS256}; },
       DpopErrc::AlgorithmNotAsymmetric},
      {"none in the accepted list",
       [](P, W w) {
         // The proof is signed with ES256, which is in the list, and is still refused: one
         // unsuitable entry spoils the whole list, whatever the proof uses.
         w.algorithms = {jwt::algorithm::ES256, jwt::algorithm::NONE};
       },
       DpopErrc::AlgorithmNotAsymmetric},
      {"ES256 outside the accepted list", [](P, W w) { w.algorithms = {jwt::algorithm::EdDSA}; },
       jwt::VerificationErrc::InvalidAlgorithm},
      {"alg none", [](P p, W) { p.header["alg"] = "none"; },
       jwt::VerificationErrc::InvalidAlgorithm},
      {"alg ES384 over a P-256 jwk", [](P p, W) { p.header["alg"] = "ES384"; },
       DpopErrc::KeyAlgorithmMismatch},
      {"alg RS256 over an EC jwk", [](P p, W) { p.header["alg"] = "RS256"; },
       DpopErrc::KeyAlgorithmMismatch},
      {"signed by another key than the jwk", [other](P p, W) { p.signer = other(); },
       jwt::AlgorithmErrc::VerificationErr},
      {"payload an array", [](P p, W) { p.claims = nlohmann::json::array({1}); },
       DpopErrc::ClaimsInvalid},
      {"payload not JSON",
       [](P p, W) {
         // The text stops after the colon, so it is an object with no value and no closing brace.
         p.claims = "{\"htm\":";
         // Without this flag sign would dump the string with quotes and escapes around it, and the
         // payload would be valid JSON.
         p.raw_payload = true;
       },
       DpopErrc::ClaimsInvalid},
      {"htm GET", [](P p, W) { p.claims["htm"] = "GET"; }, DpopErrc::HtmMismatch},
      {"htm in lower case", [](P p, W) { p.claims["htm"] = "post"; }, DpopErrc::HtmMismatch},
      {"htm absent", [](P p, W) { p.claims.erase("htm"); }, DpopErrc::HtmMismatch},
      {"htu another path", [](P p, W) { p.claims["htu"] = "https://server.example.com/tokens"; },
       DpopErrc::HtuMismatch},
      {"htu another host", [](P p, W) { p.claims["htu"] = "https://server.example.org/token"; },
       DpopErrc::HtuMismatch},
      {"htu http", [](P p, W) { p.claims["htu"] = "http://server.example.com/token"; },
       DpopErrc::HtuMismatch},
      {"htu path in upper case",
       [](P p, W) { p.claims["htu"] = "https://server.example.com/TOKEN"; }, DpopErrc::HtuMismatch},
      {"htu a number", [](P p, W) { p.claims["htu"] = 1; }, DpopErrc::HtuMismatch},
      {"htu absent", [](P p, W) { p.claims.erase("htu"); }, DpopErrc::HtuMismatch},
      {"htu relative", [](P p, W) { p.claims["htu"] = "/token"; }, DpopErrc::HtuMismatch},
      {"htu differing in the query only",
       [](P p, W w) {
         // The two queries differ and only the expected URI has a fragment, so acceptance shows
         // that both parts are dropped on both sides before the comparison.
         p.claims["htu"] = std::string(kHtu) + "?a=1";
         w.htu = std::string(kHtu) + "?a=2#f";
       },
       {}},
      {"htu with a space in its query",
       [](P p, W) { p.claims["htu"] = std::string(kHtu) + "?a b"; }, DpopErrc::HtuMismatch},
      {"htu and the request both ftp",
       [](P p, W w) {
         // Both sides hold the same text, so a plain string comparison would match. normalise_uri
         // returns an empty string for this scheme, and two empty results must not count as equal.
         p.claims["htu"] = "ftp://server.example.com/token";
         w.htu = "ftp://server.example.com/token";
       },
       DpopErrc::HtuMismatch},
      {"htu with upper-case scheme and host",
       [](P p, W) { p.claims["htu"] = "HTTPS://Server.EXAMPLE.com/token"; },
       {}},
      {"htu with the default port and a dot segment",
       [](P p, W) { p.claims["htu"] = "https://server.example.com:443/a/../token"; },
       {}},
      {"htu with another port",
       [](P p, W) { p.claims["htu"] = "https://server.example.com:8443/token"; },
       DpopErrc::HtuMismatch},
      {"iat 61 s past", [](P p, W) { p.claims["iat"] = kNow - 61; }, DpopErrc::IatOutOfWindow},
      {"iat 61 s ahead", [](P p, W) { p.claims["iat"] = kNow + 61; }, DpopErrc::IatOutOfWindow},
      {"iat 60 s past and ahead", [](P p, W) { p.claims["iat"] = kNow - 60; }, {}},
      {"iat a day past", [](P p, W) { p.claims["iat"] = kNow - 86400; }, DpopErrc::IatOutOfWindow},
      {"iat a string", [](P p, W) { p.claims["iat"] = std::to_string(kNow); },
       DpopErrc::IatOutOfWindow},
      {"iat absent", [](P p, W) { p.claims.erase("iat"); }, DpopErrc::IatOutOfWindow},
      {"iat inside a narrower window",
       [](P p, W w) {
         // Five seconds ahead is well inside the 60 s that the rows above accept, so only the
         // window of 4 s set on the next line can refuse it.
         p.claims["iat"] = kNow + 5;
         w.iat_window = seconds(4);
       },
       DpopErrc::IatOutOfWindow},
      {"ath of another token", [](P p, W) { p.claims["ath"] = b64url(std::string(32, 'x')); },
       DpopErrc::AthMismatch},
      {"ath absent", [](P p, W) { p.claims.erase("ath"); }, DpopErrc::AthMismatch},
      {"ath absent and no token expected",
       [](P p, W w) {
         p.claims.erase("ath");
         // An empty expected token turns the "ath" requirement off. The row before shows that the
         // same absence is refused while a token is expected.
         w.access_token.clear();
       },
       {}},
      {"nonce of another", [](P p, W) { p.claims["nonce"] = "stale"; }, DpopErrc::NonceMismatch},
      {"nonce absent", [](P p, W) { p.claims.erase("nonce"); }, DpopErrc::NonceMismatch},
      {"jti absent", [](P p, W) { p.claims.erase("jti"); }, DpopErrc::JtiMissing},
      {"jti empty", [](P p, W) { p.claims["jti"] = ""; }, DpopErrc::JtiMissing},
      {"jti a number", [](P p, W) { p.claims["jti"] = 7; }, DpopErrc::JtiMissing},
  };
}

// Runs the table with a new cache, proof and set of expectations for each row, so that no row
// depends on the ones before it.
TEST(DpopVerify, EachRuleRefusesItsHostileProof) {
  // One value serves all the accepted rows because none of them changes the signing key or the
  // jwk.
  const std::string thumbprint = private_key("ec256_private.pem").thumbprint();
  for (const hostile_row& row : hostile_rows()) {
    SCOPED_TRACE(row.name);
    // The rows share one jti. A cache kept across them would refuse each accepted row after the
    // first as a replay.
    jwt::memory_replay_cache cache(16);
    parts p = good_parts();
    jwt::dpop::expectations want = good_expectations(&cache);
    row.change(p, want);
    std::error_code ec;
    const std::string got = jwt::dpop::verify_proof(sign(p), want, ec);
    EXPECT_EQ(ec, row.code) << ec.message();
    // A refusal has to return an empty string as well as a code, so a caller that forgets to look
    // at ec does not get a thumbprint.
    EXPECT_EQ(got, row.code ? std::string() : thumbprint);
  }
}

// Claims texts written by hand: the flat shape make_proof writes and the
// texts around it, which the JSON parser reads and judges the same way.
TEST(DpopVerify, ClaimsTextsGiveTheVerdictsOfTheirJson) {
  const std::string now = std::to_string(kNow);
  // Leaves out htm and iat, which the rows write themselves. There is no comma at the end, so
  // whatever is passed to claims has to begin with one.
  const std::string members = std::string("\"jti\":\"e1j3V_bKic8-LAEB\",\"htu\":\"") + kHtu +
                              "\",\"ath\":\"" + kAth + "\",\"nonce\":\"eyJ7S_zG.eyJH0-Z.HX4w-7v\"";
  const auto claims = [&members](const std::string& rest) { return "{" + members + rest + "}"; };
  const std::string htm = ",\"htm\":\"POST\"";
  std::string many;
  // Together with jti, htu, ath, nonce, htm and iat, these make a payload of 26 members.
  for (int i = 0; i < 20; ++i) {
    many += ",\"m" + std::to_string(i) + "\":\"v\"";
  }
  const struct {
    const char* name;
    std::string text;
    std::error_code code;
  } rows[] = {
      {"flat", claims(htm + ",\"iat\":" + now), {}},
      {"whitespace between the tokens",
       " {\n\t\"jti\" : \"e1j3V_bKic8-LAEB\" ,\r\"htm\":\"POST\",\"htu\":\"" + std::string(kHtu) +
           "\",\"ath\":\"" + kAth + "\",\"nonce\":\"eyJ7S_zG.eyJH0-Z.HX4w-7v\", \"iat\" : " + now +
           " } \n",
       {}},
      {"htm escaped", claims(",\"htm\":\"P\\u004fST\",\"iat\":" + now), {}},
      {"htm a number", claims(",\"htm\":5,\"iat\":" + now), DpopErrc::HtmMismatch},
      {"htm repeated, the last one right",
       claims(",\"htm\":\"GET\",\"htm\":\"POST\",\"iat\":" + now),
       {}},
      {"htm repeated, the last one wrong",
       claims(",\"htm\":\"POST\",\"htm\":\"GET\",\"iat\":" + now), DpopErrc::HtmMismatch},
      {"iat with a fraction", claims(htm + ",\"iat\":" + now + ".5"), {}},
      {"iat with an exponent", claims(htm + ",\"iat\":" + now + "e0"), {}},
      {"iat of 16 digits", claims(htm + ",\"iat\":1000000000000000"), DpopErrc::IatOutOfWindow},
      {"iat negative", claims(htm + ",\"iat\":-" + now), DpopErrc::IatOutOfWindow},
      {"iat zero", claims(htm + ",\"iat\":0"), DpopErrc::IatOutOfWindow},
      {"iat a string", claims(htm + ",\"iat\":\"" + now + "\""), DpopErrc::IatOutOfWindow},
      {"iat with a leading zero", claims(htm + ",\"iat\":0" + now), DpopErrc::ClaimsInvalid},
      {"members of other types",
       claims(htm + ",\"iat\":" + now + ",\"cnf\":{\"a\":[1,true]},\"b\":null,\"c\":false"),
       {}},
      {"a member of non-ASCII text", claims(htm + ",\"iat\":" + now + ",\"x\":\"\xc3\xa9\""), {}},
      {"more members than the scan holds", claims(htm + ",\"iat\":" + now + many), {}},
      {"empty object", "{}", DpopErrc::HtmMismatch},
      {"text after the object", claims(htm + ",\"iat\":" + now) + "x", DpopErrc::ClaimsInvalid},
      {"NUL after the object", claims(htm + ",\"iat\":" + now) + std::string(1, '\0'),
       DpopErrc::ClaimsInvalid},
      {"a comma before the end", claims(htm + ",\"iat\":" + now + ","), DpopErrc::ClaimsInvalid},
      {"a raw control byte in a string", claims(htm + ",\"iat\":" + now + ",\"x\":\"a\tb\""),
       DpopErrc::ClaimsInvalid},
      {"an unterminated string", "{" + members + htm + ",\"x\":\"abc", DpopErrc::ClaimsInvalid},
      {"invalid UTF-8", claims(htm + ",\"iat\":" + now + ",\"x\":\"\xc3\""),
       DpopErrc::ClaimsInvalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The accepted rows repeat one jti, so each row needs a cache that has not seen it.
    jwt::memory_replay_cache cache(16);
    parts p = good_parts();
    // The text goes into the proof byte for byte. Parsing and dumping it would lose the
    // whitespace, the escapes and the repeated members that the rows are about.
    p.claims = row.text;
    p.raw_payload = true;
    std::error_code ec;
    (void)jwt::dpop::verify_proof(sign(p), good_expectations(&cache), ec);
    EXPECT_EQ(ec, row.code) << ec.message();
  }
}

// One cache lives through the whole test, so the order of the calls matters: each step depends on
// which ids the earlier ones left in it.
TEST(DpopVerify, ReplayedJtiIsRefusedAndRefusalsKeepTheirJti) {
  jwt::memory_replay_cache cache(16);
  jwt::dpop::expectations want = good_expectations(&cache);
  const std::string proof = sign(good_parts());
  std::error_code ec;
  // This acceptance stores the jti, and the same text is refused two lines further down for that
  // reason alone.
  EXPECT_FALSE(jwt::dpop::verify_proof(proof, want, ec).empty());
  EXPECT_FALSE(ec);
  EXPECT_TRUE(jwt::dpop::verify_proof(proof, want, ec).empty());
  EXPECT_EQ(ec, DpopErrc::JtiReplayed);
  // Another jti from the same key is new.
  parts again = good_parts();
  again.claims["jti"] = "another";
  EXPECT_FALSE(jwt::dpop::verify_proof(sign(again), want, ec).empty());
  EXPECT_FALSE(ec);
  // A refused proof does not use up its jti.
  parts late = good_parts();
  // The id is sent twice, first with a wrong htm and then with the right one. If verify_proof
  // stored the jti before judging the other claims, the second call would fail with JtiReplayed.
  late.claims["jti"] = "late";
  late.claims["htm"] = "GET";
  EXPECT_TRUE(jwt::dpop::verify_proof(sign(late), want, ec).empty());
  late.claims["htm"] = "POST";
  EXPECT_FALSE(jwt::dpop::verify_proof(sign(late), want, ec).empty());
  EXPECT_FALSE(ec);
}

// A replay cache that cannot answer.
struct broken_cache final : jwt::replay_cache {
  // Returns false and sets an error at once, which lets the test tell a failing store from an id
  // that was already there. The verifier has to report this error and not JtiReplayed.
  bool insert(jwt::string_view, system_clock::time_point expiry, std::error_code& ec) override {
    last_expiry = expiry;
    ec = std::make_error_code(std::errc::connection_refused);
    return false;
  }
  // Keeps what the verifier passed in, because the expiry appears nowhere in its result.
  system_clock::time_point last_expiry;
};

// Checks what passes through the cache interface in both directions: the expiry handed to it and
// the error that comes back.
TEST(DpopVerify, ReplayCacheFailureAndExpiryReachTheCaller) {
  broken_cache cache;
  jwt::dpop::expectations want = good_expectations(&cache);
  // Differs from the 60 s that applies when nothing is set, so the expiry below shows that the
  // configured window is the one used.
  want.iat_window = seconds(30);
  parts p = good_parts();
  p.claims["iat"] = kNow - 10;
  std::error_code ec;
  EXPECT_TRUE(jwt::dpop::verify_proof(sign(p), want, ec).empty());
  EXPECT_EQ(ec, std::errc::connection_refused);
  // The expiry counts from iat, not from the clock: kNow - 10 + 30 is kNow + 20, the last second
  // at which the proof is still inside its window. Counting from the clock would give kNow + 30.
  EXPECT_EQ(cache.last_expiry, at(kNow - 10 + 30));
}

TEST(DpopVerify, TextThatIsNoProofGivesACode) {
  const jwt::dpop::expectations want = good_expectations(nullptr);
  const std::string good = sign(good_parts());
  // The texts cover missing and surplus segments, a signature cut by three characters, a jwk of
  // nested arrays, and segments that are NUL bytes. That last string needs its length of 5, as the
  // constructor would otherwise stop at the first NUL.
  for (const std::string& text :
       {std::string(), std::string("."), std::string(".."), std::string("a.b.c"),
        good.substr(0, good.size() - 3), good + ".x", std::string("\0.\0.\0", 5),
        b64url("{\"alg\":\"ES256\",\"typ\":\"dpop+jwt\",\"jwk\":[[[[[[]]]]]]}") + ".e30.AA"}) {
    std::error_code ec;
    EXPECT_TRUE(jwt::dpop::verify_proof(text, want, ec).empty());
    // Any code will do here; which one depends on the check that each text reaches first.
    EXPECT_TRUE(ec);
  }
}

// The proof keys: one per key type, with the algorithm make_proof picks.
struct key_row {
  const char* file;
  // The name expected in the header. Both Edwards curves share one name, so the jwk has to tell
  // them apart.
  const char* alg;
};

// Leaves options.alg unset, so make_proof has to choose the algorithm from the key. Each proof is
// taken apart and checked member by member, then given to verify_proof, so an error that both
// functions share would still show in the members.
TEST(DpopMake, ProofsOfEveryKeyTypeVerify) {
  const key_row rows[] = {{"rsa2048_private.pem", "RS256"}, {"ec256_private.pem", "ES256"},
                          {"ec384_private.pem", "ES384"},   {"ec521_private.pem", "ES512"},
                          {"ed25519_private.pem", "EdDSA"}, {"ed448_private.pem", "EdDSA"}};
  // Shared by all the keys, so an id that repeats from one proof to the next is caught.
  std::set<std::string> jtis;
  for (const key_row& row : rows) {
    SCOPED_TRACE(row.file);
    const jwt::key k = private_key(row.file);
    jwt::dpop::proof_options options;
    options.access_token = kAccessToken;
    options.nonce = "n";
    // The extra 900 ms show that iat is cut down to whole seconds: kNow is expected below, while
    // rounding would give kNow + 1.
    options.clock = [] { return at(kNow) + std::chrono::milliseconds(900); };
    std::error_code ec;
    const std::string proof = jwt::dpop::make_proof(k, "GET", kHtu, ec, options);
    // Stops the test here, because the segments read below do not exist without a proof.
    ASSERT_FALSE(ec) << ec.message();
    const auto seg = segments(proof);
    ASSERT_EQ(seg.size(), 3u);
    const nlohmann::json header = decoded(seg[0]);
    EXPECT_EQ(header["typ"], "dpop+jwt");
    EXPECT_EQ(header["alg"], row.alg);
    // Compared as a whole with the public form, so a private member that slipped into the header
    // would fail this line.
    EXPECT_EQ(header["jwk"], k.to_jwk(false));
    const nlohmann::json claims = decoded(seg[1]);
    EXPECT_EQ(claims["htm"], "GET");
    EXPECT_EQ(claims["htu"], kHtu);
    EXPECT_EQ(claims["iat"], kNow);
    EXPECT_EQ(claims["ath"], kAth);
    EXPECT_EQ(claims["nonce"], "n");
    const std::string jti = claims["jti"].get<std::string>();
    // The id carries 16 bytes before encoding.
    EXPECT_EQ(b64url_decode(jti).size(), 16u);
    EXPECT_TRUE(jtis.insert(jti).second);

    jwt::memory_replay_cache cache(4);
    jwt::dpop::expectations want = good_expectations(&cache);
    // The baseline expects POST and a longer nonce, so both are replaced by what this proof was
    // made with. The URI, the token and the clock already agree.
    want.htm = "GET";
    want.nonce = "n";
    EXPECT_EQ(jwt::dpop::verify_proof(proof, want, ec), k.thumbprint());
    EXPECT_FALSE(ec) << ec.message();
  }
}

// Covers both forms of make_proof: the one that sets a code, and the one that throws, which has to
// carry the same code.
TEST(DpopMake, RefusesKeysAndAlgorithmsThatCannotMakeAProof) {
  struct row {
    const char* name;
    jwt::key k;
    jwt::algorithm alg;
    std::error_code code;
  };
  // UNKN leaves the choice to make_proof, so in those rows the key alone causes the refusal. The
  // last row is accepted and shows that an RSA key, for which RS256 is picked, can also be used
  // with PS512 on request.
  const row rows[] = {
      {"secret", jwt::key::secret(std::string(32, 's')), jwt::algorithm::UNKN,
       DpopErrc::SymmetricKey},
      {"empty key", jwt::key(), jwt::algorithm::UNKN, jwt::AlgorithmErrc::KeyNotFoundErr},
      {"public key", jwt_test::public_key("ec256_public.pem"), jwt::algorithm::UNKN,
       jwt::AlgorithmErrc::SigningErr},
      {"HS256 asked", private_key("ec256_private.pem"), jwt::algorithm::HS256,
       DpopErrc::AlgorithmNotAsymmetric},
      {"none asked", private_key("ec256_private.pem"), jwt::algorithm::NONE,
       DpopErrc::AlgorithmNotAsymmetric},
      {"ES384 for P-256", private_key("ec256_private.pem"), jwt::algorithm::ES384,
       DpopErrc::KeyAlgorithmMismatch},
      {"RSA-PSS key (no JWK form)", private_key("rsapss2048_private.pem"), jwt::algorithm::UNKN,
       DpopErrc::KeyAlgorithmMismatch},
      {"PS512 for RSA", private_key("rsa2048_private.pem"), jwt::algorithm::PS512, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    jwt::dpop::proof_options options;
    options.alg = r.alg;
    std::error_code ec;
    const std::string proof = jwt::dpop::make_proof(r.k, "GET", kHtu, ec, options);
    EXPECT_EQ(ec, r.code) << ec.message();
    // Holds in both directions: a refusal gives no text, and success gives some.
    EXPECT_EQ(proof.empty(), static_cast<bool>(r.code));
    if (r.code) {
      // A call that returns normally is reported by ADD_FAILURE. An exception of another type is
      // not caught here and fails the test by itself.
      try {
        (void)jwt::dpop::make_proof(r.k, "GET", kHtu, options);
        ADD_FAILURE() << "no exception";
      } catch (const jwt::SigningError& e) {
        EXPECT_EQ(e.code(), r.code);
      }
    }
  }
}

// An empty result stands for a refused URI. In "/%7euser/%2f/%2E/b", %7e becomes ~, %2f stays
// escaped as %2F since decoding it would add a separator, and %2E becomes a dot that is then
// removed as a segment, so decoding has to come before dot removal. Port 443 is dropped for https
// but kept for http, and 99999 is above the largest port, 65535. The host is put in lower case,
// while user info and path keep theirs.
TEST(DpopUri, NormalFormsCompareAsTheRequestUri) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://a.example/", "https://a.example/"},
      {"HTTPS://A.Example", "https://a.example/"},
      {"https://a.example:443/x?q=1#f", "https://a.example/x"},
      {"http://a.example:80/x", "http://a.example/x"},
      {"http://a.example:443/x", "http://a.example:443/x"},
      {"https://a.example:/x", "https://a.example/x"},
      {"https://a.example:08443/x", "https://a.example:8443/x"},
      {"https://a.example/%7euser/%2f/%2E/b", "https://a.example/~user/%2F/b"},
      {"https://a.example/a/b/../../c/./d", "https://a.example/c/d"},
      {"https://a.example/a/b/../../../c", "https://a.example/c"},
      {"https://User@A.example/P", "https://User@a.example/P"},
      {"https://[::1]:8443/p", "https://[::1]:8443/p"},
      {"https://a.example#frag", "https://a.example/"},
      {"ftp://a.example/", ""},
      {"https:/a.example/", ""},
      {"https:///path", ""},
      {"https://a.example:99999/", ""},
      {"https://a.example:8x/", ""},
      {"https://a.example/%zz", ""},
      {"https://a.example/%4", ""},
      {"https://a example/", ""},
      {"https://[::1/", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(jwt::dpop::normalise_uri(row.first), row.second) << row.first;
  }
}

// Only a "jkt" string inside a "cnf" object that equals the whole thumbprint binds. Other shapes
// of the claims give false and do not throw. The row with two empty strings matters most: they are
// equal, yet must not count as bound.
TEST(DpopBound, TheAccessTokenNamesTheProofKey) {
  const std::string jkt = private_key("ec256_private.pem").thumbprint();
  const struct {
    const char* name;
    nlohmann::json claims;
    std::string thumbprint;
    bool bound;
  } rows[] = {
      {"bound", {{"cnf", {{"jkt", jkt}}}}, jkt, true},
      {"another key",
       {{"cnf", {{"jkt", jkt}}}},
       private_key("ec256b_private.pem").thumbprint(),
       false},
      {"a prefix", {{"cnf", {{"jkt", jkt.substr(0, 10)}}}}, jkt, false},
      {"empty thumbprint", {{"cnf", {{"jkt", ""}}}}, "", false},
      {"no cnf", {{"sub", "x"}}, jkt, false},
      {"cnf a string", {{"cnf", jkt}}, jkt, false},
      {"jkt an array", {{"cnf", {{"jkt", {jkt}}}}}, jkt, false},
      {"cnf in upper case", {{"CNF", {{"jkt", jkt}}}}, jkt, false},
      {"claims an array", nlohmann::json::array({jkt}), jkt, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(jwt::dpop::bound(row.claims, row.thumbprint), row.bound) << row.name;
  }
  // The same question asked through the payload type, which has its own way of storing claims.
  jwt::jwt_payload payload;
  payload.add_claim("cnf", nlohmann::json{{"jkt", jkt}});
  EXPECT_TRUE(jwt::dpop::bound(payload, jkt));
  // One character too many must fail, as the prefix row above does for one that is too short.
  EXPECT_FALSE(jwt::dpop::bound(payload, jkt + "A"));
}

TEST(DpopErrors, EveryCodeHasAMessageAndACondition) {
  std::set<std::string> messages;
  // Walks the numeric values from 1 up to JtiReplayed, so a new code is covered only if its value
  // lies in that range.
  for (int v = 1; v <= static_cast<int>(DpopErrc::JtiReplayed); ++v) {
    const std::error_code ec = static_cast<DpopErrc>(v);
    EXPECT_EQ(ec.category().name(), std::string("dpop"));
    // insert reports false for a text it already holds, so two codes with the same message fail
    // here.
    EXPECT_TRUE(messages.insert(ec.message()).second) << ec.message();
    // A category that does not map a value returns a condition in its own category, so a code
    // without a mapping would show "dpop" here.
    EXPECT_EQ(ec.default_error_condition().category(), jwt::get_condition_category()) << v;
  }
  // Comparing a code with a condition asks the categories whether they are equivalent, which is
  // how callers can test for a kind of failure without listing codes. One code stands for each of
  // four conditions.
  EXPECT_EQ(std::error_code(DpopErrc::JtiReplayed), jwt::condition::claim_refused);
  EXPECT_EQ(std::error_code(DpopErrc::JwkPrivate), jwt::condition::key_unusable);
  EXPECT_EQ(std::error_code(DpopErrc::TypeInvalid), jwt::condition::malformed);
  EXPECT_EQ(std::error_code(DpopErrc::AlgorithmNotAsymmetric), jwt::condition::algorithm_refused);
}

} // namespace
