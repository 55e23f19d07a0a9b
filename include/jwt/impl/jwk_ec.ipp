// jwt/impl/jwk_ec.ipp - an EC JWK: its point and private scalar on one of the
// curves of jwk_curves, checked by OpenSSL.
#ifndef JWT_IMPL_JWK_EC_IPP
#define JWT_IMPL_JWK_EC_IPP

#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <jwt/error_codes.hpp>
#include <jwt/impl/jwk_build.ipp>
#include <jwt/impl/jwk_members.ipp>
#include <jwt/impl/jwk_parts.ipp>
#include <jwt/impl/secret_string.ipp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// parse_ec builds an EC key on `curve` from x, y and d.
JWT_DECL void parse_ec(jwk_reader& r, const curve_info& c, jwk_parts& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_EC_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_EC_IPP_DEFINITIONS
#define JWT_IMPL_JWK_EC_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL void parse_ec(jwk_reader& r, const curve_info& c, jwk_parts& out) {
  const curve_info* curve = &c;
  std::string x;
  std::string y;
  secret_string d;
  r.fixed("x", curve->length, x, true);
  r.fixed("y", curve->length, y, true);
  const bool has_d = r.fixed("d", curve->length, d.str(), false);
  if (r.failed()) {
    return;
  }
  param_builder bld;
  bld.utf8(OSSL_PKEY_PARAM_GROUP_NAME, curve->openssl_name);
  bld.octets(OSSL_PKEY_PARAM_PUB_KEY, std::string(1, '\x04') + x + y);
  secret_bn_ptr priv;
  if (has_d) {
    priv.reset(BN_secure_new());
    if (!priv || BN_bin2bn(reinterpret_cast<const unsigned char*>(d.str().data()),
                           static_cast<int>(d.str().size()), priv.get()) == nullptr) {
      throw MemoryAllocationException("BN_bin2bn failed");
    }
    bld.bn(OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
  }
  const params_ptr params = bld.build();
  out.is_private = has_d;
  out.pkey = pkey_from_params("EC", params.get(), has_d);
  // OpenSSL refuses a point off the curve while building the key; the public
  // key check states it.
  if (!out.pkey || !key_check(out.pkey.get(), EVP_PKEY_public_check)) {
    out.pkey.reset();
    r.fail(KeyErrc::PointNotOnCurve);
    return;
  }
  // For a key pair: d in [1, order - 1] and d * G equal to the point.
  if (has_d && !key_check(out.pkey.get(), EVP_PKEY_check)) {
    out.pkey.reset();
    r.fail(KeyErrc::PrivateKeyMismatch);
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_EC_IPP_DEFINITIONS
#endif
