// jwt/impl/jwk_x5c.ipp - the "x5c" member of a JWK: its entries in canonical
// standard Base64, and the first certificate's key as the JWK's key or equal
// to it.
#ifndef JWT_IMPL_JWK_X5C_IPP
#define JWT_IMPL_JWK_X5C_IPP

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/jwk_members.ipp>
#include <jwt/impl/jwk_parts.ipp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// parse_x5c reads "x5c": the first certificate's key becomes the key when
/// the JWK has no members of its own, and must equal them when it has.
JWT_DECL void parse_x5c(jwk_reader& r, jwk_parts& out, bool has_members);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_X5C_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_X5C_IPP_DEFINITIONS
#define JWT_IMPL_JWK_X5C_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// std_digit_value is the 6-bit value of a standard Base64 character, -1 for
/// any other byte.
JWT_DECL int std_digit_value(char c) noexcept {
  const unsigned u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') {
    return static_cast<int>(u - 'A');
  }
  if (u >= 'a' && u <= 'z') {
    return static_cast<int>(u - 'a') + 26;
  }
  if (u >= '0' && u <= '9') {
    return static_cast<int>(u - '0') + 52;
  }
  return u == '+' ? 62 : u == '/' ? 63 : -1;
}

/// is_canonical_std_base64 tells whether `text` is the one padded standard
/// Base64 text of its bytes (the form of "x5c" entries).
JWT_DECL bool is_canonical_std_base64(const std::string& text) noexcept {
  const std::size_t len = text.size();
  if (len == 0 || len % 4 != 0) {
    return false;
  }
  std::size_t pad = 0;
  if (text[len - 1] == '=') {
    pad = text[len - 2] == '=' ? 2 : 1;
  }
  for (std::size_t i = 0; i < len - pad; ++i) {
    if (std_digit_value(text[i]) < 0) {
      return false;
    }
  }
  const int last = std_digit_value(text[len - pad - 1]);
  return pad == 0 || (last & (pad == 1 ? 0x03 : 0x0f)) == 0;
}

JWT_DECL void parse_x5c(jwk_reader& r, jwk_parts& out, bool has_members) {
  const nlohmann::json* chain = r.member("x5c");
  if (chain == nullptr) {
    return;
  }
  if (!chain->is_array() || chain->empty()) {
    r.fail(KeyErrc::InvalidMemberType);
    return;
  }
  for (const auto& entry : *chain) {
    if (!entry.is_string()) {
      r.fail(KeyErrc::InvalidMemberType);
      return;
    }
    if (!is_canonical_std_base64(entry.get_ref<const std::string&>())) {
      r.fail(KeyErrc::InvalidBase64);
      return;
    }
  }
  const auto& first = chain->front().get_ref<const std::string&>();
  const std::string der = base64_decode(first.data(), first.size());
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  x509_ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    r.fail(KeyErrc::InvalidCertificate);
    return;
  }
  EVP_PKEY* cert_key = X509_get0_pubkey(cert.get());
  if (cert_key == nullptr) {
    r.fail(KeyErrc::InvalidCertificate);
    return;
  }
  if (has_members) {
    if (EVP_PKEY_eq(cert_key, out.pkey.get()) != 1) {
      r.fail(KeyErrc::CertificateKeyMismatch);
    }
    return;
  }
  if (EVP_PKEY_up_ref(cert_key) != 1) {
    throw MemoryAllocationException("EVP_PKEY_up_ref failed");
  }
  out.pkey.reset(cert_key);
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_X5C_IPP_DEFINITIONS
#endif
