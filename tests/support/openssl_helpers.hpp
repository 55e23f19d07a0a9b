// OpenSSL beside the library in tests: the check that a call left OpenSSL's
// error queue as it found it, and an HMAC computed without the library.
#ifndef JWT_TESTS_SUPPORT_OPENSSL_HELPERS_HPP
#define JWT_TESTS_SUPPORT_OPENSSL_HELPERS_HPP

#include <cstddef>
#include <string>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace jwt_test {

/// expect_error_queue_empty checks that OpenSSL's error queue of this thread
/// is empty, as the library must leave it, and empties it for the next check.
inline void expect_error_queue_empty() {
  const unsigned long err = ERR_peek_error();
  EXPECT_EQ(err, 0UL) << "OpenSSL error queue holds: " << ERR_error_string(err, nullptr);
  ERR_clear_error();
}

/// openssl_hmac gives the HMAC of `data` under `key` with the digest named
/// `digest` ("SHA256", ...), straight from OpenSSL (EVP_Q_mac): a reference
/// for the library's signers, and a forger's MAC under keys (PEM text
/// included) that the library refuses.
inline std::string openssl_hmac(const char* digest, const std::string& key,
                                const std::string& data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  EXPECT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, key.data(), key.size(),
                      reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac,
                      sizeof mac, &len),
            nullptr);
  return std::string(reinterpret_cast<const char*>(mac), len);
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_OPENSSL_HELPERS_HPP
