// jwt/impl/jwe_shim.ipp - stand-ins for the key accessors, with the
// declarations the encrypted tokens' code calls, until those pieces are in
// the library. Deleted when they are.
#ifndef JWT_IMPL_JWE_SHIM_IPP
#define JWT_IMPL_JWE_SHIM_IPP

#include <cstddef>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/jwk.hpp>
#include <jwt/jwks_cache.hpp>
#include <jwt/key.hpp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

JWT_DECL std::error_code jwe_key_error(const key& k, const key_management_info& alg,
                                       bool decrypting, std::size_t cek_bytes) noexcept;
JWT_DECL EVP_PKEY* jwe_pkey(const key& k) noexcept;
JWT_DECL string_view jwe_secret(const key& k) noexcept;
JWT_DECL const key* jwe_shim_find(const key_set& set, string_view kid, key_management alg,
                                  std::error_code& ec) noexcept;
JWT_DECL key jwe_shim_find(jwks_cache& cache, string_view kid, key_management alg,
                           std::error_code& ec);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_SHIM_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_SHIM_IPP_DEFINITIONS
#define JWT_IMPL_JWE_SHIM_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL std::error_code jwe_key_error(const key& k, const key_management_info& alg,
                                       bool decrypting, std::size_t cek_bytes) noexcept {
  const key_access::state* st = key_access::state_of(k);
  if (st == nullptr) {
    return AlgorithmErrc::KeyNotFoundErr;
  }
  switch (alg.key_type) {
  case jwe_key_type::oct: {
    const std::size_t want = alg.key_bytes != 0 ? alg.key_bytes : cek_bytes;
    return st->kind == key_kind::secret && st->secret_bytes.str().size() == want
               ? std::error_code()
               : std::error_code(JweErrc::KeyUnfit);
  }
  case jwe_key_type::password:
    return st->kind == key_kind::secret && !st->secret_bytes.str().empty()
               ? std::error_code()
               : std::error_code(JweErrc::KeyUnfit);
  case jwe_key_type::rsa:
  case jwe_key_type::ec_or_okp:
    if (!st->pkey || (decrypting && st->kind != key_kind::private_key)) {
      return JweErrc::KeyUnfit;
    }
    return {};
  }
  return JweErrc::KeyUnfit;
}

JWT_DECL EVP_PKEY* jwe_pkey(const key& k) noexcept {
  const key_access::state* st = key_access::state_of(k);
  return st != nullptr ? st->pkey.get() : nullptr;
}

JWT_DECL string_view jwe_secret(const key& k) noexcept {
  const key_access::state* st = key_access::state_of(k);
  return st != nullptr && st->kind == key_kind::secret ? string_view(st->secret_bytes.str())
                                                       : string_view();
}

JWT_DECL const key* jwe_shim_find(const key_set& set, string_view kid, key_management,
                                  std::error_code& ec) noexcept {
  return set.find(kid, algorithm::HS256, ec);
}

JWT_DECL key jwe_shim_find(jwks_cache& cache, string_view kid, key_management,
                           std::error_code& ec) {
  return cache.find(kid, algorithm::HS256, ec);
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_SHIM_IPP_DEFINITIONS
#endif
