// Key set and JWKS cache look-ups for decryption: the key that decrypts,
// entries by read options, and a cache's public_only sets.
#include <jwt/jwk.hpp>
#include <jwt/jwks_cache.hpp>

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "support/jwe_key_fixtures.hpp"
#include "support/jwks_cache_fixture.hpp"

using jwt::key;
using jwt::key_management;
using jwt::key_set;
using jwt::KeyErrc;
using nlohmann::json;

namespace {

using namespace jwt_test::jwk;
using namespace jwt_test::jwe_keys;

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
