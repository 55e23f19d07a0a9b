// Keys for encryption: X25519 and X448 keys from PEM and JWK, passwords,
// hostile JWKs of the new kinds, JWKs through a library context, and the
// handles and bytes the key management steps take.
#include <jwt/jwk.hpp>

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include <openssl/evp.h>

#include "support/jwe_key_fixtures.hpp"

using jwt::AlgorithmErrc;
using jwt::key;
using jwt::key_kind;
using jwt::key_management;
using jwt::KeyErrc;
using nlohmann::json;

using jwt_test::b64url;

namespace {

using namespace jwt_test::jwk;
using namespace jwt_test::jwe_keys;

// X25519 and X448 keys are read from PEM, from_pkey and JWK alike; they serve
// ECDH-ES and sign and verify nothing, with the codes of a key of another
// family.
TEST(JweKeys, X25519AndX448KeysAgreeAndSignNothing) {
  const struct {
    const char* pem;
    // Decides which PEM helper reads the file, and is also the expected answer to whether the key
    // can decrypt and whether its JWK has a "d".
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
    // Asking for private members only permits "d", it does not promise it: for the public PEM
    // files the JWK must come out without one.
    const json jwk = pem.to_jwk(true);
    EXPECT_EQ(jwk.value("kty", ""), "OKP");
    EXPECT_EQ(jwk.value("crv", ""), c.crv);
    EXPECT_EQ(jwk.contains("d"), c.is_private);
    const key from_jwk = jwk_key(jwk);
    // Compares the whole object, so a member added, lost or encoded differently on the way through
    // the JWK reader fails here, even one that the thumbprint leaves out.
    EXPECT_EQ(from_jwk.to_jwk(true), jwk);
    EXPECT_EQ(from_jwk.thumbprint(), pem.thumbprint());
    std::error_code ec;
    // Builds a third key from the OpenSSL handle inside the first, so from_pkey is tested on the
    // same key material and must give the same JWK.
    const key handle = key::from_pkey(jwt::detail::jwe_pkey(pem), ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(handle.to_jwk(true), jwk);

    // All three sources go through the same checks, so a key may not behave differently because of
    // where it was read from.
    for (const key* k : {&pem, &from_jwk, &handle}) {
      for (key_management alg : {key_management::ECDH_ES, key_management::ECDH_ES_A256KW}) {
        EXPECT_TRUE(k->can_encrypt(alg));
        // Encrypting with ECDH-ES needs only the recipient's public key, because the sender makes
        // a fresh pair of its own. Decrypting needs the recipient's private key, so only the
        // private files may answer true.
        EXPECT_EQ(k->can_decrypt(alg), c.is_private);
      }
      EXPECT_FALSE(k->can_encrypt(key_management::RSA_OAEP));
      for (const jwt::algorithm_info& sig : jwt::signing_algorithms()) {
        EXPECT_FALSE(k->can_sign(sig.alg) || k->can_verify(sig.alg)) << sig.name;
      }
    }
    // A PEM key of another family; a JWK whose curve no signing algorithm takes.
    const jwt::algorithm eddsa = jwt::algorithm::EdDSA;
    // The code depends on where the key came from. The PEM key fails as a signing or verification
    // error, while the key from a JWK reports AlgorithmMismatch. "AAAA" is valid base64url, so the
    // refusal to verify is not about its encoding.
    EXPECT_EQ(pem.sign(eddsa, "x").second, AlgorithmErrc::SigningErr);
    EXPECT_EQ(pem.verify(eddsa, "x", "AAAA").second, AlgorithmErrc::VerificationErr);
    EXPECT_EQ(from_jwk.sign(eddsa, "x").second, KeyErrc::AlgorithmMismatch);
    EXPECT_EQ(from_jwk.verify(jwt::algorithm::Ed25519, "x", "AAAA").second,
              KeyErrc::AlgorithmMismatch);
  }
}

// The round trips above compare the library only with itself and would miss an error made the same
// way both times. A fixed thumbprint also pins the member order and the lack of spaces in the
// hashed text.
TEST(JweKeys, X25519JwkOfKnownKeysAndItsThumbprint) {
  const key k = jwk_key(bob_private());
  EXPECT_EQ(k.kind(), key_kind::private_key);
  EXPECT_EQ(k.to_jwk().value("x", ""), bob_x);
  // SHA-256 of {"crv":"X25519","kty":"OKP","x":"3p7b..."}.
  EXPECT_EQ(k.thumbprint(), "giQqigT_IKcuzHl0FVJ3k5ts3_TWNAxvsC08UZsfcM8");
  std::error_code ec;
  // Both members are well formed and of the right length, so the fault shows only when the public
  // key belonging to "d" is compared with the given "x".
  key::from_jwk(with(bob_private(), "x", alice_x), ec);
  EXPECT_EQ(ec, KeyErrc::PrivateKeyMismatch);
}

// Hostile and wrong JWKs of the new kinds: each gives its code, never an
// exception.
TEST(JweKeys, RefusesBrokenEncryptionJwks) {
  // An X25519 value has 32 bytes, and these two have one less and one more. Both are correctly
  // encoded, so the length is the only thing wrong with them. The longer one also serves the X448
  // row, where 56 bytes are needed.
  const std::string x31 = b64url(std::string(31, '\x09'));
  const std::string x33 = b64url(std::string(33, '\x09'));
  const struct {
    const char* name;
    json jwk;
    // An encryption key's length must be exact for its "alg", or one that some algorithm takes if
    // only "use" or "key_ops" binds it: 20 bytes fail where 16 or 24 pass. Adding "sign" to
    // "wrapKey" brings back the signing minimum, so 16 bytes then give SecretTooShort. An empty
    // "k" gives that code as well.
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
    // Declared inside the loop so that a code left by one row cannot pass for the result of the
    // next.
    std::error_code ec;
    // The JWK goes in as text, the form in which untrusted input arrives, and through the overload
    // that reports by error code. An exception would fail the test.
    const key k = key::from_jwk(c.jwk.dump(), ec);
    EXPECT_EQ(ec, c.code) << c.name << ": " << ec.message();
    // A refused JWK must not leave a partly built key behind. A caller that overlooks the code
    // then holds an empty key, which the key management checks refuse.
    EXPECT_TRUE(k.empty()) << c.name;
  }
}

TEST(JweKeys, APasswordSignsNothingAndIsNoJwk) {
  const key pw = key::password("correct horse battery staple");
  EXPECT_EQ(pw.kind(), key_kind::password);
  EXPECT_FALSE(pw.empty());
  // A password holds plain bytes, just as an HMAC secret does, so it has to be refused by its
  // kind. HMAC algorithms report InvalidKeyErr, while RS256 and ES256 below give the signing and
  // verification errors of a key from another family.
  EXPECT_EQ(pw.sign(jwt::algorithm::HS256, "x").second, AlgorithmErrc::InvalidKeyErr);
  EXPECT_EQ(pw.verify(jwt::algorithm::HS256, "x", "AAAA").second, AlgorithmErrc::InvalidKeyErr);
  EXPECT_EQ(pw.sign(jwt::algorithm::RS256, "x").second, AlgorithmErrc::SigningErr);
  EXPECT_EQ(pw.verify(jwt::algorithm::ES256, "x", "AAAA").second, AlgorithmErrc::VerificationErr);
  for (const jwt::algorithm_info& sig : jwt::signing_algorithms()) {
    EXPECT_FALSE(pw.can_sign(sig.alg) || pw.can_verify(sig.alg)) << sig.name;
  }
  // Null even though private members were asked for, so a password cannot leave the key as a JWK.
  // The thumbprint is empty too, which means that two passwords cannot be told apart by it.
  EXPECT_TRUE(pw.to_jwk(true).is_null());
  EXPECT_EQ(pw.thumbprint(), "");
  // PBES2 is not implied by the kind: a password made directly is bound to no algorithm, unlike
  // the one read from a JWK below.
  EXPECT_EQ(pw.key_management_alg(), key_management::unknown);

  // An "oct" JWK bound to PBES2 is a password too.
  const key from_jwk = jwk_key(oct_of(5, {{"alg", "PBES2-HS384+A192KW"}}));
  // Five bytes are accepted here although other "oct" keys are held to a minimum or an exact
  // length; the PBES2 binding is what turns the value into a password.
  EXPECT_EQ(from_jwk.kind(), key_kind::password);
  // The same call on the unbound password above gives InvalidKeyErr. Here the JWK's own "alg"
  // rules out HS256, so the binding is what gets reported.
  EXPECT_EQ(from_jwk.sign(jwt::algorithm::HS256, "x").second, KeyErrc::AlgorithmMismatch);
}

// A JWK made again in a library context keeps its kind and its encryption
// binding.
TEST(JweKeys, JwksThroughACryptoContextKeepTheirUse) {
  const jwt::crypto_context crypto(nullptr, "provider=default");
  // If this were the default context, the comparisons below would say nothing about moving keys
  // between contexts, so the test stops here.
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
    // The reference is read without a context. Each check below compares the two keys with each
    // other and not with fixed values, so another JWK can be added to the list without further
    // changes.
    const key plain = jwk_key(j);
    std::error_code ec;
    const key moved = key::from_jwk(j.dump(), ec, crypto);
    // Stops the whole test, later JWKs included, because comparing an empty key with the reference
    // would only produce misleading failures.
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(moved.kind(), plain.kind());
    EXPECT_EQ(moved.key_management_alg(), plain.key_management_alg());
    EXPECT_EQ(jwt::detail::jwe_secret(moved), jwt::detail::jwe_secret(plain));
    // Shows that the binding moved along with the bytes. The key of 32 bytes bound to A256GCM
    // would begin to serve A256KW if its "alg" were lost, since an unbound key of that length
    // does.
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
  // Here ec is an elliptic curve key, not the error code that carries this name in the other
  // tests.
  const key ec = pem_public("ec521_public.pem");
  const std::string bytes(32, '\x01');
  const key secret = key::secret(bytes);
  const key pw = key::password("pw");
  // The handle is checked by its OpenSSL type. X448 has a type of its own, while P-521 shares
  // EVP_PKEY_EC with the other curves of its kind, so this does not check the curve. Public keys
  // have a handle as well.
  EXPECT_EQ(EVP_PKEY_get_id(jwt::detail::jwe_pkey(rsa)), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_id(jwt::detail::jwe_pkey(x448)), EVP_PKEY_X448);
  EXPECT_EQ(EVP_PKEY_get_id(jwt::detail::jwe_pkey(ec)), EVP_PKEY_EC);
  // Null covers two cases: keys with no key pair at all, and Ed25519 and RSA-PSS pairs, which no
  // key management algorithm takes. The braces copy the keys, so secret and pw can still be used
  // below.
  for (const key& k : {secret, pw, key(), pem_private("ed25519_private.pem"),
                       pem_private("rsapss2048_private.pem")}) {
    EXPECT_EQ(jwt::detail::jwe_pkey(k), nullptr);
  }
  // The bytes come back exactly as they were given, not in the base64url form a JWK would carry. A
  // password is returned the same way.
  EXPECT_EQ(jwt::detail::jwe_secret(secret), bytes);
  EXPECT_EQ(jwt::detail::jwe_secret(pw), "pw");
  // A key pair and an empty key both give an empty result, so this accessor alone does not tell
  // them apart.
  EXPECT_TRUE(jwt::detail::jwe_secret(rsa).empty());
  EXPECT_TRUE(jwt::detail::jwe_secret(key()).empty());
}

} // namespace
