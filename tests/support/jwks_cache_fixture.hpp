// jwks_cache_fixture.hpp - what the cache tests share: JWK Sets of given kids,
// a fake fetch function with a fake clock, and a look-up that reports its code.
#ifndef JWT_TEST_JWKS_CACHE_FIXTURE_HPP
#define JWT_TEST_JWKS_CACHE_FIXTURE_HPP

#include <jwt/jwks_cache.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"

namespace jwt_test {
namespace cache {

using jwt::algorithm;
using jwt::jwks_cache;
using jwt::KeyErrc;
using std::chrono::seconds;

/// set_of makes a JWK Set of one public P-256 key under each of the given kids.
inline std::string set_of(std::initializer_list<const char*> kids) {
  static const nlohmann::json base = jwt_test::private_key("ec256_private.pem").to_jwk();
  nlohmann::json keys = nlohmann::json::array();
  for (const char* kid : kids) {
    nlohmann::json k = base;
    k["kid"] = kid;
    keys.push_back(k);
  }
  return nlohmann::json{{"keys", keys}}.dump();
}

/// fake_source is a fetch function's far end and a clock: the test sets the
/// text it serves (or a failure) and moves the time.
struct fake_source {
  std::mutex mutex;
  std::string text = set_of({"a"});
  bool fail = false;
  bool throws = false;
  std::atomic<long> now_seconds{1000};

  jwks_cache::fetch_function fetch() {
    return [this](std::error_code& ec) {
      std::lock_guard<std::mutex> lock(mutex);
      if (throws) {
        throw std::runtime_error("connection reset");
      }
      if (fail) {
        ec = std::make_error_code(std::errc::connection_refused);
        return std::string("ignored");
      }
      return text;
    };
  }
  void serve(std::string t, bool failing = false) {
    std::lock_guard<std::mutex> lock(mutex);
    text = std::move(t);
    fail = failing;
  }
  void advance(long s) { now_seconds += s; }

  jwks_cache::options options() {
    jwks_cache::options o;
    o.ttl = seconds(600);
    o.min_interval = seconds(30);
    o.max_stale = seconds(3600);
    o.now = [this] { return jwks_cache::clock::time_point(seconds(now_seconds.load())); };
    return o;
  }
};

inline bool finds(jwks_cache& cache, const char* kid, std::error_code* out = nullptr) {
  std::error_code ec;
  const jwt::key k = cache.find(kid, algorithm::ES256, ec);
  if (out != nullptr) {
    *out = ec;
  }
  EXPECT_EQ(k.empty(), static_cast<bool>(ec));
  return !k.empty();
}

} // namespace cache
} // namespace jwt_test

#endif // JWT_TEST_JWKS_CACHE_FIXTURE_HPP
