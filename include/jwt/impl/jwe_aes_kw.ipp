// jwt/impl/jwe_aes_kw.ipp - the symmetric key wraps of encrypted tokens:
// AES Key Wrap (RFC 3394, OpenSSL's AES-xxx-WRAP ciphers with the default
// IV A6A6A6A6A6A6A6A6) and AES-GCM key wrap (the content key encrypted with
// AES-GCM, no additional data, a 12-byte IV and a 16-byte tag).
//
// The key encryption key's length picks the AES size (16, 24 or 32 bytes).
// AES Key Wrap wraps a key of at least 16 bytes, a multiple of 8; its
// unwrap checks the integrity value. Every function gives false for any
// failure and leaves its output empty.
#ifndef JWT_IMPL_JWE_AES_KW_IPP
#define JWT_IMPL_JWE_AES_KW_IPP

#include <cstddef>
#include <string>

#include <openssl/evp.h>

#include <jwt/impl/jwe_ciphers.ipp>
#include <jwt/impl/jwe_content.ipp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// aes_kw_wrap wraps `cek` with `kek` (AES Key Wrap).
JWT_DECL bool aes_kw_wrap(string_view kek, string_view cek, std::string& wrapped);

/// aes_kw_unwrap unwraps `wrapped` with `kek`; false when the integrity
/// check fails.
JWT_DECL bool aes_kw_unwrap(string_view kek, string_view wrapped, std::string& cek);

/// aes_gcm_kw_wrap encrypts `cek` with `kek` under `iv`: the wrapped key and the tag.
JWT_DECL bool aes_gcm_kw_wrap(string_view kek, string_view iv, string_view cek,
                              std::string& wrapped, std::string& tag);

/// aes_gcm_kw_unwrap decrypts `wrapped` with `kek` under `iv` and `tag`.
JWT_DECL bool aes_gcm_kw_unwrap(string_view kek, string_view iv, string_view wrapped,
                                string_view tag, std::string& cek);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_AES_KW_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_AES_KW_IPP_DEFINITIONS
#define JWT_IMPL_JWE_AES_KW_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// aes_kw_run runs the wrap cipher of `kek` over `in` in the direction
/// `encrypting` into `out`, which has room for the result.
JWT_DECL bool aes_kw_run(string_view kek, string_view in, bool encrypting, std::string& out) {
  const EVP_CIPHER* cipher = aes_cipher(jwe_cipher::aes128_wrap, kek.length());
  const cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || !ctx || !fits_int(in.length() + 8)) {
    return false;
  }
  EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  int written = 0;
  int last = 0;
  if (EVP_CipherInit_ex2(ctx.get(), cipher, bytes(kek), nullptr, encrypting ? 1 : 0, nullptr) !=
          1 ||
      EVP_CipherUpdate(ctx.get(), jwe_bytes_out(out), &written, bytes(in),
                       static_cast<int>(in.length())) != 1 ||
      written < 0 || static_cast<std::size_t>(written) > out.length() ||
      EVP_CipherFinal_ex(ctx.get(), jwe_bytes_out(out) + written, &last) != 1 || last != 0) {
    return false;
  }
  out.resize(static_cast<std::size_t>(written));
  return true;
}

JWT_DECL bool aes_kw_wrap(string_view kek, string_view cek, std::string& wrapped) {
  wrapped.clear();
  if (cek.length() < 16 || cek.length() % 8 != 0) {
    return false;
  }
  wrapped.resize(cek.length() + 8);
  if (!aes_kw_run(kek, cek, true, wrapped) || wrapped.length() != cek.length() + 8) {
    wrapped.clear();
    return false;
  }
  return true;
}

JWT_DECL bool aes_kw_unwrap(string_view kek, string_view wrapped, std::string& cek) {
  cek.clear();
  if (wrapped.length() < 24 || wrapped.length() % 8 != 0) {
    return false;
  }
  cek.resize(wrapped.length());
  if (!aes_kw_run(kek, wrapped, false, cek) || cek.length() != wrapped.length() - 8) {
    wipe_string(cek);
    return false;
  }
  return true;
}

JWT_DECL bool aes_gcm_kw_wrap(string_view kek, string_view iv, string_view cek,
                              std::string& wrapped, std::string& tag) {
  return aes_gcm_seal(kek, iv, string_view(), cek, wrapped, tag);
}

JWT_DECL bool aes_gcm_kw_unwrap(string_view kek, string_view iv, string_view wrapped,
                                string_view tag, std::string& cek) {
  return aes_gcm_open(kek, iv, string_view(), wrapped, tag, cek);
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_AES_KW_IPP_DEFINITIONS
#endif
