// encode.cpp - jwt encode: claims from every source into one signed token.
#include "tool.hpp"

#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

namespace {

/// key_hint says which key an asymmetric algorithm signs with, from its row:
/// "ES256 signs with an EC private key on P-256".
std::string key_hint(const jwt::algorithm_info& row) {
  std::string key;
  // Families without a case, HMAC among them, give empty text, which run_encode reads as no hint.
  switch (row.family) {
  case jwt::alg_family::rsa:
    key = "an RSA private key of 2048 bits or more";
    break;
  case jwt::alg_family::rsa_pss:
    key = "an RSA or RSA-PSS private key of 2048 bits or more";
    break;
  case jwt::alg_family::ecdsa:
    key = std::string("an EC private key on ") + row.curve_name;
    break;
  case jwt::alg_family::eddsa:
    // A row without a curve name accepts either Edwards curve; a row with one names just that
    // curve.
    key = row.curve_name == nullptr ? std::string("an Ed25519 or Ed448 private key")
                                    : std::string("an ") + row.curve_name + " private key";
    break;
  default:
    return std::string();
  }
  return std::string(row.name) + " signs with " + key;
}

/// ecdsa_curves pairs each ECDSA algorithm with its curve: "ES256 signs with
/// P-256, ES384 with P-384, ES512 with P-521".
std::string ecdsa_curves() {
  std::string text;
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    if (row.family == jwt::alg_family::ecdsa) {
      // The right side is built in full before it is appended, so both tests of text.empty() see
      // the same state. The first row therefore gets "signs with" and no comma, and later rows get
      // a comma and the short "with".
      text += (text.empty() ? "" : ", ") + std::string(row.name) +
              (text.empty() ? " signs with " : " with ") + row.curve_name;
    }
  }
  return text;
}

/// header_set collects the header members of --kid, --header, --typ and
/// --no-typ. Names are compared exactly, as the library does for header
/// members; a name given twice is a usage_error. "typ" must be text.
class header_set {
 public:
  // The checks run before anything is stored, so a refused member leaves the set unchanged. "alg"
  // is barred because the token is constructed with the algorithm, and a second source could
  // contradict it.
  void add(std::string name, json value, const std::string& origin) {
    if (name == "alg") {
      throw usage_error("header member \"alg\" from " + origin +
                        " is the algorithm: set it with --alg");
    }
    if (name == "typ" && !value.is_string()) {
      throw usage_error("header member \"typ\" from " + origin + " must be text");
    }
    // dump() throws type_error on text that is not valid UTF-8, so a trial run finds bad names and
    // values here, where the origin is still known. The message itself prints the name with bad
    // bytes replaced, or it would throw again.
    try {
      (void)json(name).dump();
      (void)value.dump();
    } catch (const json::type_error&) {
      throw usage_error("header member " +
                        json(name).dump(-1, ' ', true, json::error_handler_t::replace) + " from " +
                        origin + " is not valid UTF-8");
    }
    // A linear search keeps the members in the order given, and the index also finds the origin of
    // the earlier one for the message.
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].first == name) {
        throw usage_error("header member " + in_quotes(name) + " is given twice (" + origins_[i] +
                          " and " + origin + ")");
      }
    }
    members_.emplace_back(std::move(name), std::move(value));
    origins_.push_back(origin);
  }

  const std::vector<std::pair<std::string, json>>& members() const noexcept { return members_; }

 private:
  std::vector<std::pair<std::string, json>> members_;
  // Runs parallel to members_: origins_[i] says where members_[i] came from, so add() must extend
  // both together.
  std::vector<std::string> origins_;
};

/// header_members gathers the header options of `o`.
std::vector<std::pair<std::string, json>> header_members(const encode_options& o) {
  header_set headers;
  if (o.given("--kid")) {
    headers.add("kid", o.kid, "--kid");
  }
  if (o.given("--typ")) {
    headers.add("typ", o.typ, "--typ");
  }
  for (const auto& argument : o.headers) {
    // Only the first "=" splits, so "x=a=b" is the member "x" with the value text "a=b". An empty
    // value is passed on to claim_value; an empty name is refused.
    const auto eq = argument.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw usage_error("malformed header member " + in_quotes(argument) +
                        (eq == 0 ? ": the name before \"=\" is empty" : ": expected name=value"));
    }
    headers.add(argument.substr(0, eq), claim_value(std::string_view(argument).substr(eq + 1)),
                "--header " + in_quotes(argument));
  }
  // Tested after all sources are gathered, so it catches a "typ" from --typ as well as one from
  // --header.
  if (o.no_typ) {
    for (const auto& member : headers.members()) {
      if (member.first == "typ") {
        throw usage_error("--no-typ and a \"typ\" header member exclude each other");
      }
    }
  }
  return headers.members();
}

} // namespace

int run_encode(const encode_options& o) {
  const jwt::algorithm alg = parse_algorithm(o.alg, /*allow_none=*/true);
  // Read once, so that iat, exp and nbf are all worked out from the same instant.
  const std::int64_t now = now_seconds();

  claim_set claims;
  if (!o.claims_json.empty()) {
    // A leading "@" means a file name follows; the text read and the text typed then go through
    // the same parser.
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
  // The value member is a reference into o, so nothing is copied, and o outlives the table. The
  // option text serves both to ask whether it was given and as the origin for messages.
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

  const auto headers = header_members(o);

  jwt::jwt_object token{jwt::params::algorithm(alg)};
  // The removal comes before the loop over the given headers. header_members has already refused
  // --no-typ with a "typ" member, so the loop cannot bring it back.
  if (o.no_typ) {
    token.remove_header("typ");
  }
  for (const auto& [name, value] : headers) {
    token.add_header(name, value, true);
  }
  std::string origin;
  std::string held; // what kind of key signs, as the library names it
  if (alg == jwt::algorithm::NONE) {
    // A key together with "none" is refused rather than ignored, so that nobody takes the unsigned
    // token for a signed one.
    if (o.key.given() || !o.key_uri.empty()) {
      throw usage_error("the none algorithm signs with no key: drop the key option, or choose "
                        "a signing algorithm with --alg");
    }
  } else if (!o.key_uri.empty()) {
    // held stays empty in this branch, and the error text below then leaves out what the key
    // holds.
    const jwt::key k = uri_signing_key(alg, o.key_uri);
    token.secret(k);
    origin = uri_origin(o.key_uri);
  } else {
    if (!o.key.given()) {
      throw usage_error(name_of(alg) +
                        " needs a key: --key FILE, --secret-env NAME or --secret-stdin");
    }
    const key_material key = read_key(o.key);
    const jwt::key k = signing_key(alg, key);
    held = jwt::detail::key_description(k);
    token.secret(k);
    origin = key.origin;
    // A JWK's kid names the key for the verifier, unless a kid was given.
    if (!k.kid().empty()) {
      token.header().add_header("kid", k.kid());
    }
  }
  for (const auto& [name, value] : claims.claims()) {
    token.add_claim(name, value);
  }

  std::error_code ec;
  const std::string compact = token.signature(ec);
  if (ec) {
    // The library binds each ES algorithm to its curve (RFC 7518 pairs them)
    // and refuses a key on another with InvalidKeyErr.
    const jwt::algorithm_info* row = jwt::algorithm_row(alg);
    // The curve case leaves first with its own text. For ES256 with a P-384 key it says that the
    // curve is not P-256 and lists the pairs from ecdsa_curves. The row pointer is tested before
    // it is used.
    if (ec == jwt::AlgorithmErrc::InvalidKeyErr && row != nullptr &&
        row->family == jwt::alg_family::ecdsa) {
      throw input_error("cannot sign with " + name_of(alg) + " using " + origin +
                        ": its curve is not " + row->curve_name + " (" + ecdsa_curves() + ")");
    }
    std::string hint;
    // A hint about key types helps only when the key was the trouble, and an HMAC secret has no
    // type to name.
    if ((ec == jwt::AlgorithmErrc::SigningErr || ec == jwt::AlgorithmErrc::InvalidKeyErr) &&
        row != nullptr && !is_hmac(alg)) {
      hint = key_hint(*row);
      // Three outcomes: no hint at all, the hint alone when the key's kind is not known, or the
      // kind held followed by the hint.
      hint = hint.empty()   ? hint
             : held.empty() ? "; " + hint
                            : "; it holds " + held + ", and " + hint;
    }
    throw input_error("cannot sign with " + name_of(alg) + " using " + origin + ": " +
                      ec.message() + hint);
  }
  std::cout << compact << "\n";
  return exit_ok;
}

} // namespace jwt_tool
