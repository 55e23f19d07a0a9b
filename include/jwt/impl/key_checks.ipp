// jwt/impl/key_checks.ipp - checks on RSA public keys, wherever a key is read.
//
// An RSA key is refused when its public exponent is even or below 3, when its
// modulus has fewer than 2048 bits, and when its modulus carries the ROCA
// fingerprint (CVE-2017-15361): the primes made by the Infineon RSALib
// generator have the form k * M + (65537^a mod M) with M the product of the
// first small primes, so for every small prime p of M the modulus mod p lies
// in the subgroup of (Z/pZ)* that 65537 generates. A random modulus lies in
// that subgroup mod p with probability ord_p(65537) / (p - 1), so it passes
// the test for all the 125 primes below with probability about 2^-167 (the
// product of those fractions); the vulnerable ones pass it always.
//
// The test is cheap: the primes are taken in groups whose product is below
// 2^32 (36 groups, the first of 9 primes); the modulus mod a group's product
// comes from its big-endian bytes, four at a time, in 64-bit arithmetic by a
// divisor known at compile time (a multiplication, no division), each
// prime's residue from that, and whether a residue lies in its prime's
// subgroup is one bit of a table made at compile time. The test stops at the
// first residue outside its subgroup: of the first group, 11, 13, 17 and 19
// keep 1/5, 1/2, 1/2 and 1/2 of the residues, so 97.5 % of random moduli stop
// in the first group and 99.8 % in the first two; only a modulus with the
// fingerprint is reduced by every group.
//
// The numbers are taken as bytes wherever a reader has them (the modulus and
// exponent of a SubjectPublicKeyInfo it unwrapped itself), and otherwise
// fetched from the key into buffers as wide as the numbers: OpenSSL writes
// every byte of the buffer it is given, so EVP_PKEY_get_bn_param (a 2048-byte
// buffer and a new BIGNUM each time) costs ten times the checks.
#ifndef JWT_IMPL_KEY_CHECKS_IPP
#define JWT_IMPL_KEY_CHECKS_IPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <jwt/error_codes.hpp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// has_roca_fingerprint is true when the modulus given as `len` big-endian
/// bytes at `n` (leading zero bytes allowed) has the ROCA fingerprint (see
/// the file comment).
JWT_DECL bool has_roca_fingerprint(const unsigned char* n, std::size_t len) noexcept;

/// has_roca_fingerprint is true when the modulus `n` has the ROCA fingerprint
/// (the residues by BN_mod_word; false when OpenSSL fails).
JWT_DECL bool has_roca_fingerprint(const BIGNUM* n) noexcept;

/// rsa_min_bits is the smallest RSA modulus RS* and PS* take (RFC 7518
/// section 3.3 and 3.5: "a key of size 2048 bits or larger MUST be used").
constexpr int rsa_min_bits = 2048;

/// big_endian_bits is the number of bits of the big-endian number of `len`
/// bytes at `n`; 0 for zero.
JWT_DECL std::size_t big_endian_bits(const unsigned char* n, std::size_t len) noexcept;

/// rsa_exponent_sound tells whether the big-endian public exponent of `len`
/// bytes at `e` is odd and at least 3. With e = 1 the signature of a message
/// is its encoded form, which anyone can compute; an even e is no RSA key.
JWT_DECL bool rsa_exponent_sound(const unsigned char* e, std::size_t len) noexcept;

/// rsa_public_error checks an RSA modulus and public exponent given as
/// big-endian bytes (leading zero bytes allowed): the exponent odd and at
/// least 3, the modulus of at least rsa_min_bits and without the ROCA
/// fingerprint. Returns the KeyErrc of the first failed check, or 0.
JWT_DECL int rsa_public_error(const unsigned char* n, std::size_t n_len, const unsigned char* e,
                              std::size_t e_len) noexcept;

/// rsa_public_error is rsa_public_error for numbers held as BIGNUMs.
JWT_DECL int rsa_public_error(const BIGNUM* n, const BIGNUM* e) noexcept;

/// rsa_public_bytes holds the public exponent and, when asked for, the
/// modulus of an RSA key as big-endian bytes (fetch_rsa_public).
struct rsa_public_bytes {
  unsigned char e[8];
  std::size_t e_len = 0;
  unsigned char n[2048]; // 16384 bits, OpenSSL's largest RSA modulus
  std::size_t n_len = 0;
};

/// fetch_rsa_public fetches the public exponent and (with `with_n`) the
/// modulus of an RSA or RSA-PSS key into `out` with one EVP_PKEY_get_params,
/// in buffers as wide as the numbers (EVP_PKEY_get_size bytes for the
/// modulus, 8 for the exponent). False when OpenSSL does not give them so (an
/// exponent of more than 64 bits, a modulus of more than 16384, memory); the
/// caller then takes the BIGNUMs.
JWT_DECL bool fetch_rsa_public(const EVP_PKEY* pkey, bool with_n, rsa_public_bytes& out) noexcept;

/// rsa_key_error runs rsa_public_error on the modulus and exponent of an RSA
/// key however it was read (PEM, DER, JWK, certificate); 0 for a key that
/// passes, and for a key that is not RSA.
JWT_DECL int rsa_key_error(const EVP_PKEY* pkey) noexcept;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_CHECKS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_CHECKS_IPP_DEFINITIONS
#define JWT_IMPL_KEY_CHECKS_IPP_DEFINITIONS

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

/// roca_prime_sum is the sum of roca_primes: the bits of the subgroup table.
constexpr std::size_t roca_prime_sum() {
  std::size_t sum = 0;
  for (const std::uint32_t p : roca_primes) {
    sum += p;
  }
  return sum;
}

/// roca_tables holds the constants of the ROCA test, computed at compile
/// time: the groups of consecutive primes whose product stays below 2^32,
/// and for every prime p a row of p bits, bit r set when r lies in the
/// subgroup of (Z/pZ)* that 65537 generates (bit 0 never).
struct roca_tables {
  /// group_count is the number of groups; group g holds the primes
  /// group_begin[g] to group_begin[g + 1] - 1 and their product
  /// group_product[g].
  std::size_t group_count = 0;
  std::size_t group_begin[roca_prime_count + 1] = {};
  std::uint64_t group_product[roca_prime_count] = {};
  /// row[i] is the first bit of the row of roca_primes[i] in subgroup.
  std::size_t row[roca_prime_count] = {};
  std::uint64_t subgroup[(roca_prime_sum() + 63) / 64] = {};

  constexpr roca_tables() {
    std::size_t bit = 0;
    std::uint64_t product = 0;
    for (std::size_t i = 0; i < roca_prime_count; ++i) {
      const std::uint64_t p = roca_primes[i];
      if (group_count == 0 || product * p > 0xffffffffu) {
        group_begin[group_count++] = i;
        product = 1;
      }
      product *= p;
      group_product[group_count - 1] = product;
      row[i] = bit;
      const std::uint64_t g = 65537 % p;
      std::uint64_t x = 1;
      do {
        subgroup[(bit + x) / 64] |= std::uint64_t{1} << ((bit + x) % 64);
        x = x * g % p;
      } while (x != 1);
      bit += static_cast<std::size_t>(p);
    }
    group_begin[group_count] = roca_prime_count;
  }
};

inline constexpr roca_tables roca_table{};

/// roca_residue is the big-endian number of `len` bytes at `n` modulo
/// `Product` (below 2^32): four bytes a step in 64-bit arithmetic, where a
/// divisor known at compile time costs a multiplication.
template <std::uint64_t Product>
std::uint64_t roca_residue(const unsigned char* n, std::size_t len) noexcept {
  static_assert(Product <= 0xffffffffu, "the residue and four bytes must fit 64 bits");
  std::size_t i = 0;
  std::uint64_t r = 0;
  for (const std::size_t head = len % 4; i < head; ++i) {
    r = r << 8 | n[i];
  }
  r %= Product;
  for (; i < len; i += 4) {
    const std::uint64_t word = std::uint64_t{n[i]} << 24 | std::uint64_t{n[i + 1]} << 16 |
                               std::uint64_t{n[i + 2]} << 8 | std::uint64_t{n[i + 3]};
    r = (r << 32 | word) % Product;
  }
  return r;
}

using roca_residue_fn = std::uint64_t (*)(const unsigned char*, std::size_t) noexcept;

template <std::size_t... Group>
constexpr std::array<roca_residue_fn, sizeof...(Group)>
roca_residue_fns(std::index_sequence<Group...>) noexcept {
  return {{&roca_residue<roca_table.group_product[Group]>...}};
}

/// roca_residue_of[g] is roca_residue for the product of group g.
inline constexpr std::array<roca_residue_fn, roca_table.group_count> roca_residue_of =
    roca_residue_fns(std::make_index_sequence<roca_table.group_count>{});

/// roca_group_passes tells whether the residue `r` of a modulus mod the
/// product of group `g` lies, for every prime of the group, in that prime's
/// subgroup.
JWT_DECL bool roca_group_passes(std::size_t g, std::uint64_t r) noexcept {
  for (std::size_t i = roca_table.group_begin[g]; i < roca_table.group_begin[g + 1]; ++i) {
    const std::size_t bit = roca_table.row[i] + static_cast<std::size_t>(r % roca_primes[i]);
    if ((roca_table.subgroup[bit / 64] >> (bit % 64) & 1) == 0) {
      return false;
    }
  }
  return true;
}

JWT_DECL bool has_roca_fingerprint(const unsigned char* n, std::size_t len) noexcept {
  for (std::size_t g = 0; g < roca_table.group_count; ++g) {
    if (!roca_group_passes(g, roca_residue_of[g](n, len))) {
      return false;
    }
  }
  return true;
}

JWT_DECL bool has_roca_fingerprint(const BIGNUM* n) noexcept {
  for (std::size_t g = 0; g < roca_table.group_count; ++g) {
    const BN_ULONG r = BN_mod_word(n, static_cast<BN_ULONG>(roca_table.group_product[g]));
    if (r == static_cast<BN_ULONG>(-1) || !roca_group_passes(g, r)) {
      return false;
    }
  }
  return true;
}

JWT_DECL std::size_t big_endian_bits(const unsigned char* n, std::size_t len) noexcept {
  std::size_t i = 0;
  while (i < len && n[i] == 0) {
    ++i;
  }
  if (i == len) {
    return 0;
  }
  std::size_t bits = (len - i) * 8;
  for (unsigned char top = n[i]; (top & 0x80u) == 0; top = static_cast<unsigned char>(top << 1)) {
    --bits;
  }
  return bits;
}

JWT_DECL bool rsa_exponent_sound(const unsigned char* e, std::size_t len) noexcept {
  return big_endian_bits(e, len) >= 2 && (e[len - 1] & 1u) != 0;
}

JWT_DECL int rsa_public_error(const unsigned char* n, std::size_t n_len, const unsigned char* e,
                              std::size_t e_len) noexcept {
  if (!rsa_exponent_sound(e, e_len)) {
    return static_cast<int>(KeyErrc::WeakRsaExponent);
  }
  if (big_endian_bits(n, n_len) < static_cast<std::size_t>(rsa_min_bits)) {
    return static_cast<int>(KeyErrc::RsaModulusTooSmall);
  }
  if (has_roca_fingerprint(n, n_len)) {
    return static_cast<int>(KeyErrc::RocaVulnerableKey);
  }
  return 0;
}

JWT_DECL int rsa_public_error(const BIGNUM* n, const BIGNUM* e) noexcept {
  if (!BN_is_odd(e) || BN_num_bits(e) < 2) {
    return static_cast<int>(KeyErrc::WeakRsaExponent);
  }
  if (BN_num_bits(n) < rsa_min_bits) {
    return static_cast<int>(KeyErrc::RsaModulusTooSmall);
  }
  if (has_roca_fingerprint(n)) {
    return static_cast<int>(KeyErrc::RocaVulnerableKey);
  }
  return 0;
}

JWT_DECL bool fetch_rsa_public(const EVP_PKEY* pkey, bool with_n, rsa_public_bytes& out) noexcept {
  const int size = with_n ? EVP_PKEY_get_size(pkey) : 0;
  if (with_n && (size <= 0 || static_cast<std::size_t>(size) > sizeof out.n)) {
    return false;
  }
  out.e_len = sizeof out.e;
  out.n_len = static_cast<std::size_t>(size);
  OSSL_PARAM params[] = {OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_E, out.e, out.e_len),
                         OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_N, out.n, out.n_len),
                         OSSL_PARAM_construct_end()};
  if (!with_n) {
    params[1] = OSSL_PARAM_construct_end();
  }
  // A number that fits is written across the whole buffer and its
  // return_size is the buffer's; OpenSSL may report success for a legacy key
  // whose number did not fit, with its own size as return_size.
  if (EVP_PKEY_get_params(pkey, params) != 1 || params[0].return_size != out.e_len ||
      (with_n && params[1].return_size != out.n_len)) {
    return false;
  }
  // OSSL_PARAM_construct_BN numbers are in the host's byte order.
  const unsigned int one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  if (first == 1) {
    std::reverse(out.e, out.e + out.e_len);
    std::reverse(out.n, out.n + out.n_len);
  }
  return true;
}

JWT_DECL int rsa_key_error(const EVP_PKEY* pkey) noexcept {
  if (pkey == nullptr || !EVP_PKEY_is_a(pkey, "RSA")) {
    return 0;
  }
  rsa_public_bytes numbers;
  if (fetch_rsa_public(pkey, true, numbers)) {
    return rsa_public_error(numbers.n, numbers.n_len, numbers.e, numbers.e_len);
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

#endif // JWT_IMPL_KEY_CHECKS_IPP_DEFINITIONS
#endif
