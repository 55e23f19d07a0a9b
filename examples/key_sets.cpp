#include <jwt/jwt.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

// The public JWK of a PEM key, with its RFC 7638 thumbprint as "kid".
std::string public_jwk(const std::string& pem_text) {
  std::error_code ec;
  const jwt::key k = jwt::key::public_pem(pem_text, ec);
  nlohmann::json jwk = k.to_jwk(); // public members only
  jwk["kid"] = k.thumbprint();
  return jwk.dump();
}

// A token checked against a JWK Set: the key is the one whose "kid" the
// token's header names and that can verify its algorithm.
bool verify_with_jwks(const std::string& token, const std::string& jwks_text) {
  std::error_code ec;
  const jwt::key_set set = jwt::key_set::from_jwks(jwks_text, ec); // {"keys":[...]}
  if (ec) {
    return false; // not a JWK Set
  }
  jwt::decode(token, jwt::params::algorithms({"RS256"}), ec, jwt::params::keys(set));
  return !ec; // e.g. jwt::KeyErrc::KidNotFound for a kid the set does not have
}

// A service keeps its identity provider's set fresh; the fetch function uses
// the service's own HTTP client (the library does no I/O).
std::unique_ptr<jwt::jwks_cache>
provider_keys(std::function<std::string(std::error_code&)> http_get) {
  jwt::jwks_cache::options opts;
  opts.ttl = std::chrono::minutes(10);          // fetch again after 10 minutes
  opts.min_interval = std::chrono::seconds(30); // never more often
  return std::make_unique<jwt::jwks_cache>(std::move(http_get), opts);
}

bool verify_with_cache(const std::string& token, jwt::jwks_cache& cache) {
  std::error_code ec;
  jwt::decode(token, jwt::params::algorithms({"RS256"}), ec, jwt::params::keys(cache));
  return !ec; // an unknown kid makes the cache fetch once, then retry
}
