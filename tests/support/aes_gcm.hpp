// AES-GCM straight from OpenSSL in tests: the content encryption of a token
// made without the library, for texts the library would not write.
#ifndef JWT_TESTS_SUPPORT_AES_GCM_HPP
#define JWT_TESTS_SUPPORT_AES_GCM_HPP

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace jwt_test {

/// aes_gcm_seal encrypts `plaintext` with `cipher` (EVP_aes_128_gcm() and
/// the like), key `k`, a 12-byte `iv` and additional data `aad`; gives the
/// ciphertext and the 16-byte tag. A step OpenSSL refuses is a test failure.
inline std::pair<std::string, std::string> aes_gcm_seal(const EVP_CIPHER* cipher,
                                                        const std::string& k, const std::string& iv,
                                                        const std::string& aad,
                                                        const std::string& plaintext) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), cipher, nullptr,
                               reinterpret_cast<const unsigned char*>(k.data()),
                               reinterpret_cast<const unsigned char*>(iv.data())),
            1);
  int len = 0;
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                              reinterpret_cast<const unsigned char*>(aad.data()),
                              static_cast<int>(aad.size())),
            1);
  std::string ciphertext(plaintext.size() + 16, '\0');
  auto* out = reinterpret_cast<unsigned char*>(&ciphertext[0]);
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out, &len,
                              reinterpret_cast<const unsigned char*>(plaintext.data()),
                              static_cast<int>(plaintext.size())),
            1);
  int tail = 0;
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), out + len, &tail), 1);
  ciphertext.resize(static_cast<std::size_t>(len + tail));
  std::string tag(16, '\0');
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, &tag[0]), 1);
  return {ciphertext, tag};
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_AES_GCM_HPP
