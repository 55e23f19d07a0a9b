// bench/bench_common.cpp - algorithms and keys shared by every contender.
#include "bench_common.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {

const std::vector<alg_desc>& all_algs() {
  static const std::vector<alg_desc> algs = {
      {"HS256", family::hmac, "SHA256", 0},  {"HS384", family::hmac, "SHA384", 1},
      {"HS512", family::hmac, "SHA512", 2},  {"RS256", family::rsa, "SHA256", 3},
      {"RS384", family::rsa, "SHA384", 4},   {"RS512", family::rsa, "SHA512", 5},
      {"ES256", family::ecdsa, "SHA256", 6}, {"ES384", family::ecdsa, "SHA384", 7},
      {"ES512", family::ecdsa, "SHA512", 8},
  };
  return algs;
}

const alg_desc& alg_by_name(const std::string& name) {
  for (const auto& alg : all_algs()) {
    if (name == alg.name) {
      return alg;
    }
  }
  throw std::invalid_argument("unknown algorithm " + name);
}

const std::string& key_texts::signing_key(const alg_desc& alg) const {
  switch (alg.index) {
  case 0:
  case 1:
  case 2:
    return hmac_secret;
  case 3:
  case 4:
  case 5:
    return rsa_private;
  case 6:
    return ec256_private;
  case 7:
    return ec384_private;
  default:
    return ec521_private;
  }
}

const std::string& key_texts::verifying_key(const alg_desc& alg) const {
  switch (alg.index) {
  case 0:
  case 1:
  case 2:
    return hmac_secret;
  case 3:
  case 4:
  case 5:
    return rsa_public;
  case 6:
    return ec256_public;
  case 7:
    return ec384_public;
  default:
    return ec521_public;
  }
}

namespace {
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read key file " + path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
} // namespace

key_texts load_keys(const std::string& dir) {
  key_texts keys;
  // One secret for the three HMAC algorithms: 32 bytes, as long as the
  // smallest digest.
  keys.hmac_secret = "bench-hmac-secret-0123456789abcd";
  keys.rsa_private = read_file(dir + "/rsa2048_private.pem");
  keys.rsa_public = read_file(dir + "/rsa2048_public.pem");
  keys.ec256_private = read_file(dir + "/ec256_private.pem");
  keys.ec256_public = read_file(dir + "/ec256_public.pem");
  keys.ec384_private = read_file(dir + "/ec384_private.pem");
  keys.ec384_public = read_file(dir + "/ec384_public.pem");
  keys.ec521_private = read_file(dir + "/ec521_private.pem");
  keys.ec521_public = read_file(dir + "/ec521_public.pem");
  return keys;
}

} // namespace bench
