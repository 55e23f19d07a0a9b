// jwt_demo - a short tour of the library: one token per algorithm family,
// each decoded and verified again, and one verification that fails.
//
// Usage: jwt_demo [KEYS_DIR]   (default: the test keys of the source tree)
#include <jwt/jwt.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Family {
  const char* alg;
  std::string signing_key;
  std::string verification_key;
};

} // namespace

int main(int argc, char* argv[]) try {
  const std::string keys = argc > 1 ? argv[1] : JWT_TEST_KEYS_DIR;
  const std::string hs_secret = "a shared secret of thirty-two by";
  const Family families[] = {
      {"HS256", hs_secret, hs_secret},
      {"RS256", read_file(keys + "/rsa2048_private.pem"), read_file(keys + "/rsa2048_public.pem")},
      {"ES256", read_file(keys + "/ec256_private.pem"), read_file(keys + "/ec256_public.pem")},
      {"none", "", ""},
  };
  const auto now = std::chrono::system_clock::now();

  for (const auto& f : families) {
    using namespace jwt::params;
    jwt::jwt_object obj{algorithm(f.alg), secret(f.signing_key), payload({{"sub", "demo-user"}})};
    obj.add_claim("iss", "demo.example").add_claim("exp", now + std::chrono::minutes(15));
    const std::string token = obj.signature();

    std::error_code ec;
    const auto decoded = jwt::decode(token, algorithms({f.alg}), ec, secret(f.verification_key),
                                     issuer("demo.example"));
    std::cout << f.alg << " token:\n  " << token << "\n  decoded payload " << decoded.payload()
              << "\n  verification: " << (ec ? ec.message() : std::string("valid")) << "\n\n";
  }

  // A token signed with one key and checked with another is refused.
  using namespace jwt::params;
  jwt::jwt_object obj{algorithm("HS256"), secret(hs_secret), payload({{"sub", "demo-user"}})};
  const std::string token = obj.signature();
  std::error_code ec;
  jwt::decode(token, algorithms({"HS256"}), ec, jwt::params::secret("another secret"));
  std::cout << "HS256 token checked with the wrong secret: " << ec.category().name() << " error \""
            << ec.message() << "\"\n";
  return ec == jwt::VerificationErrc::InvalidSignature ? 0 : 1;
} catch (const std::exception& e) {
  std::cerr << "jwt_demo: " << e.what() << "\n";
  return 1;
}
