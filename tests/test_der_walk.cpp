// The PEM key readers, whose fast roads walk the DER by hand (der_walk.ipp),
// against OpenSSL's generic readers over a corpus of key texts in and just
// outside the plain forms.
#include <jwt/impl/der_walk.ipp>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <jwt/algorithm.hpp>
#include <jwt/base64.hpp>
#include <jwt/openssl.hpp>

#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

using jwt_test::expect_error_queue_empty;
using jwt_test::read_key;

namespace {

// The signing input the keys sign and verify with.
const std::string kInput = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0";

} // namespace

// The library reads keys with decoders made for the key type it expects;
// whatever the text, the outcome must be that of OpenSSL's generic readers
// (PEM_read_bio_PrivateKey / PEM_read_bio_PUBKEY without a pass phrase).
TEST(Signers, PemReadingAgreesWithOpenSSLsGenericReaders) {
  const char* files[] = {
      "rsa2048_private.pem",
      "rsa2048_private_traditional.pem",
      "rsa2048_private_encrypted.pem",
      "rsa2048_public.pem",
      "rsa2048_public_pkcs1.pem",
      "rsa2048_cert.pem",
      "ec256_private.pem",
      "ec256_private_traditional.pem",
      "ec256_public.pem",
      "ec521_private.pem",
      "ec384_public.pem",
  };
  std::vector<std::string> texts;
  for (const char* f : files) {
    texts.push_back(read_key(f));
  }
  const std::size_t singles = texts.size();
  // Pairs in both orders: keys of two types, a damaged block before a good one.
  for (std::size_t i = 0; i < singles; ++i) {
    for (std::size_t j = 0; j < singles; ++j) {
      if (i != j) {
        texts.push_back(texts[i] + texts[j]);
      }
    }
  }
  // Labels swapped between the forms, and a damaged block.
  const auto relabel = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
      text.replace(pos, from.size(), to);
    }
    return text;
  };
  texts.push_back(relabel(read_key("rsa2048_public.pem"), "PUBLIC KEY", "RSA PUBLIC KEY"));
  texts.push_back(relabel(read_key("rsa2048_public_pkcs1.pem"), "RSA PUBLIC KEY", "PUBLIC KEY"));
  texts.push_back(relabel(read_key("rsa2048_private.pem"), "PRIVATE KEY", "RSA PRIVATE KEY"));
  texts.push_back(relabel(read_key("rsa2048_private.pem"), "PRIVATE KEY", "EC PRIVATE KEY"));
  texts.push_back(relabel(read_key("ec256_private.pem"), "PRIVATE KEY", "RSA PRIVATE KEY"));
  texts.push_back(
      relabel(read_key("rsa2048_private_traditional.pem"), "RSA PRIVATE KEY", "PRIVATE KEY"));
  texts.push_back(relabel(read_key("rsa2048_public.pem"), "PUBLIC KEY", "SOMETHING ELSE"));
  std::string damaged = read_key("rsa2048_public.pem");
  damaged[60] = damaged[60] == 'A' ? 'B' : 'A';
  texts.push_back(damaged + read_key("rsa2048_public.pem"));
  texts.push_back(damaged + read_key("ec256_public.pem"));

  // RSA public keys in and just outside the plain SubjectPublicKeyInfo form
  // that is read without a decoder: line ends, line lengths, text around the
  // block, non-canonical Base64 and DER.
  const std::string spki = read_key("rsa2048_public.pem");
  const auto body_of = [](const std::string& pem) {
    std::string b64;
    const std::size_t start = pem.find('\n') + 1;
    for (std::size_t i = start; i < pem.find("-----END"); ++i) {
      if (pem[i] != '\n' && pem[i] != '\r') {
        b64.push_back(pem[i]);
      }
    }
    return b64;
  };
  const auto pem_of = [](const std::string& b64, std::size_t width, const std::string& eol) {
    std::string pem = "-----BEGIN PUBLIC KEY-----" + eol;
    for (std::size_t i = 0; i < b64.size(); i += width) {
      pem += b64.substr(i, width) + eol;
    }
    return pem + "-----END PUBLIC KEY-----" + eol;
  };
  const std::string b64 = body_of(spki);
  const std::string der = jwt::base64_decode(b64.data(), b64.size());
  const auto pem_of_der = [&](const std::string& bytes) {
    return pem_of(jwt::base64_encode(bytes.data(), bytes.size()), 64, "\n");
  };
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

  // EC public keys in and just outside the plain form read without a decoder
  // (a fixed SubjectPublicKeyInfo start per curve and an uncompressed point):
  // line lengths, text around the block, non-canonical Base64 and DER,
  // compressed and hybrid points, points off the curve, other curve OIDs.
  const auto spki_with_format = [](const std::string& pem, const char* format) {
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
  };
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
                             reinterpret_cast<const unsigned char*>(kInput.data()), kInput.size()),
              1);
    ASSERT_EQ(EVP_DigestVerifyInit(vctx.get(), nullptr, EVP_sha256(), nullptr, verifier.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(vctx.get(), sig, sig_len,
                               reinterpret_cast<const unsigned char*>(kInput.data()),
                               kInput.size()),
              1)
        << pair.second;
  }
  EXPECT_EQ(jwt::detail::read_plain_ec_spki(spki), nullptr); // an RSA key
  ERR_clear_error();

  // Private keys in and just outside the plain PKCS#8, "RSA PRIVATE KEY" and
  // "EC PRIVATE KEY" forms read without a decoder: line lengths, text around
  // the block, changed versions and lengths, numbers out of range,
  // compressed and mismatched public points, a curve left out.
  const auto private_pem_of = [](const std::string& label, const std::string& bytes,
                                 std::size_t width, const std::string& eol) {
    const std::string b64 = jwt::base64_encode(bytes.data(), bytes.size());
    std::string pem = "-----BEGIN " + label + "-----" + eol;
    for (std::size_t i = 0; i < b64.size(); i += width) {
      pem += b64.substr(i, width) + eol;
    }
    return pem + "-----END " + label + "-----" + eol;
  };
  const auto der_of_pem = [&](const std::string& pem) {
    const std::string b = body_of(pem);
    return jwt::base64_decode(b.data(), b.size());
  };
  std::vector<std::string> plain_private; // texts the plain reader must take
  for (const char* file :
       {"rsa2048_private.pem", "rsa2048b_private.pem", "rsa2048_private_traditional.pem",
        "ec256_private.pem", "ec256b_private.pem", "ec256_private_traditional.pem",
        "ec384_private.pem", "ec521_private.pem"}) {
    SCOPED_TRACE(file);
    const std::string pem = read_key(file);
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
  {
    // EC keys: P-256's scalar set to zero and to the order, the public
    // point of another key (taken as given, like OpenSSL does), and the
    // point compressed.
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
  // The plain private forms are read without a decoder, as the decoder's
  // key, and make signatures that verify.
  for (const std::string& text : plain_private) {
    const jwt::detail::pkey_ptr plain = jwt::detail::read_plain_private_key(text);
    ASSERT_NE(plain, nullptr) << text;
    jwt::detail::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    const jwt::detail::pkey_ptr general(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(plain.get(), general.get()), 1);
    const auto sign_with = [](EVP_PKEY* key) {
      jwt::detail::md_ctx_ptr ctx(EVP_MD_CTX_new());
      std::string sig(1024, '\0');
      std::size_t sig_len = sig.size();
      if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
          EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(&sig[0]), &sig_len,
                         reinterpret_cast<const unsigned char*>(kInput.data()),
                         kInput.size()) != 1) {
        return std::string();
      }
      sig.resize(sig_len);
      return sig;
    };
    const std::string sig = sign_with(plain.get());
    ASSERT_FALSE(sig.empty());
    if (EVP_PKEY_get_id(plain.get()) == EVP_PKEY_RSA) {
      EXPECT_EQ(sig, sign_with(general.get())); // PKCS #1 v1.5 signatures are fixed
    } else {
      jwt::detail::md_ctx_ptr ctx(EVP_MD_CTX_new());
      ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, general.get()), 1);
      EXPECT_EQ(EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                                 sig.size(), reinterpret_cast<const unsigned char*>(kInput.data()),
                                 kInput.size()),
                1);
    }
  }
  ERR_clear_error();

  // Ed25519 and Ed448 keys in and just outside their plain forms (the fixed
  // start of the SubjectPublicKeyInfo or PKCS#8 and the raw key).
  std::vector<std::pair<std::string, jwt::detail::key_use>> plain_raw;
  for (const char* file : {"ed25519_public.pem", "ed25519b_public.pem", "ed448_public.pem",
                           "ed25519_private.pem", "ed448_private.pem", "ed448b_private.pem"}) {
    SCOPED_TRACE(file);
    const std::string pem = read_key(file);
    const std::string label = pem.substr(11, pem.find("-----", 11) - 11);
    const std::string key_der = der_of_pem(pem);
    const auto use =
        label == "PUBLIC KEY" ? jwt::detail::key_use::verify : jwt::detail::key_use::sign;
    plain_raw.emplace_back(pem, use);
    plain_raw.emplace_back(private_pem_of(label, key_der, 64, "\r\n"), use);
    texts.push_back(pem);
    texts.push_back(private_pem_of(label, key_der, 76, "\n"));
    texts.push_back(pem + "trailing text\n");
    texts.push_back(private_pem_of(label, key_der + std::string(1, '\0'), 64, "\n"));
    texts.push_back(private_pem_of(label, key_der.substr(0, key_der.size() - 1), 64, "\n"));
    for (std::size_t at = 0; at < 16; ++at) {
      std::string changed = key_der;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      texts.push_back(private_pem_of(label, changed, 64, "\n"));
    }
  }
  for (const auto& entry : plain_raw) {
    jwt::detail::pkey_ptr plain;
    if (entry.second == jwt::detail::key_use::verify) {
      plain = jwt::detail::read_plain_raw_public(entry.first);
    } else {
      plain = jwt::detail::read_plain_private_key(entry.first);
    }
    ASSERT_NE(plain, nullptr) << entry.first;
    jwt::detail::bio_ptr bio(
        BIO_new_mem_buf(entry.first.data(), static_cast<int>(entry.first.size())));
    const jwt::detail::pkey_ptr general(
        entry.second == jwt::detail::key_use::verify
            ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
            : PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(plain.get(), general.get()), 1);
  }
  ERR_clear_error();

  // The plain form is read without a decoder, its numbers checked as read
  // (0: rsa_public_error found nothing); the forms around it are not.
  {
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
