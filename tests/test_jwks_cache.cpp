// jwks_cache: first fetch, time to live, unknown kids, failing fetches, no set
// yet, readers during a fetch and threads while the set rotates. The rules of
// lifetimes, conditional fetches and waiting: test_jwks_cache_rules.cpp.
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

// The set is refreshed in the last tenth of its lifetime: with a ttl of 600 s
// from 540 s on.
TEST(JwksCache, FetchesOnFirstUseAndAheadOfTheTimeToLive) {
  fake_source src;
  jwks_cache cache(src.fetch(), src.options());
  EXPECT_EQ(cache.fetches(), 0u);
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_EQ(cache.fetches(), 1u);

  src.serve(set_of({"b"}));
  src.advance(539);
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_EQ(cache.fetches(), 1u);
  src.advance(1);
  EXPECT_TRUE(finds(cache, "b"));
  EXPECT_FALSE(finds(cache, "a"));
  EXPECT_EQ(cache.fetches(), 2u);
}

TEST(JwksCache, UnknownKidRefetchesAtMostOncePerInterval) {
  fake_source src;
  jwks_cache cache(src.fetch(), src.options());
  EXPECT_TRUE(finds(cache, "a"));
  src.advance(30);

  // The provider rotates: the first token with the new kid finds it.
  src.serve(set_of({"a", "new"}));
  EXPECT_TRUE(finds(cache, "new"));
  EXPECT_EQ(cache.fetches(), 2u);

  // A flood of unknown kids within the interval fetches nothing more.
  std::error_code ec;
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(finds(cache, ("random" + std::to_string(i)).c_str(), &ec));
    EXPECT_EQ(ec, KeyErrc::KidNotFound);
    src.advance(i % 10 == 0 ? 1 : 0);
  }
  // 100 seconds passed: at most one fetch per 30 seconds.
  EXPECT_LE(cache.fetches(), 2u + 100 / 30);
  EXPECT_GE(cache.fetches(), 2u + 100 / 30 - 1);
  EXPECT_TRUE(finds(cache, "a"));
}

TEST(JwksCache, FailingFetchKeepsTheLastGoodSetUpToMaxStale) {
  fake_source src;
  jwks_cache cache(src.fetch(), src.options());
  EXPECT_TRUE(finds(cache, "a"));

  src.serve("", true);
  src.advance(700); // past the time to live: a refetch fails
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_EQ(cache.fetches(), 2u);
  {
    std::lock_guard<std::mutex> lock(src.mutex);
    src.fail = false;
    src.throws = true;
  }
  src.advance(60);
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_EQ(cache.fetches(), 3u);
  EXPECT_NE(cache.stats().last_error.find("connection reset"), std::string::npos)
      << cache.stats().last_error;
  {
    std::lock_guard<std::mutex> lock(src.mutex);
    src.throws = false;
  }
  src.serve("{\"keys\": not json");
  src.advance(60);
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_EQ(cache.fetches(), 4u);
  jwks_cache::statistics st = cache.stats();
  EXPECT_EQ(st.failures, 3u);
  EXPECT_EQ(st.last_error_code, KeyErrc::MalformedJwk);
  ASSERT_TRUE(st.set_age.has_value());
  EXPECT_EQ(*st.set_age, seconds(820));
  ASSERT_TRUE(st.last_served_stale.has_value());
  EXPECT_EQ(*st.last_served_stale, jwks_cache::clock::time_point(seconds(src.now_seconds.load())));

  // An hour after the last good fetch the set is no longer used.
  src.advance(3600 - 820);
  EXPECT_TRUE(finds(cache, "a"));
  src.advance(1);
  std::error_code ec;
  EXPECT_FALSE(finds(cache, "a", &ec));
  EXPECT_EQ(ec, KeyErrc::KeySetUnavailable);
  EXPECT_EQ(cache.current(ec), nullptr);
  EXPECT_EQ(ec, KeyErrc::KeySetUnavailable);

  // The provider is back.
  src.serve(set_of({"a"}));
  src.advance(30);
  EXPECT_TRUE(finds(cache, "a"));
}

TEST(JwksCache, NoSetYet) {
  fake_source src;
  src.serve("", true);
  jwks_cache cache(src.fetch(), src.options());
  std::error_code ec;
  EXPECT_FALSE(finds(cache, "a", &ec));
  EXPECT_EQ(ec, KeyErrc::KeySetUnavailable);
  EXPECT_FALSE(finds(cache, "a", &ec)); // rate-limited: no second fetch
  EXPECT_EQ(cache.fetches(), 1u);
  src.serve(set_of({"a"}));
  src.advance(30);
  EXPECT_TRUE(finds(cache, "a"));
  EXPECT_EQ(cache.fetches(), 2u);

  jwks_cache nothing(jwks_cache::fetch_function{}, src.options());
  EXPECT_EQ(nothing.current(ec), nullptr);
  EXPECT_EQ(ec, KeyErrc::KeySetUnavailable);
}

// Once a set exists, a fetch in progress holds up no reader that finds its
// key: the fetch below (for an unknown kid, or ahead of the end of the set's
// lifetime) blocks until the test lets it go, and meanwhile other threads
// find their keys in the set they have.
TEST(JwksCache, ReadersDoNotWaitForAFetchInProgress) {
  struct row {
    const char* name;
    long advance;
    const char* fetcher_kid;
  };
  const row rows[] = {{"unknown kid", 30, "rotated"}, {"refresh ahead", 540, "a"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fake_source src;
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool entered = false;
    bool released = false;
    bool block = false;
    auto fetch = src.fetch();
    jwks_cache cache(
        [&](std::error_code& ec) {
          std::unique_lock<std::mutex> lock(gate_mutex);
          if (block) {
            entered = true;
            gate.notify_all();
            gate.wait(lock, [&] { return released; });
          }
          return fetch(ec);
        },
        src.options());
    EXPECT_TRUE(finds(cache, "a"));
    {
      std::lock_guard<std::mutex> lock(gate_mutex);
      block = true;
    }
    src.serve(set_of({"a", "rotated"}));
    src.advance(r.advance);
    std::thread fetcher([&] { EXPECT_TRUE(finds(cache, r.fetcher_kid)); });
    {
      std::unique_lock<std::mutex> lock(gate_mutex);
      gate.wait(lock, [&] { return entered; });
    }
    std::vector<std::thread> readers;
    for (int i = 0; i < 7; ++i) {
      readers.emplace_back([&] {
        for (int j = 0; j < 100; ++j) {
          EXPECT_TRUE(finds(cache, "a"));
        }
      });
    }
    for (auto& t : readers) {
      t.join(); // returns while the fetch is still blocked
    }
    {
      std::lock_guard<std::mutex> lock(gate_mutex);
      released = true;
    }
    gate.notify_all();
    fetcher.join();
    EXPECT_TRUE(finds(cache, "rotated"));
    EXPECT_EQ(cache.fetches(), 2u);
  }
}

// 8 threads find keys while the clock runs and the provider rotates and
// fails; every answer is one of the sets served (run under ThreadSanitizer).
TEST(JwksCache, EightThreadsWhileTheSetRotates) {
  fake_source src;
  jwks_cache cache(src.fetch(), src.options());
  std::atomic<int> done{0};
  std::atomic<long> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const char* kids[] = {"a", "b", "c", "zz"};
      for (int i = 0; i < 3000; ++i) {
        std::error_code ec;
        const jwt::key k = cache.find(kids[(i + t) % 4], algorithm::ES256, ec);
        if (!k.empty()) {
          ++found;
          EXPECT_TRUE(k.can_verify(algorithm::ES256));
        } else {
          EXPECT_TRUE(ec == KeyErrc::KidNotFound || ec == KeyErrc::KeySetUnavailable) << ec;
        }
      }
      ++done;
    });
  }
  // The provider rotates and sometimes fails until every reader is done.
  const char* sets[][2] = {{"a", "b"}, {"b", "c"}, {"c", "a"}};
  for (int round = 0; done.load() < 8; ++round) {
    if (round % 7 == 3) {
      src.serve("", true);
    } else {
      src.serve(set_of({sets[round % 3][0], sets[round % 3][1]}));
    }
    src.advance(31);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_GT(found.load(), 0);
}

} // namespace
