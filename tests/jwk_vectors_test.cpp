// RFC 7520 (JOSE cookbook) JWKs and signatures, RFC 8037's Ed25519 key and
// signature and RFC 7638's thumbprint, through jwt::key::from_jwk: the RS256,
// PS384, ES512, HS256 and EdDSA signatures verify with the key the JWK gives.
// The payloads are plain text, not claims, so the signatures are checked at
// the signature level (key::verify over the signing input), not with decode.
#include <jwt/jwk.hpp>

#include <gtest/gtest.h>

#include <string>

#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::key;
using jwt::key_kind;
using nlohmann::json;

namespace {

json vector_file(const std::string& name) {
  return json::parse(jwt_test::read_test_file(std::string(JWT_JOSE_VECTORS_DIR) + "/" + name));
}

json without_use(json jwk) {
  jwk.erase("use");
  return jwk;
}

key jwk_key(const json& jwk) {
  std::error_code ec = jwt::KeyErrc::KidNotFound;
  key k = key::from_jwk(jwk, ec);
  EXPECT_FALSE(ec) << jwk.dump() << ": " << ec.message();
  return k;
}

TEST(CookbookJwk, SectionThreeKeysAreRead) {
  struct row {
    const char* file;
    key_kind kind;
  };
  const row rows[] = {
      {"jose-cookbook/jwk/3_1.ec_public_key.json", key_kind::public_key},
      {"jose-cookbook/jwk/3_2.ec_private_key.json", key_kind::private_key},
      {"jose-cookbook/jwk/3_3.rsa_public_key.json", key_kind::public_key},
      {"jose-cookbook/jwk/3_4.rsa_private_key.json", key_kind::private_key},
      {"jose-cookbook/jwk/3_5.symmetric_key_mac_computation.json", key_kind::secret},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const json jwk = vector_file(r.file);
    const key k = jwk_key(jwk);
    EXPECT_EQ(k.kind(), r.kind);
    EXPECT_EQ(k.kid(), jwk["kid"].get<std::string>());
    // Exported with its private members, the key is the cookbook's JWK
    // without "use".
    json expected = jwk;
    expected.erase("use");
    EXPECT_EQ(k.to_jwk(true), expected);
  }
  jwt_test::expect_error_queue_empty();
}

struct signature_row {
  const char* file;
  algorithm alg;
  bool reproducible; // RSASSA-PKCS1-v1_5, HMAC and EdDSA: signed again byte for byte
};

// RFC 7520 section 4 and RFC 8037 appendix A.4 (Ed25519, deterministic).
TEST(CookbookJws, SignaturesVerifyAndResign) {
  const signature_row rows[] = {
      {"jose-cookbook/jws/4_1.rsa_v15_signature.json", algorithm::RS256, true},
      {"jose-cookbook/jws/4_2.rsa-pss_signature.json", algorithm::PS384, false},
      {"jose-cookbook/jws/4_3.ecdsa_signature.json", algorithm::ES512, false},
      {"jose-cookbook/jws/4_4.hmac-sha2_integrity_protection.json", algorithm::HS256, true},
      {"jose-cookbook/curve25519/jws.json", algorithm::EdDSA, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const json v = vector_file(r.file);
    const json& jwk = v["input"]["key"];
    const std::string input = v["signing"]["sig-input"];
    const std::string sig = v["signing"]["sig"];
    EXPECT_EQ(v["input"]["alg"], std::string(jwt::alg_to_str(r.alg).data()));

    const key signer = jwk_key(jwk);
    const key verifier = signer.kind() == key_kind::secret ? signer : jwk_key(signer.to_jwk(false));
    const auto ok = verifier.verify(r.alg, input, sig);
    EXPECT_TRUE(ok.first) << ok.second.message();
    EXPECT_FALSE(ok.second);
    std::string tampered = input;
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    EXPECT_FALSE(verifier.verify(r.alg, tampered, sig).first);

    const auto signed_again = signer.sign(r.alg, input);
    ASSERT_FALSE(signed_again.second) << signed_again.second.message();
    const std::string segment = jwt::detail::b64url_encode(signed_again.first);
    if (r.reproducible) {
      EXPECT_EQ(segment, sig);
    }
    EXPECT_TRUE(verifier.verify(r.alg, input, segment).first);
  }
  jwt_test::expect_error_queue_empty();
}

TEST(Rfc8037, Ed25519KeyAndThumbprint) {
  const json v = vector_file("jose-cookbook/curve25519/jws.json");
  const key k = jwk_key(v["input"]["key"]);
  EXPECT_EQ(k.kind(), key_kind::private_key);
  // RFC 8037 appendix A.3.
  EXPECT_EQ(k.thumbprint(), "kPrK_qmxVWaYVA9wwBF6Iuo3vVzz7TxHCTwXBygrS4k");
  EXPECT_EQ(k.to_jwk(true), without_use(v["input"]["key"]));
}

TEST(Rfc7638, ThumbprintOfTheExampleKey) {
  const json v = vector_file("rfc/rfc7638_thumbprint.json");
  const key k = jwk_key(v["jwk"]);
  EXPECT_EQ(k.thumbprint(), v["sha256_thumbprint"].get<std::string>());
  EXPECT_EQ(k.kid(), "2011-04-29");
  EXPECT_EQ(k.alg(), algorithm::RS256);
}

} // namespace
