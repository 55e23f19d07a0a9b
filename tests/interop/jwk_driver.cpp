// jwk_driver: the library's side of the JWK interoperability test with
// PyJWT's PyJWK and PyJWKSet (tests/interop/pyjwk_interop.py runs it).
//
//   jwk_driver export KEYFILE [private]  prints the key's JWK (a PEM or JWK
//                                        file), "kid" its thumbprint; the
//                                        private members only with "private"
//   jwk_driver sign ALG JWKFILE          signs {"sub":"interop"} with the
//                                        private JWK; the header carries its
//                                        "kid"; prints the compact token
//   jwk_driver verify ALG JWKSFILE TOKEN decodes TOKEN with the key chosen
//                                        from the set by "kid"; prints "ok"
//                                        or "CATEGORY:VALUE", and the set's
//                                        size and skipped count; a set of
//                                        secrets with "secrets" after TOKEN
#include <jwt/jwt.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

jwt::key read_any_key(const std::string& text, bool want_private, std::error_code& ec) {
  if (text.find("-----BEGIN") != std::string::npos) {
    return want_private ? jwt::key::private_pem(text, ec) : jwt::key::public_pem(text, ec);
  }
  return jwt::key::from_jwk(text, ec);
}

int fail(const std::error_code& ec) {
  std::cout << ec.category().name() << ":" << ec.value() << "\n";
  return 1;
}

} // namespace

int main(int argc, char* argv[]) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  std::error_code ec;
  if (cmd == "export" && argc >= 3) {
    const bool priv = argc > 3 && std::string(argv[3]) == "private";
    const jwt::key k = read_any_key(read_file(argv[2]), priv, ec);
    if (ec) {
      return fail(ec);
    }
    nlohmann::json jwk = k.to_jwk(priv);
    jwk["kid"] = k.thumbprint();
    std::cout << jwk.dump() << "\n";
    return 0;
  }
  if (cmd == "sign" && argc == 4) {
    const jwt::key k = jwt::key::from_jwk(read_file(argv[3]), ec);
    if (ec) {
      return fail(ec);
    }
    jwt::jwt_object obj{jwt::params::algorithm(argv[2]), jwt::params::key(k),
                        jwt::params::payload({{"sub", "interop"}})};
    obj.header().add_header("kid", k.kid());
    const std::string token = obj.signature(ec);
    if (ec) {
      return fail(ec);
    }
    std::cout << token << "\n";
    return 0;
  }
  if (cmd == "verify" && (argc == 5 || (argc == 6 && std::string(argv[5]) == "secrets"))) {
    jwt::key_set::read_options opts;
    opts.allow_secrets = argc == 6;
    const jwt::key_set set = jwt::key_set::from_jwks(read_file(argv[3]), ec, opts);
    if (ec) {
      return fail(ec);
    }
    jwt::decode(argv[4], jwt::params::algorithms({argv[2]}), ec, jwt::params::keys(set));
    if (ec) {
      return fail(ec);
    }
    std::cout << "ok " << set.size() << " " << set.skipped() << "\n";
    return 0;
  }
  std::cerr << "usage: jwk_driver export|sign|verify ...\n";
  return 2;
}
