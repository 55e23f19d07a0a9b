#include <jwt/jwt.hpp>

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

// The issuer signs the claims, then encrypts the signed token for the
// recipient: only the holder of the recipient's private key reads them.
std::string nested_token(const jwt::key& issuer_private, const jwt::key& recipient_public) {
  namespace p = jwt::params;
  const jwt::jwt_object obj{p::algorithm("RS256"), p::key(issuer_private),
                            p::payload({{"sub", "alice"}, {"iss", "auth.example"}})};
  return obj.encrypt(p::key_management("RSA-OAEP-256"), p::content_encryption("A256GCM"),
                     p::key(recipient_public), p::headers({{"kid", "enc-2025"}}));
}

// The recipient decrypts with its private key, then checks the issuer's
// signature and claims; `kid` receives the encrypted token's "kid".
std::string nested_subject(const std::string& token, const jwt::key& issuer_public,
                           const jwt::key& recipient_private, std::string& kid) {
  namespace p = jwt::params;
  std::error_code ec;
  nlohmann::json outer;
  const jwt::jwt_object obj =
      jwt::decode(token, p::algorithms({"RS256"}), ec, p::key(issuer_public),
                  p::decryption_key(recipient_private), p::key_managements({"RSA-OAEP-256"}),
                  p::issuer("auth.example"), p::decrypted_header(outer));
  if (ec) {
    return "refused: " + ec.message(); // a signed token that is not encrypted too
  }
  kid = outer.value("kid", "");
  return obj.payload().get_claim_value<std::string>("sub");
}
