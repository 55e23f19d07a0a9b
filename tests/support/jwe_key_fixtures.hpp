// jwe_key_fixtures.hpp - keys the encryption key tests share: the RFC 7748
// X25519 pair, "oct" keys of a length, the cookbook RSA key bound to an "alg",
// keys read with a check of the code, and key sets built from entries.
#ifndef JWT_TEST_JWE_KEY_FIXTURES_HPP
#define JWT_TEST_JWE_KEY_FIXTURES_HPP

#include <jwt/jwk.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <system_error>

#include "support/encoding.hpp"
#include "support/jwk_fixtures.hpp"
#include "support/test_keys.hpp"

namespace jwt_test {
namespace jwe_keys {

using jwt::key;
using jwt::key_management;
using jwt_test::b64url;
using jwt_test::read_key;
using jwt_test::unhex;
using nlohmann::json;
using namespace jwt_test::jwk;

// RFC 7748 section 6.1: Bob's X25519 key pair, and Alice's public key.
inline const std::string bob_d =
    b64url(unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
inline const std::string bob_x =
    b64url(unhex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
inline const std::string alice_x =
    b64url(unhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));

inline json bob_private() {
  return json{{"kty", "OKP"}, {"crv", "X25519"}, {"x", bob_x}, {"d", bob_d}};
}

inline json oct_of(std::size_t n, json extra = json::object()) {
  json j{{"kty", "oct"}, {"k", b64url(std::string(n, '\x5a'))}};
  j.update(extra);
  return j;
}

/// rsa_with_alg is the cookbook's RSA private key without "use", bound to `alg`.
inline json rsa_with_alg(const char* alg) {
  return with(without(rsa_private, {"use"}), "alg", alg);
}

inline key jwk_key(const json& j) {
  std::error_code ec;
  key k = key::from_jwk(j, ec);
  EXPECT_FALSE(ec) << j.dump() << ": " << ec.message();
  return k;
}

inline key pem_private(const char* name) {
  std::error_code ec;
  key k = key::private_pem(read_key(name), ec);
  EXPECT_FALSE(ec) << name;
  return k;
}

inline key pem_public(const char* name) {
  std::error_code ec;
  key k = key::public_pem(read_key(name), ec);
  EXPECT_FALSE(ec) << name;
  return k;
}

inline const jwt::key_management_info& row(key_management alg) {
  return *jwt::key_management_row(alg);
}

inline json kid(json j, const char* name) {
  j["kid"] = name;
  return j;
}

inline json set_of(std::initializer_list<json> entries) {
  json list = json::array();
  for (const json& e : entries) {
    list.push_back(e);
  }
  return json{{"keys", list}};
}

} // namespace jwe_keys
} // namespace jwt_test

#endif // JWT_TEST_JWE_KEY_FIXTURES_HPP
