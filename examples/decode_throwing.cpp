#include <jwt/jwt.hpp>

#include <iostream>
#include <string>

bool accept_rs256(const std::string& token, const std::string& rsa_public_pem) {
  try {
    jwt::jwt_object obj =
        jwt::decode(token, jwt::params::algorithms({"RS256"}), jwt::params::secret(rsa_public_pem));
    std::cout << obj.payload() << "\n";
    return true;
  } catch (const jwt::VerificationError& e) { // the token was read but failed a check
    std::cerr << e.what() << " (" << e.code() << ")\n";
  } catch (const jwt::DecodeError& e) { // the text is not a usable token
    std::cerr << e.what() << " (" << e.code() << ")\n";
  }
  return false;
}
