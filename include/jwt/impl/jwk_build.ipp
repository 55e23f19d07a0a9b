// jwt/impl/jwk_build.ipp - making OpenSSL keys from the members of a JWK:
// param_builder gathers the parameters, pkey_from_params makes the key with
// EVP_PKEY_fromdata, and key_check runs OpenSSL's checks on it.
#ifndef JWT_IMPL_JWK_BUILD_IPP
#define JWT_IMPL_JWK_BUILD_IPP

#include <deque>
#include <string>
#include <utility>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <jwt/error_codes.hpp>
#include <jwt/impl/secret_string.ipp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// pkey_from_params builds a key of `type_name` from `params`.
JWT_DECL pkey_ptr pkey_from_params(const char* type_name, OSSL_PARAM* params, bool is_private);

/// param_builder wraps OSSL_PARAM_BLD; a failed push means no memory.
/// OSSL_PARAM_BLD copies the values only in build(): the numbers must live
/// until then, and the octet strings are kept here.
class param_builder {
 public:
  param_builder() : bld_(OSSL_PARAM_BLD_new()) {
    if (!bld_) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_new failed");
    }
  }
  void bn(const char* key, const BIGNUM* value) {
    if (value != nullptr && OSSL_PARAM_BLD_push_BN(bld_.get(), key, value) != 1) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_push_BN failed");
    }
  }
  void utf8(const char* key, const char* value) {
    if (OSSL_PARAM_BLD_push_utf8_string(bld_.get(), key, value, 0) != 1) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_push_utf8_string failed");
    }
  }
  void octets(const char* key, std::string value) {
    held_.emplace_back(std::move(value));
    const std::string& kept = held_.back().str();
    if (OSSL_PARAM_BLD_push_octet_string(bld_.get(), key, kept.data(), kept.size()) != 1) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_push_octet_string failed");
    }
  }
  params_ptr build() {
    params_ptr params(OSSL_PARAM_BLD_to_param(bld_.get()));
    if (!params) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_to_param failed");
    }
    return params;
  }

 private:
  param_bld_ptr bld_;
  std::deque<secret_string> held_;
};

/// key_check runs one of OpenSSL's EVP_PKEY_*_check functions on `pkey`.
JWT_DECL bool key_check(EVP_PKEY* pkey, int (*check)(EVP_PKEY_CTX*));

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_BUILD_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_BUILD_IPP_DEFINITIONS
#define JWT_IMPL_JWK_BUILD_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL pkey_ptr pkey_from_params(const char* type_name, OSSL_PARAM* params, bool is_private) {
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type_name, nullptr));
  if (!ctx) {
    throw MemoryAllocationException("EVP_PKEY_CTX_new_from_name failed");
  }
  EVP_PKEY* raw = nullptr;
  const bool made =
      EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
      EVP_PKEY_fromdata(ctx.get(), &raw, is_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params) == 1;
  pkey_ptr pkey(raw);
  if (!made) {
    pkey.reset();
  }
  return pkey;
}

JWT_DECL bool key_check(EVP_PKEY* pkey, int (*check)(EVP_PKEY_CTX*)) {
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx) {
    throw MemoryAllocationException("EVP_PKEY_CTX_new_from_pkey failed");
  }
  return check(ctx.get()) == 1;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_BUILD_IPP_DEFINITIONS
#endif
