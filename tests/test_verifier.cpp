#include <jwt/verifier.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "support/decode_compare.hpp"
#include "support/decode_exceptions.hpp"
#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;
using namespace std::chrono_literals;
using jwt::DecodeErrc;
using jwt::VerificationErrc;
using jwt_test::b64url;
using jwt_test::decode_compared;

const std::string secret = "verifier-test-secret-0123456789";
const std::string hs256_header = b64url(R"({"alg":"HS256","typ":"JWT"})");

std::string hs256_input(const std::string& payload_json) {
  return hs256_header + "." + b64url(payload_json);
}

/// An HS256 token over a raw payload text, MACed with `key`.
std::string hs256(const std::string& payload_json, const std::string& key = secret) {
  const std::string input = hs256_input(payload_json);
  return input + "." + b64url(jwt_test::openssl_hmac("SHA256", key, input));
}

/// forged keeps the header and the signature of `genuine` and puts another payload in.
std::string forged(const std::string& genuine, const std::string& payload_segment) {
  const auto parts = jwt::jwt_object::three_parts(genuine);
  return parts[0].to_string() + "." + payload_segment + "." + parts[2].to_string();
}

constexpr std::int64_t t0 = 1'700'000'000;
std::chrono::system_clock::time_point at(std::int64_t second) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(second));
}

// The claim parameters give the same verdicts through jwt::decode and a
// verifier (decode_compared), at a fixed time, with the key as text and
// parsed.
TEST(Verifier, ClaimParametersAgreeWithDecode) {
  const struct {
    std::string payload;
    std::error_code expected;
  } rows[] = {
      {R"({"iss":"a","aud":"api","sub":"alice","iat":1699999990,"exp":1700000100})", {}},
      {R"({"iss":"b","aud":["web","api"],"sub":"alice","iat":1699999990,"exp":1700000100})", {}},
      {R"({"iss":"c","aud":"api","sub":"alice","iat":1699999990,"exp":1700000100})",
       VerificationErrc::InvalidIssuer},
      {R"({"iss":"a","aud":"web","sub":"alice","iat":1699999990,"exp":1700000100})",
       VerificationErrc::InvalidAudience},
      {R"({"iss":"a","aud":"api","sub":"bob","iat":1699999990,"exp":1700000100})",
       VerificationErrc::InvalidSubject},
      {R"({"iss":"a","aud":"api","sub":"alice","iat":1699999990})", VerificationErrc::MissingClaim},
      {R"({"iss":"a","aud":"api","sub":"alice","iat":1699990000,"exp":1700000100})",
       VerificationErrc::TokenTooOld},
      {R"({"iss":"a","aud":"api","sub":"alice","iat":1700000100,"exp":1700000100})",
       VerificationErrc::InvalidIssuedAt},
      {R"({"iss":"a","aud":"api","sub":"alice","iat":1699999990,"exp":1699999900})",
       VerificationErrc::TokenExpired},
  };
  const jwt::key parsed = jwt::key::secret(secret);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.payload);
    const std::string token = hs256(r.payload);
    std::error_code ec;
    const auto expectations = [&](const auto& key) {
      (void)decode_compared(token, params::algorithms({"HS256"}), ec, key,
                            params::issuers({"a", "b"}), params::audiences({"api", "admin"}),
                            params::sub("alice"), params::require({"exp", "iat"}),
                            params::max_age(5min), params::leeway(10s), params::now(at(t0)),
                            params::max_size(4096));
      return ec;
    };
    EXPECT_EQ(expectations(params::secret(secret)), r.expected) << ec.message();
    EXPECT_EQ(expectations(params::key(parsed)), r.expected) << ec.message();
  }
}

// params::now fixes the time of every check: expiry is tested without sleeping.
TEST(Verifier, FixedTime) {
  const std::string token = hs256(R"({"exp":1700000000,"nbf":1699999000})");
  for (const auto& [when, expected] : std::vector<std::pair<std::int64_t, std::error_code>>{
           {t0, {}},
           {t0 + 1, VerificationErrc::TokenExpired},
           {t0 - 1000, {}},
           {t0 - 1001, VerificationErrc::ImmatureSignature},
       }) {
    SCOPED_TRACE(when);
    std::error_code ec;
    decode_compared(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::now(at(when)));
    EXPECT_EQ(ec, expected);
    // A fraction of a second is truncated: 1700000000.9 is second 1700000000.
    decode_compared(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::now(at(when) + 900ms));
    EXPECT_EQ(ec, expected);
  }
  // Leeway from a duration widens the window.
  std::error_code ec;
  decode_compared(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                  params::now(at(t0 + 30)), params::leeway(30s));
  EXPECT_FALSE(ec) << ec.message();
  decode_compared(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                  params::now(at(t0 + 31)), params::leeway(30s));
  EXPECT_EQ(ec, VerificationErrc::TokenExpired);
}

// A clock function is read once per decode, whatever the number of time
// checks, and only when claims are checked.
TEST(Verifier, ClockFunctionIsReadOncePerDecode) {
  int calls = 0;
  const jwt::verifier v{params::algorithms({"HS256"}), params::secret(secret), params::max_age(1h),
                        params::clock([&calls] {
                          ++calls;
                          return at(t0);
                        })};
  const std::string token = hs256(R"({"exp":1700000000,"nbf":1699999000,"iat":1699999000})");
  std::error_code ec;
  for (int i = 0; i < 3; ++i) {
    v.decode(token, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
  EXPECT_EQ(calls, 3);
  v.decode(forged(token, b64url("{}")), ec);
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature);
  EXPECT_EQ(calls, 3) << "no claim is checked for a forgery";
  // An empty function is the system clock.
  const jwt::verifier system{params::algorithms({"HS256"}), params::secret(secret),
                             params::clock({})};
  system.decode(token, ec);
  EXPECT_EQ(ec, VerificationErrc::TokenExpired);
}

// max_size refuses a longer token before anything else but the empty allowed list.
TEST(Verifier, MaximumSize) {
  const std::string token = hs256(R"({"sub":"x"})");
  std::error_code ec;
  decode_compared(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                  params::max_size(token.size()));
  EXPECT_FALSE(ec) << ec.message();
  const auto obj = decode_compared(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                                   params::max_size(token.size() - 1));
  EXPECT_EQ(ec, DecodeErrc::TokenTooLarge);
  EXPECT_EQ(ec.message(), "token too large");
  EXPECT_EQ(obj.header().algo(), jwt::algorithm::NONE) << "nothing is decoded";
  // Any text beyond the limit, whether or not it is a token, and whatever
  // else would be wrong with it.
  decode_compared(std::string(100, '.'), params::algorithms({"RS256"}), ec, params::max_size(99),
                  params::verify(false));
  EXPECT_EQ(ec, DecodeErrc::TokenTooLarge);
  decode_compared(token, params::algorithms(std::vector<std::string>{}), ec, params::max_size(1));
  EXPECT_EQ(ec, DecodeErrc::EmptyAlgorithmList);
  jwt_test::expect_decode_exception(
      [&] {
        return decode_compared(token, params::algorithms({"HS256"}), params::secret(secret),
                               params::max_size(10));
      },
      DecodeErrc::TokenTooLarge, false);
}

// The signature is checked before the payload is read. Forgeries of a
// genuine token, whatever claims they carry, all get the signature failure
// and an object holding the header only: an expired forgery is no "expired"
// token, and guesses of the expected issuer, audience, subject or time window
// cannot be told apart without the key.
TEST(Verifier, SignatureBeforeClaims) {
  const std::string rsa_private = jwt_test::read_key("rsa2048_private.pem");
  const std::string rsa_public = jwt_test::read_key("rsa2048_public.pem");
  jwt::jwt_object rs{params::algorithm("RS256"), params::secret(rsa_private),
                     params::payload({{"iss", "auth"}, {"aud", "api"}, {"sub", "alice"}})};
  const std::string rs_genuine = rs.signature();
  const std::string hs_genuine = hs256(R"({"iss":"auth","aud":"api","sub":"alice"})");

  const std::vector<std::string> guesses = {
      R"({"iss":"auth", "aud":"api","sub":"alice"})", // every expectation guessed right
      R"({"iss":"wrong","aud":"api","sub":"alice"})",
      R"({"iss":"auth","aud":"wrong","sub":"alice"})",
      R"({"iss":"auth","aud":"api","sub":"wrong"})",
      R"({"iss":"auth","aud":"api","sub":"alice","exp":1})",
      R"({"iss":"auth","aud":"api","sub":"alice","nbf":99999999999})",
      R"({"iss":"auth","aud":"api","sub":"alice","iat":"x"})",
      R"({"iss":"auth","aud":"api"})",
      R"({"exp":1,"EXP":2})",
      R"([1,2,3])",
      "not json",
  };
  const struct {
    const char* alg;
    const std::string& genuine;
    std::string key;
    std::error_code mismatch;
  } families[] = {
      {"HS256", hs_genuine, secret, VerificationErrc::InvalidSignature},
      {"RS256", rs_genuine, rsa_public, jwt::AlgorithmErrc::VerificationErr},
  };
  for (const auto& f : families) {
    SCOPED_TRACE(f.alg);
    std::error_code ec;
    decode_compared(f.genuine, params::algorithms({f.alg}), ec, params::secret(f.key),
                    params::issuer("auth"), params::aud("api"), params::sub("alice"),
                    params::max_age(1h), params::require({"exp"}), params::now(at(t0)));
    EXPECT_EQ(ec, VerificationErrc::MissingClaim) << "the genuine token reaches the claims";
    for (const std::string& guess : guesses) {
      SCOPED_TRACE(guess);
      const auto obj = decode_compared(
          forged(f.genuine, b64url(guess)), params::algorithms({f.alg}), ec, params::secret(f.key),
          params::issuer("auth"), params::aud("api"), params::sub("alice"), params::max_age(1h),
          params::require({"exp"}), params::now(at(t0)));
      EXPECT_EQ(ec, f.mismatch) << ec.message();
      EXPECT_EQ(ec, jwt::condition::signature_invalid);
      EXPECT_EQ(obj.header().algo(), jwt::str_to_alg(f.alg));
      EXPECT_TRUE(obj.payload().create_json_obj().empty()) << "the payload is not read";
    }
  }
}

// Key text with several allowed algorithms: the verifier builds the key of
// the text once per allowed algorithm and gives, for a token of each, what
// jwt::decode gives when it reads the text for that token.
TEST(Verifier, KeyTextForEachAllowedAlgorithm) {
  const struct {
    const char* name;
    std::string text;
  } texts[] = {
      {"hmac secret", secret},
      {"rsa public", jwt_test::read_key("rsa2048_public.pem")},
      {"rsa private", jwt_test::read_key("rsa2048_private.pem")},
      {"ec public", jwt_test::read_key("ec256_public.pem")},
      {"ed25519 public", jwt_test::read_key("ed25519_public.pem")},
      {"P-384 public", jwt_test::read_key("ec384_public.pem")},
      {"empty", ""},
  };
  // Each token, and the one text of the table that verifies it.
  const struct {
    const char* alg;
    std::string signer;
    const char* verified_by;
  } tokens[] = {
      {"HS256", secret, "hmac secret"},
      {"RS256", jwt_test::read_key("rsa2048_private.pem"), "rsa public"},
      {"PS256", jwt_test::read_key("rsa2048_private.pem"), "rsa public"},
      {"ES256", jwt_test::read_key("ec256_private.pem"), "ec public"},
      {"EdDSA", jwt_test::read_key("ed25519_private.pem"), "ed25519 public"},
  };
  const auto allowed = params::algorithms({"HS256", "RS256", "PS256", "ES256", "EdDSA"});
  for (const auto& t : tokens) {
    jwt::jwt_object obj{params::algorithm(t.alg), params::secret(t.signer),
                        params::payload({{"sub", "alice"}})};
    const std::string token = obj.signature();
    for (const auto& k : texts) {
      SCOPED_TRACE(std::string(t.alg) + " with " + k.name);
      std::error_code ec;
      decode_compared(token, allowed, ec, params::secret(k.text), params::sub("bob"));
      if (std::string(k.name) == t.verified_by) {
        EXPECT_EQ(ec, VerificationErrc::InvalidSubject) << ec.message();
      } else {
        // Another key or a key that cannot serve the algorithm, never
        // the claims.
        EXPECT_TRUE(ec == jwt::condition::signature_invalid || ec == jwt::condition::key_unusable)
            << ec.message();
      }
    }
  }
}

// A forged 16 MB token is refused by a default verifier for its size alone;
// without the bound it costs the MAC over its bytes and nothing that depends
// on what its payload holds (the benchmark measures the time; here every
// shape gets the same verdict and leaves the payload unread).
TEST(Verifier, LargeForgeriesOfAnyShape) {
  constexpr std::size_t size = 16u << 20;
  std::string members = "{";
  while (members.size() < size) {
    members += "\"m" + std::to_string(members.size()) + "\":0,";
  }
  members.back() = '}';
  const std::vector<std::pair<const char*, std::string>> payloads = {
      {"one long string", "{\"a\":\"" + std::string(size, 'x') + "\"}"},
      {"many members", members},
      {"deep nesting", std::string(size, '[')},
      {"not JSON", std::string(size, '!')},
  };
  const std::string genuine = hs256(R"({"sub":"x"})");
  const jwt::verifier bounded{params::algorithms({"HS256"}), params::secret(secret)};
  const jwt::verifier unbounded{params::algorithms({"HS256"}), params::secret(secret),
                                params::limits(jwt::limits::unlimited())};
  for (const auto& p : payloads) {
    SCOPED_TRACE(p.first);
    const std::string segment = p.second == std::string(size, '!') ? p.second : b64url(p.second);
    const std::string token = forged(genuine, segment);
    std::error_code ec;
    const auto refused = bounded.decode(token, ec);
    EXPECT_EQ(ec, jwt::DecodeErrc::TokenTooLarge);
    EXPECT_TRUE(refused.payload().create_json_obj().empty());
    const auto obj = unbounded.decode(token, ec);
    EXPECT_EQ(ec, VerificationErrc::InvalidSignature);
    EXPECT_TRUE(obj.payload().create_json_obj().empty());
  }
}

// An empty HMAC secret never verifies (a service whose secret variable
// is unset must not accept tokens anyone can MAC), through the key text and
// the parsed key alike, and never signs.
TEST(Verifier, EmptyHmacSecretIsNoKey) {
  for (const char* alg : {"HS256", "HS384", "HS512"}) {
    SCOPED_TRACE(alg);
    const std::string input =
        b64url(std::string(R"({"alg":")") + alg + R"(","typ":"JWT"})") + "." + b64url("{}");
    const std::string digest = std::string("SHA") + (alg + 2);
    const std::string token =
        input + "." + b64url(jwt_test::openssl_hmac(digest.c_str(), "", input));
    std::error_code ec;
    const auto obj = decode_compared(token, params::algorithms({alg}), ec, params::secret(""));
    EXPECT_EQ(ec, jwt::AlgorithmErrc::KeyNotFoundErr);
    EXPECT_EQ(ec, jwt::condition::key_unusable);
    EXPECT_TRUE(obj.payload().create_json_obj().empty());
    decode_compared(token, params::algorithms({alg}), ec, params::key(jwt::key::secret("")));
    EXPECT_EQ(ec, jwt::AlgorithmErrc::KeyNotFoundErr);
    // verify(false) skips the claims, never the key.
    decode_compared(token, params::algorithms({alg}), ec, params::secret(""),
                    params::verify(false));
    EXPECT_EQ(ec, jwt::AlgorithmErrc::KeyNotFoundErr);

    // Signing with the empty secret is refused the same way, text or parsed.
    for (const jwt::jwt_object& obj :
         {jwt::jwt_object{params::algorithm(alg), params::secret("")},
          jwt::jwt_object{params::algorithm(alg), params::key(jwt::key::secret(""))}}) {
      EXPECT_EQ(obj.signature(ec), "");
      EXPECT_EQ(ec, jwt::AlgorithmErrc::KeyNotFoundErr);
    }
  }
  // For RSA an empty text is a key of the wrong kind, as before.
  jwt::jwt_object rs{params::algorithm("RS256"),
                     params::secret(jwt_test::read_key("rsa2048_private.pem"))};
  std::error_code ec;
  decode_compared(rs.signature(), params::algorithms({"RS256"}), ec, params::secret(""));
  EXPECT_EQ(ec, jwt::AlgorithmErrc::VerificationErr);
}

// Parameters are copied at construction; copies of a verifier decode alike.
TEST(Verifier, OwnsItsParametersAndCopies) {
  std::string key_text = secret;
  std::string issuer = "auth";
  const jwt::verifier v{params::algorithms({"HS256"}), params::secret(key_text),
                        params::issuer(issuer)};
  key_text.assign(key_text.size(), '?');
  issuer = "other";
  const std::string token = hs256(R"({"iss":"auth"})");
  std::error_code ec;
  v.decode(token, ec);
  EXPECT_FALSE(ec) << ec.message();
  const jwt::verifier copy = v;
  copy.decode(token, ec);
  EXPECT_FALSE(ec) << ec.message();
  // A dirty code on entry is cleared.
  ec = DecodeErrc::JsonParseFailed;
  const auto obj = copy.decode(token, ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(obj.payload().get_claim_value<std::string>("iss"), "auth");
  EXPECT_NO_THROW((void)copy.decode(token));
}

// The canonical header is recognised without decoding it; any other spelling
// of the same header decodes to the same result.
TEST(Verifier, HeaderSpellings) {
  const std::string payload = b64url(R"({"sub":"x"})");
  // The canonical spelling is taken only under a typ policy that accepts "JWT".
  {
    const std::string token = hs256(R"({"sub":"x"})");
    std::error_code ec;
    decode_compared(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::typ({"at+jwt"}));
    EXPECT_EQ(ec, DecodeErrc::TypeMismatch);
    decode_compared(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::typ({"at+jwt", "application/jwt"}));
    EXPECT_FALSE(ec) << ec.message();
  }
  for (const std::string& header : {std::string(R"({"alg":"HS256","typ":"JWT"})"),
                                    std::string(R"({"typ":"JWT","alg":"HS256"})"),
                                    std::string(R"({ "alg": "HS256", "typ": "jwt" })"),
                                    std::string(R"({"alg":"hs256","typ":"JWT","kid":"1"})")}) {
    SCOPED_TRACE(header);
    const std::string input = b64url(header) + "." + payload;
    const std::string token = input + "." + b64url(jwt_test::openssl_hmac("SHA256", secret, input));
    std::error_code ec;
    const auto obj =
        decode_compared(token, params::algorithms({"HS256"}), ec, params::secret(secret));
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(obj.header().algo(), jwt::algorithm::HS256);
    // What jwt_header::decode makes of the text itself, members and all.
    jwt::jwt_header direct;
    direct.decode(b64url(header), ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(obj.header().create_json_obj(), direct.create_json_obj());
  }
}

} // namespace
