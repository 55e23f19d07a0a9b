// verify.cpp - jwt verify: algorithm, signature and claims checked by the
// library; the claims of a valid token printed, or the reason for a refusal.
#include "tool.hpp"

#include <chrono>
#include <iostream>
#include <optional>
#include <utility>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

namespace {

/// tool_limits: the tool reads tokens up to max_token_bytes and bounds
/// their JSON as its own reader does (parse_json_bounded), not tighter.
jwt::limits tool_limits() {
  jwt::limits l = jwt::limits::unlimited();
  l.token_bytes = max_token_bytes;
  return l;
}

/// verify_one runs the library's checks with the options: a jwt::verifier
/// built from them, the optional expectations added only when given.
jwt::jwt_object verify_one(const std::string& token, const std::vector<std::string>& names,
                           const jwt::key& key, const jwt::key_set* set, const verify_options& o,
                           std::error_code& ec, jwt::failure& why) {
  namespace p = jwt::params;
  const std::uint32_t leeway = o.given("--leeway") ? parse_leeway(o.leeway) : 0;
  const auto iat = o.given("--max-age") ? p::max_age(std::chrono::seconds(parse_max_age(o.max_age)))
                                        : p::check_iat(false);
  const auto with_key = [&](auto&& key_holder, auto&&... expectations) {
    const jwt::verifier v{p::algorithms(names),
                          key_holder,
                          p::verify(!o.no_claims),
                          p::leeway(leeway),
                          p::typ_optional(o.typ_optional),
                          p::typ(o.typs),
                          p::require(o.require),
                          p::strict_aud(o.strict_aud),
                          iat,
                          p::limits(tool_limits()),
                          expectations...};
    return v.decode(token, ec, p::explain(why));
  };
  const auto run = [&](auto&&... expectations) {
    return set != nullptr ? with_key(p::keys(*set), expectations...)
                          : with_key(p::key(key), expectations...);
  };
  const auto with_sub = [&](auto&&... hs) {
    return o.given("--sub") ? run(hs..., p::sub(o.sub)) : run(hs...);
  };
  const auto with_aud = [&](auto&&... hs) {
    return o.aud.empty() ? with_sub(hs...) : with_sub(hs..., p::audiences(o.aud));
  };
  return o.iss.empty() ? with_aud() : with_aud(p::issuers(o.iss));
}

/// The --json report: one object with the verdict, the reason and what the
/// library decoded (a refused forgery has no claims: they were never read).
void print_json_report(const std::error_code& ec, const std::string& detail,
                       const jwt::jwt_object& decoded, bool header_decoded) {
  json report = json::object();
  report["valid"] = !ec;
  report["error"] = ec ? json(ec.message()) : json(nullptr);
  report["detail"] = detail.empty() ? json(nullptr) : json(detail);
  report["header"] = header_decoded ? decoded.header().create_json_obj() : json(nullptr);
  const json& claims = decoded.payload().create_json_obj();
  report["claims"] = !ec || !claims.empty() ? claims : json(nullptr);
  std::cout << json_text(report) << "\n";
}

} // namespace

int run_verify(const verify_options& o) {
  std::vector<jwt::algorithm> algs;
  std::vector<std::string> names;
  for (const auto& name : o.algs) {
    algs.push_back(parse_algorithm(name, /*allow_none=*/false));
    names.push_back(name_of(algs.back()));
  }
  if (o.given("--leeway")) {
    (void)parse_leeway(o.leeway); // a usage error before any input is read
  }
  if (o.given("--max-age")) {
    (void)parse_max_age(o.max_age);
  }
  if (o.given("--timeout")) {
    (void)parse_timeout(o.timeout, "--timeout");
  }
  if (o.given("--connect-timeout")) {
    (void)parse_timeout(o.connect_timeout, "--connect-timeout");
  }
  const bool with_set = o.given("--jwks");
  if (!o.key.given() && !with_set) {
    throw usage_error(
        "verify needs a key: --key FILE, --secret-env NAME, --secret-stdin or --jwks FILE");
  }
  // The token first: the stdin conflict is a usage error, found before any input is read.
  const std::string token = read_token(o.given("token"), o.token, o.key.from_stdin);
  jwt::key key;
  jwt::key_set set;
  const bool remote = o.jwks.rfind("https://", 0) == 0;
  if (with_set && !remote && o.jwks.find("://") != std::string::npos) {
    throw usage_error("--jwks takes a file or an https:// URL, not " + in_quotes(o.jwks));
  }
  if (!remote && (o.given("--cacert") || o.given("--timeout") || o.given("--connect-timeout"))) {
    throw usage_error("--cacert, --timeout and --connect-timeout go with --jwks https://...");
  }
  if (with_set) {
    const std::string origin = (remote ? "JWK Set at " : "JWK Set file ") + in_quotes(o.jwks);
    std::error_code set_ec;
    std::string text;
    if (remote) {
      fetch_options f;
      f.url = o.jwks;
      f.cacert = o.cacert;
      if (o.given("--connect-timeout")) {
        f.connect_timeout_ms = parse_timeout(o.connect_timeout, "--connect-timeout");
      }
      if (o.given("--timeout")) {
        f.timeout_ms = parse_timeout(o.timeout, "--timeout");
      }
      // The set comes through a jwks_cache, as a service would hold it.
      std::string why;
      jwt::jwks_cache cache([&](std::error_code& e) {
        std::string body = fetch_https(f, why);
        if (!why.empty()) {
          e = std::make_error_code(std::errc::io_error);
        }
        return body;
      });
      const auto current = cache.current(set_ec);
      if (!current) {
        throw input_error("cannot fetch the " + origin + ": " +
                          (why.empty() ? "it holds no JWK Set" : why));
      }
      set = *current;
    } else {
      text = read_file(o.jwks, max_key_bytes, origin);
      set = jwt::key_set::from_jwks(text, set_ec);
    }
    if (set_ec) {
      throw input_error(origin + " holds no JWK Set (" + set_ec.message() + ")");
    }
    if (set.empty()) {
      throw input_error(origin + " holds no key that verifies (" + std::to_string(set.skipped()) +
                        " skipped)");
    }
  } else {
    key = verification_key(algs, read_key(o.key));
  }

  std::error_code ec;
  jwt::failure why;
  jwt::jwt_object decoded;
  try {
    decoded = verify_one(token, names, key, with_set ? &set : nullptr, o, ec, why);
  } catch (const std::exception& e) {
    std::cerr << "jwt: token refused: " << printable(e.what()) << "\n";
    return exit_refused;
  }
  // verify never accepts none: a header that was decoded names a signing algorithm.
  const bool header_decoded = decoded.header().algo() != jwt::algorithm::NONE;
  if (ec) {
    if (o.json) {
      print_json_report(ec, failure_detail(why, now_seconds()), decoded, header_decoded);
    }
    std::cerr << "jwt: " << refusal_text(why, now_seconds()) << "\n";
    return exit_refused;
  }
  if (o.json) {
    print_json_report(ec, "", decoded, true);
  } else {
    std::cout << json_text(decoded.payload().create_json_obj()) << "\n";
  }
  return exit_ok;
}

} // namespace jwt_tool
