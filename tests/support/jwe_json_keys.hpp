// The keys of the encrypted-token tests: for each key management row the
// key that encrypts and the key that opens, from the fixtures of tests/keys
// (RSA, P-256, P-384, P-521) or made of bytes (secrets, passwords).
// `variant` gives another key of the same kind, so that recipients of one
// algorithm differ in their keys.
#ifndef JWT_TESTS_SUPPORT_JWE_JSON_KEYS_HPP
#define JWT_TESTS_SUPPORT_JWE_JSON_KEYS_HPP

#include <cstddef>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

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

/// password_key makes a PBES2 password: key::password, or a secret of the
/// same bytes for a key type without passwords.
template <typename Key>
auto password_key(const std::string& text, int) -> decltype(Key::password(text)) {
  return Key::password(text);
}
template <typename Key>
Key password_key(const std::string& text, long) {
  return Key::secret(text);
}

/// jwe_fixture_keys gives the pair for `row` (and `enc`, whose key length
/// dir takes). The ECDH rows take the curves in turn: ECDH-ES and
/// +A256KW P-256, +A128KW P-384, +A192KW P-521.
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
    const jwt::key k = password_key<jwt::key>(std::string("correct horse ") + letter, 0);
    return {k, k};
  }
  case jwt::jwe_key_type::rsa:
    return {public_key("rsa2048" + other + "_public.pem"),
            private_key("rsa2048" + other + "_private.pem")};
  case jwt::jwe_key_type::ec_or_okp:
    break;
  }
  switch (row.alg) {
  case jwt::key_management::ECDH_ES_A128KW:
    return {public_key("ec384" + other + "_public.pem"),
            private_key("ec384" + other + "_private.pem")};
  case jwt::key_management::ECDH_ES_A192KW:
    return {public_key("ec521" + other + "_public.pem"),
            private_key("ec521" + other + "_private.pem")};
  default:
    return {public_key("ec256" + other + "_public.pem"),
            private_key("ec256" + other + "_private.pem")};
  }
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_JWE_JSON_KEYS_HPP
