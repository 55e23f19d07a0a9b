// jose_dpop_driver: DPoP proofs for tests/interop/jose_dpop_interop.mjs.
//
//   jose_dpop_driver proof KEY_PEM ALG HTM HTU ACCESS_TOKEN NONCE
//       prints a proof made with jwt::dpop::make_proof (ALG "-": the key's
//       default; ACCESS_TOKEN and NONCE "-": none)
//   jose_dpop_driver verify HTM HTU ACCESS_TOKEN NONCE PROOF
//       prints the proof key's thumbprint from jwt::dpop::verify_proof, or
//       the error on stderr with exit status 1
// Exit status 2 for a usage or key file error.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include <jwt/jwt.hpp>
#include <jwt/memory_replay_cache.hpp>

namespace {

std::string optional(const char* arg) {
  const std::string text(arg);
  return text == "-" ? std::string() : text;
}

int usage() {
  std::cerr << "usage: jose_dpop_driver proof KEY_PEM ALG HTM HTU ACCESS_TOKEN NONCE\n"
               "       jose_dpop_driver verify HTM HTU ACCESS_TOKEN NONCE PROOF\n";
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return usage();
  }
  const std::string command = argv[1];
  std::error_code ec;
  if (command == "proof" && argc == 8) {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const jwt::key k = jwt::key::private_pem(text.str(), ec);
    if (!in || ec) {
      std::cerr << "cannot read " << argv[2] << ": " << ec.message() << "\n";
      return 2;
    }
    jwt::dpop::proof_options options;
    if (optional(argv[3]) != "") {
      options.alg = jwt::str_to_alg(argv[3]);
    }
    options.access_token = optional(argv[6]);
    options.nonce = optional(argv[7]);
    const std::string proof = jwt::dpop::make_proof(k, argv[4], argv[5], ec, options);
    if (ec) {
      std::cerr << ec.message() << "\n";
      return 1;
    }
    std::cout << proof << "\n";
    return 0;
  }
  if (command == "verify" && argc == 7) {
    jwt::memory_replay_cache cache(16);
    jwt::dpop::expectations want;
    want.htm = argv[2];
    want.htu = argv[3];
    want.access_token = optional(argv[4]);
    want.nonce = optional(argv[5]);
    want.replay = &cache;
    const std::string thumbprint = jwt::dpop::verify_proof(argv[6], want, ec);
    if (ec) {
      std::cerr << ec.category().name() << ": " << ec.message() << "\n";
      return 1;
    }
    std::cout << thumbprint << "\n";
    return 0;
  }
  return usage();
}
