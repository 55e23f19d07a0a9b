// Fuzz target: jwt::decode with RSA and EC public keys.
//
// Every input is decoded as a token with the RS256 fixture key and with the
// ES256 fixture key, each as PEM text and as a parsed jwt::key, with each
// allowed list of decode_checks.hpp (lists that add HS256 included) and with
// the claim checks on and off. Both forms of decode must agree, the two key
// forms must give the same code, and a token that passes must carry an
// allowed algorithm of the key's own family: never HS*, whose secret would
// then have been the public key text.
#include <jwt/jwt.hpp>

#include <string>

#include "decode_checks.hpp"
#include "fuzz_common.hpp"

namespace {

struct public_key {
  std::string pem;
  jwt::key parsed;
  bool rsa;
};

public_key load(const char* name, bool rsa) {
  public_key k{fuzz::read_key(name), jwt::key(), rsa};
  std::error_code ec;
  k.parsed = jwt::key::public_pem(k.pem, ec);
  fuzz::check(!ec, "fixture key does not parse", name);
  return k;
}

bool family_matches(jwt::algorithm alg, bool rsa) {
  switch (alg) {
  case jwt::algorithm::RS256:
  case jwt::algorithm::RS384:
  case jwt::algorithm::RS512:
    return rsa;
  case jwt::algorithm::ES256:
  case jwt::algorithm::ES384:
  case jwt::algorithm::ES512:
    return !rsa;
  default:
    return false;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string token = fuzz::as_string(data, size);
  static const public_key keys[] = {load("rsa2048_public.pem", true),
                                    load("ec256_public.pem", false)};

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
          fuzz::check(family_matches(by_text.header().algo(), k.rsa),
                      "a token passed under an algorithm of another key family",
                      jwt::alg_to_str(by_text.header().algo()).to_string());
        }
      }
    }
  }
  return 0;
}
