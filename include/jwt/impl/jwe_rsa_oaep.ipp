// jwt/impl/jwe_rsa_oaep.ipp - RSAES-OAEP encryption of a content encryption
// key (RSA-OAEP: SHA-1 with MGF1-SHA-1; RSA-OAEP-256: SHA-256 with
// MGF1-SHA-256), with the empty label.
//
// Both functions take an RSA key ("RSA" type; an RSA-PSS key is refused) and
// a digest of jwe_digest::sha1 or sha256; anything else gives false. They
// leave OpenSSL's error queue as they found it, so that a failed decryption
// tells the caller nothing beyond its false: every reason (a ciphertext of the
// wrong length, a number not below the modulus, bad padding, a public key) is
// the same answer. An object OpenSSL cannot allocate throws
// MemoryAllocationException, as everywhere in the library.
#ifndef JWT_IMPL_JWE_RSA_OAEP_IPP
#define JWT_IMPL_JWE_RSA_OAEP_IPP

#include <cstddef>
#include <string>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <jwt/error_codes.hpp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// rsa_oaep_encrypt encrypts `cek` to the RSA key `pub` (public or private)
/// with OAEP and MGF1 of digest `d` into `out`; false when the key is not an
/// RSA key, the digest is neither SHA-1 nor SHA-256, or `cek` is too long for
/// the modulus.
JWT_DECL bool rsa_oaep_encrypt(EVP_PKEY* pub, jwe_digest d, string_view cek, std::string& out);

/// rsa_oaep_decrypt decrypts `encrypted` with the private RSA key `priv`
/// into `cek`; false on any failure, with `cek` empty then.
JWT_DECL bool rsa_oaep_decrypt(EVP_PKEY* priv, jwe_digest d, string_view encrypted,
                               std::string& cek);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_RSA_OAEP_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_RSA_OAEP_IPP_DEFINITIONS
#define JWT_IMPL_JWE_RSA_OAEP_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// oaep_digest_name is OpenSSL's name of OAEP's digest `d`; null for a
/// digest OAEP is not used with here.
JWT_DECL const char* oaep_digest_name(jwe_digest d) noexcept {
  switch (d) {
  case jwe_digest::sha1:
    return "SHA1";
  case jwe_digest::sha256:
    return "SHA256";
  default:
    return nullptr;
  }
}

/// oaep_context makes a context on `pkey` ready for encryption or decryption
/// with OAEP padding, `digest` for OAEP and MGF1 and the empty label; null
/// when OpenSSL refuses the key or the settings.
JWT_DECL pkey_ctx_ptr oaep_context(EVP_PKEY* pkey, const char* digest, bool decrypting) {
  if (pkey == nullptr || digest == nullptr || !EVP_PKEY_is_a(pkey, "RSA")) {
    return pkey_ctx_ptr();
  }
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx) {
    throw MemoryAllocationException("EVP_PKEY_CTX_new_from_pkey failed");
  }
  // OpenSSL reads the texts of the settings and keeps none of them.
  char* const md = const_cast<char*>(digest);
  char pad[] = OSSL_PKEY_RSA_PAD_MODE_OAEP;
  const OSSL_PARAM settings[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_PAD_MODE, pad, 0),
      OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_OAEP_DIGEST, md, 0),
      OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_MGF1_DIGEST, md, 0),
      OSSL_PARAM_construct_end(),
  };
  const int ready = decrypting ? EVP_PKEY_decrypt_init_ex(ctx.get(), settings)
                               : EVP_PKEY_encrypt_init_ex(ctx.get(), settings);
  if (ready != 1) {
    ctx.reset();
  }
  return ctx;
}

JWT_DECL bool rsa_oaep_encrypt(EVP_PKEY* pub, jwe_digest d, string_view cek, std::string& out) {
  const error_queue_guard queue;
  out.clear();
  const pkey_ctx_ptr ctx = oaep_context(pub, oaep_digest_name(d), false);
  std::size_t len = 0;
  if (!ctx || EVP_PKEY_encrypt(ctx.get(), nullptr, &len, bytes(cek), cek.size()) != 1) {
    return false;
  }
  out.resize(len);
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &len, bytes(cek),
                       cek.size()) != 1) {
    out.clear();
    return false;
  }
  out.resize(len);
  return true;
}

JWT_DECL bool rsa_oaep_decrypt(EVP_PKEY* priv, jwe_digest d, string_view encrypted,
                               std::string& cek) {
  const error_queue_guard queue;
  if (!cek.empty()) {
    OPENSSL_cleanse(&cek[0], cek.size());
  }
  cek.clear();
  const pkey_ctx_ptr ctx = oaep_context(priv, oaep_digest_name(d), true);
  std::size_t len = 0;
  // The first call gives the modulus length, the room the second one needs.
  if (!ctx || encrypted.empty() ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, bytes(encrypted), encrypted.size()) != 1) {
    return false;
  }
  cek.resize(len);
  const bool done = EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(&cek[0]), &len,
                                     bytes(encrypted), encrypted.size()) == 1;
  if (!done) {
    len = 0;
  }
  // The bytes past the message hold what the padding check read: wiped with
  // the whole buffer on failure.
  OPENSSL_cleanse(&cek[len], cek.size() - len);
  cek.resize(len);
  return done;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_RSA_OAEP_IPP_DEFINITIONS
#endif
