/*
 * Collects the "sub" claim of each token that passes one shared verifier, keeping input order and
 * skipping refused tokens without a report.
 */
#include <jwt/jwt.hpp> // or <jwt/verifier.hpp>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

// A service's check of every token: the parameters are taken once.
std::vector<std::string> subjects(const std::string& issuer_pem,
                                  const std::vector<std::string>& tokens) {
  namespace p = jwt::params;
  std::error_code ec;
  const jwt::key k = jwt::key::public_pem(issuer_pem, ec);
  const jwt::verifier verify{p::algorithms({"RS256"}), p::key(k),
                             p::issuer("https://auth.example"), p::aud("api"),
                             p::require({"exp", "sub"}), p::leeway(std::chrono::seconds(30)),
                             p::max_size(8 * 1024)};
  std::vector<std::string> accepted;
  for (const std::string& token : tokens) {
    // The same ec serves every token, so the test below relies on decode clearing it on success.
    const jwt::jwt_object obj = verify.decode(token, ec); // verify.decode(token) throws instead
    if (!ec) {
      // Listing "sub" in require makes a token without it fail before this read.
      accepted.push_back(obj.payload().get_claim_value<std::string>("sub"));
    }
  }
  return accepted;
}
