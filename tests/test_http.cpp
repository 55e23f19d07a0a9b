// jwt::http and jwks_cache::from_issuer against the local HTTPS server of
// tests/http/https_server.py (its address and certificate authority come in
// JWT_TEST_HTTPS_BASE and JWT_TEST_HTTPS_CA).
#include <jwt/http.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::jwks_cache;
using jwt::KeyErrc;
using jwt::http::errc;
using std::chrono::seconds;

// Declared at global scope, outside the unnamed namespace below, so that it links to the
// definition in the example; inside that namespace it would name a different function with
// internal linkage.
bool gateway_accepts(const std::string& issuer, const jwt::http::options& fetching,
                     const std::string& token); // examples/gateway.cpp

namespace {

// A missing variable fails the running test but does not stop it: the empty string is returned so
// that no std::string is built from a null pointer.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) {
    ADD_FAILURE() << name << " is not set: run this program through tests/http/https_server.py";
    return std::string();
  }
  return v;
}

// The variable is read on the first call, inside a running test, so a failure in env() is charged
// to that test. The result is kept even when empty, so the failure is reported once.
const std::string& base() {
  static const std::string b = env("JWT_TEST_HTTPS_BASE");
  return b;
}

jwt::http::options trusting() {
  jwt::http::options o;
  o.ca_file = env("JWT_TEST_HTTPS_CA");
  return o;
}

/// es256_token is a token of ec256_private.pem under kid "k1", issued by
/// the server's issuer at `issuer_path`.
std::string es256_token(const std::string& issuer_path = "/idp") {
  // The claims carry no expiry, and `iss` is the base address plus the path exactly as given,
  // since the issuer is compared as text. The kid "k1" in the header is what selects the key in
  // the served set.
  const jwt::key k = jwt_test::private_key("ec256_private.pem");
  const nlohmann::json claims = {{"sub", "alice"}, {"iss", base() + issuer_path}};
  const std::string input = jwt_test::b64url(R"({"alg":"ES256","typ":"JWT","kid":"k1"})") + "." +
                            jwt_test::b64url(claims.dump());
  // sign() returns a pair whose first member is the raw signature; it covers the two encoded parts
  // with their dot, so `input` must go into the token unchanged.
  return input + "." + jwt_test::b64url(k.sign(algorithm::ES256, input).first);
}

TEST(Http, GetFollowsTheRules) {
  jwt::http::options slow = trusting();
  slow.timeout = std::chrono::seconds(1);
  const std::string plain = "http" + base().substr(5);
  struct row {
    const char* name;
    std::string url;
    jwt::http::options opts;
    std::string etag;
    std::error_code code;
    long status;
    const char* says; // in the error text, or the ETag on success
  };
  // A status of 0 marks the rows that end without an HTTP response, while redirects, server errors
  // and oversized bodies keep the status received. "imed out" leaves out its first letter so that
  // either capitalisation matches.
  const row rows[] = {
      {"good set", base() + "/jwks", trusting(), "", {}, 200, "\"v1\""},
      {"not modified", base() + "/jwks", trusting(), "\"v1\"", {}, 304, "\"v1\""},
      {"other ETag", base() + "/jwks", trusting(), "\"v0\"", {}, 200, "\"v1\""},
      {"redirect", base() + "/redirect", trusting(), "", errc::redirect, 302,
       "HTTP status 302: redirects are not followed"},
      {"server error", base() + "/fail", trusting(), "", errc::bad_status, 500, "HTTP status 500"},
      {"2 MiB", base() + "/huge", trusting(), "", errc::body_too_large, 200, "larger than 1 MiB"},
      {"slow", base() + "/slow", slow, "", errc::timed_out, 0, "imed out"},
      {"untrusted", base() + "/jwks", jwt::http::options(), "", errc::tls_failed, 0, "certificate"},
      {"plain http", plain + "/jwks", trusting(), "", errc::not_https, 0, "only https"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    const jwks_cache::fetch_result got = jwt::http::get(r.url, r.opts, r.etag, ec);
    EXPECT_EQ(ec, r.code) << got.error;
    EXPECT_EQ(got.status, r.status);
    // A default-constructed code is false, so the 200 and 304 rows skip this branch. A failure
    // must name the URL and leave the body empty, even for the oversized answer that came with
    // status 200.
    if (r.code) {
      EXPECT_NE(got.error.find(r.url), std::string::npos) << got.error;
      EXPECT_NE(got.error.find(r.says), std::string::npos) << got.error;
      EXPECT_TRUE(got.body.empty());
      continue;
    }
    EXPECT_EQ(got.etag, r.says);
    EXPECT_EQ(got.max_age, std::optional<seconds>(seconds(120)));
    // Compares two truth values: the body must be empty for a 304 and must not be empty for a 200.
    EXPECT_EQ(got.body.empty(), r.status == 304);
  }
}

// The environment's proxy variables are ignored; options::proxy is used.
TEST(Http, ProxyOnlyWhenConfigured) {
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  std::error_code ec;
  const jwks_cache::fetch_result direct = jwt::http::get(base() + "/jwks", trusting(), "", ec);
  // EXPECT rather than ASSERT, because an early return would skip the unsetenv calls at the end
  // and leave the dead proxy set for later tests.
  EXPECT_FALSE(ec) << direct.error;
  jwt::http::options through = trusting();
  through.proxy = "http://127.0.0.1:9"; // the discard port: nothing listens
  const jwks_cache::fetch_result proxied = jwt::http::get(base() + "/jwks", through, "", ec);
  EXPECT_EQ(ec, errc::transfer_failed);
  EXPECT_NE(proxied.error.find("127.0.0.1"), std::string::npos) << proxied.error;
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("ALL_PROXY");
}

// The fetcher in a cache: the set verifies a token, the ETag comes back as
// If-None-Match, the 304 keeps the set, and max-age (120 s) is its lifetime.
TEST(Http, CacheOverTheFetcher) {
  std::atomic<long> now{1000};
  jwks_cache::options opts;
  // The cache reads this hand-driven clock by reference, so `now` has to outlive both caches;
  // being declared first, it is destroyed last.
  opts.now = [&] { return jwks_cache::clock::time_point(seconds(now.load())); };
  jwks_cache cache(jwt::http::fetcher(base() + "/jwks", trusting()), opts);
  std::error_code ec;
  const jwt::jwt_object obj =
      jwt::decode(es256_token(), jwt::params::algorithms({"ES256"}), ec, jwt::params::keys(cache));
  ASSERT_FALSE(ec) << ec.message() << " " << cache.stats().last_error;
  EXPECT_EQ(obj.payload().get_claim_value<std::string>("sub"), "alice");
  // The set was fetched at 1000. At 1107 it is 107 s old and served without a request; one second
  // later, at 108 s, nine tenths of the 120 s lifetime, current() fetches again, before the set
  // expires.
  now += 107;
  EXPECT_NE(cache.current(ec), nullptr);
  EXPECT_EQ(cache.fetches(), 1u);
  now += 1;
  EXPECT_NE(cache.current(ec), nullptr);
  const jwks_cache::statistics st = cache.stats();
  EXPECT_EQ(st.fetches, 2u);
  EXPECT_EQ(st.failures, 0u) << st.last_error;
  EXPECT_EQ(st.set_age, jwks_cache::clock::duration::zero()); // renewed by the 304

  jwks_cache secret(jwt::http::fetcher(base() + "/secret", trusting()), opts);
  // With no earlier set to fall back on, a refused set leaves current() null; the specific reason
  // is read from the statistics.
  EXPECT_EQ(secret.current(ec), nullptr);
  EXPECT_EQ(secret.stats().last_error_code, KeyErrc::SecretKeyInSet);
}

TEST(Http, FromIssuer) {
  const std::string plain = "http" + base().substr(5);
  struct row {
    const char* name;
    std::string issuer;
    std::error_code code;
    const char* says;
  };
  // The fallback to the second metadata location is taken on a 404, and a 404 there too gives
  // bad_status. A plain http issuer is not_https, whereas a plain http jwks_uri inside the
  // metadata counts as discovery_failed.
  const row rows[] = {
      {"OpenID Connect", base() + "/idp", {}, ""},
      {"RFC 8414 when openid-configuration is 404", base() + "/as", {}, ""},
      {"issuer mismatch", base() + "/mismatch", errc::discovery_failed,
       "names the issuer \"https://idp.example.com\""},
      {"jwks_uri http", base() + "/plain", errc::discovery_failed, "is not https"},
      {"trailing slash differs", base() + "/idp/", errc::discovery_failed, "names the issuer"},
      {"no metadata", base() + "/none", errc::bad_status, "HTTP status 404"},
      {"issuer http", plain + "/idp", errc::not_https, "not an https URL"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // from_issuer has no error argument, so a bad issuer shows only at the lookup below.
    jwks_cache cache = jwks_cache::from_issuer(r.issuer, trusting());
    std::error_code ec;
    const jwt::key k = cache.find("k1", algorithm::ES256, ec);
    const jwks_cache::statistics st = cache.stats();
    if (!r.code) {
      EXPECT_FALSE(ec) << ec.message() << " " << st.last_error;
      EXPECT_FALSE(k.empty());
      continue;
    }
    // The caller sees the same general code whatever went wrong; the cause is kept in the
    // statistics.
    EXPECT_EQ(ec, KeyErrc::KeySetUnavailable);
    EXPECT_EQ(st.last_error_code, r.code) << st.last_error;
    EXPECT_NE(st.last_error.find(r.says), std::string::npos) << st.last_error;
  }
}

// The README's gateway accepts the issuer's token, and refuses it for
// another issuer whose metadata lists the same keys.
TEST(Http, ReadmeGateway) {
  EXPECT_TRUE(gateway_accepts(base() + "/idp", trusting(), es256_token("/idp")));
  // The keys match here, so the issuer check alone can refuse the token. The next line shows that
  // "/as" itself works, so this refusal is not a failed discovery.
  EXPECT_FALSE(gateway_accepts(base() + "/as", trusting(), es256_token("/idp")));
  EXPECT_TRUE(gateway_accepts(base() + "/as", trusting(), es256_token("/as")));
}

} // namespace
