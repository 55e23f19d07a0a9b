// interop_driver: the library's side of the interoperability test with PyJWT
// (tests/interop/pyjwt_interop.py runs it).
//
//   interop_driver sign ALG KEY     reads claims from standard input, one a
//                                   line, "s NAME VALUE" (text) or "i NAME N"
//                                   (integer), and header members, "h NAME
//                                   VALUE" (text) or "j NAME JSON", and prints
//                                   the compact token
//   interop_driver decode ALLOWED KEY TOKEN [TYP]
//                                   decodes TOKEN with the comma-separated
//                                   allowed list and prints four lines:
//                                   "code CATEGORY:VALUE MESSAGE", "alg ALG",
//                                   "claims JSON" and "header JSON"; TYP is
//                                   "optional" (params::typ_optional(true)) or
//                                   "=T1,T2" (params::typ({T1, T2}))
//
// KEY is "secret:TEXT" (HMAC secret bytes), "file:PATH" (a PEM key) or "-"
// (no key). Every operation runs twice, with the key text and with a parsed
// jwt::key, and the two results must agree (equal tokens for the
// deterministic algorithms, equal segments 1 and 2 for ECDSA and RSASSA-PSS, equal codes and
// claims when decoding); a disagreement exits with status 3.
#include <jwt/jwt.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct key_spec {
  bool present = false;
  bool pem = false;
  std::string text;
};

key_spec read_key_spec(const std::string& arg) {
  key_spec k;
  if (arg == "-") {
    return k;
  }
  k.present = true;
  if (arg.rfind("secret:", 0) == 0) {
    k.text = arg.substr(7);
  } else if (arg.rfind("file:", 0) == 0) {
    std::ifstream in(arg.substr(5), std::ios::binary);
    k.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (k.text.empty()) {
      std::cerr << "cannot read " << arg.substr(5) << "\n";
      std::exit(2);
    }
    k.pem = true;
  } else {
    std::cerr << "bad key argument " << arg << "\n";
    std::exit(2);
  }
  return k;
}

[[noreturn]] void disagree(const std::string& what) {
  std::cerr << "text key and jwt::key disagree: " << what << "\n";
  std::exit(3);
}

std::string code_text(const std::error_code& ec) {
  if (!ec) {
    return "ok";
  }
  return std::string(ec.category().name()) + ":" + std::to_string(ec.value()) + " " + ec.message();
}

std::string head_of(const std::string& token) {
  return token.substr(0, token.find('.', token.find('.') + 1));
}

int sign(const std::string& alg, const key_spec& k) {
  jwt::jwt_object by_text{jwt::params::algorithm(alg)};
  jwt::jwt_object by_key{jwt::params::algorithm(alg)};
  if (k.present) {
    by_text.secret(k.text);
    std::error_code ec;
    by_key.secret(k.pem ? jwt::key::private_pem(k.text, ec) : jwt::key::secret(k.text));
    if (ec) {
      std::cerr << "private_pem: " << ec.message() << "\n";
      return 1;
    }
  }
  std::string kind;
  std::string name;
  std::string value;
  while (std::cin >> kind >> name && std::getline(std::cin >> std::ws, value)) {
    if (kind == "s") {
      by_text.add_claim(name, value);
      by_key.add_claim(name, value);
    } else if (kind == "i") {
      const auto n = static_cast<std::int64_t>(std::stoll(value));
      by_text.add_claim(name, n);
      by_key.add_claim(name, n);
    } else if (kind == "h") {
      by_text.add_header(name, value, true);
      by_key.add_header(name, value, true);
    } else if (kind == "j") {
      const auto member = nlohmann::json::parse(value);
      by_text.add_header(name, member, true);
      by_key.add_header(name, member, true);
    } else {
      std::cerr << "bad claim line kind " << kind << "\n";
      return 2;
    }
  }
  std::error_code ec;
  const std::string token = by_text.signature(ec);
  if (ec) {
    std::cerr << "signature: " << ec.message() << "\n";
    return 1;
  }
  const std::string token2 = by_key.signature(ec);
  if (ec) {
    disagree("key signature failed: " + ec.message());
  }
  // ECDSA and RSASSA-PSS signatures are randomised; the others are not.
  const jwt::alg_family family = jwt::algorithm_family(jwt::str_to_alg(alg));
  const bool randomised = family == jwt::alg_family::ecdsa || family == jwt::alg_family::rsa_pss;
  if (randomised ? head_of(token) != head_of(token2) : token != token2) {
    disagree(token + " vs " + token2);
  }
  std::cout << token << "\n";
  return 0;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    items.push_back(item);
  }
  return items;
}

int decode(const std::string& allowed_arg, const key_spec& k, const std::string& token,
           const std::string& typ_arg) {
  const std::vector<std::string> allowed = split(allowed_arg);
  const bool typ_optional = typ_arg == "optional";
  std::vector<std::string> typs;
  if (typ_arg.rfind("=", 0) == 0) {
    typs = split(typ_arg.substr(1));
  }
  const auto typ = jwt::params::typ(typs);
  std::error_code ec;
  std::error_code key_ec;
  jwt::jwt_object obj;
  jwt::jwt_object by_key;
  if (!k.present) {
    obj = jwt::decode(token, jwt::params::algorithms(allowed), ec,
                      jwt::params::typ_optional(typ_optional), typ);
    key_ec = ec;
    by_key = obj;
  } else {
    obj = jwt::decode(token, jwt::params::algorithms(allowed), ec, jwt::params::secret(k.text),
                      jwt::params::typ_optional(typ_optional), typ);
    std::error_code parse_ec;
    const jwt::key parsed =
        k.pem ? jwt::key::public_pem(k.text, parse_ec) : jwt::key::secret(k.text);
    if (parse_ec) {
      std::cerr << "public_pem: " << parse_ec.message() << "\n";
      return 1;
    }
    by_key = jwt::decode(token, jwt::params::algorithms(allowed), key_ec, jwt::params::key(parsed),
                         jwt::params::typ_optional(typ_optional), typ);
  }
  const std::string claims = obj.payload().create_json_obj().dump();
  if (ec != key_ec || claims != by_key.payload().create_json_obj().dump()) {
    disagree(code_text(ec) + " vs " + code_text(key_ec));
  }
  std::cout << "code " << code_text(ec) << "\n"
            << "alg " << jwt::alg_to_str(obj.header().algo()).to_string() << "\n"
            << "claims " << claims << "\n"
            << "header " << jwt::to_json_str(obj.header()) << "\n";
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "sign") {
      return sign(args[1], read_key_spec(args[2]));
    }
    if ((args.size() == 4 || args.size() == 5) && args[0] == "decode") {
      return decode(args[1], read_key_spec(args[2]), args[3], args.size() == 5 ? args[4] : "");
    }
  } catch (const std::exception& e) {
    std::cerr << "exception: " << e.what() << "\n";
    return 4;
  }
  std::cerr << "usage: interop_driver sign ALG KEY < claims\n"
               "       interop_driver decode ALLOWED KEY TOKEN [optional|=TYP,...]\n";
  return 2;
}
