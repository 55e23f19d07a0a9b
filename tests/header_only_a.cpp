// First of two translation units that include the whole library.
#include <jwt/jwt.hpp>

#include <gtest/gtest.h>

std::error_code error_code_from_b();

TEST(HeaderOnly, ErrorCodesCompareEqualAcrossTranslationUnits) {
  const std::error_code ec = error_code_from_b();
  EXPECT_EQ(ec, jwt::DecodeErrc::JsonParseFailed);
  EXPECT_EQ(&ec.category(), &jwt::get_decode_category());
  EXPECT_EQ(ec.message(), "json parse failed");
}
