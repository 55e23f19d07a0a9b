// Reading the fixture files of the tests: the keys in tests/keys (the
// directory the build passes in as JWT_TEST_KEYS_DIR) and other files beside
// them.
#ifndef JWT_TESTS_SUPPORT_TEST_KEYS_HPP
#define JWT_TESTS_SUPPORT_TEST_KEYS_HPP

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace jwt_test {

/// read_test_file returns the bytes of the file at `path`. A file that cannot
/// be read, or is empty, is a test failure (and gives ""): a missing fixture
/// must not pass for an empty key.
inline std::string read_test_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || text.empty()) {
    ADD_FAILURE() << "cannot read " << path;
  }
  return text;
}

/// read_key returns the text of the key fixture tests/keys/<name>.
inline std::string read_key(const std::string& name) {
  return read_test_file(std::string(JWT_TEST_KEYS_DIR) + "/" + name);
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_TEST_KEYS_HPP
