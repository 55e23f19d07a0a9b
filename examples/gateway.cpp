// A gateway in front of a service: it accepts the RS256 and ES256 tokens of
// one issuer. The keys come from the issuer's metadata, a kid the cache does
// not know makes it fetch the set again (key rotation), and an outage of the
// issuer is ridden out on the last good set.
#include <jwt/http.hpp>
#include <jwt/jwt.hpp>

class gateway {
 public:
  explicit gateway(const std::string& issuer, const jwt::http::options& fetching = {})
      : issuer_(issuer), keys_(jwt::jwks_cache::from_issuer(issuer, fetching)) {}
  bool accepts(const std::string& token, std::error_code& ec) {
    jwt::decode(token, jwt::params::algorithms({"RS256", "ES256"}), ec, jwt::params::keys(keys_),
                jwt::params::issuer(issuer_));
    return !ec;
  }

 private:
  std::string issuer_;
  jwt::jwks_cache keys_;
};

// test_http runs the gateway against its local issuer.
bool gateway_accepts(const std::string& issuer, const jwt::http::options& fetching,
                     const std::string& token) {
  gateway g(issuer, fetching);
  std::error_code ec;
  return g.accepts(token, ec);
}
