// encode.cpp - jwt encode: claims from every source into one signed token.
#include "tool.hpp"

#include <iostream>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

int run_encode(const encode_options& o) {
  const jwt::algorithm alg = parse_algorithm(o.alg, /*allow_none=*/true);
  const std::int64_t now = now_seconds();

  claim_set claims;
  if (!o.claims_json.empty()) {
    const bool from_file = o.claims_json.front() == '@';
    const std::string origin = from_file ? "claims file " + in_quotes(o.claims_json.substr(1))
                                         : std::string("--claims-json");
    const std::string text =
        from_file ? read_file(o.claims_json.substr(1), max_token_bytes, origin) : o.claims_json;
    const json object = parse_json_object(text, origin);
    for (auto it = object.begin(); it != object.end(); ++it) {
      claims.add(it.key(), it.value(), origin);
    }
  }
  for (const auto& argument : o.claims) {
    auto claim = parse_claim(argument);
    claims.add(std::move(claim.first), std::move(claim.second), in_quotes(argument));
  }
  const struct {
    const char* option;
    const char* name;
    const std::string& value;
  } strings[] = {{"--iss", "iss", o.iss},
                 {"--sub", "sub", o.sub},
                 {"--aud", "aud", o.aud},
                 {"--jti", "jti", o.jti}};
  for (const auto& s : strings) {
    if (o.given(s.option)) {
      claims.add(s.name, s.value, s.option);
    }
  }
  if (o.iat) {
    claims.add("iat", now, "--iat");
  }
  if (o.given("--exp")) {
    claims.add("exp", parse_time(o.exp, now, "--exp"), "--exp");
  }
  if (o.given("--nbf")) {
    claims.add("nbf", parse_time(o.nbf, now, "--nbf"), "--nbf");
  }

  jwt::jwt_object token{jwt::params::algorithm(alg)};
  std::string origin;
  if (alg == jwt::algorithm::NONE) {
    if (o.key.given()) {
      throw usage_error("the none algorithm signs with no key: drop the key option, or choose "
                        "a signing algorithm with --alg");
    }
  } else {
    if (!o.key.given()) {
      throw usage_error(name_of(alg) +
                        " needs a key: --key FILE, --secret-env NAME or --secret-stdin");
    }
    const key_material key = read_key(o.key);
    token.secret(signing_key(alg, key));
    origin = key.origin;
  }
  for (const auto& [name, value] : claims.claims()) {
    token.add_claim(name, value);
  }

  std::error_code ec;
  const std::string compact = token.signature(ec);
  if (ec) {
    std::string hint;
    if (ec == jwt::AlgorithmErrc::SigningErr && !is_hmac(alg)) {
      hint = "; RS256, RS384 and RS512 sign with an RSA key, ES256 with a P-256, ES384 with a "
             "P-384 and ES512 with a P-521 EC key";
    }
    throw input_error("cannot sign with " + name_of(alg) + " using " + origin + ": " +
                      ec.message() + hint);
  }
  // The library lets the key's curve set the ECDSA width; RFC 7518 pairs
  // each ES algorithm with one curve, and other verifiers hold to that.
  static constexpr struct {
    jwt::algorithm alg;
    std::size_t width; // Base64URL characters of r || s
    const char* curve;
  } curves[] = {{jwt::algorithm::ES256, 86, "P-256"},
                {jwt::algorithm::ES384, 128, "P-384"},
                {jwt::algorithm::ES512, 176, "P-521"}};
  for (const auto& c : curves) {
    if (c.alg == alg && jwt::jwt_object::three_parts(compact)[2].size() != c.width) {
      throw input_error("cannot sign with " + name_of(alg) + " using " + origin +
                        ": its curve is not " + c.curve +
                        " (ES256 signs with P-256, ES384 with P-384, ES512 with P-521)");
    }
  }
  std::cout << compact << "\n";
  return exit_ok;
}

} // namespace jwt_tool
