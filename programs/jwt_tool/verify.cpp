// verify.cpp - jwt verify: algorithm, signature and claims checked by the
// library; the claims of a valid token printed, or the reason for a refusal.
#include "tool.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <utility>

#include <jwt/jwe.hpp>
#include <jwt/jwe_zip.hpp>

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

/// profile_of is the token profile of --profile, its companion options
/// checked: access-token and secevent take --iss and --aud, id-token and
/// logout --iss and --client-id, id-token --nonce too (usage_error
/// otherwise). Further --iss and --aud values widen the profile's as they
/// widen plain verification.
jwt::params::detail::profile_param profile_of(const verify_options& o) {
  const bool to_client = o.profile == "id-token" || o.profile == "logout";
  if (!to_client && o.profile != "access-token" && o.profile != "secevent") {
    throw usage_error("--profile takes access-token, id-token, logout or secevent, not " +
                      in_quotes(o.profile));
  }
  const std::string named = "--profile " + o.profile;
  if (o.given("--typ") || o.given("--typ-optional")) {
    throw usage_error(named + " sets the accepted \"typ\": --typ and --typ-optional do not go "
                              "with it");
  }
  if (o.iss.empty()) {
    throw usage_error(named + " needs --iss ISSUER");
  }
  if (to_client && o.given("--aud")) {
    throw usage_error(named + " takes the audience from --client-id, not --aud");
  }
  if (to_client != o.given("--client-id")) {
    throw usage_error(to_client ? named + " needs --client-id ID"
                                : "--client-id goes with --profile id-token or logout");
  }
  if (!to_client && o.aud.empty()) {
    throw usage_error(named + " needs --aud AUDIENCE");
  }
  if (o.given("--nonce") && o.profile != "id-token") {
    throw usage_error("--nonce goes with --profile id-token");
  }
  namespace profiles = jwt::profiles;
  if (o.profile == "access-token") {
    return profiles::access_token(o.iss.front(), o.aud.front());
  }
  if (o.profile == "secevent") {
    return profiles::security_event(o.iss.front(), o.aud.front());
  }
  if (o.profile == "logout") {
    return profiles::logout_token(o.iss.front(), o.client_id);
  }
  profiles::id_token_options options;
  if (o.given("--nonce")) {
    options.nonce = o.nonce;
  }
  return profiles::id_token(o.iss.front(), o.client_id, options);
}

/// The encrypted layer of a nested token (--decrypt-key): the key that
/// opens it, the allowed algorithms (the library's defaults spelled out when
/// no option names them: every key management but PBES2, every content
/// encryption) and the bounds.
struct decryption {
  const jwt::key* key = nullptr;
  std::vector<std::string> algs, encs;
  std::uint32_t max_pbes2_count = 10000;
  bool zip = false;
  std::size_t zip_max = 0;
};

/// decryption_of reads the --decrypt-alg, --decrypt-enc, --zip-max and
/// --max-pbes2-count options (usage_error for an unknown name or count, and
/// for any of them without --decrypt-key).
decryption decryption_of(const verify_options& o) {
  decryption d;
  if (o.decrypt_keys.empty()) {
    if (!o.decrypt_algs.empty() || !o.decrypt_encs.empty() || o.given("--zip-max") ||
        o.given("--max-pbes2-count")) {
      throw usage_error("--decrypt-alg, --decrypt-enc, --zip-max and --max-pbes2-count go with "
                        "--decrypt-key FILE");
    }
    return d;
  }
  for (const auto& name : o.decrypt_algs) {
    d.algs.emplace_back(parse_key_management(name, "--decrypt-alg").name);
  }
  if (d.algs.empty()) {
    for (const jwt::key_management_info& row : jwt::key_management_algorithms()) {
      if (row.key_type != jwt::jwe_key_type::password) {
        d.algs.emplace_back(row.name);
      }
    }
  }
  for (const auto& name : o.decrypt_encs) {
    d.encs.emplace_back(parse_content_encryption(name, "--decrypt-enc").name);
  }
  if (d.encs.empty()) {
    for (const jwt::content_encryption_info& row : jwt::content_encryption_algorithms()) {
      d.encs.emplace_back(row.name);
    }
  }
  if (o.given("--max-pbes2-count")) {
    d.max_pbes2_count = static_cast<std::uint32_t>(
        parse_count(o.max_pbes2_count, "--max-pbes2-count", 0xffffffffu));
  }
  if (o.given("--zip-max")) {
    d.zip = true;
    d.zip_max = static_cast<std::size_t>(parse_count(o.zip_max, "--zip-max", max_token_bytes));
  }
  return d;
}

/// verify_one runs the library's checks with the options: a jwt::verifier
/// built from them, the optional expectations added only when given, and
/// the decryption holders for a nested token.
jwt::jwt_object verify_one(const std::string& token, const std::vector<std::string>& names,
                           const jwt::key& key, const jwt::key_set* set, const verify_options& o,
                           const decryption& d, std::error_code& ec, jwt::failure& why) {
  namespace p = jwt::params;
  const std::uint32_t leeway = o.given("--leeway") ? parse_leeway(o.leeway) : 0;
  const auto iat = o.given("--max-age") ? p::max_age(std::chrono::seconds(parse_max_age(o.max_age)))
                                        : p::check_iat(false);
  const auto with_key = [&](auto&& key_holder, auto&&... expectations) {
    const auto build = [&](auto&&... layer) {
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
                            expectations...,
                            layer...};
      return v.decode(token, ec, p::explain(why));
    };
    if (d.key == nullptr) {
      return build();
    }
    const auto opened = [&](auto&&... zip) {
      return build(p::decryption_key(*d.key), p::key_managements(d.algs),
                   p::content_encryptions(d.encs), p::max_pbes2_count(d.max_pbes2_count), zip...);
    };
    return d.zip ? opened(p::allow_zip(d.zip_max)) : opened();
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
  const auto with_iss = [&](auto&&... hs) {
    return o.iss.empty() ? with_aud(hs...) : with_aud(hs..., p::issuers(o.iss));
  };
  return o.given("--profile") ? with_iss(profile_of(o)) : with_iss();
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
  // Null appears only for a refused token with no decoded claims. A valid token whose payload is
  // empty still reports an empty object.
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
  if (o.given("--profile")) {
    (void)profile_of(o);
  } else if (o.given("--client-id") || o.given("--nonce")) {
    throw usage_error("--client-id and --nonce go with --profile");
  }
  decryption layer = decryption_of(o);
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
      const fetch_options f =
          jwks_fetch_options({o.jwks, o.cacert, o.connect_timeout, o.timeout, o.given});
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

  // Each --decrypt-key in turn, until one opens the encrypted token.
  std::vector<jwt::key> decryption_keys;
  for (const auto& file : o.decrypt_keys) {
    key_options source;
    source.file = file;
    std::vector<const jwt::key_management_info*> rows;
    for (const auto& name : layer.algs) {
      rows.push_back(&parse_key_management(name, "--decrypt-alg"));
    }
    decryption_keys.push_back(encryption_key(rows, read_key(source), /*decrypting=*/true));
  }

  std::error_code ec;
  jwt::failure why;
  jwt::jwt_object decoded;
  try {
    std::size_t next = 0;
    do {
      layer.key = next < decryption_keys.size() ? &decryption_keys[next] : nullptr;
      ++next;
      ec.clear();
      why = jwt::failure();
      decoded = verify_one(token, names, key, with_set ? &set : nullptr, o, layer, ec, why);
    } while (next < decryption_keys.size() &&
             (ec == jwt::JweErrc::DecryptionFailed || ec == jwt::JweErrc::KeyUnfit));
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
    // A profile's "typ" is required: no option accepts a token without one.
    const bool profile_typ = o.given("--profile") && why.code == jwt::DecodeErrc::TypeHeaderMissing;
    // Five segments: an encrypted token, which verify opens with its key.
    const bool encrypted =
        o.decrypt_keys.empty() && std::count(token.begin(), token.end(), '.') == 4;
    if (!o.decrypt_keys.empty() && ec.category() == jwt::get_jwe_category()) {
      // The encrypted layer refused it: in decrypt's words, with the options
      // of verify that widen it.
      jwe_allowed allowed;
      allowed.algs = o.decrypt_algs.empty() ? std::vector<std::string>() : layer.algs;
      allowed.encs = layer.encs;
      allowed.zip_max = o.zip_max;
      allowed.max_pbes2_count = std::to_string(layer.max_pbes2_count);
      allowed.alg_option = "--decrypt-alg";
      const bool signed_only =
          ec == jwt::JweErrc::Malformed && std::count(token.begin(), token.end(), '.') == 2;
      std::cerr << "jwt: token refused: " << printable(ec.message())
                << (signed_only ? std::string(" (the token is signed, not encrypted: "
                                              "--decrypt-key takes encrypted tokens only)")
                                : jwe_refusal_detail(ec, token, allowed))
                << "\n";
      return exit_refused;
    }
    std::cerr << "jwt: "
              << (profile_typ ? "token refused: " + printable(why.code.message()) + " (" +
                                    failure_detail(why, now_seconds()) + ")"
                              : refusal_text(why, now_seconds()))
              << (encrypted ? "; it is an encrypted token: give its key with --decrypt-key "
                              "FILE, or open it with jwt decrypt"
                            : "")
              << "\n";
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
