/*
 * Checks one HS256 token through the form of decode that reports by error code: the payload goes
 * to stdout, or the reason for refusal to stderr.
 */
#include <jwt/jwt.hpp>

#include <iostream>
#include <string>
#include <system_error>

bool accept(const std::string& token, const std::string& hmac_key) {
  std::error_code ec;
  jwt::jwt_object obj = jwt::decode(
      token, jwt::params::algorithms({"HS256"}), ec, jwt::params::secret(hmac_key),
      jwt::params::issuer("auth.example.org"), jwt::params::aud("api"), jwt::params::leeway(30));
  if (ec) {
    std::cerr << "rejected: " << ec.message() << "\n"; // e.g. "token expired"
    return false;
  }
  std::cout << obj.payload() << "\n";
  return true;
}
