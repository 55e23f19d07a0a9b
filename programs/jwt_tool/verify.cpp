// verify.cpp - jwt verify: algorithm, signature and claims checked by the
// library; the claims of a valid token printed, or the reason for a refusal.
#include "tool.hpp"

#include <iostream>
#include <optional>
#include <utility>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

namespace {

/// Details for a refusal message, from the decoded token (never the key).
std::string refusal_detail(const std::error_code& ec, const jwt::jwt_object& token,
                           const std::vector<jwt::algorithm>& algs, const verify_options& o) {
  const auto date_of = [&](const char* name) -> std::string {
    const json* value = token.payload().find_claim(name);
    const auto seconds = value ? numeric_date(*value) : std::nullopt;
    const auto date = seconds ? format_utc(*seconds) : std::nullopt;
    if (!date) {
      return "";
    }
    return std::string(" (") + name + " " + *date + ", " +
           describe_offset(*seconds - now_seconds()) + ")";
  };
  const auto claim_of = [&](const char* name, const std::string& expected) {
    const json* value = token.payload().find_claim(name);
    return " (expected " + json_line(json(expected)) + ", the token has " +
           (value ? json_line(*value) : std::string("none")) + ")";
  };
  if (ec == jwt::VerificationErrc::TokenExpired) {
    return date_of("exp");
  }
  if (ec == jwt::VerificationErrc::ImmatureSignature) {
    return date_of("nbf");
  }
  if (ec == jwt::VerificationErrc::InvalidIssuer) {
    return claim_of("iss", o.iss);
  }
  if (ec == jwt::VerificationErrc::InvalidAudience) {
    return claim_of("aud", o.aud);
  }
  if (ec == jwt::VerificationErrc::InvalidAlgorithm) {
    std::string allowed;
    for (const auto alg : algs) {
      allowed += (allowed.empty() ? "" : ", ") + name_of(alg);
    }
    return " (the token's algorithm is " + name_of(token.header().algo()) +
           ", allowed: " + allowed + ")";
  }
  if (ec == jwt::AlgorithmErrc::InvalidKeyErr) {
    return " (the key does not suit the token's algorithm " + name_of(token.header().algo()) + ")";
  }
  if (ec.category() == std::error_code(jwt::DecodeErrc::JsonParseFailed).category()) {
    return " (malformed token)";
  }
  return "";
}

} // namespace

int run_verify(const verify_options& o) {
  std::vector<jwt::algorithm> algs;
  std::vector<std::string> names;
  for (const auto& name : o.algs) {
    algs.push_back(parse_algorithm(name, /*allow_none=*/false));
    names.push_back(name_of(algs.back()));
  }
  const std::uint32_t leeway = o.given("--leeway") ? parse_leeway(o.leeway) : 0;
  if (!o.key.given()) {
    throw usage_error("verify needs a key: --key FILE, --secret-env NAME or --secret-stdin");
  }
  // The token first: the stdin conflict is a usage error, found before any input is read.
  const std::string token = read_token(o.given("token"), o.token, o.key.from_stdin);
  const jwt::key key = verification_key(algs, read_key(o.key));

  std::error_code ec;
  jwt::jwt_object decoded;
  try {
    const auto decode = [&](auto&&... expectations) {
      return jwt::decode(token, jwt::params::algorithms(names), ec, jwt::params::key(key),
                         jwt::params::verify(!o.no_claims), jwt::params::leeway(leeway),
                         jwt::params::typ_optional(o.typ_optional), jwt::params::typ(o.typs),
                         std::forward<decltype(expectations)>(expectations)...);
    };
    const bool iss = o.given("--iss");
    const bool aud = o.given("--aud");
    if (iss && aud) {
      decoded = decode(jwt::params::issuer(o.iss), jwt::params::aud(o.aud));
    } else if (iss) {
      decoded = decode(jwt::params::issuer(o.iss));
    } else if (aud) {
      decoded = decode(jwt::params::aud(o.aud));
    } else {
      decoded = decode();
    }
  } catch (const std::exception& e) {
    std::cerr << "jwt: token refused: " << printable(e.what()) << "\n";
    return exit_refused;
  }
  if (ec) {
    std::cerr << "jwt: token refused: " << ec.message() << refusal_detail(ec, decoded, algs, o)
              << "\n";
    return exit_refused;
  }
  std::cout << json_text(decoded.payload().create_json_obj()) << "\n";
  return exit_ok;
}

} // namespace jwt_tool
