// encrypt.cpp - jwt encrypt: any plaintext into a compact encrypted token
// for a recipient's key, a shared secret or a password.
#include "tool.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <jwt/jwe.hpp>
#include <jwt/jwe_json.hpp>
#include <jwt/jwe_zip.hpp>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

namespace {

/// The protected header members that options of their own set, and the
/// ones the key management writes.
struct reserved_member {
  const char* name;
  // Continues the sentence "header member NAME from ORIGIN", so each text starts with a verb.
  const char* why;
};
// A name listed here is refused in --header, which keeps a typed value from contradicting the one
// that an option or the key management puts in the token. A further member written that way needs
// a row here.
constexpr reserved_member reserved_members[] = {
    {"alg", "is the key management: set it with --alg"},
    {"enc", "is the content encryption: set it with --enc"},
    {"zip", "is written by the tool: use --zip to compress"},
    {"epk", "is written by the key management"},
    {"apu", "is written by the key management"},
    {"apv", "is written by the key management"},
    {"p2s", "is written by the key management"},
    {"p2c", "is written by the key management: set it with --pbes2-count"},
    {"iv", "is written by the key management"},
    {"tag", "is written by the key management"},
};

/// header_members reads --kid and every --header NAME=VALUE, values as for
/// encode's claims; a name given twice is a usage_error, and so is a "typ"
/// or "cty" that is not text.
json header_members(const encrypt_options& o) {
  // Starts as an empty object, not null, so the result is an object even when no header option is
  // given.
  json members = json::object();
  if (o.given("--kid")) {
    members["kid"] = o.kid;
  }
  for (const auto& argument : o.headers) {
    header_argument member = parse_header_argument(argument);
    // The reference stays usable to the end of the loop body, because only member.value is moved
    // from and the name is left in place.
    const std::string& name = member.name;
    for (const reserved_member& r : reserved_members) {
      if (name == r.name) {
        throw usage_error("header member " + in_quotes(name) + " from " + member.origin + " " +
                          r.why);
      }
    }
    if ((name == "typ" || name == "cty") && !member.value.is_string()) {
      throw usage_error("header member " + in_quotes(name) + " from " + member.origin +
                        " must be text");
    }
    check_header_utf8(member);
    // --kid was stored before the loop, so "--kid a --header kid=b" is caught here too, and the
    // message then names both options.
    if (members.contains(name)) {
      throw usage_error("header member " + in_quotes(name) + " is given twice" +
                        (name == "kid" && o.given("--kid") ? " (--kid and --header)" : ""));
    }
    members[name] = std::move(member.value);
  }
  return members;
}

/// is_jwt_type: a "cty" that names a JWT ("JWT" in any letter case).
bool is_jwt_type(const std::string& cty) {
  // The length is tested first, which makes the three index reads valid. Setting bit 0x20 turns an
  // ASCII capital into its small letter: "J" is 0x4A and becomes 0x6A, "j". A longer type such as
  // "application/jwt" does not match.
  return cty.size() == 3 && (cty[0] | 0x20) == 'j' && (cty[1] | 0x20) == 'w' &&
         (cty[2] | 0x20) == 't';
}

/// pbes2_names lists the PBES2 rows: "PBES2-HS256+A128KW, ...".
std::string pbes2_names() {
  std::string names;
  for (const jwt::key_management_info& row : jwt::key_management_algorithms()) {
    if (row.key_type == jwt::jwe_key_type::password) {
      names += (names.empty() ? "" : ", ") + std::string(row.name);
    }
  }
  return names;
}

} // namespace

// Shared by encryption errors and by jwe_refusal_detail. enc may be null, as when a token names an
// unknown content encryption, and matters only for shared secrets.
std::string jwe_key_hint(const jwt::key_management_info& alg,
                         const jwt::content_encryption_info* enc, bool decrypting) {
  const std::string name(alg.name);
  const std::string half = decrypting ? " private key" : " key";
  switch (alg.key_type) {
  case jwt::jwe_key_type::oct:
    // A row with key_bytes of zero has no length of its own, so the secret must be as long as the
    // content encryption's key. With an enc row of 32 key bytes the text asks for 32 bytes.
    if (alg.key_bytes != 0) {
      return name + " takes a shared secret of " + std::to_string(alg.key_bytes) + " bytes";
    }
    return enc != nullptr ? name + " with " + enc->name + " takes a shared secret of " +
                                std::to_string(enc->key_bytes) + " bytes"
                          : name + " takes a shared secret of the content encryption's length";
  case jwt::jwe_key_type::rsa:
    return name + " takes an RSA" + half + " of 2048 bits or more";
  case jwt::jwe_key_type::ec_or_okp:
    return name + " takes an EC" + half + " on P-256, P-384 or P-521, or an X25519 or X448" + half;
  case jwt::jwe_key_type::password:
    return name + " takes a password: --password-file FILE";
  }
  return "";
}

// Options are checked first, then the key and the plaintext are read, and only then does
// encryption start. Faults in the options are usage_errors, while a key that the library refuses
// is an input_error with a hint.
int run_encrypt(const encrypt_options& o) {
  namespace p = jwt::params;
  if (!o.given("--alg")) {
    throw usage_error("encrypt needs the key management: --alg ALG, one of " +
                      key_management_names());
  }
  const jwt::key_management_info& alg = parse_key_management(o.alg, "--alg");
  const bool as_json = o.given("--json");
  // The value matters only with --json; a compact token ignores it.
  jwt::jwe_json_form form = jwt::jwe_json_form::general;
  if (as_json && o.json_form == "flattened") {
    form = jwt::jwe_json_form::flattened;
  } else if (as_json && o.json_form != "general") {
    throw usage_error("--json takes flattened or general, not " + in_quotes(o.json_form));
  }
  const jwt::content_encryption_info& enc = parse_content_encryption(o.enc, "--enc");
  const bool pbes2 = alg.key_type == jwt::jwe_key_type::password;
  std::uint64_t count = 0;
  if (o.given("--pbes2-count")) {
    if (!pbes2) {
      throw usage_error("--pbes2-count goes with a PBES2 algorithm (" + pbes2_names() + ")");
    }
    // The upper bound is what fits 32 bits, so the cast where the count is passed on keeps the
    // value.
    count = parse_count(o.pbes2_count, "--pbes2-count", 0xffffffffu);
  }
  const bool with_password = o.given("--password-file");
  // This test and the next make pbes2 and with_password equal from here on, which is why the key
  // is later chosen by pbes2 alone.
  if (pbes2 && !with_password) {
    throw usage_error(std::string(alg.name) +
                      " encrypts with a password: --password-file FILE (never on the command "
                      "line)");
  }
  if (with_password && !pbes2) {
    throw usage_error("--password-file goes with a PBES2 algorithm (" + pbes2_names() + "), not " +
                      alg.name);
  }
  if (!pbes2 && !o.key.given() && o.key_uri.empty()) {
    throw usage_error(std::string(alg.name) +
                      " needs a key: --key FILE, --key-uri URI, --secret-env NAME or "
                      "--secret-stdin");
  }
  if (!o.key_uri.empty() && alg.key_type == jwt::jwe_key_type::oct) {
    throw usage_error(std::string(alg.name) +
                      " encrypts with a shared secret, not a key from --key-uri: give --key "
                      "FILE, --secret-env NAME or --secret-stdin");
  }
  // The key's claim on standard input is passed along, so that a clash can be found before either
  // side has read from it. The header options are parsed before the key is read as well.
  const bool plaintext_from_stdin =
      content_from_stdin("plaintext", o.given("plaintext"), o.plaintext, o.key.from_stdin);
  json members = header_members(o);

  jwt::key k;
  std::string origin;
  if (pbes2) {
    const key_material password = read_password(o.password_file);
    k = jwt::key::password(password.bytes);
    origin = password.origin;
  } else if (!o.key_uri.empty()) {
    k = uri_jwe_key(o.key_uri, /*decrypting=*/false);
    origin = uri_origin(o.key_uri);
  } else {
    const key_material key = read_key(o.key);
    // encryption_key takes a list of rows because decryption may allow several; here it holds the
    // one chosen.
    k = encryption_key({&alg}, key, /*decrypting=*/false);
    origin = key.origin;
  }
  // A JWK's kid names the key for the recipient, unless a kid was given.
  if (!k.kid().empty() && !members.contains("kid")) {
    members["kid"] = k.kid();
  }

  input_stream in = open_content("plaintext", plaintext_from_stdin, o.plaintext);
  std::string plaintext = read_content(in, max_jws_bytes);
  // A nested token's content is a compact token, which holds no line end:
  // the one that `jwt encode` (or echo) ends its output with is dropped.
  const json* cty = members.contains("cty") ? &members["cty"] : nullptr;
  // At most one line end goes: "abc\r\n" becomes "abc", but "abc\n\n" keeps its first newline. For
  // any other content type the plaintext is encrypted byte for byte, final newline included.
  if (cty != nullptr && cty->is_string() && is_jwt_type(cty->get<std::string>()) &&
      !plaintext.empty() && plaintext.back() == '\n') {
    plaintext.pop_back();
    if (!plaintext.empty() && plaintext.back() == '\r') {
      plaintext.pop_back();
    }
  }

  std::error_code ec;
  // There is one recipient, with no header members of its own. Only the JSON call reads this list;
  // the compact call passes the same key and algorithm as separate holders.
  const std::vector<jwt::jwe_recipient> recipients{{k, alg.name, json::object()}};
  // The holders differ in type, so each optional one is chosen by a branch between two calls. This
  // lambda settles the count, and its caller has already settled compression.
  const auto with_count = [&](auto&&... extra) {
    const auto run = [&](auto&&... more) {
      if (as_json) {
        return jwt::encrypt_json(plaintext, recipients, ec, form, p::content_encryption(enc.name),
                                 p::headers(members), extra..., more...);
      }
      return jwt::encrypt(plaintext, ec, p::key_management(alg.name),
                          p::content_encryption(enc.name), p::key(k), p::headers(members), extra...,
                          more...);
    };
    return o.given("--pbes2-count") ? run(p::pbes2_count(static_cast<std::uint32_t>(count)))
                                    : run();
  };
  // With --zip and --pbes2-count given, the library call ends with the zip holder followed by the
  // count holder.
  const std::string token = o.zip ? with_count(p::zip()) : with_count();
  // Must stand before the general test of ec: here the option's value is at fault and not the key,
  // so it is reported as a usage_error.
  if (ec == jwt::JweErrc::Pbes2CountOutOfRange) {
    throw usage_error("--pbes2-count " + o.pbes2_count + ": " + ec.message());
  }
  if (ec) {
    // Only errors about the key get the hint on which key the algorithm takes; for others it would
    // mislead.
    const bool key_refused = ec == jwt::JweErrc::KeyUnfit ||
                             ec == jwt::AlgorithmErrc::KeyNotFoundErr ||
                             ec.category() == jwt::get_key_category();
    throw input_error("cannot encrypt with " + std::string(alg.name) + " using " + origin + ": " +
                      ec.message() +
                      (key_refused ? "; " + jwe_key_hint(alg, &enc, /*decrypting=*/false) : ""));
  }
  // Written by length, with a single newline added after the token.
  std::fwrite(token.data(), 1, token.size(), stdout);
  std::fputc('\n', stdout);
  return exit_ok;
}

} // namespace jwt_tool
