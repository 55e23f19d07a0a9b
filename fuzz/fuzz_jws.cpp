// Fuzz target: jwt::verify_jws with an HMAC secret.
//
// The input is a compact JWS; when it holds a NUL byte, the text before it is
// the token and the bytes after it are detached content. Every input is
// verified with the secret as text and as a parsed jwt::key, with each
// allowed list of decode_checks.hpp: no exception may leave the error-code
// form, the two key forms must give the same code, and the throwing form
// must throw the documented exception with that code exactly when the
// error-code form reports one. A JWS that passes must carry an allowed HMAC
// algorithm whose MAC over its signing input (the header segment, ".", and
// the payload as the header's "b64" says) verifies on its own, and a payload
// equal to the bytes that were signed. Detached content is also streamed
// through jwt::jws_verify_stream in chunks of a size taken from the input:
// it must give the one-shot code, but for EdDSA, which it alone refuses.
#include <jwt/jws.hpp>
#include <jwt/jws_stream.hpp>
#include <jwt/jwt.hpp>

#include <algorithm>
#include <string>

#include "decode_checks.hpp"
#include "fuzz_common.hpp"

namespace {

// The seed corpus (fuzz/make_corpus.py) signs its HMAC tokens with this secret.
constexpr char secret[] = "fuzz-hmac-secret-0123456789";

/// unencoded tells whether a verified header says "b64": false.
bool unencoded(const jwt::jwt_header& header) {
  const auto* b64 = header.find_header("b64");
  return b64 != nullptr && b64->is_boolean() && !b64->get<bool>();
}

/// check_passed checks a JWS that verified: its algorithm, its MAC computed
/// here over the signing input, and its payload.
void check_passed(const jwt::jws& got, const std::string& token, const std::string* detached,
                  const std::vector<std::string>& list) {
  const jwt::algorithm alg = got.header.algo();
  fuzz::check(jwt::algorithm_family(alg) == jwt::alg_family::hmac,
              "verify_jws passed a JWS of another family");
  fuzz::check(fuzz::in_list(alg, list), "verify_jws passed an algorithm outside the list");
  const auto first = token.find('.');
  const std::string payload_segment =
      token.substr(first + 1, token.find('.', first + 1) - first - 1);
  std::string input = token.substr(0, first + 1);
  std::string signed_bytes;
  if (detached != nullptr) {
    fuzz::check(payload_segment.empty(), "verify_jws passed a segment beside detached content");
    signed_bytes = *detached;
    input += unencoded(got.header) ? *detached : fuzz::to_segment(*detached);
  } else {
    signed_bytes = unencoded(got.header)
                       ? payload_segment
                       : jwt::base64_uri_decode(payload_segment.data(), payload_segment.length());
    fuzz::check(unencoded(got.header) ||
                    jwt::is_canonical_base64url(payload_segment.data(), payload_segment.length()),
                "verify_jws passed a payload segment not canonical Base64URL");
    input += payload_segment;
  }
  fuzz::check(got.payload == signed_bytes, "verify_jws returned other bytes than were signed");
  const auto verify = jwt::jwt_signature().get_verify_algorithm_impl(jwt::jwt_header(alg));
  fuzz::check(verify != nullptr && verify(secret, input, fuzz::signature_segment(token)).first,
              "verify_jws passed a JWS whose MAC does not verify");
}

/// verify_both runs both forms of verify_jws with `holders` and gives the
/// code of the error-code form.
template <typename... Holders>
std::error_code verify_both(const std::string& token, const std::vector<std::string>& list,
                            jwt::jws& out, Holders... holders) {
  std::error_code ec;
  fuzz::no_throw("verify_jws(ec)", [&] {
    out = jwt::verify_jws(token, ec, jwt::params::algorithms(list), holders...);
  });
  fuzz::throwing_form_agrees("throwing verify_jws", ec, [&] {
    (void)jwt::verify_jws(token, jwt::params::algorithms(list), holders...);
  });
  return ec;
}

/// check_stream verifies `token` over `content` with the verifying stream
/// and `parsed`, in chunks of 1 to 7 bytes as the content's length picks,
/// and compares its code with verify_jws's `one_shot`.
void check_stream(const std::string& token, const std::string& content,
                  const std::vector<std::string>& list, const jwt::key& parsed,
                  const std::error_code& one_shot) {
  std::error_code ec;
  jwt::jwt_header header;
  fuzz::no_throw("jws_verify_stream(ec)", [&] {
    jwt::jws_verify_stream v(token, ec, jwt::params::algorithms(list), jwt::params::key(parsed));
    const std::size_t step = content.size() % 7 + 1;
    for (std::size_t at = 0; at < content.size(); at += step) {
      v.update(jwt::string_view(content.data() + at, std::min(step, content.size() - at)));
    }
    header = v.finish(ec);
  });
  if (ec == jwt::AlgorithmErrc::StreamingUnsupported) {
    fuzz::check(jwt::algorithm_family(header.algo()) == jwt::alg_family::eddsa,
                "jws_verify_stream refused to stream an algorithm that streams");
    return;
  }
  fuzz::check(ec == one_shot, "jws_verify_stream and verify_jws disagree",
              fuzz::describe(ec) + " vs " + fuzz::describe(one_shot));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::as_string(data, size);
  const auto nul = input.find('\0');
  const std::string token = input.substr(0, nul);
  const std::string content = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  const std::string* detached = nul == std::string::npos ? nullptr : &content;
  static const jwt::key parsed = jwt::key::secret(secret);

  for (const auto* picked : fuzz::lists_for(token)) {
    const auto& list = *picked;
    jwt::jws by_text;
    jwt::jws by_key;
    std::error_code ec;
    std::error_code key_ec;
    if (detached != nullptr) {
      ec = verify_both(token, list, by_text, jwt::params::secret(secret),
                       jwt::params::detached_payload(content));
      key_ec = verify_both(token, list, by_key, jwt::params::key(parsed),
                           jwt::params::detached_payload(content));
      check_stream(token, content, list, parsed, key_ec);
    } else {
      ec = verify_both(token, list, by_text, jwt::params::secret(secret));
      key_ec = verify_both(token, list, by_key, jwt::params::key(parsed));
    }
    fuzz::check(ec == key_ec, "text secret and jwt::key disagree",
                fuzz::describe(ec) + " vs " + fuzz::describe(key_ec));
    if (!ec) {
      fuzz::no_throw("check", [&] { check_passed(by_text, token, detached, list); });
    }
  }
  return 0;
}
