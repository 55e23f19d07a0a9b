// Key sets: entries skipped with their reason, the one key found for a kid
// and algorithm or the reason why not, malformed sets and the size cap.
#include <jwt/jwk.hpp>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/encoding.hpp"
#include "support/jwk_fixtures.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::key;
using jwt::key_kind;
using jwt::key_set;
using jwt::KeyErrc;
using nlohmann::json;

using jwt_test::b64url;
using jwt_test::b64url_decode;
using jwt_test::expect_error_queue_empty;
using jwt_test::read_key;

namespace {

using namespace jwt_test::jwk;

// --- Key sets -----------------------------------------------------------------

json p256_public(const char* kid) {
  // The key's public members as the library writes them. Assigning the kid adds it or replaces one
  // already there, so the same key can stand under different kids.
  std::error_code ec;
  json j = key::public_pem(read_key("ec256_public.pem"), ec).to_jwk();
  j["kid"] = kid;
  return j;
}

// The P-384 counterpart: with P-256 entries beside it, a set holds EC keys that serve different
// algorithms, ES384 here and ES256 there.
json p384_public(const char* kid) {
  std::error_code ec;
  json j = key::public_pem(read_key("ec384_public.pem"), ec).to_jwk();
  j["kid"] = kid;
  return j;
}

// Entries are appended one at a time so that the value stays an array whatever they are:
// nlohmann's list form turns a list made up of two-element arrays that start with a string into an
// object.
json jwks(std::initializer_list<json> keys) {
  json list = json::array();
  for (const json& k : keys) {
    list.push_back(k);
  }
  return json{{"keys", list}};
}

// Each entry that gives no key is skipped for its own reason, and an entry
// with private members is refused before its members are read: its "d" may
// be anything.
TEST(KeySet, SkipsWhatCannotVerifyAndSaysWhy) {
  struct row {
    json entry;
    std::error_code reason; // clear: the entry gives a key
  };
  // "oaep" and "oaep use sig" differ, kid aside, only in "use": without it the entry gives a key,
  // with it the entry is skipped. The last two rows spoil one number each: "AQ" is the single byte
  // 1, so e = 1, and 128 bytes starting with 0xC5 have their top bit set, so n has exactly 1024
  // bits.
  const row rows[] = {
      {with(rsa_public(), "kid", "rsa"), {}},
      {p256_public("ec"), {}},
      {with(rsa_private, "kid", "rsa private"), KeyErrc::PrivateKeyInSet},
      {with(with(rsa_public(), "kid", "bad d"), "d", "!not Base64!"), KeyErrc::PrivateKeyInSet},
      {with(with(rsa_public(), "kid", "oth"), "oth", json::array()), KeyErrc::PrivateKeyInSet},
      {with(ec_private, "kid", "ec private"), KeyErrc::PrivateKeyInSet},
      {with(ed_private, "kid", "ed private"), KeyErrc::PrivateKeyInSet},
      {with(p256_public("enc"), "use", "enc"), {}}, // kept for decryption look-ups
      {with(p256_public("wrap"), "use", "wrap"), KeyErrc::OperationNotPermitted},
      {with(with(rsa_public(), "kid", "sign only"), "key_ops", json::array({"sign"})),
       KeyErrc::OperationNotPermitted},
      {json{{"kty", "XYZ"}, {"kid", "future"}}, KeyErrc::UnsupportedKeyType},
      {with(p256_public("x25519"), "crv", "X25519"), KeyErrc::UnsupportedCurve},
      {with(with(without(rsa_public(), {"use"}), "kid", "oaep"), "alg", "RSA-OAEP"), {}},
      {with(with(rsa_public(), "kid", "oaep use sig"), "alg", "RSA-OAEP"),
       KeyErrc::OperationNotPermitted},
      {with(with(rsa_public(), "kid", "oaep-512"), "alg", "RSA-OAEP-512"),
       KeyErrc::UnsupportedKeyAlgorithm},
      {with(with(rsa_public(), "kid", "e=1"), "e", "AQ"), KeyErrc::WeakRsaExponent},
      {with(with(rsa_public(), "kid", "1024"), "n", b64url(std::string(128, '\xc5'))),
       KeyErrc::RsaModulusTooSmall},
  };
  // The two values that are not objects go first, so the check of keys()[1] below also shows that
  // skipped entries take no place in keys().
  json set = jwks({"not an object", 42});
  for (const row& r : rows) {
    set["keys"].push_back(r.entry);
  }
  // Preset to an error, so the assertion below holds only if a successful read clears the code.
  std::error_code ec = KeyErrc::KidNotFound;
  const key_set ks = key_set::from_jwks(set.dump(), ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const row& r : rows) {
    const std::string kid = r.entry["kid"];
    SCOPED_TRACE(kid);
    EXPECT_EQ(ks.skip_reason(kid), r.reason);
    // No key serves UNKN, so the look-up fails for each row and the code tells the two cases
    // apart: a kid whose entry gives a key ends in KidAlgorithmMismatch, a skipped one in
    // KidNotFound.
    const key* k = ks.find(kid, algorithm::UNKN, ec);
    EXPECT_EQ(ec, r.reason ? KeyErrc::KidNotFound : KeyErrc::KidAlgorithmMismatch);
    EXPECT_EQ(k, nullptr);
  }
  // A clear reason does not prove that a key exists: a kid absent from the set gives one too.
  EXPECT_EQ(ks.skip_reason("nobody"), std::error_code());
  // Four rows give keys; the two entries that are not objects are skipped.
  EXPECT_EQ(ks.size(), 4u);
  // With the 17 rows above this is 17 - 4 + 2 = 15. A new row that gives a key changes the 4 here
  // and in the size check.
  EXPECT_EQ(ks.skipped(), std::size(rows) - 4 + 2);
  EXPECT_EQ(ks.keys()[1].kid(), "ec");
}

// The index in a row is the entry's position in this set: 0 "rsa", 1 "ec256", 2 "ec384", 3 and 4
// "twice", 5 "k1", 6 "rsa2", 7 the empty kid. New entries belong at the end, or the rows below
// point at other keys.
TEST(KeySet, FindsTheOneKeyOrSaysWhyNot) {
  std::error_code ec;
  const key_set ks = key_set::from_jwks(
      jwks({with(rsa_public(), "kid", "rsa"), p256_public("ec256"), p384_public("ec384"),
            with(with(rsa_public(), "kid", "twice"), "alg", "RS256"), p256_public("twice"),
            with(k1_public(), "kid", "k1"), with(rsa_public(), "kid", "rsa2"), p384_public("")}),
      ec);
  ASSERT_FALSE(ec);
  struct row {
    jwt::string_view kid;
    algorithm alg;
    int index; // -1: none
    std::error_code code;
  };
  const jwt::string_view none = key_set::no_kid;
  // Without a kid the algorithm alone must single out a key. ES256K fits entry 5 only; RS256 fits
  // 0, 3 and 6, and ES384 fits 2 and 7, so both are ambiguous.
  const row rows[] = {
      {"rsa", algorithm::RS256, 0, {}},
      {"rsa", algorithm::RS512, 0, {}},
      {"rsa", algorithm::ES256, -1, KeyErrc::KidAlgorithmMismatch},
      {"ec256", algorithm::ES256, 1, {}},
      {"ec384", algorithm::ES384, 2, {}},
      {"ec384", algorithm::ES256, -1, KeyErrc::KidAlgorithmMismatch},
      {"ec256", algorithm::ES256K, -1, KeyErrc::KidAlgorithmMismatch},
      {"k1", algorithm::ES256K, 5, {}},
      {"k1", algorithm::ES256, -1, KeyErrc::KidAlgorithmMismatch},
      {"rsa2", algorithm::RS256, 6, {}},
      {"", algorithm::ES384, 7, {}}, // "" is a kid
      {"", algorithm::ES256, -1, KeyErrc::KidAlgorithmMismatch},
      {"nobody", algorithm::RS256, -1, KeyErrc::KidNotFound},
      {"RSA", algorithm::RS256, -1, KeyErrc::KidNotFound}, // kids are case-sensitive
      // A kid on two entries is ambiguous, whichever algorithm the token has.
      {"twice", algorithm::RS256, -1, KeyErrc::AmbiguousKid},
      {"twice", algorithm::ES256, -1, KeyErrc::AmbiguousKid},
      {none, algorithm::ES256K, 5, {}},
      {none, algorithm::RS256, -1, KeyErrc::AmbiguousKey},
      {none, algorithm::ES384, -1, KeyErrc::AmbiguousKey},
      {none, algorithm::HS256, -1, KeyErrc::NoKeyForAlgorithm},
      {none, algorithm::NONE, -1, KeyErrc::NoKeyForAlgorithm},
      {none, algorithm::UNKN, -1, KeyErrc::NoKeyForAlgorithm},
  };
  const std::vector<key>& keys = ks.keys();
  // Both "twice" entries stay in keys(): a repeated kid blocks the look-up by that kid, not the
  // keys themselves.
  ASSERT_EQ(keys.size(), 8u);
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.kid.data() ? r.kid.data() : "(none)", r.kid.length()) + " " +
                 std::to_string(static_cast<int>(r.alg)));
    // A code that no row expects, so a find that left it untouched would fail in matching and
    // failing rows alike.
    ec = KeyErrc::TooManyKeys;
    const key* k = ks.find(r.kid, r.alg, ec);
    EXPECT_EQ(ec, r.code);
    if (r.index < 0) {
      EXPECT_EQ(k, nullptr);
    } else {
      ASSERT_NE(k, nullptr);
      // Entries 0 and 6 are both built from rsa_public(), so the kid is compared as well to tell
      // them apart.
      EXPECT_EQ(k->to_jwk(), keys[static_cast<std::size_t>(r.index)].to_jwk());
      EXPECT_EQ(k->kid(), keys[static_cast<std::size_t>(r.index)].kid());
    }
    // The overload without a code must agree, and a repeated look-up must return the same pointer.
    EXPECT_EQ(ks.find(r.kid, r.alg), k);
  }
}

// Not JSON, the wrong top-level type, a missing or wrongly typed "keys", trailing text and
// excessive nesting all give the same code and an empty set, never a partial one.
TEST(KeySet, MalformedSetsAreErrors) {
  const std::string rows[] = {
      "",
      "[]",
      "{}",
      R"({"keys":{}})",
      R"({"keys":"x"})",
      R"({"keys":[]} trailing)",
      "{\"keys\":" + deep_array(300) + "}",
  };
  for (const auto& text : rows) {
    std::error_code ec;
    const key_set ks = key_set::from_jwks(text, ec);
    EXPECT_EQ(ec, KeyErrc::MalformedJwk) << text.substr(0, 40);
    EXPECT_EQ(ks.size(), 0u);
  }
  // An empty list is well formed, unlike a missing "keys": the set is empty but there is no error.
  std::error_code ec;
  EXPECT_EQ(key_set::from_jwks(R"({"keys":[]})", ec).size(), 0u);
  EXPECT_FALSE(ec);
}

// The cap counts entries, not keys: by default these secrets would just be skipped, yet the
// oversized list fails as a whole.
TEST(KeySet, SizeIsCapped) {
  json big = json{{"keys", json::array()}};
  for (int i = 0; i < 10000; ++i) {
    big["keys"].push_back(json{{"kty", "oct"}, {"k", b64url(std::string(32, 'a'))}});
  }
  std::error_code ec;
  key_set ks = key_set::from_jwks(big.dump(), ec);
  EXPECT_EQ(ec, KeyErrc::TooManyKeys);
  EXPECT_EQ(ks.size(), 0u);
  // Cut to exactly max_keys entries, which must be accepted, so the cap is inclusive.
  big["keys"].erase(big["keys"].begin() + static_cast<long>(key_set::max_keys), big["keys"].end());
  // Without this the "oct" entries would be skipped and the size would be 0 rather than max_keys.
  key_set::read_options secrets;
  secrets.allow_secrets = true;
  ks = key_set::from_jwks(big, ec, secrets);
  EXPECT_FALSE(ec);
  EXPECT_EQ(ks.size(), key_set::max_keys);
}

} // namespace
