// jwt::decode with the key chosen by the header: params::keys (a key set or
// a jwks_cache) and params::key_resolver.
#include <jwt/jwt.hpp>

#include <gtest/gtest.h>

#include <string>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::key;
using jwt::key_set;
using jwt::KeyErrc;
using nlohmann::json;
namespace params = jwt::params;

using jwt_test::b64url;
using jwt_test::private_key;

namespace {

/// public_jwk is the public JWK of a PEM private key, with a kid and more.
json public_jwk(const char* file, const char* kid, json extra = json::object()) {
  // Starts from the JWK of the same PEM file that signs the tokens, so a set built from these
  // objects and a token signed by `private_key(file)` match without any stored JWK fixture.
  json j = private_key(file).to_jwk();
  if (kid != nullptr) {
    j["kid"] = kid;
  }
  // Merged last, so a member of `extra` replaces one of the same name, even the kid set above.
  // `{{"alg", "RS256"}}` is how a test binds a key to one algorithm.
  j.update(extra);
  return j;
}

/// token signs claims under `header` (which names the algorithm) with `k`.
std::string token(const json& header, const key& k) {
  // The signature covers these exact bytes, the encoded header and payload joined by a dot. The
  // payload is fixed to sub "alice", which the tests that demand "bob" rely on to fail.
  const std::string input = b64url(header.dump()) + "." + b64url(json{{"sub", "alice"}}.dump());
  // The algorithm comes from the header alone and nothing compares the header's kid with `k`, so a
  // caller can name one key and sign with another. `header` must have a string "alg": indexing a
  // const json by a missing name is undefined.
  const auto alg = jwt::str_to_alg(header["alg"].get<std::string>());
  return input + "." + b64url(k.sign(alg, input).first);
}

// The PEM file is read on the first call and the key then lives until the program ends, so the
// reference may be kept. The same holds for the two functions below.
const key& rsa_a() {
  static const key k = private_key("rsa2048_private.pem");
  return k;
}
const key& rsa_b() {
  static const key k = private_key("rsa2048b_private.pem");
  return k;
}
const key& ec_a() {
  static const key k = private_key("ec256_private.pem");
  return k;
}

// Goes through JWKS text rather than adding keys one by one, so the sets under test come from the
// library's own parser.
key_set make_set(std::initializer_list<json> keys) {
  json list = json::array();
  for (const json& k : keys) {
    list.push_back(k);
  }
  std::error_code ec;
  key_set set = key_set::from_jwks(json{{"keys", list}}.dump(), ec);
  // EXPECT, not ASSERT: a fatal assertion needs a function returning void. A parse error is
  // therefore recorded and the test goes on with whatever set came back.
  EXPECT_FALSE(ec);
  return set;
}

// A null `kid` leaves the member out altogether, which selects by algorithm instead of by name.
json hdr(const char* alg, const char* kid = nullptr) {
  json h{{"alg", alg}, {"typ", "JWT"}};
  if (kid != nullptr) {
    h["kid"] = kid;
  }
  return h;
}

TEST(DecodeWithKeySet, EachSelectionOutcomeHasItsCode) {
  // Four RSA keys, one P-256 key and one secp256k1 key. Only "a" is bound to an algorithm. "twice"
  // names two different RSA keys, so a lookup by that kid cannot settle on one.
  const key_set set = make_set({
      public_jwk("rsa2048_private.pem", "a", {{"alg", "RS256"}}),
      public_jwk("rsa2048b_private.pem", "b"),
      public_jwk("ec256_private.pem", "e"),
      public_jwk("rsa2048b_private.pem", "twice"),
      public_jwk("rsa2048_private.pem", "twice"),
      public_jwk("secp256k1_private.pem", "k1"),
  });
  struct row {
    const char* name;
    std::string token;
    std::error_code code;
  };
  // A kid that is present but numeric must not count as absent: without a kid, the RSA keys of the
  // set would give AmbiguousKey instead of KidNotFound.
  json numeric_kid = hdr("RS256");
  numeric_kid["kid"] = 7;
  // An empty code means the token verifies. In the failing rows the code tells which step refused:
  // kid "a" signed by b finds a fitting key and fails at the signature, while kid "e" with ES256K
  // finds a P-256 key and stops at selection. The "twice" token is signed by one of the two keys
  // and is still refused, so candidates are not tried in turn.
  const row rows[] = {
      {"kid a, RS256", token(hdr("RS256", "a"), rsa_a()), {}},
      {"kid b, RS512", token(hdr("RS512", "b"), rsa_b()), {}},
      {"kid e, ES256", token(hdr("ES256", "e"), ec_a()), {}},
      {"kid k1, ES256K", token(hdr("ES256K", "k1"), private_key("secp256k1_private.pem")), {}},
      {"kid k1 signed by another secp256k1 key",
       token(hdr("ES256K", "k1"), private_key("secp256k1b_private.pem")),
       jwt::AlgorithmErrc::VerificationErr},
      {"kid e (P-256), ES256K", token(hdr("ES256K", "e"), private_key("secp256k1_private.pem")),
       KeyErrc::KidAlgorithmMismatch},
      {"kid a signed by b", token(hdr("RS256", "a"), rsa_b()), jwt::AlgorithmErrc::VerificationErr},
      {"kid a bound to RS256, token RS384", token(hdr("RS384", "a"), rsa_a()),
       KeyErrc::KidAlgorithmMismatch},
      {"unknown kid", token(hdr("RS256", "zz"), rsa_a()), KeyErrc::KidNotFound},
      {"kid not a string", token(numeric_kid, rsa_a()), KeyErrc::KidNotFound},
      {"kid of an EC key, RS256", token(hdr("RS256", "e"), rsa_a()), KeyErrc::KidAlgorithmMismatch},
      {"kid shared by two RSA keys", token(hdr("RS256", "twice"), rsa_a()), KeyErrc::AmbiguousKid},
      {"no kid, one EC key", token(hdr("ES256"), ec_a()), {}},
      {"no kid, several RSA keys", token(hdr("RS256"), rsa_a()), KeyErrc::AmbiguousKey},
      {"no kid, no key for ES384", token(hdr("ES384"), private_key("ec384_private.pem")),
       KeyErrc::NoKeyForAlgorithm},
      {"HS256 made with a public key's text", token(hdr("HS256", "a"), key::secret("x")),
       KeyErrc::KidAlgorithmMismatch},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    // The list admits the algorithm of each row, HS256 included, so no row ends at the allowed
    // list and the codes come from key selection or the signature.
    const auto obj = jwt::decode(
        r.token,
        params::algorithms({"RS256", "RS384", "RS512", "ES256", "ES384", "ES256K", "HS256"}), ec,
        params::keys(set));
    EXPECT_EQ(ec, r.code) << ec.message();
    if (!ec) {
      EXPECT_EQ(obj.payload().get_claim_value<std::string>("sub"), "alice");
    }
  }
}

TEST(DecodeWithKeySet, AllowedListDecidesFirstAndCodesAreVerificationErrors) {
  const key_set set = make_set({public_jwk("rsa2048_private.pem", "a", {{"alg", "RS256"}})});
  const std::string t = token(hdr("RS256", "a"), rsa_a());
  std::error_code ec;
  // Kid "a" exists and fits RS256, so the list is the only thing that can refuse this token.
  jwt::decode(t, params::algorithms({"RS512"}), ec, params::keys(set));
  EXPECT_EQ(ec, jwt::VerificationErrc::InvalidAlgorithm);

  const std::string unknown = token(hdr("RS256", "nobody"), rsa_a());
  try {
    // The overload without an error code throws, and the exception carries the same specific code
    // that the other overload would store.
    jwt::decode(unknown, params::algorithms({"RS256"}), params::keys(set));
    ADD_FAILURE() << "no exception";
  } catch (const jwt::VerificationError& e) {
    EXPECT_EQ(e.code(), KeyErrc::KidNotFound);
  }
  jwt::decode(unknown, params::algorithms({"RS256"}), ec, params::keys(set));
  // The specific code also compares equal to a broader condition, so callers can test for a bad
  // signature without listing the key selection codes.
  EXPECT_EQ(ec, jwt::condition::signature_invalid);
  jwt::decode(token(hdr("RS256", "a"), rsa_a()), params::algorithms({"RS256"}), ec,
              params::keys(key_set()));
  EXPECT_EQ(ec, KeyErrc::KidNotFound);
  EXPECT_EQ(ec, jwt::condition::signature_invalid);

  // The last key holder wins.
  std::error_code ec2;
  // The empty set would have given KidNotFound; a signature error shows that the later
  // `params::key` replaced it. The next call reverses the roles, with the set coming after a
  // secret.
  jwt::decode(t, params::algorithms({"RS256"}), ec2, params::keys(key_set()), params::key(rsa_a()));
  EXPECT_EQ(ec2, jwt::AlgorithmErrc::VerificationErr) << "a private key does not verify";
  jwt::decode(t, params::algorithms({"RS256"}), ec2, params::secret("x"), params::keys(set));
  EXPECT_FALSE(ec2);
}

TEST(DecodeWithKey, ANamedHolderKeepsItsKeyForTheNextCall) {
  // A holder passed as a temporary hands its key over to the call; one the
  // caller names (const or not) is copied from, so it verifies again.
  std::error_code ec;
  // The public half is needed here, since a private key does not verify.
  const key pub = key::from_jwk(public_jwk("rsa2048_private.pem", nullptr).dump(), ec);
  ASSERT_FALSE(ec);
  const std::string t = token(hdr("RS256"), rsa_a());
  auto named = params::key(pub);
  const auto named_const = params::key(pub);
  // Two rounds, because a holder emptied by the first call would show only in the second.
  for (int call = 0; call < 2; ++call) {
    jwt::decode(t, params::algorithms({"RS256"}), ec, named);
    EXPECT_FALSE(ec) << "call " << call;
    jwt::decode(t, params::algorithms({"RS256"}), ec, named_const);
    EXPECT_FALSE(ec) << "call " << call;
    jwt::decode(t, params::algorithms({"RS256"}), ec, params::key(pub));
    EXPECT_FALSE(ec) << "call " << call;
  }
}

TEST(DecodeWithResolver, GetsTheHeaderAndGivesTheKey) {
  std::error_code ec;
  const key verifier = key::from_jwk(public_jwk("rsa2048_private.pem", nullptr), ec);
  json seen;
  // Captures by reference, so each call leaves the header it was given in `seen`. An empty `key()`
  // is the resolver's way of saying it has no key, which decode reports as KeyNotResolved.
  auto resolver = [&](const jwt::jwt_header& header) {
    seen = header.create_json_obj();
    const json* kid = header.find_header("kid");
    // `find_header` gives null for a missing kid, so the pointer is tested before it is read.
    return kid != nullptr && *kid == "mine" ? verifier : key();
  };
  json h = hdr("RS256", "mine");
  h["jku"] = "https://attacker.example/jwks"; // read, never followed
  auto obj = jwt::decode(token(h, rsa_a()), params::algorithms({"RS256"}), ec,
                         params::key_resolver(resolver));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(seen, h);

  jwt::decode(token(hdr("RS256", "other"), rsa_a()), params::algorithms({"RS256"}), ec,
              params::key_resolver(resolver));
  EXPECT_EQ(ec, KeyErrc::KeyNotResolved);
  // Unlike KidNotFound, which falls under signature_invalid, a resolver without an answer falls
  // under key_unusable.
  EXPECT_EQ(ec, jwt::condition::key_unusable);

  // The resolver is asked once the header and the allowed list have passed,
  // before the signature; the claims are checked last.
  seen = nullptr;
  jwt::decode(token(hdr("RS256", "mine"), rsa_a()), params::algorithms({"ES256"}), ec,
              params::key_resolver(resolver));
  EXPECT_EQ(ec, jwt::VerificationErrc::InvalidAlgorithm);
  // Still the null set before the call, although kid "mine" would have resolved: the resolver was
  // not asked.
  EXPECT_TRUE(seen.is_null());
}

TEST(DecodeWithResolver, IsAskedBeforeTheClaimsAreChecked) {
  std::error_code ec;
  const key verifier = key::from_jwk(public_jwk("rsa2048_private.pem", nullptr), ec);
  int calls = 0;
  auto resolver = [&](const jwt::jwt_header&) {
    ++calls;
    return verifier;
  };
  // "sub" is "alice": a token whose claims fail still has its key resolved
  // and its signature checked, then gets the claim's code.
  const std::string signed_token = token(hdr("RS256", "mine"), rsa_a());
  auto obj = jwt::decode(signed_token, params::algorithms({"RS256"}), ec,
                         params::key_resolver(resolver), params::sub("bob"));
  EXPECT_EQ(ec, jwt::VerificationErrc::InvalidSubject);
  EXPECT_EQ(calls, 1);
  // A failed claim leaves the decoded payload in the returned object, whereas the failed signature
  // below leaves it without the claim.
  EXPECT_TRUE(obj.payload().has_claim("sub"));

  // Signed by another key, the same claims give the signature's code.
  calls = 0;
  obj = jwt::decode(token(hdr("RS256", "mine"), rsa_b()), params::algorithms({"RS256"}), ec,
                    params::key_resolver(resolver), params::sub("bob"));
  EXPECT_EQ(ec, jwt::AlgorithmErrc::VerificationErr);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(obj.payload().has_claim("sub"));

  // The verifier takes the same order.
  calls = 0;
  const jwt::verifier v{params::algorithms({"RS256"}), params::key_resolver(resolver),
                        params::sub("bob")};
  v.decode(signed_token, ec);
  EXPECT_EQ(ec, jwt::VerificationErrc::InvalidSubject);
  EXPECT_EQ(calls, 1);
}

TEST(DecodeWithCache, FindsARotatedKeyWithOneRefetch) {
  // The fetchers of both caches read this object by reference, so a key appended later appears in
  // their next fetch. They also share the `fetches` counter.
  json served = json{{"keys", {public_jwk("rsa2048_private.pem", "old")}}};
  int fetches = 0;
  jwt::jwks_cache cache([&](std::error_code&) {
    ++fetches;
    return served.dump();
  });
  std::error_code ec;
  jwt::decode(token(hdr("RS256", "old"), rsa_a()), params::algorithms({"RS256"}), ec,
              params::keys(cache));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(fetches, 1);

  // The provider rotates; the cache's minimum interval (30 s by default)
  // holds the refetch back until it passes, so this cache refetches at once
  // only with an interval of 0.
  jwt::jwks_cache::options opts;
  opts.min_interval = std::chrono::seconds(0);
  jwt::jwks_cache eager(
      [&](std::error_code&) {
        ++fetches;
        return served.dump();
      },
      opts);
  // Fills the cache with the old set first, so that the "new" token below has to cause a refetch
  // rather than the initial fetch.
  jwt::decode(token(hdr("RS256", "old"), rsa_a()), params::algorithms({"RS256"}), ec,
              params::keys(eager));
  EXPECT_FALSE(ec);
  served["keys"].push_back(public_jwk("rsa2048b_private.pem", "new"));
  // Cleared after that first fetch, so the count of 1 below stands for the refetch alone.
  fetches = 0;
  jwt::decode(token(hdr("RS256", "new"), rsa_b()), params::algorithms({"RS256"}), ec,
              params::keys(eager));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(fetches, 1);
  // This cache still holds the set from its first fetch. The provider already serves "new", but
  // the default interval has not passed, so the kid stays unknown.
  jwt::decode(token(hdr("RS256", "new"), rsa_b()), params::algorithms({"RS256"}), ec,
              params::keys(cache));
  EXPECT_EQ(ec, KeyErrc::KidNotFound) << "within the minimum interval";

  // The fetcher reports its failure through `e`. Decode answers with its own KeySetUnavailable,
  // which keeps a failed fetch apart from a kid missing in a fetched set.
  jwt::jwks_cache broken([](std::error_code& e) {
    e = std::make_error_code(std::errc::host_unreachable);
    return std::string();
  });
  jwt::decode(token(hdr("RS256", "old"), rsa_a()), params::algorithms({"RS256"}), ec,
              params::keys(broken));
  EXPECT_EQ(ec, KeyErrc::KeySetUnavailable);
}

} // namespace
