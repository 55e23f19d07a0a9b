// jwt/ecdsa_der.hpp - ECDSA signatures between DER and the fixed-width form
// of a token.
//
// OpenSSL, PKCS#11 modules and cloud key services give an ECDSA signature as
// the DER SEQUENCE { INTEGER r, INTEGER s }; a token carries r || s, each
// number big-endian and exactly as wide as the curve's order (32 bytes for
// ES256 and ES256K, 48 for ES384, 66 for ES512). These functions convert
// between the two, and refuse everything but the one encoding of a valid
// pair:
//
//   std::error_code ec;
//   const std::string jose = jwt::ecdsa_der_to_jose(kms_signature, jwt::algorithm::ES256, ec);
//   if (ec == jwt::AlgorithmErrc::EcdsaSignatureMalformed) { ... not a strict DER signature ... }
//
// Strict DER: the SEQUENCE and INTEGER tags; every length in its shortest
// form (one byte below 128, else 0x81 or 0x82 and the fewest bytes); each
// INTEGER minimal (no leading zero byte that is not needed as a sign byte)
// and positive; nothing after the SEQUENCE and nothing in it after s. Then
// r and s must each lie in 1 to n - 1, n the curve's order (with a width
// instead of an algorithm: in 1 to 2^(8 * width) - 1).
//
// Nothing here calls OpenSSL: the orders of the four curves are constants.
#ifndef JWT_ECDSA_DER_HPP
#define JWT_ECDSA_DER_HPP

#include <cstddef>
#include <string>
#include <system_error>

#include <jwt/algorithm.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// ecdsa_der_to_jose turns a DER ECDSA signature into the r || s of a token
/// for `alg` (ES256, ES384, ES512 or ES256K), or returns "" with `ec` set:
///   `alg` not an ECDSA algorithm              AlgorithmErrc::UnsupportedAlgorithm
///   not strict DER (see the file comment),    AlgorithmErrc::EcdsaSignatureMalformed
///   r or s zero, negative or not below the
///   curve's order
JWT_DECL std::string ecdsa_der_to_jose(string_view der, algorithm alg, std::error_code& ec);

/// ecdsa_der_to_jose with the width of r and of s (1 to 66 bytes) instead
/// of an algorithm, for a curve the library does not sign with: r and s
/// must lie in 1 to 2^(8 * width) - 1. Another width gives
/// AlgorithmErrc::UnsupportedAlgorithm.
JWT_DECL std::string ecdsa_der_to_jose(string_view der, std::size_t width, std::error_code& ec);

/// ecdsa_jose_to_der turns the r || s of a token for `alg` into its one
/// DER encoding, or returns "" with `ec` set: UnsupportedAlgorithm as above;
/// EcdsaSignatureMalformed when `jose` is not exactly twice the curve's
/// width, or r or s is zero or not below the order.
JWT_DECL std::string ecdsa_jose_to_der(string_view jose, algorithm alg, std::error_code& ec);

/// ecdsa_jose_to_der with the width of r and of s (1 to 66 bytes), as
/// ecdsa_der_to_jose with a width.
JWT_DECL std::string ecdsa_jose_to_der(string_view jose, std::size_t width, std::error_code& ec);

namespace detail {

/// ecdsa_order gives the big-endian order of the curve of an ECDSA
/// algorithm, as wide as the algorithm's r and s; empty for another
/// algorithm.
JWT_DECL string_view ecdsa_order(algorithm alg) noexcept;

/// ecdsa_pair_in_range tells whether the r || s in `jose` (2 * width bytes)
/// has 0 < r < order and 0 < s < order; an empty `order` stands for
/// 2^(8 * width).
JWT_DECL bool ecdsa_pair_in_range(string_view jose, string_view order) noexcept;

/// der_to_jose_with is ecdsa_der_to_jose for a width and an order (empty:
/// 2^(8 * width)); `ec` is set, not cleared.
JWT_DECL std::string der_to_jose_with(string_view der, std::size_t width, string_view order,
                                      std::error_code& ec);

} // namespace detail
} // namespace jwt

#include <jwt/impl/ecdsa_der.ipp>

#endif // JWT_ECDSA_DER_HPP
