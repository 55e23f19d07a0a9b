// Fuzz target: decoding a token header.
//
// The input is decoded twice: as it stands (a Base64URL segment) and after
// encoding it as Base64URL (so that the fuzzer's mutations reach the JSON
// text directly). The error-code form must not throw, the throwing form must
// throw DecodeError with the same code and nothing else, a failure must leave
// the header as the documented table says, and a header that decoded must
// render and decode back to itself, every member kept. The same segment is
// also decoded under a typ policy that accepts more (typ optional, "at+jwt"
// besides "JWT"): whatever the default accepts, that policy accepts too.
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
  } else if (ec == jwt::DecodeErrc::TypeHeaderMissing || ec == jwt::DecodeErrc::TypeMismatch) {
    fuzz::check(header.algo() != jwt::algorithm::NONE && header.algo() != jwt::algorithm::UNKN,
                "typ checked for an algorithm that has none");
  } else if (ec) {
    fuzz::check(ec == jwt::DecodeErrc::CritHeaderInvalid ||
                    ec == jwt::DecodeErrc::CritHeaderUnsupported,
                "undocumented header error", fuzz::describe(ec));
    fuzz::check(header.has_header("crit"), "crit refused in a header without crit");
  } else {
    fuzz::check(header.algo() != jwt::algorithm::UNKN && header.algo() != jwt::algorithm::TERM,
                "decoded header holds no algorithm");
  }

  fuzz::check(header.find_header("alg") == nullptr, "alg held as a member");

  jwt::jwt_header thrown;
  fuzz::throwing_form_agrees("throwing header decode", ec, [&] { thrown.decode(segment); });

  const jwt::typ_policy wider{true, {"JWT", "at+jwt"}};
  jwt::jwt_header widened;
  std::error_code wide_ec = jwt::AlgorithmErrc::SigningErr;
  fuzz::no_throw("jwt_header::decode(policy, ec)",
                 [&] { widened.decode(segment, wider, wide_ec); });
  fuzz::check(ec || !wide_ec, "a wider typ policy refused what the default accepts",
              fuzz::describe(wide_ec));
  fuzz::check(wide_ec != jwt::DecodeErrc::TypeHeaderMissing, "typ_optional still wants a typ");
  fuzz::throwing_form_agrees("throwing header decode with a policy", wide_ec,
                             [&] { jwt::jwt_header().decode(segment, wider); });

  if (!wide_ec) {
    fuzz::no_throw("header round trip", [&] {
      const std::string rendered = jwt::to_json_str(widened);
      jwt::jwt_header again;
      std::error_code again_ec;
      again.decode(widened.base64_encode(), wider, again_ec);
      fuzz::check(!again_ec && again.algo() == widened.algo() &&
                      again.typ_text() == widened.typ_text() && jwt::to_json_str(again) == rendered,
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
