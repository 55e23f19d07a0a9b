// The exception of a throwing decode form, checked the same way everywhere.
#ifndef JWT_TESTS_SUPPORT_DECODE_EXCEPTIONS_HPP
#define JWT_TESTS_SUPPORT_DECODE_EXCEPTIONS_HPP

#include <jwt/error_codes.hpp>

#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace jwt_test {

/// expect_decode_exception runs `call`, which must throw the exception that
/// stands for `expected`: VerificationError when `verification` is set,
/// DecodeError itself otherwise, carrying `expected` and its message as what().
template <typename F>
void expect_decode_exception(F&& call, const std::error_code& expected, bool verification) {
  try {
    (void)call();
    ADD_FAILURE() << "nothing thrown";
  } catch (const jwt::VerificationError& e) {
    EXPECT_TRUE(verification) << "VerificationError for " << e.what();
    EXPECT_EQ(e.code(), expected);
    EXPECT_EQ(std::string(e.what()), expected.message());
  } catch (const jwt::DecodeError& e) {
    EXPECT_FALSE(verification) << "DecodeError for " << e.what();
    EXPECT_EQ(e.code(), expected);
    EXPECT_EQ(std::string(e.what()), expected.message());
  } catch (...) {
    ADD_FAILURE() << "an exception other than DecodeError and VerificationError";
  }
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_DECODE_EXCEPTIONS_HPP
