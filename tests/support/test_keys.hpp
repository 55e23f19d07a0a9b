// Reading the fixture files of the tests: the keys in tests/keys (the
// directory the build passes in as JWT_TEST_KEYS_DIR) and other files beside
// them.
#ifndef JWT_TESTS_SUPPORT_TEST_KEYS_HPP
#define JWT_TESTS_SUPPORT_TEST_KEYS_HPP

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <jwt/key.hpp>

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

/// private_key and public_key parse the PEM fixture tests/keys/<name> into a
/// jwt::key; a fixture that does not parse is a test failure.
inline jwt::key private_key(const std::string& name) {
  std::error_code ec;
  jwt::key k = jwt::key::private_pem(read_key(name), ec);
  EXPECT_FALSE(ec) << name;
  return k;
}

inline jwt::key public_key(const std::string& name) {
  std::error_code ec;
  jwt::key k = jwt::key::public_pem(read_key(name), ec);
  EXPECT_FALSE(ec) << name;
  return k;
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_TEST_KEYS_HPP
