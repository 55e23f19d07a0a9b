// Base64URL and hex texts in tests: the segments a token carries, made from
// bytes and read back, and bytes written as hex in test vectors.
#ifndef JWT_TESTS_SUPPORT_ENCODING_HPP
#define JWT_TESTS_SUPPORT_ENCODING_HPP

#include <jwt/base64.hpp>
#include <jwt/string_view.hpp>

#include <cstddef>
#include <string>

namespace jwt_test {

/// b64url gives `bytes` as a token segment: Base64URL without padding.
inline std::string b64url(const std::string& bytes) {
  std::string text = jwt::base64_encode(bytes.data(), bytes.size());
  text.resize(jwt::base64_uri_encode(&text[0], text.size()));
  return text;
}

/// b64url_decode gives the bytes of a token segment.
inline std::string b64url_decode(jwt::string_view segment) {
  return jwt::base64_uri_decode(segment.data(), segment.size());
}

/// unhex gives the bytes of a hex text, two digits a byte; a last odd digit
/// is ignored.
inline std::string unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_ENCODING_HPP
