// jwt - encode, decode and verify JSON Web Tokens from the shell.
//
//   jwt encode --key secret.bin sub=alice admin=true --exp +15m
//   jwt decode TOKEN
//   jwt verify --alg ES256 --key ec256_public.pem TOKEN
//   jwt jws sign --detached --alg ES256 --key ec256_private.pem body.bin
//   jwt encrypt --alg RSA-OAEP-256 --key rsa_public.pem body.bin
//   jwt decrypt --key rsa_private.pem TOKEN
//
// Keys never travel on the command line (every user of the machine can read
// it in the process list): they come from a file (--key), an environment
// variable (--secret-env) or standard input (--secret-stdin), and nothing the
// tool prints contains them. Exit statuses: see jwt_tool::exit_status.
//
// This file is the command-line wiring (CLI11): the options of each command
// (those of jws, encrypt and decrypt: command_options.cpp) and the exit
// status of each kind of error. Keys and input: keys.cpp,
// input.cpp; the commands: encode.cpp, decode.cpp, verify.cpp (tool.hpp).
// The tool uses the library's public interface only.
#include "tool.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_support.hpp"
#include "command_options.hpp"

namespace jwt_tool {
/// add_dpop_command adds "dpop proof" and "dpop verify" (dpop.cpp);
/// run_dpop runs the one parsed.
CLI::App* add_dpop_command(CLI::App& app);
int run_dpop();
} // namespace jwt_tool

#ifndef JWT_TOOL_VERSION
// The value must be a string literal, because main joins it to "jwt " by placing the two literals
// side by side.
#define JWT_TOOL_VERSION "0"
#endif

namespace {

using namespace jwt_tool;

/// unknown_word_hint says what an argument CLI11 did not expect is: an
/// unknown option of the command given (with the closest known one), or an
/// unknown subcommand (with the list of them); "" for any other error. An
/// unknown word also explains what it leaves missing (the subcommand, a
/// required option mistyped), so it is named before that.
std::string unknown_word_hint(CLI::App& app, const CLI::Error& e) {
  // These are the two errors that a mistyped word can cause: it is left over itself, or the thing
  // it was meant to be is reported as missing. For others the empty result makes the caller fall
  // back on CLI11's own message.
  const bool extras_error = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
  const bool required_error = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr;
  if (!extras_error && !required_error) {
    return "";
  }
  // The argument true makes CLI11 collect leftovers from the subcommands too, so a mistyped option
  // after "verify" is found from the top-level app.
  const std::vector<std::string> extras = app.remaining(true);
  if (extras.empty()) {
    return "";
  }
  CLI::App* cmd = nullptr;
  std::vector<std::string> commands;
  // Called with a filter, get_subcommands gives every registered subcommand, not just those
  // parsed. The loop can therefore build the full list and pick out the parsed one together; cmd
  // stays null when none was recognised.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    commands.push_back(sub->get_name());
    cmd = sub->parsed() ? sub : cmd;
  }
  const std::string& word = extras.front();
  // A lone "-" is an ordinary argument, since the token arguments use it for standard input; other
  // words that start with a dash are treated as options further down.
  if (word.rfind("-", 0) != 0 || word == "-") {
    if (cmd != nullptr) {
      // With a command already recognised, a spare word does not explain a missing option. For
      // "jwt verify TOKEN extra" without --alg the hint is empty, and CLI11's message about the
      // missing option is shown.
      return extras_error
                 ? "unexpected argument " + in_quotes(printable(word)) + " for " + cmd->get_name()
                 : "";
    }
    std::string list;
    for (const std::string& name : commands) {
      list += (list.empty() ? "" : ", ") + name;
    }
    const std::string closest = closest_name(word, commands);
    return "unknown subcommand " + in_quotes(printable(word)) +
           (closest.empty() ? std::string() : " (did you mean " + closest + "?)") +
           ": the subcommands are " + list;
  }
  std::vector<std::string> options;
  // Suggestions come from the command in use, or from the app's own options when there is none.
  // CLI11 stores long names without dashes, so they are put back to compare like with like.
  for (const CLI::Option* opt : (cmd != nullptr ? cmd : &app)->get_options()) {
    for (const std::string& name : opt->get_lnames()) {
      options.push_back("--" + name);
    }
  }
  // Cutting at "=" leaves "--algg" of "--algg=ES256", which compares better with the known names
  // and keeps the value out of the message. Without "=", the whole word is kept.
  const std::string name = word.substr(0, word.find('='));
  const std::string closest = closest_name(name, options);
  return "unknown option " + printable(name) + (cmd != nullptr ? " for " + cmd->get_name() : "") +
         (closest.empty() ? std::string() : " (did you mean " + closest + "?)");
}

} // namespace

// The work goes in three steps: register the commands and bind their options to local variables,
// parse, then run the one command chosen. CLI11 writes through those bindings during the parse, so
// the option structs must live in main and stay in place until the command has run. Commands
// report failure by exception, and the handlers at the end turn its type into a message and an
// exit status.
int main(int argc, char** argv) {
  CLI::App app{"jwt: encode, decode, verify, encrypt and decrypt JSON Web Tokens.\n"
               "Keys are read from a file, an environment variable or standard input, "
               "never from the command line.",
               "jwt"};
  app.set_version_flag("--version", "jwt " JWT_TOOL_VERSION);
  // CLI11's own usage errors start like every other error of the tool; an
  // unknown word names itself and what was meant.
  app.failure_message([&app](const CLI::App* a, const CLI::Error& e) {
    const std::string hint = unknown_word_hint(app, e);
    return "jwt: " + (hint.empty() ? CLI::FailureMessage::simple(a, e) : hint + "\n");
  });
  // Exactly one subcommand is required. The dispatch at the end relies on this when it treats
  // verify as the remaining case.
  app.require_subcommand(1);
  app.footer("Exit status: 0 success; 1 token refused or malformed; 2 usage error; "
             "3 unusable key, file or variable.");

  encode_options enc;
  CLI::App* encode = app.add_subcommand("encode", "sign claims into a compact token");
  // This lets the command tell an option given with an empty value from one not given. CLI11's
  // count throws for a name that is not registered, so the names asked for must match the option
  // strings here exactly.
  enc.given = [encode](const char* name) { return encode->count(name) != 0; };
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
  // excludes looks the other options up by name and throws if they do not exist yet, so
  // add_key_options has to run before this. The exclusion holds in both directions.
  encode
      ->add_option("--key-uri", enc.key_uri,
                   "the private key from an OpenSSL store URI: file:PATH, or a scheme of the "
                   "providers that OpenSSL's configuration (OPENSSL_CONF) loads")
      ->type_name("URI")
      ->excludes("--key")
      ->excludes("--secret-env")
      ->excludes("--secret-stdin");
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
  encode->add_option("--kid", enc.kid, "key id header member \"kid\"")->type_name("ID");
  // allow_extra_args(false) limits each --header to one value. Otherwise the option would also
  // take the words after it, and in "--header a=b sub=alice" the claim would end up as a header.
  encode
      ->add_option("--header", enc.headers,
                   "a header member as name=value (repeat for more), values as for claims; "
                   "names are case-sensitive")
      ->allow_extra_args(false)
      ->type_name("NAME=VALUE");
  // The pointer is kept so that --no-typ can exclude this option: asking for a type and for none
  // at once is a usage error.
  auto* typ = encode->add_option("--typ", enc.typ, "token type header \"typ\" (default JWT)")
                  ->type_name("TEXT");
  encode->add_flag("--no-typ", enc.no_typ, "write no \"typ\" header member")->excludes(typ);

  // Decode needs no given callback; whether a token was passed is read from the parser at
  // dispatch.
  std::string decode_token;
  bool decode_json = false;
  CLI::App* decode =
      app.add_subcommand("decode", "show a token's header and claims without verifying anything");
  decode->add_option("token", decode_token, "the token; - or nothing reads standard input")
      ->type_name("TOKEN|-");
  decode->add_flag("--json", decode_json,
                   "print one JSON object (header, claims, signature length, notes) for scripts");

  verify_options ver;
  CLI::App* verify = app.add_subcommand(
      "verify", "check a token's algorithm, signature and claims; print its claims if valid");
  // The callback captures the App pointer by value. The app owns its subcommands and outlives the
  // run, so the pointer stays valid while run_verify uses it.
  ver.given = [verify](const char* name) { return verify->count(name) != 0; };
  verify->add_option("token", ver.token, "the token; - or nothing reads standard input")
      ->type_name("TOKEN|-");
  // Each --alg takes one value, so in "--alg ES256 TOKEN" the token is left for the positional
  // argument. The other repeatable options of this command do the same. Being required, the list
  // of accepted algorithms always comes from the user and never from the token.
  verify
      ->add_option("-a,--alg", ver.algs,
                   "an accepted algorithm (repeat for more): " + known_algorithm_names(false))
      ->required()
      ->allow_extra_args(false)
      ->type_name("ALG");
  add_key_options(verify, ver.key, "verification key");
  // A key set takes the place of a single key, so it excludes all three key sources. As with
  // --key-uri, those must already be registered by add_key_options.
  verify
      ->add_option("--jwks", ver.jwks,
                   "a JWK Set file ({\"keys\":[...]}) or https:// URL: the key is the one the "
                   "token's \"kid\" names, usable for its algorithm")
      ->type_name("FILE|URL")
      ->excludes("--key")
      ->excludes("--secret-env")
      ->excludes("--secret-stdin");
  // This option and the two timeouts have no needs() rule tying them to --jwks, so CLI11 accepts
  // them without it at this stage.
  verify
      ->add_option("--cacert", ver.cacert,
                   "with --jwks https://...: trust the certificate authorities of this PEM file "
                   "instead of the system's")
      ->type_name("FILE");
  verify
      ->add_option("--connect-timeout", ver.connect_timeout,
                   "with --jwks https://...: connection timeout (default 5s)")
      ->type_name("DURATION");
  verify
      ->add_option("--timeout", ver.timeout,
                   "with --jwks https://...: timeout of the whole fetch (default 10s)")
      ->type_name("DURATION");
  verify->add_option("--iss", ver.iss, "an accepted issuer (repeat for more): \"iss\" must be one")
      ->allow_extra_args(false)
      ->type_name("TEXT");
  verify
      ->add_option("--aud", ver.aud,
                   "an accepted audience (repeat for more): \"aud\" must hold one")
      ->allow_extra_args(false)
      ->type_name("TEXT");
  verify->add_flag("--strict-aud", ver.strict_aud,
                   "without --aud, refuse a token that carries \"aud\"");
  verify->add_option("--sub", ver.sub, "the subject the token must name")->type_name("TEXT");
  verify
      ->add_option("--require", ver.require,
                   "a claim the token must carry (repeat for more), e.g. --require exp")
      ->allow_extra_args(false)
      ->type_name("NAME");
  verify
      ->add_option("--max-age", ver.max_age,
                   "\"iat\" must be a date at most this long ago (and not in the future): "
                   "seconds, or 30s, 5m, 1h, 1d")
      ->type_name("DURATION");
  verify->add_flag("--json", ver.json,
                   "print one JSON object (verdict, reason, header, claims) for scripts, also "
                   "for a refused token");
  verify
      ->add_option("--leeway", ver.leeway,
                   "tolerance for exp and nbf: seconds, or 30s, 5m, 1h (default 0)")
      ->type_name("DURATION");
  verify->add_flag("--no-claims", ver.no_claims,
                   "check only the algorithm and the signature, not exp, nbf, iss or aud");
  verify
      ->add_option("--typ", ver.typs,
                   "an accepted \"typ\" (repeat for more; default JWT), letter case and an "
                   "application/ prefix ignored")
      ->allow_extra_args(false)
      ->type_name("TEXT");
  verify->add_flag("--typ-optional", ver.typ_optional,
                   "accept a token without \"typ\" (a present one is still checked)");
  verify
      ->add_option("--profile", ver.profile,
                   "check the token as one of its kind (typ, required claims, rules): "
                   "access-token and secevent with --iss and --aud, id-token and logout with "
                   "--iss and --client-id")
      ->type_name("KIND");
  verify->add_option("--client-id", ver.client_id, "--profile id-token or logout: the client")
      ->type_name("TEXT");
  verify->add_option("--nonce", ver.nonce, "--profile id-token: the nonce \"nonce\" must be")
      ->type_name("TEXT");
  verify
      ->add_option("--decrypt-key", ver.decrypt_keys,
                   "a nested token: the signed token is encrypted to this key, a JWK, a PEM "
                   "private key or the raw shared secret (repeat for more: each is tried); a "
                   "token that is not encrypted is then refused")
      ->allow_extra_args(false)
      ->type_name("FILE");
  // The list of names is built when the command is registered, so the help text follows what
  // key_management_names returns.
  verify
      ->add_option("--decrypt-alg", ver.decrypt_algs,
                   "with --decrypt-key: an accepted key management algorithm (repeat for more; "
                   "default every one but PBES2): " +
                       key_management_names())
      ->allow_extra_args(false)
      ->type_name("ALG");
  verify
      ->add_option("--decrypt-enc", ver.decrypt_encs,
                   "with --decrypt-key: an accepted content encryption (repeat for more; "
                   "default every one): " +
                       content_encryption_names())
      ->allow_extra_args(false)
      ->type_name("ENC");
  verify
      ->add_option("--zip-max", ver.zip_max,
                   "with --decrypt-key: accept compressed content that inflates to at most BYTES")
      ->type_name("BYTES");
  verify
      ->add_option("--max-pbes2-count", ver.max_pbes2_count,
                   "with --decrypt-key: the largest PBES2 iteration count accepted (default "
                   "10000)")
      ->type_name("N");

  // This positional takes any number of files, with at least one required. Whether more than one
  // is allowed depends on --jwks, which is checked after the parse.
  std::vector<std::string> key_files;
  bool key_as_set = false;
  CLI::App* key_cmd = app.add_subcommand(
      "key", "print the public JWK of a PEM or JWK key, its RFC 7638 thumbprint as kid");
  key_cmd
      ->add_option("file", key_files,
                   "the key file: a JWK, or PEM (private, public, certificate); several with "
                   "--jwks")
      ->required()
      ->type_name("FILE");
  key_cmd->add_flag("--jwks", key_as_set, "print a JWK Set holding the keys of every file");

  jws_sign_options jws_sign;
  jws_verify_options jws_verify;
  // add_jws and add_jwe fill the structs passed to them and return the subcommands, which the
  // dispatch below asks whether they were parsed. The structs are declared first because the
  // options are bound to them.
  const jws_commands jws = add_jws(app, jws_sign, jws_verify);
  CLI::App* dpop_cmd = add_dpop_command(app);
  encrypt_options encrypt_opts;
  decrypt_options decrypt_opts;
  const jwe_commands jwe = add_jwe(app, encrypt_opts, decrypt_opts);

  // Parsing has its own try block so that CLI11's errors stay apart from those thrown by a
  // command.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit prints the help, version or error text and returns CLI11's own code. That is 0 for
    // --help and --version; the other codes are all mapped to the tool's usage status, not passed
    // on to the shell.
    return app.exit(e) == 0 ? exit_ok : exit_usage;
  }

  try {
    if (encode->parsed()) {
      return run_encode(enc);
    }
    if (decode->parsed()) {
      // The count tells run_decode whether a token argument was there at all, which an empty
      // decode_token could not show.
      return run_decode(decode->count("token") != 0, decode_token, decode_json);
    }
    if (dpop_cmd->parsed()) {
      return run_dpop();
    }
    if (key_cmd->parsed()) {
      if (key_as_set) {
        return run_key_set(key_files);
      }
      // At least one file is certain because the argument is required, so this catches two or more
      // without --jwks. Throwing usage_error leads to the same exit status as a parse error.
      if (key_files.size() != 1) {
        throw usage_error("key: several key files make one JWK Set: add --jwks");
      }
      return run_key(key_files.front(), false);
    }
    // The leaf commands are tested here, not their parent, because sign and verify each have an
    // option struct and a run function of their own.
    if (jws.sign->parsed()) {
      return run_jws_sign(jws_sign);
    }
    if (jws.verify->parsed()) {
      return run_jws_verify(jws_verify);
    }
    if (jwe.encrypt->parsed()) {
      return run_encrypt(encrypt_opts);
    }
    if (jwe.decrypt->parsed()) {
      return run_decrypt(decrypt_opts);
    }
    // Verify is what is left when no test above matched. A new command needs its own test before
    // this line, or it would run as verify with empty options.
    return run_verify(ver);
  } catch (const usage_error& e) {
    std::cerr << "jwt: " << e.what() << "\n";
    return exit_usage;
  } catch (const input_error& e) {
    std::cerr << "jwt: " << e.what() << "\n";
    return exit_input;
  } catch (const refused_error& e) {
    // A refused token gets its own wording and status, so a script can tell a bad token from a key
    // or file that could not be used.
    std::cerr << "jwt: token refused: " << e.what() << "\n";
    return exit_refused;
  } catch (const std::exception& e) {
    // Anything unforeseen, such as an exception from a library, ends with the input status and not
    // with success or with a verdict on the token.
    std::cerr << "jwt: error: " << e.what() << "\n";
    return exit_input;
  }
}
