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

// RFC 7520 section 3 keys (the cookbook's): RSA 2048 with all CRT members,
// EC P-521, and a 32-byte oct key bound to HS256.
const json rsa_private =
    json::parse(R"({"kty":"RSA","kid":"bilbo.baggins@hobbiton.example","use":"sig",
"n":"n4EPtAOCc9AlkeQHPzHStgAbgs7bTZLwUBZdR8_KuKPEHLd4rHVTeT-O-XV2jRojdNhxJWTDvNd7nqQ0VEiZQHz_AJmSCpMaJMRBSFKrKb2wqVwGU_NsYOYL-QtiWN2lbzcEe6XC0dApr5ydQLrHqkHHig3RBordaZ6Aj-oBHqFEHYpPe7Tpe-OfVfHd1E6cS6M1FZcD1NNLYD5lFHpPI9bTwJlsde3uhGqC0ZCuEHg8lhzwOHrtIQbS0FVbb9k3-tVTU4fg_3L_vniUFAKwuCLqKnS2BYwdq_mzSnbLY7h_qixoR7jig3__kRhuaxwUkRz5iaiQkqgc5gHdrNP5zw",
"e":"AQAB",
"d":"bWUC9B-EFRIo8kpGfh0ZuyGPvMNKvYWNtB_ikiH9k20eT-O1q_I78eiZkpXxXQ0UTEs2LsNRS-8uJbvQ-A1irkwMSMkK1J3XTGgdrhCku9gRldY7sNA_AKZGh-Q661_42rINLRCe8W-nZ34ui_qOfkLnK9QWDDqpaIsA-bMwWWSDFu2MUBYwkHTMEzLYGqOe04noqeq1hExBTHBOBdkMXiuFhUq1BU6l-DqEiWxqg82sXt2h-LMnT3046AOYJoRioz75tSUQfGCshWTBnP5uDjd18kKhyv07lhfSJdrPdM5Plyl21hsFf4L_mHCuoFau7gdsPfHPxxjVOcOpBrQzwQ",
"p":"3Slxg_DwTXJcb6095RoXygQCAZ5RnAvZlno1yhHtnUex_fp7AZ_9nRaO7HX_-SFfGQeutao2TDjDAWU4Vupk8rw9JR0AzZ0N2fvuIAmr_WCsmGpeNqQnev1T7IyEsnh8UMt-n5CafhkikzhEsrmndH6LxOrvRJlsPp6Zv8bUq0k",
"q":"uKE2dh-cTf6ERF4k4e_jy78GfPYUIaUyoSSJuBzp3Cubk3OCqs6grT8bR_cu0Dm1MZwWmtdqDyI95HrUeq3MP15vMMON8lHTeZu2lmKvwqW7anV5UzhM1iZ7z4yMkuUwFWoBvyY898EXvRD-hdqRxHlSqAZ192zB3pVFJ0s7pFc",
"dp":"B8PVvXkvJrj2L-GYQ7v3y9r6Kw5g9SahXBwsWUzp19TVlgI-YV85q1NIb1rxQtD-IsXXR3-TanevuRPRt5OBOdiMGQp8pbt26gljYfKU_E9xn-RULHz0-ed9E9gXLKD4VGngpz-PfQ_q29pk5xWHoJp009Qf1HvChixRX59ehik",
"dq":"CLDmDGduhylc9o7r84rEUVn7pzQ6PF83Y-iBZx5NT-TpnOZKF1pErAMVeKzFEl41DlHHqqBLSM0W1sOFbwTxYWZDm6sI6og5iTbwQGIC3gnJKbi_7k_vJgGHwHxgPaX2PnvP-zyEkDERuf-ry4c_Z11Cq9AqC2yeL6kdKT1cYF8",
"qi":"3PiqvXQN0zwMeE-sBvZgi289XP9XCQF3VWqPzMKnIgQp7_Tugo6-NZBKCQsMf3HaEGBjTVJs_jcK8-TRXvaKe-7ZMaQj8VfBdYkssbu0NKDDhjJ-GtiseaDVWt7dcH0cfwxgFUHpQh7FoCrjFJ6h6ZEpMF6xmujs4qMpPz8aaI4"})");

const json ec_private =
    json::parse(R"({"kty":"EC","kid":"bilbo.baggins@hobbiton.example","use":"sig","crv":"P-521",
"x":"AHKZLLOsCOzz5cY97ewNUajB957y-C-U88c3v13nmGZx6sYl_oJXu9A5RkTKqjqvjyekWF-7ytDyRXYgCF5cj0Kt",
"y":"AdymlHvOiLxXkEhayXQnNCvDX4h9htZaCJN34kfmC6pV5OhQHiraVySsUdaQkAgDPrwQrJmbnX9cwlGfP-HqHZR1",
"d":"AAhRON2r9cqXX1hg-RoI6R1tX5p2rUAYdmpHZoC1XNM56KtscrX6zbKipQrCW9CGZH3T4ubpnoTKLDYJ_fF3_rJt"})");

const json oct_key = json::parse(
    R"({"kty":"oct","kid":"018c0ae5-4d9b-471b-bfd6-eef314bc7037","use":"sig","alg":"HS256","k":"hJtXIZ2uSN5kbQfbtTNWbpdmhkV8FJG-Onbc6mxCcYg"})");

// RFC 8037 appendix A.1 / A.2: an Ed25519 key pair.
const json ed_private = json::parse(
    R"({"kty":"OKP","crv":"Ed25519","d":"nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A","x":"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"})");

json without(json j, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    j.erase(name);
  }
  return j;
}

json with(json j, const char* name, json value) {
  j[name] = std::move(value);
  return j;
}

json rsa_public() {
  return without(rsa_private, {"d", "p", "q", "dp", "dq", "qi"});
}

json ec_public() {
  return without(ec_private, {"d"});
}

/// k1_public is the public JWK of tests/keys/secp256k1_public.pem (ES256K).
json k1_public() {
  std::error_code ec;
  return key::public_pem(read_key("secp256k1_public.pem"), ec).to_jwk();
}

/// p256_public_jwk is the public JWK of tests/keys/ec256_public.pem.
json p256_public_jwk() {
  std::error_code ec;
  return key::public_pem(read_key("ec256_public.pem"), ec).to_jwk();
}

/// member_bytes are the decoded bytes of a Base64URL member.
std::string member_bytes(const json& j, const char* name) {
  return b64url_decode(j.at(name).get<std::string>());
}

/// flip_last changes the last byte of a Base64URL member.
json flip_last(json j, const char* name) {
  std::string bytes = member_bytes(j, name);
  bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
  j[name] = b64url(bytes);
  return j;
}

/// first_odd_primes lists the first `count` odd primes (3, 5, 7, ...): the
/// primes of the ROCA fingerprint test.
std::vector<unsigned> first_odd_primes(std::size_t count) {
  std::vector<unsigned> primes;
  for (unsigned n = 3; primes.size() < count; n += 2) {
    bool prime = true;
    for (unsigned p : primes) {
      prime = prime && n % p != 0;
    }
    if (prime) {
      primes.push_back(n);
    }
  }
  return primes;
}

/// roca_modulus is a 2048-bit odd modulus with the ROCA fingerprint: k * M +
/// (65537^7 mod M), M the product of the first 126 primes without 2.
std::string roca_modulus() {
  const std::vector<unsigned> primes = first_odd_primes(125);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* m = BN_new();
  BIGNUM* g = BN_new();
  BIGNUM* n = BN_new();
  BIGNUM* k = BN_new();
  BN_one(m);
  for (unsigned p : primes) {
    BN_mul_word(m, p);
  }
  BN_set_word(g, 65537);
  BIGNUM* seven = BN_new();
  BN_set_word(seven, 7);
  BN_mod_exp(g, g, seven, m, ctx);
  BN_one(k);
  BN_lshift(k, k, 2048 - BN_num_bits(m));
  BN_mul(n, k, m, ctx);
  BN_add(n, n, g);
  if (!BN_is_odd(n)) {
    BN_add(n, n, m);
  }
  EXPECT_EQ(BN_num_bits(n), 2048);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(&bytes[0]));
  for (BIGNUM* b : {m, g, n, k, seven}) {
    BN_free(b);
  }
  BN_CTX_free(ctx);
  return bytes;
}

std::string standard_alphabet(std::string text) {
  for (char& c : text) {
    c = c == '-' ? '+' : c == '_' ? '/' : c;
  }
  return text;
}

std::string deep_array(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

struct hostile_jwk {
  const char* name;
  std::function<std::string()> text;
  KeyErrc code;
};

std::function<std::string()> as_text(std::function<json()> make) {
  return [make] { return make().dump(); };
}

const std::vector<hostile_jwk>& hostile_jwks() {
  static const std::vector<hostile_jwk> rows = {
      // Not one JSON object.
      {"not JSON", [] { return std::string("{\"kty\":"); }, KeyErrc::MalformedJwk},
      {"an array", [] { return std::string("[]"); }, KeyErrc::MalformedJwk},
      {"a NUL byte", [] { return std::string("{\"kty\":\"oct\"}\0x", 15); }, KeyErrc::MalformedJwk},
      {"nested 100000 deep", [] { return "{\"kty\":\"oct\",\"x\":" + deep_array(100000) + "}"; },
       KeyErrc::MalformedJwk},
      // Members missing or of the wrong type.
      {"no kty", as_text([] { return without(rsa_public(), {"kty"}); }), KeyErrc::MissingMember},
      {"kty a number", as_text([] { return with(rsa_public(), "kty", 1); }),
       KeyErrc::InvalidMemberType},
      {"no e", as_text([] { return without(rsa_public(), {"e"}); }), KeyErrc::MissingMember},
      {"n a number", as_text([] { return with(rsa_public(), "n", 12345); }),
       KeyErrc::InvalidMemberType},
      {"no y", as_text([] { return without(ec_public(), {"y"}); }), KeyErrc::MissingMember},
      {"no crv", as_text([] { return without(ec_public(), {"crv"}); }), KeyErrc::MissingMember},
      {"no k", as_text([] { return without(oct_key, {"k"}); }), KeyErrc::MissingMember},
      {"kid a number", as_text([] { return with(rsa_public(), "kid", 7); }),
       KeyErrc::InvalidMemberType},
      {"use an array", as_text([] { return with(rsa_public(), "use", json::array({"sig"})); }),
       KeyErrc::InvalidMemberType},
      {"key_ops a string", as_text([] { return with(rsa_public(), "key_ops", "verify"); }),
       KeyErrc::InvalidMemberType},
      {"key_ops twice verify", as_text([] {
         return with(rsa_public(), "key_ops", json::array({"verify", "verify"}));
       }),
       KeyErrc::InvalidMemberType},
      {"p without d", as_text([] { return without(rsa_private, {"d"}); }), KeyErrc::MissingMember},
      // Base64URL not in its canonical unpadded form.
      {"n padded", as_text([] { return with(rsa_public(), "e", "AQAB" + std::string("=")); }),
       KeyErrc::InvalidBase64},
      {"n in the standard alphabet",
       as_text([] { return with(rsa_public(), "n", standard_alphabet(rsa_public()["n"])); }),
       KeyErrc::InvalidBase64},
      {"x with a space",
       as_text([] { return with(ec_public(), "x", " " + ec_public()["x"].get<std::string>()); }),
       KeyErrc::InvalidBase64},
      {"k with unused bits set",
       as_text([] { return with(oct_key, "k", "hJtXIZ2uSN5kbQfbtTNWbpdmhkV8FJG-Onbc6mxCcYh"); }),
       KeyErrc::InvalidBase64},
      // Lengths.
      {"n with a leading zero byte", as_text([] {
         return with(rsa_public(), "n", b64url('\0' + member_bytes(rsa_public(), "n")));
       }),
       KeyErrc::InvalidMemberLength},
      {"e with a leading zero byte", as_text([] { return with(rsa_public(), "e", "AAEAAQ"); }),
       KeyErrc::InvalidMemberLength},
      {"x one byte short", as_text([] {
         return with(ec_public(), "x", b64url(member_bytes(ec_public(), "x").substr(1)));
       }),
       KeyErrc::InvalidMemberLength},
      {"y with an extra zero byte", as_text([] {
         return with(ec_public(), "y", b64url('\0' + member_bytes(ec_public(), "y")));
       }),
       KeyErrc::InvalidMemberLength},
      {"secp256k1 x one byte short", as_text([] {
         return with(k1_public(), "x", b64url(member_bytes(k1_public(), "x").substr(1)));
       }),
       KeyErrc::InvalidMemberLength},
      {"secp256k1 x of P-384's length",
       as_text([] { return with(k1_public(), "x", b64url('\0' + std::string(47, '\x01'))); }),
       KeyErrc::InvalidMemberLength},
      {"OKP x one byte short", as_text([] {
         return with(without(ed_private, {"d"}), "x",
                     b64url(member_bytes(ed_private, "x").substr(1)));
       }),
       KeyErrc::InvalidMemberLength},
      {"n of 16392 bits",
       as_text([] { return with(rsa_public(), "n", b64url(std::string(2049, '\x7f'))); }),
       KeyErrc::InvalidMemberLength},
      // Types and curves.
      {"kty unknown", as_text([] { return with(rsa_public(), "kty", "XYZ"); }),
       KeyErrc::UnsupportedKeyType},
      {"kty in lower case", as_text([] { return with(rsa_public(), "kty", "rsa"); }),
       KeyErrc::UnsupportedKeyType},
      {"multi-prime RSA", as_text([] { return with(rsa_private, "oth", json::array()); }),
       KeyErrc::UnsupportedKeyType},
      {"EC with Ed25519", as_text([] { return with(ec_public(), "crv", "Ed25519"); }),
       KeyErrc::UnsupportedCurve},
      {"OKP with P-256", as_text([] { return with(ed_private, "crv", "P-256"); }),
       KeyErrc::UnsupportedCurve},
      {"X25519", as_text([] { return with(without(ed_private, {"d"}), "crv", "X25519"); }),
       KeyErrc::UnsupportedCurve},
      {"crv unknown", as_text([] { return with(ec_public(), "crv", "P-512"); }),
       KeyErrc::UnsupportedCurve},
      // The key itself.
      {"x not on the curve", as_text([] { return flip_last(ec_public(), "y"); }),
       KeyErrc::PointNotOnCurve},
      {"secp256k1 point not on the curve", as_text([] { return flip_last(k1_public(), "y"); }),
       KeyErrc::PointNotOnCurve},
      {"P-256 point named secp256k1",
       as_text([] { return with(p256_public_jwk(), "crv", "secp256k1"); }),
       KeyErrc::PointNotOnCurve},
      {"d not matching x, y", as_text([] { return flip_last(ec_private, "d"); }),
       KeyErrc::PrivateKeyMismatch},
      {"OKP d not matching x", as_text([] { return flip_last(ed_private, "d"); }),
       KeyErrc::PrivateKeyMismatch},
      {"e = 1", as_text([] { return with(rsa_public(), "e", "AQ"); }), KeyErrc::WeakRsaExponent},
      {"e = 65536", as_text([] { return with(rsa_public(), "e", "AQAA"); }),
       KeyErrc::WeakRsaExponent},
      {"1024-bit n", as_text([] {
         return with(rsa_public(), "n", b64url(member_bytes(rsa_public(), "n").substr(0, 128)));
       }),
       KeyErrc::RsaModulusTooSmall},
      {"ROCA n", as_text([] { return with(rsa_public(), "n", b64url(roca_modulus())); }),
       KeyErrc::RocaVulnerableKey},
      {"d and p only", as_text([] {
         return without(rsa_private, {"q", "dp", "dq", "qi"});
       }),
       KeyErrc::IncompleteRsaPrivateKey},
      {"qi missing", as_text([] { return without(rsa_private, {"qi"}); }),
       KeyErrc::IncompleteRsaPrivateKey},
      {"d changed, CRT members kept", as_text([] { return flip_last(rsa_private, "d"); }),
       KeyErrc::PrivateKeyMismatch},
      {"dp changed", as_text([] { return flip_last(rsa_private, "dp"); }),
       KeyErrc::PrivateKeyMismatch},
      {"qi changed", as_text([] { return flip_last(rsa_private, "qi"); }),
       KeyErrc::PrivateKeyMismatch},
      {"d changed, no CRT members", as_text([] {
         return flip_last(without(rsa_private, {"p", "q", "dp", "dq", "qi"}), "d");
       }),
       KeyErrc::PrivateKeyMismatch},
      {"n of another key with this d", as_text([] {
         return flip_last(without(rsa_private, {"p", "q", "dp", "dq", "qi"}), "n");
       }),
       KeyErrc::PrivateKeyMismatch},
      {"k empty", as_text([] { return with(oct_key, "k", ""); }), KeyErrc::SecretTooShort},
      {"k of 31 bytes", as_text([] { return with(oct_key, "k", b64url(std::string(31, 'k'))); }),
       KeyErrc::SecretTooShort},
      {"k of 32 bytes for HS384", as_text([] { return with(oct_key, "alg", "HS384"); }),
       KeyErrc::SecretTooShort},
      // "alg".
      {"alg of an encryption algorithm",
       as_text([] { return with(rsa_public(), "alg", "RSA-OAEP"); }),
       KeyErrc::UnsupportedKeyAlgorithm},
      {"alg none", as_text([] { return with(oct_key, "alg", "none"); }),
       KeyErrc::UnsupportedKeyAlgorithm},
      {"alg in lower case", as_text([] { return with(rsa_public(), "alg", "rs256"); }),
       KeyErrc::UnsupportedKeyAlgorithm},
      {"alg a number", as_text([] { return with(rsa_public(), "alg", 256); }),
       KeyErrc::InvalidMemberType},
      {"alg ES256 on P-521", as_text([] { return with(ec_public(), "alg", "ES256"); }),
       KeyErrc::AlgorithmMismatch},
      {"alg ES256 on secp256k1", as_text([] { return with(k1_public(), "alg", "ES256"); }),
       KeyErrc::AlgorithmMismatch},
      {"alg ES256K on P-521", as_text([] { return with(ec_public(), "alg", "ES256K"); }),
       KeyErrc::AlgorithmMismatch},
      {"alg RS256 on an oct key", as_text([] { return with(oct_key, "alg", "RS256"); }),
       KeyErrc::AlgorithmMismatch},
      // "x5c".
      {"x5c not an array", as_text([] { return with(rsa_public(), "x5c", "MIIB"); }),
       KeyErrc::InvalidMemberType},
      {"x5c empty", as_text([] { return with(rsa_public(), "x5c", json::array()); }),
       KeyErrc::InvalidMemberType},
      {"x5c in Base64URL", as_text([] { return with(rsa_public(), "x5c", json::array({"MII_"})); }),
       KeyErrc::InvalidBase64},
      {"x5c unpadded", as_text([] { return with(rsa_public(), "x5c", json::array({"MIIB1"})); }),
       KeyErrc::InvalidBase64},
      {"x5c not a certificate",
       as_text([] { return with(rsa_public(), "x5c", json::array({"MIIBAA=="})); }),
       KeyErrc::InvalidCertificate},
  };
  return rows;
}

TEST(JwkHostile, EveryEntryHasItsCodeAndNoException) {
  for (const auto& row : hostile_jwks()) {
    SCOPED_TRACE(row.name);
    std::error_code ec = KeyErrc::KidNotFound; // dirty on entry
    key k;
    const std::string text = row.text();
    EXPECT_NO_THROW(k = key::from_jwk(jwt::string_view(text.data(), text.size()), ec));
    EXPECT_EQ(ec, row.code) << ec.message();
    EXPECT_TRUE(k.empty());
    expect_error_queue_empty();
  }
}

TEST(JwkHostile, BaseKeysAreGood) {
  for (const json& j :
       {rsa_private, rsa_public(), ec_private, ec_public(), oct_key, ed_private, k1_public(),
        p256_public_jwk(), without(rsa_private, {"p", "q", "dp", "dq", "qi"})}) {
    std::error_code ec = KeyErrc::KidNotFound;
    const key k = key::from_jwk(j, ec);
    EXPECT_FALSE(ec) << j.dump() << ": " << ec.message();
    EXPECT_FALSE(k.empty());
  }
}

TEST(JwkCodes, HaveTheirOwnCategoryAndMessages) {
  const std::error_code a = KeyErrc::MalformedJwk;
  const std::error_code b = KeyErrc::KeySetUnavailable;
  EXPECT_STREQ(a.category().name(), "key");
  EXPECT_EQ(&a.category(), &b.category());
  EXPECT_NE(a.category(), jwt::get_algorithm_category());
  for (int v = static_cast<int>(KeyErrc::MalformedJwk);
       v <= static_cast<int>(KeyErrc::KidAlgorithmMismatch); ++v) {
    EXPECT_NE(a.category().message(v), "unknown key error") << v;
  }
  EXPECT_EQ(b.message(), "key set unavailable");
}

// --- Keys made from JWKs sign and verify as PEM keys do -------------------------

struct pem_pair {
  const char* private_file;
  const char* public_file;
  algorithm alg;
  const char* kty;
};

const pem_pair pem_pairs[] = {
    {"rsa2048_private.pem", "rsa2048_public.pem", algorithm::RS256, "RSA"},
    {"ec256_private.pem", "ec256_public.pem", algorithm::ES256, "EC"},
    {"ec384_private.pem", "ec384_public.pem", algorithm::ES384, "EC"},
    {"ec521_private.pem", "ec521_public.pem", algorithm::ES512, "EC"},
    {"secp256k1_private.pem", "secp256k1_public.pem", algorithm::ES256K, "EC"},
};

TEST(JwkExport, PemKeysGoThroughJwkAndBack) {
  for (const auto& pair : pem_pairs) {
    SCOPED_TRACE(pair.private_file);
    std::error_code ec;
    const key pem_priv = key::private_pem(read_key(pair.private_file), ec);
    const key pem_pub = key::public_pem(read_key(pair.public_file), ec);
    ASSERT_FALSE(ec);
    const json pub_jwk = pem_pub.to_jwk();
    EXPECT_EQ(pub_jwk["kty"], pair.kty);
    EXPECT_EQ(pem_priv.to_jwk(), pub_jwk) << "no private members unless asked";
    const json priv_jwk = pem_priv.to_jwk(true);
    EXPECT_TRUE(priv_jwk.contains("d"));
    EXPECT_FALSE(pem_pub.to_jwk(true).contains("d"));

    const key jwk_pub = key::from_jwk(pub_jwk, ec);
    ASSERT_FALSE(ec) << ec.message();
    const key jwk_priv = key::from_jwk(priv_jwk, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(jwk_pub.kind(), key_kind::public_key);
    EXPECT_EQ(jwk_priv.kind(), key_kind::private_key);
    EXPECT_EQ(jwk_pub.thumbprint(), pem_pub.thumbprint());
    EXPECT_EQ(jwk_priv.thumbprint(), pem_pub.thumbprint());
    EXPECT_EQ(jwk_priv.to_jwk(true), priv_jwk);

    // Signed by either private key, verified by either public key.
    const std::string input = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJhIn0";
    for (const key* signer : {&pem_priv, &jwk_priv}) {
      const auto sig = signer->sign(pair.alg, input);
      ASSERT_FALSE(sig.second) << sig.second.message();
      for (const key* verifier : {&pem_pub, &jwk_pub}) {
        const auto ok = verifier->verify(pair.alg, input, b64url(sig.first));
        EXPECT_TRUE(ok.first && !ok.second) << ok.second.message();
        EXPECT_FALSE(verifier->verify(pair.alg, input + "x", b64url(sig.first)).first);
      }
    }
    expect_error_queue_empty();
  }
}

// The secp256k1 JWK holds the PEM key's own point: a key built by OpenSSL from
// its "x" and "y" equals the PEM key, and "crv" is RFC 8812's name.
TEST(JwkExport, Secp256k1MembersAreThePemKeysPoint) {
  const json jwk = k1_public();
  EXPECT_EQ(jwk["crv"], "secp256k1");
  EXPECT_EQ(jwk["kty"], "EC");
  const std::string x = member_bytes(jwk, "x");
  const std::string y = member_bytes(jwk, "y");
  EXPECT_EQ(x.size(), 32u);
  EXPECT_EQ(y.size(), 32u);

  const std::string point = '\x04' + x + y;
  jwt::param_bld_ptr bld(OSSL_PARAM_BLD_new());
  ASSERT_TRUE(bld);
  OSSL_PARAM_BLD_push_utf8_string(bld.get(), "group", "secp256k1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld.get(), "pub", point.data(), point.size());
  jwt::params_ptr params(OSSL_PARAM_BLD_to_param(bld.get()));
  jwt::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  ASSERT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()), 1);
  const jwt::pkey_ptr from_members(raw);

  const std::string pem = read_key("secp256k1_public.pem");
  jwt::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const jwt::pkey_ptr from_pem(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(from_pem);
  EXPECT_EQ(EVP_PKEY_eq(from_members.get(), from_pem.get()), 1);

  // The other secp256k1 fixture is another point.
  std::error_code ec;
  const json other = key::public_pem(read_key("secp256k1b_public.pem"), ec).to_jwk();
  ASSERT_FALSE(ec);
  EXPECT_NE(other["x"], jwk["x"]);
  expect_error_queue_empty();
}

TEST(JwkExport, SecretsAndEmptyKeys) {
  const key s = key::secret("a secret of some length, 32 bytes or more");
  EXPECT_EQ(s.to_jwk(), json({{"kty", "oct"}}));
  EXPECT_EQ(s.to_jwk(true)["k"], b64url("a secret of some length, 32 bytes or more"));
  std::error_code ec;
  const key back = key::from_jwk(s.to_jwk(true), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(back.thumbprint(), s.thumbprint());
  EXPECT_EQ(back.sign(algorithm::HS256, "x"), s.sign(algorithm::HS256, "x"));

  const key empty;
  EXPECT_TRUE(empty.to_jwk().is_null());
  EXPECT_EQ(empty.thumbprint(), "");
  EXPECT_EQ(empty.kid(), "");
  EXPECT_EQ(empty.alg(), algorithm::UNKN);
}

// --- Metadata ---------------------------------------------------------------

TEST(JwkMetadata, KidAndAlgAreKeptAndExported) {
  std::error_code ec;
  const key k = key::from_jwk(with(rsa_public(), "alg", "RS256"), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(k.kid(), "bilbo.baggins@hobbiton.example");
  EXPECT_EQ(k.alg(), algorithm::RS256);
  EXPECT_EQ(k.to_jwk()["kid"], "bilbo.baggins@hobbiton.example");
  EXPECT_EQ(k.to_jwk()["alg"], "RS256");
}

TEST(JwkMetadata, UseKeyOpsAlgAndCurveDecideWhatAKeyMayDo) {
  const std::string input = "header.payload";
  std::error_code ec;
  const key signer = key::from_jwk(rsa_private, ec);
  const std::string sig = b64url(signer.sign(algorithm::RS256, input).first);
  struct row {
    const char* name;
    json jwk;
    algorithm alg;
    std::error_code verify_code; // clear: verifies
  };
  const row rows[] = {
      {"use sig", rsa_public(), algorithm::RS256, {}},
      {"no use", without(rsa_public(), {"use"}), algorithm::RS256, {}},
      {"use enc", with(rsa_public(), "use", "enc"), algorithm::RS256,
       KeyErrc::OperationNotPermitted},
      {"use unknown", with(rsa_public(), "use", "x-sig"), algorithm::RS256,
       KeyErrc::OperationNotPermitted},
      {"key_ops verify",
       with(rsa_public(), "key_ops", json::array({"verify"})),
       algorithm::RS256,
       {}},
      {"key_ops sign only", with(rsa_public(), "key_ops", json::array({"sign"})), algorithm::RS256,
       KeyErrc::OperationNotPermitted},
      {"key_ops empty", with(rsa_public(), "key_ops", json::array()), algorithm::RS256,
       KeyErrc::OperationNotPermitted},
      {"alg RS256 asked RS256", with(rsa_public(), "alg", "RS256"), algorithm::RS256, {}},
      {"alg RS384 asked RS256", with(rsa_public(), "alg", "RS384"), algorithm::RS256,
       KeyErrc::AlgorithmMismatch},
      {"RSA key for ES256", rsa_public(), algorithm::ES256, KeyErrc::AlgorithmMismatch},
      {"RSA key for HS256", rsa_public(), algorithm::HS256, KeyErrc::AlgorithmMismatch},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const key k = key::from_jwk(r.jwk, ec);
    ASSERT_FALSE(ec) << ec.message();
    const auto got = k.verify(r.alg, input, sig);
    EXPECT_EQ(got.second, r.verify_code) << got.second.message();
    EXPECT_EQ(got.first, !r.verify_code);
    EXPECT_EQ(k.can_verify(r.alg), !r.verify_code);
  }

  // A P-521 key verifies ES512 only; a 32-byte secret HS256 only.
  const key ec_pub = key::from_jwk(ec_public(), ec);
  EXPECT_TRUE(ec_pub.can_verify(algorithm::ES512));
  EXPECT_EQ(ec_pub.verify(algorithm::ES256, input, sig).second, KeyErrc::AlgorithmMismatch);
  const key secret = key::from_jwk(without(oct_key, {"alg"}), ec);
  EXPECT_TRUE(secret.can_sign(algorithm::HS256));
  EXPECT_EQ(secret.sign(algorithm::HS384, input).second, KeyErrc::SecretTooShort);
  EXPECT_EQ(secret.verify(algorithm::HS512, input, sig).second, KeyErrc::SecretTooShort);
  const key bound = key::from_jwk(oct_key, ec);
  EXPECT_EQ(bound.sign(algorithm::HS512, input).second, KeyErrc::AlgorithmMismatch);
  const key no_sign = key::from_jwk(with(rsa_private, "key_ops", json::array({"verify"})), ec);
  EXPECT_EQ(no_sign.sign(algorithm::RS256, input).second, KeyErrc::OperationNotPermitted);
  // Keys of the other constructors keep their codes.
  EXPECT_EQ(key::secret("short").sign(algorithm::HS512, input).second, std::error_code());
}

// --- X.509 ----------------------------------------------------------------------

std::string cert_base64() {
  const std::string pem = read_key("rsa2048_cert.pem");
  std::string b64;
  const std::size_t start = pem.find('\n') + 1;
  const std::size_t end = pem.find("-----END");
  for (std::size_t i = start; i < end; ++i) {
    if (pem[i] != '\n' && pem[i] != '\r') {
      b64.push_back(pem[i]);
    }
  }
  return b64;
}

TEST(JwkX5c, FirstCertificateGivesOrMatchesTheKey) {
  std::error_code ec;
  const key pem = key::public_pem(read_key("rsa2048_public.pem"), ec);
  ASSERT_FALSE(ec);
  const json members = pem.to_jwk();

  const key only_cert = key::from_jwk(json{{"kty", "RSA"}, {"x5c", {cert_base64()}}}, ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(only_cert.thumbprint(), pem.thumbprint());

  const key both = key::from_jwk(with(members, "x5c", {cert_base64(), "AAAA"}), ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(both.thumbprint(), pem.thumbprint());

  key other = key::from_jwk(with(rsa_public(), "x5c", {cert_base64()}), ec);
  EXPECT_EQ(ec, KeyErrc::CertificateKeyMismatch);
  other = key::from_jwk(json{{"kty", "EC"}, {"crv", "P-256"}, {"x5c", {cert_base64()}}}, ec);
  EXPECT_EQ(ec, KeyErrc::CertificateKeyMismatch);
  other = key::from_jwk(json{{"kty", "RSA"}, {"x5c", {cert_base64() + "AAAA"}}}, ec);
  EXPECT_EQ(ec, KeyErrc::InvalidCertificate) << "bytes after the certificate";
  expect_error_queue_empty();
}

// --- ROCA -------------------------------------------------------------------------

TEST(Roca, FingerprintFoundOnlyInVulnerableModuli) {
  const std::string roca = roca_modulus();
  jwt::detail::bn_ptr n(BN_bin2bn(reinterpret_cast<const unsigned char*>(roca.data()),
                                  static_cast<int>(roca.size()), nullptr));
  EXPECT_TRUE(jwt::detail::has_roca_fingerprint(n.get()));
  // Changing the residue mod one small prime (adding a multiple of the
  // other primes) removes the fingerprint.
  BN_add_word(n.get(), 2);
  EXPECT_FALSE(jwt::detail::has_roca_fingerprint(n.get()));
  // The moduli of real keys do not carry it.
  const std::string cookbook = member_bytes(rsa_public(), "n");
  n.reset(BN_bin2bn(reinterpret_cast<const unsigned char*>(cookbook.data()),
                    static_cast<int>(cookbook.size()), nullptr));
  EXPECT_FALSE(jwt::detail::has_roca_fingerprint(n.get()));
}

namespace {

/// roca_reference is the fingerprint test done the plain way: n mod p by a
/// BIGNUM division for each of the first 125 odd primes, and the subgroup
/// that 65537 generates mod p listed by repeated multiplication.
class roca_reference {
 public:
  roca_reference() : primes_(first_odd_primes(125)) {
    for (unsigned p : primes_) {
      std::vector<bool> in(p, false);
      for (unsigned long x = 1; !in[x]; x = x * 65537 % p) {
        in[x] = true;
      }
      subgroups_.push_back(in);
    }
  }
  const std::vector<unsigned>& primes() const { return primes_; }
  bool in_subgroup(std::size_t i, unsigned long r) const { return subgroups_[i][r]; }
  bool full(std::size_t i) const {
    return static_cast<std::size_t>(std::count(subgroups_[i].begin(), subgroups_[i].end(), true)) ==
           primes_[i] - 1;
  }
  bool fingerprint(const BIGNUM* n) const {
    for (std::size_t i = 0; i < primes_.size(); ++i) {
      if (!in_subgroup(i, static_cast<unsigned long>(BN_mod_word(n, primes_[i])))) {
        return false;
      }
    }
    return true;
  }

 private:
  std::vector<unsigned> primes_;
  std::vector<std::vector<bool>> subgroups_;
};

} // namespace

// The fast test (residues from the bytes by groups of primes, subgroup
// tables) against the reference: random moduli of many sizes, moduli whose
// residues lie in the subgroups for the first k primes and outside at the
// next (k up to the last prime, there by a zero residue), moduli with the
// fingerprint, each as bytes with and without leading zero bytes and as a
// BIGNUM.
TEST(Roca, FastTestAgreesWithTheReference) {
  const roca_reference ref;
  const std::vector<unsigned>& primes = ref.primes();
  std::mt19937_64 rng(20171016);
  const auto random_bn = [&](int bits) {
    std::string bytes(static_cast<std::size_t>((bits + 7) / 8), '\0');
    for (char& c : bytes) {
      c = static_cast<char>(rng());
    }
    jwt::detail::bn_ptr n(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()), nullptr));
    BN_mask_bits(n.get(), bits);
    BN_set_bit(n.get(), bits - 1);
    return n;
  };
  // with_residues turns n into a number that has residue r[i] mod primes[i]
  // for i < r.size() (adding multiples of the product of the earlier primes).
  const auto with_residues = [&](jwt::detail::bn_ptr n, const std::vector<unsigned long>& r) {
    jwt::detail::bn_ptr m(BN_new());
    jwt::detail::bn_ptr step(BN_new());
    BN_one(m.get());
    for (std::size_t i = 0; i < r.size(); ++i) {
      const unsigned long p = primes[i];
      const unsigned long have = BN_mod_word(n.get(), p);
      const unsigned long m_mod = BN_mod_word(m.get(), p);
      unsigned long inverse = 1; // m_mod^(p-2) mod p
      for (unsigned long k = 0; k < p - 2; ++k) {
        inverse = inverse * m_mod % p;
      }
      const unsigned long t = (r[i] + p - have) % p * inverse % p;
      BN_copy(step.get(), m.get());
      BN_mul_word(step.get(), t);
      BN_add(n.get(), n.get(), step.get());
      BN_mul_word(m.get(), p);
    }
    return n;
  };
  const auto in_subgroup = [&](std::size_t i) {
    unsigned long x = 1;
    for (std::uint64_t a = rng() % primes[i]; a != 0; --a) {
      x = x * 65537 % primes[i];
    }
    return x;
  };
  const auto outside = [&](std::size_t i) {
    if (ref.full(i) || rng() % 4 == 0) {
      return 0UL;
    }
    for (;;) {
      const unsigned long r = 1 + rng() % (primes[i] - 1);
      if (!ref.in_subgroup(i, r)) {
        return r;
      }
    }
  };

  struct modulus {
    jwt::detail::bn_ptr n;
    int expected; // -1: whatever the reference says
  };
  std::vector<modulus> moduli;
  for (const int bits : {1,    2,    7,    8,    9,    31,   32,   33,   63,   64,   65,
                         1023, 2047, 2048, 2049, 2056, 3072, 4095, 4096, 8192, 16384}) {
    for (int i = 0; i < (bits < 100 ? 20 : 100); ++i) {
      moduli.push_back({random_bn(bits), -1});
    }
  }
  for (std::size_t k = 0; k <= primes.size(); ++k) {
    for (int round = 0; round < 4; ++round) {
      std::vector<unsigned long> r;
      for (std::size_t i = 0; i < k; ++i) {
        r.push_back(in_subgroup(i));
      }
      if (k < primes.size()) {
        r.push_back(outside(k));
      }
      const int bits = round == 0 ? 2048 : round == 1 ? 3072 : round == 2 ? 2051 : 4096;
      moduli.push_back({with_residues(random_bn(bits), r), k == primes.size() ? 1 : 0});
    }
  }
  std::size_t with_fingerprint = 0;
  for (const modulus& m : moduli) {
    SCOPED_TRACE(std::to_string(BN_num_bits(m.n.get())) + " bits");
    const bool expected = ref.fingerprint(m.n.get());
    if (m.expected >= 0) {
      ASSERT_EQ(expected, m.expected == 1) << "the construction";
    }
    // Small numbers such as 1 lie in every subgroup; among moduli of 64 bits
    // or more only the four made with the fingerprint carry it.
    with_fingerprint += expected && BN_num_bits(m.n.get()) >= 64 ? 1 : 0;
    EXPECT_EQ(jwt::detail::has_roca_fingerprint(m.n.get()), expected);
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(m.n.get())), '\0');
    BN_bn2bin(m.n.get(), reinterpret_cast<unsigned char*>(&bytes[0]));
    for (const std::size_t zeros :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}}) {
      const std::string padded = std::string(zeros, '\0') + bytes;
      EXPECT_EQ(jwt::detail::has_roca_fingerprint(
                    reinterpret_cast<const unsigned char*>(padded.data()), padded.size()),
                expected)
          << zeros << " leading zero bytes";
    }
  }
  EXPECT_EQ(with_fingerprint, 4U);
  EXPECT_FALSE(jwt::detail::has_roca_fingerprint(nullptr, 0)) << "zero";
}

// A certificate's PEM text is a verification key: its subject public key,
// nothing else of it checked. A key text still wins over a certificate.
TEST(PemCertificate, VerifiesWithItsSubjectPublicKey) {
  const std::string cert = read_key("rsa2048_cert.pem");
  std::error_code ec;
  const key signer = key::private_pem(read_key("rsa2048_private.pem"), ec);
  const std::string input = "header.payload";
  const std::string sig = b64url(signer.sign(algorithm::RS256, input).first);

  const key from_cert = key::public_pem(cert, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(from_cert.kind(), key_kind::public_key);
  EXPECT_EQ(from_cert.thumbprint(),
            key::public_pem(read_key("rsa2048_public.pem"), ec).thumbprint());
  EXPECT_TRUE(from_cert.verify(algorithm::RS256, input, sig).first);
  EXPECT_EQ(jwt::PEMSign<jwt::algo::RS256>::verify(cert, input, sig),
            jwt::verification_result(true, {}));
  EXPECT_EQ(jwt::PEMSign<jwt::algo::ES256>::verify(cert, input, sig).second,
            jwt::AlgorithmErrc::VerificationErr)
      << "an RSA certificate is no EC key";
  EXPECT_TRUE(key::private_pem(cert, ec).empty()) << "a certificate signs nothing";
  EXPECT_EQ(ec, jwt::AlgorithmErrc::SigningErr);
  const key other_first = key::public_pem(cert + read_key("rsa2048b_public.pem"), ec);
  EXPECT_FALSE(other_first.verify(algorithm::RS256, input, sig).first);
  std::string damaged = cert;
  damaged[100] = damaged[100] == 'A' ? 'B' : 'A';
  EXPECT_TRUE(key::public_pem(damaged, ec).empty());
  expect_error_queue_empty();
}

// The ROCA fingerprint is refused in PEM keys too.
TEST(Roca, PemKeysWithTheFingerprintAreRefused) {
  const std::string n_bytes = roca_modulus();
  jwt::bn_ptr n(BN_bin2bn(reinterpret_cast<const unsigned char*>(n_bytes.data()),
                          static_cast<int>(n_bytes.size()), nullptr));
  jwt::bn_ptr e(BN_new());
  BN_set_word(e.get(), 65537);
  jwt::param_bld_ptr bld(OSSL_PARAM_BLD_new());
  OSSL_PARAM_BLD_push_BN(bld.get(), "n", n.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), "e", e.get());
  jwt::params_ptr params(OSSL_PARAM_BLD_to_param(bld.get()));
  jwt::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  ASSERT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()), 1);
  jwt::pkey_ptr pkey(raw);
  jwt::bio_ptr bio(BIO_new(BIO_s_mem()));
  ASSERT_EQ(PEM_write_bio_PUBKEY(bio.get(), pkey.get()), 1);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  const std::string pem(data, static_cast<std::size_t>(len));

  std::error_code ec;
  EXPECT_TRUE(key::public_pem(pem, ec).empty());
  EXPECT_EQ(ec, jwt::AlgorithmErrc::VerificationErr);
  EXPECT_EQ(jwt::PEMSign<jwt::algo::RS256>::verify(pem, "x", "AAAA"),
            jwt::verification_result(false, jwt::AlgorithmErrc::VerificationErr));
  // The same text with an ordinary modulus is read.
  const key ordinary = key::public_pem(read_key("rsa2048_public.pem"), ec);
  EXPECT_FALSE(ec);
  expect_error_queue_empty();
}

namespace {

std::string der_element(unsigned char tag, const std::string& content) {
  std::string len;
  for (std::size_t n = content.size(); n != 0 && content.size() >= 0x80; n >>= 8) {
    len.insert(len.begin(), static_cast<char>(n & 0xff));
  }
  if (len.empty()) {
    len.push_back(static_cast<char>(content.size()));
  } else {
    len.insert(len.begin(), static_cast<char>(0x80 | len.size()));
  }
  return static_cast<char>(tag) + len + content;
}

std::string pem_block(const std::string& label, const std::string& der, std::size_t width) {
  const std::string b64 = jwt::base64_encode(der.data(), der.size());
  std::string pem = "-----BEGIN " + label + "-----\n";
  for (std::size_t i = 0; i < b64.size(); i += width) {
    pem += b64.substr(i, width) + "\n";
  }
  return pem + "-----END " + label + "-----\n";
}

std::string bn_bytes(const BIGNUM* n) {
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(&bytes[0]));
  return bytes;
}

jwt::detail::bn_ptr bn_of(const std::string& bytes) {
  return jwt::detail::bn_ptr(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()), nullptr));
}

/// certificate_der is the DER of a certificate for `subject`, signed with
/// rsa2048_private.pem's key.
std::string certificate_der(EVP_PKEY* subject) {
  const std::string pem = read_key("rsa2048_private.pem");
  jwt::detail::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const jwt::detail::pkey_ptr issuer(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  const jwt::x509_ptr cert(X509_new());
  X509_NAME* name = X509_get_subject_name(cert.get());
  std::string der;
  if (issuer && cert && X509_set_version(cert.get(), 2) == 1 &&
      ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("test"), -1, -1, 0) == 1 &&
      X509_set_issuer_name(cert.get(), name) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600) != nullptr &&
      X509_set_pubkey(cert.get(), subject) == 1 &&
      X509_sign(cert.get(), issuer.get(), EVP_sha256()) > 0) {
    unsigned char* out = nullptr;
    const int len = i2d_X509(cert.get(), &out);
    if (len > 0) {
      der.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(len));
    }
    OPENSSL_free(out);
  }
  return der;
}

} // namespace

// The RSA checks (exponent odd and at least 3, modulus of 2048 bits or more,
// no ROCA fingerprint) give one verdict whichever road the key comes by: the
// plain SubjectPublicKeyInfo text (numbers checked as the reader parsed
// them), the same DER in other line lengths and as "RSA PUBLIC KEY" (read by
// a decoder, numbers fetched from the key), a certificate in PEM text and in
// a JWK's x5c, and the JWK members; the verdict is the plain computation's
// on the numbers. Numbers in unusual encodings (no sign byte, leading zero
// bytes, an exponent of more than 64 bits) are taken as OpenSSL reads them.
TEST(RsaKeyChecks, OneVerdictOnEveryRoad) {
  const roca_reference ref;
  const std::string good = member_bytes(rsa_public(), "n");
  const std::string roca = roca_modulus();
  std::string short_n = good; // 2047 bits, odd
  {
    const jwt::detail::bn_ptr n = bn_of(good);
    BN_rshift1(n.get(), n.get());
    BN_set_bit(n.get(), 0);
    short_n = bn_bytes(n.get());
  }
  const std::string sign = std::string(1, '\0');
  const struct {
    const char* what;
    std::string n; // INTEGER contents, as encoded
    std::string e;
  } cases[] = {
      {"sound", sign + good, "\x01\x00\x01"},
      {"e = 3", sign + good, "\x03"},
      {"e = 1", sign + good, "\x01"},
      {"e even", sign + good, std::string("\x01\x00\x00", 3)},
      {"e = 0", sign + good, sign},
      {"e of 72 bits", sign + good, std::string("\x01\0\0\0\0\0\0\0\x01", 9)},
      {"e of 72 bits, even", sign + good, std::string("\x01\0\0\0\0\0\0\0\x02", 9)},
      {"e without its sign byte", sign + good, "\x81"},
      {"e with leading zeros", sign + good, std::string("\0\0\x01\x00\x01", 5)},
      {"n without its sign byte", good, "\x01\x00\x01"},
      {"n with leading zeros", std::string(3, '\0') + good, "\x01\x00\x01"},
      {"n of 2047 bits", sign + short_n, "\x01\x00\x01"},
      {"n of 2047 bits, e = 1", sign + short_n, "\x01"},
      {"n = 0", sign, "\x01\x00\x01"},
      {"ROCA", sign + roca, "\x01\x00\x01"},
      {"ROCA, leading zeros", std::string(2, '\0') + roca, "\x01\x00\x01"},
      {"ROCA, e = 1", sign + roca, "\x01"},
  };
  static const unsigned char rsa_algorithm[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
  using jwt::detail::key_read;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The plain verdict, from the numbers.
    const jwt::detail::bn_ptr n = bn_of(c.n);
    const jwt::detail::bn_ptr e = bn_of(c.e);
    const bool zero = BN_is_zero(n.get()) || BN_is_zero(e.get());
    int expected = 0;
    if (!BN_is_odd(e.get()) || BN_num_bits(e.get()) < 2) {
      expected = static_cast<int>(KeyErrc::WeakRsaExponent);
    } else if (BN_num_bits(n.get()) < 2048) {
      expected = static_cast<int>(KeyErrc::RsaModulusTooSmall);
    } else if (ref.fingerprint(n.get())) {
      expected = static_cast<int>(KeyErrc::RocaVulnerableKey);
    }
    const key_read expected_read = expected == 0 ? key_read::found
                                   : expected == static_cast<int>(KeyErrc::RocaVulnerableKey)
                                       ? key_read::none
                                       : key_read::unsound;

    const std::string pkcs1 = der_element(0x30, der_element(0x02, c.n) + der_element(0x02, c.e));
    const std::string spki = der_element(
        0x30, std::string(reinterpret_cast<const char*>(rsa_algorithm), sizeof rsa_algorithm) +
                  der_element(0x03, sign + pkcs1));
    const std::string plain = pem_block("PUBLIC KEY", spki, 64);
    int rsa_error = -1;
    const jwt::detail::pkey_ptr plain_key = jwt::detail::read_plain_rsa_spki(plain, rsa_error);
    ASSERT_NE(plain_key, nullptr);
    EXPECT_EQ(rsa_error, zero ? -1 : expected) << "checked as the plain reader parsed it";

    std::vector<std::pair<const char*, std::string>> texts = {
        {"plain", plain},
        {"76-character lines", pem_block("PUBLIC KEY", spki, 76)},
        {"RSA PUBLIC KEY", pem_block("RSA PUBLIC KEY", pkcs1, 64)},
    };
    const std::string cert = zero ? std::string() : certificate_der(plain_key.get());
    if (!zero) {
      ASSERT_FALSE(cert.empty());
      texts.emplace_back("certificate", pem_block("CERTIFICATE", cert, 64));
    }
    std::error_code plain_code;
    for (const auto& text : texts) {
      SCOPED_TRACE(text.first);
      key_read outcome = key_read::found;
      const jwt::detail::pkey_ptr got = jwt::detail::read_pem_key(
          text.second, jwt::detail::key_use::verify, jwt::alg_family::rsa, outcome);
      std::error_code ec;
      key::public_pem(text.second, ec);
      if (zero) {
        // OpenSSL's readers decide; every road agrees with the plain text's.
        if (text.first == texts[0].first) {
          plain_code = ec;
        }
        EXPECT_EQ(ec, plain_code);
      } else {
        EXPECT_EQ(outcome, expected_read);
        EXPECT_EQ(got != nullptr, expected == 0);
        EXPECT_EQ(ec, expected == 0 ? std::error_code()
                      : expected_read == key_read::none
                          ? std::error_code(jwt::AlgorithmErrc::VerificationErr)
                          : std::error_code(jwt::AlgorithmErrc::InvalidKeyErr));
      }
      expect_error_queue_empty();
    }
    if (zero) {
      continue;
    }
    // The same numbers in JWKs: as members (minimal, at most 64 bits of e)
    // and in a certificate.
    std::error_code ec;
    if (BN_num_bytes(e.get()) <= 8) {
      key::from_jwk(
          json{{"kty", "RSA"}, {"n", b64url(bn_bytes(n.get()))}, {"e", b64url(bn_bytes(e.get()))}},
          ec);
      EXPECT_EQ(ec,
                expected == 0 ? std::error_code() : std::error_code(static_cast<KeyErrc>(expected)))
          << "members";
    }
    key::from_jwk(json{{"kty", "RSA"}, {"x5c", {jwt::base64_encode(cert.data(), cert.size())}}},
                  ec);
    EXPECT_EQ(ec,
              expected == 0 ? std::error_code() : std::error_code(static_cast<KeyErrc>(expected)))
        << "x5c";
    EXPECT_EQ(jwt::detail::rsa_key_error(plain_key.get()), expected) << "from the key";
  }
  expect_error_queue_empty();
}

// --- Key sets -----------------------------------------------------------------

json p256_public(const char* kid) {
  std::error_code ec;
  json j = key::public_pem(read_key("ec256_public.pem"), ec).to_jwk();
  j["kid"] = kid;
  return j;
}

json p384_public(const char* kid) {
  std::error_code ec;
  json j = key::public_pem(read_key("ec384_public.pem"), ec).to_jwk();
  j["kid"] = kid;
  return j;
}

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
  const row rows[] = {
      {with(rsa_public(), "kid", "rsa"), {}},
      {p256_public("ec"), {}},
      {with(rsa_private, "kid", "rsa private"), KeyErrc::PrivateKeyInSet},
      {with(with(rsa_public(), "kid", "bad d"), "d", "!not Base64!"), KeyErrc::PrivateKeyInSet},
      {with(with(rsa_public(), "kid", "oth"), "oth", json::array()), KeyErrc::PrivateKeyInSet},
      {with(ec_private, "kid", "ec private"), KeyErrc::PrivateKeyInSet},
      {with(ed_private, "kid", "ed private"), KeyErrc::PrivateKeyInSet},
      {with(p256_public("enc"), "use", "enc"), KeyErrc::OperationNotPermitted},
      {with(with(rsa_public(), "kid", "sign only"), "key_ops", json::array({"sign"})),
       KeyErrc::OperationNotPermitted},
      {json{{"kty", "XYZ"}, {"kid", "future"}}, KeyErrc::UnsupportedKeyType},
      {with(p256_public("x25519"), "crv", "X25519"), KeyErrc::UnsupportedCurve},
      {with(with(rsa_public(), "kid", "oaep"), "alg", "RSA-OAEP"),
       KeyErrc::UnsupportedKeyAlgorithm},
      {with(with(rsa_public(), "kid", "e=1"), "e", "AQ"), KeyErrc::WeakRsaExponent},
      {with(with(rsa_public(), "kid", "1024"), "n", b64url(std::string(128, '\xc5'))),
       KeyErrc::RsaModulusTooSmall},
  };
  json set = jwks({"not an object", 42});
  for (const row& r : rows) {
    set["keys"].push_back(r.entry);
  }
  std::error_code ec = KeyErrc::KidNotFound;
  const key_set ks = key_set::from_jwks(set.dump(), ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const row& r : rows) {
    const std::string kid = r.entry["kid"];
    SCOPED_TRACE(kid);
    EXPECT_EQ(ks.skip_reason(kid), r.reason);
    const key* k = ks.find(kid, algorithm::UNKN, ec);
    EXPECT_EQ(ec, r.reason ? KeyErrc::KidNotFound : KeyErrc::KidAlgorithmMismatch);
    EXPECT_EQ(k, nullptr);
  }
  EXPECT_EQ(ks.skip_reason("nobody"), std::error_code());
  EXPECT_EQ(ks.size(), 2u);
  EXPECT_EQ(ks.skipped(), std::size(rows));
  EXPECT_EQ(ks.keys()[1].kid(), "ec");
}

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
  ASSERT_EQ(keys.size(), 8u);
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.kid.data() ? r.kid.data() : "(none)", r.kid.length()) + " " +
                 std::to_string(static_cast<int>(r.alg)));
    ec = KeyErrc::TooManyKeys;
    const key* k = ks.find(r.kid, r.alg, ec);
    EXPECT_EQ(ec, r.code);
    if (r.index < 0) {
      EXPECT_EQ(k, nullptr);
    } else {
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->to_jwk(), keys[static_cast<std::size_t>(r.index)].to_jwk());
      EXPECT_EQ(k->kid(), keys[static_cast<std::size_t>(r.index)].kid());
    }
    EXPECT_EQ(ks.find(r.kid, r.alg), k);
  }
}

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
  std::error_code ec;
  EXPECT_EQ(key_set::from_jwks(R"({"keys":[]})", ec).size(), 0u);
  EXPECT_FALSE(ec);
}

TEST(KeySet, SizeIsCapped) {
  json big = json{{"keys", json::array()}};
  for (int i = 0; i < 10000; ++i) {
    big["keys"].push_back(json{{"kty", "oct"}, {"k", b64url(std::string(32, 'a'))}});
  }
  std::error_code ec;
  key_set ks = key_set::from_jwks(big.dump(), ec);
  EXPECT_EQ(ec, KeyErrc::TooManyKeys);
  EXPECT_EQ(ks.size(), 0u);
  big["keys"].erase(big["keys"].begin() + static_cast<long>(key_set::max_keys), big["keys"].end());
  key_set::read_options secrets;
  secrets.allow_secrets = true;
  ks = key_set::from_jwks(big, ec, secrets);
  EXPECT_FALSE(ec);
  EXPECT_EQ(ks.size(), key_set::max_keys);
}

} // namespace
