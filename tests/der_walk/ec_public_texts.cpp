// EC public keys in and just outside the plain form read without a decoder
// (a fixed SubjectPublicKeyInfo start per curve and an uncompressed point):
// line lengths, text around the block, non-canonical Base64 and DER,
// compressed and hybrid points, points off the curve, other curve OIDs.
#include "der_walk/corpus.hpp"

#include <jwt/impl/pem_fast_public.ipp>

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <jwt/base64.hpp>
#include <jwt/openssl.hpp>

#include "der_walk/pem_texts.hpp"
#include "support/test_keys.hpp"

namespace der_walk {
namespace {

// The DER of the public key in `pem` with its point in `format`
// ("compressed", "hybrid"); empty when OpenSSL refuses.
std::string spki_with_format(const std::string& pem, const char* format) {
  jwt::detail::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  jwt::detail::pkey_ptr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  std::string out;
  if (key && EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                            format) == 1) {
    unsigned char* der = nullptr;
    const int len = i2d_PUBKEY(key.get(), &der);
    if (len > 0) {
      out.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
    }
    OPENSSL_free(der);
  }
  return out;
}

} // namespace

void add_ec_public_texts(std::vector<std::string>& texts) {
  using jwt_test::read_key;
  std::vector<std::string> plain_ec; // texts the plain EC reader must take
  std::string p256_point;
  for (const char* file :
       {"ec256_public.pem", "ec256b_public.pem", "ec384_public.pem", "ec521_public.pem"}) {
    SCOPED_TRACE(file);
    const std::string pem = read_key(file);
    const std::string ec_b64 = body_of(pem);
    const std::string ec_der = jwt::base64_decode(ec_b64.data(), ec_b64.size());
    plain_ec.push_back(pem);
    plain_ec.push_back(pem_of(ec_b64, 64, "\r\n"));
    texts.push_back(pem);
    for (const std::size_t width : {76U, 63U, 4U, 1000U}) {
      texts.push_back(pem_of(ec_b64, width, "\n"));
    }
    texts.push_back(pem_of(ec_b64, 64, "\r\n"));
    texts.push_back(pem + "trailing text\n");
    texts.push_back("leading text\n" + pem);
    texts.push_back(pem.substr(0, pem.size() - 1));
    texts.push_back(pem_of(ec_b64 + "====", 64, "\n"));
    const std::string compressed = spki_with_format(pem, "compressed");
    const std::string hybrid = spki_with_format(pem, "hybrid");
    ASSERT_LT(compressed.size(), ec_der.size());
    ASSERT_EQ(hybrid.size(), ec_der.size());
    texts.push_back(pem_of_der(compressed));
    texts.push_back(pem_of_der(hybrid));
    texts.push_back(pem_of_der(ec_der + std::string(1, '\0')));       // bytes after the SPKI
    texts.push_back(pem_of_der(ec_der.substr(0, ec_der.size() - 1))); // cut short
    // The point's last byte (off the curve), its first (0x04 -> 0x05, 0x00),
    // the id-ecPublicKey OID, the curve OID's last byte.
    // Where the point starts: after the fixed start of P-256's, P-384's or
    // P-521's form (the last with a two-byte length of the bit string).
    const std::size_t point = ec_der.size() == 91 ? 26 : ec_der.size() == 120 ? 23 : 25;
    const std::size_t curve_oid_end = point - (ec_der.size() > 128 ? 5 : 4);
    ASSERT_EQ(ec_der[point], '\x04');
    for (const std::size_t at : {ec_der.size() - 1, point, std::size_t{10}, curve_oid_end}) {
      for (const char delta : {'\x01', '\x04'}) {
        std::string changed = ec_der;
        changed[at] = static_cast<char>(changed[at] ^ delta);
        texts.push_back(pem_of_der(changed));
      }
    }
    if (ec_der.size() == 91) {
      p256_point = ec_der.substr(26);
    }
  }
  {
    // A P-256 point under the secp256k1 OID: the same sizes, another curve.
    static const unsigned char k1_prefix[] = {0x30, 0x56, 0x30, 0x10, 0x06, 0x07, 0x2a, 0x86,
                                              0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x05, 0x2b,
                                              0x81, 0x04, 0x00, 0x0a, 0x03, 0x42, 0x00};
    ASSERT_EQ(p256_point.size(), 65U);
    texts.push_back(pem_of_der(
        std::string(reinterpret_cast<const char*>(k1_prefix), sizeof k1_prefix) + p256_point));
  }
  // The plain EC form is read without a decoder, as the same key, and
  // verifies a real signature.
  for (const std::string& text : plain_ec) {
    const jwt::detail::pkey_ptr plain = jwt::detail::read_plain_ec_spki(text);
    ASSERT_NE(plain, nullptr) << text;
    jwt::detail::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    const jwt::detail::pkey_ptr general(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(plain.get(), general.get()), 1);
  }
  const std::string& input = signing_input();
  for (const auto& pair : {std::make_pair("ec256_private.pem", "ec256_public.pem"),
                           std::make_pair("ec384_private.pem", "ec384_public.pem"),
                           std::make_pair("ec521_private.pem", "ec521_public.pem")}) {
    const std::string priv = read_key(pair.first);
    jwt::detail::bio_ptr bio(BIO_new_mem_buf(priv.data(), static_cast<int>(priv.size())));
    const jwt::detail::pkey_ptr signer(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    const jwt::detail::pkey_ptr verifier = jwt::detail::read_plain_ec_spki(read_key(pair.second));
    ASSERT_NE(signer, nullptr);
    ASSERT_NE(verifier, nullptr);
    jwt::detail::md_ctx_ptr sctx(EVP_MD_CTX_new());
    jwt::detail::md_ctx_ptr vctx(EVP_MD_CTX_new());
    unsigned char sig[160];
    std::size_t sig_len = sizeof sig;
    ASSERT_EQ(EVP_DigestSignInit(sctx.get(), nullptr, EVP_sha256(), nullptr, signer.get()), 1);
    ASSERT_EQ(EVP_DigestSign(sctx.get(), sig, &sig_len,
                             reinterpret_cast<const unsigned char*>(input.data()), input.size()),
              1);
    ASSERT_EQ(EVP_DigestVerifyInit(vctx.get(), nullptr, EVP_sha256(), nullptr, verifier.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(vctx.get(), sig, sig_len,
                               reinterpret_cast<const unsigned char*>(input.data()), input.size()),
              1)
        << pair.second;
  }
  EXPECT_EQ(jwt::detail::read_plain_ec_spki(read_key("rsa2048_public.pem")), nullptr); // RSA
  ERR_clear_error();
}

} // namespace der_walk
