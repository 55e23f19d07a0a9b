// jwe_driver: jwt::encrypt, jwt::encrypt_json, jwt::decrypt and
// jwt::decrypt_json for the encryption interop scripts
// (tests/interop/jose_jwe_interop.mjs, tests/interop/pyjwe_interop.py).
//
//   jwe_driver encrypt FORM ENC ALG KEY [ALG KEY ...]
//       plaintext on stdin, the token on stdout
//   jwe_driver decrypt FORM FILE ALG KEY
//       the token in FILE; the plaintext on stdout
//
// FORM is compact, flattened or general. The general form takes one
// recipient per ALG KEY pair, the others exactly one. The JSON forms carry
// the shared unprotected member "x-shared": "u" and each recipient i the
// header member "kid": "r<i>". Decrypting allows exactly the named ALG
// (PBES2 must be listed) and every content encryption.
//
// KEY is a PEM file (a public key to encrypt, a private key to decrypt),
// "oct:HEX" for a symmetric key, or "password:TEXT". A failure prints
// "error CATEGORY:VALUE" and exits with 1.
#include <jwt/jwt.hpp>

#include <jwt/jwe.hpp>
#include <jwt/jwe_json.hpp>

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

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

int report(const std::error_code& ec) {
  std::cout << "error " << ec.category().name() << ":" << ec.value() << "\n";
  return 1;
}

int usage() {
  std::cerr << "usage: jwe_driver encrypt FORM ENC ALG KEY [ALG KEY ...]\n"
               "       jwe_driver decrypt FORM FILE ALG KEY\n";
  return 2;
}

std::string unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The key an argument names; a PEM file is read as a private key when it
// holds one.
jwt::key read_key(const std::string& arg, std::error_code& ec) {
  if (starts_with(arg, "oct:")) {
    return jwt::key::secret(unhex(arg.substr(4)));
  }
  if (starts_with(arg, "password:")) {
    return jwt::key::password(arg.substr(9));
  }
  std::ifstream in(arg, std::ios::binary);
  const std::string pem = read_all(in);
  if (pem.find("PRIVATE KEY-----") != std::string::npos) {
    return jwt::key::private_pem(pem, ec);
  }
  return jwt::key::public_pem(pem, ec);
}

struct alg_key {
  std::string alg;
  jwt::key key;
};

int encrypt(const std::string& form, const std::string& enc, const std::vector<alg_key>& keys) {
  const std::string plaintext = read_all(std::cin);
  std::error_code ec;
  std::string out;
  if (form == "compact") {
    out = jwt::encrypt(plaintext, ec, params::key_management(keys[0].alg),
                       params::content_encryption(enc), params::key(keys[0].key));
  } else {
    std::vector<jwt::jwe_recipient> recipients;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      recipients.push_back(
          {keys[i].key, keys[i].alg, nlohmann::json{{"kid", "r" + std::to_string(i)}}});
    }
    const jwt::jwe_json_form shape =
        form == "general" ? jwt::jwe_json_form::general : jwt::jwe_json_form::flattened;
    out = jwt::encrypt_json(plaintext, recipients, ec, params::content_encryption(enc),
                            params::unprotected(nlohmann::json{{"x-shared", "u"}}), shape);
  }
  if (ec) {
    return report(ec);
  }
  std::cout << out;
  return 0;
}

int decrypt(const std::string& form, const std::string& text, const alg_key& k) {
  std::error_code ec;
  const jwt::jwe opened =
      form == "compact"
          ? jwt::decrypt(text, ec, params::key(k.key), params::key_managements({k.alg}))
          : jwt::decrypt_json(text, ec, params::key(k.key), params::key_managements({k.alg}));
  if (ec) {
    return report(ec);
  }
  std::cout << opened.plaintext();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return usage();
  }
  const std::string command = argv[1];
  const std::string form = argv[2];
  if (form != "compact" && form != "flattened" && form != "general") {
    return usage();
  }
  const int first = 4;
  if ((command != "encrypt" && command != "decrypt") || argc < first + 2 ||
      (argc - first) % 2 != 0) {
    return usage();
  }
  std::vector<alg_key> keys;
  for (int i = first; i + 1 < argc; i += 2) {
    std::error_code ec;
    jwt::key k = read_key(argv[i + 1], ec);
    if (ec) {
      return report(ec);
    }
    keys.push_back({argv[i], k});
  }
  if (command == "encrypt") {
    if (keys.size() != 1 && form != "general") {
      return usage();
    }
    return encrypt(form, argv[3], keys);
  }
  if (keys.size() != 1) {
    return usage();
  }
  std::ifstream in(argv[3], std::ios::binary);
  return decrypt(form, read_all(in), keys[0]);
}
