// jwt/impl/jwe_content.ipp - the content encryption of encrypted tokens:
// AES-GCM, and AES-CBC with an HMAC-SHA-2 tag.
//
// AES-CBC-HMAC-SHA-2 takes a key of two halves, the MAC key then the AES
// key; the tag is the HMAC, truncated to half the digest, of the additional
// data, the IV, the ciphertext and the additional data's length in bits as
// a 64-bit big-endian number. Decryption compares the tag (CRYPTO_memcmp,
// whose time does not depend on where the bytes differ) before it decrypts
// anything, so a forged ciphertext never reaches the padding check.
//
// Every function gives false for any failure: a key, IV or tag of the wrong
// length, a length past OpenSSL's int, the tag, the padding, OpenSSL
// itself. A plaintext produced before a failure is wiped.
#ifndef JWT_IMPL_JWE_CONTENT_IPP
#define JWT_IMPL_JWE_CONTENT_IPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <jwt/impl/jwe_ciphers.ipp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// content_encrypt encrypts `plaintext` under `cek` and `iv` with `aad`
/// authenticated, as `enc` says: the ciphertext and the tag.
JWT_DECL bool content_encrypt(const content_encryption_info& enc, string_view cek, string_view iv,
                              string_view aad, string_view plaintext, std::string& ciphertext,
                              std::string& tag);

/// content_decrypt checks `tag` and decrypts `ciphertext`; false on any
/// failure, with `plaintext` empty.
JWT_DECL bool content_decrypt(const content_encryption_info& enc, string_view cek, string_view iv,
                              string_view aad, string_view ciphertext, string_view tag,
                              std::string& plaintext);

/// content_decrypt_in_place is content_decrypt with `data` the ciphertext
/// on the way in and the plaintext on the way out (AES-GCM decrypts it where
/// it stands); false on any failure, with `data` wiped and empty.
JWT_DECL bool content_decrypt_in_place(const content_encryption_info& enc, string_view cek,
                                       string_view iv, string_view aad, std::string& data,
                                       string_view tag);

/// aes_gcm_seal is AES-GCM encryption with the cipher of the key's length
/// (16, 24 or 32 bytes), a 12-byte IV and a 16-byte tag.
JWT_DECL bool aes_gcm_seal(string_view key, string_view iv, string_view aad, string_view plaintext,
                           std::string& ciphertext, std::string& tag);

/// aes_gcm_open is AES-GCM decryption; false, with `plaintext` empty, for
/// any failure.
JWT_DECL bool aes_gcm_open(string_view key, string_view iv, string_view aad, string_view ciphertext,
                           string_view tag, std::string& plaintext);

/// wipe_string wipes and empties `s`.
JWT_DECL void wipe_string(std::string& s) noexcept;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_CONTENT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_CONTENT_IPP_DEFINITIONS
#define JWT_IMPL_JWE_CONTENT_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL void wipe_string(std::string& s) noexcept {
  if (!s.empty()) {
    OPENSSL_cleanse(&s[0], s.size());
  }
  s.clear();
}

constexpr std::size_t gcm_iv_bytes = 12;
constexpr std::size_t gcm_tag_bytes = 16;

JWT_DECL bool aes_gcm_seal(string_view key, string_view iv, string_view aad, string_view plaintext,
                           std::string& ciphertext, std::string& tag) {
  ciphertext.clear();
  tag.clear();
  const EVP_CIPHER* cipher = aes_cipher(jwe_cipher::aes128_gcm, key.length());
  if (cipher == nullptr || iv.length() != gcm_iv_bytes || !fits_int(aad.length()) ||
      !fits_int(plaintext.length())) {
    return false;
  }
  const cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), cipher, bytes(key), bytes(iv), nullptr) != 1 ||
      (aad.length() > 0 && EVP_EncryptUpdate(ctx.get(), nullptr, &n, bytes(aad),
                                             static_cast<int>(aad.length())) != 1)) {
    return false;
  }
  ciphertext.resize(plaintext.length());
  int written = 0;
  if (plaintext.length() > 0 &&
      EVP_EncryptUpdate(ctx.get(), jwe_bytes_out(ciphertext), &written, bytes(plaintext),
                        static_cast<int>(plaintext.length())) != 1) {
    ciphertext.clear();
    return false;
  }
  unsigned char last[16];
  tag.resize(gcm_tag_bytes);
  if (EVP_EncryptFinal_ex(ctx.get(), last, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(gcm_tag_bytes),
                          jwe_bytes_out(tag)) != 1) {
    ciphertext.clear();
    tag.clear();
    return false;
  }
  return true;
}

/// aes_gcm_open_to decrypts the `length` bytes at `in` to `out` (which may
/// be `in`) and checks the tag.
JWT_DECL bool aes_gcm_open_to(string_view key, string_view iv, string_view aad,
                              const unsigned char* in, std::size_t length, string_view tag,
                              unsigned char* out) {
  const EVP_CIPHER* cipher = aes_cipher(jwe_cipher::aes128_gcm, key.length());
  if (cipher == nullptr || iv.length() != gcm_iv_bytes || tag.length() != gcm_tag_bytes ||
      !fits_int(aad.length()) || !fits_int(length)) {
    return false;
  }
  const cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  unsigned char tag_copy[gcm_tag_bytes];
  std::copy(tag.begin(), tag.end(), tag_copy);
  unsigned char last[16];
  return ctx && EVP_DecryptInit_ex2(ctx.get(), cipher, bytes(key), bytes(iv), nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(gcm_tag_bytes),
                             tag_copy) == 1 &&
         (aad.length() == 0 || EVP_DecryptUpdate(ctx.get(), nullptr, &n, bytes(aad),
                                                 static_cast<int>(aad.length())) == 1) &&
         (length == 0 ||
          EVP_DecryptUpdate(ctx.get(), out, &n, in, static_cast<int>(length)) == 1) &&
         EVP_DecryptFinal_ex(ctx.get(), last, &n) == 1;
}

JWT_DECL bool aes_gcm_open(string_view key, string_view iv, string_view aad, string_view ciphertext,
                           string_view tag, std::string& plaintext) {
  plaintext.assign(ciphertext.length(), '\0');
  if (!aes_gcm_open_to(key, iv, aad, bytes(ciphertext), ciphertext.length(), tag,
                       plaintext.empty() ? nullptr : jwe_bytes_out(plaintext))) {
    wipe_string(plaintext);
    return false;
  }
  return true;
}

/// cbc_hmac_tag computes the tag of AES-CBC-HMAC-SHA-2 into `tag` (the
/// truncated HMAC of aad || iv || ciphertext || the aad's bit length).
JWT_DECL bool cbc_hmac_tag(const content_encryption_info& enc, string_view mac_key, string_view iv,
                           string_view aad, string_view ciphertext, unsigned char* tag) {
  EVP_MAC* mac = jwe_hmac();
  const char* digest = enc.digest == jwe_digest::sha256   ? "SHA256"
                       : enc.digest == jwe_digest::sha384 ? "SHA384"
                                                          : "SHA512";
  if (mac == nullptr) {
    return false;
  }
  const mac_ctx_ptr ctx(EVP_MAC_CTX_new(mac));
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_end()};
  const std::uint64_t aad_bits = static_cast<std::uint64_t>(aad.length()) * 8;
  unsigned char al[8];
  for (int i = 0; i < 8; ++i) {
    al[i] = static_cast<unsigned char>(aad_bits >> (56 - 8 * i));
  }
  unsigned char full[EVP_MAX_MD_SIZE];
  std::size_t full_length = 0;
  const bool made = ctx && EVP_MAC_init(ctx.get(), bytes(mac_key), mac_key.length(), params) == 1 &&
                    EVP_MAC_update(ctx.get(), bytes(aad), aad.length()) == 1 &&
                    EVP_MAC_update(ctx.get(), bytes(iv), iv.length()) == 1 &&
                    EVP_MAC_update(ctx.get(), bytes(ciphertext), ciphertext.length()) == 1 &&
                    EVP_MAC_update(ctx.get(), al, sizeof al) == 1 &&
                    EVP_MAC_final(ctx.get(), full, &full_length, sizeof full) == 1 &&
                    full_length >= enc.tag_bytes;
  if (made) {
    std::copy(full, full + enc.tag_bytes, tag);
  }
  OPENSSL_cleanse(full, sizeof full);
  return made;
}

/// cbc_valid: the lengths of a CBC-HMAC call fit `enc`.
inline bool cbc_valid(const content_encryption_info& enc, string_view cek,
                      string_view iv) noexcept {
  return enc.family == content_encryption_family::aes_cbc_hmac && cek.length() == enc.key_bytes &&
         iv.length() == enc.iv_bytes;
}

JWT_DECL bool cbc_hmac_encrypt(const content_encryption_info& enc, string_view cek, string_view iv,
                               string_view aad, string_view plaintext, std::string& ciphertext,
                               std::string& tag) {
  ciphertext.clear();
  tag.clear();
  if (!cbc_valid(enc, cek, iv) || !fits_int(plaintext.length() + 16)) {
    return false;
  }
  const std::size_t half = cek.length() / 2;
  const string_view mac_key(cek.data(), half);
  const string_view aes_key(cek.data() + half, cek.length() - half);
  const EVP_CIPHER* cipher = aes_cipher(jwe_cipher::aes128_cbc, aes_key.length());
  const cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || !ctx ||
      EVP_EncryptInit_ex2(ctx.get(), cipher, bytes(aes_key), bytes(iv), nullptr) != 1) {
    return false;
  }
  ciphertext.resize(plaintext.length() + 16);
  int written = 0;
  int last = 0;
  if ((plaintext.length() > 0 &&
       EVP_EncryptUpdate(ctx.get(), jwe_bytes_out(ciphertext), &written, bytes(plaintext),
                         static_cast<int>(plaintext.length())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), jwe_bytes_out(ciphertext) + written, &last) != 1) {
    ciphertext.clear();
    return false;
  }
  ciphertext.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  tag.resize(enc.tag_bytes);
  if (!cbc_hmac_tag(enc, mac_key, iv, aad, ciphertext, jwe_bytes_out(tag))) {
    ciphertext.clear();
    tag.clear();
    return false;
  }
  return true;
}

JWT_DECL bool cbc_hmac_decrypt(const content_encryption_info& enc, string_view cek, string_view iv,
                               string_view aad, string_view ciphertext, string_view tag,
                               std::string& plaintext) {
  plaintext.clear();
  if (!cbc_valid(enc, cek, iv) || tag.length() != enc.tag_bytes || ciphertext.length() == 0 ||
      ciphertext.length() % 16 != 0 || !fits_int(ciphertext.length())) {
    return false;
  }
  const std::size_t half = cek.length() / 2;
  const string_view mac_key(cek.data(), half);
  const string_view aes_key(cek.data() + half, cek.length() - half);
  unsigned char expected[EVP_MAX_MD_SIZE];
  if (!cbc_hmac_tag(enc, mac_key, iv, aad, ciphertext, expected) ||
      CRYPTO_memcmp(expected, tag.data(), enc.tag_bytes) != 0) {
    return false;
  }
  const EVP_CIPHER* cipher = aes_cipher(jwe_cipher::aes128_cbc, aes_key.length());
  const cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || !ctx ||
      EVP_DecryptInit_ex2(ctx.get(), cipher, bytes(aes_key), bytes(iv), nullptr) != 1) {
    return false;
  }
  plaintext.resize(ciphertext.length() + 16);
  int written = 0;
  int last = 0;
  if (EVP_DecryptUpdate(ctx.get(), jwe_bytes_out(plaintext), &written, bytes(ciphertext),
                        static_cast<int>(ciphertext.length())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), jwe_bytes_out(plaintext) + written, &last) != 1) {
    wipe_string(plaintext);
    return false;
  }
  plaintext.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  return true;
}

JWT_DECL bool content_encrypt(const content_encryption_info& enc, string_view cek, string_view iv,
                              string_view aad, string_view plaintext, std::string& ciphertext,
                              std::string& tag) {
  if (enc.family == content_encryption_family::aes_gcm) {
    return cek.length() == enc.key_bytes && iv.length() == enc.iv_bytes &&
           aes_gcm_seal(cek, iv, aad, plaintext, ciphertext, tag);
  }
  return cbc_hmac_encrypt(enc, cek, iv, aad, plaintext, ciphertext, tag);
}

JWT_DECL bool content_decrypt(const content_encryption_info& enc, string_view cek, string_view iv,
                              string_view aad, string_view ciphertext, string_view tag,
                              std::string& plaintext) {
  if (enc.family == content_encryption_family::aes_gcm) {
    plaintext.clear();
    return cek.length() == enc.key_bytes && iv.length() == enc.iv_bytes &&
           tag.length() == enc.tag_bytes && aes_gcm_open(cek, iv, aad, ciphertext, tag, plaintext);
  }
  return cbc_hmac_decrypt(enc, cek, iv, aad, ciphertext, tag, plaintext);
}

JWT_DECL bool content_decrypt_in_place(const content_encryption_info& enc, string_view cek,
                                       string_view iv, string_view aad, std::string& data,
                                       string_view tag) {
  if (enc.family == content_encryption_family::aes_gcm) {
    unsigned char* at = data.empty() ? nullptr : jwe_bytes_out(data);
    if (cek.length() != enc.key_bytes || iv.length() != enc.iv_bytes ||
        tag.length() != enc.tag_bytes ||
        !aes_gcm_open_to(cek, iv, aad, at, data.length(), tag, at)) {
      wipe_string(data);
      return false;
    }
    return true;
  }
  std::string plaintext;
  const bool opened = cbc_hmac_decrypt(enc, cek, iv, aad, data, tag, plaintext);
  data.swap(plaintext);
  return opened;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_CONTENT_IPP_DEFINITIONS
#endif
