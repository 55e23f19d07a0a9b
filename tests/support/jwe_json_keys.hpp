// The keys of the encrypted-token tests: for each key management row the
// key that encrypts and the key that opens, from the fixtures of tests/keys
// (RSA, P-256, P-384, P-521), made fresh (X25519, X448) or made of bytes
// (secrets, passwords).
// `variant` gives another key of the same kind, so that recipients of one
// algorithm differ in their keys.
#ifndef JWT_TESTS_SUPPORT_JWE_JSON_KEYS_HPP
#define JWT_TESTS_SUPPORT_JWE_JSON_KEYS_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <jwt/jwe_algorithm.hpp>
#include <jwt/key.hpp>

#include "test_keys.hpp"

namespace jwt_test {

/// jwe_keys is the pair of one recipient: the key given to encrypt and the
/// key given to decrypt (the same key for secrets and passwords).
struct jwe_keys {
  jwt::key encrypt;
  jwt::key decrypt;
};

/// fresh_okp_key makes a new X25519 or X448 private key.
inline jwt::key fresh_okp_key(const char* type) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_Q_keygen(nullptr, nullptr, type), &EVP_PKEY_free);
  std::error_code ec;
  jwt::key k = jwt::key::from_pkey(pkey.get(), ec);
  EXPECT_FALSE(ec) << type << ": " << ec.message();
  return k;
}

/// jwe_fixture_keys gives the pair for `row` (and `enc`, whose key length
/// dir takes). The ECDH rows take the curves in turn: ECDH-ES P-256,
/// +A128KW X25519, +A192KW P-384, +A256KW P-521 (X448 for an odd variant).
inline jwe_keys jwe_fixture_keys(const jwt::key_management_info& row,
                                 const jwt::content_encryption_info& enc, std::size_t variant = 0) {
  const char letter = static_cast<char>('a' + variant % 26);
  const std::string other = variant % 2 == 0 ? "" : "b";
  switch (row.key_type) {
  case jwt::jwe_key_type::oct: {
    const std::size_t bytes =
        row.family == jwt::key_management_family::direct ? enc.key_bytes : row.key_bytes;
    const jwt::key k = jwt::key::secret(std::string(bytes, letter));
    return {k, k};
  }
  case jwt::jwe_key_type::password: {
    const jwt::key k = jwt::key::password(std::string("correct horse ") + letter);
    return {k, k};
  }
  case jwt::jwe_key_type::rsa:
    return {public_key("rsa2048" + other + "_public.pem"),
            private_key("rsa2048" + other + "_private.pem")};
  case jwt::jwe_key_type::ec_or_okp:
    break;
  }
  switch (row.alg) {
  case jwt::key_management::ECDH_ES_A128KW: {
    const jwt::key k = fresh_okp_key("X25519");
    return {k, k};
  }
  case jwt::key_management::ECDH_ES_A192KW:
    return {public_key("ec384" + other + "_public.pem"),
            private_key("ec384" + other + "_private.pem")};
  case jwt::key_management::ECDH_ES_A256KW:
    if (variant % 2 == 1) {
      const jwt::key k = fresh_okp_key("X448");
      return {k, k};
    }
    return {public_key("ec521_public.pem"), private_key("ec521_private.pem")};
  default:
    return {public_key("ec256" + other + "_public.pem"),
            private_key("ec256" + other + "_private.pem")};
  }
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_JWE_JSON_KEYS_HPP
