// jwt_demo - the README's main job: a short tour of the library.
#include <jwt/jwt.hpp>

#include <iostream>
#include <string>

int main() {
  const std::string header = R"({"alg":"HS256","typ":"JWT"})";
  std::string segment = jwt::base64_encode(header.data(), header.size());
  segment.resize(jwt::base64_uri_encode(&segment[0], segment.size()));
  std::cout << "header JSON      " << header << "\n"
            << "Base64URL        " << segment << "\n"
            << "decoded again    " << jwt::base64_uri_decode(segment.data(), segment.size())
            << "\n\n";

  std::cout << "algorithm names:\n";
  for (const char* name : {"hs256", "RS384", "Es512", "none", "", "HS999"}) {
    const jwt::algorithm alg = jwt::str_to_alg(name);
    std::cout << "  \"" << name << "\" -> " << jwt::alg_to_str(alg).data() << "\n";
  }

  const std::error_code ec = jwt::VerificationErrc::TokenExpired;
  std::cout << "\nerror code " << ec.category().name() << ":" << ec.value() << " says \""
            << ec.message() << "\"\n";
  return 0;
}
