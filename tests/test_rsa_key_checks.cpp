// RSA key checks on the numbers: one verdict on every road a key comes in by
// (JWK, PEM, certificate, parsed key).
#include <jwt/jwk.hpp>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/encoding.hpp"
#include "support/jwk_fixtures.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::key;
using jwt::key_kind;
using jwt::key_set;
using jwt::KeyErrc;
using nlohmann::json;

using jwt_test::b64url;
using jwt_test::b64url_decode;
using jwt_test::expect_error_queue_empty;
using jwt_test::read_key;

namespace {

using namespace jwt_test::jwk;

namespace {

std::string der_element(unsigned char tag, const std::string& content) {
  std::string len;
  for (std::size_t n = content.size(); n != 0 && content.size() >= 0x80; n >>= 8) {
    len.insert(len.begin(), static_cast<char>(n & 0xff));
  }
  if (len.empty()) {
    len.push_back(static_cast<char>(content.size()));
  } else {
    len.insert(len.begin(), static_cast<char>(0x80 | len.size()));
  }
  return static_cast<char>(tag) + len + content;
}

std::string pem_block(const std::string& label, const std::string& der, std::size_t width) {
  const std::string b64 = jwt::base64_encode(der.data(), der.size());
  std::string pem = "-----BEGIN " + label + "-----\n";
  for (std::size_t i = 0; i < b64.size(); i += width) {
    pem += b64.substr(i, width) + "\n";
  }
  return pem + "-----END " + label + "-----\n";
}

std::string bn_bytes(const BIGNUM* n) {
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(&bytes[0]));
  return bytes;
}

jwt::detail::bn_ptr bn_of(const std::string& bytes) {
  return jwt::detail::bn_ptr(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()), nullptr));
}

/// certificate_der is the DER of a certificate for `subject`, signed with
/// rsa2048_private.pem's key.
std::string certificate_der(EVP_PKEY* subject) {
  const std::string pem = read_key("rsa2048_private.pem");
  jwt::detail::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const jwt::detail::pkey_ptr issuer(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  const jwt::x509_ptr cert(X509_new());
  X509_NAME* name = X509_get_subject_name(cert.get());
  std::string der;
  if (issuer && cert && X509_set_version(cert.get(), 2) == 1 &&
      ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("test"), -1, -1, 0) == 1 &&
      X509_set_issuer_name(cert.get(), name) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600) != nullptr &&
      X509_set_pubkey(cert.get(), subject) == 1 &&
      X509_sign(cert.get(), issuer.get(), EVP_sha256()) > 0) {
    unsigned char* out = nullptr;
    const int len = i2d_X509(cert.get(), &out);
    if (len > 0) {
      der.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(len));
    }
    OPENSSL_free(out);
  }
  return der;
}

} // namespace

// The RSA checks (exponent odd and at least 3, modulus of 2048 bits or more,
// no ROCA fingerprint) give one verdict whichever road the key comes by: the
// plain SubjectPublicKeyInfo text (numbers checked as the reader parsed
// them), the same DER in other line lengths and as "RSA PUBLIC KEY" (read by
// a decoder, numbers fetched from the key), a certificate in PEM text and in
// a JWK's x5c, and the JWK members; the verdict is the plain computation's
// on the numbers. Numbers in unusual encodings (no sign byte, leading zero
// bytes, an exponent of more than 64 bits) are taken as OpenSSL reads them.
TEST(RsaKeyChecks, OneVerdictOnEveryRoad) {
  const roca_reference ref;
  const std::string good = member_bytes(rsa_public(), "n");
  const std::string roca = roca_modulus();
  std::string short_n = good; // 2047 bits, odd
  {
    const jwt::detail::bn_ptr n = bn_of(good);
    BN_rshift1(n.get(), n.get());
    BN_set_bit(n.get(), 0);
    short_n = bn_bytes(n.get());
  }
  const std::string sign = std::string(1, '\0');
  const struct {
    const char* what;
    std::string n; // INTEGER contents, as encoded
    std::string e;
  } cases[] = {
      {"sound", sign + good, "\x01\x00\x01"},
      {"e = 3", sign + good, "\x03"},
      {"e = 1", sign + good, "\x01"},
      {"e even", sign + good, std::string("\x01\x00\x00", 3)},
      {"e = 0", sign + good, sign},
      {"e of 72 bits", sign + good, std::string("\x01\0\0\0\0\0\0\0\x01", 9)},
      {"e of 72 bits, even", sign + good, std::string("\x01\0\0\0\0\0\0\0\x02", 9)},
      {"e without its sign byte", sign + good, "\x81"},
      {"e with leading zeros", sign + good, std::string("\0\0\x01\x00\x01", 5)},
      {"n without its sign byte", good, "\x01\x00\x01"},
      {"n with leading zeros", std::string(3, '\0') + good, "\x01\x00\x01"},
      {"n of 2047 bits", sign + short_n, "\x01\x00\x01"},
      {"n of 2047 bits, e = 1", sign + short_n, "\x01"},
      {"n = 0", sign, "\x01\x00\x01"},
      {"ROCA", sign + roca, "\x01\x00\x01"},
      {"ROCA, leading zeros", std::string(2, '\0') + roca, "\x01\x00\x01"},
      {"ROCA, e = 1", sign + roca, "\x01"},
  };
  static const unsigned char rsa_algorithm[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
  using jwt::detail::key_read;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The plain verdict, from the numbers.
    const jwt::detail::bn_ptr n = bn_of(c.n);
    const jwt::detail::bn_ptr e = bn_of(c.e);
    const bool zero = BN_is_zero(n.get()) || BN_is_zero(e.get());
    int expected = 0;
    if (!BN_is_odd(e.get()) || BN_num_bits(e.get()) < 2) {
      expected = static_cast<int>(KeyErrc::WeakRsaExponent);
    } else if (BN_num_bits(n.get()) < 2048) {
      expected = static_cast<int>(KeyErrc::RsaModulusTooSmall);
    } else if (ref.fingerprint(n.get())) {
      expected = static_cast<int>(KeyErrc::RocaVulnerableKey);
    }
    const key_read expected_read = expected == 0 ? key_read::found
                                   : expected == static_cast<int>(KeyErrc::RocaVulnerableKey)
                                       ? key_read::none
                                       : key_read::unsound;

    const std::string pkcs1 = der_element(0x30, der_element(0x02, c.n) + der_element(0x02, c.e));
    const std::string spki = der_element(
        0x30, std::string(reinterpret_cast<const char*>(rsa_algorithm), sizeof rsa_algorithm) +
                  der_element(0x03, sign + pkcs1));
    const std::string plain = pem_block("PUBLIC KEY", spki, 64);
    int rsa_error = -1;
    const jwt::detail::pkey_ptr plain_key = jwt::detail::read_plain_rsa_spki(plain, rsa_error);
    ASSERT_NE(plain_key, nullptr);
    EXPECT_EQ(rsa_error, zero ? -1 : expected) << "checked as the plain reader parsed it";

    std::vector<std::pair<const char*, std::string>> texts = {
        {"plain", plain},
        {"76-character lines", pem_block("PUBLIC KEY", spki, 76)},
        {"RSA PUBLIC KEY", pem_block("RSA PUBLIC KEY", pkcs1, 64)},
    };
    const std::string cert = zero ? std::string() : certificate_der(plain_key.get());
    if (!zero) {
      ASSERT_FALSE(cert.empty());
      texts.emplace_back("certificate", pem_block("CERTIFICATE", cert, 64));
    }
    std::error_code plain_code;
    for (const auto& text : texts) {
      SCOPED_TRACE(text.first);
      key_read outcome = key_read::found;
      const jwt::detail::pkey_ptr got = jwt::detail::read_pem_key(
          text.second, jwt::detail::key_use::verify, jwt::alg_family::rsa, outcome);
      std::error_code ec;
      key::public_pem(text.second, ec);
      if (zero) {
        // OpenSSL's readers decide; every road agrees with the plain text's.
        if (text.first == texts[0].first) {
          plain_code = ec;
        }
        EXPECT_EQ(ec, plain_code);
      } else {
        EXPECT_EQ(outcome, expected_read);
        EXPECT_EQ(got != nullptr, expected == 0);
        EXPECT_EQ(ec, expected == 0 ? std::error_code()
                      : expected_read == key_read::none
                          ? std::error_code(jwt::AlgorithmErrc::VerificationErr)
                          : std::error_code(jwt::AlgorithmErrc::InvalidKeyErr));
      }
      expect_error_queue_empty();
    }
    if (zero) {
      continue;
    }
    // The same numbers in JWKs: as members (minimal, at most 64 bits of e)
    // and in a certificate.
    std::error_code ec;
    if (BN_num_bytes(e.get()) <= 8) {
      key::from_jwk(
          json{{"kty", "RSA"}, {"n", b64url(bn_bytes(n.get()))}, {"e", b64url(bn_bytes(e.get()))}},
          ec);
      EXPECT_EQ(ec,
                expected == 0 ? std::error_code() : std::error_code(static_cast<KeyErrc>(expected)))
          << "members";
    }
    key::from_jwk(json{{"kty", "RSA"}, {"x5c", {jwt::base64_encode(cert.data(), cert.size())}}},
                  ec);
    EXPECT_EQ(ec,
              expected == 0 ? std::error_code() : std::error_code(static_cast<KeyErrc>(expected)))
        << "x5c";
    EXPECT_EQ(jwt::detail::rsa_key_error(plain_key.get()), expected) << "from the key";
  }
  expect_error_queue_empty();
}

} // namespace
