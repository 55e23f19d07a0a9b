// jwt/impl/jwe_ciphers.ipp - the OpenSSL objects of the encryption steps:
// owners of ciphers, cipher contexts and MACs, the ciphers fetched once per
// process, and random bytes.
//
// Each cipher the encryption steps use (AES-GCM, AES-CBC, AES key wrap, of
// 128, 192 and 256 bits) and the HMAC implementation are fetched once, the
// first time one is needed, from the default library context, and kept for
// the life of the process: no operation fetches. A cipher the providers do
// not offer stays null, and every operation with it fails.
#ifndef JWT_IMPL_JWE_CIPHERS_IPP
#define JWT_IMPL_JWE_CIPHERS_IPP

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// cipher_deletor releases a fetched cipher (EVP_CIPHER_free).
JWT_DECL void cipher_deletor(EVP_CIPHER* ptr) noexcept;
/// cipher_ctx_deletor releases a cipher context, wiping its key (EVP_CIPHER_CTX_free).
JWT_DECL void cipher_ctx_deletor(EVP_CIPHER_CTX* ptr) noexcept;
/// mac_deletor releases a fetched MAC (EVP_MAC_free).
JWT_DECL void mac_deletor(EVP_MAC* ptr) noexcept;
/// mac_ctx_deletor releases a MAC context (EVP_MAC_CTX_free).
JWT_DECL void mac_ctx_deletor(EVP_MAC_CTX* ptr) noexcept;

/// cipher_ptr owns a fetched cipher.
using cipher_ptr = std::unique_ptr<EVP_CIPHER, deleter_for<EVP_CIPHER, cipher_deletor>>;
/// cipher_ctx_ptr owns a cipher context.
using cipher_ctx_ptr =
    std::unique_ptr<EVP_CIPHER_CTX, deleter_for<EVP_CIPHER_CTX, cipher_ctx_deletor>>;
/// mac_ptr owns a fetched MAC.
using mac_ptr = std::unique_ptr<EVP_MAC, deleter_for<EVP_MAC, mac_deletor>>;
/// mac_ctx_ptr owns a MAC context.
using mac_ctx_ptr = std::unique_ptr<EVP_MAC_CTX, deleter_for<EVP_MAC_CTX, mac_ctx_deletor>>;

/// jwe_cipher names the ciphers the encryption steps use.
enum class jwe_cipher : std::uint8_t {
  aes128_gcm,
  aes192_gcm,
  aes256_gcm,
  aes128_cbc,
  aes192_cbc,
  aes256_cbc,
  aes128_wrap,
  aes192_wrap,
  aes256_wrap,
};

/// jwe_cipher_count is the number of jwe_cipher values.
constexpr std::size_t jwe_cipher_count = 9;

/// aes_cipher is the cipher of `first` (aes128_gcm, aes128_cbc or
/// aes128_wrap) for an AES key of `key_bytes` (16, 24 or 32); null for any
/// other length or a cipher the providers do not offer.
JWT_DECL const EVP_CIPHER* aes_cipher(jwe_cipher first, std::size_t key_bytes) noexcept;

/// jwe_hmac is the fetched HMAC; null when the providers offer none.
JWT_DECL EVP_MAC* jwe_hmac() noexcept;

/// fits_int: `n` is a length OpenSSL's int parameters take.
constexpr bool fits_int(std::size_t n) noexcept {
  return n <= static_cast<std::size_t>(INT_MAX);
}

/// jwe_bytes_out views the writable bytes of `s` as OpenSSL writes them.
inline unsigned char* jwe_bytes_out(std::string& s) noexcept {
  return reinterpret_cast<unsigned char*>(&s[0]);
}

/// random_bytes fills `out` with `n` bytes of RAND_bytes; false (and `out`
/// empty) when the generator fails.
JWT_DECL bool random_bytes(std::size_t n, std::string& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_CIPHERS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_CIPHERS_IPP_DEFINITIONS
#define JWT_IMPL_JWE_CIPHERS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL void cipher_deletor(EVP_CIPHER* ptr) noexcept {
  EVP_CIPHER_free(ptr);
}

JWT_DECL void cipher_ctx_deletor(EVP_CIPHER_CTX* ptr) noexcept {
  EVP_CIPHER_CTX_free(ptr);
}

JWT_DECL void mac_deletor(EVP_MAC* ptr) noexcept {
  EVP_MAC_free(ptr);
}

JWT_DECL void mac_ctx_deletor(EVP_MAC_CTX* ptr) noexcept {
  EVP_MAC_CTX_free(ptr);
}

/// jwe_algorithms_fetched holds the ciphers and the MAC, fetched when made.
struct jwe_algorithms_fetched {
  cipher_ptr ciphers[jwe_cipher_count];
  mac_ptr hmac;

  jwe_algorithms_fetched() noexcept {
    static constexpr const char* names[jwe_cipher_count] = {
        "AES-128-GCM", "AES-192-GCM",  "AES-256-GCM",  "AES-128-CBC", "AES-192-CBC",
        "AES-256-CBC", "AES-128-WRAP", "AES-192-WRAP", "AES-256-WRAP"};
    error_queue_guard guard;
    for (std::size_t i = 0; i < jwe_cipher_count; ++i) {
      ciphers[i].reset(EVP_CIPHER_fetch(nullptr, names[i], nullptr));
    }
    hmac.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  }
};

/// jwe_fetched is the process's one record of the fetched ciphers.
JWT_DECL const jwe_algorithms_fetched& jwe_fetched() noexcept {
  static const jwe_algorithms_fetched fetched;
  return fetched;
}

JWT_DECL const EVP_CIPHER* aes_cipher(jwe_cipher first, std::size_t key_bytes) noexcept {
  std::size_t step = 0;
  switch (key_bytes) {
  case 16:
    step = 0;
    break;
  case 24:
    step = 1;
    break;
  case 32:
    step = 2;
    break;
  default:
    return nullptr;
  }
  const std::size_t index = static_cast<std::size_t>(first) + step;
  return index < jwe_cipher_count ? jwe_fetched().ciphers[index].get() : nullptr;
}

JWT_DECL EVP_MAC* jwe_hmac() noexcept {
  return jwe_fetched().hmac.get();
}

JWT_DECL bool random_bytes(std::size_t n, std::string& out) {
  out.assign(n, '\0');
  if (n == 0) {
    return true;
  }
  if (!fits_int(n) ||
      RAND_bytes(reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(n)) != 1) {
    out.clear();
    return false;
  }
  return true;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_CIPHERS_IPP_DEFINITIONS
#endif
