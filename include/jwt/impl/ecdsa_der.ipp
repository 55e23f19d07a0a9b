// jwt/impl/ecdsa_der.ipp - definitions of the ECDSA DER converters
// (declared and documented in jwt/ecdsa_der.hpp). The DER is read with the
// strict walk of impl/der_walk.ipp: shortest lengths, minimal positive
// INTEGERs.
#ifndef JWT_IMPL_ECDSA_DER_IPP
#define JWT_IMPL_ECDSA_DER_IPP

#include <cstddef>
#include <string>
#include <string_view>

#include <jwt/impl/der_walk.ipp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

// The orders of the curves, big-endian, as wide as r and s on each (openssl
// ecparam -param_enc explicit -text; tests/test_ecdsa_der.cpp compares them
// with OpenSSL's groups).
inline constexpr unsigned char p256_order[] = {
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};
inline constexpr unsigned char p384_order[] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xc7, 0x63, 0x4d, 0x81, 0xf4, 0x37, 0x2d, 0xdf,
    0x58, 0x1a, 0x0d, 0xb2, 0x48, 0xb0, 0xa7, 0x7a, 0xec, 0xec, 0x19, 0x6a, 0xcc, 0xc5, 0x29, 0x73};
inline constexpr unsigned char p521_order[] = {
    0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xfa, 0x51, 0x86, 0x87, 0x83, 0xbf, 0x2f, 0x96, 0x6b,
    0x7f, 0xcc, 0x01, 0x48, 0xf7, 0x09, 0xa5, 0xd0, 0x3b, 0xb5, 0xc9, 0xb8, 0x89, 0x9c,
    0x47, 0xae, 0xbb, 0x6f, 0xb7, 0x1e, 0x91, 0x38, 0x64, 0x09};
inline constexpr unsigned char secp256k1_order[] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};

/// ecdsa_max_width: the widest r or s of the width forms (P-521's 66 bytes).
inline constexpr std::size_t ecdsa_max_width = 66;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_ECDSA_DER_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_ECDSA_DER_IPP_DEFINITIONS
#define JWT_IMPL_ECDSA_DER_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL string_view ecdsa_order(algorithm alg) noexcept {
  const auto view = [](const unsigned char* p, std::size_t n) {
    return string_view(reinterpret_cast<const char*>(p), n);
  };
  switch (alg) {
  case algorithm::ES256:
    return view(p256_order, sizeof p256_order);
  case algorithm::ES384:
    return view(p384_order, sizeof p384_order);
  case algorithm::ES512:
    return view(p521_order, sizeof p521_order);
  case algorithm::ES256K:
    return view(secp256k1_order, sizeof secp256k1_order);
  default:
    return {};
  }
}

/// below_order: the big-endian `number` (as wide as `order`) is nonzero
/// and below `order` (any nonzero number when `order` is empty).
JWT_DECL bool below_order(string_view number, string_view order) noexcept {
  bool nonzero = false;
  for (const char c : number) {
    nonzero = nonzero || c != 0;
  }
  if (!nonzero || order.empty()) {
    return nonzero;
  }
  for (std::size_t i = 0; i < number.length(); ++i) {
    const auto a = static_cast<unsigned char>(number[i]);
    const auto b = static_cast<unsigned char>(order[i]);
    if (a != b) {
      return a < b;
    }
  }
  return false; // equal to the order
}

JWT_DECL bool ecdsa_pair_in_range(string_view jose, string_view order) noexcept {
  const std::size_t width = jose.length() / 2;
  return below_order(jose.substr(0, width), order) && below_order(jose.substr(width), order);
}

/// ecdsa_form is the width and order of an algorithm's r and s; false with
/// `ec` set (UnsupportedAlgorithm) for an algorithm that is not ECDSA.
JWT_DECL bool ecdsa_form(algorithm alg, std::size_t& width, string_view& order,
                         std::error_code& ec) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  order = ecdsa_order(alg);
  if (row == nullptr || row->family != alg_family::ecdsa || order.length() != row->ecdsa_width) {
    ec = AlgorithmErrc::UnsupportedAlgorithm;
    return false;
  }
  width = row->ecdsa_width;
  return true;
}

JWT_DECL std::string der_to_jose_with(string_view der, std::size_t width, string_view order,
                                      std::error_code& ec) {
  der_reader outer{std::string_view(der.data(), der.length())};
  std::string_view body;
  std::string_view r_content;
  std::string_view s_content;
  std::string_view r;
  std::string_view s;
  bool ok = outer.next(0x30, body) && outer.at_end();
  der_reader inner{body};
  ok = ok && inner.next(0x02, r_content) && inner.next(0x02, s_content) && inner.at_end() &&
       positive_magnitude(r_content, r) && positive_magnitude(s_content, s) &&
       r.length() <= width && s.length() <= width;
  std::string jose;
  if (ok) {
    jose.assign(2 * width, '\0');
    jose.replace(width - r.length(), r.length(), r.data(), r.length());
    jose.replace(2 * width - s.length(), s.length(), s.data(), s.length());
    ok = ecdsa_pair_in_range(jose, order);
  }
  if (!ok) {
    ec = AlgorithmErrc::EcdsaSignatureMalformed;
    jose.clear();
  }
  return jose;
}

/// der_append_length appends the shortest DER form of `len`.
JWT_DECL void der_append_length(std::string& out, std::size_t len) {
  if (len < 0x80) {
    out += static_cast<char>(len);
  } else if (len < 0x100) {
    out += static_cast<char>(0x81);
    out += static_cast<char>(len);
  } else {
    out += static_cast<char>(0x82);
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(len & 0xff);
  }
}

/// der_integer is the minimal DER INTEGER of the positive big-endian `number`.
JWT_DECL std::string der_integer(string_view number) {
  std::size_t skip = 0;
  while (skip + 1 < number.length() && number[skip] == 0) {
    ++skip;
  }
  number = number.substr(skip);
  const bool sign_byte = (static_cast<unsigned char>(number[0]) & 0x80u) != 0;
  std::string out(1, '\x02');
  der_append_length(out, number.length() + (sign_byte ? 1 : 0));
  if (sign_byte) {
    out += '\0';
  }
  out.append(number.data(), number.length());
  return out;
}

JWT_DECL std::string jose_to_der_with(string_view jose, std::size_t width, string_view order,
                                      std::error_code& ec) {
  if (jose.length() != 2 * width || !ecdsa_pair_in_range(jose, order)) {
    ec = AlgorithmErrc::EcdsaSignatureMalformed;
    return {};
  }
  const std::string body = der_integer(jose.substr(0, width)) + der_integer(jose.substr(width));
  std::string der(1, '\x30');
  der_append_length(der, body.length());
  der += body;
  return der;
}

} // namespace detail

JWT_DECL std::string ecdsa_der_to_jose(string_view der, algorithm alg, std::error_code& ec) {
  ec.clear();
  std::size_t width = 0;
  string_view order;
  if (!detail::ecdsa_form(alg, width, order, ec)) {
    return {};
  }
  return detail::der_to_jose_with(der, width, order, ec);
}

JWT_DECL std::string ecdsa_der_to_jose(string_view der, std::size_t width, std::error_code& ec) {
  ec.clear();
  if (width == 0 || width > detail::ecdsa_max_width) {
    ec = AlgorithmErrc::UnsupportedAlgorithm;
    return {};
  }
  return detail::der_to_jose_with(der, width, string_view(), ec);
}

JWT_DECL std::string ecdsa_jose_to_der(string_view jose, algorithm alg, std::error_code& ec) {
  ec.clear();
  std::size_t width = 0;
  string_view order;
  if (!detail::ecdsa_form(alg, width, order, ec)) {
    return {};
  }
  return detail::jose_to_der_with(jose, width, order, ec);
}

JWT_DECL std::string ecdsa_jose_to_der(string_view jose, std::size_t width, std::error_code& ec) {
  ec.clear();
  if (width == 0 || width > detail::ecdsa_max_width) {
    ec = AlgorithmErrc::UnsupportedAlgorithm;
    return {};
  }
  return detail::jose_to_der_with(jose, width, string_view(), ec);
}

} // namespace jwt

#endif // JWT_IMPL_ECDSA_DER_IPP_DEFINITIONS
#endif
