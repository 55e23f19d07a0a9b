// jws_sign.cpp - jwt jws sign: any payload into a compact JWS (attached,
// detached, unencoded) or a JWS JSON serialization with one or more signers.
#include "tool.hpp"

#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <jwt/jws.hpp>
#include <jwt/jws_json.hpp>
#include <jwt/jws_stream.hpp>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

namespace {

/// One signature to make: the algorithm, its key and the key's source.
struct signer {
  jwt::algorithm alg = jwt::algorithm::NONE;
  jwt::key key;
  std::string origin;
  /// The protected header members of this signer ("alg" aside).
  json members = json::object();
};

/// common_members reads every --header NAME=VALUE, values as for claims.
/// "alg", "b64" and "crit" belong to options of their own; a name given
/// twice is a usage_error, and so is a "typ" that is not text.
json common_members(const std::vector<std::string>& arguments) {
  json members = json::object();
  for (const auto& argument : arguments) {
    header_argument member = parse_header_argument(argument);
    const std::string& name = member.name;
    const std::string& origin = member.origin;
    if (name == "alg") {
      throw usage_error("header member \"alg\" from " + origin +
                        " is the algorithm: set it with --alg");
    }
    if (name == "b64" || name == "crit") {
      throw usage_error("header member " + in_quotes(name) + " from " + origin +
                        " is written by the tool: use --unencoded for \"b64\": false");
    }
    if (name == "typ" && !member.value.is_string()) {
      throw usage_error("header member \"typ\" from " + origin + " must be text");
    }
    check_header_utf8(member);
    if (members.contains(name)) {
      throw usage_error("header member " + in_quotes(name) + " is given twice");
    }
    members[name] = std::move(member.value);
  }
  return members;
}

/// count says "1 key", "2 keys".
std::string count(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

/// One key source: key text (a file, a variable or standard input) or an
/// OpenSSL store URI.
struct key_source {
  key_options text;
  std::string uri;
};

/// The key sources in signer order: each --key FILE, each --key-uri, or the
/// one --secret-env or --secret-stdin.
std::vector<key_source> key_sources(const jws_sign_options& o) {
  std::vector<key_source> sources;
  for (const auto& file : o.key_files) {
    key_source k;
    k.text.file = file;
    sources.push_back(k);
  }
  for (const auto& uri : o.key_uris) {
    key_source k;
    k.uri = uri;
    sources.push_back(k);
  }
  if (!o.key.env.empty() || o.key.from_stdin) {
    key_source k;
    k.text = o.key;
    k.text.file.clear();
    sources.push_back(k);
  }
  return sources;
}

/// signers_of pairs the i-th --alg with the i-th key (one key alone signs
/// with HS256 unless --alg says otherwise) and adds each signer's "kid":
/// the i-th --kid, or else a JWK key's own.
std::vector<signer> signers_of(const jws_sign_options& o, const json& members) {
  const std::vector<key_source> sources = key_sources(o);
  if (sources.empty()) {
    throw usage_error(
        "jws sign needs a key: --key FILE, --key-uri URI, --secret-env NAME or --secret-stdin");
  }
  std::vector<std::string> algs = o.algs;
  if (algs.empty()) {
    algs.push_back("HS256");
  }
  if (algs.size() != sources.size()) {
    throw usage_error(
        "each key signs with the --alg in its place: " + count(sources.size(), "key") + " and " +
        count(algs.size(), "algorithm") + " given");
  }
  if (!o.kids.empty() && o.kids.size() != sources.size()) {
    throw usage_error("--kid names the key in its place: " + count(sources.size(), "key") +
                      " and " + std::to_string(o.kids.size()) + " --kid given");
  }
  if (!o.kids.empty() && members.contains("kid")) {
    throw usage_error("header member \"kid\" is given twice (--kid and --header)");
  }
  std::vector<jwt::algorithm> parsed;
  for (const auto& name : algs) {
    parsed.push_back(parse_algorithm(name, /*allow_none=*/false));
  }
  std::vector<signer> out;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    signer s;
    s.alg = parsed[i];
    if (sources[i].uri.empty()) {
      const key_material key = read_key(sources[i].text);
      s.key = signing_key(s.alg, key);
      s.origin = key.origin;
    } else {
      s.key = uri_signing_key(s.alg, sources[i].uri);
      s.origin = uri_origin(sources[i].uri);
    }
    s.members = members;
    if (!o.kids.empty()) {
      s.members["kid"] = o.kids[i];
    } else if (!s.key.kid().empty() && !members.contains("kid")) {
      s.members["kid"] = s.key.kid();
    }
    out.push_back(std::move(s));
  }
  return out;
}

/// key_hint says which key an asymmetric algorithm signs with, as encode
/// says it: "; RS256 signs with an RSA private key of 2048 bits or more".
std::string key_hint(const jwt::algorithm_info& row) {
  switch (row.family) {
  case jwt::alg_family::rsa:
    return "; " + std::string(row.name) + " signs with an RSA private key of 2048 bits or more";
  case jwt::alg_family::rsa_pss:
    return "; " + std::string(row.name) +
           " signs with an RSA or RSA-PSS private key of 2048 bits or more";
  case jwt::alg_family::eddsa:
    return "; " + std::string(row.name) + " signs with " +
           (row.curve_name == nullptr ? std::string("an Ed25519 or Ed448 private key")
                                      : std::string("an ") + row.curve_name + " private key");
  default:
    return "";
  }
}

/// sign_failure is the input_error for a signing that the library refused,
/// with encode's hints: the curve each ECDSA algorithm takes, the key each
/// other asymmetric one takes.
input_error sign_failure(const signer& s, const std::error_code& ec) {
  if (ec == jwt::DecodeErrc::UnencodedPayloadHasDot) {
    return input_error("the payload holds a \".\", which an unencoded compact JWS cannot carry: "
                       "add --detached");
  }
  const std::string what = "cannot sign with " + name_of(s.alg) + " using " + s.origin + ": ";
  const jwt::algorithm_info* row = jwt::algorithm_row(s.alg);
  if (ec == jwt::AlgorithmErrc::InvalidKeyErr && row != nullptr &&
      row->family == jwt::alg_family::ecdsa) {
    std::string curves;
    for (const jwt::algorithm_info& r : jwt::signing_algorithms()) {
      if (r.family == jwt::alg_family::ecdsa) {
        curves += (curves.empty() ? "" : ", ") + std::string(r.name) +
                  (curves.empty() ? " signs with " : " with ") + r.curve_name;
      }
    }
    return input_error(what + "its curve is not " + row->curve_name + " (" + curves + ")");
  }
  const bool key_refused =
      ec == jwt::AlgorithmErrc::SigningErr || ec == jwt::AlgorithmErrc::InvalidKeyErr;
  return input_error(what + ec.message() +
                     (key_refused && row != nullptr ? key_hint(*row) : std::string()));
}

/// The form that --json names.
jwt::jws_json_form json_form(const std::string& name) {
  if (name == "flattened") {
    return jwt::jws_json_form::flattened;
  }
  if (name == "general") {
    return jwt::jws_json_form::general;
  }
  throw usage_error("--json takes flattened or general, not " + in_quotes(name));
}

/// sign_compact signs the whole payload into one compact JWS.
std::string sign_compact(const signer& s, const std::string& payload, const jws_sign_options& o) {
  namespace p = jwt::params;
  std::error_code ec;
  std::string token =
      jwt::sign_jws(payload, ec, p::algorithm(s.alg), p::key(s.key), p::headers(s.members),
                    p::detached(o.detached), p::b64(!o.unencoded));
  if (ec) {
    throw sign_failure(s, ec);
  }
  return token;
}

/// sign_streamed signs detached content as it is read, in chunks: memory
/// does not grow with it. Returns false, having read nothing, for an
/// algorithm that cannot stream (EdDSA signs the whole message at once).
bool sign_streamed(const signer& s, input_stream& in, const jws_sign_options& o,
                   std::string& token) {
  namespace p = jwt::params;
  std::error_code ec;
  jwt::jws_sign_stream stream(ec, p::algorithm(s.alg), p::key(s.key), p::headers(s.members),
                              p::b64(!o.unencoded));
  if (ec == jwt::AlgorithmErrc::StreamingUnsupported) {
    return false;
  }
  if (ec) {
    throw sign_failure(s, ec);
  }
  progress report(progress::on_terminal(), "read");
  read_chunks(in, report, std::numeric_limits<std::uint64_t>::max(),
              [&stream](std::string_view chunk) { stream.update(chunk); });
  report.finish();
  token = stream.finish(ec);
  if (ec) {
    throw sign_failure(s, ec);
  }
  return true;
}

/// sign_json signs the whole payload once per signer into a JSON form:
/// without its "payload" member with --detached, over the content as it is
/// ("b64": false in every protected header) with --unencoded.
std::string sign_json(const std::vector<signer>& signers, const std::string& payload,
                      jwt::jws_json_form form, const jws_sign_options& o) {
  std::vector<jwt::jws_signer> list;
  for (const auto& s : signers) {
    json members = s.members;
    if (o.unencoded) {
      members["b64"] = false;
    }
    list.push_back({name_of(s.alg), s.key, "", std::move(members), json::object()});
  }
  jwt::jws_json_options layout;
  layout.form = form;
  layout.detached = o.detached;
  std::error_code ec;
  std::string text = jwt::sign_jws_json(payload, list, layout, ec);
  if (ec) {
    // Each signer signs on its own: the first one that the library refuses
    // is found by signing with it alone.
    for (const auto& s : signers) {
      std::error_code one;
      (void)jwt::sign_jws(payload, one, jwt::params::algorithm(s.alg), jwt::params::key(s.key),
                          jwt::params::headers(s.members));
      if (one) {
        throw sign_failure(s, one);
      }
    }
    if (o.unencoded && !o.detached) {
      // The "payload" member is then the content itself, a JSON string.
      throw input_error("the payload is not valid UTF-8, which an unencoded JSON form cannot "
                        "carry: add --detached");
    }
    throw input_error("cannot sign the JSON form: " + ec.message());
  }
  return text;
}

} // namespace

int run_jws_sign(const jws_sign_options& o) {
  const bool as_json = o.given("--json");
  const jwt::jws_json_form form = as_json ? json_form(o.json_form) : jwt::jws_json_form::general;
  const bool payload_from_stdin =
      content_from_stdin("payload", o.given("payload"), o.payload, o.key.from_stdin);
  const json members = common_members(o.headers);
  const std::vector<signer> signers = signers_of(o, members);
  if (signers.size() > 1 && !(as_json && form == jwt::jws_json_form::general)) {
    throw usage_error("several keys sign only the general JSON form: add --json general");
  }

  input_stream in = open_content("payload", payload_from_stdin, o.payload);
  std::string out;
  const bool streamed = !as_json && o.detached && sign_streamed(signers.front(), in, o, out);
  if (!streamed) {
    const std::string payload = read_content(in, max_jws_bytes);
    out =
        as_json ? sign_json(signers, payload, form, o) : sign_compact(signers.front(), payload, o);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return exit_ok;
}

} // namespace jwt_tool
