// dpop.cpp - "jwt dpop proof" and "jwt dpop verify": DPoP proofs
// (jwt::dpop::make_proof, jwt::dpop::verify_proof) from the shell.
//
//   jwt dpop proof --key client_private.pem --htm POST --htu https://as.example/token
//   jwt dpop verify --htm POST --htu https://as.example/token PROOF
//
// verify prints the proof key's RFC 7638 thumbprint; its exit statuses are
// those of "jwt verify". One run of the tool checks one proof, so no replay
// cache is kept.
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_support.hpp"
#include "tool.hpp"

namespace jwt_tool {
namespace {

// Makes and checks DPoP proofs for the command line, with one shared record holding the parsed
// options of both subcommands. add_dpop_command binds the command line to the fields of this
// record, parsing fills them, and run_dpop then hands the record to run_proof or run_verify_proof.
// The calls must come in that order, because run_dpop reads the proof pointer that
// add_dpop_command sets. Both subcommands write to the same htm, htu, nonce and access token
// fields, which works because exactly one of them is required in a run.
struct dpop_state {
  CLI::App* proof = nullptr;
  CLI::App* verify = nullptr;
  key_options key;
  std::string htm, htu, alg, nonce, access_token, access_token_file, iat_window, token;
  std::vector<std::string> algs;
};

// CLI11 keeps references to the bound fields and writes to them when it parses, after
// add_dpop_command has returned. The static object gives those fields the lifetime this needs.
dpop_state& state() {
  static dpop_state s;
  return s;
}

// A DPoP proof is checked with the public key it carries, so HS256, "none" and unknown names are a
// usage_error. Both subcommands pass their --alg values through here.
jwt::algorithm asymmetric_algorithm(const std::string& name) {
  const jwt::algorithm alg = jwt::str_to_alg(name);
  const jwt::alg_family family = jwt::algorithm_family(alg);
  if (family == jwt::alg_family::unknown || family == jwt::alg_family::none ||
      family == jwt::alg_family::hmac) {
    throw usage_error("dpop: " + in_quotes(name) + " is no asymmetric algorithm");
  }
  return alg;
}

// The file comes first; the options exclude each other, so the two sources do not compete. Empty
// text means that neither was given.
std::string access_token(const dpop_state& s) {
  if (!s.access_token_file.empty()) {
    std::string text = read_file(s.access_token_file, max_token_bytes,
                                 "access token file " + in_quotes(s.access_token_file));
    // Drops the whole run of line ends at the end of the file, so "abc\r\n\n" becomes "abc". An
    // editor's final newline would otherwise change the hash in "ath".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    return text;
  }
  return s.access_token;
}

int run_proof(const dpop_state& s) {
  const jwt::key k = any_key(read_key(s.key));
  jwt::dpop::proof_options options;
  // Without --alg the option stays untouched and make_proof chooses from the key.
  if (!s.alg.empty()) {
    options.alg = asymmetric_algorithm(s.alg);
  }
  options.access_token = access_token(s);
  options.nonce = s.nonce;
  std::error_code ec;
  const std::string proof = jwt::dpop::make_proof(k, s.htm, s.htu, ec, options);
  if (ec) {
    throw input_error("dpop proof: " + s.key.file + ": " + ec.message());
  }
  std::cout << proof << "\n";
  return exit_ok;
}

int run_verify_proof(const dpop_state& s) {
  jwt::dpop::expectations want;
  want.htm = s.htm;
  want.htu = s.htu;
  for (const std::string& name : s.algs) {
    want.algorithms.push_back(asymmetric_algorithm(name));
  }
  if (!s.iat_window.empty()) {
    // used counts the characters that stoll consumed. "60s" consumes 2 of 3 and is refused, "abc"
    // and numbers too large throw and leave seconds at -1, and "-5" fails the sign test.
    std::size_t used = 0;
    long long seconds = -1;
    try {
      seconds = std::stoll(s.iat_window, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != s.iat_window.size() || seconds < 0) {
      throw usage_error("dpop verify: --iat-window takes whole seconds");
    }
    want.iat_window = std::chrono::seconds(seconds);
  }
  want.access_token = access_token(s);
  want.nonce = s.nonce;
  // Empty text counts as no argument, so the proof is then read from standard input.
  const std::string proof = read_token(!s.token.empty(), s.token, false);
  std::error_code ec;
  const std::string thumbprint = jwt::dpop::verify_proof(proof, want, ec);
  if (ec) {
    std::cerr << "jwt: proof refused: " << ec.message() << "\n";
    return exit_refused;
  }
  std::cout << thumbprint << "\n";
  return exit_ok;
}

// token_what completes the help sentence, which differs between making and checking a proof.
void add_request_options(CLI::App* cmd, dpop_state& s, const char* token_what) {
  cmd->add_option("--htm", s.htm, "the request's HTTP method (\"htm\")")
      ->required()
      ->type_name("METHOD");
  cmd->add_option("--htu", s.htu, "the request's URI (\"htu\")")->required()->type_name("URI");
  cmd->add_option("--nonce", s.nonce, "the server's nonce (\"nonce\")")->type_name("TEXT");
  cmd->add_option("--access-token-file", s.access_token_file,
                  std::string("file holding the access token ") + token_what +
                      " (final newlines dropped)")
      ->type_name("FILE");
}

} // namespace

CLI::App* add_dpop_command(CLI::App& app) {
  dpop_state& s = state();
  CLI::App* dpop = app.add_subcommand("dpop", "make or check DPoP proofs (RFC 9449)");
  dpop->require_subcommand(1);

  s.proof = dpop->add_subcommand("proof", "print a DPoP proof signed with a private key");
  s.proof->add_option("-k,--key", s.key.file, "file with the private key: a JWK or PEM text")
      ->required()
      ->type_name("FILE");
  s.proof->add_option("-a,--alg", s.alg, "signing algorithm (default: the key's)")
      ->type_name("ALG");
  // This call must come before --ath-token is added: excludes() looks up --access-token-file by
  // name and throws when the option does not exist yet. The verify subcommand keeps the same
  // order.
  add_request_options(s.proof, s, "that \"ath\" is made of");
  s.proof->add_option("--ath-token", s.access_token, "the access token that \"ath\" is made of")
      ->excludes("--access-token-file")
      ->type_name("TOKEN");

  s.verify = dpop->add_subcommand("verify", "check a DPoP proof; print its key's thumbprint");
  s.verify->add_option("proof", s.token, "the proof; - or nothing reads standard input")
      ->type_name("PROOF|-");
  // A vector option would otherwise go on taking values, and "--alg ES256 PROOF" would swallow the
  // proof as a second algorithm.
  s.verify
      ->add_option("--alg", s.algs,
                   "an accepted algorithm (repeat for more; default every asymmetric one)")
      ->allow_extra_args(false)
      ->type_name("ALG");
  s.verify
      ->add_option("--iat-window", s.iat_window,
                   "seconds \"iat\" may lie before or after now (default 60)")
      ->type_name("SECONDS");
  add_request_options(s.verify, s, "\"ath\" must hash");
  s.verify->add_option("--access-token", s.access_token, "the access token \"ath\" must hash")
      ->excludes("--access-token-file")
      ->type_name("TOKEN");
  return dpop;
}

// Exactly one subcommand is required at parsing, so a proof subcommand that was not parsed means
// verify was.
int run_dpop() {
  const dpop_state& s = state();
  return s.proof->parsed() ? run_proof(s) : run_verify_proof(s);
}

} // namespace jwt_tool
