// jwt_demo - a short tour of the library: one token per algorithm family,
// each decoded and verified again, and one verification that fails.
//
// Usage: jwt_demo [KEYS_DIR]   (default: the test keys of the source tree)
#include <jwt/jwt.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "support/algorithm_keys.hpp"

namespace {

struct Family {
  std::string alg;
  std::string signing_key;
  std::string verification_key;
};

/// families holds the first algorithm of each family in the library's
/// table, with its fixture keys from `keys`, and then none.
std::vector<Family> families(const std::string& keys) {
  std::vector<Family> result;
  std::vector<jwt::alg_family> seen;
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    if (std::find(seen.begin(), seen.end(), row.family) == seen.end()) {
      seen.push_back(row.family);
      const jwt_test::algorithm_keys k = jwt_test::fixture_keys(row.alg, keys);
      result.push_back({k.name, k.sign, k.verify});
    }
  }
  result.push_back({"none", "", ""});
  return result;
}

} // namespace

int main(int argc, char* argv[]) try {
  const std::string keys = argc > 1 ? argv[1] : JWT_TEST_KEYS_DIR;
  const std::string hs_secret = jwt_test::fixture_keys(jwt::algorithm::HS256, keys).sign;
  const auto now = std::chrono::system_clock::now();

  for (const auto& f : families(keys)) {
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
