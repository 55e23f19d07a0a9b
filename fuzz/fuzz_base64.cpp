// Fuzz target: the Base64 and Base64URL codec.
//
// Decoding any text must stay inside its buffers and yield at most three bytes
// per four characters; encoding any bytes and decoding the result must give
// the bytes back, through both decoders, and the URL-safe form must hold only
// its own alphabet without padding.
#include <jwt/base64.hpp>

#include <string>

#include "fuzz_common.hpp"

namespace {

bool url_safe(const std::string& text) {
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) {
      return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::as_string(data, size);
  fuzz::no_throw("base64 codec", [&] {
    const std::size_t bound = (size + 3) / 4 * 3;
    fuzz::check(jwt::base64_decode(input.data(), input.size()).size() <= bound,
                "base64_decode output too long");
    fuzz::check(jwt::base64_uri_decode(input.data(), input.size()).size() <= bound,
                "base64_uri_decode output too long");

    std::string encoded = jwt::base64_encode(input.data(), input.size());
    fuzz::check(encoded.size() == jwt::encoding_size(size), "base64_encode length");
    fuzz::check(jwt::base64_decode(encoded.data(), encoded.size()) == input, "base64 round trip");
    fuzz::check(jwt::base64_uri_decode(encoded.data(), encoded.size()) == input,
                "padded standard text through base64_uri_decode");

    encoded.resize(jwt::base64_uri_encode(&encoded[0], encoded.size()));
    fuzz::check(encoded.size() == (4 * size + 2) / 3, "base64_uri_encode length");
    fuzz::check(url_safe(encoded), "base64_uri_encode alphabet", encoded);
    fuzz::check(jwt::base64_uri_decode(encoded.data(), encoded.size()) == input,
                "base64url round trip");
  });
  return 0;
}
