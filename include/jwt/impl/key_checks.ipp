// jwt/impl/key_checks.ipp - checks on RSA public keys, wherever a key is read.
//
// An RSA key is refused when its public exponent is even or below 3, when its
// modulus has fewer than 2048 bits, and when its modulus carries the ROCA
// fingerprint (CVE-2017-15361): the primes made by the Infineon RSALib
// generator have the form k * M + (65537^a mod M) with M the product of the
// first small primes, so for every small prime p of M the modulus mod p lies
// in the subgroup of (Z/pZ)* that 65537 generates. A random modulus passes
// that test for all the 125 primes below with probability about 2^-167; the
// vulnerable ones pass it always. The test costs 17 BN_mod_word reductions of
// the modulus (the primes grouped into products below the word size) and a
// short modular power per prime.
#ifndef JWT_IMPL_KEY_CHECKS_IPP
#define JWT_IMPL_KEY_CHECKS_IPP

#include <cstddef>
#include <cstdint>
#include <limits>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <jwt/error_codes.hpp>
#include <jwt/openssl.hpp>

namespace jwt {
namespace detail {

/// roca_primes are the odd primes of the vulnerable generator's primorial for
/// moduli of 1984 to 3936 bits (the first 126 primes, 2 left out; for larger
/// moduli its primorial holds these and more).
constexpr std::uint32_t roca_primes[] = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
    163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257,
    263, 269, 271, 277, 281, 283, 293, 307, 311, 313, 317, 331, 337, 347, 349, 353, 359, 367,
    373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433, 439, 443, 449, 457, 461, 463, 467,
    479, 487, 491, 499, 503, 509, 521, 523, 541, 547, 557, 563, 569, 571, 577, 587, 593, 599,
    601, 607, 613, 617, 619, 631, 641, 643, 647, 653, 659, 661, 673, 677, 683, 691, 701};

constexpr std::size_t roca_prime_count = sizeof roca_primes / sizeof roca_primes[0];

/// roca_order is the multiplicative order of 65537 mod `p`: the size of the
/// subgroup it generates.
constexpr std::uint32_t roca_order(std::uint32_t p) {
  const std::uint64_t g = 65537 % p;
  std::uint64_t x = g;
  std::uint32_t order = 1;
  while (x != 1) {
    x = x * g % p;
    ++order;
  }
  return order;
}

/// roca_orders holds roca_order of every prime of roca_primes.
struct roca_orders {
  std::uint32_t of[roca_prime_count] = {};
  constexpr roca_orders() {
    for (std::size_t i = 0; i < roca_prime_count; ++i) {
      of[i] = roca_order(roca_primes[i]);
    }
  }
};

/// in_roca_subgroup is true when `residue` mod `p` lies in the subgroup that
/// 65537 generates, whose size is `order`: in the cyclic group (Z/pZ)* those
/// are exactly the residues r with r^order = 1.
constexpr bool in_roca_subgroup(std::uint64_t residue, std::uint64_t p, std::uint32_t order) {
  if (residue == 0) {
    return false;
  }
  std::uint64_t result = 1;
  std::uint64_t base = residue;
  for (std::uint32_t e = order; e != 0; e >>= 1) {
    if ((e & 1) != 0) {
      result = result * base % p;
    }
    base = base * base % p;
  }
  return result == 1;
}

/// has_roca_fingerprint is true when the modulus `n` has the ROCA fingerprint
/// (see the file comment).
inline bool has_roca_fingerprint(const BIGNUM* n) noexcept {
  static constexpr roca_orders orders{};
  constexpr BN_ULONG word_max = std::numeric_limits<BN_ULONG>::max();
  std::size_t i = 0;
  while (i < roca_prime_count) {
    // One reduction of n by a product of consecutive primes that fits a word,
    // then each prime's residue from that word.
    BN_ULONG product = 1;
    std::size_t end = i;
    while (end < roca_prime_count && product <= word_max / roca_primes[end]) {
      product *= roca_primes[end];
      ++end;
    }
    const BN_ULONG rest = BN_mod_word(n, product);
    if (rest == static_cast<BN_ULONG>(-1)) {
      return false;
    }
    for (; i < end; ++i) {
      const std::uint64_t p = roca_primes[i];
      if (!in_roca_subgroup(static_cast<std::uint64_t>(rest % p), p, orders.of[i])) {
        return false;
      }
    }
  }
  return true;
}

/// rsa_public_error checks an RSA modulus and public exponent: the exponent
/// odd and at least 3, the modulus of at least 2048 bits and without the ROCA
/// fingerprint. Returns the KeyErrc of the first failed check, or 0.
inline int rsa_public_error(const BIGNUM* n, const BIGNUM* e) noexcept {
  if (!BN_is_odd(e) || BN_num_bits(e) < 2) {
    return static_cast<int>(KeyErrc::WeakRsaExponent);
  }
  if (BN_num_bits(n) < 2048) {
    return static_cast<int>(KeyErrc::RsaModulusTooSmall);
  }
  if (has_roca_fingerprint(n)) {
    return static_cast<int>(KeyErrc::RocaVulnerableKey);
  }
  return 0;
}

/// rsa_key_error runs rsa_public_error on the modulus and exponent of an RSA
/// key however it was read (PEM, DER, JWK, certificate); 0 for a key that
/// passes, and for a key that is not RSA.
inline int rsa_key_error(const EVP_PKEY* pkey) noexcept {
  if (pkey == nullptr || !EVP_PKEY_is_a(pkey, "RSA")) {
    return 0;
  }
  BIGNUM* raw_n = nullptr;
  BIGNUM* raw_e = nullptr;
  const bool got = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &raw_n) == 1;
  const bn_ptr n(raw_n);
  if (!got || EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &raw_e) != 1) {
    return static_cast<int>(KeyErrc::WeakRsaExponent);
  }
  const bn_ptr e(raw_e);
  return rsa_public_error(n.get(), e.get());
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_CHECKS_IPP
