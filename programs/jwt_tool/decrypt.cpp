// decrypt.cpp - jwt decrypt: an encrypted token opened by the library with
// a private key, a shared secret, a password or a JWK Set; the plaintext
// written to standard output, or the reason for a refusal.
#include "tool.hpp"

#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <jwt/jwe.hpp>
#include <jwt/jwe_json.hpp>
#include <jwt/jwe_zip.hpp>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

namespace {

/// peek_header is the protected header of a compact token, read for the
/// messages only (the library has refused the token by then); null when
/// it does not read as a JSON object.
json decoded_object(std::string_view segment) {
  // Empty text and text that is not canonical base64url are turned away before decoding. A token
  // that starts with "." has an empty first segment and so ends here as null.
  if (segment.empty() || !jwt::is_canonical_base64url(segment.data(), segment.size())) {
    return nullptr;
  }
  const std::string text = jwt::base64_uri_decode(segment.data(), segment.size());
  json header;
  std::string error;
  // Callers test only is_object(), so a parse failure and well-formed JSON of another kind, such
  // as an array, both come back as the same null.
  if (!parse_json_bounded(text, header, error) || !header.is_object()) {
    return nullptr;
  }
  return header;
}

/// peek_header: of a JSON form, the protected header joined with the
/// shared unprotected one and the (first) recipient's.
json peek_header(const std::string& token) {
  // A leading "{" marks the JSON form, the same test that run_decrypt uses to choose the
  // decryption call. When the text has no ".", find gives npos and substr takes the whole of it as
  // the header segment.
  if (token.empty() || token.front() != '{') {
    return decoded_object(std::string_view(token).substr(0, token.find('.')));
  }
  json form;
  std::string error;
  if (!parse_json_bounded(token, form, error) || !form.is_object()) {
    return nullptr;
  }
  const json* protected_text = form.contains("protected") ? &form["protected"] : nullptr;
  json header = protected_text != nullptr && protected_text->is_string()
                    ? decoded_object(protected_text->get<std::string>())
                    : json(nullptr);
  // A JSON form may lack a readable protected header and still carry "alg" in another part, so the
  // merge starts from an empty object instead of giving up. Null is therefore returned for the
  // JSON form only when the whole text is not a JSON object.
  if (!header.is_object()) {
    header = json::object();
  }
  const json recipients = form.contains("recipients") ? form["recipients"] : json(nullptr);
  // The order of this list is the precedence among the unprotected parts: the shared header, then
  // the top-level recipient header of the flattened form, then that of the first entry in
  // "recipients". Absent parts stand in as null and are skipped below.
  const json parts[] = {form.contains("unprotected") ? form["unprotected"] : json(nullptr),
                        form.contains("header") ? form["header"] : json(nullptr),
                        recipients.is_array() && !recipients.empty() && recipients[0].is_object() &&
                                recipients[0].contains("header")
                            ? recipients[0]["header"]
                            : json(nullptr)};
  for (const json& part : parts) {
    if (part.is_object()) {
      for (auto it = part.begin(); it != part.end(); ++it) {
        // The first part to name a member keeps it, so an unprotected part cannot replace what the
        // protected header says. With protected {"enc":"A256GCM"} and header
        // {"alg":"A256KW","enc":"x"}, the result has enc A256GCM and alg A256KW.
        if (!header.contains(it.key())) {
          header[it.key()] = it.value();
        }
      }
    }
  }
  return header;
}

/// member_text shows a header member for a message: its text, or "absent".
std::string member_text(const json& header, const char* name) {
  // The test for presence comes first because operator[] on a const json needs the key to exist. A
  // null header from peek_header also gives "absent".
  if (!header.is_object() || !header.contains(name)) {
    return "absent";
  }
  const json& value = header[name];
  return value.is_string() ? printable(value.get<std::string>()) : json_line(value);
}

// Joins the names with ", "; an empty list gives empty text.
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

/// jwe_limits: tokens and plaintexts up to max_jws_bytes, the header as the
/// library bounds it.
jwt::limits jwe_limits() {
  // Only the token and payload bounds are replaced; the other fields keep the library's defaults.
  jwt::limits l = jwt::limits::defaults();
  l.token_bytes = max_jws_bytes;
  l.payload_bytes = max_jws_bytes;
  return l;
}

} // namespace

// The result is appended directly to the library's message, so it is either empty or starts with a
// space and a parenthesis. Header values serve the wording only, since the token was refused and
// nothing in it is proven. Tests for single codes stand before the tests for whole categories,
// which would otherwise take over their more exact texts.
std::string jwe_refusal_detail(const std::error_code& ec, const std::string& token,
                               const jwe_allowed& allowed) {
  const json header = peek_header(token);
  const std::string alg = member_text(header, "alg");
  const std::string enc = member_text(header, "enc");
  if (ec == jwt::JweErrc::UnsupportedKeyManagement) {
    return " (the token's alg is " + alg + "; known: " + key_management_names() + ")";
  }
  if (ec == jwt::JweErrc::UnsupportedContentEncryption) {
    return " (the token's enc is " + enc + "; known: " + content_encryption_names() + ")";
  }
  if (ec == jwt::JweErrc::KeyManagementNotAllowed) {
    // With --alg given, the refusal is explained by the list. Without it, a PBES2 token gets the
    // option to add, spelled out with its own alg; rfind with position 0 is a test for the prefix.
    if (!allowed.algs.empty()) {
      return " (the token's alg is " + alg + ", allowed: " + listed(allowed.algs) + ")";
    }
    return alg.rfind("PBES2-", 0) == 0
               ? " (the token's alg is " + alg + ", accepted only when named: add " +
                     allowed.alg_option + " " + alg + ")"
               : " (the token's alg is " + alg + ")";
  }
  if (ec == jwt::JweErrc::ContentEncryptionNotAllowed) {
    return " (the token's enc is " + enc + ", allowed: " + listed(allowed.encs) + ")";
  }
  if (ec == jwt::JweErrc::ZipNotAllowed) {
    return " (the content is compressed: allow it with " + allowed.zip_option + " BYTES)";
  }
  if (ec == jwt::JweErrc::DecompressionFailed) {
    return " (the content does not inflate within " + allowed.zip_option + " " + allowed.zip_max +
           " bytes)";
  }
  if (ec == jwt::JweErrc::Pbes2CountOutOfRange) {
    return " (the token's p2c is " + member_text(header, "p2c") + ", accepted: 1 to " +
           allowed.max_pbes2_count + ", --max-pbes2-count)";
  }
  if (ec == jwt::JweErrc::KeyUnfit) {
    const jwt::key_management km = header.is_object() && header["alg"].is_string()
                                       ? jwt::key_management_from_str(alg)
                                       : jwt::key_management::unknown;
    // An alg that is not known has no row, and then no hint is given. A null enc_row is
    // acceptable, because jwe_key_hint has a wording for an unknown content encryption.
    const jwt::key_management_info* row = jwt::key_management_row(km);
    const jwt::content_encryption_info* enc_row =
        jwt::content_encryption_row(jwt::content_encryption_from_str(enc));
    return row != nullptr ? " (" + jwe_key_hint(*row, enc_row, /*decrypting=*/true) + ")" : "";
  }
  if (ec == jwt::JweErrc::NotNested) {
    return " (its cty is " + member_text(header, "cty") + "; a nested token's is JWT)";
  }
  if (ec == jwt::JweErrc::DecryptionFailed) {
    return " (not the recipient's key, or the token was altered)";
  }
  // This must stay before the general key category test below: with a set, the useful facts are
  // the kid and alg that a key was looked up by, not the limits of one single key.
  if (allowed.from_set &&
      (ec.category() == jwt::get_key_category() || ec == jwt::AlgorithmErrc::KeyNotFoundErr)) {
    return " (the token's kid is " + member_text(header, "kid") + ", its alg " + alg + ")";
  }
  if (ec.category() == jwt::get_key_category()) {
    return " (the key's \"use\", \"key_ops\" or \"alg\" does not allow the token's alg " + alg +
           ")";
  }
  // A token over the size limit is left out because its size was refused, not its form.
  if (ec.category() == jwt::get_decode_category() && ec != jwt::DecodeErrc::TokenTooLarge) {
    return " (malformed token)";
  }
  return "";
}

// Option conflicts are reported first, before the token or a key is read. Then the token, the key
// or set, and the decryption follow, and the plaintext is written only when no error was set. Bad
// usage leaves by exception, while a refused token returns exit_refused.
int run_decrypt(const decrypt_options& o) {
  namespace p = jwt::params;
  jwe_allowed allowed;
  std::vector<const jwt::key_management_info*> algs;
  // algs keeps pointers to the table rows for the password check and for encryption_key, so those
  // rows must outlive this function. allowed.algs takes the name from the row, not the text typed.
  for (const auto& name : o.algs) {
    algs.push_back(&parse_key_management(name, "--alg"));
    allowed.algs.emplace_back(algs.back()->name);
  }
  for (const auto& name : o.encs) {
    allowed.encs.emplace_back(parse_content_encryption(name, "--enc").name);
  }
  std::uint64_t zip_max = 0;
  if (o.given("--zip-max")) {
    // The number goes to the library and the text as typed goes into allowed, where
    // jwe_refusal_detail quotes it.
    zip_max = parse_count(o.zip_max, "--zip-max", max_jws_bytes);
    allowed.zip_max = o.zip_max;
  }
  std::uint64_t max_count = 0;
  if (o.given("--max-pbes2-count")) {
    // The bound is the largest 32-bit value, so the later cast to std::uint32_t loses nothing.
    max_count = parse_count(o.max_pbes2_count, "--max-pbes2-count", 0xffffffffu);
    allowed.max_pbes2_count = o.max_pbes2_count;
  }
  const bool with_set = o.jwks.given("--jwks");
  const bool with_password = o.given("--password-file");
  const bool with_uri = o.given("--key-uri");
  if (!o.key.given() && !with_set && !with_password && !with_uri) {
    throw usage_error("decrypt needs a key: --key FILE, --key-uri URI, --password-file FILE, "
                      "--secret-env NAME, --secret-stdin or --jwks FILE|URL");
  }
  // One PBES2 name among several is enough. A256KW alone with --password-file is refused, while
  // A256KW together with PBES2-HS256+A128KW passes.
  if (with_password && !algs.empty()) {
    bool any_pbes2 = false;
    for (const jwt::key_management_info* row : algs) {
      any_pbes2 = any_pbes2 || row->key_type == jwt::jwe_key_type::password;
    }
    if (!any_pbes2) {
      throw usage_error("--password-file opens PBES2 tokens, and no --alg names PBES2");
    }
  }
  const bool remote = o.jwks.jwks.rfind("https://", 0) == 0;
  if (!remote && (o.given("--cacert") || o.given("--timeout") || o.given("--connect-timeout"))) {
    throw usage_error("--cacert, --timeout and --connect-timeout go with --jwks https://...");
  }
  if (o.given("token") && o.token == "@") {
    throw usage_error("the token file name after \"@\" is empty");
  }
  // Standard input can be consumed only once, and a missing token or "-" already claims it.
  if ((!o.given("token") || o.token == "-") && o.key.from_stdin) {
    throw usage_error("the token and the secret cannot both come from standard input: pass the "
                      "token as an argument or @FILE, or the key with --key FILE or "
                      "--secret-env NAME");
  }

  const std::string token = read_serialized(o.given("token"), o.token);
  jwt::key key;
  jwt::key_set set;
  allowed.from_set = with_set;
  // Either set or key is filled here and the other stays as constructed; with_key below makes its
  // choice by the same with_set flag.
  if (with_set) {
    // A recipient's own set: its private keys and shared secrets decrypt.
    jwt::key_set::read_options own;
    own.allow_private = true;
    own.allow_secrets = true;
    set = load_key_set(o.jwks, "decrypts", own);
  } else if (with_password) {
    key = jwt::key::password(read_password(o.password_file).bytes);
  } else if (with_uri) {
    key = uri_jwe_key(o.key_uri, /*decrypting=*/true);
  } else {
    key = encryption_key(algs, read_key(o.key), /*decrypting=*/true);
  }

  // front() needs a token of at least one character.
  const bool as_json = token.front() == '{';
  std::error_code ec;
  // The optional holders, each added only when its option is given.
  const auto run = [&](auto&&... hs) {
    // Each option holder has its own type and is passed as a template argument, so holders cannot
    // be collected in a list at run time. Instead each lambda decides on one holder and hands the
    // grown pack on; this innermost one adds the fixed limits and picks the JSON or compact call.
    const auto open = [&](auto&&... all) {
      return as_json ? jwt::decrypt_json(token, ec, p::max_size(max_jws_bytes),
                                         p::limits(jwe_limits()), all...)
                     : jwt::decrypt(token, ec, p::max_size(max_jws_bytes), p::limits(jwe_limits()),
                                    all...);
    };
    const auto with_key = [&](auto&&... more) {
      return with_set ? open(p::keys(set), hs..., more...) : open(p::key(key), hs..., more...);
    };
    return o.given("--max-pbes2-count")
               ? with_key(p::max_pbes2_count(static_cast<std::uint32_t>(max_count)))
               : with_key();
  };
  // Without --zip-max no allow_zip holder is passed at all, rather than one holding zero.
  const auto with_zip = [&](auto&&... hs) {
    return o.given("--zip-max") ? run(hs..., p::allow_zip(static_cast<std::size_t>(zip_max)))
                                : run(hs...);
  };
  const auto with_encs = [&](auto&&... hs) {
    return o.encs.empty() ? with_zip(hs...) : with_zip(hs..., p::content_encryptions(allowed.encs));
  };
  // With --alg and --zip-max given, the calls run with_encs(algs), with_zip(algs), run(algs, zip),
  // with_key() and open(key, algs, zip). An empty allowed.algs passes no holder, which leaves the
  // choice of algorithms to the library's own rule.
  const jwt::jwe opened =
      allowed.algs.empty() ? with_encs() : with_encs(p::key_managements(allowed.algs));
  // ec has to be tested before opened is used, since the call reports failure only through it.
  if (ec) {
    std::cerr << "jwt: token refused: " << printable(ec.message())
              << jwe_refusal_detail(ec, token, allowed) << "\n";
    return exit_refused;
  }
  write_content(opened.plaintext(), "the token decrypted");
  return exit_ok;
}

} // namespace jwt_tool
