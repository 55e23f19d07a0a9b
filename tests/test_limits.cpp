/*
 * Checks the bounds on token size, header and payload size, nesting and member count that apply
 * before a token is accepted. Helpers build JSON text just at or just past a bound and sign it
 * correctly, so a refusal comes from the bound and not from the signature. The same tokens then go
 * through a verifier, verify_jws and decode, which differ in the bounds they apply by default.
 * Further tests replace the defaults through parameters, where the later of two settings wins, and
 * check that an oversized token is refused at the first step.
 */
#include <jwt/limits.hpp>

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"

namespace {

namespace params = jwt::params;
using jwt::DecodeErrc;
using jwt_test::b64url;

// 35 bytes, above the 32 that HS256 requires of a key.
const std::string secret = "limits-test-secret-0123456789abcdef";

// Signs with OpenSSL directly and takes the header and payload as raw text, so they can have any
// size or shape.
std::string hs256(const std::string& header, const std::string& payload) {
  const std::string input = b64url(header) + "." + b64url(payload);
  return input + "." + b64url(jwt_test::openssl_hmac("SHA256", secret, input));
}

/// A header or payload object with `n` members after the given ones.
std::string object_with(const std::string& first, std::size_t n) {
  // `first` must not be empty, since each added member starts with a comma. With n = 2 and "sub"
  // first, the result has three members: "sub", "m0" and "m1".
  std::string text = "{" + first;
  for (std::size_t i = 0; i < n; ++i) {
    text += ",\"m" + std::to_string(i) + "\":0";
  }
  return text + "}";
}

/// An object whose member "a" nests `depth` - 1 arrays (the object is level 1).
std::string nested(const std::string& first, std::size_t depth) {
  // `depth` must be at least 2: at 1 the member "a" has no value, and at 0 the unsigned
  // subtraction wraps. Depth 64 writes 63 arrays inside the object.
  return "{" + first + ",\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Two members without braces, so tests can append to them; they count towards the member bound, as
// in 2 + 999 = 1001.
const std::string typ = R"("alg":"HS256","typ":"JWT")";
const std::string claims = R"({"sub":"a"})";

TEST(Limits, DefaultVerifierBoundsWhatDecodeReadsUnbounded) {
  const struct {
    // Not just a label: a name starting with "claims" makes the loop expect verify_jws to accept
    // the token.
    const char* name;
    std::string token;
    std::error_code verifier_code;
  } cases[] = {
      {"token over 1 MiB", hs256("{" + typ + "}", "{\"x\":\"" + std::string(1 << 20, 'x') + "\"}"),
       DecodeErrc::TokenTooLarge},
      {"header over 64 KiB",
       hs256("{" + typ + ",\"x\":\"" + std::string(64 << 10, 'x') + "\"}", claims),
       DecodeErrc::TokenTooLarge},
      {"header nested 65 levels", hs256(nested(typ, 65), claims), DecodeErrc::JsonParseFailed},
      {"claims nested 65 levels", hs256("{" + typ + "}", nested("\"sub\":\"a\"", 65)),
       DecodeErrc::JsonParseFailed},
      {"header with 1001 members", hs256(object_with(typ, 999), claims),
       DecodeErrc::JsonParseFailed},
      {"claims with 1001 members", hs256("{" + typ + "}", object_with("\"sub\":\"a\"", 1000)),
       DecodeErrc::JsonParseFailed},
      // At the bounds: accepted by both.
      {"header nested 64 levels", hs256(nested(typ, 64), claims), {}},
      {"claims with 1000 members", hs256("{" + typ + "}", object_with("\"sub\":\"a\"", 999)), {}},
      // Brackets, colons and escaped quotes inside strings are text, not structure.
      {"structure in strings",
       hs256("{" + typ + ",\"x\":\"" + std::string(100, '[') + "\\\":::\\\\\"}",
             "{\"y\":\"" + std::string(3000, ':') + "\"}"),
       {}},
  };
  // No limits are given, so the defaults apply.
  const jwt::verifier v{params::algorithms({"HS256"}), params::secret(secret)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    (void)v.decode(c.token, ec);
    EXPECT_EQ(ec, c.verifier_code);
    (void)jwt::verify_jws(c.token, ec, params::algorithms({"HS256"}), params::secret(secret));
    // verify_jws reads no claims: only the token and header bounds apply to it.
    const bool header_bound = std::string(c.name).rfind("claims", 0) != 0;
    EXPECT_EQ(ec, header_bound ? c.verifier_code : std::error_code());
    (void)jwt::decode(c.token, params::algorithms({"HS256"}), ec, params::secret(secret));
    // Decode without limits accepts each row, which shows that the tokens are well formed and
    // correctly signed.
    EXPECT_FALSE(ec) << ec.message();
  }
}

TEST(Limits, ParamsLimitsAndMaxSizeReplaceTheBounds) {
  jwt::limits tight = jwt::limits::defaults();
  // The three-member header is 37 bytes of JSON but 50 characters in Base64URL. It passes a bound
  // of 40, so the decoded length is what counts, and fails the bound of 20 below.
  tight.header_bytes = 40;
  tight.members_per_object = 2;
  const std::string three_members = hs256("{" + typ + R"(,"kid":"k"})", claims);
  std::error_code ec;
  (void)jwt::decode(three_members, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::limits(tight));
  EXPECT_EQ(ec, DecodeErrc::JsonParseFailed);
  tight.members_per_object = 3;
  (void)jwt::decode(three_members, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::limits(tight));
  EXPECT_FALSE(ec) << ec.message();
  tight.header_bytes = 20;
  (void)jwt::decode(three_members, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::limits(tight));
  EXPECT_EQ(ec, DecodeErrc::TokenTooLarge);

  // max_size after limits replaces token_bytes alone; limits after max_size replaces it.
  const jwt::verifier larger{params::algorithms({"HS256"}), params::secret(secret),
                             params::limits(jwt::limits::defaults()),
                             params::max_size(std::size_t{4} << 20)};
  // About 2 MiB of claims, or 2.8 million characters once encoded: within a 4 MiB token bound, but
  // over the default payload bound.
  const std::string big = hs256("{" + typ + "}", "{\"x\":\"" + std::string(2 << 20, 'x') + "\"}");
  (void)larger.decode(big, ec);
  EXPECT_EQ(ec, DecodeErrc::TokenTooLarge) << "payload_bytes still 1 MiB";
  jwt::limits wide = jwt::limits::defaults();
  wide.token_bytes = wide.payload_bytes = std::size_t{4} << 20;
  // Had max_size(10) survived the later limits, this token would be refused.
  const jwt::verifier wider{params::algorithms({"HS256"}), params::secret(secret),
                            params::max_size(10), params::limits(wide)};
  (void)wider.decode(big, ec);
  EXPECT_FALSE(ec) << ec.message();
}

// The last part is far shorter than the 43 characters of an HS256 signature, so reaching the
// signature check could not end in TokenTooLarge.
TEST(Limits, ForgedHugeTokenIsRefusedBeforeAnyDecoding) {
  // 16 MB with a bloated header: refused by the length alone, with the record saying so.
  const std::string forged =
      b64url("{" + typ + ",\"x\":\"" + std::string(12 << 20, 'x') + "\"}") + ".e30.c2ln";
  const jwt::verifier v{params::algorithms({"HS256"}), params::secret(secret)};
  jwt::failure why;
  std::error_code ec;
  const jwt::jwt_object obj = v.decode(forged, ec, params::explain(why));
  EXPECT_EQ(ec, DecodeErrc::TokenTooLarge);
  EXPECT_EQ(why.step, jwt::failure_step::split);
  EXPECT_EQ(why.expected, "a token of at most 1048576 bytes");
  EXPECT_TRUE(obj.payload().create_json_obj().empty());
}

} // namespace
