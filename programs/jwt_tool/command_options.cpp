// command_options.cpp - definitions of command_options.hpp.
#include "command_options.hpp"

#include <string>

#include "cli_support.hpp"

namespace jwt_tool {

// Declares the command-line options with CLI11 and binds them to option structs that the caller
// owns. Nothing is read here: CLI11 keeps references to the bound fields and fills them when the
// app parses, so the structs must outlive that parse. add_jws and add_jwe build their subcommands
// and return pointers to them, which the app owns. Key sources exclude one another, partly by
// pointer and partly by name; an exclusion by name needs the named option to be on the command
// already, so the order of registration matters.
void add_key_options(CLI::App* cmd, key_options& key, const char* purpose) {
  auto* file = cmd->add_option("-k,--key", key.file,
                               std::string("file with the ") + purpose +
                                   ": a JWK, PEM text (a certificate verifies too), or the raw "
                                   "HMAC secret bytes (used exactly)")
                   ->type_name("FILE");
  auto* env = cmd->add_option("--secret-env", key.env,
                              "environment variable holding the key (HMAC secret or PEM text)")
                  ->type_name("NAME");
  auto* in = cmd->add_flag("--secret-stdin", key.from_stdin,
                           "read the key from standard input (one final newline is dropped)");
  // CLI11 records an exclusion on both options, so one direction per pair is enough: these two
  // lines cover file/env, file/stdin and env/stdin.
  file->excludes(env, in);
  env->excludes(in);
}

// Both subcommands hang under one "jws" parent and bind to separate structs, so parsing one leaves
// the other's fields alone. Because s and v are captured by reference inside CLI11, a temporary or
// a struct that is moved later would leave the options writing to the wrong place.
jws_commands add_jws(CLI::App& app, jws_sign_options& s, jws_verify_options& v) {
  CLI::App* jws =
      app.add_subcommand("jws", "sign and verify any payload: compact, detached, unencoded, JSON");
  // Exactly one of sign and verify must follow; a bare "jws" is a parse error.
  jws->require_subcommand(1);
  jws_commands c;
  c.sign = jws->add_subcommand("sign", "sign a payload (a file or standard input) into a JWS");
  // Tells an option the user gave from one left at its default, which the bound field alone may
  // not show. The App pointer is captured by value because c is a local. Ask only after parsing,
  // and only for names registered on this subcommand: CLI11 throws for an unknown one.
  s.given = [cmd = c.sign](const char* name) { return cmd->count(name) != 0; };
  c.sign->add_option("payload", s.payload, "the payload file; - or nothing reads standard input")
      ->type_name("FILE|-");
  // A repeatable option in CLI11 would otherwise go on taking the arguments that follow it. With
  // allow_extra_args(false) each -a takes one value, so in "-a HS256 body.txt" the file name is
  // still left for the positional payload. The other repeatable options here do the same.
  c.sign
      ->add_option("-a,--alg", s.algs,
                   "signing algorithm (default HS256; repeat, one per --key, for the general "
                   "JSON form): " +
                       known_algorithm_names(false))
      ->allow_extra_args(false)
      ->type_name("ALG");
  // These key options are spelled out instead of using add_key_options, because --key fills the
  // list s.key_files here and not the single s.key.file.
  auto* file = c.sign
                   ->add_option("-k,--key", s.key_files,
                                "file with a signing key (repeat, one per --alg, for the general "
                                "JSON form): a JWK, PEM text, or the raw HMAC secret bytes")
                   ->allow_extra_args(false)
                   ->type_name("FILE");
  auto* env = c.sign
                  ->add_option("--secret-env", s.key.env,
                               "environment variable holding the key (HMAC secret or PEM text)")
                  ->type_name("NAME");
  auto* in = c.sign->add_flag("--secret-stdin", s.key.from_stdin,
                              "read the key from standard input (one final newline is dropped)");
  // Kept in a list apart from the --key files, so their relative order on the command line is
  // lost; hence the fixed rule in the help that URI keys come after the files.
  auto* uri = c.sign
                  ->add_option("--key-uri", s.key_uris,
                               "a private key from an OpenSSL store URI (repeat; these sign after "
                               "the --key files, each with the --alg in its place)")
                  ->allow_extra_args(false)
                  ->type_name("URI");
  // There is no exclusion between file and uri: the two may be combined to sign with several keys.
  // The environment variable and standard input each supply one key and stand alone.
  file->excludes(env, in);
  env->excludes(in);
  uri->excludes(env, in);
  c.sign->add_flag("--detached", s.detached,
                   "leave the payload out of the JWS (header..signature)");
  c.sign->add_flag("--unencoded", s.unencoded,
                   "sign the payload as it is, not Base64URL (\"b64\": false)");
  // No validator is attached, so the parser accepts any text here; code that reads s.json_form
  // must not assume it is one of the two forms in the help.
  c.sign->add_option("--json", s.json_form, "the JSON serialization: flattened or general")
      ->type_name("FORM");
  c.sign
      ->add_option("--kid", s.kids,
                   "key id header member \"kid\" (repeat, one per --key, for several keys)")
      ->allow_extra_args(false)
      ->type_name("ID");
  c.sign
      ->add_option("--header", s.headers,
                   "a protected header member as name=value (repeat for more), values as for "
                   "encode's claims")
      ->allow_extra_args(false)
      ->type_name("NAME=VALUE");

  c.verify = jws->add_subcommand(
      "verify", "check a JWS's algorithm and signature; write its payload if valid");
  // The same query as for sign, but bound to the verify subcommand, so it knows verify's option
  // names and not sign's.
  v.given = [cmd = c.verify](const char* name) { return cmd->count(name) != 0; };
  c.verify
      ->add_option("token", v.token,
                   "the JWS, compact or JSON; @FILE reads a file, - or nothing standard input")
      ->type_name("TOKEN|@FILE|-");
  c.verify
      ->add_option("--payload", v.payload,
                   "the detached content, streamed from a file (- for standard input); "
                   "nothing is written on success")
      ->type_name("FILE|-");
  // required() makes the parse fail without an algorithm, so the accepted ones are stated by the
  // user and not merely taken from the token. decrypt, by contrast, leaves its --alg optional.
  c.verify
      ->add_option("-a,--alg", v.algs,
                   "an accepted algorithm (repeat for more): " + known_algorithm_names(false))
      ->required()
      ->allow_extra_args(false)
      ->type_name("ALG");
  // Has to run before --jwks is added: the exclusions there look up --key, --secret-env and
  // --secret-stdin by name, and CLI11 throws while the options are being built if one is absent.
  add_key_options(c.verify, v.key, "verification key");
  // The fourth key source, exclusive with the other three. A new key source needs its own
  // exclusion against these, or the parser will accept two keys at once.
  c.verify
      ->add_option("--jwks", v.jwks,
                   "a JWK Set file or https:// URL: the key is the one the JWS's \"kid\" names")
      ->type_name("FILE|URL")
      ->excludes("--key")
      ->excludes("--secret-env")
      ->excludes("--secret-stdin");
  // The tie to --jwks is in the help text only: without needs(), the parser also accepts this
  // option alone. The same holds for the two timeouts below.
  c.verify->add_option("--cacert", v.cacert, "with --jwks https://...: the CA file to trust")
      ->type_name("FILE");
  // The 5s is help text; nothing here sets v.connect_timeout, so a new default has to be changed
  // where it is applied as well as here. The 10s of --timeout is alike.
  c.verify
      ->add_option("--connect-timeout", v.connect_timeout,
                   "with --jwks https://...: connection timeout (default 5s)")
      ->type_name("DURATION");
  c.verify
      ->add_option("--timeout", v.timeout,
                   "with --jwks https://...: timeout of the whole fetch (default 10s)")
      ->type_name("DURATION");
  c.verify
      ->add_option("--typ", v.typs,
                   "an accepted \"typ\" (repeat for more); without it any \"typ\" is accepted")
      ->allow_extra_args(false)
      ->type_name("TEXT");
  // Has no parser tie to --typ either; the help alone says that they go together.
  c.verify->add_flag("--typ-optional", v.typ_optional, "with --typ: accept a JWS without \"typ\"");
  c.verify->add_flag("--all-signatures", v.all_signatures,
                     "a JSON form verifies only when every signature does (default: one)");
  return c;
}

namespace {

/// The key options of encrypt and decrypt: add_key_options's, with
/// --key-uri and --password-file, each excluding the others.
void add_jwe_key_options(CLI::App* cmd, key_options& key, std::string& key_uri,
                         std::string& password_file, const char* file_key, const char* uri_key) {
  // The texts file_key and uri_key differ between encrypt, which takes a recipient's key, and
  // decrypt, which takes a private one; the option names and exclusions are common to both.
  auto* file = cmd->add_option("-k,--key", key.file, std::string("file with the ") + file_key)
                   ->type_name("FILE");
  auto* env = cmd->add_option("--secret-env", key.env,
                              "environment variable holding the key (shared secret or PEM text)")
                  ->type_name("NAME");
  auto* in = cmd->add_flag("--secret-stdin", key.from_stdin,
                           "read the key from standard input (one final newline is dropped)");
  file->excludes(env, in);
  env->excludes(in);
  // The names resolve because the three options were added to the same cmd just above. Moving this
  // statement ahead of them would make CLI11 throw at startup.
  auto* uri =
      cmd->add_option("--key-uri", key_uri,
                      std::string(uri_key) +
                          " from an OpenSSL store URI: file:PATH, or a scheme of the providers "
                          "that OpenSSL's configuration (OPENSSL_CONF) loads")
          ->type_name("URI")
          ->excludes("--key")
          ->excludes("--secret-env")
          ->excludes("--secret-stdin");
  // Completes the set: with five sources there are ten pairs, three from the lines for file and
  // env, three from --key-uri and four from here.
  cmd->add_option("--password-file", password_file,
                  "file with the PBES2 password (one final newline is dropped); a password is "
                  "never taken on the command line, where every user can read it")
      ->type_name("FILE")
      ->excludes("--key")
      ->excludes("--secret-env")
      ->excludes("--secret-stdin")
      ->excludes(uri);
}

} // namespace

// Unlike sign and verify, these two commands sit directly on the app with no parent, and no
// subcommand count is set here; whether one is required is up to the caller's app.
jwe_commands add_jwe(CLI::App& app, encrypt_options& e, decrypt_options& d) {
  jwe_commands c;
  c.encrypt = app.add_subcommand("encrypt", "encrypt a plaintext (a file or standard input) "
                                            "into a compact encrypted token");
  e.given = [cmd = c.encrypt](const char* name) { return cmd->count(name) != 0; };
  c.encrypt
      ->add_option("plaintext", e.plaintext,
                   "the plaintext file; - or nothing reads "
                   "standard input")
      ->type_name("FILE|-");
  // Not marked required, so the parser lets encrypt through without an algorithm, and code that
  // uses e.alg has to allow for that.
  c.encrypt
      ->add_option("-a,--alg", e.alg, "the key management algorithm: " + key_management_names())
      ->type_name("ALG");
  // The default is named in the help but not assigned here; it has to agree with the one applied
  // to e.enc.
  c.encrypt
      ->add_option("--enc", e.enc,
                   "the content encryption: " + content_encryption_names() + " (default A256GCM)")
      ->type_name("ENC");
  add_jwe_key_options(c.encrypt, e.key, e.key_uri, e.password_file,
                      "recipient's key: a JWK, PEM text (a public or private key, a "
                      "certificate), or the raw shared secret bytes (used exactly)",
                      "the recipient's public (or private) key");
  c.encrypt->add_option("--kid", e.kid, "key id header member \"kid\" (default: a JWK's own)")
      ->type_name("ID");
  // One value for each --header, so a plaintext file name that follows is not taken as another
  // member.
  c.encrypt
      ->add_option("--header", e.headers,
                   "a protected header member as name=value (repeat for more), values as for "
                   "encode's claims; cty=JWT for a signed token")
      ->allow_extra_args(false)
      ->type_name("NAME=VALUE");
  c.encrypt->add_option("--json", e.json_form, "the JSON serialization: flattened or general")
      ->type_name("FORM");
  c.encrypt->add_flag("--zip", e.zip, "compress the plaintext (DEFLATE, \"zip\": \"DEF\")");
  // Neither the minimum nor the default in the help is enforced by the parser: no range check is
  // attached.
  c.encrypt
      ->add_option("--pbes2-count", e.pbes2_count,
                   "PBES2's iteration count \"p2c\" (default 10000, at least 1000)")
      ->type_name("N");

  c.decrypt = app.add_subcommand(
      "decrypt", "check and open an encrypted token; write its plaintext if it decrypts");
  d.given = [cmd = c.decrypt](const char* name) { return cmd->count(name) != 0; };
  // Copies the query assigned on the line before, so the order matters: done earlier, it would
  // copy whatever d.given held until then. The fetch options in d.jwks can then be queried through
  // their own struct.
  d.jwks.given = d.given;
  c.decrypt
      ->add_option("token", d.token,
                   "the token, compact or JSON; @FILE reads a file, - or nothing standard input")
      ->type_name("TOKEN|@FILE|-");
  // Optional here, with the default described in the help. An empty d.algs therefore means that
  // the user named none, not that none is acceptable.
  c.decrypt
      ->add_option("-a,--alg", d.algs,
                   "an accepted key management algorithm (repeat for more; default every one "
                   "the key takes but PBES2, which must be named): " +
                       key_management_names())
      ->allow_extra_args(false)
      ->type_name("ALG");
  c.decrypt
      ->add_option("--enc", d.encs,
                   "an accepted content encryption (repeat for more; default every one): " +
                       content_encryption_names())
      ->allow_extra_args(false)
      ->type_name("ENC");
  // As in add_jws, this must precede --jwks, which excludes these options by name.
  add_jwe_key_options(c.decrypt, d.key, d.key_uri, d.password_file,
                      "decryption key: a JWK, a PEM private key, or the raw shared secret "
                      "bytes (used exactly)",
                      "the private key");
  // Excludes all five sources added by add_jwe_key_options, so decrypt gets its key from at most
  // one place. The parser does not insist on one: giving no source at all still parses.
  c.decrypt
      ->add_option("--jwks", d.jwks.jwks,
                   "a JWK Set file or https:// URL: the key is the one the token's \"kid\" "
                   "names, usable for its algorithm")
      ->type_name("FILE|URL")
      ->excludes("--key")
      ->excludes("--secret-env")
      ->excludes("--secret-stdin")
      ->excludes("--key-uri")
      ->excludes("--password-file");
  c.decrypt->add_option("--cacert", d.jwks.cacert, "with --jwks https://...: the CA file to trust")
      ->type_name("FILE");
  c.decrypt
      ->add_option("--connect-timeout", d.jwks.connect_timeout,
                   "with --jwks https://...: connection timeout (default 5s)")
      ->type_name("DURATION");
  c.decrypt
      ->add_option("--timeout", d.jwks.timeout,
                   "with --jwks https://...: timeout of the whole fetch (default 10s)")
      ->type_name("DURATION");
  // Left out, the option leaves d.zip_max untouched, and the help promises that compressed tokens
  // are then refused; whether it was given can be asked through d.given.
  c.decrypt
      ->add_option("--zip-max", d.zip_max,
                   "accept compressed content (\"zip\": \"DEF\") that inflates to at most "
                   "BYTES; without it compressed tokens are refused")
      ->type_name("BYTES");
  // A ceiling on what a token may ask for, whereas encrypt's --pbes2-count chooses the count to
  // write. Both helps name 10000, so a token made with a higher count needs this option raised to
  // match.
  c.decrypt
      ->add_option("--max-pbes2-count", d.max_pbes2_count,
                   "the largest PBES2 iteration count \"p2c\" accepted (default 10000)")
      ->type_name("N");
  return c;
}

} // namespace jwt_tool
