// RSAES-OAEP of content encryption keys: round trips with both digests and
// every content key length, and the refusals of both directions. Every
// refusal answers false alone: the caller's entry in OpenSSL's error queue is
// still there, alone, and a decryption leaves no key bytes behind.
#include <jwt/impl/jwe_rsa_oaep.ipp>

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <cstring>
#include <set>
#include <string>

#include "support/jwe_asym_keys.hpp"
#include "support/openssl_alloc_failure.hpp"

using jwt::jwe_digest;
using jwt::pkey_ptr;
using jwt::detail::rsa_oaep_decrypt;
using jwt::detail::rsa_oaep_encrypt;
using jwt_test::caller_entry_alone;
using jwt_test::queue_caller_entry;

namespace {

/// RsaOaep holds the fixture keys: the RSA pair, its public half, another
/// RSA key, an EC key and an RSA-PSS key.
class RsaOaep : public ::testing::Test {
 protected:
  const pkey_ptr priv_owner_ = jwt_test::read_private_pkey("rsa2048_private.pem");
  const pkey_ptr pub_owner_ = jwt_test::read_public_pkey("rsa2048_public.pem");
  const pkey_ptr other_owner_ = jwt_test::read_private_pkey("rsa2048b_private.pem");
  const pkey_ptr ec_owner_ = jwt_test::read_private_pkey("ec256_private.pem");
  const pkey_ptr pss_owner_ = jwt_test::read_private_pkey("rsapss2048_private.pem");
  EVP_PKEY* const priv_ = priv_owner_.get();
  EVP_PKEY* const pub_ = pub_owner_.get();
  EVP_PKEY* const other_ = other_owner_.get();
  EVP_PKEY* const ec_ = ec_owner_.get();
  EVP_PKEY* const pss_ = pss_owner_.get();
};

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = static_cast<char>(i * 37 + 11);
  }
  return s;
}

} // namespace

// Every content key length (AxxxGCM and AxxxCBC-HSxxx) with both digests,
// from the public key and from the private key's public half; a fresh seed
// each time, so no two encryptions are equal.
TEST_F(RsaOaep, RoundTripsEveryContentKeyLength) {
  for (const jwe_digest d : {jwe_digest::sha1, jwe_digest::sha256}) {
    for (const std::size_t n : {16U, 24U, 32U, 48U, 64U}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(d)) + " " + std::to_string(n));
      const std::string cek = pattern(n);
      std::string first;
      std::string second;
      ASSERT_TRUE(rsa_oaep_encrypt(pub_, d, cek, first));
      ASSERT_TRUE(rsa_oaep_encrypt(priv_, d, cek, second));
      EXPECT_EQ(first.size(), 256U);
      EXPECT_NE(first, second);
      for (const std::string* encrypted : {&first, &second}) {
        std::string out = "stale";
        ASSERT_TRUE(rsa_oaep_decrypt(priv_, d, *encrypted, out));
        EXPECT_EQ(out, cek);
      }
      EXPECT_EQ(ERR_peek_error(), 0UL);
    }
  }
}

// The longest key OAEP takes in a 2048-bit modulus is 256 - 2 * hLen - 2
// bytes; one more is refused.
TEST_F(RsaOaep, LongestKeyFitsAndOneMoreIsRefused) {
  const struct {
    jwe_digest d;
    std::size_t longest;
  } rows[] = {{jwe_digest::sha1, 214}, {jwe_digest::sha256, 190}};
  for (const auto& row : rows) {
    std::string encrypted;
    std::string cek;
    ASSERT_TRUE(rsa_oaep_encrypt(pub_, row.d, pattern(row.longest), encrypted));
    ASSERT_TRUE(rsa_oaep_decrypt(priv_, row.d, encrypted, cek));
    EXPECT_EQ(cek, pattern(row.longest));
    queue_caller_entry();
    EXPECT_FALSE(rsa_oaep_encrypt(pub_, row.d, pattern(row.longest + 1), encrypted));
    EXPECT_TRUE(encrypted.empty());
    EXPECT_TRUE(caller_entry_alone());
  }
}

TEST_F(RsaOaep, EncryptRefusesKeysAndDigestsItDoesNotTake) {
  const struct {
    const char* name;
    EVP_PKEY* key;
    jwe_digest d;
  } rows[] = {
      {"EC key", ec_, jwe_digest::sha256},     {"RSA-PSS key", pss_, jwe_digest::sha256},
      {"no key", nullptr, jwe_digest::sha256}, {"no digest", pub_, jwe_digest::none},
      {"SHA-384", pub_, jwe_digest::sha384},   {"SHA-512", pub_, jwe_digest::sha512},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = "stale";
    queue_caller_entry();
    EXPECT_FALSE(rsa_oaep_encrypt(row.key, row.d, pattern(32), out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(caller_entry_alone());
  }
}

// Every way a decryption can fail gives the same answer: false, no key, the
// error queue as the caller left it.
TEST_F(RsaOaep, DecryptRefusalsAllLookAlike) {
  std::string good;
  ASSERT_TRUE(rsa_oaep_encrypt(pub_, jwe_digest::sha256, pattern(32), good));
  std::string flipped = good;
  flipped[100] = static_cast<char>(flipped[100] ^ 0x01);
  // The modulus itself: a number not below the modulus.
  std::string modulus(256, '\0');
  {
    BIGNUM* n = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(pub_, "n", &n), 1);
    const jwt::bn_ptr owned(n);
    ASSERT_EQ(BN_bn2binpad(n, reinterpret_cast<unsigned char*>(&modulus[0]), 256), 256);
  }
  const struct {
    const char* name;
    EVP_PKEY* key;
    jwe_digest d;
    std::string encrypted;
  } rows[] = {
      {"another key", other_, jwe_digest::sha256, good},
      {"the public key", pub_, jwe_digest::sha256, good},
      {"the other digest", priv_, jwe_digest::sha1, good},
      {"an EC key", ec_, jwe_digest::sha256, good},
      {"an RSA-PSS key", pss_, jwe_digest::sha256, good},
      {"no key", nullptr, jwe_digest::sha256, good},
      {"no digest", priv_, jwe_digest::none, good},
      {"SHA-512", priv_, jwe_digest::sha512, good},
      {"one bit changed", priv_, jwe_digest::sha256, flipped},
      {"one byte short", priv_, jwe_digest::sha256, good.substr(1)},
      {"one byte long", priv_, jwe_digest::sha256, good + '\0'},
      {"leading zero added", priv_, jwe_digest::sha256, std::string(1, '\0') + good},
      {"empty", priv_, jwe_digest::sha256, std::string()},
      {"all zero", priv_, jwe_digest::sha256, std::string(256, '\0')},
      {"the modulus", priv_, jwe_digest::sha256, modulus},
      {"all ones", priv_, jwe_digest::sha256, std::string(256, '\xff')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string cek = "a key left from before";
    queue_caller_entry();
    EXPECT_FALSE(rsa_oaep_decrypt(row.key, row.d, row.encrypted, cek));
    EXPECT_TRUE(cek.empty());
    EXPECT_TRUE(caller_entry_alone());
  }
}

// An empty content key is not a JWE key, but OAEP carries it; the decryption
// tells it from a failure by its true.
TEST_F(RsaOaep, EmptyMessageRoundTrips) {
  std::string encrypted;
  std::string cek = "stale";
  ASSERT_TRUE(rsa_oaep_encrypt(pub_, jwe_digest::sha1, std::string(), encrypted));
  EXPECT_TRUE(rsa_oaep_decrypt(priv_, jwe_digest::sha1, encrypted, cek));
  EXPECT_TRUE(cek.empty());
}

// With the n-th allocation inside OpenSSL failing, for every n until the step
// succeeds, each step answers false or throws MemoryAllocationException with
// its message, and a decryption never gives a wrong key.
TEST_F(RsaOaep, AllocationFailuresGiveFalseOrTheNamedException) {
  if (!jwt_test::failing_allocator_installed) {
    GTEST_SKIP() << "OpenSSL allocated before its allocator could be replaced";
  }
  const std::string cek = pattern(32);
  std::string encrypted;
  ASSERT_TRUE(rsa_oaep_encrypt(pub_, jwe_digest::sha256, cek, encrypted));
  const std::set<std::string> messages = {"EVP_PKEY_CTX_new_from_pkey failed"};
  EXPECT_TRUE(jwt_test::run_with_allocation_failures(
                  [&] {
                    std::string out;
                    return rsa_oaep_encrypt(pub_, jwe_digest::sha256, cek, out) &&
                           out.size() == 256;
                  },
                  messages)
                  .succeeded);
  EXPECT_TRUE(jwt_test::run_with_allocation_failures(
                  [&] {
                    std::string out;
                    const bool opened = rsa_oaep_decrypt(priv_, jwe_digest::sha256, encrypted, out);
                    EXPECT_EQ(opened, out == cek);
                    return opened;
                  },
                  messages)
                  .succeeded);
}
