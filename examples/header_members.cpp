#include <jwt/jwt.hpp>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace params = jwt::params;

std::vector<std::string> header_members(const std::string& private_pem_text) {
  jwt::jwt_object obj{params::algorithm("RS256"), params::headers({{"kid", "2024-06"}}),
                      params::secret(private_pem_text), params::payload({{"sub", "alice"}})};
  obj.add_header("x5t", "dGhpcyBpcyBub3Q") // chains; never overwrites
      .add_header("typ", "at+jwt", true);  // replaces the default "typ"
  // {"alg":"RS256","kid":"2024-06","typ":"at+jwt","x5t":"dGhpcyBpcyBub3Q"}

  // Values other than text come as a JSON object.
  const nlohmann::json public_jwk = {{"kty", "EC"}, {"crv", "P-256"}};
  jwt::jwt_object dpop{params::algorithm("RS256"), params::secret(private_pem_text),
                       params::headers(nlohmann::json{{"typ", "dpop+jwt"}, {"jwk", public_jwk}})};
  return {obj.signature(), dpop.signature()};
}
