// jwt/impl/der_walk.ipp - the hand-written DER walk of the PEM fast roads, with
// its OID and curve tables.
//
// der_length and der_reader read the minimal DER forms that plain key texts
// use (a tag, then a short length or one of one or two bytes),
// positive_magnitude takes the content of a positive, minimal DER INTEGER, and
// the tables hold the curves' OIDs and the fixed DER that starts a
// SubjectPublicKeyInfo (P-256, P-384, P-521, secp256k1, Ed25519, Ed448) or a
// PKCS#8 (Ed25519, Ed448) of each curve the fast roads read. Nothing here
// calls OpenSSL; tests/test_der_walk.cpp compares the readers built on it with
// OpenSSL's own.
#ifndef JWT_IMPL_DER_WALK_IPP
#define JWT_IMPL_DER_WALK_IPP

#include <cstddef>
#include <string_view>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// der_length reads a DER length at `pos` of `der` (the minimal form only:
/// short, or one or two length bytes) and moves `pos` past it; false for any
/// other form.
JWT_DECL bool der_length(std::string_view der, std::size_t& pos, std::size_t& len) noexcept;

/// der_reader walks the elements of a DER text from the front.
struct der_reader {
  std::string_view der;
  std::size_t pos = 0;

  /// next reads the element at the front if its tag is `tag`: its content
  /// goes to `content` and the reader moves past it; false otherwise.
  bool next(unsigned char tag, std::string_view& content) noexcept {
    if (pos >= der.size() || static_cast<unsigned char>(der[pos]) != tag) {
      return false;
    }
    std::size_t at = pos + 1;
    std::size_t len = 0;
    if (!der_length(der, at, len) || len > der.size() - at) {
      return false;
    }
    content = der.substr(at, len);
    pos = at + len;
    return true;
  }
  /// next_is tells whether the element at the front has tag `tag`.
  bool next_is(unsigned char tag) const noexcept {
    return pos < der.size() && static_cast<unsigned char>(der[pos]) == tag;
  }
  bool at_end() const noexcept { return pos == der.size(); }
};

/// positive_magnitude gives the bytes of a DER INTEGER's content that is
/// positive and minimal (no sign byte that is not needed) without the sign
/// byte; false for zero, a negative or a non-minimal integer.
JWT_DECL bool positive_magnitude(std::string_view content, std::string_view& magnitude) noexcept;

/// plain_ec_curve is a named curve whose public keys are read without a
/// decoder: its OpenSSL group name and the fixed DER that starts the
/// SubjectPublicKeyInfo of an uncompressed point on it (outer SEQUENCE,
/// AlgorithmIdentifier {id-ecPublicKey, the curve's OID}, BIT STRING with no
/// unused bits), which the point (0x04, x, y) ends.
struct plain_ec_curve {
  const char* group;
  std::string_view oid; // the content of its OBJECT IDENTIFIER
  std::string_view spki_prefix;
  std::size_t point_size; // 1 + 2 * the field's bytes
};

inline constexpr unsigned char ec_public_key_oid[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};

template <std::size_t N>
constexpr std::string_view der_view(const unsigned char (&bytes)[N]) noexcept {
  return std::string_view(reinterpret_cast<const char*>(bytes), N);
}

inline constexpr std::size_t plain_ec_curve_count = 4;

/// plain_ec_curves lists the curves of plain_ec_curve.
JWT_DECL const plain_ec_curve* plain_ec_curves() noexcept;

/// ec_curve_by_oid is the index in plain_ec_curves of the curve whose OID
/// has the DER content `oid`; plain_ec_curve_count for any other.
JWT_DECL std::size_t ec_curve_by_oid(std::string_view oid) noexcept;

/// plain_raw_key is an Edwards-curve key type whose keys are read without a
/// decoder: its OpenSSL name, the fixed DER that starts the
/// SubjectPublicKeyInfo and the PKCS#8 (version 0, no attributes, no public
/// key) of one of its keys, which the raw key of `size` bytes ends.
struct plain_raw_key {
  const char* name;
  std::string_view spki_prefix;
  std::string_view pkcs8_prefix;
  std::size_t size;
};

inline constexpr unsigned char ed25519_spki_prefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                        0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

inline constexpr unsigned char ed25519_pkcs8_prefix[] = {
    0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

inline constexpr unsigned char ed448_spki_prefix[] = {0x30, 0x43, 0x30, 0x05, 0x06, 0x03,
                                                      0x2b, 0x65, 0x71, 0x03, 0x3a, 0x00};

inline constexpr unsigned char ed448_pkcs8_prefix[] = {
    0x30, 0x47, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x71, 0x04, 0x3b, 0x04, 0x39};

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_DER_WALK_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_DER_WALK_IPP_DEFINITIONS
#define JWT_IMPL_DER_WALK_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool der_length(std::string_view der, std::size_t& pos, std::size_t& len) noexcept {
  if (pos >= der.size()) {
    return false;
  }
  const auto at = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(der[i]));
  };
  const std::size_t first = at(pos++);
  if (first < 0x80) {
    len = first;
    return true;
  }
  if (first == 0x81 && pos < der.size() && at(pos) >= 0x80) {
    len = at(pos++);
    return true;
  }
  if (first == 0x82 && pos + 1 < der.size() && at(pos) != 0) {
    len = at(pos) << 8 | at(pos + 1);
    pos += 2;
    return true;
  }
  return false;
}

JWT_DECL bool positive_magnitude(std::string_view content, std::string_view& magnitude) noexcept {
  if (content.empty() || (static_cast<unsigned char>(content[0]) & 0x80u) != 0) {
    return false;
  }
  if (content[0] == 0) {
    if (content.size() < 2 || (static_cast<unsigned char>(content[1]) & 0x80u) == 0) {
      return false; // zero, or a sign byte that is not needed
    }
    content.remove_prefix(1);
  }
  magnitude = content;
  return true;
}

#define JWT_EC_ALGID_ 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01
inline constexpr unsigned char p256_spki_prefix[] = {0x30, 0x59, 0x30, 0x13, JWT_EC_ALGID_, 0x06,
                                                     0x08, 0x2a, 0x86, 0x48, 0xce,          0x3d,
                                                     0x03, 0x01, 0x07, 0x03, 0x42,          0x00};

inline constexpr unsigned char p384_spki_prefix[] = {0x30, 0x76, 0x30, 0x10, JWT_EC_ALGID_,
                                                     0x06, 0x05, 0x2b, 0x81, 0x04,
                                                     0x00, 0x22, 0x03, 0x62, 0x00};

inline constexpr unsigned char p521_spki_prefix[] = {0x30, 0x81, 0x9b, 0x30, 0x10, JWT_EC_ALGID_,
                                                     0x06, 0x05, 0x2b, 0x81, 0x04, 0x00,
                                                     0x23, 0x03, 0x81, 0x86, 0x00};

inline constexpr unsigned char secp256k1_spki_prefix[] = {0x30, 0x56, 0x30, 0x10, JWT_EC_ALGID_,
                                                          0x06, 0x05, 0x2b, 0x81, 0x04,
                                                          0x00, 0x0a, 0x03, 0x42, 0x00};
#undef JWT_EC_ALGID_

inline constexpr unsigned char p256_oid[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};

inline constexpr unsigned char p384_oid[] = {0x2b, 0x81, 0x04, 0x00, 0x22};

inline constexpr unsigned char p521_oid[] = {0x2b, 0x81, 0x04, 0x00, 0x23};

inline constexpr unsigned char secp256k1_oid[] = {0x2b, 0x81, 0x04, 0x00, 0x0a};

JWT_DECL const plain_ec_curve* plain_ec_curves() noexcept {
  static const plain_ec_curve curves[plain_ec_curve_count] = {
      {"prime256v1", der_view(p256_oid), der_view(p256_spki_prefix), 65},
      {"secp384r1", der_view(p384_oid), der_view(p384_spki_prefix), 97},
      {"secp521r1", der_view(p521_oid), der_view(p521_spki_prefix), 133},
      {"secp256k1", der_view(secp256k1_oid), der_view(secp256k1_spki_prefix), 65},
  };
  return curves;
}

JWT_DECL std::size_t ec_curve_by_oid(std::string_view oid) noexcept {
  for (std::size_t i = 0; i < plain_ec_curve_count; ++i) {
    if (plain_ec_curves()[i].oid == oid) {
      return i;
    }
  }
  return plain_ec_curve_count;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_DER_WALK_IPP_DEFINITIONS
#endif
