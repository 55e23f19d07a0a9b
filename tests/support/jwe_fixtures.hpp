// Fixtures of the encrypted-token tests: the key each key management
// algorithm takes, the segments of a compact token, and tokens made of
// header text of the test's own.
#ifndef JWT_TESTS_SUPPORT_JWE_FIXTURES_HPP
#define JWT_TESTS_SUPPORT_JWE_FIXTURES_HPP

#include <jwt/jwe.hpp>
#include <jwt/key.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "support/encoding.hpp"
#include "support/token_segments.hpp"

namespace jwt_test {

/// password_key is the key of a PBES2 password.
inline jwt::key password_key(const std::string& password) {
  return jwt::key::password(password);
}

/// symmetric_bytes is `n` bytes that differ from one length to another.
inline std::string symmetric_bytes(std::size_t n, char seed = 'k') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(static_cast<char>(seed + static_cast<char>(i * 7)));
  }
  return s;
}

/// symmetric_key is the key that `alg` takes with `enc`: a secret of the
/// wrap's length, of the content key's for dir, or a password for PBES2.
inline jwt::key symmetric_key(jwt::key_management alg, jwt::content_encryption enc) {
  const jwt::key_management_info& row = *jwt::key_management_row(alg);
  if (row.family == jwt::key_management_family::pbes2) {
    return password_key("correct horse battery staple");
  }
  const std::size_t n =
      row.key_bytes != 0 ? row.key_bytes : jwt::content_encryption_row(enc)->key_bytes;
  return jwt::key::secret(symmetric_bytes(n));
}

/// with_header is `token` with its header segment made of `header_json`.
inline std::string with_header(const std::string& token, const std::string& header_json) {
  std::vector<std::string> parts = segments(token);
  parts[0] = b64url(header_json);
  return joined(parts);
}

/// kw_key is an A128KW key, and kw_token a token for it ("content",
/// A128KW with A128GCM): the plain token the refusal tests break.
inline const jwt::key& kw_key() {
  static const jwt::key k =
      symmetric_key(jwt::key_management::A128KW, jwt::content_encryption::A128GCM);
  return k;
}
inline std::string kw_token() {
  return jwt::encrypt("content", jwt::params::key_management("A128KW"),
                      jwt::params::content_encryption("A128GCM"), jwt::params::key(kw_key()));
}

/// header_text is the decoded protected header of a compact token.
inline std::string header_text(const std::string& token) {
  return b64url_decode(segments(token)[0]);
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_JWE_FIXTURES_HPP
