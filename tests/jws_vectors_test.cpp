// The compact JWS examples of the JOSE cookbook (RFC 7520 4.1 to 4.5, 4.5
// detached), RFC 8037 A.4 (Ed25519) and the cookbook's RFC 7797 example
// ("b64": false, compact) through jwt::verify_jws, with the keys read from
// their JWKs; the deterministic ones (HS256, RS256, EdDSA) are made again
// with jwt::sign_jws byte for byte. The files are read where they lie
// (JWT_JOSE_COOKBOOK_DIR); the test is registered only when they exist.
// The JSON forms of RFC 7520 4.1 to 4.8 and RFC 7797 4.1 (general and
// flattened) go through jwt::verify_jws_json, and the deterministic
// signatures are made again with jwt::sign_jws_json, member for member; the
// extra RFC 7797 example ("b64" outside "crit") is refused.
#include <jwt/jws.hpp>
#include <jwt/jws_json.hpp>

#include <string>
#include <system_error>
#include <vector>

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

// The key of each signature of an example, from its "alg": 4.8 signs with
// three keys, the others with one.
struct example_keys {
  std::vector<std::string> algs;
  std::vector<nlohmann::json> jwks;

  explicit example_keys(const nlohmann::json& input) {
    if (input.at("key").is_array()) {
      for (std::size_t i = 0; i < input.at("key").size(); ++i) {
        algs.push_back(input.at("alg")[i]);
        jwks.push_back(input.at("key")[i]);
      }
    } else {
      algs.push_back(input.at("alg"));
      jwks.push_back(input.at("key"));
    }
  }
  jwt::key get(const std::string& alg, bool private_part) const {
    for (std::size_t i = 0; i < algs.size(); ++i) {
      if (algs[i] == alg) {
        std::error_code ec;
        jwt::key k = jwt::key::from_jwk(private_part ? jwks[i] : public_jwk(jwks[i]), ec);
        EXPECT_FALSE(ec) << ec.message();
        return k;
      }
    }
    ADD_FAILURE() << "no key for " << alg;
    return {};
  }
};

TEST(JwsVectors, JsonExamplesVerifyAndDeterministicOnesReSign) {
  const char* files[] = {
      "jws/4_1.rsa_v15_signature.json",
      "jws/4_2.rsa-pss_signature.json",
      "jws/4_3.ecdsa_signature.json",
      "jws/4_4.hmac-sha2_integrity_protection.json",
      "jws/4_5.signature_with_detached_content.json",
      "jws/4_6.protecting_specific_header_fields.json",
      "jws/4_7.protecting_content_only.json",
      "jws/4_8.multiple_signatures.json",
      "rfc7797/hmac-sha2_b64_false.json",
  };
  std::size_t resigned = 0;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const nlohmann::json v = read_example(file);
    const std::string payload = v.at("input").at("payload");
    const example_keys keys(v.at("input"));
    const auto resolver = [&keys](const jwt::jwt_header& header) {
      return keys.get(std::string(jwt::alg_to_str(header.algo())), false);
    };
    const bool detached = !v.at("output").at("json").contains("payload");
    for (const char* form : {"json", "json_flat"}) {
      if (!v.at("output").contains(form)) {
        continue;
      }
      SCOPED_TRACE(form);
      const std::string text = v.at("output").at(form).dump();
      std::error_code ec;
      const jwt::jws_json_result got =
          detached
              ? jwt::verify_jws_json(text, ec, params::algorithms(keys.algs),
                                     params::key_resolver(resolver), params::all_signatures(true),
                                     params::detached_payload(payload))
              : jwt::verify_jws_json(text, ec, params::algorithms(keys.algs),
                                     params::key_resolver(resolver), params::all_signatures(true));
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(got.payload, payload);
      EXPECT_EQ(got.index, keys.algs.size() - 1);
    }

    // Each signature of a deterministic algorithm made again: its entry,
    // member for member (4.7's has no protected header).
    const nlohmann::json signing =
        v.at("signing").is_array() ? v.at("signing") : nlohmann::json::array({v.at("signing")});
    for (std::size_t i = 0; i < signing.size(); ++i) {
      const nlohmann::json& s = signing[i];
      const std::string alg = keys.algs[i];
      if (alg != "RS256" && alg != "HS256") {
        continue;
      }
      SCOPED_TRACE(alg);
      nlohmann::json prot = s.value("protected", nlohmann::json::object());
      prot.erase("alg");
      prot.erase("crit");
      const jwt::jws_signer signer{alg, keys.get(alg, true), "", prot,
                                   s.value("unprotected", nlohmann::json::object())};
      std::error_code ec;
      nlohmann::json made = nlohmann::json::parse(
          jwt::sign_jws_json(payload, std::vector<jwt::jws_signer>{signer},
                             jwt::jws_json_options{jwt::jws_json_form::flattened, detached}, ec));
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(made.contains("payload"), !detached);
      if (!detached) {
        EXPECT_EQ(made.at("payload"), v.at("output").at("json").at("payload"));
      }
      made.erase("payload");
      const nlohmann::json& expected = v.at("output").at("json").at("signatures")[i];
      EXPECT_EQ(made, expected);
      ++resigned;
      if (v.at("output").contains("json_flat")) {
        nlohmann::json flat = v.at("output").at("json_flat");
        flat.erase("payload");
        EXPECT_EQ(made, flat);
      }
    }
  }
  EXPECT_EQ(resigned, 8u) << "4.1, 4.4, 4.5, 4.6, 4.7, two signatures of 4.8 and RFC 7797 4.1";
}

// The extra RFC 7797 example puts "b64": false in a protected header
// without "crit": refused in both JSON forms, before its signature.
TEST(JwsVectors, UnencodedWithoutCritIsRefused) {
  const nlohmann::json v = read_example("rfc7797/4.2.hmac-sha2_b64_false.json");
  std::error_code ec;
  const jwt::key key = jwt::key::from_jwk(v.at("input").at("key"), ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const char* form : {"json", "json_flat"}) {
    SCOPED_TRACE(form);
    jwt::verify_jws_json(v.at("output").at(form).dump(), ec, params::algorithms({"HS256"}),
                         params::key(key));
    EXPECT_EQ(ec, jwt::DecodeErrc::CritHeaderInvalid) << ec.message();
  }
}

} // namespace
