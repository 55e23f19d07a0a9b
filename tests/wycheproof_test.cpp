// Project Wycheproof's vectors through the library's verifiers (ECDSA on
// P-256, P-384, P-521 and secp256k1, RSASSA-PKCS1-v1_5, RSASSA-PSS, EdDSA on
// both curves, HMAC), by the text
// path (PEMSign / HMACSign with the key text) and by the key path (jwt::key).
// The message is the signing input; the signature is Base64URL-encoded as a
// token carries it. Every valid case verifies, every invalid case is refused
// with the verifier's error code, acceptable cases only have to come back.
#include <jwt/key.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/wycheproof.hpp"

using jwt::algorithm;
using jwt::AlgorithmErrc;
using jwt::key;
using jwt::string_view;
using jwt::verification_result;
using nlohmann::json;
namespace algo = jwt::algo;

using jwt_test::b64url;
using jwt_test::unhex;

namespace {

using verify_fn = verification_result (*)(string_view, string_view, string_view);

struct counts {
  int valid = 0;
  int invalid = 0;
  int acceptable = 0;
};

// Checks one case through both paths; `mismatch` is the code of a signature
// that does not match (VerificationErr for RSA and ECDSA, none for HMAC).
void check_case(const json& test, const verification_result& by_text,
                const verification_result& by_key, std::error_code mismatch, counts& n) {
  SCOPED_TRACE(jwt_test::wycheproof_trace(test));
  const std::string result = test.at("result").get<std::string>();
  if (result == "valid") {
    ++n.valid;
    EXPECT_EQ(by_text, verification_result(true, std::error_code()));
  } else if (result == "invalid") {
    ++n.invalid;
    EXPECT_EQ(by_text, verification_result(false, mismatch));
  } else {
    ++n.acceptable;
  }
  EXPECT_EQ(by_key, by_text) << "the key path differs from the text path";
  jwt_test::expect_error_queue_empty();
}

void run_signature_file(const char* file, algorithm alg, verify_fn text_verify) {
  SCOPED_TRACE(file);
  const json doc = jwt_test::wycheproof_file(file);
  counts n;
  for (const json& group : doc.value("testGroups", json::array())) {
    const std::string pem = group.at("publicKeyPem").get<std::string>();
    std::error_code ec;
    const key k = key::public_pem(pem, ec);
    ASSERT_FALSE(ec) << pem;
    for (const json& test : group.at("tests")) {
      const std::string msg = unhex(test.at("msg").get<std::string>());
      const std::string segment = b64url(unhex(test.at("sig").get<std::string>()));
      check_case(test, text_verify(pem, msg, segment), k.verify(alg, msg, segment),
                 AlgorithmErrc::VerificationErr, n);
    }
  }
  EXPECT_GT(n.valid, 0);
  EXPECT_GT(n.invalid, 0);
}

// Only tags of the digest's full length apply: a token carries the whole MAC.
void run_hmac_file(const char* file, algorithm alg, verify_fn text_verify,
                   jwt::signing_result (*text_sign)(string_view, string_view), int bits) {
  SCOPED_TRACE(file);
  const json doc = jwt_test::wycheproof_file(file);
  counts n;
  for (const json& group : doc.value("testGroups", json::array())) {
    if (group.at("tagSize").get<int>() != bits) {
      continue;
    }
    for (const json& test : group.at("tests")) {
      const std::string secret = unhex(test.at("key").get<std::string>());
      const std::string msg = unhex(test.at("msg").get<std::string>());
      const std::string tag = unhex(test.at("tag").get<std::string>());
      const std::string segment = b64url(tag);
      const key k = key::secret(secret);
      check_case(test, text_verify(secret, msg, segment), k.verify(alg, msg, segment),
                 std::error_code(), n);
      if (test.at("result") == "valid") {
        EXPECT_EQ(text_sign(secret, msg).first, tag);
        EXPECT_EQ(k.sign(alg, msg).first, tag);
      }
    }
  }
  EXPECT_GT(n.valid, 0);
  EXPECT_GT(n.invalid, 0);
}

} // namespace

TEST(Wycheproof, EcdsaP1363) {
  run_signature_file("ecdsa_secp256r1_sha256_p1363_test.json", algorithm::ES256,
                     &jwt::PEMSign<algo::ES256>::verify);
  run_signature_file("ecdsa_secp384r1_sha384_p1363_test.json", algorithm::ES384,
                     &jwt::PEMSign<algo::ES384>::verify);
  run_signature_file("ecdsa_secp521r1_sha512_p1363_test.json", algorithm::ES512,
                     &jwt::PEMSign<algo::ES512>::verify);
}

TEST(Wycheproof, EcdsaSecp256k1P1363) {
  run_signature_file("ecdsa_secp256k1_sha256_p1363_test.json", algorithm::ES256K,
                     &jwt::PEMSign<algo::ES256K>::verify);
}

TEST(Wycheproof, RsaPss) {
  // MGF1 with the signature's digest and a salt as long as the digest; the
  // 4096-bit key of the SHA-512 file is the only one of that size.
  run_signature_file("rsa_pss_2048_sha256_mgf1_32_test.json", algorithm::PS256,
                     &jwt::PEMSign<algo::PS256>::verify);
  run_signature_file("rsa_pss_2048_sha384_mgf1_48_test.json", algorithm::PS384,
                     &jwt::PEMSign<algo::PS384>::verify);
  run_signature_file("rsa_pss_4096_sha512_mgf1_64_test.json", algorithm::PS512,
                     &jwt::PEMSign<algo::PS512>::verify);
}

TEST(Wycheproof, EdDsa) {
  // "EdDSA" takes both curves; "Ed25519" and "Ed448" each take their own.
  run_signature_file("ed25519_test.json", algorithm::EdDSA, &jwt::PEMSign<algo::EdDSA>::verify);
  run_signature_file("ed448_test.json", algorithm::EdDSA, &jwt::PEMSign<algo::EdDSA>::verify);
  run_signature_file("ed25519_test.json", algorithm::Ed25519, &jwt::PEMSign<algo::Ed25519>::verify);
  run_signature_file("ed448_test.json", algorithm::Ed448, &jwt::PEMSign<algo::Ed448>::verify);
}

TEST(Wycheproof, RsaPkcs1v15) {
  run_signature_file("rsa_signature_2048_sha256_test.json", algorithm::RS256,
                     &jwt::PEMSign<algo::RS256>::verify);
  run_signature_file("rsa_signature_2048_sha384_test.json", algorithm::RS384,
                     &jwt::PEMSign<algo::RS384>::verify);
  run_signature_file("rsa_signature_2048_sha512_test.json", algorithm::RS512,
                     &jwt::PEMSign<algo::RS512>::verify);
}

TEST(Wycheproof, Hmac) {
  run_hmac_file("hmac_sha256_test.json", algorithm::HS256, &jwt::HMACSign<algo::HS256>::verify,
                &jwt::HMACSign<algo::HS256>::sign, 256);
  run_hmac_file("hmac_sha384_test.json", algorithm::HS384, &jwt::HMACSign<algo::HS384>::verify,
                &jwt::HMACSign<algo::HS384>::sign, 384);
  run_hmac_file("hmac_sha512_test.json", algorithm::HS512, &jwt::HMACSign<algo::HS512>::verify,
                &jwt::HMACSign<algo::HS512>::sign, 512);
}
