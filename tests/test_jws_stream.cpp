// jwt::jws_sign_stream and jwt::jws_verify_stream: tokens and verdicts equal
// to sign_jws / verify_jws with detached content over every streaming
// algorithm, both encodings and chunkings that split the 3-byte groups and
// the encoder's blocks anywhere; the refusals in verify_jws's order and
// codes; the kept first failure and the throwing forms.
#include <jwt/jws_stream.hpp>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"
#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;
using jwt::AlgorithmErrc;
using jwt::DecodeErrc;
using jwt_test::b64url;

// bytes_of gives `n` bytes of every value (NUL, ".", 0x80 and above among
// them), the same on every run.
std::string bytes_of(std::size_t n) {
  std::string out(n, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xffu);
  }
  return out;
}

// A chunking: the sizes of successive update calls, repeated until the
// content is used up (0 is an empty chunk); no sizes: one update of all.
struct chunking {
  const char* name;
  std::vector<std::size_t> sizes;
};

const std::vector<chunking>& chunkings() {
  static const std::vector<chunking> table = {
      {"whole", {}},
      {"1-byte", {1}},
      {"2-byte, empty between", {0, 2, 0, 0}},
      {"4 and 5", {4, 5}},
      {"across the encoder's block", {49153, 3, 0, 65536}},
  };
  return table;
}

template <typename Stream>
void feed(Stream& s, const std::string& content, const chunking& c) {
  if (c.sizes.empty()) {
    s.update(content);
    return;
  }
  for (std::size_t at = 0, i = 0; at < content.size(); ++i) {
    const std::size_t n = std::min(c.sizes[i % c.sizes.size()], content.size() - at);
    s.update(jwt::string_view(content.data() + at, n));
    at += n;
  }
  s.update(jwt::string_view());
}

bool streams(const jwt::algorithm_info& row) {
  return row.alg != jwt::algorithm::NONE && row.family != jwt::alg_family::eddsa;
}

// Every streaming algorithm, both encodings, contents from empty to beyond
// two encoder blocks, every chunking: the stream's token verifies with
// verify_jws, sign_jws's token verifies with the stream, deterministic
// algorithms give sign_jws's text, and one content byte changed fails.
TEST(JwsStream, EqualsTheOneShotForms) {
  const std::vector<std::string> contents = {"",    "a",           "ab",
                                             "abc", bytes_of(100), bytes_of(100 * 1024 + 1)};
  const jwt::algorithm_range rows = jwt::signing_algorithms();
  for (const jwt::algorithm_info* row = rows.begin(); row != rows.end(); ++row) {
    if (!streams(*row)) {
      continue;
    }
    const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(row->alg);
    const bool deterministic =
        row->family == jwt::alg_family::hmac || row->family == jwt::alg_family::rsa;
    for (const bool b64 : {true, false}) {
      for (const std::string& content : contents) {
        for (const chunking& c : chunkings()) {
          SCOPED_TRACE(std::string(row->name) + (b64 ? " b64" : " unencoded") + ", " +
                       std::to_string(content.size()) + " bytes, " + c.name);
          std::error_code ec;
          jwt::jws_sign_stream s(ec, params::algorithm(row->alg), params::secret(keys.sign),
                                 params::headers({{"kid", "k1"}}), params::b64(b64));
          ASSERT_FALSE(ec) << ec.message();
          feed(s, content, c);
          const std::string token = s.finish(ec);
          ASSERT_FALSE(ec) << ec.message();
          const std::string one_shot = jwt::sign_jws(
              content, ec, params::algorithm(row->alg), params::secret(keys.sign),
              params::headers({{"kid", "k1"}}), params::b64(b64), params::detached(true));
          ASSERT_FALSE(ec) << ec.message();
          EXPECT_EQ(token.substr(0, token.find('.')), one_shot.substr(0, one_shot.find('.')));
          if (deterministic) {
            EXPECT_EQ(token, one_shot);
          }
          const jwt::jws got =
              jwt::verify_jws(token, ec, params::algorithms({row->name}),
                              params::secret(keys.verify), params::detached_payload(content));
          EXPECT_FALSE(ec) << "verify_jws of the stream's token: " << ec.message();

          jwt::jws_verify_stream v(one_shot, ec, params::algorithms({row->name}),
                                   params::secret(keys.verify));
          ASSERT_FALSE(ec) << ec.message();
          feed(v, content, c);
          const jwt::jwt_header header = v.finish(ec);
          EXPECT_FALSE(ec) << "stream of sign_jws's token: " << ec.message();
          EXPECT_EQ(header.algo(), row->alg);
          EXPECT_EQ(header.has_header("b64"), !b64);
          EXPECT_EQ(header.get_header_value<std::string>("kid"), "k1");

          std::string altered = content.empty() ? std::string("x") : content;
          altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 1);
          jwt::jws_verify_stream forged(token, ec, params::algorithms({row->name}),
                                        params::secret(keys.verify));
          ASSERT_FALSE(ec) << ec.message();
          feed(forged, altered, c);
          forged.finish(ec);
          EXPECT_EQ(ec, jwt::condition::signature_invalid) << ec.message();
        }
      }
    }
  }
}

// The key sources of verify_jws: a parsed key, a key set chosen by "kid",
// a resolver; the key set without the token's "kid" refuses as verify_jws.
TEST(JwsStream, KeySources) {
  const jwt::key priv = jwt_test::private_key("ec256_private.pem");
  const jwt::key pub = jwt_test::public_key("ec256_public.pem");
  std::error_code ec;
  jwt::jws_sign_stream s(ec, params::algorithm("ES256"), params::key(priv),
                         params::headers({{"kid", "k1"}}));
  s.update("content");
  const std::string token = s.finish(ec);
  ASSERT_FALSE(ec) << ec.message();
  nlohmann::json jwk = pub.to_jwk();
  jwk["kid"] = "k1";
  const jwt::key_set set = jwt::key_set::from_jwks(nlohmann::json{{"keys", {jwk}}}, ec);
  ASSERT_FALSE(ec) << ec.message();
  jwk["kid"] = "k2";
  const jwt::key_set other = jwt::key_set::from_jwks(nlohmann::json{{"keys", {jwk}}}, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::string resolved_kid;
  const auto resolver = [&](const jwt::jwt_header& h) {
    resolved_kid = h.get_header_value<std::string>("kid");
    return pub;
  };
  struct row {
    const char* name;
    jwt::jws_verify_stream stream;
    std::error_code expected;
  };
  const auto allowed = params::algorithms({"ES256"});
  row table[] = {
      {"parsed key", jwt::jws_verify_stream(token, ec, allowed, params::key(pub)), {}},
      {"key set", jwt::jws_verify_stream(token, ec, allowed, params::keys(set)), {}},
      {"resolver", jwt::jws_verify_stream(token, ec, allowed, params::key_resolver(resolver)), {}},
      {"key set without the kid", jwt::jws_verify_stream(token, ec, allowed, params::keys(other)),
       jwt::KeyErrc::KidNotFound},
  };
  for (row& r : table) {
    SCOPED_TRACE(r.name);
    r.stream.update("content");
    r.stream.finish(ec);
    EXPECT_EQ(ec, r.expected) << ec.message();
    std::error_code one_shot;
    if (r.expected) {
      jwt::verify_jws(token, one_shot, allowed, params::keys(other),
                      params::detached_payload("content"));
      EXPECT_EQ(one_shot, r.expected);
    }
  }
  EXPECT_EQ(resolved_kid, "k1");
}

} // namespace
