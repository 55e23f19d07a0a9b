// A consumer of the library: includes the umbrella header, signs an HS256
// token, verifies it and uses the codec and the error codes. Built by each
// consumer test (installed package, pkg-config, add_subdirectory,
// FetchContent); exit status 0 when everything behaved.
#include <jwt/jwt.hpp>

#include <cstdio>
#include <string>

// The pkg-config test compiles with -std=c++20 and checks that the package's
// flags leave the consumer's standard as it chose it.
#ifdef JWT_CONSUMER_EXPECT_CPLUSPLUS
static_assert(__cplusplus >= JWT_CONSUMER_EXPECT_CPLUSPLUS, "the consumer's -std= was overridden");
#endif

int main() {
  using namespace jwt::params;
  const std::string text = "consumer";
  std::string enc = jwt::base64_encode(text.data(), text.size());
  enc.resize(jwt::base64_uri_encode(&enc[0], enc.size()));
  const std::string dec = jwt::base64_uri_decode(enc.data(), enc.size());

  jwt::jwt_object obj{algorithm("HS256"), secret("consumer secret"), payload({{"sub", "app"}})};
  const std::string token = obj.signature();
  std::error_code ec;
  const jwt::jwt_object got =
      jwt::decode(token, algorithms({"HS256"}), ec, secret("consumer secret"));
  std::error_code wrong;
  jwt::decode(token, algorithms({"HS256"}), wrong, secret("another secret"));

  std::printf("%s %s %s %s\n", enc.c_str(), jwt::alg_to_str(jwt::str_to_alg("hs256")).data(),
              ec ? ec.message().c_str() : "valid", wrong.message().c_str());
  const bool ok = dec == text && !ec &&
                  got.payload().get_claim_value<std::string>("sub") == "app" &&
                  wrong == jwt::VerificationErrc::InvalidSignature;
  return ok ? 0 : 1;
}
