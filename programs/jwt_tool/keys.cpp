// keys.cpp - reading the jwt tool's keys and checking them against the
// algorithm: HMAC secrets as raw bytes, RSA and EC keys as PEM text.
// Messages name the key's source, never its content.
#include "tool.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "cli_support.hpp"

namespace jwt_tool {

using json = nlohmann::json;

namespace {

/// drop_line_end removes one final line ending ("\n" or "\r\n") from `bytes`.
void drop_line_end(std::string& bytes) {
  // Empty input is left alone, and a lone "\r" at the end stays, because "\r" is looked at only
  // after a "\n" has gone. One call takes one ending: "abc\r\n" becomes "abc", while "abc\n\n"
  // becomes "abc\n".
  if (!bytes.empty() && bytes.back() == '\n') {
    bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') {
      bytes.pop_back();
    }
  }
}

/// An HMAC secret from a file is used exactly; a text file that ends with a
/// newline (written with echo) almost always holds a secret without it, so
/// say so, without showing anything of the key.
jwt::key secret_key(const key_material& key) {
  // The note needs a file source, at least one byte before the newline, and nothing but printable
  // ASCII in front of it. "s3cret\n" gets the note; random bytes that happen to end in 0x0a do
  // not, nor does "s3cret\r\n", since "\r" is below 0x20. Bytes from 0x80 up fail the test whether
  // char is signed or not. The key itself is built from the unchanged bytes either way.
  if (key.from_file && key.bytes.size() > 1 && key.bytes.back() == '\n' &&
      std::all_of(key.bytes.begin(), key.bytes.end() - 1,
                  [](char c) { return c >= 0x20 && c < 0x7f; })) {
    std::cerr << "jwt: note: the final newline of " << key.origin
              << " is part of the HMAC secret (write the file with printf '%s', not echo)\n";
  }
  return jwt::key::secret(key.bytes);
}

/// Why a PEM text is not the key that was asked for, from its armour lines.
std::string pem_hint(const std::string& pem, bool want_private) {
  // This test has to come first: the armour line of an encrypted key also contains "PRIVATE
  // KEY-----", so the searches below would take it for a plain private key.
  if (pem.find("ENCRYPTED PRIVATE KEY") != std::string::npos) {
    return "; encrypted keys are not supported, decrypt it first (openssl pkey)";
  }
  // The label is matched from its end, so "BEGIN RSA PRIVATE KEY-----" and "BEGIN EC PRIVATE
  // KEY-----" count as well as the plain form.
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

/// The public half of a JWK key: a private RSA, EC or OKP key made again
/// from its public members (with its kid and alg); others as they are.
jwt::key public_half(const jwt::key& k) {
  if (k.kind() != jwt::key_kind::private_key) {
    return k;
  }
  // A failed rebuild gives a default-constructed key and no exception, so callers have to notice
  // it themselves: verification_key through can_verify, public_jwk_of_file through the kind and
  // the JWK it gets.
  std::error_code ec;
  jwt::key pub = jwt::key::from_jwk(k.to_jwk(), ec);
  return ec ? jwt::key() : pub;
}

/// jwk_key reads a JWK key file, or throws input_error with the library's reason.
jwt::key jwk_key(const key_material& key) {
  std::error_code ec;
  jwt::key k = jwt::key::from_jwk(key.bytes, ec);
  if (ec) {
    throw input_error(key.origin + " holds no usable JWK (" + ec.message() + ")");
  }
  return k;
}

} // namespace

// The first character other than white space must be "{", which settles PEM and most raw secrets
// without parsing. An object without "kty", such as {"keys":[]}, is not a JWK here. The callers
// ask this before they look for PEM or a raw secret, so a JSON object with "kty" is never used as
// raw secret bytes.
bool looks_like_jwk(const std::string& text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || text[start] != '{') {
    return false;
  }
  // With exceptions off, nlohmann::json returns a discarded value for bad JSON; is_object() is
  // false for it, so contains() is not reached.
  const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() && parsed.contains("kty");
}

// The form is found from the content alone, with no algorithm to go by. Raw bytes are refused,
// because without an algorithm nothing shows that they are meant as a secret.
jwt::key any_key(const key_material& key) {
  if (looks_like_jwk(key.bytes)) {
    return jwk_key(key);
  }
  if (!looks_like_pem(key.bytes)) {
    throw input_error(key.origin + " holds neither a JWK nor PEM text");
  }
  std::error_code ec;
  jwt::key k = jwt::key::private_pem(key.bytes, ec);
  if (ec) {
    // Private is tried before public, and the second call writes to the same ec, so the check
    // below judges the last attempt only.
    k = jwt::key::public_pem(key.bytes, ec);
  }
  if (ec) {
    throw input_error(key.origin + " holds no usable PEM key" + pem_hint(key.bytes, false));
  }
  return k;
}

jwt::key public_key_of(const jwt::key& k) {
  return public_half(k);
}

// The first source given wins: file, then environment variable, then standard input. Each branch
// sets origin before it reads, because the error messages are built from it. A returned
// key_material is never empty.
key_material read_key(const key_options& opts) {
  key_material key;
  if (!opts.file.empty()) {
    key.origin = "key file " + in_quotes(opts.file);
    key.from_file = true;
    key.bytes = read_file(opts.file, max_key_bytes, key.origin);
  } else if (!opts.env.empty()) {
    key.origin = "environment variable " + opts.env;
    // An unset variable and an empty one are told apart: null is reported here, while an empty
    // value passes on to the common check below.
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
    drop_line_end(key.bytes);
  }
  // This comes after the line ending is dropped, so standard input that held just "\n" is refused
  // too instead of giving a zero-length secret.
  if (key.bytes.empty()) {
    throw input_error(key.origin + " is empty");
  }
  return key;
}

// The JWK form is tried first, since it carries its own type and limits and can be checked with
// can_sign. For other content the algorithm decides whether the bytes are a secret or must be PEM.
jwt::key signing_key(jwt::algorithm alg, const key_material& key) {
  if (looks_like_jwk(key.bytes)) {
    jwt::key k = jwk_key(key);
    if (!k.can_sign(alg)) {
      throw input_error(key.origin + " holds a JWK that cannot sign with " + name_of(alg) +
                        (k.kind() == jwt::key_kind::public_key
                             ? ": it is a public key, signing needs the private key"
                             : " (its type, curve, \"alg\", \"use\" or \"key_ops\")"));
    }
    return k;
  }
  if (is_hmac(alg)) {
    // A PEM text would work as secret bytes, but a public key used that way is a secret that
    // everyone knows, so it is refused.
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

// One key has to serve the whole list of accepted algorithms. The loop notes which families are
// asked for, and the content then picks between them: a JWK must fit every algorithm, PEM is read
// as a public key, and other bytes become an HMAC secret.
jwt::key verification_key(const std::vector<jwt::algorithm>& algs, const key_material& key) {
  bool any_hmac = false;
  bool any_pem = false;
  std::string names;
  for (const auto alg : algs) {
    (is_hmac(alg) ? any_hmac : any_pem) = true;
    names += (names.empty() ? "" : ", ") + name_of(alg);
  }
  if (looks_like_jwk(key.bytes)) {
    // Only the public half goes on, so a private JWK can be given for verifying. Secrets pass
    // through public_half unchanged.
    const jwt::key k = public_half(jwk_key(key));
    for (const auto alg : algs) {
      if (!k.can_verify(alg)) {
        throw input_error(key.origin + " holds a JWK that cannot verify " + name_of(alg) +
                          " (its type, curve, \"alg\", \"use\" or \"key_ops\")");
      }
    }
    return k;
  }
  // With a mixed list such as HS256 and ES256, the content decides: bytes that are not PEM become
  // the secret, and PEM text goes on to the public key branch. PEM is never used as an HMAC secret
  // here, even when HS256 is in the list.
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

// Unlike an HMAC secret from a file, a password loses one final line ending, so a file written
// with echo works. The emptiness check follows the trimming for that reason.
key_material read_password(const std::string& file) {
  key_material key;
  key.origin = "password file " + in_quotes(file);
  key.from_file = true;
  key.bytes = read_file(file, max_key_bytes, key.origin);
  drop_line_end(key.bytes);
  if (key.bytes.empty()) {
    throw input_error(key.origin + " is empty");
  }
  return key;
}

jwt::key encryption_key(const std::vector<const jwt::key_management_info*>& algs,
                        const key_material& key, bool decrypting) {
  if (looks_like_jwk(key.bytes)) {
    return jwk_key(key);
  }
  // An empty list means no restriction, so both kinds of key are allowed from the start and
  // neither mismatch error below can occur.
  bool any_secret = algs.empty();
  bool any_pkey = algs.empty();
  std::string names;
  for (const jwt::key_management_info* row : algs) {
    (row->key_type == jwt::jwe_key_type::oct ? any_secret : any_pkey) = true;
    names += (names.empty() ? "" : ", ") + std::string(row->name);
  }
  const std::string verb = decrypting ? " decrypts" : " encrypts";
  if (!looks_like_pem(key.bytes)) {
    if (!any_secret) {
      throw input_error(key.origin + " holds no PEM text; " + names + verb + " with " +
                        (decrypting ? "a PEM or JWK private key" : "a PEM or JWK key"));
    }
    return secret_key(key);
  }
  if (!any_pkey) {
    throw input_error(key.origin + " holds a PEM key, but " + names + verb +
                      " with a shared secret: give the raw secret bytes or an \"oct\" JWK");
  }
  std::error_code ec;
  // A private key serves both directions, so it is tried first. The public form is a second chance
  // for encrypting only; decrypting cannot work without the private part.
  jwt::key k = jwt::key::private_pem(key.bytes, ec);
  if (ec && !decrypting) {
    k = jwt::key::public_pem(key.bytes, ec);
  }
  if (ec) {
    // pem_hint is asked only about encrypted keys here, because its other hints speak of signing
    // and verifying.
    const bool public_only = key.bytes.find("PUBLIC KEY-----") != std::string::npos ||
                             key.bytes.find("CERTIFICATE-----") != std::string::npos;
    throw input_error(
        key.origin + " holds no usable PEM " + (decrypting ? "private key" : "key") +
        (decrypting && public_only
             ? std::string("; it holds a public key, decrypting needs the private key")
         : key.bytes.find("ENCRYPTED PRIVATE KEY") != std::string::npos ? pem_hint(key.bytes, true)
                                                                        : std::string()));
  }
  return k;
}

jwt::key uri_jwe_key(const std::string& uri, bool decrypting) {
  std::error_code ec;
  jwt::key_uri_options options;
  if (!decrypting) {
    // A recipient's store often holds its certificate or public key only.
    options.object = jwt::key_object::public_key;
    // A failure here is not reported: the private object is tried next, and ec then holds the
    // result of that second attempt.
    jwt::key k = jwt::key::from_uri(uri, ec, options);
    if (!ec) {
      return k;
    }
    options.object = jwt::key_object::private_key;
  }
  jwt::key k = jwt::key::from_uri(uri, ec, options);
  if (ec) {
    throw input_error(uri_origin(uri) + " gives no usable " + (decrypting ? "private key" : "key") +
                      " (" + ec.message() + ")");
  }
  return k;
}

// The query is cut off because it can carry a PIN or similar, and messages must not show it:
// "file:k.pem?x=1" is named as "file:k.pem". Without a "?", find gives npos and substr keeps the
// whole URI.
std::string uri_origin(const std::string& uri) {
  return "key URI " + in_quotes(uri.substr(0, uri.find('?')));
}

jwt::key uri_signing_key(jwt::algorithm alg, const std::string& uri) {
  // This is a usage_error, not an input_error, because the choice of options is wrong whatever the
  // URI holds; main turns the two into different exit statuses.
  if (is_hmac(alg)) {
    throw usage_error(name_of(alg) +
                      " signs with a shared secret, not a key from --key-uri: give --key FILE, "
                      "--secret-env NAME or --secret-stdin");
  }
  std::error_code ec;
  jwt::key k = jwt::key::from_uri(uri, ec);
  if (ec) {
    throw input_error(uri_origin(uri) + " gives no usable private key (" + ec.message() + ")");
  }
  return k;
}

public_jwk public_jwk_of_file(const std::string& file) {
  key_material key;
  key.origin = "key file " + in_quotes(file);
  key.from_file = true;
  key.bytes = read_file(file, max_key_bytes, key.origin);
  if (key.bytes.empty()) {
    throw input_error(key.origin + " is empty");
  }
  // Reducing the key to its public half before to_jwk keeps private members out of the result. A
  // secret comes back unchanged from that step, so it has to be refused by kind.
  const jwt::key k = public_key_of(any_key(key));
  if (k.kind() == jwt::key_kind::secret) {
    throw input_error(key.origin + " holds a secret, which has no public JWK");
  }
  public_jwk out;
  out.jwk = k.to_jwk();
  if (out.jwk.is_null()) {
    throw input_error(key.origin + " holds a key that has no JWK form (its curve)");
  }
  // A kid already in the key is kept; otherwise the thumbprint stands in. It is written into the
  // JSON as well, so out.kid and the "kid" member agree.
  out.kid = k.kid().empty() ? k.thumbprint() : k.kid();
  out.jwk["kid"] = out.kid;
  out.origin = key.origin;
  return out;
}

int run_key(const std::string& file, bool as_set) {
  // The JWK is complete before anything is printed, so a bad key file leaves standard output
  // empty.
  const json jwk = public_jwk_of_file(file).jwk;
  std::cout << json_text(as_set ? json{{"keys", json::array({jwk})}} : jwk) << "\n";
  return exit_ok;
}

} // namespace jwt_tool

namespace jwt_tool {

fetch_options jwks_fetch_options(const jwks_source& source) {
  fetch_options f;
  f.url = source.jwks;
  f.cacert = source.cacert;
  // A timeout is parsed only when its option was given; otherwise the default already in
  // fetch_options stays.
  if (source.given("--connect-timeout")) {
    f.connect_timeout_ms = parse_timeout(source.connect_timeout, "--connect-timeout");
  }
  if (source.given("--timeout")) {
    f.timeout_ms = parse_timeout(source.timeout, "--timeout");
  }
  return f;
}

jwt::key_set load_key_set(const jwks_source& source, const char* use,
                          const jwt::key_set::read_options& options) {
  const std::string& jwks = source.jwks;
  const bool remote = jwks.rfind("https://", 0) == 0;
  if (!remote && jwks.find("://") != std::string::npos) {
    throw usage_error("--jwks takes a file or an https:// URL, not " + in_quotes(jwks));
  }
  const std::string origin = (remote ? "JWK Set at " : "JWK Set file ") + in_quotes(jwks);
  std::string text;
  if (remote) {
    std::string why;
    text = fetch_https(jwks_fetch_options(source), why);
    // fetch_https reports failure through why, so an empty why is what marks the text as usable.
    if (!why.empty()) {
      throw input_error("cannot fetch the " + origin + ": " + why);
    }
  } else {
    text = read_file(jwks, max_key_bytes, origin);
  }
  std::error_code ec;
  jwt::key_set set = jwt::key_set::from_jwks(text, ec, options);
  if (ec) {
    throw input_error(origin + " holds no JWK Set (" + ec.message() + ")");
  }
  // A set can parse well and still leave no key after the filtering by options. The caller's use
  // text completes the sentence, and the skipped count shows that keys were there but did not fit.
  if (set.empty()) {
    throw input_error(origin + " holds no key that " + use + " (" + std::to_string(set.skipped()) +
                      " skipped)");
  }
  return set;
}

} // namespace jwt_tool
