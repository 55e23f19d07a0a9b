#include <jwt/jwk.hpp>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::key;
using jwt::key_set;
using jwt::KeyErrc;
using nlohmann::json;

namespace {

json public_jwk(const char* pem, const char* kid) {
  std::error_code ec;
  json j = key::public_pem(jwt_test::read_key(pem), ec).to_jwk();
  j["kid"] = kid;
  return j;
}

json private_jwk(const char* pem, const char* kid) {
  json j = jwt_test::private_key(pem).to_jwk(true);
  j["kid"] = kid;
  return j;
}

const std::string secret(32, 's');

json oct(const char* kid) {
  return json{{"kty", "oct"}, {"kid", kid}, {"k", jwt_test::b64url(secret)}};
}

json set_of(std::initializer_list<json> entries) {
  return json{{"keys", json(entries)}};
}

key_set::read_options options(bool allow_secrets, bool public_only) {
  key_set::read_options o;
  o.allow_secrets = allow_secrets;
  o.public_only = public_only;
  return o;
}

std::string hs256_token(const char* kid) {
  jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret(secret),
                      jwt::params::payload({{"sub", "mallory"}})};
  obj.add_header("kid", kid);
  return obj.signature();
}

// A published set never hands a secret to HS*: an "oct" entry gives a key
// only when the reader allows secrets, and never beside public keys (the
// secret could otherwise share the RSA key's kid and mint HS256 tokens).
TEST(KeySetReading, SecretsAndPrivateMembersFollowTheReadOptions) {
  struct row {
    const char* name;
    json set;
    key_set::read_options opts;
    std::error_code read;   // from_jwks
    std::error_code hs256;  // decode of an HS256 token under kid "s"
    std::error_code reason; // skip_reason("s")
  };
  const json rsa = public_jwk("rsa2048_public.pem", "r");
  const json ec = public_jwk("ec256_public.pem", "e");
  const row rows[] = {
      {"secret, default",
       set_of({oct("s")}),
       {},
       {},
       KeyErrc::KidNotFound,
       KeyErrc::SecretKeyInSet},
      {"secret, allowed", set_of({oct("s")}), options(true, false), {}, {}, {}},
      {"secret sharing the RSA key's kid",
       set_of({rsa, oct("r"), oct("s")}),
       {},
       KeyErrc::MixedKeySet,
       KeyErrc::KidNotFound,
       {}},
      {"secret beside EC, allowed",
       set_of({ec, oct("s")}),
       options(true, false),
       KeyErrc::MixedKeySet,
       KeyErrc::KidNotFound,
       {}},
      {"encryption secret beside RSA",
       set_of({rsa, json{{"kty", "oct"}, {"use", "enc"}}}),
       {},
       KeyErrc::MixedKeySet,
       KeyErrc::KidNotFound,
       {}},
      {"secret, public only",
       set_of({oct("s")}),
       options(true, true),
       KeyErrc::SecretKeyInSet,
       KeyErrc::KidNotFound,
       {}},
      {"private RSA entry, public only",
       set_of({ec, private_jwk("rsa2048_private.pem", "s")}),
       options(false, true),
       KeyErrc::PrivateKeyInSet,
       KeyErrc::KidNotFound,
       {}},
      {"private EC entry, default",
       set_of({rsa, private_jwk("ec256_private.pem", "s")}),
       {},
       {},
       KeyErrc::KidNotFound,
       KeyErrc::PrivateKeyInSet},
      {"public keys, public only",
       set_of({rsa, ec}),
       options(false, true),
       {},
       KeyErrc::KidNotFound,
       {}},
      {"secret beside an unknown type",
       set_of({oct("s"), json{{"kty", "XYZ"}}}),
       options(true, false),
       {},
       {},
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec_read = KeyErrc::TooManyKeys;
    const key_set set = key_set::from_jwks(r.set.dump(), ec_read, r.opts);
    EXPECT_EQ(ec_read, r.read);
    if (ec_read) {
      EXPECT_EQ(set.size(), 0u);
    }
    EXPECT_EQ(set.skip_reason("s"), r.reason);
    std::error_code ec;
    jwt::decode(hs256_token("s"), jwt::params::algorithms({"RS256", "ES256", "HS256"}), ec,
                jwt::params::keys(set));
    EXPECT_EQ(ec, r.hs256) << ec.message();
    // The parsed value reads as the text does.
    std::error_code ec_value;
    EXPECT_EQ(key_set::from_jwks(r.set, ec_value, r.opts).size(), set.size());
    EXPECT_EQ(ec_value, r.read);
  }
}

// Private members are refused before they are read: a "d" of 16384 bits
// that matches nothing would cost an exponentiation and then give
// PrivateKeyMismatch, and one that is not Base64URL InvalidBase64.
TEST(KeySetReading, PrivateEntriesAreNotRead) {
  const std::string big(2048, '\x9b');
  json entry = public_jwk("rsa2048_public.pem", "big-d");
  entry["d"] = jwt_test::b64url(big);
  json bad = public_jwk("rsa2048_public.pem", "bad-d");
  bad["d"] = "*";
  const json set = set_of({entry, bad, public_jwk("ec256_public.pem", "e")});
  std::error_code ec;
  const key_set ks = key_set::from_jwks(set.dump(), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(ks.skip_reason("big-d"), KeyErrc::PrivateKeyInSet);
  EXPECT_EQ(ks.skip_reason("bad-d"), KeyErrc::PrivateKeyInSet);
  EXPECT_EQ(ks.size(), 1u);
  key_set::from_jwks(set.dump(), ec, options(false, true));
  EXPECT_EQ(ec, KeyErrc::PrivateKeyInSet);
}

// A kid on two entries is never resolved to one of them, even when the other
// gives no key; the reason of the skipped one is still told.
TEST(KeySetReading, ARepeatedKidIsAmbiguousEvenWhenOneEntryIsSkipped) {
  json weak = public_jwk("rsa2048_public.pem", "k");
  weak["n"] = jwt_test::b64url(std::string(128, '\xc5')); // 1024 bits
  const struct {
    const char* name;
    json set;
  } rows[] = {
      {"weak first", set_of({weak, public_jwk("rsa2048_public.pem", "k")})},
      {"weak last", set_of({public_jwk("rsa2048_public.pem", "k"), weak})},
      {"private",
       set_of({public_jwk("rsa2048_public.pem", "k"), private_jwk("rsa2048_private.pem", "k")})},
      {"encryption key", set_of({public_jwk("rsa2048_public.pem", "k"),
                                 json{{"kty", "RSA"}, {"kid", "k"}, {"use", "enc"}}})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    const key_set ks = key_set::from_jwks(r.set.dump(), ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(ks.find("k", algorithm::RS256, ec), nullptr);
    EXPECT_EQ(ks.size(), 1u);
    EXPECT_EQ(ec, KeyErrc::AmbiguousKid);
    EXPECT_TRUE(ks.skip_reason("k"));
  }
}

// "" is a kid like any other: it finds only the entry whose kid is "", and a
// header without "kid" is not a header with "kid":"".
TEST(KeySetReading, TheEmptyKidIsAKid) {
  std::error_code ec;
  json no_kid = public_jwk("ec256b_public.pem", "");
  no_kid.erase("kid");
  const key_set ks = key_set::from_jwks(
      set_of({public_jwk("ec256_public.pem", ""), no_kid, public_jwk("rsa2048_public.pem", "r")})
          .dump(),
      ec);
  ASSERT_FALSE(ec);
  const key* empty = ks.find("", algorithm::ES256, ec);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->thumbprint(), ks.keys()[0].thumbprint());
  EXPECT_EQ(ks.find(key_set::no_kid, algorithm::ES256, ec), nullptr);
  EXPECT_EQ(ec, KeyErrc::AmbiguousKey);
  EXPECT_EQ(ks.find(key_set::no_kid, algorithm::RS256, ec), ks.find("r", algorithm::RS256));
  const key_set without = key_set::from_jwks(set_of({no_kid}).dump(), ec);
  EXPECT_EQ(without.find("", algorithm::ES256, ec), nullptr);
  EXPECT_EQ(ec, KeyErrc::KidNotFound);
  EXPECT_NE(without.find(key_set::no_kid, algorithm::ES256, ec), nullptr);

  // Through decode: a header with "kid":"" against the set without kids.
  const key signer = jwt_test::private_key("ec256b_private.pem");
  jwt::jwt_object obj{jwt::params::algorithm("ES256"), jwt::params::key(signer),
                      jwt::params::payload({{"sub", "alice"}})};
  obj.add_header("kid", "");
  jwt::decode(obj.signature(), jwt::params::algorithms({"ES256"}), ec, jwt::params::keys(without));
  EXPECT_EQ(ec, KeyErrc::KidNotFound);
}

// to_jwks writes public members only and reads back to the same keys.
TEST(KeySetWriting, ToJwksRoundTrips) {
  json bound = public_jwk("rsa2048_public.pem", "rs");
  bound["alg"] = "RS384";
  const json set =
      set_of({bound, public_jwk("ec384_public.pem", ""), public_jwk("ed25519_public.pem", "ed"),
              public_jwk("secp256k1_public.pem", "k1"), private_jwk("ec256_private.pem", "private"),
              json{{"kty", "XYZ"}}});
  std::error_code ec;
  const key_set ks = key_set::from_jwks(set.dump(), ec);
  ASSERT_FALSE(ec);
  const json out = ks.to_jwks();
  ASSERT_EQ(out.at("keys").size(), 4u);
  for (const json& entry : out["keys"]) {
    for (const char* name : {"d", "p", "q", "dp", "dq", "qi", "k"}) {
      EXPECT_FALSE(entry.contains(name)) << entry.dump();
    }
  }
  const key_set again = key_set::from_jwks(out.dump(), ec, options(false, true));
  ASSERT_FALSE(ec);
  ASSERT_EQ(again.size(), ks.size());
  for (std::size_t i = 0; i < ks.size(); ++i) {
    EXPECT_EQ(again.keys()[i].thumbprint(), ks.keys()[i].thumbprint());
    EXPECT_EQ(again.keys()[i].kid(), ks.keys()[i].kid());
    EXPECT_EQ(again.keys()[i].alg(), ks.keys()[i].alg());
  }
  EXPECT_NE(again.find("", algorithm::ES384), nullptr);
  EXPECT_EQ(again.find("rs", algorithm::RS256, ec), nullptr);
  EXPECT_EQ(ec, KeyErrc::KidAlgorithmMismatch);

  // Secrets are left out; the empty set writes an empty list.
  EXPECT_EQ(key_set::from_jwks(set_of({oct("s")}), ec, options(true, false)).to_jwks(), set_of({}));
  EXPECT_EQ(key_set().to_jwks(), set_of({}));
}

// Threads that look up a set's entries for the first time at once all get
// the one key of each entry (run under TSan too).
TEST(KeySetConcurrency, FirstLookUpsFromManyThreadsReadEachEntryOnce) {
  const char* pems[] = {"rsa2048_public.pem", "ec256_public.pem", "ec384_public.pem",
                        "ed25519_public.pem", "rsa2048b_public.pem"};
  json list = json::array();
  for (int i = 0; i < 10; ++i) {
    list.push_back(public_jwk(pems[i % 5], ("kid-" + std::to_string(i)).c_str()));
  }
  const std::string text = json{{"keys", list}}.dump();
  const algorithm algs[] = {algorithm::RS256, algorithm::ES256, algorithm::ES384, algorithm::EdDSA,
                            algorithm::RS512};
  for (int round = 0; round < 3; ++round) {
    std::error_code ec;
    const key_set ks = key_set::from_jwks(text, ec);
    ASSERT_FALSE(ec);
    constexpr int threads = 8;
    std::vector<std::vector<const key*>> seen(threads);
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        const key_set copy = ks; // copies share the entries
        ++ready;
        while (ready.load() < threads) {
        }
        seen[static_cast<std::size_t>(t)].resize(10);
        for (int i = 0; i < 10; ++i) {
          const int at = (i + t) % 10;
          seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(at)] =
              copy.find("kid-" + std::to_string(at), algs[at % 5]);
        }
        EXPECT_EQ(copy.size(), 10u);
      });
    }
    for (std::thread& th : pool) {
      th.join();
    }
    for (int i = 0; i < 10; ++i) {
      const key* first = seen[0][static_cast<std::size_t>(i)];
      ASSERT_NE(first, nullptr) << i;
      EXPECT_EQ(first->kid(), "kid-" + std::to_string(i));
      for (int t = 1; t < threads; ++t) {
        EXPECT_EQ(seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)], first);
      }
    }
  }
}

} // namespace
