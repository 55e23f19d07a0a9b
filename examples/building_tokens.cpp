#include <jwt/jwt.hpp>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

namespace params = jwt::params;

std::vector<std::string> building_tokens(const std::string& private_pem_text) {
  // HMAC: the key is the shared secret.
  jwt::jwt_object obj{params::algorithm("HS256"), params::secret("my secret"),
                      params::payload({{"sub", "admin"}, {"aud", "example.org"}})};
  obj.add_claim("iss", "auth.example.org")
      .add_claim(jwt::registered_claims::expiration,
                 std::chrono::system_clock::now() + std::chrono::minutes(10));
  std::string token = obj.signature(); // throws jwt::SigningError on failure

  // RSA or ECDSA: the key is the PEM text of the private key ...
  jwt::jwt_object rs{params::algorithm("RS256"), params::secret(private_pem_text)};
  std::error_code ec;
  std::string t2 = rs.signature(ec); // or "" with ec set

  // ... or a key parsed once and reused (much faster for many tokens).
  const jwt::key k = jwt::key::private_pem(private_pem_text, ec);
  jwt::jwt_object again{params::algorithm("RS256"), params::key(k)};
  std::string t3 = again.signature(ec);
  return {token, t2, t3};
}
