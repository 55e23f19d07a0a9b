// The examples of RFC 7515 Appendix A (A.1 HS256, A.2 RS256, A.3 ES256, A.4
// ES512, A.5 unsecured), with their keys converted from the RFC's JWKs to PEM
// by tests/rfc7515/make_fixtures.py, which checks every published signature
// with python3-cryptography and PyJWT first.
//
// Each token is decoded with the result that this library's rules give: A.1
// and A.5 carry an "exp" of 2011, A.2 to A.4 have no "typ" in their header
// (which a signed token must carry by default; params::typ_optional(true)
// lets them through), A.5 is unsigned. So that the
// cryptography is proven where decoding stops at the header, every signature
// is also checked by the verifier directly, through the PEM text and through a
// parsed jwt::key, and the deterministic ones (HMAC, RSA PKCS #1 v1.5) are
// reproduced byte for byte.
#include <jwt/jwt.hpp>

#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"

namespace {

using jwt_test::b64url;
using jwt_test::b64url_decode;

const std::string vectors_dir = std::string(JWT_TEST_KEYS_DIR) + "/../rfc7515/";

// A fixture of tests/rfc7515.
std::string read_file(const std::string& name) {
  return jwt_test::read_test_file(vectors_dir + name);
}

// vectors.txt: one "name value" pair a line.
const std::map<std::string, std::string>& vectors() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t;
    std::ifstream in(vectors_dir + "vectors.txt");
    std::string name;
    std::string value;
    while (in >> name >> value) {
      t[name] = value;
    }
    return t;
  }();
  return table;
}

std::string published(const std::string& name) {
  const auto it = vectors().find(name);
  EXPECT_NE(it, vectors().end()) << name << " missing from vectors.txt";
  return it == vectors().end() ? std::string() : it->second;
}

struct split_token {
  std::string signing_input;
  std::string signature;
};

split_token split(const std::string& token) {
  const auto second = token.find('.', token.find('.') + 1);
  return {token.substr(0, second), token.substr(second + 1)};
}

// The claims of A.1, A.2, A.3 and A.5.
void expect_joe_claims(const jwt::jwt_payload& payload) {
  const nlohmann::json& claims = payload.create_json_obj();
  EXPECT_EQ(claims, nlohmann::json::parse(R"({"iss":"joe","exp":1300819380,
                                              "http://example.com/is_root":true})"));
}

jwt::key public_key(const std::string& pem) {
  std::error_code ec;
  jwt::key k = jwt::key::public_pem(pem, ec);
  EXPECT_FALSE(ec) << ec.message();
  return k;
}

TEST(Rfc7515, A1HmacSha256) {
  const std::string token = published("a1_token");
  const std::string secret = b64url_decode(published("a1_hs256_key"));
  ASSERT_EQ(secret.size(), 64u);

  std::error_code ec;
  auto obj =
      jwt::decode(token, jwt::params::algorithms({"HS256"}), ec, jwt::params::secret(secret));
  EXPECT_EQ(ec, jwt::VerificationErrc::TokenExpired);
  EXPECT_EQ(obj.header().algo(), jwt::algorithm::HS256);
  expect_joe_claims(obj.payload());

  obj = jwt::decode(token, jwt::params::algorithms({"HS256"}), ec, jwt::params::secret(secret),
                    jwt::params::verify(false));
  EXPECT_FALSE(ec) << ec.message();
  expect_joe_claims(obj.payload());

  obj = jwt::decode(token, jwt::params::algorithms({"HS256"}), ec,
                    jwt::params::key(jwt::key::secret(secret)), jwt::params::verify(false));
  EXPECT_FALSE(ec) << ec.message();

  // The signature over the RFC's own bytes (with their CRLF line breaks).
  const split_token parts = split(token);
  EXPECT_EQ(jwt::HMACSign<jwt::algo::HS256>::verify(secret, parts.signing_input, parts.signature),
            jwt::verification_result(true, std::error_code()));
  const jwt::signing_result mac =
      jwt::HMACSign<jwt::algo::HS256>::sign(secret, parts.signing_input);
  ASSERT_FALSE(mac.second) << mac.second.message();
  EXPECT_EQ(b64url(mac.first), parts.signature);

  // Another key does not verify it.
  std::string other = secret;
  other[0] = static_cast<char>(other[0] ^ 1);
  obj = jwt::decode(token, jwt::params::algorithms({"HS256"}), ec, jwt::params::secret(other),
                    jwt::params::verify(false));
  EXPECT_EQ(ec, jwt::VerificationErrc::InvalidSignature);
}

// A.2 to A.4: signed tokens whose header is {"alg":"..."} alone.
struct asymmetric_vector {
  const char* name;
  const char* token;
  const char* allowed;
  jwt::algorithm alg;
  const char* public_pem;
  jwt::verification_result (*verify)(jwt::string_view, jwt::string_view, jwt::string_view);
};

const asymmetric_vector asymmetric_vectors[] = {
    {"A.2 RS256", "a2_token", "RS256", jwt::algorithm::RS256, "a2_rs256_public.pem",
     &jwt::PEMSign<jwt::algo::RS256>::verify},
    {"A.3 ES256", "a3_token", "ES256", jwt::algorithm::ES256, "a3_es256_public.pem",
     &jwt::PEMSign<jwt::algo::ES256>::verify},
    {"A.4 ES512", "a4_token", "ES512", jwt::algorithm::ES512, "a4_es512_public.pem",
     &jwt::PEMSign<jwt::algo::ES512>::verify},
};

TEST(Rfc7515, AsymmetricTokensWithoutTypStopAtTheHeader) {
  for (const auto& v : asymmetric_vectors) {
    SCOPED_TRACE(v.name);
    const std::string token = published(v.token);
    const std::string pem = read_file(v.public_pem);
    for (const bool verify : {true, false}) {
      std::error_code ec;
      const auto obj = jwt::decode(token, jwt::params::algorithms({v.allowed}), ec,
                                   jwt::params::secret(pem), jwt::params::verify(verify));
      EXPECT_EQ(ec, jwt::DecodeErrc::TypeHeaderMissing) << ec.message();
      // A header that was refused is not kept: the result is the initial object.
      EXPECT_EQ(obj.header().algo(), jwt::algorithm::NONE);
      EXPECT_EQ(obj.payload().create_json_obj(), nlohmann::json::object());
    }
    // The header decoder itself reads the algorithm before it finds "typ" missing.
    jwt::jwt_header header;
    std::error_code ec;
    header.decode(token.substr(0, token.find('.')), ec);
    EXPECT_EQ(ec, jwt::DecodeErrc::TypeHeaderMissing);
    EXPECT_EQ(header.algo(), v.alg);
  }
}

// With typ_optional(true) the header passes and the published signatures
// verify through decode: A.2 and A.3 carry the claims of A.1 (expired since
// 2011, valid with verify(false)); A.4's payload is the text "Payload", not a
// claims object, so decode ends there with JsonParseFailed.
TEST(Rfc7515, AsymmetricTokensVerifyWithTypOptional) {
  for (const auto& v : asymmetric_vectors) {
    SCOPED_TRACE(v.name);
    const std::string token = published(v.token);
    const std::string pem = read_file(v.public_pem);
    const bool claims = v.alg != jwt::algorithm::ES512;
    for (const bool verify : {true, false}) {
      std::error_code ec;
      const auto obj =
          jwt::decode(token, jwt::params::algorithms({v.allowed}), ec, jwt::params::secret(pem),
                      jwt::params::verify(verify), jwt::params::typ_optional(true));
      if (!claims) {
        EXPECT_EQ(ec, jwt::DecodeErrc::JsonParseFailed) << ec.message();
        continue;
      }
      if (verify) {
        EXPECT_EQ(ec, jwt::VerificationErrc::TokenExpired) << ec.message();
      } else {
        EXPECT_FALSE(ec) << ec.message();
      }
      EXPECT_EQ(obj.header().algo(), v.alg);
      EXPECT_FALSE(obj.header().has_header("typ"));
      EXPECT_EQ(jwt::to_json_str(obj.header()), std::string(R"({"alg":")") + v.allowed + R"("})");
      expect_joe_claims(obj.payload());
    }
    if (claims) {
      // Through a parsed key, and refused with another key of the same type.
      std::error_code ec;
      jwt::decode(token, jwt::params::algorithms({v.allowed}), ec,
                  jwt::params::key(public_key(pem)), jwt::params::verify(false),
                  jwt::params::typ_optional(true));
      EXPECT_FALSE(ec) << ec.message();
      const std::string other = v.alg == jwt::algorithm::RS256
                                    ? jwt_test::read_key("rsa2048_public.pem")
                                    : jwt_test::read_key("ec256_public.pem");
      jwt::decode(token, jwt::params::algorithms({v.allowed}), ec, jwt::params::secret(other),
                  jwt::params::verify(false), jwt::params::typ_optional(true));
      EXPECT_EQ(ec, jwt::AlgorithmErrc::VerificationErr) << ec.message();
    }
  }
}

TEST(Rfc7515, AsymmetricSignaturesVerifyDirectly) {
  for (const auto& v : asymmetric_vectors) {
    SCOPED_TRACE(v.name);
    const split_token parts = split(published(v.token));
    const std::string pem = read_file(v.public_pem);
    EXPECT_EQ(v.verify(pem, parts.signing_input, parts.signature),
              jwt::verification_result(true, std::error_code()));
    const jwt::key k = public_key(pem);
    EXPECT_EQ(k.verify(v.alg, parts.signing_input, parts.signature),
              jwt::verification_result(true, std::error_code()));

    // One changed byte of the signing input, or of the signature, fails.
    std::string input = parts.signing_input;
    input.back() = input.back() == 'A' ? 'B' : 'A';
    EXPECT_EQ(v.verify(pem, input, parts.signature),
              jwt::verification_result(false, jwt::AlgorithmErrc::VerificationErr));
    std::string signature = parts.signature;
    signature[5] = signature[5] == 'A' ? 'B' : 'A';
    EXPECT_EQ(k.verify(v.alg, parts.signing_input, signature),
              jwt::verification_result(false, jwt::AlgorithmErrc::VerificationErr));
  }
}

TEST(Rfc7515, A2RsaPrivateKeyReproducesThePublishedSignature) {
  const split_token parts = split(published("a2_token"));
  const std::string pem = read_file("a2_rs256_private.pem");
  const jwt::signing_result sig = jwt::PEMSign<jwt::algo::RS256>::sign(pem, parts.signing_input);
  ASSERT_FALSE(sig.second) << sig.second.message();
  EXPECT_EQ(b64url(sig.first), parts.signature);

  std::error_code ec;
  const jwt::key k = jwt::key::private_pem(pem, ec);
  ASSERT_FALSE(ec) << ec.message();
  const jwt::signing_result by_key = k.sign(jwt::algorithm::RS256, parts.signing_input);
  EXPECT_EQ(by_key, sig);
}

TEST(Rfc7515, A3PrivateKeySignsWhatThePublicKeyVerifies) {
  // ECDSA signatures are randomised: the published one cannot be reproduced,
  // but one made with the RFC's private key must verify with its public key.
  const std::string input = split(published("a3_token")).signing_input;
  const jwt::signing_result sig =
      jwt::PEMSign<jwt::algo::ES256>::sign(read_file("a3_es256_private.pem"), input);
  ASSERT_FALSE(sig.second) << sig.second.message();
  ASSERT_EQ(sig.first.size(), 64u);
  EXPECT_EQ(jwt::PEMSign<jwt::algo::ES256>::verify(read_file("a3_es256_public.pem"), input,
                                                   b64url(sig.first)),
            jwt::verification_result(true, std::error_code()));
}

TEST(Rfc7515, A5Unsecured) {
  const std::string token = published("a5_token");
  std::error_code ec;
  auto obj = jwt::decode(token, jwt::params::algorithms({"none"}), ec);
  // An unsigned token is refused before its claims are looked at ("exp" lies
  // in 2011); its payload is kept for the caller who allowed none.
  EXPECT_EQ(ec, jwt::AlgorithmErrc::NoneAlgorithmUsed);
  EXPECT_EQ(obj.header().algo(), jwt::algorithm::NONE);
  expect_joe_claims(obj.payload());

  obj = jwt::decode(token, jwt::params::algorithms({"none"}), ec, jwt::params::verify(false));
  EXPECT_EQ(ec, jwt::AlgorithmErrc::NoneAlgorithmUsed);
  expect_joe_claims(obj.payload());

  // Accepting only signed algorithms refuses it, with or without a key.
  obj = jwt::decode(token, jwt::params::algorithms({"HS256"}), ec, jwt::params::verify(false),
                    jwt::params::secret(b64url_decode(published("a1_hs256_key"))));
  EXPECT_EQ(ec, jwt::VerificationErrc::InvalidAlgorithm);
}

} // namespace
