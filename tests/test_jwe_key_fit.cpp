// "use", "key_ops" and "alg" of a key against can_encrypt, can_decrypt and
// jwe_key_error for every key management algorithm, and the key
// management "alg" a JWK names, kept and written back by to_jwk.
#include <jwt/jwk.hpp>

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "support/jwe_key_fixtures.hpp"

using jwt::AlgorithmErrc;
using jwt::JweErrc;
using jwt::key;
using jwt::key_management;
using jwt::KeyErrc;
using nlohmann::json;

namespace {

using namespace jwt_test::jwk;
using namespace jwt_test::jwe_keys;

// What "use", "key_ops" and "alg" allow, the type, curve and length a key
// management algorithm takes, and the order of the codes: one row per key
// and algorithm, the code to encrypt and the code to decrypt.
TEST(JweKeys, UsageAndFitAgainstEachAlgorithm) {
  // A default-constructed std::error_code has the value zero, so it converts to false. The last
  // two checks of the loop rely on this when they negate the expected code to get the expected
  // answer of can_encrypt or can_decrypt.
  const std::error_code ok;
  // Comparing std::error_code values compares the category as well as the number, so codes from
  // JweErrc, KeyErrc and AlgorithmErrc cannot be mistaken for each other even where their numbers
  // are equal.
  const std::error_code unfit = JweErrc::KeyUnfit;
  const std::error_code denied = KeyErrc::OperationNotPermitted;
  const std::error_code mismatch = KeyErrc::AlgorithmMismatch;
  // Expected where there is no key material at all: a default key, an empty secret and an empty
  // password. It comes before the length check: a secret of 0 bytes against A128KW gives this
  // code, while one of 24 bytes gives KeyUnfit.
  const std::error_code none = AlgorithmErrc::KeyNotFoundErr;
  // Short "oct" keys need this binding to be read at all: an unbound JWK of 16 bytes is refused
  // with SecretTooShort before any algorithm is asked about.
  const json enc{{"use", "enc"}};
  // The returned lambda holds its own copy of the JSON, and the key is read only when the row
  // runs. A failure while reading therefore shows up under that row's trace and not while the
  // table is being built.
  const auto jwk = [](json j) { return [j] { return jwk_key(j); }; };
  // The private RSA fixture is bound to signing, and the row that uses it unchanged expects
  // OperationNotPermitted. "use" is taken out here so that the rows can reach the "alg" and fit
  // checks.
  const auto rsa_with = [](json extra) {
    json j = without(rsa_private, {"use"});
    // An argument of {} makes a null JSON value, not an empty object, and update() throws when
    // given null. The unbound RSA row passes exactly that, so the merge is skipped for it.
    if (extra.is_object()) {
      j.update(extra);
    }
    return j;
  };
  const struct {
    const char* name;
    // A factory and not a finished key, so that JWKs, PEM files, secrets and passwords can all
    // share one table.
    std::function<key()> make;
    key_management alg;
    // Length of the content encryption key, which matters to "dir", where the shared key is used
    // as that key itself. A key of 16 bytes fits 16 and is unfit for 32. With 0 no particular
    // length is asked for, so the key of 64 bytes passes.
    std::size_t cek_bytes;
    // The two directions have separate codes because usage and key halves split them. "wrapKey"
    // may encrypt but is denied decryption, "deriveBits" is the reverse, and an RSA public key
    // encrypts but is unfit to decrypt.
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
    // One key object answers both questions, so a difference between the two results comes from
    // the direction flag alone.
    const key k = c.make();
    // The third argument is the direction: false asks about encrypting, true about decrypting. The
    // exact code is compared and not just failure, since a key of the right length with the wrong
    // "alg" must report the mismatch: 16 bytes bound to A128KW, asked for A128GCMKW.
    EXPECT_EQ(jwt::detail::jwe_key_error(k, row(c.alg), false, c.cek_bytes), c.encrypting);
    EXPECT_EQ(jwt::detail::jwe_key_error(k, row(c.alg), true, c.cek_bytes), c.decrypting);
    // can_encrypt and can_decrypt take no content key length, so only rows that leave it open can
    // be compared with them. The key of 16 bytes for "dir" with A256GCM is unfit only because 32
    // bytes were asked for.
    if (c.cek_bytes == 0) {
      EXPECT_EQ(k.can_encrypt(c.alg), !c.encrypting);
      EXPECT_EQ(k.can_decrypt(c.alg), !c.decrypting);
    }
  }
}

// Each key here serves some algorithm or is bound to the very one asked about, so a refusal must
// come from the algorithm and not from a key that is empty or broken.
TEST(JweKeys, NoKeyServesAlgorithmsWithoutARow) {
  const key keys[] = {jwk_key(rsa_with_alg("RSA1_5")), pem_private("rsa2048_private.pem"),
                      key::secret(std::string(16, 'k')), key::password("pw")};
  for (const key& k : keys) {
    // The cast gives a number that none of the named algorithms in these tables is expected to
    // have. The look-up must answer false for such a value too, so callers may pass on an
    // algorithm they failed to recognise.
    for (key_management alg :
         {key_management::rsa1_5, key_management::unknown, static_cast<key_management>(200)}) {
      EXPECT_FALSE(k.can_encrypt(alg));
      EXPECT_FALSE(k.can_decrypt(alg));
    }
  }
  // Reading and serving are separate. A JWK that names RSA1_5 is accepted and its "alg" is
  // reported as such, not as unknown, although the checks above show that the same key neither
  // encrypts nor decrypts with it.
  EXPECT_EQ(jwk_key(rsa_with_alg("RSA1_5")).key_management_alg(), key_management::rsa1_5);
}

// The key management "alg" a JWK names is kept, and written back by to_jwk.
TEST(JweKeys, KeyManagementAlgRoundTrips) {
  const struct {
    json jwk;
    // What the JWK's "alg" maps to. A content encryption name such as A256GCM gives dir, because
    // the key is then used directly on the content. A signing name gives unknown, and so does a
    // missing "alg", even when "use" or "key_ops" marks the key for encryption.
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
    // The argument asks for the private members as well. Without them the key read back could not
    // match the first one in the can_decrypt comparison below.
    const json back = k.to_jwk(true);
    // The written name must be the original one, not the mapped value: A256GCM comes back as
    // A256GCM although it is held as dir, and RS256 survives although it maps to unknown. The ""
    // default makes a JWK without "alg" compare equal only if none, or an empty one, is written
    // back.
    EXPECT_EQ(back.value("alg", ""), c.jwk.value("alg", ""));
    const key again = jwk_key(back);
    EXPECT_EQ(again.key_management_alg(), c.alg);
    // A JWK thumbprint covers only the members that define the key itself, so it would not notice
    // a lost "use", "key_ops" or "alg". The loop below covers those.
    EXPECT_EQ(again.thumbprint(), k.thumbprint());
    // Shows that the usage limits survived too. The "deriveBits" key must still refuse to encrypt
    // with ECDH-ES; if "key_ops" were dropped on the way, it would start to answer true.
    for (const jwt::key_management_info& r : jwt::key_management_algorithms()) {
      EXPECT_EQ(again.can_encrypt(r.alg), k.can_encrypt(r.alg)) << r.name;
      EXPECT_EQ(again.can_decrypt(r.alg), k.can_decrypt(r.alg)) << r.name;
    }
  }
}

} // namespace
