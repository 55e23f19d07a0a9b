// Project Wycheproof vector files in tests: reading one from the folder the
// build names (JWT_WYCHEPROOF_DIR) and naming a case in a failure message.
#ifndef JWT_TESTS_SUPPORT_WYCHEPROOF_HPP
#define JWT_TESTS_SUPPORT_WYCHEPROOF_HPP

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace jwt_test {

/// wycheproof_file gives the parsed vector file `file` of the Wycheproof
/// folder; a file that cannot be read is a test failure and gives an empty
/// object, so that the caller's loops run zero times.
inline nlohmann::json wycheproof_file(const char* file) {
  std::ifstream in(std::string(JWT_WYCHEPROOF_DIR) + "/" + file);
  if (!in) {
    ADD_FAILURE() << "cannot read " << file;
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(in);
}

/// wycheproof_trace names a case for SCOPED_TRACE: its tcId and comment.
inline std::string wycheproof_trace(const nlohmann::json& test) {
  return "tcId " + std::to_string(test.at("tcId").get<int>()) + ": " +
         test.at("comment").get<std::string>();
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_WYCHEPROOF_HPP
