// A consumer of the installed library: includes the umbrella header and uses it.
#include <jwt/jwt.hpp>

#include <cstdio>

int main() {
  const std::string text = "consumer";
  std::string enc = jwt::base64_encode(text.data(), text.size());
  enc.resize(jwt::base64_uri_encode(&enc[0], enc.size()));
  const std::string dec = jwt::base64_uri_decode(enc.data(), enc.size());
  std::error_code ec = jwt::DecodeErrc::JsonParseFailed;
  std::printf("%s %s %s\n", enc.c_str(), ec.message().c_str(),
              jwt::alg_to_str(jwt::str_to_alg("hs256")).data());
  return dec == text && ec == jwt::DecodeErrc::JsonParseFailed ? 0 : 1;
}
