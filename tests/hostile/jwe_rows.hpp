// jwe_rows.hpp - the rows of the hostile encrypted-token table
// (hostile/jwe_hostile.cpp) and what building them needs: the recipients'
// keys, tokens sealed here with AES-256-GCM straight from OpenSSL (so that a
// row can carry any protected header, even one the library would never
// write, behind a tag that holds), and segment surgery.
#ifndef JWT_TEST_HOSTILE_JWE_ROWS_HPP
#define JWT_TEST_HOSTILE_JWE_ROWS_HPP

#include <jwt/jwt.hpp>

#include <jwt/jwe.hpp>
#include <jwt/jwe_json.hpp>
#include <jwt/jwe_zip.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"
#include "support/token_segments.hpp"

namespace hostile_jwe {

using jwt_test::b64url;
using jwt_test::b64url_decode;

/// The key a row decrypts with.
enum class key_use {
  none,
  dir256,   // 32 bytes: dir with A256GCM, and the key of sealed tokens
  a128kw,   // 16 bytes: A128KW
  ec256,    // the P-256 fixture's private key
  x25519,   // an X25519 private key made for the run
  password, // "hostile password"
  rsa,      // the RSA-2048 fixture's private key
};

/// How a row is read: a compact token or a JSON serialization.
enum class form { compact, json };

struct row {
  std::string name;
  std::string token;
  key_use key;
  std::error_code expected; // clear: the token opens
  form shape = form::compact;
  /// The allowed key management names; empty: the parameter is not given.
  std::vector<std::string> algs = {};
  /// allow_zip's cap; 0: not given.
  std::size_t allow_zip = 0;
};

inline const std::string& dir256_bytes() {
  static const std::string k(32, '\x5a');
  return k;
}
inline const std::string& a128kw_bytes() {
  static const std::string k(16, '\x3c');
  return k;
}
inline constexpr char password[] = "hostile password";

/// The X25519 key of the run (private; its public half encrypts).
const jwt::key& x25519_private();
jwt::key x25519_public();

/// The decryption key of a row (the empty key for key_use::none).
jwt::key decryption_key(key_use use);
/// The key that encrypts to that recipient (the public half where there is one).
jwt::key encryption_key(key_use use);

/// seal makes a compact dir + A256GCM token of `header` (any text) and
/// `plaintext` under dir256_bytes(), with a fixed IV, by EVP directly.
std::string seal(const std::string& header, const std::string& plaintext);

/// The five segments of a compact token, and back.
using jwt_test::joined;
using jwt_test::segments;

/// with_segment gives `token` with segment `i` replaced by `text`.
std::string with_segment(const std::string& token, std::size_t i, const std::string& text);

/// with_header gives `token` with its protected header replaced by the
/// Base64URL of `header` (the tag then no longer holds).
std::string with_header(const std::string& token, const std::string& header);

/// The same bytes in a non-canonical Base64URL spelling: the unused low
/// bits of the last character set (a segment whose length is 2 or 3 mod 4).
std::string non_canonical(const std::string& segment);

/// A token of the library's own: encrypt with the key of `use`, `alg`, `enc`.
std::string encrypted(key_use use, const char* alg, const char* enc,
                      const std::string& plaintext = "hostile plaintext");

/// Each appends its rows: the compact shape and header members; the key
/// management's inputs (PBES2, "epk", "zip"); the cryptographic segments;
/// the JSON serializations.
void add_shape_rows(std::vector<row>& rows);
void add_key_management_rows(std::vector<row>& rows);
void add_segment_rows(std::vector<row>& rows);
void add_json_rows(std::vector<row>& rows);

} // namespace hostile_jwe

#endif // JWT_TEST_HOSTILE_JWE_ROWS_HPP
