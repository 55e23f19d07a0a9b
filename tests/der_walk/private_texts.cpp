// Private keys in and just outside the plain PKCS#8, "RSA PRIVATE KEY" and
// "EC PRIVATE KEY" forms read without a decoder: line lengths, text around
// the block, changed versions and lengths, numbers out of range,
// compressed and mismatched public points, a curve left out.
#include "der_walk/corpus.hpp"

#include <jwt/impl/pem_fast_private.ipp>

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <jwt/openssl.hpp>

#include "der_walk/pem_texts.hpp"
#include "support/test_keys.hpp"

namespace der_walk {
namespace {

// The key files the plain private reader takes, each changed byte by byte.
void add_file_variants(std::vector<std::string>& texts, std::vector<std::string>& plain_private) {
  for (const char* file :
       {"rsa2048_private.pem", "rsa2048b_private.pem", "rsa2048_private_traditional.pem",
        "ec256_private.pem", "ec256b_private.pem", "ec256_private_traditional.pem",
        "ec384_private.pem", "ec521_private.pem"}) {
    SCOPED_TRACE(file);
    const std::string pem = jwt_test::read_key(file);
    const std::string label = pem.substr(11, pem.find("-----", 11) - 11);
    const std::string key_der = der_of_pem(pem);
    plain_private.push_back(pem);
    plain_private.push_back(private_pem_of(label, key_der, 64, "\r\n"));
    texts.push_back(pem);
    texts.push_back(private_pem_of(label, key_der, 76, "\n"));
    texts.push_back(private_pem_of(label, key_der, 64, "\r\n"));
    texts.push_back(pem + "trailing text\n");
    texts.push_back("leading text\n" + pem);
    texts.push_back(private_pem_of(label, key_der + std::string(1, '\0'), 64, "\n"));
    texts.push_back(private_pem_of(label, key_der.substr(0, key_der.size() - 1), 64, "\n"));
    // Every byte of the first 40 changed (versions, lengths, identifiers,
    // the first numbers), and the last one.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string changed = key_der;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      texts.push_back(private_pem_of(label, changed, 64, "\n"));
    }
    std::string last = key_der;
    last.back() = static_cast<char>(last.back() ^ 0x01);
    texts.push_back(private_pem_of(label, last, 64, "\n"));
  }
}

// EC keys: P-256's scalar set to zero and to the order, the public point of
// another key (taken as given, like OpenSSL does), the point compressed, and
// the traditional form without its curve.
void add_ec_variants(std::vector<std::string>& texts) {
  using jwt_test::read_key;
  const std::string a = der_of_pem(read_key("ec256_private.pem"));
  const std::string b = der_of_pem(read_key("ec256b_private.pem"));
  ASSERT_EQ(a.size(), 138U); // PKCS#8: the scalar at 36, the point at 73
  std::string zero = a;
  std::fill(zero.begin() + 36, zero.begin() + 68, '\0');
  texts.push_back(private_pem_of("PRIVATE KEY", zero, 64, "\n"));
  static const unsigned char order[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00,
                                        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                        0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84,
                                        0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};
  std::string at_order = a;
  at_order.replace(36, 32, reinterpret_cast<const char*>(order), sizeof order);
  texts.push_back(private_pem_of("PRIVATE KEY", at_order, 64, "\n"));
  std::string mixed = a;
  mixed.replace(73, 65, b.substr(73, 65));
  texts.push_back(private_pem_of("PRIVATE KEY", mixed, 64, "\n"));
  const jwt::detail::pkey_ptr taken = jwt::detail::read_plain_private_key(texts.back());
  EXPECT_NE(taken, nullptr);

  const std::string pem = read_key("ec256_private_traditional.pem");
  jwt::detail::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  jwt::detail::pkey_ptr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                           "compressed"),
            1);
  unsigned char* der = nullptr;
  const int len = i2d_PrivateKey(key.get(), &der);
  ASSERT_GT(len, 0);
  texts.push_back(private_pem_of(
      "EC PRIVATE KEY",
      std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len)), 64, "\n"));
  OPENSSL_free(der);
  // The traditional form without its curve ([0] left out).
  const std::string t = der_of_pem(pem);
  ASSERT_EQ(static_cast<unsigned char>(t[39]), 0xa0u);
  std::string no_curve = t.substr(0, 39) + t.substr(51);
  no_curve[1] = static_cast<char>(no_curve[1] - 12);
  texts.push_back(private_pem_of("EC PRIVATE KEY", no_curve, 64, "\n"));
}

// A SHA-256 signature of the signing input by `key`; empty when it fails.
std::string sign_with(EVP_PKEY* key) {
  const std::string& input = signing_input();
  jwt::detail::md_ctx_ptr ctx(EVP_MD_CTX_new());
  std::string sig(1024, '\0');
  std::size_t sig_len = sig.size();
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(&sig[0]), &sig_len,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1) {
    return std::string();
  }
  sig.resize(sig_len);
  return sig;
}

} // namespace

void add_private_texts(std::vector<std::string>& texts) {
  std::vector<std::string> plain_private; // texts the plain reader must take
  ASSERT_NO_FATAL_FAILURE(add_file_variants(texts, plain_private));
  ASSERT_NO_FATAL_FAILURE(add_ec_variants(texts));
  // The plain private forms are read without a decoder, as the decoder's
  // key, and make signatures that verify.
  const std::string& input = signing_input();
  for (const std::string& text : plain_private) {
    const jwt::detail::pkey_ptr plain = jwt::detail::read_plain_private_key(text);
    ASSERT_NE(plain, nullptr) << text;
    jwt::detail::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    const jwt::detail::pkey_ptr general(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(plain.get(), general.get()), 1);
    const std::string sig = sign_with(plain.get());
    ASSERT_FALSE(sig.empty());
    if (EVP_PKEY_get_id(plain.get()) == EVP_PKEY_RSA) {
      EXPECT_EQ(sig, sign_with(general.get())); // PKCS #1 v1.5 signatures are fixed
    } else {
      jwt::detail::md_ctx_ptr ctx(EVP_MD_CTX_new());
      ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, general.get()), 1);
      EXPECT_EQ(EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                                 sig.size(), reinterpret_cast<const unsigned char*>(input.data()),
                                 input.size()),
                1);
    }
  }
  ERR_clear_error();
}

} // namespace der_walk
