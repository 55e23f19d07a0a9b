/*
 * Seals a text under the recipient's public key and opens the token again with the private key; an
 * error in ec after decrypt gives an empty string instead of the content.
 */
#include <jwt/jwt.hpp>

#include <string>
#include <system_error>

std::string seal_and_open(const jwt::key& recipient_public, const jwt::key& recipient_private) {
  std::error_code ec;
  const std::string token =
      jwt::encrypt("any bytes", ec, jwt::params::key_management("RSA-OAEP-256"),
                   jwt::params::content_encryption("A256GCM"), jwt::params::key(recipient_public),
                   jwt::params::headers({{"kid", "2026-01"}}));
  const jwt::jwe opened = jwt::decrypt(token, ec, jwt::params::key(recipient_private));
  return ec ? std::string() : opened.plaintext(); // opened.header(), .alg(), .enc() too
}
