// jwt::decode and jwt::verifier side by side: a test that decodes through
// decode_compared gets jwt::decode's result, and fails where a verifier
// built from the same parameters gives another code or another object.
#ifndef JWT_TESTS_SUPPORT_DECODE_COMPARE_HPP
#define JWT_TESTS_SUPPORT_DECODE_COMPARE_HPP

#include <jwt/verifier.hpp>

#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace jwt_test {

/// expect_same_object: what two decodes returned holds the same header and payload.
inline void expect_same_object(const jwt::jwt_object& got, const jwt::jwt_object& expected) {
  EXPECT_EQ(got.header().algo(), expected.header().algo());
  EXPECT_EQ(got.header().create_json_obj(), expected.header().create_json_obj());
  EXPECT_EQ(got.payload().create_json_obj(), expected.payload().create_json_obj());
  EXPECT_TRUE(got.secret().empty());
  EXPECT_TRUE(got.secret_key().empty());
}

/// decode_compared is jwt::decode's error-code form; a verifier made of the
/// same parameters must agree on the code and the returned object.
template <typename SequenceT, typename... Holders>
jwt::jwt_object decode_compared(jwt::string_view token,
                                const jwt::params::detail::algorithms_param<SequenceT>& algos,
                                std::error_code& ec, const Holders&... holders) {
  jwt::jwt_object obj = jwt::decode(token, algos, ec, holders...);
  // With the bounds of jwt::decode: a verifier starts from limits::defaults().
  const jwt::verifier v{algos, jwt::params::limits(jwt::limits::unlimited()), holders...};
  std::error_code by_verifier = jwt::AlgorithmErrc::SigningErr; // must be cleared or replaced
  const jwt::jwt_object other = v.decode(token, by_verifier);
  EXPECT_EQ(by_verifier, ec) << "jwt::verifier gives " << by_verifier.message() << ", jwt::decode "
                             << ec.message();
  expect_same_object(other, obj);
  return obj;
}

/// decode_compared without an error code: jwt::decode's throwing form; the
/// verifier's throwing form, with the bounds of jwt::decode, must throw the
/// same kind with the same code.
template <typename SequenceT, typename... Holders>
jwt::jwt_object decode_compared(jwt::string_view token,
                                const jwt::params::detail::algorithms_param<SequenceT>& algos,
                                const Holders&... holders) {
  const jwt::verifier v{algos, jwt::params::limits(jwt::limits::unlimited()), holders...};
  std::error_code verifier_code;
  bool verifier_verification = false;
  try {
    (void)v.decode(token);
  } catch (const jwt::VerificationError& e) {
    verifier_code = e.code();
    verifier_verification = true;
  } catch (const jwt::DecodeError& e) {
    verifier_code = e.code();
  }
  try {
    jwt::jwt_object obj = jwt::decode(token, algos, holders...);
    EXPECT_FALSE(verifier_code) << "the verifier threw " << verifier_code.message();
    return obj;
  } catch (const jwt::VerificationError& e) {
    EXPECT_TRUE(verifier_verification);
    EXPECT_EQ(verifier_code, e.code());
    throw;
  } catch (const jwt::DecodeError& e) {
    EXPECT_FALSE(verifier_verification);
    EXPECT_EQ(verifier_code, e.code());
    throw;
  }
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_DECODE_COMPARE_HPP
