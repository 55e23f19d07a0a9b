// Ed25519 and Ed448 keys in and just outside their plain forms (the fixed
// start of the SubjectPublicKeyInfo or PKCS#8 and the raw key).
#include "der_walk/corpus.hpp"

#include <jwt/impl/pem_fast_private.ipp>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <jwt/openssl.hpp>

#include "der_walk/pem_texts.hpp"
#include "support/test_keys.hpp"

namespace der_walk {

// Only the untouched file and its CRLF copy are asserted on here; the altered texts are appended
// unchecked, and the CRLF copy stays out of `texts`.
void add_raw_texts(std::vector<std::string>& texts) {
  using jwt::detail::key_use;
  std::vector<std::pair<std::string, key_use>> plain_raw;
  for (const char* file : {"ed25519_public.pem", "ed25519b_public.pem", "ed448_public.pem",
                           "ed25519_private.pem", "ed448_private.pem", "ed448b_private.pem"}) {
    SCOPED_TRACE(file);
    const std::string pem = jwt_test::read_key(file);
    // "-----BEGIN " is 11 characters long, so the label runs from there to the next dashes:
    // "PUBLIC KEY" or "PRIVATE KEY".
    const std::string label = pem.substr(11, pem.find("-----", 11) - 11);
    const std::string key_der = der_of_pem(pem);
    const auto use = label == "PUBLIC KEY" ? key_use::verify : key_use::sign;
    plain_raw.emplace_back(pem, use);
    plain_raw.emplace_back(private_pem_of(label, key_der, 64, "\r\n"), use);
    texts.push_back(pem);
    // Only Ed448 bodies wrap differently at 76: 69 DER bytes give 92 characters, split 76 + 16
    // instead of 64 + 28, while Ed25519's 60 or 64 fit one line.
    texts.push_back(private_pem_of(label, key_der, 76, "\n"));
    texts.push_back(pem + "trailing text\n");
    texts.push_back(private_pem_of(label, key_der + std::string(1, '\0'), 64, "\n"));
    texts.push_back(private_pem_of(label, key_der.substr(0, key_der.size() - 1), 64, "\n"));
    // Sixteen bytes are the whole fixed start of a PKCS#8 key; a public key's start is 12, so its
    // first four key bytes change too. Flipping the last OID byte turns Ed25519's 0x70 into
    // Ed448's 0x71, with a key of the wrong length.
    for (std::size_t at = 0; at < 16; ++at) {
      std::string changed = key_der;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      texts.push_back(private_pem_of(label, changed, 64, "\n"));
    }
  }
  // The plain forms are read without a decoder, as the decoder's key.
  for (const auto& entry : plain_raw) {
    jwt::detail::pkey_ptr plain;
    if (entry.second == key_use::verify) {
      plain = jwt::detail::read_plain_raw_public(entry.first);
    } else {
      plain = jwt::detail::read_plain_private_key(entry.first);
    }
    ASSERT_NE(plain, nullptr) << entry.first;
    // The BIO reads the string in place without copying it, so `entry` has to outlive it.
    jwt::detail::bio_ptr bio(
        BIO_new_mem_buf(entry.first.data(), static_cast<int>(entry.first.size())));
    const jwt::detail::pkey_ptr general(
        entry.second == key_use::verify
            ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
            : PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(plain.get(), general.get()), 1);
  }
  // Leaves this thread's OpenSSL error queue empty for whatever runs next.
  ERR_clear_error();
}

} // namespace der_walk
