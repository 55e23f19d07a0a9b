// jws_driver: jwt::sign_jws and jwt::verify_jws for tests/interop/pyjws_interop.py.
//
//   jws_driver sign ALG KEY MODE          payload on stdin, token on stdout
//   jws_driver verify ALG KEY MODE TOKEN  detached content on stdin (MODE
//                                         detached), payload on stdout
// KEY is a PEM file, or "secret:TEXT" for HMAC. MODE is compact, detached
// (payload left out, "b64": false) or unencoded_detached. A failure prints
// "error CATEGORY:VALUE" and exits with 1.
#include <jwt/jws.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

std::string read_all(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string key_text(const std::string& arg) {
  const std::string prefix = "secret:";
  if (arg.compare(0, prefix.size(), prefix) == 0) {
    return arg.substr(prefix.size());
  }
  std::ifstream in(arg, std::ios::binary);
  return read_all(in);
}

int report(const std::error_code& ec) {
  std::cout << "error " << ec.category().name() << ":" << ec.value() << "\n";
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: jws_driver sign|verify ALG KEY MODE [TOKEN]\n";
    return 2;
  }
  const std::string command = argv[1];
  const std::string alg = argv[2];
  const std::string key = key_text(argv[3]);
  const std::string mode = argv[4];
  const bool detached = mode != "compact";
  const bool b64 = mode != "unencoded_detached";
  namespace params = jwt::params;
  std::error_code ec;
  if (command == "sign") {
    const std::string payload = read_all(std::cin);
    const std::string token =
        jwt::sign_jws(payload, ec, params::algorithm(alg), params::secret(key),
                      params::detached(detached), params::b64(b64));
    if (ec) {
      return report(ec);
    }
    std::cout << token;
    return 0;
  }
  if (command == "verify" && argc == 6) {
    const std::string content = detached ? read_all(std::cin) : std::string();
    const jwt::jws got =
        detached ? jwt::verify_jws(argv[5], ec, params::algorithms({alg}), params::secret(key),
                                   params::detached_payload(content))
                 : jwt::verify_jws(argv[5], ec, params::algorithms({alg}), params::secret(key));
    if (ec) {
      return report(ec);
    }
    std::cout << got.payload;
    return 0;
  }
  std::cerr << "usage: jws_driver sign|verify ALG KEY MODE [TOKEN]\n";
  return 2;
}
