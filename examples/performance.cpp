/*
 * Counts the RS256 tokens that verify with one public key, parsed before the loop.
 */
#include <jwt/jwt.hpp>

#include <string>
#include <system_error>
#include <vector>

std::size_t count_valid(const std::string& pem_text, const std::vector<std::string>& tokens) {
  std::error_code ec;
  const jwt::key verifier = jwt::key::public_pem(pem_text, ec); // once
  std::size_t valid = 0;
  for (const std::string& token : tokens) {
    auto obj = jwt::decode(token, jwt::params::algorithms({"RS256"}), ec,
                           jwt::params::key(verifier)); // per token
    // ec is reused, so an earlier refusal must not linger after a success.
    valid += ec ? 0 : 1;
  }
  return valid;
}
