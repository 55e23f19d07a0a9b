// Fuzz target: decoding a claims payload.
//
// The input is decoded as a Base64URL segment and, after encoding it as
// Base64URL, as JSON text. The error-code form must not throw, the throwing
// form must throw DecodeError with the same code and nothing else, a failure
// must leave the payload unchanged, and a payload that decoded must render
// and decode back to equal claims, with every claim found by its name.
#include <jwt/jwt.hpp>

#include <string>
#include <system_error>

#include "fuzz_common.hpp"

namespace {

void check_segment(const std::string& segment) {
  jwt::jwt_payload payload;
  payload.add_claim("marker", "kept on failure");
  std::error_code ec = jwt::AlgorithmErrc::SigningErr; // dirty on entry
  fuzz::no_throw("jwt_payload::decode(ec)", [&] { payload.decode(segment, ec); });
  if (ec) {
    fuzz::check(ec == jwt::DecodeErrc::JsonParseFailed || ec == jwt::DecodeErrc::DuplicateClaims,
                "undocumented payload error", fuzz::describe(ec));
    fuzz::check(payload.has_claim("marker") && payload.create_json_obj().size() == 1,
                "failed payload decode changed the payload");
  }

  jwt::jwt_payload thrown;
  fuzz::throwing_form_agrees("throwing payload decode", ec, [&] { thrown.decode(segment); });

  if (!ec) {
    fuzz::no_throw("payload round trip", [&] {
      const nlohmann::json& claims = payload.create_json_obj();
      fuzz::check(claims.is_object(), "decoded payload is not an object");
      for (auto it = claims.begin(); it != claims.end(); ++it) {
        fuzz::check(payload.has_claim(it.key()), "decoded claim not found by its name", it.key());
      }
      jwt::jwt_payload again;
      std::error_code again_ec;
      again.decode(payload.base64_encode(), again_ec);
      fuzz::check(!again_ec, "rendered payload does not decode", fuzz::describe(again_ec));
      fuzz::check(again.create_json_obj() == claims, "rendered payload decodes to other claims");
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
