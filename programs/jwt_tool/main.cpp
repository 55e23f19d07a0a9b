// jwt - encode, decode and verify JSON Web Tokens from the shell.
//
//   jwt encode --key secret.bin sub=alice admin=true --exp +15m
//   jwt decode TOKEN
//   jwt verify --alg ES256 --key ec256_public.pem TOKEN
//
// Keys never travel on the command line (every user of the machine can read
// it in the process list): they come from a file (--key), an environment
// variable (--secret-env) or standard input (--secret-stdin), and nothing the
// tool prints contains them. Exit statuses: see jwt_tool::exit_status.
//
// The tool uses the library's public interface only.
#include "cli_support.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <jwt/jwt.hpp>

#ifndef JWT_TOOL_VERSION
#define JWT_TOOL_VERSION "0"
#endif

namespace {

using namespace jwt_tool;
using json = nlohmann::json;

/// Key files and token input larger than this are refused rather than read.
constexpr std::size_t max_key_bytes = 1 << 20;
constexpr std::size_t max_token_bytes = 16 << 20;

std::string in_quotes(const std::string& text) {
  return "\"" + text + "\"";
}

std::string name_of(jwt::algorithm alg) {
  const jwt::string_view name = jwt::alg_to_str(alg);
  return alg == jwt::algorithm::NONE ? "none" : std::string(name.data(), name.size());
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// --- Input ------------------------------------------------------------------

/// Reads a stream to its end; `what` names it in messages.
std::string read_all(std::FILE* in, std::size_t limit, const std::string& what) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    data.append(buffer, n);
    if (data.size() > limit) {
      throw input_error(what + " is larger than " + std::to_string(limit) + " bytes");
    }
    if (n < sizeof buffer) {
      if (std::ferror(in)) {
        throw input_error("cannot read " + what + ": " + std::strerror(errno));
      }
      return data;
    }
  }
}

std::string read_file(const std::string& path, std::size_t limit, const std::string& what) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    throw input_error("cannot read " + what + ": " + std::strerror(errno));
  }
  try {
    std::string data = read_all(in, limit, what);
    std::fclose(in);
    return data;
  } catch (...) {
    std::fclose(in);
    throw;
  }
}

/// Where the key comes from; at most one of the three is set.
struct key_options {
  std::string file;
  std::string env;
  bool from_stdin = false;

  bool given() const { return !file.empty() || !env.empty() || from_stdin; }
};

/// Key bytes and a description of their source for messages (never the bytes).
struct key_material {
  std::string bytes;
  std::string origin;
  bool from_file = false;
};

/// An HMAC secret from a file is used exactly; a text file that ends with a
/// newline (written with echo) almost always holds a secret without it, so
/// say so, without showing anything of the key.
jwt::key secret_key(const key_material& key) {
  if (key.from_file && key.bytes.size() > 1 && key.bytes.back() == '\n' &&
      std::all_of(key.bytes.begin(), key.bytes.end() - 1,
                  [](char c) { return c >= 0x20 && c < 0x7f; })) {
    std::cerr << "jwt: note: the final newline of " << key.origin
              << " is part of the HMAC secret (write the file with printf '%s', not echo)\n";
  }
  return jwt::key::secret(key.bytes);
}

key_material read_key(const key_options& opts) {
  key_material key;
  if (!opts.file.empty()) {
    key.origin = "key file " + in_quotes(opts.file);
    key.from_file = true;
    key.bytes = read_file(opts.file, max_key_bytes, key.origin);
  } else if (!opts.env.empty()) {
    key.origin = "environment variable " + opts.env;
    const char* value = std::getenv(opts.env.c_str());
    if (value == nullptr) {
      throw input_error(key.origin + " is not set");
    }
    key.bytes = value;
  } else {
    key.origin = "the secret on standard input";
    key.bytes = read_all(stdin, max_key_bytes, key.origin);
    // One final line ending is not part of the secret, so that
    // `echo "$S" | jwt ... --secret-stdin` and `--secret-env S` agree.
    if (!key.bytes.empty() && key.bytes.back() == '\n') {
      key.bytes.pop_back();
      if (!key.bytes.empty() && key.bytes.back() == '\r') {
        key.bytes.pop_back();
      }
    }
  }
  if (key.bytes.empty()) {
    throw input_error(key.origin + " is empty");
  }
  return key;
}

/// Why a PEM text is not the key that was asked for, from its armour lines.
std::string pem_hint(const std::string& pem, bool want_private) {
  if (pem.find("ENCRYPTED PRIVATE KEY") != std::string::npos) {
    return "; encrypted keys are not supported, decrypt it first (openssl pkey)";
  }
  const bool has_private = pem.find("PRIVATE KEY-----") != std::string::npos;
  const bool has_public = pem.find("PUBLIC KEY-----") != std::string::npos;
  if (want_private && has_public && !has_private) {
    return "; it holds a public key, signing needs the private key";
  }
  if (!want_private && has_private) {
    return "; it holds a private key, verifying needs the public key (openssl pkey -pubout)";
  }
  if (pem.find("CERTIFICATE-----") != std::string::npos) {
    return "; it holds a certificate, give the public key (openssl x509 -pubkey -noout)";
  }
  return "";
}

jwt::key signing_key(jwt::algorithm alg, const key_material& key) {
  if (is_hmac(alg)) {
    if (looks_like_pem(key.bytes)) {
      throw input_error(key.origin + " holds a PEM key, but " + name_of(alg) +
                        " signs with a shared secret: give the raw secret bytes");
    }
    return secret_key(key);
  }
  if (!looks_like_pem(key.bytes)) {
    throw input_error(key.origin + " holds no PEM text; " + name_of(alg) +
                      " signs with a PEM private key");
  }
  std::error_code ec;
  jwt::key k = jwt::key::private_pem(key.bytes, ec);
  if (ec) {
    throw input_error(key.origin + " holds no usable PEM private key (" + ec.message() + ")" +
                      pem_hint(key.bytes, true));
  }
  return k;
}

jwt::key verification_key(const std::vector<jwt::algorithm>& algs, const key_material& key) {
  bool any_hmac = false;
  bool any_pem = false;
  std::string names;
  for (const auto alg : algs) {
    (is_hmac(alg) ? any_hmac : any_pem) = true;
    names += (names.empty() ? "" : ", ") + name_of(alg);
  }
  if (!looks_like_pem(key.bytes)) {
    if (!any_hmac) {
      throw input_error(key.origin + " holds no PEM text; " + names +
                        (algs.size() == 1 ? " verifies" : " verify") + " with a PEM public key");
    }
    return secret_key(key);
  }
  if (!any_pem) {
    throw input_error(key.origin + " holds a PEM key, but " + names +
                      (algs.size() == 1 ? " verifies" : " verify") +
                      " with a shared secret: give the raw secret bytes");
  }
  std::error_code ec;
  jwt::key k = jwt::key::public_pem(key.bytes, ec);
  if (ec) {
    throw input_error(key.origin + " holds no usable PEM public key (" + ec.message() + ")" +
                      pem_hint(key.bytes, false));
  }
  return k;
}

/// The token from the argument, or from standard input for "-" or no argument.
std::string read_token(bool given, const std::string& argument, bool secret_from_stdin) {
  if (given && argument != "-") {
    std::string token(trim(argument));
    if (token.empty()) {
      throw usage_error("the token argument is empty");
    }
    return token;
  }
  if (secret_from_stdin) {
    throw usage_error("the token and the secret cannot both come from standard input: pass the "
                      "token as an argument, or the key with --key FILE or --secret-env NAME");
  }
  if (!given && ::isatty(STDIN_FILENO) == 1) {
    throw usage_error("no token: pass it as an argument, or pipe it to standard input");
  }
  std::string token(trim(read_all(stdin, max_token_bytes, "standard input")));
  if (token.empty()) {
    throw usage_error("no token on standard input");
  }
  return token;
}

// --- encode -------------------------------------------------------------------

struct encode_options {
  std::string alg = "HS256";
  key_options key;
  std::vector<std::string> claims;
  std::string claims_json;
  std::string iss, sub, aud, jti, exp, nbf;
  bool iat = false;
  CLI::App* app = nullptr;
};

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
    if (o.app->count(s.option) != 0) {
      claims.add(s.name, s.value, s.option);
    }
  }
  if (o.iat) {
    claims.add("iat", now, "--iat");
  }
  if (o.app->count("--exp") != 0) {
    claims.add("exp", parse_time(o.exp, now, "--exp"), "--exp");
  }
  if (o.app->count("--nbf") != 0) {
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

// --- decode -------------------------------------------------------------------

/// A decoded segment: its JSON value if it is JSON, and why it is no JSON
/// object if it is none.
struct segment {
  bool parsed = false;
  json value;
  std::string error;
  std::vector<std::string> repeated;
};

segment decode_segment(jwt::string_view text, const char* name) {
  segment s;
  const std::string bytes = jwt::base64_uri_decode(text.data(), text.size());
  s.parsed = parse_json_bounded(bytes, s.value, s.error, &s.repeated);
  if (!s.parsed) {
    s.error =
        std::string("the ") + name + " segment is not Base64URL-encoded JSON (" + s.error + ")";
  } else if (!s.value.is_object()) {
    s.error = std::string("the ") + name + " is not a JSON object but " + s.value.type_name();
  }
  return s;
}

void print_times(const json& claims, std::int64_t now) {
  if (!claims.is_object()) {
    return;
  }
  bool heading = false;
  for (const char* name : {"exp", "nbf", "iat"}) {
    const auto it = claims.find(name);
    if (it == claims.end()) {
      continue;
    }
    if (!heading) {
      std::cout << "\nTimes (UTC):\n";
      heading = true;
    }
    std::cout << "  " << name << "  ";
    const auto seconds = numeric_date(*it);
    const auto date = seconds ? format_utc(*seconds) : std::nullopt;
    if (!seconds) {
      std::cout << "not a NumericDate";
    } else if (!date) {
      std::cout << "beyond the year 9999";
    } else {
      std::cout << *date << "  " << describe_offset(*seconds - now);
    }
    std::cout << "\n";
  }
}

int run_decode(bool given, const std::string& argument) {
  const std::string token = read_token(given, argument, false);
  const auto dots = std::count(token.begin(), token.end(), '.');
  if (dots < 2) {
    std::cerr << "jwt: malformed token: a token is three segments joined by \".\", this text has "
              << dots + 1 << "\n";
    return exit_refused;
  }
  const auto parts = jwt::jwt_object::three_parts(token);
  const segment header = decode_segment(parts[0], "header");
  const segment claims = decode_segment(parts[1], "payload");

  if (header.parsed) {
    std::cout << "Header:\n" << json_text(header.value) << "\n";
  }
  if (claims.parsed) {
    std::cout << (header.parsed ? "\n" : "") << "Claims:\n" << json_text(claims.value) << "\n";
  }
  // A token whose header or payload is no JSON object is reported as
  // malformed after whatever part of it could be shown.
  for (const segment* s : {&header, &claims}) {
    if (!s->error.empty()) {
      std::cout.flush();
      std::cerr << "jwt: malformed token: " << s->error << "\n";
      return exit_refused;
    }
  }

  print_times(claims.value, now_seconds());
  for (const auto& name : claims.repeated) {
    std::cout << "\nNote: the payload names the claim " << json_line(json(name))
              << " more than once.\n";
  }
  std::cout << "\nSignature: ";
  if (parts[2].empty()) {
    std::cout << "empty\n";
  } else {
    std::cout << parts[2].size() << " characters\n";
  }

  // What the library makes of the token before a key is involved: its shape,
  // header and payload (claims are not checked here).
  std::error_code ec;
  (void)jwt::decode(token,
                    jwt::params::algorithms({"none", "HS256", "HS384", "HS512", "RS256", "RS384",
                                             "RS512", "ES256", "ES384", "ES512"}),
                    ec, jwt::params::verify(false));
  if (ec == jwt::AlgorithmErrc::NoneAlgorithmUsed) {
    std::cout << "Note: the token is unsigned (alg none); jwt verify never accepts it.\n";
  } else if (ec && ec != jwt::DecodeErrc::KeyNotPresent) {
    std::cout << "Note: jwt verify refuses this token whatever the key: " << ec.message() << ".\n";
  }
  std::cout << "\nNOT VERIFIED: neither the signature nor any claim (exp, nbf, iss, aud) was "
               "checked. Use jwt verify to check a token.\n";
  return exit_ok;
}

// --- verify -------------------------------------------------------------------

struct verify_options {
  std::vector<std::string> algs;
  key_options key;
  std::string iss, aud, leeway, token;
  bool no_claims = false;
  CLI::App* app = nullptr;
};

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

int run_verify(const verify_options& o) {
  std::vector<jwt::algorithm> algs;
  std::vector<std::string> names;
  for (const auto& name : o.algs) {
    algs.push_back(parse_algorithm(name, /*allow_none=*/false));
    names.push_back(name_of(algs.back()));
  }
  const std::uint32_t leeway = o.app->count("--leeway") != 0 ? parse_leeway(o.leeway) : 0;
  if (!o.key.given()) {
    throw usage_error("verify needs a key: --key FILE, --secret-env NAME or --secret-stdin");
  }
  // The token first: the stdin conflict is a usage error, found before any input is read.
  const std::string token = read_token(o.app->count("token") != 0, o.token, o.key.from_stdin);
  const jwt::key key = verification_key(algs, read_key(o.key));

  std::error_code ec;
  jwt::jwt_object decoded;
  try {
    const auto decode = [&](auto&&... expectations) {
      return jwt::decode(token, jwt::params::algorithms(names), ec, jwt::params::key(key),
                         jwt::params::verify(!o.no_claims), jwt::params::leeway(leeway),
                         std::forward<decltype(expectations)>(expectations)...);
    };
    const bool iss = o.app->count("--iss") != 0;
    const bool aud = o.app->count("--aud") != 0;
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

// --- Command line ---------------------------------------------------------------

void add_key_options(CLI::App* cmd, key_options& key, const char* purpose) {
  auto* file = cmd->add_option("-k,--key", key.file,
                               std::string("file with the ") + purpose +
                                   ": PEM text, or the raw HMAC secret bytes (used exactly)")
                   ->type_name("FILE");
  auto* env = cmd->add_option("--secret-env", key.env,
                              "environment variable holding the key (HMAC secret or PEM text)")
                  ->type_name("NAME");
  auto* in = cmd->add_flag("--secret-stdin", key.from_stdin,
                           "read the key from standard input (one final newline is dropped)");
  file->excludes(env, in);
  env->excludes(in);
}

} // namespace

int main(int argc, char** argv) {
  CLI::App app{"jwt: encode, decode and verify JSON Web Tokens.\n"
               "Keys are read from a file, an environment variable or standard input, "
               "never from the command line.",
               "jwt"};
  app.set_version_flag("--version", "jwt " JWT_TOOL_VERSION);
  app.require_subcommand(1);
  app.footer("Exit status: 0 success; 1 token refused or malformed; 2 usage error; "
             "3 unusable key, file or variable.");

  encode_options enc;
  CLI::App* encode = app.add_subcommand("encode", "sign claims into a compact token");
  enc.app = encode;
  encode
      ->add_option("claims", enc.claims,
                   "claims as name=value; a value that is a JSON number, true, false, null, "
                   "object or array is stored as that, anything else as a string")
      ->type_name("NAME=VALUE");
  encode
      ->add_option("-a,--alg", enc.alg,
                   "signing algorithm: " + known_algorithm_names(true) + " (default HS256)")
      ->type_name("ALG");
  add_key_options(encode, enc.key, "signing key");
  encode
      ->add_option("--claims-json", enc.claims_json,
                   "claims as a JSON object text, or @FILE to read it from a file")
      ->type_name("JSON|@FILE");
  encode->add_option("--iss", enc.iss, "issuer claim")->type_name("TEXT");
  encode->add_option("--sub", enc.sub, "subject claim")->type_name("TEXT");
  encode->add_option("--aud", enc.aud, "audience claim")->type_name("TEXT");
  encode->add_option("--jti", enc.jti, "token id claim")->type_name("TEXT");
  encode->add_flag("--iat", enc.iat, "issued-at claim: now");
  encode
      ->add_option("--exp", enc.exp,
                   "expiry: a NumericDate, or relative to now such as +15m, +1h, +7d")
      ->type_name("TIME");
  encode
      ->add_option("--nbf", enc.nbf,
                   "not-before: a NumericDate, or relative to now such as -30s, +1h")
      ->type_name("TIME");

  std::string decode_token;
  CLI::App* decode =
      app.add_subcommand("decode", "show a token's header and claims without verifying anything");
  decode->add_option("token", decode_token, "the token; - or nothing reads standard input")
      ->type_name("TOKEN|-");

  verify_options ver;
  CLI::App* verify = app.add_subcommand(
      "verify", "check a token's algorithm, signature and claims; print its claims if valid");
  ver.app = verify;
  verify->add_option("token", ver.token, "the token; - or nothing reads standard input")
      ->type_name("TOKEN|-");
  verify
      ->add_option("-a,--alg", ver.algs,
                   "an accepted algorithm (repeat for more): " + known_algorithm_names(false))
      ->required()
      ->allow_extra_args(false)
      ->type_name("ALG");
  add_key_options(verify, ver.key, "verification key");
  verify->add_option("--iss", ver.iss, "the issuer the token must name")->type_name("TEXT");
  verify->add_option("--aud", ver.aud, "the audience the token must name")->type_name("TEXT");
  verify
      ->add_option("--leeway", ver.leeway,
                   "tolerance for exp and nbf: seconds, or 30s, 5m, 1h (default 0)")
      ->type_name("DURATION");
  verify->add_flag("--no-claims", ver.no_claims,
                   "check only the algorithm and the signature, not exp, nbf, iss or aud");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? exit_ok : exit_usage;
  }

  try {
    if (encode->parsed()) {
      return run_encode(enc);
    }
    if (decode->parsed()) {
      return run_decode(decode->count("token") != 0, decode_token);
    }
    return run_verify(ver);
  } catch (const usage_error& e) {
    std::cerr << "jwt: " << e.what() << "\n";
    return exit_usage;
  } catch (const input_error& e) {
    std::cerr << "jwt: " << e.what() << "\n";
    return exit_input;
  } catch (const std::exception& e) {
    std::cerr << "jwt: error: " << e.what() << "\n";
    return exit_input;
  }
}
