// tokencheck_fixture.hpp - what the tokencheck scenarios share: the HS256
// key and headers, tokens signed by hand from JSON texts, and what decode
// leaves in the object it returns.
#ifndef JWT_TOKENCHECK_FIXTURE_HPP
#define JWT_TOKENCHECK_FIXTURE_HPP

#include <jwt/jwt.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/algorithm_keys.hpp"
#include "support/decode_compare.hpp"
#include "support/decode_exceptions.hpp"
#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"
#include "support/token_text.hpp"

namespace tokencheck {

namespace params = jwt::params;
using jwt::AlgorithmErrc;
using jwt::DecodeErrc;
using jwt::VerificationErrc;
using jwt_test::b64url;
// Every scenario decodes through jwt::decode and through a jwt::verifier
// made of the same parameters, which must agree.
using jwt_test::decode_compared;
using jwt_test::read_key;

inline const std::string kKey = "tokencheck-secret-0123456789";
inline const std::string kHs256Header = R"({"alg":"HS256","typ":"JWT"})";
inline const std::string kNoneHeader = R"({"alg":"NONE","typ":"JWT"})";

/// at(offset) is the JSON text of the current second plus `offset`.
inline std::string at(std::int64_t offset) {
  return jwt_test::seconds_from_now(offset);
}

/// signed_token signs header and payload JSON texts with HS256 under `key`.
inline std::string signed_token(const std::string& header, const std::string& payload,
                                const std::string& key = kKey) {
  const std::string input = b64url(header) + "." + b64url(payload);
  const jwt::signing_result sig = jwt::HMACSign<jwt::algo::HS256>::sign(key, input);
  EXPECT_FALSE(sig.second) << sig.second.message();
  return input + "." + b64url(sig.first);
}

/// signed_segments signs a header and a payload segment (any text) with HS256.
inline std::string signed_segments(const std::string& header, const std::string& payload) {
  const std::string input = header + "." + payload;
  const jwt::signing_result sig = jwt::HMACSign<jwt::algo::HS256>::sign(kKey, input);
  EXPECT_FALSE(sig.second) << sig.second.message();
  return input + "." + b64url(sig.first);
}

inline std::string hs256(const std::string& payload, const std::string& key = kKey) {
  return signed_token(kHs256Header, payload, key);
}

inline std::string unsigned_token(const std::string& payload) {
  return b64url(kNoneHeader) + "." + b64url(payload) + ".";
}

inline std::vector<std::string> segments(const std::string& token) {
  const auto parts = jwt::jwt_object::three_parts(token);
  return {parts[0].to_string(), parts[1].to_string(), parts[2].to_string()};
}

/// How far decode got: what the returned object holds.
enum class filled { nothing, header, header_and_payload };

inline void expect_filled(const jwt::jwt_object& obj, filled expected, jwt::algorithm alg) {
  const bool has_header = expected != filled::nothing;
  EXPECT_EQ(obj.header().algo(), has_header ? alg : jwt::algorithm::NONE);
  const bool has_payload = expected == filled::header_and_payload;
  EXPECT_EQ(obj.payload().create_json_obj().empty(), !has_payload);
  EXPECT_TRUE(obj.secret().empty());
  EXPECT_TRUE(obj.secret_key().empty());
}

} // namespace tokencheck

#endif // JWT_TOKENCHECK_FIXTURE_HPP
