// jwt/impl/jwk_okp.ipp - an OKP JWK: an Ed25519 or Ed448 public key, or a
// private key whose public key must be the JWK's "x".
#ifndef JWT_IMPL_JWK_OKP_IPP
#define JWT_IMPL_JWK_OKP_IPP

#include <cstddef>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <jwt/error_codes.hpp>
#include <jwt/impl/jwk_members.ipp>
#include <jwt/impl/jwk_parts.ipp>
#include <jwt/impl/secret_string.ipp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// parse_okp builds an Ed25519 or Ed448 key on `curve` from x and d.
JWT_DECL void parse_okp(jwk_reader& r, const curve_info& c, jwk_parts& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_OKP_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_OKP_IPP_DEFINITIONS
#define JWT_IMPL_JWK_OKP_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL void parse_okp(jwk_reader& r, const curve_info& c, jwk_parts& out) {
  const curve_info* curve = &c;
  std::string x;
  secret_string d;
  r.fixed("x", curve->length, x, true);
  const bool has_d = r.fixed("d", curve->length, d.str(), false);
  if (r.failed()) {
    return;
  }
  const auto raw = [](const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  };
  out.is_private = has_d;
  if (has_d) {
    out.pkey.reset(EVP_PKEY_new_raw_private_key_ex(nullptr, curve->openssl_name, nullptr,
                                                   raw(d.str()), d.str().size()));
    unsigned char pub[64];
    std::size_t pub_len = sizeof pub;
    if (!out.pkey || EVP_PKEY_get_raw_public_key(out.pkey.get(), pub, &pub_len) != 1) {
      throw MemoryAllocationException("EVP_PKEY_new_raw_private_key_ex failed");
    }
    if (pub_len != x.size() || CRYPTO_memcmp(pub, x.data(), pub_len) != 0) {
      out.pkey.reset();
      r.fail(KeyErrc::PrivateKeyMismatch);
    }
    return;
  }
  out.pkey.reset(
      EVP_PKEY_new_raw_public_key_ex(nullptr, curve->openssl_name, nullptr, raw(x), x.size()));
  if (!out.pkey) {
    r.fail(KeyErrc::PointNotOnCurve);
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_OKP_IPP_DEFINITIONS
#endif
