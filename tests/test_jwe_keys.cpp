// Keys for encryption: X25519 and X448 keys from PEM and JWK, passwords,
// "oct" keys of the encryption lengths, "use" / "key_ops" / "alg" against
// can_encrypt, can_decrypt and jwe_key_error, the handles and bytes the key
// management steps take, key set look-ups for decryption, and hostile JWKs
// of the new kinds.
#include <jwt/jwk.hpp>
#include <jwt/jwks_cache.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "support/encoding.hpp"
#include "support/jwk_fixtures.hpp"
#include "support/jwks_cache_fixture.hpp"
#include "support/test_keys.hpp"

using jwt::AlgorithmErrc;
using jwt::JweErrc;
using jwt::key;
using jwt::key_kind;
using jwt::key_management;
using jwt::key_set;
using jwt::KeyErrc;
using nlohmann::json;

using jwt_test::b64url;
using jwt_test::read_key;
using jwt_test::unhex;

namespace {

using namespace jwt_test::jwk;

// RFC 7748 section 6.1: Bob's X25519 key pair, and Alice's public key.
const std::string bob_d =
    b64url(unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
const std::string bob_x =
    b64url(unhex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
const std::string alice_x =
    b64url(unhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));

json bob_private() {
  return json{{"kty", "OKP"}, {"crv", "X25519"}, {"x", bob_x}, {"d", bob_d}};
}

json oct_of(std::size_t n, json extra = json::object()) {
  json j{{"kty", "oct"}, {"k", b64url(std::string(n, '\x5a'))}};
  j.update(extra);
  return j;
}

/// rsa_with_alg is the cookbook's RSA private key without "use", bound to `alg`.
json rsa_with_alg(const char* alg) {
  return with(without(rsa_private, {"use"}), "alg", alg);
}

key jwk_key(const json& j) {
  std::error_code ec;
  key k = key::from_jwk(j, ec);
  EXPECT_FALSE(ec) << j.dump() << ": " << ec.message();
  return k;
}

key pem_private(const char* name) {
  std::error_code ec;
  key k = key::private_pem(read_key(name), ec);
  EXPECT_FALSE(ec) << name;
  return k;
}

key pem_public(const char* name) {
  std::error_code ec;
  key k = key::public_pem(read_key(name), ec);
  EXPECT_FALSE(ec) << name;
  return k;
}

const jwt::key_management_info& row(key_management alg) {
  return *jwt::key_management_row(alg);
}

// X25519 and X448 keys are read from PEM, from_pkey and JWK alike; they serve
// ECDH-ES and sign and verify nothing, with the codes of a key of another
// family.
TEST(JweKeys, X25519AndX448KeysAgreeAndSignNothing) {
  const struct {
    const char* pem;
    bool is_private;
    const char* crv;
  } cases[] = {
      {"x25519_private.pem", true, "X25519"},
      {"x25519_public.pem", false, "X25519"},
      {"x448_private.pem", true, "X448"},
      {"x448_public.pem", false, "X448"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pem);
    const key pem = c.is_private ? pem_private(c.pem) : pem_public(c.pem);
    EXPECT_EQ(pem.kind(), c.is_private ? key_kind::private_key : key_kind::public_key);
    const json jwk = pem.to_jwk(true);
    EXPECT_EQ(jwk.value("kty", ""), "OKP");
    EXPECT_EQ(jwk.value("crv", ""), c.crv);
    EXPECT_EQ(jwk.contains("d"), c.is_private);
    const key from_jwk = jwk_key(jwk);
    EXPECT_EQ(from_jwk.to_jwk(true), jwk);
    EXPECT_EQ(from_jwk.thumbprint(), pem.thumbprint());
    std::error_code ec;
    const key handle = key::from_pkey(jwt::detail::jwe_pkey(pem), ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(handle.to_jwk(true), jwk);

    for (const key* k : {&pem, &from_jwk, &handle}) {
      for (key_management alg : {key_management::ECDH_ES, key_management::ECDH_ES_A256KW}) {
        EXPECT_TRUE(k->can_encrypt(alg));
        EXPECT_EQ(k->can_decrypt(alg), c.is_private);
      }
      EXPECT_FALSE(k->can_encrypt(key_management::RSA_OAEP));
      for (const jwt::algorithm_info& sig : jwt::signing_algorithms()) {
        EXPECT_FALSE(k->can_sign(sig.alg) || k->can_verify(sig.alg)) << sig.name;
      }
    }
    // A PEM key of another family; a JWK whose curve no signing algorithm takes.
    const jwt::algorithm eddsa = jwt::algorithm::EdDSA;
    EXPECT_EQ(pem.sign(eddsa, "x").second, AlgorithmErrc::SigningErr);
    EXPECT_EQ(pem.verify(eddsa, "x", "AAAA").second, AlgorithmErrc::VerificationErr);
    EXPECT_EQ(from_jwk.sign(eddsa, "x").second, KeyErrc::AlgorithmMismatch);
    EXPECT_EQ(from_jwk.verify(jwt::algorithm::Ed25519, "x", "AAAA").second,
              KeyErrc::AlgorithmMismatch);
  }
}

TEST(JweKeys, X25519JwkOfKnownKeysAndItsThumbprint) {
  const key k = jwk_key(bob_private());
  EXPECT_EQ(k.kind(), key_kind::private_key);
  EXPECT_EQ(k.to_jwk().value("x", ""), bob_x);
  // SHA-256 of {"crv":"X25519","kty":"OKP","x":"3p7b..."}.
  EXPECT_EQ(k.thumbprint(), "giQqigT_IKcuzHl0FVJ3k5ts3_TWNAxvsC08UZsfcM8");
  std::error_code ec;
  key::from_jwk(with(bob_private(), "x", alice_x), ec);
  EXPECT_EQ(ec, KeyErrc::PrivateKeyMismatch);
}

// Hostile and wrong JWKs of the new kinds: each gives its code, never an
// exception.
TEST(JweKeys, RefusesBrokenEncryptionJwks) {
  const std::string x31 = b64url(std::string(31, '\x09'));
  const std::string x33 = b64url(std::string(33, '\x09'));
  const struct {
    const char* name;
    json jwk;
    KeyErrc code;
  } cases[] = {
      {"X25519 x of 31 bytes", with(without(bob_private(), {"d"}), "x", x31),
       KeyErrc::InvalidMemberLength},
      {"X25519 x of 33 bytes", with(without(bob_private(), {"d"}), "x", x33),
       KeyErrc::InvalidMemberLength},
      {"X25519 d of 31 bytes", with(bob_private(), "d", x31), KeyErrc::InvalidMemberLength},
      {"X25519 d not matching x", with(bob_private(), "x", alice_x), KeyErrc::PrivateKeyMismatch},
      {"X25519 x padded", with(bob_private(), "x", bob_x + "="), KeyErrc::InvalidBase64},
      {"X25519 without x", without(bob_private(), {"x"}), KeyErrc::MissingMember},
      {"X448 with an Ed448-long x",
       json{{"kty", "OKP"}, {"crv", "X448"}, {"x", b64url(std::string(57, '\x09'))}},
       KeyErrc::InvalidMemberLength},
      {"X448 x of 33 bytes", with(with(bob_private(), "crv", "X448"), "x", x33),
       KeyErrc::InvalidMemberLength},
      {"X25519 under kty EC", with(ec_public(), "crv", "X25519"), KeyErrc::UnsupportedCurve},
      {"X25519 bound to EdDSA", with(bob_private(), "alg", "EdDSA"), KeyErrc::AlgorithmMismatch},
      {"Ed25519 bound to ECDH-ES", with(ed_private, "alg", "ECDH-ES"), KeyErrc::AlgorithmMismatch},
      {"secp256k1 bound to ECDH-ES", with(k1_public(), "alg", "ECDH-ES"),
       KeyErrc::AlgorithmMismatch},
      {"EC bound to RSA-OAEP", with(ec_public(), "alg", "RSA-OAEP"), KeyErrc::AlgorithmMismatch},
      {"RSA bound to A128KW", with(rsa_public(), "alg", "A128KW"), KeyErrc::AlgorithmMismatch},
      {"oct bound to ECDH-ES", oct_of(32, {{"alg", "ECDH-ES"}}), KeyErrc::AlgorithmMismatch},
      {"oct bound to RSA-OAEP", oct_of(32, {{"alg", "RSA-OAEP"}}), KeyErrc::AlgorithmMismatch},
      {"alg of no algorithm", oct_of(32, {{"alg", "A512KW"}}), KeyErrc::UnsupportedKeyAlgorithm},
      {"alg in lower case", oct_of(16, {{"alg", "a128kw"}}), KeyErrc::UnsupportedKeyAlgorithm},
      // "oct" lengths: exact for the algorithm an encryption key is bound to.
      {"A128KW key of 32 bytes", oct_of(32, {{"alg", "A128KW"}}), KeyErrc::InvalidMemberLength},
      {"A256GCMKW key of 16 bytes", oct_of(16, {{"alg", "A256GCMKW"}}),
       KeyErrc::InvalidMemberLength},
      {"A256GCM dir key of 16 bytes", oct_of(16, {{"alg", "A256GCM"}}),
       KeyErrc::InvalidMemberLength},
      {"dir key of 20 bytes", oct_of(20, {{"alg", "dir"}}), KeyErrc::InvalidMemberLength},
      {"use enc key of 20 bytes", oct_of(20, {{"use", "enc"}}), KeyErrc::InvalidMemberLength},
      {"use enc key of 65 bytes", oct_of(65, {{"use", "enc"}}), KeyErrc::InvalidMemberLength},
      {"wrapKey key of 8 bytes", oct_of(8, {{"key_ops", {"wrapKey"}}}),
       KeyErrc::InvalidMemberLength},
      {"use enc key empty", with(oct_of(16, {{"use", "enc"}}), "k", ""), KeyErrc::SecretTooShort},
      // Signing and unbound keys keep their minimum.
      {"unbound key of 16 bytes", oct_of(16), KeyErrc::SecretTooShort},
      {"use sig key of 16 bytes", oct_of(16, {{"use", "sig"}}), KeyErrc::SecretTooShort},
      {"sign and wrapKey key of 16 bytes", oct_of(16, {{"key_ops", {"sign", "wrapKey"}}}),
       KeyErrc::SecretTooShort},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    const key k = key::from_jwk(c.jwk.dump(), ec);
    EXPECT_EQ(ec, c.code) << c.name << ": " << ec.message();
    EXPECT_TRUE(k.empty()) << c.name;
  }
}

// What "use", "key_ops" and "alg" allow, the type, curve and length a key
// management algorithm takes, and the order of the codes: one row per key
// and algorithm, the code to encrypt and the code to decrypt.
TEST(JweKeys, UsageAndFitAgainstEachAlgorithm) {
  const std::error_code ok;
  const std::error_code unfit = JweErrc::KeyUnfit;
  const std::error_code denied = KeyErrc::OperationNotPermitted;
  const std::error_code mismatch = KeyErrc::AlgorithmMismatch;
  const std::error_code none = AlgorithmErrc::KeyNotFoundErr;
  const json enc{{"use", "enc"}};
  const auto jwk = [](json j) { return [j] { return jwk_key(j); }; };
  const auto rsa_with = [](json extra) {
    json j = without(rsa_private, {"use"});
    if (extra.is_object()) {
      j.update(extra);
    }
    return j;
  };
  const struct {
    const char* name;
    std::function<key()> make;
    key_management alg;
    std::size_t cek_bytes;
    std::error_code encrypting;
    std::error_code decrypting;
  } cases[] = {
      // Symmetric keys: their exact lengths.
      {"use enc 16, A128KW", jwk(oct_of(16, enc)), key_management::A128KW, 0, ok, ok},
      {"use enc 16, A128GCMKW", jwk(oct_of(16, enc)), key_management::A128GCMKW, 0, ok, ok},
      {"use enc 16, A256KW", jwk(oct_of(16, enc)), key_management::A256KW, 0, unfit, unfit},
      {"use enc 16, dir A128GCM", jwk(oct_of(16, enc)), key_management::dir, 16, ok, ok},
      {"use enc 16, dir A256GCM", jwk(oct_of(16, enc)), key_management::dir, 32, unfit, unfit},
      {"use enc 24, A192KW", jwk(oct_of(24, enc)), key_management::A192KW, 0, ok, ok},
      {"use enc 64, dir", jwk(oct_of(64, enc)), key_management::dir, 0, ok, ok},
      {"use enc 64, A256KW", jwk(oct_of(64, enc)), key_management::A256KW, 0, unfit, unfit},
      {"unbound 32, A256KW", jwk(oct_of(32)), key_management::A256KW, 0, ok, ok},
      {"unbound 32, PBES2", jwk(oct_of(32)), key_management::PBES2_HS256_A128KW, 0, unfit, unfit},
      {"secret 16, A128KW", [] { return key::secret(std::string(16, 'k')); },
       key_management::A128KW, 0, ok, ok},
      {"secret 24, A128KW", [] { return key::secret(std::string(24, 'k')); },
       key_management::A128KW, 0, unfit, unfit},
      {"secret 0, A128KW", [] { return key::secret(""); }, key_management::A128KW, 0, none, none},
      {"empty key", [] { return key(); }, key_management::A128KW, 0, none, none},
      // key_ops.
      {"wrapKey", jwk(oct_of(16, {{"key_ops", {"wrapKey"}}})), key_management::A128KW, 0, ok,
       denied},
      {"unwrapKey", jwk(oct_of(16, {{"key_ops", {"unwrapKey"}}})), key_management::A128KW, 0,
       denied, ok},
      {"encrypt, decrypt", jwk(oct_of(16, {{"key_ops", {"encrypt", "decrypt"}}})),
       key_management::A128KW, 0, ok, ok},
      {"deriveBits", jwk(with(bob_private(), "key_ops", {"deriveBits"})), key_management::ECDH_ES,
       0, denied, ok},
      {"deriveKey", jwk(with(bob_private(), "key_ops", {"deriveKey"})), key_management::ECDH_ES, 0,
       ok, ok},
      {"use enc, key_ops sign", jwk(with(bob_private(), "key_ops", {"sign"})),
       key_management::ECDH_ES, 0, denied, denied},
      {"use sig", jwk(oct_key), key_management::A256KW, 0, denied, denied},
      {"use other", jwk(oct_of(32, {{"use", "wrap"}})), key_management::A256KW, 0, denied, denied},
      // alg.
      {"alg A128KW, A128KW", jwk(oct_of(16, {{"alg", "A128KW"}})), key_management::A128KW, 0, ok,
       ok},
      {"alg A128KW, A128GCMKW", jwk(oct_of(16, {{"alg", "A128KW"}})), key_management::A128GCMKW, 0,
       mismatch, mismatch},
      {"alg A128CBC-HS256, dir", jwk(oct_of(32, {{"alg", "A128CBC-HS256"}})), key_management::dir,
       32, ok, ok},
      {"alg A128CBC-HS256, A256KW", jwk(oct_of(32, {{"alg", "A128CBC-HS256"}})),
       key_management::A256KW, 0, mismatch, mismatch},
      {"alg HS256, A256KW", jwk(oct_of(32, {{"alg", "HS256"}})), key_management::A256KW, 0,
       mismatch, mismatch},
      {"alg RSA1_5, RSA-OAEP", jwk(rsa_with({{"alg", "RSA1_5"}})), key_management::RSA_OAEP, 0,
       mismatch, mismatch},
      {"alg RSA-OAEP-256, RSA-OAEP", jwk(rsa_with({{"alg", "RSA-OAEP-256"}})),
       key_management::RSA_OAEP, 0, mismatch, mismatch},
      {"alg RSA-OAEP-256, RSA-OAEP-256", jwk(rsa_with({{"alg", "RSA-OAEP-256"}})),
       key_management::RSA_OAEP_256, 0, ok, ok},
      {"alg ECDH-ES+A128KW, ECDH-ES", jwk(with(bob_private(), "alg", "ECDH-ES+A128KW")),
       key_management::ECDH_ES, 0, mismatch, mismatch},
      // RSA: a public key encrypts only; a private one does both.
      {"RSA private, RSA-OAEP", jwk(rsa_with({})), key_management::RSA_OAEP, 0, ok, ok},
      {"RSA public, RSA-OAEP", jwk(without(rsa_public(), {"use"})), key_management::RSA_OAEP, 0, ok,
       unfit},
      {"RSA cookbook use sig", jwk(rsa_private), key_management::RSA_OAEP, 0, denied, denied},
      {"RSA PEM, RSA-OAEP-256", [] { return pem_private("rsa2048_private.pem"); },
       key_management::RSA_OAEP_256, 0, ok, ok},
      {"RSA PEM, A128KW", [] { return pem_private("rsa2048_private.pem"); }, key_management::A128KW,
       0, unfit, unfit},
      {"RSA PEM, ECDH-ES", [] { return pem_private("rsa2048_private.pem"); },
       key_management::ECDH_ES, 0, unfit, unfit},
      {"RSA-PSS PEM, RSA-OAEP", [] { return pem_private("rsapss2048_private.pem"); },
       key_management::RSA_OAEP, 0, unfit, unfit},
      // EC and OKP: the curves of ECDH-ES.
      {"P-256 PEM, ECDH-ES", [] { return pem_private("ec256_private.pem"); },
       key_management::ECDH_ES, 0, ok, ok},
      {"P-384 public PEM, ECDH-ES+A192KW", [] { return pem_public("ec384_public.pem"); },
       key_management::ECDH_ES_A192KW, 0, ok, unfit},
      {"P-521 cookbook use sig", jwk(ec_private), key_management::ECDH_ES, 0, denied, denied},
      {"P-521 use enc", jwk(with(ec_private, "use", "enc")), key_management::ECDH_ES_A256KW, 0, ok,
       ok},
      {"secp256k1 public", jwk(k1_public()), key_management::ECDH_ES, 0, unfit, unfit},
      {"brainpool PEM", [] { return pem_public("brainpoolp256r1_public.pem"); },
       key_management::ECDH_ES, 0, unfit, unfit},
      {"Ed25519", jwk(ed_private), key_management::ECDH_ES, 0, unfit, unfit},
      {"X25519, RSA-OAEP", jwk(bob_private()), key_management::RSA_OAEP, 0, unfit, unfit},
      // Passwords: PBES2 only, and nothing but a password for PBES2.
      {"password, PBES2-HS256", [] { return key::password("pw"); },
       key_management::PBES2_HS256_A128KW, 0, ok, ok},
      {"password, PBES2-HS512", [] { return key::password("pw"); },
       key_management::PBES2_HS512_A256KW, 0, ok, ok},
      {"password, A128KW", [] { return key::password(std::string(16, 'p')); },
       key_management::A128KW, 0, unfit, unfit},
      {"password, dir", [] { return key::password(std::string(16, 'p')); }, key_management::dir, 16,
       unfit, unfit},
      {"empty password", [] { return key::password(""); }, key_management::PBES2_HS256_A128KW, 0,
       none, none},
      {"secret, PBES2", [] { return key::secret(std::string(32, 'k')); },
       key_management::PBES2_HS256_A128KW, 0, unfit, unfit},
      {"oct alg PBES2", jwk(oct_of(5, {{"alg", "PBES2-HS256+A128KW"}})),
       key_management::PBES2_HS256_A128KW, 0, ok, ok},
      {"oct alg PBES2, other PBES2", jwk(oct_of(5, {{"alg", "PBES2-HS256+A128KW"}})),
       key_management::PBES2_HS384_A192KW, 0, mismatch, mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const key k = c.make();
    EXPECT_EQ(jwt::detail::jwe_key_error(k, row(c.alg), false, c.cek_bytes), c.encrypting);
    EXPECT_EQ(jwt::detail::jwe_key_error(k, row(c.alg), true, c.cek_bytes), c.decrypting);
    if (c.cek_bytes == 0) {
      EXPECT_EQ(k.can_encrypt(c.alg), !c.encrypting);
      EXPECT_EQ(k.can_decrypt(c.alg), !c.decrypting);
    }
  }
}

TEST(JweKeys, NoKeyServesAlgorithmsWithoutARow) {
  const key keys[] = {jwk_key(rsa_with_alg("RSA1_5")), pem_private("rsa2048_private.pem"),
                      key::secret(std::string(16, 'k')), key::password("pw")};
  for (const key& k : keys) {
    for (key_management alg :
         {key_management::rsa1_5, key_management::unknown, static_cast<key_management>(200)}) {
      EXPECT_FALSE(k.can_encrypt(alg));
      EXPECT_FALSE(k.can_decrypt(alg));
    }
  }
  EXPECT_EQ(jwk_key(rsa_with_alg("RSA1_5")).key_management_alg(), key_management::rsa1_5);
}

// The key management "alg" a JWK names is kept, and written back by to_jwk.
TEST(JweKeys, KeyManagementAlgRoundTrips) {
  const struct {
    json jwk;
    key_management alg;
  } cases[] = {
      {oct_of(16, {{"alg", "A128KW"}}), key_management::A128KW},
      {oct_of(32, {{"alg", "A256GCM"}}), key_management::dir},
      {oct_of(48, {{"alg", "dir"}}), key_management::dir},
      {with(bob_private(), "alg", "ECDH-ES+A256KW"), key_management::ECDH_ES_A256KW},
      {rsa_with_alg("RSA-OAEP-256"), key_management::RSA_OAEP_256},
      {rsa_with_alg("RS256"), key_management::unknown},
      {oct_of(16, {{"use", "enc"}}), key_management::unknown},
      {oct_of(24, {{"key_ops", {"wrapKey"}}}), key_management::unknown},
      {with(bob_private(), "key_ops", {"deriveBits"}), key_management::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jwk.dump());
    const key k = jwk_key(c.jwk);
    EXPECT_EQ(k.key_management_alg(), c.alg);
    const json back = k.to_jwk(true);
    EXPECT_EQ(back.value("alg", ""), c.jwk.value("alg", ""));
    const key again = jwk_key(back);
    EXPECT_EQ(again.key_management_alg(), c.alg);
    EXPECT_EQ(again.thumbprint(), k.thumbprint());
    for (const jwt::key_management_info& r : jwt::key_management_algorithms()) {
      EXPECT_EQ(again.can_encrypt(r.alg), k.can_encrypt(r.alg)) << r.name;
      EXPECT_EQ(again.can_decrypt(r.alg), k.can_decrypt(r.alg)) << r.name;
    }
  }
}

TEST(JweKeys, APasswordSignsNothingAndIsNoJwk) {
  const key pw = key::password("correct horse battery staple");
  EXPECT_EQ(pw.kind(), key_kind::password);
  EXPECT_FALSE(pw.empty());
  EXPECT_EQ(pw.sign(jwt::algorithm::HS256, "x").second, AlgorithmErrc::InvalidKeyErr);
  EXPECT_EQ(pw.verify(jwt::algorithm::HS256, "x", "AAAA").second, AlgorithmErrc::InvalidKeyErr);
  EXPECT_EQ(pw.sign(jwt::algorithm::RS256, "x").second, AlgorithmErrc::SigningErr);
  EXPECT_EQ(pw.verify(jwt::algorithm::ES256, "x", "AAAA").second, AlgorithmErrc::VerificationErr);
  for (const jwt::algorithm_info& sig : jwt::signing_algorithms()) {
    EXPECT_FALSE(pw.can_sign(sig.alg) || pw.can_verify(sig.alg)) << sig.name;
  }
  EXPECT_TRUE(pw.to_jwk(true).is_null());
  EXPECT_EQ(pw.thumbprint(), "");
  EXPECT_EQ(pw.key_management_alg(), key_management::unknown);

  // An "oct" JWK bound to PBES2 is a password too.
  const key from_jwk = jwk_key(oct_of(5, {{"alg", "PBES2-HS384+A192KW"}}));
  EXPECT_EQ(from_jwk.kind(), key_kind::password);
  EXPECT_EQ(from_jwk.sign(jwt::algorithm::HS256, "x").second, KeyErrc::AlgorithmMismatch);
}

// A JWK made again in a library context keeps its kind and its encryption
// binding.
TEST(JweKeys, JwksThroughACryptoContextKeepTheirUse) {
  const jwt::crypto_context crypto(nullptr, "provider=default");
  ASSERT_FALSE(crypto.is_default());
  const json jwks[] = {
      bob_private(),
      with(without(bob_private(), {"d"}), "crv", "X25519"),
      oct_of(16, {{"use", "enc"}}),
      oct_of(32, {{"alg", "A256GCM"}}),
      oct_of(5, {{"alg", "PBES2-HS256+A128KW"}}),
  };
  for (const json& j : jwks) {
    SCOPED_TRACE(j.dump());
    const key plain = jwk_key(j);
    std::error_code ec;
    const key moved = key::from_jwk(j.dump(), ec, crypto);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(moved.kind(), plain.kind());
    EXPECT_EQ(moved.key_management_alg(), plain.key_management_alg());
    EXPECT_EQ(jwt::detail::jwe_secret(moved), jwt::detail::jwe_secret(plain));
    for (const jwt::key_management_info& r : jwt::key_management_algorithms()) {
      EXPECT_EQ(moved.can_encrypt(r.alg), plain.can_encrypt(r.alg)) << r.name;
      EXPECT_EQ(moved.can_decrypt(r.alg), plain.can_decrypt(r.alg)) << r.name;
    }
  }
}

// The handle or the bytes the key management steps take.
TEST(JweKeys, HandlesAndBytes) {
  const key rsa = pem_private("rsa2048_private.pem");
  const key x448 = pem_public("x448_public.pem");
  const key ec = pem_public("ec521_public.pem");
  const std::string bytes(32, '\x01');
  const key secret = key::secret(bytes);
  const key pw = key::password("pw");
  EXPECT_EQ(EVP_PKEY_get_id(jwt::detail::jwe_pkey(rsa)), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_id(jwt::detail::jwe_pkey(x448)), EVP_PKEY_X448);
  EXPECT_EQ(EVP_PKEY_get_id(jwt::detail::jwe_pkey(ec)), EVP_PKEY_EC);
  for (const key& k : {secret, pw, key(), pem_private("ed25519_private.pem"),
                       pem_private("rsapss2048_private.pem")}) {
    EXPECT_EQ(jwt::detail::jwe_pkey(k), nullptr);
  }
  EXPECT_EQ(jwt::detail::jwe_secret(secret), bytes);
  EXPECT_EQ(jwt::detail::jwe_secret(pw), "pw");
  EXPECT_TRUE(jwt::detail::jwe_secret(rsa).empty());
  EXPECT_TRUE(jwt::detail::jwe_secret(key()).empty());
}

// --- Key sets -----------------------------------------------------------------

json kid(json j, const char* name) {
  j["kid"] = name;
  return j;
}

json set_of(std::initializer_list<json> entries) {
  json list = json::array();
  for (const json& e : entries) {
    list.push_back(e);
  }
  return json{{"keys", list}};
}

TEST(JweKeys, KeySetFindsTheKeyThatDecrypts) {
  const json rsa = without(rsa_private, {"use", "kid"});
  const json rsa_pub = without(rsa_public(), {"use", "kid"});
  const json entries = set_of({
      kid(with(rsa, "use", "enc"), "rsa-enc"),
      kid(with(rsa_pub, "use", "sig"), "rsa-sig"),
      kid(with(rsa_pub, "use", "enc"), "rsa-pub-enc"),
      kid(bob_private(), "x25519"),
      kid(with(ec_private, "use", "sig"), "ec-sig"),
  });
  key_set::read_options opts;
  opts.allow_private = true;
  std::error_code ec;
  const key_set set = key_set::from_jwks(entries, ec, opts);
  ASSERT_FALSE(ec);
  // A private key bound to signing serves no look-up of a set: skipped.
  EXPECT_EQ(set.size(), 4u);
  EXPECT_EQ(set.skip_reason("ec-sig"), KeyErrc::OperationNotPermitted);
  const struct {
    const char* kid;
    key_management alg;
    const char* found;
    std::error_code code;
  } cases[] = {
      {"rsa-enc", key_management::RSA_OAEP, "rsa-enc", {}},
      {"rsa-sig", key_management::RSA_OAEP, nullptr, KeyErrc::KidAlgorithmMismatch},
      {"rsa-pub-enc", key_management::RSA_OAEP, nullptr, KeyErrc::KidAlgorithmMismatch},
      {"ec-sig", key_management::ECDH_ES, nullptr, KeyErrc::KidNotFound},
      {"x25519", key_management::ECDH_ES_A128KW, "x25519", {}},
      {"x25519", key_management::A128KW, nullptr, KeyErrc::KidAlgorithmMismatch},
      {"nobody", key_management::ECDH_ES, nullptr, KeyErrc::KidNotFound},
      {nullptr, key_management::RSA_OAEP_256, "rsa-enc", {}},
      {nullptr, key_management::ECDH_ES, "x25519", {}},
      {nullptr, key_management::A128KW, nullptr, KeyErrc::NoKeyForAlgorithm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kid != nullptr ? c.kid : "(no kid)") + " " +
                 std::string(jwt::to_str(c.alg).data(), jwt::to_str(c.alg).size()));
    const jwt::string_view want = c.kid != nullptr ? jwt::string_view(c.kid) : key_set::no_kid;
    const key* k = set.find(want, c.alg, ec);
    EXPECT_EQ(ec, c.code);
    ASSERT_EQ(k != nullptr, c.found != nullptr);
    if (k != nullptr) {
      EXPECT_EQ(k->kid(), c.found);
    }
  }
  // Signing look-ups never return an encryption-only key: only rsa-sig verifies.
  const key* verifier = set.find(key_set::no_kid, jwt::algorithm::RS256, ec);
  ASSERT_NE(verifier, nullptr);
  EXPECT_EQ(verifier->kid(), "rsa-sig");
  EXPECT_EQ(set.find("rsa-pub-enc", jwt::algorithm::RS256, ec), nullptr);
  EXPECT_EQ(ec, KeyErrc::KidAlgorithmMismatch);
}

TEST(JweKeys, KeySetEntriesByReadOptions) {
  const json entries = set_of({kid(bob_private(), "a"), kid(with(bob_private(), "kid", "b"), "b"),
                               kid(with(without(bob_private(), {"d"}), "use", "enc"), "pub")});
  std::error_code ec;
  // Private entries are skipped unless allowed; a public "use":"enc" entry is kept.
  const key_set plain = key_set::from_jwks(entries, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain.skip_reason("a"), KeyErrc::PrivateKeyInSet);
  EXPECT_EQ(plain.find(key_set::no_kid, key_management::ECDH_ES, ec), nullptr);
  EXPECT_EQ(ec, KeyErrc::NoKeyForAlgorithm);

  key_set::read_options opts;
  opts.allow_private = true;
  const key_set own = key_set::from_jwks(entries, ec, opts);
  ASSERT_FALSE(ec);
  EXPECT_EQ(own.find(key_set::no_kid, key_management::ECDH_ES, ec), nullptr);
  EXPECT_EQ(ec, KeyErrc::AmbiguousKey);
  EXPECT_NE(own.find("b", key_management::ECDH_ES, ec), nullptr);

  opts.public_only = true;
  key_set::from_jwks(entries, ec, opts);
  EXPECT_EQ(ec, KeyErrc::PrivateKeyInSet);

  // Secrets: an encryption key beside an HMAC key, each found by its use.
  const json secrets = set_of(
      {kid(oct_of(16, {{"use", "enc"}}), "wrap"), kid(oct_of(32, {{"alg", "HS256"}}), "mac")});
  key_set::read_options with_secrets;
  with_secrets.allow_secrets = true;
  const key_set shared = key_set::from_jwks(secrets, ec, with_secrets);
  ASSERT_FALSE(ec);
  const key* wrap = shared.find(key_set::no_kid, key_management::A128KW, ec);
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->kid(), "wrap");
  const key* mac = shared.find(key_set::no_kid, jwt::algorithm::HS256, ec);
  ASSERT_NE(mac, nullptr);
  EXPECT_EQ(mac->kid(), "mac");
  EXPECT_EQ(shared.find("mac", key_management::A256KW, ec), nullptr);
  EXPECT_EQ(ec, KeyErrc::KidAlgorithmMismatch);
}

// A cache's sets are read public_only: a published encryption key is found
// by kid (to tell why it does not decrypt), and an unknown kid fetches again.
TEST(JweKeys, JwksCacheDecryptionLookUp) {
  jwt_test::cache::fake_source src;
  src.serve(set_of({kid(with(without(bob_private(), {"d"}), "use", "enc"), "pub")}).dump());
  jwt::jwks_cache cache(src.fetch(), src.options());
  std::error_code ec;
  EXPECT_TRUE(cache.find("pub", key_management::ECDH_ES, ec).empty());
  EXPECT_EQ(ec, KeyErrc::KidAlgorithmMismatch);
  EXPECT_EQ(cache.fetches(), 1u);
  src.advance(30);
  EXPECT_TRUE(cache.find("rotated", key_management::ECDH_ES, ec).empty());
  EXPECT_EQ(ec, KeyErrc::KidNotFound);
  EXPECT_EQ(cache.fetches(), 2u);
  // A private entry refuses the whole fetched set.
  src.serve(set_of({kid(bob_private(), "own")}).dump());
  src.advance(30);
  EXPECT_TRUE(cache.find("own", key_management::ECDH_ES, ec).empty());
  EXPECT_EQ(cache.fetches(), 3u);
  EXPECT_EQ(cache.stats().last_error_code, KeyErrc::PrivateKeyInSet);
}

} // namespace
