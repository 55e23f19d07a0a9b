// RSA public keys in and just outside the plain SubjectPublicKeyInfo form
// that is read without a decoder: line ends, line lengths, text around the
// block, non-canonical Base64 and DER.
#include "der_walk/corpus.hpp"

#include <jwt/impl/pem_fast_public.ipp>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <vector>

#include <jwt/base64.hpp>
#include <jwt/openssl.hpp>

#include "der_walk/pem_texts.hpp"
#include "support/test_keys.hpp"

namespace der_walk {

void add_rsa_public_texts(std::vector<std::string>& texts) {
  using jwt_test::read_key;
  const std::string spki = read_key("rsa2048_public.pem");
  const std::string b64 = body_of(spki);
  const std::string der = jwt::base64_decode(b64.data(), b64.size());
  for (const std::size_t width : {64U, 76U, 63U, 4U, 1000U}) {
    texts.push_back(pem_of(b64, width, "\n"));
    texts.push_back(pem_of(b64, width, "\r\n"));
  }
  texts.push_back(pem_of(body_of(read_key("rsa2048b_public.pem")), 64, "\n"));
  texts.push_back(pem_of(body_of(read_key("ec256_public.pem")), 64, "\n"));
  texts.push_back(spki.substr(0, spki.size() - 1)); // no final line end
  texts.push_back(spki + "\n\n");
  texts.push_back(spki + " ");
  texts.push_back(spki + "trailing text\n");
  texts.push_back("\n" + spki);
  texts.push_back("leading text\n" + spki);
  texts.push_back(relabel(spki, "-----\n", "----- \n"));
  texts.push_back(relabel(spki, "\n", "\n\n"));
  texts.push_back(relabel(spki, "\n", " \n"));
  texts.push_back(relabel(spki, "\n", "\n\r"));
  {
    std::string inner = spki;
    inner.insert(inner.find('\n') + 10, " ");
    texts.push_back(inner);
    inner = spki;
    inner.erase(inner.find('\n') + 10, 1);
    texts.push_back(inner);
  }
  texts.push_back(pem_of(b64 + "====", 64, "\n"));
  texts.push_back(pem_of(b64.substr(0, b64.size() - 4), 64, "\n"));
  texts.push_back(pem_of_der(der + std::string(1, '\0')));    // bytes after the SPKI
  texts.push_back(pem_of_der(der.substr(0, der.size() - 1))); // cut short
  texts.push_back(pem_of_der(std::string(1, '\x30') + "\x83\x00" + der.substr(1))); // long form
  for (const std::size_t at : {std::size_t{16}, std::size_t{18}, std::size_t{19}, std::size_t{23},
                               std::size_t{24}, der.size() - 1}) {
    // rsaEncryption -> another OID, NULL parameters, BIT STRING tag, unused
    // bits, RSAPublicKey tag, exponent's last byte
    for (const char delta : {'\x01', '\x0b'}) {
      std::string changed = der;
      changed[at] = static_cast<char>(changed[at] ^ delta);
      texts.push_back(pem_of_der(changed));
    }
  }
  {
    // One byte more inside the bit string, every enclosing length adjusted.
    std::string longer = der + std::string(1, '\0');
    ASSERT_EQ(static_cast<unsigned char>(longer[1]), 0x82u);
    ASSERT_EQ(static_cast<unsigned char>(longer[20]), 0x82u);
    longer[3] = static_cast<char>(longer[3] + 1);
    longer[22] = static_cast<char>(longer[22] + 1);
    texts.push_back(pem_of_der(longer));
  }
  {
    // A non-canonical last Base64 character (padding bits set), when the
    // body ends in padding.
    std::string odd = b64;
    const std::size_t last =
        odd.find('=') == std::string::npos ? odd.size() - 1 : odd.find('=') - 1;
    odd[last] = static_cast<char>(odd[last] + 1);
    texts.push_back(pem_of(odd, 64, "\n"));
  }

  // The plain form is read without a decoder, its numbers checked as read
  // (0: rsa_public_error found nothing); the forms around it are not.
  const auto plain_rsa = [](const std::string& text) {
    int rsa_error = -1;
    jwt::detail::pkey_ptr key = jwt::detail::read_plain_rsa_spki(text, rsa_error);
    EXPECT_EQ(rsa_error, key ? 0 : -1);
    return key;
  };
  const jwt::detail::pkey_ptr plain = plain_rsa(spki);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(EVP_PKEY_get_id(plain.get()), EVP_PKEY_RSA);
  EXPECT_NE(plain_rsa(pem_of(b64, 64, "\r\n")), nullptr);
  EXPECT_EQ(plain_rsa(pem_of(b64, 76, "\n")), nullptr);
  EXPECT_EQ(plain_rsa(" " + spki), nullptr);
  EXPECT_EQ(plain_rsa(read_key("ec256_public.pem")), nullptr);
  EXPECT_EQ(plain_rsa(pem_of_der(der + std::string(1, '\0'))), nullptr);
  ERR_clear_error();
}

} // namespace der_walk
