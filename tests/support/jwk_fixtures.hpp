// jwk_fixtures.hpp - JWKs the key tests share: the RFC 7520 and RFC 8037 keys,
// public halves of the fixture PEM keys, members changed one at a time, and a
// modulus with the ROCA fingerprint.
#ifndef JWT_TEST_JWK_FIXTURES_HPP
#define JWT_TEST_JWK_FIXTURES_HPP

#include <jwt/jwk.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <openssl/bn.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"

namespace jwt_test {
namespace jwk {

using jwt::key;
using jwt_test::b64url;
using jwt_test::b64url_decode;
using jwt_test::read_key;
using nlohmann::json;

// RFC 7520 section 3 keys (the cookbook's): RSA 2048 with all CRT members,
// EC P-521, and a 32-byte oct key bound to HS256.
inline const json rsa_private =
    json::parse(R"({"kty":"RSA","kid":"bilbo.baggins@hobbiton.example","use":"sig",
"n":"n4EPtAOCc9AlkeQHPzHStgAbgs7bTZLwUBZdR8_KuKPEHLd4rHVTeT-O-XV2jRojdNhxJWTDvNd7nqQ0VEiZQHz_AJmSCpMaJMRBSFKrKb2wqVwGU_NsYOYL-QtiWN2lbzcEe6XC0dApr5ydQLrHqkHHig3RBordaZ6Aj-oBHqFEHYpPe7Tpe-OfVfHd1E6cS6M1FZcD1NNLYD5lFHpPI9bTwJlsde3uhGqC0ZCuEHg8lhzwOHrtIQbS0FVbb9k3-tVTU4fg_3L_vniUFAKwuCLqKnS2BYwdq_mzSnbLY7h_qixoR7jig3__kRhuaxwUkRz5iaiQkqgc5gHdrNP5zw",
"e":"AQAB",
"d":"bWUC9B-EFRIo8kpGfh0ZuyGPvMNKvYWNtB_ikiH9k20eT-O1q_I78eiZkpXxXQ0UTEs2LsNRS-8uJbvQ-A1irkwMSMkK1J3XTGgdrhCku9gRldY7sNA_AKZGh-Q661_42rINLRCe8W-nZ34ui_qOfkLnK9QWDDqpaIsA-bMwWWSDFu2MUBYwkHTMEzLYGqOe04noqeq1hExBTHBOBdkMXiuFhUq1BU6l-DqEiWxqg82sXt2h-LMnT3046AOYJoRioz75tSUQfGCshWTBnP5uDjd18kKhyv07lhfSJdrPdM5Plyl21hsFf4L_mHCuoFau7gdsPfHPxxjVOcOpBrQzwQ",
"p":"3Slxg_DwTXJcb6095RoXygQCAZ5RnAvZlno1yhHtnUex_fp7AZ_9nRaO7HX_-SFfGQeutao2TDjDAWU4Vupk8rw9JR0AzZ0N2fvuIAmr_WCsmGpeNqQnev1T7IyEsnh8UMt-n5CafhkikzhEsrmndH6LxOrvRJlsPp6Zv8bUq0k",
"q":"uKE2dh-cTf6ERF4k4e_jy78GfPYUIaUyoSSJuBzp3Cubk3OCqs6grT8bR_cu0Dm1MZwWmtdqDyI95HrUeq3MP15vMMON8lHTeZu2lmKvwqW7anV5UzhM1iZ7z4yMkuUwFWoBvyY898EXvRD-hdqRxHlSqAZ192zB3pVFJ0s7pFc",
"dp":"B8PVvXkvJrj2L-GYQ7v3y9r6Kw5g9SahXBwsWUzp19TVlgI-YV85q1NIb1rxQtD-IsXXR3-TanevuRPRt5OBOdiMGQp8pbt26gljYfKU_E9xn-RULHz0-ed9E9gXLKD4VGngpz-PfQ_q29pk5xWHoJp009Qf1HvChixRX59ehik",
"dq":"CLDmDGduhylc9o7r84rEUVn7pzQ6PF83Y-iBZx5NT-TpnOZKF1pErAMVeKzFEl41DlHHqqBLSM0W1sOFbwTxYWZDm6sI6og5iTbwQGIC3gnJKbi_7k_vJgGHwHxgPaX2PnvP-zyEkDERuf-ry4c_Z11Cq9AqC2yeL6kdKT1cYF8",
"qi":"3PiqvXQN0zwMeE-sBvZgi289XP9XCQF3VWqPzMKnIgQp7_Tugo6-NZBKCQsMf3HaEGBjTVJs_jcK8-TRXvaKe-7ZMaQj8VfBdYkssbu0NKDDhjJ-GtiseaDVWt7dcH0cfwxgFUHpQh7FoCrjFJ6h6ZEpMF6xmujs4qMpPz8aaI4"})");

inline const json ec_private =
    json::parse(R"({"kty":"EC","kid":"bilbo.baggins@hobbiton.example","use":"sig","crv":"P-521",
"x":"AHKZLLOsCOzz5cY97ewNUajB957y-C-U88c3v13nmGZx6sYl_oJXu9A5RkTKqjqvjyekWF-7ytDyRXYgCF5cj0Kt",
"y":"AdymlHvOiLxXkEhayXQnNCvDX4h9htZaCJN34kfmC6pV5OhQHiraVySsUdaQkAgDPrwQrJmbnX9cwlGfP-HqHZR1",
"d":"AAhRON2r9cqXX1hg-RoI6R1tX5p2rUAYdmpHZoC1XNM56KtscrX6zbKipQrCW9CGZH3T4ubpnoTKLDYJ_fF3_rJt"})");

inline const json oct_key = json::parse(
    R"({"kty":"oct","kid":"018c0ae5-4d9b-471b-bfd6-eef314bc7037","use":"sig","alg":"HS256","k":"hJtXIZ2uSN5kbQfbtTNWbpdmhkV8FJG-Onbc6mxCcYg"})");

// RFC 8037 appendix A.1 / A.2: an Ed25519 key pair.
inline const json ed_private = json::parse(
    R"({"kty":"OKP","crv":"Ed25519","d":"nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A","x":"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"})");

inline json without(json j, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    j.erase(name);
  }
  return j;
}

inline json with(json j, const char* name, json value) {
  j[name] = std::move(value);
  return j;
}

inline json rsa_public() {
  return without(rsa_private, {"d", "p", "q", "dp", "dq", "qi"});
}

inline json ec_public() {
  return without(ec_private, {"d"});
}

/// k1_public is the public JWK of tests/keys/secp256k1_public.pem (ES256K).
inline json k1_public() {
  std::error_code ec;
  return key::public_pem(read_key("secp256k1_public.pem"), ec).to_jwk();
}

/// p256_public_jwk is the public JWK of tests/keys/ec256_public.pem.
inline json p256_public_jwk() {
  std::error_code ec;
  return key::public_pem(read_key("ec256_public.pem"), ec).to_jwk();
}

/// member_bytes are the decoded bytes of a Base64URL member.
inline std::string member_bytes(const json& j, const char* name) {
  return b64url_decode(j.at(name).get<std::string>());
}

/// flip_last changes the last byte of a Base64URL member.
inline json flip_last(json j, const char* name) {
  std::string bytes = member_bytes(j, name);
  bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
  j[name] = b64url(bytes);
  return j;
}

/// first_odd_primes lists the first `count` odd primes (3, 5, 7, ...): the
/// primes of the ROCA fingerprint test.
inline std::vector<unsigned> first_odd_primes(std::size_t count) {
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
inline std::string roca_modulus() {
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

inline std::string standard_alphabet(std::string text) {
  for (char& c : text) {
    c = c == '-' ? '+' : c == '_' ? '/' : c;
  }
  return text;
}

inline std::string deep_array(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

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

} // namespace jwk
} // namespace jwt_test

#endif // JWT_TEST_JWK_FIXTURES_HPP
