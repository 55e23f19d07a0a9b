// Base64URL and hex texts in tests: the segments a token carries, made from
// bytes and read back, and bytes written as hex in test vectors.
#ifndef JWT_TESTS_SUPPORT_ENCODING_HPP
#define JWT_TESTS_SUPPORT_ENCODING_HPP

#include <jwt/base64.hpp>
#include <jwt/string_view.hpp>

#include <cstddef>
#include <string>
#include <vector>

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

/// spelling is one text of a segment's bytes, named by what sets it apart.
struct spelling {
  std::string name;
  std::string text;
};

/// other_spellings gives texts that base64_uri_decode reads as the bytes of
/// the canonical `segment`, none of them canonical: "=" padding, trailing
/// whitespace, "+" for "-", a trailing character outside the alphabet, the
/// unused low bits of the last character set. `segment` holds a "-" and its
/// length is no multiple of four, so that each of them applies.
inline std::vector<spelling> other_spellings(const std::string& segment) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string plus = segment;
  plus[plus.find('-')] = '+';
  std::string low_bits = segment;
  low_bits.back() = alphabet[alphabet.find(low_bits.back()) | 1];
  return {{"\"=\" padding", segment + std::string(4 - segment.size() % 4, '=')},
          {"a trailing newline", segment + "\n"},
          {"a trailing space", segment + " "},
          {"\"+\" for \"-\"", plus},
          {"a trailing \"*\"", segment + "*"},
          {"unused low bits set", low_bits}};
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_ENCODING_HPP
