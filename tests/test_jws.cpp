// jwt::sign_jws and jwt::verify_jws: round trips of binary payloads over
// every algorithm of the table, compact, detached and unencoded ("b64":
// false); the refusals of the order of checks as a table; RFC 7515
// appendix A and RFC 7797 section 4 (whose tokens the RFC prints) verified
// and the deterministic ones made again byte for byte.
#include <jwt/jws.hpp>

#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"
#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;
using jwt::DecodeErrc;
using jwt_test::b64url;
using jwt_test::b64url_decode;

// The three segments of a token (a third "." stays in the last).
std::vector<std::string> segments(const std::string& token) {
  const auto parts = jwt::jwt_object::three_parts(token);
  return {parts[0].to_string(), parts[1].to_string(), parts[2].to_string()};
}

constexpr char nul_and_invalid_utf8[] = "nul \0 inside, then invalid UTF-8 \xff\xfe\xc0\x80";

const std::vector<std::string>& binary_payloads() {
  static const std::vector<std::string> payloads = {
      std::string("\0", 1),
      std::string(nul_and_invalid_utf8, sizeof nul_and_invalid_utf8 - 1),
      std::string(),
      std::string("{\"not\": \"claims\"} with a . and .. dots"),
      std::string(300, '\x80'),
  };
  return payloads;
}

struct mode {
  const char* name;
  bool detached;
  bool b64;
};

constexpr mode modes[] = {
    {"compact", false, true},
    {"detached", true, true},
    {"unencoded", false, false},
    {"unencoded_detached", true, false},
};

// Every algorithm with a signer, every payload, every mode: the token has
// the form of its mode, no "typ", and verifies to the same bytes; a changed
// payload byte fails the signature.
TEST(Jws, RoundTripsEveryAlgorithmAndMode) {
  const jwt::algorithm_range rows = jwt::signing_algorithms();
  for (const jwt::algorithm_info* row = rows.begin(); row != rows.end(); ++row) {
    if (row->alg == jwt::algorithm::NONE) {
      continue;
    }
    const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(row->alg);
    for (const mode& m : modes) {
      for (const std::string& payload : binary_payloads()) {
        SCOPED_TRACE(std::string(row->name) + " " + m.name + " payload of " +
                     std::to_string(payload.size()) + " bytes");
        std::error_code ec;
        const std::string token =
            jwt::sign_jws(payload, ec, params::algorithm(row->alg), params::secret(keys.sign),
                          params::detached(m.detached), params::b64(m.b64));
        if (!m.b64 && !m.detached && payload.find('.') != std::string::npos) {
          EXPECT_EQ(ec, DecodeErrc::UnencodedPayloadHasDot);
          EXPECT_EQ(token, "");
          continue;
        }
        ASSERT_FALSE(ec) << ec.message();
        const std::vector<std::string> seg = segments(token);
        const std::string expected_segment =
            m.detached ? std::string() : (m.b64 ? b64url(payload) : payload);
        EXPECT_EQ(seg[1], expected_segment);
        const nlohmann::json header = nlohmann::json::parse(b64url_decode(seg[0]));
        EXPECT_EQ(header.at("alg"), row->name);
        EXPECT_FALSE(header.contains("typ"));
        EXPECT_EQ(header.contains("b64"), !m.b64);
        EXPECT_EQ(header.contains("crit"), !m.b64);

        const bool as_detached = m.detached || payload.empty();
        const auto verify = [&](const std::string& content, const std::string& text,
                                std::error_code& vec) {
          return as_detached ? jwt::verify_jws(text, vec, params::algorithms({row->name}),
                                               params::secret(keys.verify),
                                               params::detached_payload(content))
                             : jwt::verify_jws(text, vec, params::algorithms({row->name}),
                                               params::secret(keys.verify));
        };
        const jwt::jws got = verify(payload, token, ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(got.payload, payload);
        EXPECT_EQ(got.header.algo(), row->alg);
        EXPECT_EQ(got.header.has_header("b64"), !m.b64);

        // One payload byte changed, in the token or in the detached content.
        std::string altered = payload.empty() ? std::string("x") : payload;
        altered[0] = static_cast<char>(altered[0] ^ 1);
        std::string altered_token = token;
        if (!as_detached) {
          altered_token = seg[0] + "." + (m.b64 ? b64url(altered) : altered) + "." + seg[2];
        }
        verify(altered, altered_token, ec);
        EXPECT_EQ(ec, jwt::condition::signature_invalid) << ec.message();
      }
    }
  }
}

// A parsed jwt::key signs and verifies as its text does, and the header
// members of params::headers are written as given ("typ" only when given;
// "b64" and "crit" belong to params::b64).
TEST(Jws, HeadersAndParsedKeys) {
  const jwt::key priv = jwt_test::private_key("ec256_private.pem");
  const jwt::key pub = jwt_test::public_key("ec256_public.pem");
  std::error_code ec;
  const std::string token = jwt::sign_jws(
      "content", ec, params::algorithm("ES256"), params::key(priv),
      params::headers({{"kid", "k1"}, {"cty", "text/plain"}, {"b64", "x"}, {"crit", "y"}}));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(b64url_decode(segments(token)[0]), R"({"alg":"ES256","cty":"text/plain","kid":"k1"})");
  const jwt::jws got = jwt::verify_jws(token, ec, params::algorithms({"ES256"}), params::key(pub));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.payload, "content");
  EXPECT_EQ(got.header.get_header_value<std::string>("kid"), "k1");
  EXPECT_EQ(got.header.typ_text(), "");

  const std::string typed =
      jwt::sign_jws("content", params::algorithm("ES256"), params::key(priv),
                    params::headers(nlohmann::json{{"typ", "example+jws"}, {"n", 1}}));
  EXPECT_EQ(b64url_decode(segments(typed)[0]), R"({"alg":"ES256","n":1,"typ":"example+jws"})");
  const jwt::jws typed_got = jwt::verify_jws(typed, params::algorithms({"ES256"}),
                                             params::typ({"example+JWS"}), params::key(pub));
  EXPECT_EQ(typed_got.header.typ_text(), "example+jws");
}

// The signing refusals, and the exceptions of the throwing forms.
TEST(Jws, SigningRefusals) {
  const std::string secret(jwt_test::fixture_hmac_secret, 32);
  struct row {
    const char* name;
    std::error_code (*sign)(const std::string& secret);
    std::error_code expected;
  };
  const row table[] = {
      {"unknown algorithm",
       [](const std::string& s) {
         std::error_code ec;
         jwt::sign_jws("p", ec, params::algorithm("HS999"), params::secret(s));
         return ec;
       },
       jwt::AlgorithmErrc::UnsupportedAlgorithm},
      {"none",
       [](const std::string& s) {
         std::error_code ec;
         jwt::sign_jws("p", ec, params::algorithm("none"), params::secret(s));
         return ec;
       },
       jwt::AlgorithmErrc::NoneAlgorithmUsed},
      {"no key",
       [](const std::string&) {
         std::error_code ec;
         jwt::sign_jws("p", ec, params::algorithm("HS256"));
         return ec;
       },
       jwt::AlgorithmErrc::KeyNotFoundErr},
      {"PEM text for HS256",
       [](const std::string&) {
         std::error_code ec;
         jwt::sign_jws("p", ec, params::algorithm("HS256"),
                       params::secret(jwt_test::read_key("rsa2048_private.pem")));
         return ec;
       },
       jwt::AlgorithmErrc::InvalidKeyErr},
      {"public key signs",
       [](const std::string&) {
         std::error_code ec;
         jwt::sign_jws("p", ec, params::algorithm("RS256"),
                       params::key(jwt_test::public_key("rsa2048_public.pem")));
         return ec;
       },
       jwt::AlgorithmErrc::SigningErr},
      {"unencoded compact with a dot",
       [](const std::string& s) {
         std::error_code ec;
         jwt::sign_jws("a.b", ec, params::algorithm("HS256"), params::secret(s),
                       params::b64(false));
         return ec;
       },
       DecodeErrc::UnencodedPayloadHasDot},
      {"header member not UTF-8",
       [](const std::string& s) {
         std::error_code ec;
         jwt::sign_jws("p", ec, params::algorithm("HS256"), params::secret(s),
                       params::headers({{"kid", "\xff"}}));
         return ec;
       },
       jwt::AlgorithmErrc::SigningErr},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.sign(secret), r.expected);
  }
  try {
    jwt::sign_jws("a.b", params::algorithm("HS256"), params::secret(secret), params::b64(false));
    ADD_FAILURE() << "no exception";
  } catch (const jwt::SigningError& e) {
    EXPECT_EQ(e.code(), DecodeErrc::UnencodedPayloadHasDot);
  }
}

// hs256 signs `payload_text` (as it stands in the token) under the header
// JSON `header`, with the fixture secret.
// hs256_segments signs the literal segments `head` "." `signed_payload_text`
// and gives `head` "." `payload_text` "." signature.
std::string hs256_segments(const std::string& head, const std::string& payload_text,
                           const std::string& signed_payload_text) {
  const jwt::key k = jwt::key::secret(std::string(jwt_test::fixture_hmac_secret, 32));
  const jwt::signing_result sig = k.sign(jwt::algorithm::HS256, head + "." + signed_payload_text);
  return head + "." + payload_text + "." + b64url(sig.first);
}

std::string hs256(const std::string& header, const std::string& payload_text,
                  const std::string& signed_payload_text) {
  return hs256_segments(b64url(header), payload_text, signed_payload_text);
}

std::string hs256(const std::string& header, const std::string& payload_text) {
  return hs256(header, payload_text, payload_text);
}

// Every refusal of verify_jws, in the order of checks, with the fixture
// secret: the first failure is the one reported.
TEST(Jws, VerificationRefusals) {
  const std::string secret(jwt_test::fixture_hmac_secret, 32);
  const std::string alg = R"({"alg":"HS256")";
  enum class with { plain, detached, typ_jwt, no_algorithms, max_size_10, none_allowed };
  struct row {
    const char* name;
    std::string token;
    with how;
    std::error_code expected;
  };
  const std::string good = hs256(alg + "}", b64url("x"));
  const std::vector<row> table = {
      {"accepted: any string typ",
       hs256(alg + R"(,"typ":"anything"})", b64url("x")),
       with::plain,
       {}},
      {"accepted: b64 true in crit",
       hs256(alg + R"(,"b64":true,"crit":["b64"]})", b64url("x")),
       with::plain,
       {}},
      {"no algorithms", good, with::no_algorithms, DecodeErrc::EmptyAlgorithmList},
      {"too large", good, with::max_size_10, DecodeErrc::TokenTooLarge},
      {"one dot", b64url(alg + "}") + ".e30", with::plain, DecodeErrc::SignatureFormatError},
      {"header padded", hs256_segments(b64url(alg + "}") + "=", b64url("x"), b64url("x")),
       with::plain, DecodeErrc::SegmentNotCanonical},
      {"header with a newline", hs256_segments(b64url(alg + "}") + "\n", b64url("x"), b64url("x")),
       with::plain, DecodeErrc::SegmentNotCanonical},
      {"header not JSON", hs256("{", b64url("x")), with::plain, DecodeErrc::JsonParseFailed},
      {"typ not a string", hs256(alg + R"(,"typ":5})", b64url("x")), with::plain,
       DecodeErrc::TypeMismatch},
      {"typ other than asked", hs256(alg + R"(,"typ":"at+jwt"})", b64url("x")), with::typ_jwt,
       DecodeErrc::TypeMismatch},
      {"typ missing when asked", good, with::typ_jwt, DecodeErrc::TypeHeaderMissing},
      {"crit empty", hs256(alg + R"(,"crit":[]})", b64url("x")), with::plain,
       DecodeErrc::CritHeaderInvalid},
      {"crit names b64, no b64", hs256(alg + R"(,"crit":["b64"]})", "x"), with::plain,
       DecodeErrc::CritHeaderInvalid},
      {"b64 outside crit", hs256(alg + R"(,"b64":false})", "x"), with::plain,
       DecodeErrc::CritHeaderInvalid},
      {"b64 not a boolean", hs256(alg + R"(,"b64":"false","crit":["b64"]})", "x"), with::plain,
       DecodeErrc::CritHeaderInvalid},
      {"b64 twice in crit", hs256(alg + R"(,"b64":false,"crit":["b64","b64"]})", "x"), with::plain,
       DecodeErrc::CritHeaderInvalid},
      {"crit with a registered name",
       hs256(alg + R"(,"b64":false,"crit":["b64","kid"],"kid":"k"})", "x"), with::plain,
       DecodeErrc::CritHeaderInvalid},
      {"crit with another extension",
       hs256(alg + R"(,"b64":false,"crit":["b64","ext"],"ext":1})", "x"), with::plain,
       DecodeErrc::CritHeaderUnsupported},
      {"crit other extension, typ any",
       hs256(alg + R"(,"crit":["ext"],"ext":1,"typ":"x"})", b64url("x")), with::plain,
       DecodeErrc::CritHeaderUnsupported},
      {"third dot", good + ".x", with::plain, DecodeErrc::SignatureFormatError},
      {"empty signature", b64url(alg + "}") + "." + b64url("x") + ".", with::plain,
       DecodeErrc::SignatureFormatError},
      {"algorithm not allowed",
       b64url(R"({"alg":"RS256"})") + "." + b64url("x") + "." + b64url("s"), with::plain,
       jwt::VerificationErrc::InvalidAlgorithm},
      {"none", b64url(R"({"alg":"none"})") + "." + b64url("x") + ".", with::none_allowed,
       jwt::AlgorithmErrc::NoneAlgorithmUsed},
      {"segment and detached payload", good, with::detached, DecodeErrc::DetachedPayloadConflict},
      {"empty segment, no detached payload", hs256(alg + "}", ""), with::plain,
       DecodeErrc::DetachedPayloadMissing},
      {"signature over other content", hs256(alg + "}", "", b64url("y")), with::detached,
       jwt::VerificationErrc::InvalidSignature},
      {"forged, payload not Base64URL", hs256(alg + "}", "a+b/", "a+c/"), with::plain,
       jwt::VerificationErrc::InvalidSignature},
      {"payload not Base64URL", hs256(alg + "}", "a+b/"), with::plain,
       DecodeErrc::SegmentNotCanonical},
      {"payload with stray bits", hs256(alg + "}", "eR"), with::plain,
       DecodeErrc::SegmentNotCanonical},
      {"unencoded signed as encoded", hs256(alg + R"(,"b64":false,"crit":["b64"]})", "x", "eA"),
       with::plain, jwt::VerificationErrc::InvalidSignature},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    jwt::jws got;
    switch (r.how) {
    case with::plain:
      got = jwt::verify_jws(r.token, ec, params::algorithms({"HS256"}), params::secret(secret));
      break;
    case with::detached:
      got = jwt::verify_jws(r.token, ec, params::algorithms({"HS256"}), params::secret(secret),
                            params::detached_payload("x"));
      break;
    case with::typ_jwt:
      got = jwt::verify_jws(r.token, ec, params::algorithms({"HS256"}), params::secret(secret),
                            params::typ({"JWT"}));
      break;
    case with::no_algorithms:
      got = jwt::verify_jws(r.token, ec, params::secret(secret));
      break;
    case with::max_size_10:
      got = jwt::verify_jws(r.token, ec, params::algorithms({"HS256"}), params::secret(secret),
                            params::max_size(10));
      break;
    case with::none_allowed:
      got = jwt::verify_jws(r.token, ec, params::algorithms({"HS256", "none"}),
                            params::secret(secret));
      break;
    }
    EXPECT_EQ(ec, r.expected) << ec.message();
    if (ec) {
      EXPECT_EQ(got.payload, "");
    } else {
      EXPECT_EQ(got.payload, "x");
    }
  }
}

// The throwing form throws what decode's throws for the code; decode itself
// still refuses what is not a JWT, a "b64" token among them.
TEST(Jws, ThrowingFormAndDecodeUnchanged) {
  const std::string secret(jwt_test::fixture_hmac_secret, 32);
  const std::string forged = hs256(R"({"alg":"HS256"})", b64url("x"), b64url("y"));
  EXPECT_THROW(jwt::verify_jws(forged, params::algorithms({"HS256"}), params::secret(secret)),
               jwt::VerificationError);
  const std::string detached = hs256(R"({"alg":"HS256"})", "");
  try {
    jwt::verify_jws(detached, params::algorithms({"HS256"}), params::secret(secret));
    ADD_FAILURE() << "no exception";
  } catch (const jwt::VerificationError&) {
    ADD_FAILURE() << "a DecodeErrc throws DecodeError";
  } catch (const jwt::DecodeError& e) {
    EXPECT_EQ(e.code(), DecodeErrc::DetachedPayloadMissing);
  }

  std::error_code ec;
  const std::string unencoded =
      jwt::sign_jws("{}", params::algorithm("HS256"), params::secret(secret), params::b64(false),
                    params::headers({{"typ", "JWT"}}));
  jwt::decode(unencoded, params::algorithms({"HS256"}), ec, params::secret(secret));
  EXPECT_EQ(ec, DecodeErrc::CritHeaderUnsupported);
  const std::string bytes = jwt::sign_jws("{}", params::algorithm("HS256"), params::secret(secret));
  jwt::decode(bytes, params::algorithms({"HS256"}), ec, params::secret(secret));
  EXPECT_EQ(ec, DecodeErrc::TypeHeaderMissing);
}

// RFC 7515 appendix A: every example verifies as a JWS of its bytes (A.1's
// header with its line breaks and "typ" included), and the deterministic
// A.2 (RS256) is made again byte for byte from the payload bytes.
TEST(Jws, Rfc7515AppendixA) {
  const std::string dir = std::string(JWT_TEST_KEYS_DIR) + "/../rfc7515/";
  std::map<std::string, std::string> v;
  std::ifstream in(dir + "vectors.txt");
  std::string name;
  std::string value;
  while (in >> name >> value) {
    v[name] = value;
  }
  ASSERT_TRUE(v.count("a1_token") && v.count("a2_token") && v.count("a4_token"));
  const std::string claims = b64url_decode(segments(v["a1_token"])[1]);
  std::error_code ec;
  const jwt::jws a1 = jwt::verify_jws(v["a1_token"], ec, params::algorithms({"HS256"}),
                                      params::secret(b64url_decode(v["a1_hs256_key"])));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(a1.payload, claims);
  EXPECT_EQ(a1.header.typ_text(), "JWT");
  struct row {
    const char* token;
    const char* alg;
    const char* public_pem;
  };
  for (const row& r : {row{"a2_token", "RS256", "a2_rs256_public.pem"},
                       row{"a3_token", "ES256", "a3_es256_public.pem"},
                       row{"a4_token", "ES512", "a4_es512_public.pem"}}) {
    SCOPED_TRACE(r.token);
    const jwt::jws got =
        jwt::verify_jws(v[r.token], ec, params::algorithms({r.alg}),
                        params::secret(jwt_test::read_test_file(dir + r.public_pem)));
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.payload, b64url_decode(segments(v[r.token])[1]));
  }
  EXPECT_EQ(jwt::sign_jws(b64url_decode(segments(v["a2_token"])[1]), params::algorithm("RS256"),
                          params::secret(jwt_test::read_test_file(dir + "a2_rs256_private.pem"))),
            v["a2_token"]);
}

// RFC 7797 section 4: 4.1 (encoded) and 4.2 (unencoded, detached) as the
// RFC prints them, verified and made again byte for byte.
TEST(Jws, Rfc7797Section4) {
  const std::string key = b64url_decode(
      "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow");
  const std::string encoded =
      "eyJhbGciOiJIUzI1NiJ9.JC4wMg.5mvfOroL-g7HyqJoozehmsaqmvTYGEq5jTI1gVvoEoQ";
  const std::string unencoded = "eyJhbGciOiJIUzI1NiIsImI2NCI6ZmFsc2UsImNyaXQiOlsiYjY0Il19.."
                                "A5dxf2s96_n5FLueVuW1Z_vh161FwXZC4YLPff6dmDY";
  std::error_code ec;
  EXPECT_EQ(
      jwt::verify_jws(encoded, ec, params::algorithms({"HS256"}), params::secret(key)).payload,
      "$.02");
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(jwt::verify_jws(unencoded, ec, params::algorithms({"HS256"}), params::secret(key),
                            params::detached_payload("$.02"))
                .payload,
            "$.02");
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(jwt::sign_jws("$.02", params::algorithm("HS256"), params::secret(key)), encoded);
  EXPECT_EQ(jwt::sign_jws("$.02", params::algorithm("HS256"), params::secret(key),
                          params::b64(false), params::detached(true)),
            unencoded);
}

// Hostile tokens: every truncation of a genuine token, and every byte
// replaced by a character the parser treats specially, gives an error code
// and never an exception; no token but the genuine one verifies.
TEST(Jws, EveryAlteredTokenIsRefusedWithACode) {
  const std::string secret(jwt_test::fixture_hmac_secret, 32);
  std::error_code ec;
  const std::string tokens[] = {
      jwt::sign_jws(std::string("a\0b", 3), ec, params::algorithm("HS256"), params::secret(secret),
                    params::headers({{"kid", "k"}})),
      jwt::sign_jws("unencoded", ec, params::algorithm("HS256"), params::secret(secret),
                    params::b64(false)),
  };
  ASSERT_FALSE(ec);
  const char replacements[] = {'.', '\0', '\xff', '=', '+', 'A', '"', '{'};
  for (const std::string& token : tokens) {
    SCOPED_TRACE(token);
    const auto refused = [&](const std::string& text) {
      std::error_code vec;
      EXPECT_NO_THROW(
          jwt::verify_jws(text, vec, params::algorithms({"HS256"}), params::secret(secret)));
      EXPECT_TRUE(vec) << text;
    };
    for (std::size_t n = 0; n < token.size(); ++n) {
      refused(token.substr(0, n));
      for (const char c : replacements) {
        if (token[n] != c) {
          std::string altered = token;
          altered[n] = c;
          refused(altered);
        }
      }
    }
  }
}

} // namespace
