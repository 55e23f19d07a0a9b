// Fuzz target: jwt::decode with an HMAC secret.
//
// Every input is decoded as a token with the secret, once as text and once as
// a parsed jwt::key, with each allowed list of decode_checks.hpp and with the
// claim checks on and off. Both forms of decode and a jwt::verifier of the
// same parameters must agree (decode_both), the two key forms
// must give the same code, and a token that passes must carry an allowed HMAC
// algorithm whose signature the verifier confirms on its own.
#include <jwt/jwt.hpp>

#include <string>

#include "decode_checks.hpp"
#include "fuzz_common.hpp"

namespace {

// The seed corpus (fuzz/make_corpus.py) signs its HMAC tokens with this secret.
constexpr char secret[] = "fuzz-hmac-secret-0123456789";

/// hmac_verifies checks the token's signature with the HMAC verifier of
/// `alg`, as jwt_signature picks it; false for an algorithm of another family.
bool hmac_verifies(jwt::algorithm alg, const std::string& token) {
  if (jwt::algorithm_family(alg) != jwt::alg_family::hmac) {
    return false;
  }
  const auto verify = jwt::jwt_signature().get_verify_algorithm_impl(jwt::jwt_header(alg));
  return verify != nullptr &&
         verify(secret, fuzz::signing_input(token), fuzz::signature_segment(token)).first;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string token = fuzz::as_string(data, size);
  static const jwt::key parsed = jwt::key::secret(secret);

  for (const auto* picked : fuzz::lists_for(token)) {
    const auto& list = *picked;
    for (const bool verify : {true, false}) {
      jwt::jwt_object by_text;
      const std::error_code ec = fuzz::decode_both(
          token, list, by_text, jwt::params::secret(secret), jwt::params::verify(verify));
      jwt::jwt_object by_key;
      const std::error_code key_ec = fuzz::decode_both(
          token, list, by_key, jwt::params::key(parsed), jwt::params::verify(verify));
      fuzz::check(ec == key_ec, "text secret and jwt::key disagree",
                  fuzz::describe(ec) + " vs " + fuzz::describe(key_ec));
      if (!ec) {
        fuzz::check_success(by_text, list);
        fuzz::no_throw("verifier", [&] {
          fuzz::check(hmac_verifies(by_text.header().algo(), token),
                      "decode passed a token whose HMAC does not verify");
        });
      }
    }
  }
  // Without a key no signed token may pass.
  jwt::jwt_object obj;
  const std::error_code ec = fuzz::decode_both(token, fuzz::all_algorithms(), obj);
  fuzz::check(ec.value() != 0, "a token passed without a key");
  return 0;
}
