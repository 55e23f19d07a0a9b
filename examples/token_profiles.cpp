#include <jwt/jwt.hpp>

#include <chrono>
#include <string>
#include <system_error>

// An API's verifier of the access tokens of its authorization server, made once.
jwt::verifier access_token_verifier(const jwt::key& server_key) {
  namespace p = jwt::params;
  return jwt::verifier{
      p::algorithms({"ES256"}), p::key(server_key),
      jwt::profiles::access_token("https://auth.example.com", "https://api.example.com"),
      p::leeway(std::chrono::seconds(30))};
}

// A client's check of the ID token of a login: the nonce it sent, and a
// login no older than ten minutes. "accept", or the rule the token broke.
std::string check_id_token(const std::string& token, const jwt::key_set& provider_keys,
                           const std::string& nonce) {
  namespace p = jwt::params;
  jwt::profiles::id_token_options o;
  o.nonce = nonce;
  o.max_age = std::chrono::minutes(10);
  std::error_code ec;
  jwt::failure why;
  (void)jwt::decode(token, p::algorithms({"RS256", "ES256"}), ec, p::keys(provider_keys),
                    jwt::profiles::id_token("https://auth.example.com", "client-1", o),
                    p::explain(why));
  return ec ? why.member + ": " + ec.message() : "accept";
}
