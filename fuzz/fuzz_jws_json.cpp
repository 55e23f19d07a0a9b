// Fuzz target: jwt::verify_jws_json with an HMAC secret.
//
// The input is a JWS JSON serialization (flattened or general); when it
// holds a NUL byte, the text before it is the JWS and the bytes after it are
// detached content. Every input is verified with the secret as text and as a
// parsed jwt::key, with each allowed list of decode_checks.hpp, once with one
// signature required and once with all: no exception may leave the
// error-code form, the two key forms must give the same code, and the
// throwing form must throw the documented exception with that code exactly
// when the error-code form reports one. A JWS that passes must have, at the
// index returned, an allowed HMAC signature whose MAC over its signing input
// (the protected segment, ".", and the payload, or with "b64": false the
// content itself) verifies on its own, and a payload equal to the bytes
// that were signed.
#include <jwt/jws_json.hpp>
#include <jwt/jwt.hpp>

#include <string>

#include <nlohmann/json.hpp>

#include "decode_checks.hpp"
#include "fuzz_common.hpp"

namespace {

// The seed corpus (fuzz/make_corpus.py) signs its HMAC JWS with this secret.
constexpr char secret[] = "fuzz-hmac-secret-0123456789";

/// check_passed checks a JWS that verified: its algorithm, the MAC of the
/// signature at the index returned, computed here, and its payload.
void check_passed(const jwt::jws_json_result& got, const std::string& text,
                  const std::string* detached, const std::vector<std::string>& list) {
  const jwt::algorithm alg = got.header.algo();
  fuzz::check(jwt::algorithm_family(alg) == jwt::alg_family::hmac,
              "verify_jws_json passed a JWS of another family");
  fuzz::check(fuzz::in_list(alg, list), "verify_jws_json passed an algorithm outside the list");
  const nlohmann::json doc = nlohmann::json::parse(text);
  const nlohmann::json& entry =
      doc.contains("signatures") ? doc.at("signatures").at(got.index) : doc;
  const std::string payload = doc.value("payload", std::string());
  const std::string prot = entry.value("protected", std::string());
  const nlohmann::json prot_header =
      prot.empty() ? nlohmann::json::object()
                   : nlohmann::json::parse(jwt::base64_uri_decode(prot.data(), prot.length()));
  const bool unencoded = prot_header.value("b64", true) == false;
  const bool reported = got.protected_header.value("b64", true) == false;
  fuzz::check(unencoded == reported, "verify_jws_json read another \"b64\"");
  std::string signed_bytes;
  std::string input = prot + ".";
  if (detached != nullptr) {
    fuzz::check(payload.empty(), "verify_jws_json passed a payload beside detached content");
    signed_bytes = *detached;
    input += unencoded ? *detached : fuzz::to_segment(*detached);
  } else if (unencoded) {
    signed_bytes = payload;
    input += payload;
  } else {
    fuzz::check(jwt::is_canonical_base64url(payload.data(), payload.length()),
                "verify_jws_json passed a payload not canonical Base64URL");
    signed_bytes = jwt::base64_uri_decode(payload.data(), payload.length());
    input += payload;
  }
  fuzz::check(got.payload == signed_bytes, "verify_jws_json returned other bytes than were signed");
  const std::string signature = entry.at("signature");
  const auto verify = jwt::jwt_signature().get_verify_algorithm_impl(jwt::jwt_header(alg));
  fuzz::check(verify != nullptr && verify(secret, input, signature).first,
              "verify_jws_json passed a JWS whose MAC does not verify");
}

/// verify_both runs both forms of verify_jws_json with `holders` and gives
/// the code of the error-code form.
template <typename... Holders>
std::error_code verify_both(const std::string& text, const std::vector<std::string>& list,
                            jwt::jws_json_result& out, Holders... holders) {
  std::error_code ec;
  fuzz::no_throw("verify_jws_json(ec)", [&] {
    out = jwt::verify_jws_json(text, ec, jwt::params::algorithms(list), holders...);
  });
  fuzz::throwing_form_agrees("throwing verify_jws_json", ec, [&] {
    (void)jwt::verify_jws_json(text, jwt::params::algorithms(list), holders...);
  });
  return ec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::as_string(data, size);
  const auto nul = input.find('\0');
  const std::string text = input.substr(0, nul);
  const std::string content = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  const std::string* detached = nul == std::string::npos ? nullptr : &content;
  static const jwt::key parsed = jwt::key::secret(secret);

  for (const auto* picked : fuzz::lists_for(text)) {
    const auto& list = *picked;
    for (const bool all : {false, true}) {
      jwt::jws_json_result by_text;
      jwt::jws_json_result by_key;
      std::error_code ec;
      std::error_code key_ec;
      const auto every = jwt::params::all_signatures(all);
      if (detached != nullptr) {
        ec = verify_both(text, list, by_text, jwt::params::secret(secret), every,
                         jwt::params::detached_payload(content));
        key_ec = verify_both(text, list, by_key, jwt::params::key(parsed), every,
                             jwt::params::detached_payload(content));
      } else {
        ec = verify_both(text, list, by_text, jwt::params::secret(secret), every);
        key_ec = verify_both(text, list, by_key, jwt::params::key(parsed), every);
      }
      fuzz::check(ec == key_ec, "text secret and jwt::key disagree",
                  fuzz::describe(ec) + " vs " + fuzz::describe(key_ec));
      if (!ec) {
        fuzz::no_throw("check", [&] { check_passed(by_text, text, detached, list); });
      }
    }
  }
  return 0;
}
