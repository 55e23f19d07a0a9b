// Project Wycheproof's vectors through the asymmetric key management
// primitives of encrypted tokens: RSAES-OAEP decryption (SHA-1 and SHA-256,
// MGF1 of the same digest, 2048-bit keys), ECDH on P-256, P-384 and P-521,
// X25519 and X448.
//
// OAEP: every valid case with the empty label (the only one JWE uses)
// decrypts to its message, every invalid case and every case encrypted with
// another label is refused; each refusal leaves the error queue empty.
//
// ECDH: the vectors give the peer's key as a SubjectPublicKeyInfo. A token
// carries it as JWK coordinates, so the test takes the point out of the DER
// (an uncompressed point only; a compressed one has no x/y spelling) and
// hands x and y to the epk reader with the recipient's curve. A valid case
// must agree on the listed secret. An invalid case whose DER names the
// recipient's curve must be refused by the reader or the agreement; one whose
// invalidity lies in DER parameters a JWK cannot carry (an explicit curve, a
// modified cofactor) is read as the plain point on the recipient's curve, and
// then must give the listed secret, which the vectors compute on that curve.
// Acceptable cases that agree must give the listed secret too. X25519 / X448
// cases with an all-zero secret must be refused.
#include <jwt/impl/jwe_ecdh.ipp>
#include <jwt/impl/jwe_rsa_oaep.ipp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "support/encoding.hpp"
#include "support/jwe_asym_keys.hpp"
#include "support/openssl_helpers.hpp"
#include "support/wycheproof.hpp"

using jwt::jwe_digest;
using jwt::pkey_ptr;
using jwt_test::b64url;
using jwt_test::unhex;
using nlohmann::json;

namespace {

struct counts {
  int valid = 0;
  int invalid = 0;
  int acceptable = 0;
  int refused = 0;
  int skipped = 0;
};

bool has_flag(const json& test, const char* flag) {
  for (const json& f : test.value("flags", json::array())) {
    if (f == flag) {
      return true;
    }
  }
  return false;
}

// --- RSAES-OAEP --------------------------------------------------------------

void run_oaep_file(const char* file, jwe_digest d) {
  SCOPED_TRACE(file);
  const json doc = jwt_test::wycheproof_file(file);
  counts n;
  for (const json& group : doc.value("testGroups", json::array())) {
    const std::string pem = group.at("privateKeyPem").get<std::string>();
    const jwt::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const pkey_ptr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(key);
    for (const json& test : group.at("tests")) {
      SCOPED_TRACE(jwt_test::wycheproof_trace(test));
      const std::string msg = unhex(test.at("msg").get<std::string>());
      const std::string ct = unhex(test.at("ct").get<std::string>());
      const std::string result = test.at("result").get<std::string>();
      std::string cek = "stale";
      const bool opened = jwt::detail::rsa_oaep_decrypt(key.get(), d, ct, cek);
      jwt_test::expect_error_queue_empty();
      if (!test.at("label").get<std::string>().empty()) {
        // Encrypted under a label JWE never uses.
        ++n.refused;
        EXPECT_FALSE(opened);
        EXPECT_TRUE(cek.empty());
      } else if (result == "valid") {
        ++n.valid;
        EXPECT_TRUE(opened);
        EXPECT_EQ(cek, msg);
        // The encryption to the same key comes back as the same message.
        std::string again;
        ASSERT_TRUE(jwt::detail::rsa_oaep_encrypt(key.get(), d, msg, again));
        ASSERT_TRUE(jwt::detail::rsa_oaep_decrypt(key.get(), d, again, cek));
        EXPECT_EQ(cek, msg);
      } else if (result == "invalid") {
        ++n.invalid;
        EXPECT_FALSE(opened);
        EXPECT_TRUE(cek.empty());
      } else {
        ++n.acceptable;
        if (opened) {
          EXPECT_EQ(cek, msg);
        }
      }
    }
  }
  EXPECT_GT(n.valid, 0);
  EXPECT_GT(n.invalid, 0);
  EXPECT_GT(n.refused, 0);
}

// --- ECDH --------------------------------------------------------------------

/// der_element reads the tag and content of the DER element at `pos` and
/// moves `pos` past it; false when the element runs past the end.
bool der_element(const std::string& der, std::size_t& pos, unsigned char& tag,
                 std::string& content) {
  if (pos + 2 > der.size()) {
    return false;
  }
  tag = static_cast<unsigned char>(der[pos++]);
  std::size_t len = static_cast<unsigned char>(der[pos++]);
  if (len & 0x80) {
    const std::size_t count = len & 0x7F;
    if (count == 0 || count > 4 || pos + count > der.size()) {
      return false;
    }
    len = 0;
    for (std::size_t i = 0; i < count; ++i) {
      len = (len << 8) | static_cast<unsigned char>(der[pos++]);
    }
  }
  if (len > der.size() - pos) {
    return false;
  }
  content = der.substr(pos, len);
  pos += len;
  return true;
}

/// spki_parts splits a SubjectPublicKeyInfo into its AlgorithmIdentifier
/// (whole element) and the bytes of its public key; false for any other text.
bool spki_parts(const std::string& der, std::string& algorithm, std::string& point) {
  std::size_t pos = 0;
  unsigned char tag = 0;
  std::string body;
  if (!der_element(der, pos, tag, body) || tag != 0x30 || pos != der.size()) {
    return false;
  }
  pos = 0;
  std::string alg_content;
  if (!der_element(body, pos, tag, alg_content) || tag != 0x30) {
    return false;
  }
  algorithm = body.substr(0, pos);
  std::string bits;
  if (!der_element(body, pos, tag, bits) || tag != 0x03 || pos != body.size() || bits.empty() ||
      bits[0] != '\0') {
    return false;
  }
  point = bits.substr(1);
  return true;
}

/// named_curve_algorithm is the AlgorithmIdentifier of a key OpenSSL makes on
/// `group`: id-ecPublicKey with the curve's OID.
std::string named_curve_algorithm(const char* group) {
  const pkey_ptr k(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group));
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(k.get(), &der);
  const std::string text(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  std::string algorithm;
  std::string point;
  EXPECT_TRUE(spki_parts(text, algorithm, point));
  return algorithm;
}

/// agree reads `epk` for `priv` and agrees; false when either step refuses.
bool agree(const json& epk, EVP_PKEY* priv, std::string& z) {
  z.clear();
  const pkey_ptr peer = jwt::detail::ecdh_epk_from_jwk(epk, priv);
  const bool agreed = peer && jwt::detail::ecdh_agree(priv, peer.get(), z);
  jwt_test::expect_error_queue_empty();
  return agreed;
}

void run_ecdh_file(const char* file, const char* crv, const char* group) {
  SCOPED_TRACE(file);
  const json doc = jwt_test::wycheproof_file(file);
  const std::string named = named_curve_algorithm(group);
  counts n;
  int read_as_point = 0;
  for (const json& g : doc.value("testGroups", json::array())) {
    for (const json& test : g.at("tests")) {
      SCOPED_TRACE(jwt_test::wycheproof_trace(test));
      const std::string result = test.at("result").get<std::string>();
      const std::string shared = unhex(test.at("shared").get<std::string>());
      std::string algorithm;
      std::string point;
      const bool parsed = spki_parts(unhex(test.at("public").get<std::string>()), algorithm, point);
      if (!parsed || point.size() < 3 || point[0] != '\x04' || point.size() % 2 != 1) {
        ++n.skipped; // no x/y spelling of this key
        continue;
      }
      const std::size_t half = (point.size() - 1) / 2;
      const json epk = {{"kty", "EC"},
                        {"crv", crv},
                        {"x", b64url(point.substr(1, half))},
                        {"y", b64url(point.substr(1 + half))}};
      const pkey_ptr priv =
          jwt_test::ec_private_pkey(group, unhex(test.at("private").get<std::string>()));
      ASSERT_TRUE(priv);
      std::string z;
      const bool agreed = agree(epk, priv.get(), z);
      if (result == "valid") {
        ++n.valid;
        EXPECT_TRUE(agreed);
        EXPECT_EQ(z, shared);
      } else if (result == "invalid" && algorithm == named) {
        ++n.invalid;
        EXPECT_FALSE(agreed);
        n.refused += agreed ? 0 : 1;
      } else {
        result == "invalid" ? ++n.invalid : ++n.acceptable;
        if (agreed) {
          ++read_as_point;
          EXPECT_FALSE(shared.empty());
          EXPECT_EQ(z, shared);
        } else {
          ++n.refused;
        }
      }
    }
  }
  EXPECT_GT(n.valid, 0);
  EXPECT_GT(n.refused, 0);
  EXPECT_GT(read_as_point, 0);
}

void run_xdh_file(const char* file, const char* crv, const char* type) {
  SCOPED_TRACE(file);
  const json doc = jwt_test::wycheproof_file(file);
  counts n;
  for (const json& g : doc.value("testGroups", json::array())) {
    for (const json& test : g.at("tests")) {
      SCOPED_TRACE(jwt_test::wycheproof_trace(test));
      const std::string result = test.at("result").get<std::string>();
      const std::string shared = unhex(test.at("shared").get<std::string>());
      const std::string secret = unhex(test.at("private").get<std::string>());
      const pkey_ptr priv(EVP_PKEY_new_raw_private_key_ex(
          nullptr, type, nullptr, reinterpret_cast<const unsigned char*>(secret.data()),
          secret.size()));
      ASSERT_TRUE(priv);
      const json epk = {
          {"kty", "OKP"}, {"crv", crv}, {"x", b64url(unhex(test.at("public").get<std::string>()))}};
      std::string z;
      const bool agreed = agree(epk, priv.get(), z);
      if (result == "valid") {
        ++n.valid;
        EXPECT_TRUE(agreed);
        EXPECT_EQ(z, shared);
      } else if (result == "invalid" || has_flag(test, "ZeroSharedSecret")) {
        result == "invalid" ? ++n.invalid : ++n.acceptable;
        ++n.refused;
        EXPECT_FALSE(agreed);
      } else {
        ++n.acceptable;
        if (agreed) {
          EXPECT_EQ(z, shared);
        }
      }
    }
  }
  EXPECT_GT(n.valid, 0);
  EXPECT_GT(n.refused, 0);
}

} // namespace

TEST(WycheproofJweAsym, RsaOaep) {
  run_oaep_file("rsa_oaep_2048_sha1_mgf1sha1_test.json", jwe_digest::sha1);
  run_oaep_file("rsa_oaep_2048_sha256_mgf1sha256_test.json", jwe_digest::sha256);
}

TEST(WycheproofJweAsym, EcdhNistCurves) {
  run_ecdh_file("ecdh_secp256r1_test.json", "P-256", "P-256");
  run_ecdh_file("ecdh_secp384r1_test.json", "P-384", "P-384");
  run_ecdh_file("ecdh_secp521r1_test.json", "P-521", "P-521");
}

TEST(WycheproofJweAsym, X25519AndX448) {
  run_xdh_file("x25519_test.json", "X25519", "X25519");
  run_xdh_file("x448_test.json", "X448", "X448");
}
