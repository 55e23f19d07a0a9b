// jwt/impl/jwe_pbes2.ipp - PBES2's key derivation: PBKDF2 with HMAC-SHA-2
// (PKCS5_PBKDF2_HMAC) over the salt "alg" || 0x00 || "p2s".
//
// The caller bounds the iteration count before it derives (decrypt refuses
// a "p2c" above max_pbes2_count first); here a count of 0 or past OpenSSL's
// int fails.
#ifndef JWT_IMPL_JWE_PBES2_IPP
#define JWT_IMPL_JWE_PBES2_IPP

#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/evp.h>

#include <jwt/impl/jwe_ciphers.ipp>
#include <jwt/impl/jwe_content.ipp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// pbes2_derive derives the key encryption key of `key_bytes` bytes from
/// `password` with `p2c` iterations of PBKDF2-HMAC under `d`, the salt being
/// `alg_name` || 0x00 || `p2s`; false (and `kek` empty) on failure.
JWT_DECL bool pbes2_derive(jwe_digest d, string_view password, string_view alg_name,
                           string_view p2s, std::uint32_t p2c, std::size_t key_bytes,
                           std::string& kek);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_PBES2_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_PBES2_IPP_DEFINITIONS
#define JWT_IMPL_JWE_PBES2_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool pbes2_derive(jwe_digest d, string_view password, string_view alg_name,
                           string_view p2s, std::uint32_t p2c, std::size_t key_bytes,
                           std::string& kek) {
  kek.clear();
  const EVP_MD* md = d == jwe_digest::sha256   ? EVP_sha256()
                     : d == jwe_digest::sha384 ? EVP_sha384()
                     : d == jwe_digest::sha512 ? EVP_sha512()
                                               : nullptr;
  if (md == nullptr || p2c == 0 || !fits_int(p2c) || key_bytes == 0 || !fits_int(key_bytes) ||
      !fits_int(password.length()) || !fits_int(alg_name.length() + 1 + p2s.length())) {
    return false;
  }
  std::string salt;
  salt.reserve(alg_name.length() + 1 + p2s.length());
  salt.append(alg_name.data(), alg_name.length());
  salt += '\0';
  salt.append(p2s.data(), p2s.length());
  kek.resize(key_bytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.length()), bytes(salt),
                        static_cast<int>(salt.length()), static_cast<int>(p2c), md,
                        static_cast<int>(key_bytes), jwe_bytes_out(kek)) != 1) {
    wipe_string(kek);
    return false;
  }
  return true;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_PBES2_IPP_DEFINITIONS
#endif
