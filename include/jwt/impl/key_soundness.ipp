// jwt/impl/key_soundness.ipp - whether a key that was read may be used at all,
// and whether it belongs to an algorithm family.
//
// check_key refuses RSA and RSA-PSS keys with a modulus below rsa_min_bits or
// an unsound public exponent (rsa_key_check) and Ed25519 and Ed448 public keys
// of small order (edwards_small_order), and answers key_verdict::failed when
// OpenSSL could not tell (memory); key_in_family tells whether a key type
// belongs to the algorithms of a family. The checks on an RSA key's numbers
// themselves are in key_checks.ipp.
#ifndef JWT_IMPL_KEY_SOUNDNESS_IPP
#define JWT_IMPL_KEY_SOUNDNESS_IPP

#include <cstddef>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <jwt/impl/key_checks.ipp>
#include <jwt/impl/pem_blocks.ipp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// key_verdict is the verdict on a key that was read: usable, unusable by any
/// algorithm, or not known because OpenSSL failed (memory).
enum class key_verdict { sound, unsound, failed };

/// key_in_family tells whether a key of EVP_PKEY type `id` belongs to the
/// algorithms of `family`; alg_family::unknown stands for every key the
/// library reads: those of the signing families, and the X25519 and X448
/// keys of ECDH-ES, which sign nothing.
JWT_DECL bool key_in_family(int id, alg_family family) noexcept;

/// check_key tells whether a key that was read may be used by any algorithm
/// (see rsa_key_check and edwards_small_order); EC keys are checked against
/// the algorithm when they are used.
JWT_DECL key_verdict check_key(const EVP_PKEY* pkey, key_use use) noexcept;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_SOUNDNESS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_SOUNDNESS_IPP_DEFINITIONS
#define JWT_IMPL_KEY_SOUNDNESS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// rsa_key_check tells whether an RSA or RSA-PSS key may be used at all: a
/// modulus of at least rsa_min_bits and a sound public exponent
/// (rsa_exponent_sound: odd, at least 3).
JWT_DECL key_verdict rsa_key_check(const EVP_PKEY* pkey) noexcept {
  // OpenSSL keeps the size of a key it read in a cache, which stays 0 when
  // memory ran out while the key was read.
  const int bits = EVP_PKEY_get_bits(pkey);
  if (bits <= 0) {
    return key_verdict::failed;
  }
  if (bits < rsa_min_bits) {
    return key_verdict::unsound;
  }
  rsa_public_bytes numbers;
  if (fetch_rsa_public(pkey, false, numbers)) {
    return rsa_exponent_sound(numbers.e, numbers.e_len) ? key_verdict::sound : key_verdict::unsound;
  }
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &raw) != 1 || raw == nullptr) {
    return key_verdict::failed;
  }
  const bn_ptr e(raw);
  return BN_is_odd(e.get()) && !BN_is_one(e.get()) ? key_verdict::sound : key_verdict::unsound;
}

/// edwards_small_order tells whether the encoding of an Ed25519 (32 bytes) or
/// Ed448 (57 bytes) public key is a point of small order, in its canonical
/// encoding or with the coordinate y not reduced (y >= p). With such a key,
/// signatures such as R = the neutral point, S = 0 verify for many or all
/// messages, and OpenSSL 3.0 does not refuse them.
JWT_DECL bool edwards_small_order(const unsigned char* pk, std::size_t len) noexcept {
  // The y coordinates (little-endian, sign bit of x cleared) of the points of
  // order 1, 2, 4 and 8 and their encodings y + p below 2^255 / 2^448.
  static constexpr unsigned char small25519[][32] = {
      {0x00}, // y = 0: order 4
      {0x01}, // y = 1: the neutral point
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, // y = p - 1: order 2
      {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, // y = p, i.e. 0
      {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, // y = p + 1, i.e. 1
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
       0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
       0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05}, // order 8
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
       0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
       0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a}, // order 8
  };
  if (len == 32) {
    unsigned char y[32];
    std::memcpy(y, pk, 32);
    y[31] &= 0x7f;
    for (const auto& point : small25519) {
      if (std::memcmp(y, point, 32) == 0) {
        return true;
      }
    }
    return false;
  }
  if (len == 57) {
    // p = 2^448 - 2^224 - 1; y is in the first 56 bytes, the last byte holds
    // the sign of x. Small order: y = 0, 1, p - 1 (orders 4, 1, 2), and p, p + 1.
    unsigned char y[56];
    std::memcpy(y, pk, 56);
    unsigned char p[56];
    std::memset(p, 0xff, sizeof p);
    p[28] = 0xfe;
    const auto is_small = [&](unsigned char low, const unsigned char* high_part) {
      // low byte, then bytes 1..55 equal to high_part[1..55]
      return y[0] == low && std::memcmp(y + 1, high_part + 1, 55) == 0;
    };
    static constexpr unsigned char zeros[56] = {};
    unsigned char p_plus_one[56] = {};
    std::memset(p_plus_one + 28, 0xff, 28);
    return is_small(0x00, zeros) || is_small(0x01, zeros) || is_small(0xfe, p) ||
           is_small(0xff, p) || std::memcmp(y, p_plus_one, 56) == 0;
  }
  return false;
}

JWT_DECL bool key_in_family(int id, alg_family family) noexcept {
  switch (family) {
  case alg_family::rsa:
    return id == EVP_PKEY_RSA;
  case alg_family::rsa_pss:
    return id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS;
  case alg_family::ecdsa:
    return id == EVP_PKEY_EC;
  case alg_family::eddsa:
    return id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448;
  case alg_family::unknown:
    return id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS || id == EVP_PKEY_EC ||
           id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448 || id == EVP_PKEY_X25519 ||
           id == EVP_PKEY_X448;
  case alg_family::none:
  case alg_family::hmac:
    break;
  }
  return false;
}

JWT_DECL key_verdict check_key(const EVP_PKEY* pkey, key_use use) noexcept {
  const int id = EVP_PKEY_get_id(pkey);
  if (id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS) {
    return rsa_key_check(pkey);
  }
  if ((id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448) && use == key_use::verify) {
    // A private key's public half is a multiple of the base point by a
    // clamped scalar, never of small order.
    unsigned char pk[57];
    std::size_t len = sizeof pk;
    if (EVP_PKEY_get_raw_public_key(pkey, pk, &len) != 1) {
      return key_verdict::failed;
    }
    return edwards_small_order(pk, len) ? key_verdict::unsound : key_verdict::sound;
  }
  return key_verdict::sound;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_SOUNDNESS_IPP_DEFINITIONS
#endif
