// The dot-separated segments of a compact token in tests: taken apart
// (every "." starts a segment, so five segments of an encrypted token, three
// of a signed one, and empty ones where dots meet) and joined again.
#ifndef JWT_TESTS_SUPPORT_TOKEN_SEGMENTS_HPP
#define JWT_TESTS_SUPPORT_TOKEN_SEGMENTS_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace jwt_test {

/// segments gives the texts between the dots of `token`: one more than it
/// has dots.
inline std::vector<std::string> segments(const std::string& token) {
  std::vector<std::string> out(1);
  for (const char c : token) {
    if (c == '.') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

/// joined gives `parts` with a "." between each two: segments undone.
inline std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    out += (i == 0 ? "" : ".") + parts[i];
  }
  return out;
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_TOKEN_SEGMENTS_HPP
