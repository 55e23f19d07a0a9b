// jwks_cache rules: refused sets, max-age, 304, one fetch for many threads, a
// clock stepping back, a fetch calling into its cache, bounded waits and the
// unknown kids remembered.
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
#include "support/jwks_cache_fixture.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::jwks_cache;
using jwt::KeyErrc;
using std::chrono::seconds;

namespace {

using namespace jwt_test::cache;

/// conditional is a conditional fetch function's far end: it answers with
/// `reply` and records the ETags it was sent.
struct conditional {
  std::mutex mutex;
  jwks_cache::fetch_result reply;
  std::vector<std::string> etags;

  jwks_cache::conditional_fetch_function fetch() {
    return [this](const std::string& etag, std::error_code&) {
      std::lock_guard<std::mutex> lock(mutex);
      etags.push_back(etag);
      return reply;
    };
  }
  void answer(long status, std::string body, std::string etag = "",
              std::optional<seconds> max_age = std::nullopt) {
    std::lock_guard<std::mutex> lock(mutex);
    reply = jwks_cache::fetch_result();
    reply.status = status;
    reply.body = std::move(body);
    reply.etag = std::move(etag);
    reply.max_age = max_age;
  }
};

/// gate holds a fetch function until released (or, so that a fault shows as
/// a failure rather than a hang, for at most 20 seconds).
struct gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool closed = false;
  bool entered = false;
  bool released = false;

  void pass() {
    std::unique_lock<std::mutex> lock(mutex);
    if (closed) {
      entered = true;
      cv.notify_all();
      cv.wait_for(lock, seconds(20), [&] { return released; });
    }
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
  }
  void wait_entered() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
};

std::string with_entry(nlohmann::json extra) {
  nlohmann::json set = nlohmann::json::parse(set_of({"a"}));
  set["keys"].push_back(std::move(extra));
  return set.dump();
}

// A fetch that gives no usable public set fails: the last good set stays,
// and stats() says why. A set with any secret key or private member is
// refused whole, before any of its keys is read.
TEST(JwksCache, RefusedFetchesKeepTheLastGoodSet) {
  const nlohmann::json rsa = jwt_test::private_key("rsa2048_private.pem").to_jwk();
  nlohmann::json rsa_with_d = rsa;
  rsa_with_d["d"] = rsa["n"];
  nlohmann::json ec_private = nlohmann::json::parse(set_of({"x"}))["keys"][0];
  ec_private["d"] = jwt_test::b64url(std::string(32, 'd'));
  struct row {
    const char* name;
    long status;
    std::string body;
    std::error_code code;
    const char* says;
  };
  const row rows[] = {
      {"oct entry", 200,
       with_entry({{"kty", "oct"}, {"kid", "h"}, {"k", jwt_test::b64url(std::string(32, 'k'))}}),
       KeyErrc::SecretKeyInSet, "secret key in key set"},
      {"oct entry sharing a kid", 200,
       with_entry({{"kty", "oct"}, {"kid", "a"}, {"k", jwt_test::b64url(std::string(32, 'k'))}}),
       KeyErrc::SecretKeyInSet, "secret key"},
      {"only an oct entry", 200,
       "{\"keys\":[{\"kty\":\"oct\",\"k\":\"" + jwt_test::b64url(std::string(32, 'k')) + "\"}]}",
       KeyErrc::SecretKeyInSet, "secret key"},
      {"RSA entry with d", 200, with_entry(rsa_with_d), KeyErrc::PrivateKeyInSet,
       "private key in key set"},
      {"EC private key", 200, with_entry(ec_private), KeyErrc::PrivateKeyInSet, "private key"},
      {"no entry", 200, "{\"keys\":[]}", KeyErrc::KeySetUnavailable, "no usable key"},
      {"only skipped entries", 200, "{\"keys\":[{\"kty\":\"XYZ\"},{\"kty\":\"EC\"}]}",
       KeyErrc::KeySetUnavailable, "2 entries skipped"},
      {"not JSON", 200, "<html>", KeyErrc::MalformedJwk, "not JSON"},
      {"no keys member", 200, "{}", KeyErrc::MalformedJwk, "refused"},
      {"server error", 500, set_of({"a"}), KeyErrc::KeySetUnavailable, "HTTP status 500"},
      {"not modified without a set", 304, "", KeyErrc::KeySetUnavailable, "304"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_source clock;
    conditional src;
    jwks_cache fresh(src.fetch(), clock.options());
    src.answer(r.status, r.body);
    std::error_code ec;
    EXPECT_FALSE(finds(fresh, "a", &ec));
    EXPECT_EQ(ec, KeyErrc::KeySetUnavailable);
    const jwks_cache::statistics st = fresh.stats();
    EXPECT_EQ(st.failures, 1u);
    EXPECT_EQ(st.last_error_code, r.code);
    EXPECT_NE(st.last_error.find(r.says), std::string::npos) << st.last_error;
    EXPECT_FALSE(st.set_age.has_value());

    if (r.status == 304) {
      continue;
    }
    src.answer(200, set_of({"a"}));
    jwks_cache cache(src.fetch(), clock.options());
    EXPECT_TRUE(finds(cache, "a"));
    src.answer(r.status, r.body);
    clock.advance(600);
    EXPECT_TRUE(finds(cache, "a"));
    EXPECT_FALSE(finds(cache, "h"));
    EXPECT_EQ(cache.stats().failures, 1u);
    EXPECT_EQ(cache.stats().last_error_code, r.code);
  }
}

// max-age sets the lifetime, clamped to [min_interval, ttl]; the refresh
// comes in its last tenth, but never within min_interval of the last fetch.
TEST(JwksCache, MaxAgeSetsTheLifetimeWithinBounds) {
  struct row {
    const char* name;
    std::optional<seconds> max_age;
    long refresh;
  };
  const row rows[] = {{"none", std::nullopt, 540},
                      {"within", seconds(200), 180},
                      {"below min_interval", seconds(5), 30},
                      {"zero", seconds(0), 30},
                      {"above ttl", seconds(86400), 540}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_source clock;
    conditional src;
    src.answer(200, set_of({"a"}), "", r.max_age);
    jwks_cache cache(src.fetch(), clock.options());
    EXPECT_TRUE(finds(cache, "a"));
    clock.advance(r.refresh - 1);
    EXPECT_TRUE(finds(cache, "a"));
    EXPECT_EQ(cache.fetches(), 1u);
    clock.advance(1);
    EXPECT_TRUE(finds(cache, "a"));
    EXPECT_EQ(cache.fetches(), 2u);
  }
}

// The ETag of the set goes back with the next fetch; a 304 keeps the set and
// starts its lifetime again, a 200 replaces set and ETag.
TEST(JwksCache, NotModifiedKeepsTheSet) {
  fake_source clock;
  conditional src;
  src.answer(200, set_of({"a"}), "\"v1\"");
  jwks_cache cache(src.fetch(), clock.options());
  EXPECT_TRUE(finds(cache, "a"));
  src.answer(304, "", "\"v1\"");
  clock.advance(540);
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_EQ(cache.stats().set_age, jwks_cache::clock::duration::zero());
  EXPECT_EQ(cache.stats().failures, 0u);
  clock.advance(539);
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_EQ(cache.fetches(), 2u);
  src.answer(200, set_of({"b"}), "\"v2\"");
  clock.advance(1);
  EXPECT_TRUE(finds(cache, "b"));
  clock.advance(540);
  EXPECT_TRUE(finds(cache, "b"));
  std::lock_guard<std::mutex> lock(src.mutex);
  EXPECT_EQ(src.etags, (std::vector<std::string>{"", "\"v1\"", "\"v1\"", "\"v2\""}));
}

// Many threads with a kid the set lacks make one fetch, and all of them find
// the key it brings (run under ThreadSanitizer too).
TEST(JwksCache, SixtyFourThreadsOnAnUnknownKidMakeOneFetch) {
  fake_source src;
  gate g;
  auto fetch = src.fetch();
  jwks_cache::options opts = src.options();
  opts.max_wait = std::chrono::minutes(1);
  jwks_cache cache(
      [&](std::error_code& ec) {
        g.pass();
        return fetch(ec);
      },
      opts);
  EXPECT_TRUE(finds(cache, "a"));
  g.close();
  src.serve(set_of({"a", "new"}));
  src.advance(30);
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] { found += finds(cache, "new") ? 1 : 0; });
  g.wait_entered();
  for (int i = 1; i < 64; ++i) {
    threads.emplace_back([&] { found += finds(cache, "new") ? 1 : 0; });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let them reach the cache
  g.release();
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(found.load(), 64);
  EXPECT_EQ(cache.fetches(), 2u);
}

// A clock that steps back (an injected one can) neither stops refetches nor
// makes the set unusable.
TEST(JwksCache, ClockSteppingBackDoesNotStopRefetches) {
  struct row {
    const char* name;
    const char* kid;
  };
  const row rows[] = {{"unknown kid", "b"}, {"set due", "a"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_source src;
    jwks_cache cache(src.fetch(), src.options());
    EXPECT_TRUE(finds(cache, "a"));
    src.serve(set_of({"a", "b"}));
    src.advance(-900);
    EXPECT_TRUE(finds(cache, r.kid));
    EXPECT_EQ(cache.fetches(), 2u);
    EXPECT_TRUE(finds(cache, "b"));
    // From the new time on the usual rules hold.
    EXPECT_FALSE(finds(cache, "c"));
    EXPECT_EQ(cache.fetches(), 2u);
    src.advance(540);
    EXPECT_TRUE(finds(cache, "a"));
    EXPECT_EQ(cache.fetches(), 3u);
  }
}

// A fetch function that uses its own cache gets an error at once, with or
// without a set; the fetch itself goes on.
TEST(JwksCache, FetchCallingBackIntoItsCacheGetsAnError) {
  fake_source src;
  jwks_cache* self = nullptr;
  std::vector<std::error_code> inner;
  auto fetch = src.fetch();
  jwks_cache cache(
      [&](std::error_code& ec) {
        std::error_code e;
        EXPECT_EQ(self->current(e), nullptr);
        inner.push_back(e);
        EXPECT_TRUE(self->find("a", algorithm::ES256, e).empty());
        inner.push_back(e);
        return fetch(ec);
      },
      src.options());
  self = &cache;
  EXPECT_TRUE(finds(cache, "a"));
  src.serve(set_of({"b"}));
  src.advance(540);
  EXPECT_TRUE(finds(cache, "b"));
  EXPECT_EQ(inner, std::vector<std::error_code>(4, KeyErrc::KeySetUnavailable));
}

// Callers waiting for another thread's first fetch give up after max_wait.
TEST(JwksCache, WaitingForTheFirstSetIsBounded) {
  fake_source src;
  gate g;
  g.close();
  auto fetch = src.fetch();
  jwks_cache::options opts = src.options();
  opts.max_wait = std::chrono::milliseconds(20);
  jwks_cache cache(
      [&](std::error_code& ec) {
        g.pass();
        return fetch(ec);
      },
      opts);
  std::thread first([&] { EXPECT_TRUE(finds(cache, "a")); });
  g.wait_entered();
  std::error_code ec;
  EXPECT_FALSE(finds(cache, "a", &ec));
  EXPECT_EQ(ec, KeyErrc::KeySetUnavailable);
  EXPECT_EQ(cache.current(ec), nullptr);
  g.release();
  first.join();
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_EQ(cache.fetches(), 1u);
}

// Unknown kids are remembered up to max_unknown_kids, and forgotten when a
// fetch is allowed again.
TEST(JwksCache, UnknownKidsAreRememberedWithinABound) {
  fake_source src;
  jwks_cache::options opts = src.options();
  opts.max_unknown_kids = 8;
  jwks_cache cache(src.fetch(), opts);
  EXPECT_TRUE(finds(cache, "a"));
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(finds(cache, ("random" + std::to_string(i % 50)).c_str()));
  }
  EXPECT_EQ(cache.stats().unknown_kids, 8u);
  EXPECT_EQ(cache.fetches(), 1u);
  src.advance(30);
  EXPECT_FALSE(finds(cache, "random0"));
  EXPECT_EQ(cache.fetches(), 2u);
  EXPECT_EQ(cache.stats().unknown_kids, 1u);
}

} // namespace
