// Fuzz target: jwt::decode with RSA and EC public keys.
//
// Every input is decoded as a token with the public fixture key of each
// family but HMAC's (RS256's, ES256's), as PEM text and as a parsed jwt::key, with each
// allowed list of decode_checks.hpp (lists that add HS256 included) and with
// the claim checks on and off. Both forms of decode must agree, the two key
// forms must give the same code, and a token that passes must carry an
// allowed algorithm of the key's own family (RS* and PS* share the RSA key): never
// HS*, whose secret would then have been the public key text.
#include <jwt/jwt.hpp>

#include <string>
#include <utility>
#include <vector>

#include "decode_checks.hpp"
#include "fuzz_common.hpp"

namespace {

struct public_key {
  const jwt::algorithm_info* row; // the first algorithm of its family
  std::string pem;
  jwt::key parsed;
};

/// The public fixture key of every family but HMAC's: the key of the first
/// algorithm of each family in the table (RS256's RSA-2048 key, ES256's
/// P-256 key).
std::vector<public_key> load_keys() {
  std::vector<public_key> keys;
  for (const jwt::algorithm_info* row : fuzz::one_per_family(
           [](const jwt::algorithm_info& r) { return r.family != jwt::alg_family::hmac; })) {
    public_key k{row, fuzz::fixture_keys(row->alg).verify, jwt::key()};
    std::error_code ec;
    k.parsed = jwt::key::public_pem(k.pem, ec);
    fuzz::check(!ec, "fixture key does not parse", row->name);
    keys.push_back(std::move(k));
  }
  return keys;
}

/// takes_key_of: an algorithm of family `token` may verify with the fixture
/// key of family `key`: its own family's, and RS* and PS* each other's (both
/// have the RSA-2048 pair).
bool takes_key_of(jwt::alg_family token, jwt::alg_family key) {
  const auto rsa = [](jwt::alg_family f) {
    return f == jwt::alg_family::rsa || f == jwt::alg_family::rsa_pss;
  };
  return token == key || (rsa(token) && rsa(key));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string token = fuzz::as_string(data, size);
  static const std::vector<public_key> keys = load_keys();

  for (const auto& k : keys) {
    for (const auto* picked : fuzz::lists_for(token)) {
      const auto& list = *picked;
      for (const bool verify : {true, false}) {
        jwt::jwt_object by_text;
        const std::error_code ec = fuzz::decode_both(
            token, list, by_text, jwt::params::secret(k.pem), jwt::params::verify(verify));
        jwt::jwt_object by_key;
        const std::error_code key_ec = fuzz::decode_both(
            token, list, by_key, jwt::params::key(k.parsed), jwt::params::verify(verify));
        fuzz::check(ec == key_ec, "PEM text and jwt::key disagree",
                    fuzz::describe(ec) + " vs " + fuzz::describe(key_ec));
        if (!ec) {
          fuzz::check_success(by_text, list);
          fuzz::check(takes_key_of(jwt::algorithm_family(by_text.header().algo()), k.row->family),
                      "a token passed under an algorithm of another key family",
                      jwt::alg_to_str(by_text.header().algo()).to_string());
        }
      }
    }
  }
  return 0;
}
