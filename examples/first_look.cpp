#include <jwt/jwt.hpp>

#include <chrono>
#include <iostream>
#include <string>

int main() {
  using namespace jwt::params;

  // Encode: algorithm, key and claims; the signed compact token.
  jwt::jwt_object obj{algorithm("HS256"), secret("a long random secret"),
                      payload({{"sub", "alice"}, {"iss", "auth.example.org"}})};
  obj.add_claim("exp", std::chrono::system_clock::now() + std::chrono::minutes(15));
  const std::string token = obj.signature(); // throws jwt::SigningError on failure

  // Decode and verify: the accepted algorithms, the key and the expectations.
  std::error_code ec;
  const jwt::jwt_object got =
      jwt::decode(token, algorithms({"HS256"}), ec, secret("a long random secret"),
                  issuer("auth.example.org"), leeway(30));
  if (ec) {
    std::cerr << "refused: " << ec.message() << "\n"; // e.g. "token expired"
    return 1;
  }
  std::cout << got.payload() << "\n"; // {"exp":...,"iss":"auth.example.org","sub":"alice"}
}
