// jose_jws_driver: jwt::sign_jws, jwt::sign_jws_json, jwt::verify_jws and
// jwt::verify_jws_json for tests/interop/jose_jws_interop.mjs.
//
//   jose_jws_driver sign MODE ALG KEY [ALG KEY ...]
//       payload on stdin, the JWS on stdout
//   jose_jws_driver verify MODE FILE ALG KEY [ALG KEY ...]
//       the JWS in FILE, detached content on stdin; the payload on stdout
//
// MODE is compact_unencoded (compact, "b64": false), flattened, general,
// detached (flattened without "payload"), each of the JSON ones with the
// suffix _unencoded for "b64": false. Signature i of a JSON form carries
// "kid": "k<i>" unprotected; the general form takes one signature per
// ALG KEY pair, the others exactly one pair, and verifying the general
// form needs every signature (params::all_signatures) under the key of its
// "alg". KEY is a PEM file, or "secret:TEXT" for HMAC. A failure prints
// "error CATEGORY:VALUE" and exits with 1.
#include <jwt/jws.hpp>
#include <jwt/jws_json.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace params = jwt::params;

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

int usage() {
  std::cerr << "usage: jose_jws_driver sign MODE ALG KEY [ALG KEY ...]\n"
               "       jose_jws_driver verify MODE FILE ALG KEY [ALG KEY ...]\n";
  return 2;
}

struct mode {
  bool compact = false;
  jwt::jws_json_options options;
  bool b64 = true;
};

bool parse_mode(std::string text, mode& m) {
  const std::string suffix = "_unencoded";
  if (text.size() > suffix.size() &&
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    m.b64 = false;
    text.resize(text.size() - suffix.size());
  }
  m.compact = text == "compact";
  m.options.form = text == "general" ? jwt::jws_json_form::general : jwt::jws_json_form::flattened;
  m.options.detached = text == "detached";
  return (m.compact && !m.b64) || text == "flattened" || text == "general" || m.options.detached;
}

struct alg_key {
  std::string alg;
  std::string text;
};

int sign(const mode& m, const std::vector<alg_key>& keys) {
  const std::string payload = read_all(std::cin);
  std::error_code ec;
  std::string out;
  if (m.compact) {
    out = jwt::sign_jws(payload, ec, params::algorithm(keys[0].alg), params::secret(keys[0].text),
                        params::b64(false));
  } else {
    std::vector<jwt::jws_signer> signers;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      nlohmann::json prot = nlohmann::json::object();
      if (!m.b64) {
        prot["b64"] = false;
      }
      signers.push_back({keys[i].alg, jwt::key(), keys[i].text, prot,
                         nlohmann::json{{"kid", "k" + std::to_string(i)}}});
    }
    out = jwt::sign_jws_json(payload, signers, m.options, ec);
  }
  if (ec) {
    return report(ec);
  }
  std::cout << out;
  return 0;
}

int verify(const mode& m, const std::string& text, const std::vector<alg_key>& keys) {
  std::vector<std::string> algs;
  std::vector<jwt::key> parsed;
  std::error_code ec;
  for (const alg_key& k : keys) {
    algs.push_back(k.alg);
    parsed.push_back(k.text.compare(0, 5, "-----") == 0 ? jwt::key::public_pem(k.text, ec)
                                                        : jwt::key::secret(k.text));
    if (ec) {
      return report(ec);
    }
  }
  const auto resolver = [&](const jwt::jwt_header& header) {
    for (std::size_t i = 0; i < algs.size(); ++i) {
      if (jwt::str_to_alg(algs[i]) == header.algo()) {
        return parsed[i];
      }
    }
    return jwt::key();
  };
  std::string payload;
  if (m.compact) {
    payload =
        jwt::verify_jws(text, ec, params::algorithms(algs), params::key_resolver(resolver)).payload;
  } else if (m.options.detached) {
    const std::string content = read_all(std::cin);
    payload =
        jwt::verify_jws_json(text, ec, params::algorithms(algs), params::key_resolver(resolver),
                             params::all_signatures(true), params::detached_payload(content))
            .payload;
  } else {
    payload = jwt::verify_jws_json(text, ec, params::algorithms(algs),
                                   params::key_resolver(resolver), params::all_signatures(true))
                  .payload;
  }
  if (ec) {
    return report(ec);
  }
  std::cout << payload;
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return usage();
  }
  const std::string command = argv[1];
  mode m;
  if (!parse_mode(argv[2], m)) {
    return usage();
  }
  const int first = command == "verify" ? 4 : 3;
  if ((command != "sign" && command != "verify") || argc < first + 2 || (argc - first) % 2 != 0) {
    return usage();
  }
  std::vector<alg_key> keys;
  for (int i = first; i + 1 < argc; i += 2) {
    keys.push_back({argv[i], key_text(argv[i + 1])});
  }
  if (command == "sign") {
    return sign(m, keys);
  }
  std::ifstream in(argv[3], std::ios::binary);
  return verify(m, read_all(in), keys);
}
