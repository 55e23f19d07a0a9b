// The PEM key readers, whose fast roads walk the DER by hand (der_walk.ipp),
// against OpenSSL's generic readers over a corpus of key texts in and just
// outside the plain forms, built per key family in tests/der_walk/.
#include <jwt/impl/der_walk.ipp>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <string>
#include <vector>

#include <jwt/algorithm.hpp>
#include <jwt/openssl.hpp>

#include "der_walk/corpus.hpp"
#include "support/openssl_helpers.hpp"

using jwt_test::expect_error_queue_empty;

// The library reads keys with decoders made for the key type it expects;
// whatever the text, the outcome must be that of OpenSSL's generic readers
// (PEM_read_bio_PrivateKey / PEM_read_bio_PUBKEY without a pass phrase).
TEST(Signers, PemReadingAgreesWithOpenSSLsGenericReaders) {
  // Each family checks its plain reader on the way.
  std::vector<std::string> texts;
  ASSERT_NO_FATAL_FAILURE(der_walk::add_file_texts(texts));
  ASSERT_NO_FATAL_FAILURE(der_walk::add_rsa_public_texts(texts));
  ASSERT_NO_FATAL_FAILURE(der_walk::add_ec_public_texts(texts));
  ASSERT_NO_FATAL_FAILURE(der_walk::add_private_texts(texts));
  ASSERT_NO_FATAL_FAILURE(der_walk::add_raw_texts(texts));

  using jwt::detail::key_use;
  const struct {
    const char* what;
    key_use use;
    int type;
  } readers[] = {
      {"private RSA", key_use::sign, EVP_PKEY_RSA},
      {"private EC", key_use::sign, EVP_PKEY_EC},
      {"private any", key_use::sign, 0},
      {"public RSA", key_use::verify, EVP_PKEY_RSA},
      {"public EC", key_use::verify, EVP_PKEY_EC},
      {"public any", key_use::verify, 0},
      {"private Ed25519", key_use::sign, EVP_PKEY_ED25519},
      {"public Ed25519", key_use::verify, EVP_PKEY_ED25519},
      {"private Ed448", key_use::sign, EVP_PKEY_ED448},
      {"public Ed448", key_use::verify, EVP_PKEY_ED448},
  };
  std::size_t read = 0;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    for (const auto& r : readers) {
      SCOPED_TRACE(std::string(r.what) + ", text " + std::to_string(t));
      jwt::detail::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
      jwt::detail::pkey_ptr expected(
          r.use == key_use::sign
              ? PEM_read_bio_PrivateKey(bio.get(), nullptr, jwt::detail::refuse_pass_phrase,
                                        nullptr)
              : PEM_read_bio_PUBKEY(bio.get(), nullptr, jwt::detail::refuse_pass_phrase, nullptr));
      if (!expected && r.use == key_use::verify) {
        // Without a public key block, the first certificate's key verifies.
        jwt::detail::bio_ptr again(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        const jwt::x509_ptr cert(
            PEM_read_bio_X509(again.get(), nullptr, jwt::detail::refuse_pass_phrase, nullptr));
        expected.reset(cert ? X509_get_pubkey(cert.get()) : nullptr);
      }
      ERR_clear_error();
      if (expected) {
        const int id = EVP_PKEY_get_id(expected.get());
        const bool asymmetric = id == EVP_PKEY_RSA || id == EVP_PKEY_EC || id == EVP_PKEY_ED25519 ||
                                id == EVP_PKEY_ED448;
        if (r.type != 0 ? id != r.type : !asymmetric) {
          expected.reset();
        } else if (id == EVP_PKEY_RSA) {
          // The library also refuses RSA keys that no algorithm may use (an
          // even exponent, as a changed last byte of e gives): test_key_agreement.
          BIGNUM* e = nullptr;
          ASSERT_EQ(EVP_PKEY_get_bn_param(expected.get(), "e", &e), 1);
          const jwt::detail::bn_ptr owned(e);
          if (!BN_is_odd(e) || BN_is_one(e)) {
            expected.reset();
          }
        }
      }
      const jwt::detail::pkey_ptr got = jwt::detail::read_pem_key(text, r.use, r.type);
      expect_error_queue_empty();
      ASSERT_EQ(got != nullptr, expected != nullptr);
      if (got) {
        EXPECT_EQ(EVP_PKEY_eq(got.get(), expected.get()), 1);
        ++read;
      }
    }
  }
  EXPECT_GT(read, 130U); // the corpus is not all refusals
}
