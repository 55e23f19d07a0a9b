// jwt/impl/jwk_parts.ipp - what a parsed JWK holds (jwk_parts), its key types
// and curves with their JOSE and OpenSSL names, and which signing and key
// management algorithms fit a key of a type and curve.
#ifndef JWT_IMPL_JWK_PARTS_IPP
#define JWT_IMPL_JWK_PARTS_IPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <jwt/algorithm.hpp>
#include <jwt/impl/secret_string.ipp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// jwk_type is the "kty" of a JWK.
enum class jwk_type : std::uint8_t { none, rsa, ec, oct, okp };

/// jwk_curve names the curves of EC and OKP keys.
/// Ed25519 and Ed448 sign; X25519 and X448 agree keys (ECDH-ES) only.
enum class jwk_curve : std::uint8_t {
  none,
  p256,
  p384,
  p521,
  secp256k1,
  ed25519,
  ed448,
  x25519,
  x448
};

/// curve_info describes a curve: its JWK name, its OpenSSL name, its key type
/// and the byte length of a coordinate (EC) or key (OKP).
struct curve_info {
  jwk_curve curve;
  const char* jwk_name;
  const char* openssl_name;
  jwk_type type;
  std::size_t length;
};

constexpr curve_info jwk_curves[] = {
    {jwk_curve::p256, "P-256", "prime256v1", jwk_type::ec, 32},
    {jwk_curve::p384, "P-384", "secp384r1", jwk_type::ec, 48},
    {jwk_curve::p521, "P-521", "secp521r1", jwk_type::ec, 66},
    {jwk_curve::secp256k1, "secp256k1", "secp256k1", jwk_type::ec, 32},
    {jwk_curve::ed25519, "Ed25519", "ED25519", jwk_type::okp, 32},
    {jwk_curve::ed448, "Ed448", "ED448", jwk_type::okp, 57},
    {jwk_curve::x25519, "X25519", "X25519", jwk_type::okp, 32},
    {jwk_curve::x448, "X448", "X448", jwk_type::okp, 56},
};

/// key_op_sign, key_op_verify, key_op_encrypt and key_op_decrypt are the
/// bits of jwk_parts::ops.
constexpr std::uint8_t key_op_sign = 1;

constexpr std::uint8_t key_op_verify = 2;

constexpr std::uint8_t key_op_encrypt = 4;

constexpr std::uint8_t key_op_decrypt = 8;

/// key_ops_all is every operation: a JWK without "use" and "key_ops".
constexpr std::uint8_t key_ops_all = key_op_sign | key_op_verify | key_op_encrypt | key_op_decrypt;

/// jwk_parts is what a JWK holds, parsed and checked.
struct jwk_parts {
  jwk_type type = jwk_type::none;
  jwk_curve curve = jwk_curve::none;
  bool is_private = false;
  /// The RSA, EC or OKP key (public, or the key pair).
  pkey_ptr pkey;
  /// The "oct" key bytes.
  secret_string secret;
  bool has_kid = false;
  std::string kid;
  /// The algorithm of "alg", or UNKN when the JWK has none.
  algorithm alg = algorithm::UNKN;
  /// The key management algorithm of "alg" (dir for a content encryption
  /// name), or unknown when "alg" names none.
  key_management km_alg = key_management::unknown;
  /// The content encryption an "alg" names (a dir key's), else unknown.
  content_encryption enc = content_encryption::unknown;
  /// The operations "use" and "key_ops" allow.
  std::uint8_t ops = key_ops_all;
};

/// encryption_bound tells whether a JWK is bound to encryption: its "alg"
/// names a key management or content encryption algorithm, or "use" and
/// "key_ops" allow encrypting or decrypting and neither signing nor verifying.
inline bool encryption_bound(const jwk_parts& parts) noexcept {
  return parts.km_alg != key_management::unknown ||
         ((parts.ops & (key_op_sign | key_op_verify)) == 0 &&
          (parts.ops & (key_op_encrypt | key_op_decrypt)) != 0);
}

/// jwk_alg_from_text maps a JWK "alg" text (case-sensitive, as in JOSE) to a
/// signing algorithm; UNKN for any other text, "none" included.
JWT_DECL algorithm jwk_alg_from_text(const std::string& text) noexcept;

/// hmac_digest_length is the digest length of an HS* algorithm, 0 for others:
/// the shortest secret a JWK key may have for it.
JWT_DECL std::size_t hmac_digest_length(algorithm alg) noexcept;

/// jwk_alg_fits tells whether a key of `type` on `curve` can sign and verify
/// with `alg`: HMAC with "oct" keys, RS* and PS* with RSA keys, ECDSA with EC
/// keys on the algorithm's own curve (its row's curve_name), EdDSA with OKP
/// keys on either curve and Ed25519 / Ed448 on their own.
JWT_DECL bool jwk_alg_fits(jwk_type type, jwk_curve curve, algorithm alg) noexcept;

/// jwe_alg_fits tells whether a key of `type` on `curve` can serve the key
/// management algorithm `alg`: AxxxKW, AxxxGCMKW, dir and PBES2 (a password
/// given as an "oct" JWK) with "oct" keys, RSA-OAEP and RSA1_5 with RSA keys,
/// ECDH-ES with EC keys on P-256, P-384, P-521 and OKP keys on X25519, X448.
JWT_DECL bool jwe_alg_fits(jwk_type type, jwk_curve curve, key_management alg) noexcept;

/// pkey_curve finds the JWK curve of an EC or OKP key; null for others.
JWT_DECL const curve_info* pkey_curve(const EVP_PKEY* pkey);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_PARTS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_PARTS_IPP_DEFINITIONS
#define JWT_IMPL_JWK_PARTS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL const curve_info* find_curve(jwk_curve curve) noexcept {
  for (const auto& c : jwk_curves) {
    if (c.curve == curve) {
      return &c;
    }
  }
  return nullptr;
}

JWT_DECL algorithm jwk_alg_from_text(const std::string& text) noexcept {
  for (const algorithm_info& row : signing_algorithms()) {
    if (text == row.name) {
      return row.alg;
    }
  }
  return algorithm::UNKN;
}

JWT_DECL std::size_t hmac_digest_length(algorithm alg) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  if (row == nullptr || row->family != alg_family::hmac) {
    return 0;
  }
  switch (row->digest) {
  case alg_digest::sha256:
    return 32;
  case alg_digest::sha384:
    return 48;
  case alg_digest::sha512:
    return 64;
  default:
    return 0;
  }
}

JWT_DECL bool jwk_alg_fits(jwk_type type, jwk_curve curve, algorithm alg) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  if (row == nullptr) {
    return false;
  }
  switch (row->family) {
  case alg_family::hmac:
    return type == jwk_type::oct;
  case alg_family::rsa:
  case alg_family::rsa_pss:
    return type == jwk_type::rsa;
  case alg_family::ecdsa: {
    const curve_info* c = find_curve(curve);
    return type == jwk_type::ec && c != nullptr && row->curve_name != nullptr &&
           std::strcmp(c->jwk_name, row->curve_name) == 0;
  }
  case alg_family::eddsa: {
    // EdDSA takes both Edwards curves, Ed25519 and Ed448 their own.
    const curve_info* c = find_curve(curve);
    return type == jwk_type::okp && (curve == jwk_curve::ed25519 || curve == jwk_curve::ed448) &&
           (row->curve_name == nullptr || std::strcmp(c->jwk_name, row->curve_name) == 0);
  }
  default:
    return false;
  }
}

JWT_DECL bool jwe_alg_fits(jwk_type type, jwk_curve curve, key_management alg) noexcept {
  if (alg == key_management::rsa1_5) {
    return type == jwk_type::rsa;
  }
  const key_management_info* row = key_management_row(alg);
  if (row == nullptr) {
    return false;
  }
  switch (row->key_type) {
  case jwe_key_type::oct:
  case jwe_key_type::password:
    return type == jwk_type::oct;
  case jwe_key_type::rsa:
    return type == jwk_type::rsa;
  case jwe_key_type::ec_or_okp:
    return curve == jwk_curve::p256 || curve == jwk_curve::p384 || curve == jwk_curve::p521 ||
           curve == jwk_curve::x25519 || curve == jwk_curve::x448;
  }
  return false;
}

JWT_DECL const curve_info* pkey_curve(const EVP_PKEY* pkey) {
  if (EVP_PKEY_is_a(pkey, "EC")) {
    char name[64] = {};
    std::size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) !=
        1) {
      return nullptr;
    }
    for (const auto& c : jwk_curves) {
      if (c.type == jwk_type::ec && std::strcmp(name, c.openssl_name) == 0) {
        return &c;
      }
    }
    return nullptr;
  }
  for (const auto& c : jwk_curves) {
    if (c.type == jwk_type::okp && EVP_PKEY_is_a(pkey, c.openssl_name)) {
      return &c;
    }
  }
  return nullptr;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_PARTS_IPP_DEFINITIONS
#endif
