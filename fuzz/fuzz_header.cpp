// Fuzz target: decoding a token header.
//
// The input is decoded twice: as it stands (a Base64URL segment) and after
// encoding it as Base64URL (so that the fuzzer's mutations reach the JSON
// text directly). The error-code form must not throw, the throwing form must
// throw DecodeError with the same code and nothing else, a failure must leave
// the header as the documented table says, and a header that decoded must
// render and decode back to the same algorithm.
#include <jwt/jwt.hpp>

#include <string>
#include <system_error>

#include "fuzz_common.hpp"

namespace {

void check_segment(const std::string& segment) {
  // Start from a header that is not the default, to see what a failure leaves.
  jwt::jwt_header header(jwt::algorithm::ES384);
  std::error_code ec = jwt::AlgorithmErrc::SigningErr; // dirty on entry
  fuzz::no_throw("jwt_header::decode(ec)", [&] { header.decode(segment, ec); });
  if (ec == jwt::DecodeErrc::JsonParseFailed || ec == jwt::DecodeErrc::AlgorithmHeaderMissing ||
      ec == jwt::DecodeErrc::UnsupportedAlgorithm) {
    fuzz::check(header.algo() == jwt::algorithm::ES384,
                "failed header decode changed the algorithm", fuzz::describe(ec));
  } else if (ec) {
    fuzz::check(ec == jwt::DecodeErrc::TypeHeaderMissing || ec == jwt::DecodeErrc::TypeMismatch,
                "undocumented header error", fuzz::describe(ec));
    fuzz::check(header.algo() != jwt::algorithm::NONE && header.algo() != jwt::algorithm::UNKN,
                "typ checked for an algorithm that has none");
  } else {
    fuzz::check(header.algo() != jwt::algorithm::UNKN && header.algo() != jwt::algorithm::TERM,
                "decoded header holds no algorithm");
  }

  jwt::jwt_header thrown;
  fuzz::throwing_form_agrees("throwing header decode", ec, [&] { thrown.decode(segment); });

  if (!ec) {
    fuzz::no_throw("header round trip", [&] {
      jwt::jwt_header again;
      std::error_code again_ec;
      again.decode(header.base64_encode(), again_ec);
      fuzz::check(!again_ec && again.algo() == header.algo() && again.typ() == header.typ(),
                  "rendered header does not decode to itself", fuzz::describe(again_ec));
    });
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::as_string(data, size);
  check_segment(input);
  check_segment(fuzz::to_segment(input));
  return 0;
}
