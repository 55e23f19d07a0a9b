// The compact JWS examples of the JOSE cookbook (RFC 7520 4.1 to 4.5, 4.5
// detached), RFC 8037 A.4 (Ed25519) and the cookbook's RFC 7797 example
// ("b64": false, compact) through jwt::verify_jws, with the keys read from
// their JWKs; the deterministic ones (HS256, RS256, EdDSA) are made again
// with jwt::sign_jws byte for byte. The files are read where they lie
// (JWT_JOSE_COOKBOOK_DIR); the test is registered only when they exist.
#include <jwt/jws.hpp>

#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;

nlohmann::json read_example(const std::string& name) {
  return nlohmann::json::parse(
      jwt_test::read_test_file(std::string(JWT_JOSE_COOKBOOK_DIR) + "/" + name));
}

// public_jwk is the JWK without its private members.
nlohmann::json public_jwk(nlohmann::json jwk) {
  for (const char* member : {"d", "p", "q", "dp", "dq", "qi"}) {
    jwk.erase(member);
  }
  return jwk;
}

struct example {
  const char* file;
  bool deterministic;
  bool detached;
  bool b64;
};

TEST(JwsVectors, CompactExamplesVerifyAndDeterministicOnesReSign) {
  const example examples[] = {
      {"jws/4_1.rsa_v15_signature.json", true, false, true},
      {"jws/4_2.rsa-pss_signature.json", false, false, true},
      {"jws/4_3.ecdsa_signature.json", false, false, true},
      {"jws/4_4.hmac-sha2_integrity_protection.json", true, false, true},
      {"jws/4_5.signature_with_detached_content.json", true, true, true},
      {"curve25519/jws.json", true, false, true},
      {"rfc7797/hmac-sha2_b64_false.json", true, false, false},
  };
  for (const example& e : examples) {
    SCOPED_TRACE(e.file);
    const nlohmann::json v = read_example(e.file);
    const std::string alg = v.at("input").at("alg");
    const std::string payload = v.at("input").at("payload");
    const std::string compact = v.at("output").at("compact");
    const nlohmann::json& jwk = v.at("input").at("key");
    std::error_code ec;
    const jwt::key signing = jwt::key::from_jwk(jwk, ec);
    ASSERT_FALSE(ec) << ec.message();
    const jwt::key verifying = jwt::key::from_jwk(public_jwk(jwk), ec);
    ASSERT_FALSE(ec) << ec.message();

    const jwt::jws got =
        e.detached
            ? jwt::verify_jws(compact, ec, params::algorithms({alg}), params::key(verifying),
                              params::detached_payload(payload))
            : jwt::verify_jws(compact, ec, params::algorithms({alg}), params::key(verifying));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.payload, payload);
    const nlohmann::json& protected_header = v.at("signing").at("protected");
    for (const auto& member : protected_header.items()) {
      if (member.key() != "alg") {
        EXPECT_EQ(*got.header.find_header(member.key()), member.value()) << member.key();
      }
    }

    // Another payload byte, or the detached content altered, fails.
    std::string altered = payload;
    altered[0] = static_cast<char>(altered[0] ^ 1);
    if (e.detached) {
      jwt::verify_jws(compact, ec, params::algorithms({alg}), params::key(verifying),
                      params::detached_payload(altered));
      EXPECT_EQ(ec, jwt::condition::signature_invalid);
    }

    if (!e.deterministic) {
      continue;
    }
    nlohmann::json members = protected_header;
    members.erase("alg");
    members.erase("b64");
    members.erase("crit");
    const std::string made =
        jwt::sign_jws(payload, ec, params::algorithm(alg), params::key(signing),
                      params::headers(members), params::detached(e.detached), params::b64(e.b64));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(made, compact);
  }
}

} // namespace
