// hostile_rows.hpp - the rows of the hostile-token table (test_hostile.cpp)
// and what building them needs: the keys, hand-made segments and signatures.
#ifndef JWT_TEST_HOSTILE_ROWS_HPP
#define JWT_TEST_HOSTILE_ROWS_HPP

#include <jwt/jwt.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <gtest/gtest.h>

#include "support/decode_compare.hpp"
#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"
#include "support/token_text.hpp"

namespace hostile {

using jwt_test::b64url;
using jwt_test::read_key;
using jwt_test::seconds_from_now;

inline constexpr char secret[] = "hostile-test-secret-0123456789";

inline const std::string& rsa_public() {
  static const std::string k = read_key("rsa2048_public.pem");
  return k;
}
inline const std::string& rsa_private() {
  static const std::string k = read_key("rsa2048_private.pem");
  return k;
}
inline const std::string& ec_public() {
  static const std::string k = read_key("ec256_public.pem");
  return k;
}
inline const std::string& ec_private() {
  static const std::string k = read_key("ec256_private.pem");
  return k;
}

// The same bytes in a non-canonical Base64URL form: the unused low bits of
// the last character set. A lenient decoder reads the same signature from it.
inline std::string non_canonical(const std::string& segment) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out = segment;
  out.back() = alphabet[alphabet.find(out.back()) | 1];
  return out;
}

inline std::string head(const std::string& header, const std::string& payload) {
  return b64url(header) + "." + b64url(payload);
}

// HMAC-SHA256 straight from OpenSSL, so that a forger's MAC under any key
// (PEM text included, which the library refuses) can be made.
inline std::string hs256_mac(const std::string& input, const std::string& key = secret) {
  return jwt_test::openssl_hmac("SHA256", key, input);
}

// RSA and ECDSA signature bytes of a signing input, by the library's signers.
inline std::string rs256_sig(const std::string& input) {
  const auto sig = jwt::PEMSign<jwt::algo::RS256>::sign(rsa_private(), input);
  EXPECT_FALSE(sig.second) << sig.second.message();
  return sig.first;
}
inline std::string es256_sig(const std::string& input) {
  const auto sig = jwt::PEMSign<jwt::algo::ES256>::sign(ec_private(), input);
  EXPECT_FALSE(sig.second) << sig.second.message();
  return sig.first;
}

inline const std::string typ_hs256 = R"({"alg":"HS256","typ":"JWT"})";
inline const std::string typ_rs256 = R"({"alg":"RS256","typ":"JWT"})";
inline const std::string typ_es256 = R"({"alg":"ES256","typ":"JWT"})";
inline const std::string claims = R"({"sub":"x"})";

// An HS256 token over raw header and payload texts, MACed with `secret`.
inline std::string hs256(const std::string& payload, const std::string& header = typ_hs256) {
  const std::string h = head(header, payload);
  return h + "." + b64url(hs256_mac(h));
}

// r || s of a P-256 signature as DER (the form OpenSSL makes; tokens carry r || s).
inline std::string ecdsa_der(const std::string& fixed) {
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), &ECDSA_SIG_free);
  const auto* bytes = reinterpret_cast<const unsigned char*>(fixed.data());
  BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
  EXPECT_EQ(ECDSA_SIG_set0(sig.get(), r, s), 1);
  const int len = i2d_ECDSA_SIG(sig.get(), nullptr);
  std::string der(static_cast<std::size_t>(len), '\0');
  auto* out = reinterpret_cast<unsigned char*>(&der[0]);
  EXPECT_EQ(i2d_ECDSA_SIG(sig.get(), &out), len);
  return der;
}

// The order n of P-256, big-endian.
inline std::string p256_order() {
  const unsigned char n[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                             0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
  return std::string(reinterpret_cast<const char*>(n), sizeof n);
}

enum class key_use { none, secret, rsa_public, ec_public, ed25519_public, secp256k1_public };

struct row {
  std::string name;
  std::string token;
  std::vector<std::string> allowed;
  key_use key;
  std::error_code expected;
  bool verify = true;
  const char* issuer = nullptr;
  const char* audience = nullptr;
};

inline std::string key_text(key_use use) {
  switch (use) {
  case key_use::secret:
    return secret;
  case key_use::rsa_public:
    return rsa_public();
  case key_use::ec_public:
    return ec_public();
  case key_use::ed25519_public:
    return read_key("ed25519_public.pem");
  case key_use::secp256k1_public:
    return read_key("secp256k1_public.pem");
  case key_use::none:
    break;
  }
  return {};
}

inline jwt::key parsed_key(key_use use) {
  if (use == key_use::secret) {
    return jwt::key::secret(secret);
  }
  std::error_code ec;
  jwt::key k = jwt::key::public_pem(key_text(use), ec);
  EXPECT_FALSE(ec) << ec.message();
  return k;
}

/// Each appends its rows: alg none, confusion and every signature family;
/// time, issuer and audience claims and non-object segments; the compact
/// shape, sizes, header members, stray bytes and segment spellings.
void add_signature_rows(std::vector<row>& rows);
void add_claim_rows(std::vector<row>& rows);
void add_shape_rows(std::vector<row>& rows);

} // namespace hostile

#endif // JWT_TEST_HOSTILE_ROWS_HPP
