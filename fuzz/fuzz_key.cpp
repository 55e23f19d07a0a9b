// Fuzz target: key text.
//
// The input is used as key text everywhere a caller can pass one: parsed as a
// public and a private PEM key, and given to the text signer and verifier of
// each signing algorithm of the table (all of them in the corpus replay, one
// per family under libFuzzer, see fuzz::algorithms_for). Nothing may throw;
// the text path and the parsed-key path must report the same codes;
// PEM-armoured text is never an HMAC secret.
#include <jwt/jwt.hpp>

#include <string>
#include <system_error>

#include "fuzz_common.hpp"

namespace {

constexpr char input_text[] = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.e30";
constexpr char some_signature[] = "c2lnbmF0dXJl";

// The codes of private_pem and public_pem for the text.
struct factory_codes {
  std::error_code private_ec;
  std::error_code public_ec;
};

void check_algorithm(const jwt::algorithm_info& row, const std::string& text,
                     const jwt::key& as_secret, const jwt::key& as_private,
                     const jwt::key& as_public, const factory_codes& codes) {
  // The text signer and verifier, as jwt_signature picks them for the header.
  const jwt::jwt_signature dispatch;
  const jwt::jwt_header header(row.alg);
  const auto sign = dispatch.get_sign_algorithm_impl(header);
  const auto verify = dispatch.get_verify_algorithm_impl(header);
  fuzz::check(sign != nullptr && verify != nullptr, "a signing algorithm without signer", row.name);
  const jwt::signing_result by_text = sign(text, input_text);
  const jwt::verification_result checked = verify(text, input_text, some_signature);
  fuzz::check(by_text.second || !by_text.first.empty(), "signer gave no signature and no error",
              row.name);
  fuzz::check(!checked.first || !checked.second, "verifier passed with an error", row.name);

  if (row.family == jwt::alg_family::hmac) {
    const bool pem = text.find("-----BEGIN ") != std::string::npos;
    if (pem) {
      fuzz::check(by_text.second == jwt::AlgorithmErrc::InvalidKeyErr,
                  "PEM text accepted as an HMAC secret", fuzz::describe(by_text.second));
      fuzz::check(checked.second == jwt::AlgorithmErrc::InvalidKeyErr,
                  "PEM text accepted as an HMAC secret for verifying");
    }
    const jwt::signing_result by_key = as_secret.sign(row.alg, input_text);
    fuzz::check(by_key == by_text, "secret key and text signer disagree",
                fuzz::describe(by_key.second) + " vs " + fuzz::describe(by_text.second));
    fuzz::check(as_secret.verify(row.alg, input_text, some_signature) == checked,
                "secret key and text verifier disagree");
    return;
  }

  // The text signer parses a private key and the text verifier a public key,
  // exactly as the factories do; the parsed keys must reach the same codes.
  if (!as_private.empty()) {
    const jwt::signing_result by_key = as_private.sign(row.alg, input_text);
    fuzz::check(by_key.second == by_text.second, "private key and text signer disagree",
                std::string(row.name) + ": " + fuzz::describe(by_key.second) + " vs " +
                    fuzz::describe(by_text.second));
  } else {
    // A key that no algorithm may use (private_pem: InvalidKeyErr) is
    // refused with that code by its own family and as no key by the others.
    fuzz::check(by_text.second == jwt::AlgorithmErrc::SigningErr ||
                    (codes.private_ec == jwt::AlgorithmErrc::InvalidKeyErr &&
                     by_text.second == jwt::AlgorithmErrc::InvalidKeyErr),
                "text signer signed with text that private_pem refused",
                std::string(row.name) + ": " + fuzz::describe(by_text.second));
  }
  if (!as_public.empty()) {
    fuzz::check(as_public.verify(row.alg, input_text, some_signature) == checked,
                "public key and text verifier disagree", row.name);
  } else {
    fuzz::check(checked == jwt::verification_result{false, jwt::AlgorithmErrc::VerificationErr} ||
                    (codes.public_ec == jwt::AlgorithmErrc::InvalidKeyErr &&
                     checked == jwt::verification_result{false, jwt::AlgorithmErrc::InvalidKeyErr}),
                "text verifier used text that public_pem refused", row.name);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::as_string(data, size);
  fuzz::no_throw("key text", [&] {
    // Both factories refuse a key that no algorithm may use (an RSA key
    // under 2048 bits, say) with InvalidKeyErr.
    factory_codes codes;
    std::error_code& ec = codes.public_ec;
    ec = jwt::DecodeErrc::JsonParseFailed;
    const jwt::key as_public = jwt::key::public_pem(text, ec);
    fuzz::check(as_public.empty() == static_cast<bool>(ec), "public_pem: key and code disagree");
    fuzz::check(!ec || ec == jwt::AlgorithmErrc::VerificationErr ||
                    ec == jwt::AlgorithmErrc::InvalidKeyErr,
                "public_pem code", fuzz::describe(ec));
    std::error_code& pec = codes.private_ec;
    pec = jwt::DecodeErrc::JsonParseFailed;
    const jwt::key as_private = jwt::key::private_pem(text, pec);
    fuzz::check(as_private.empty() == static_cast<bool>(pec), "private_pem: key and code disagree");
    fuzz::check(!pec || pec == jwt::AlgorithmErrc::SigningErr ||
                    pec == jwt::AlgorithmErrc::InvalidKeyErr,
                "private_pem code", fuzz::describe(pec));
    const jwt::key as_secret = jwt::key::secret(text);

    for (const jwt::algorithm_info* row : fuzz::algorithms_for(text)) {
      check_algorithm(*row, text, as_secret, as_private, as_public, codes);
    }
  });
  return 0;
}
