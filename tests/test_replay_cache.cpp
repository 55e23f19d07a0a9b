#include <jwt/memory_replay_cache.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"

namespace {

namespace params = jwt::params;
using jwt::VerificationErrc;
using jwt_test::b64url;
using time_point = std::chrono::system_clock::time_point;

constexpr std::int64_t t0 = 1'700'000'000;

time_point at_ms(std::int64_t ms) {
  return time_point(std::chrono::milliseconds(ms));
}
time_point at(std::int64_t second) {
  return time_point(std::chrono::seconds(second));
}

/// manual_clock is a clock that moves only when told, shared with a cache.
struct manual_clock {
  std::shared_ptr<std::atomic<std::int64_t>> ms =
      std::make_shared<std::atomic<std::int64_t>>(t0 * 1000);
  jwt::memory_replay_cache::clock_function function() const {
    auto shared = ms;
    return [shared] { return at_ms(shared->load()); };
  }
  void set_seconds(std::int64_t s) const { ms->store(s * 1000); }
};

/// id_number gives distinct ids shaped like real "jti" values.
std::string id_number(std::size_t n) {
  return "jti-" + std::to_string(n) + "-Q2xhaW1zU2V0";
}

// One cache through a sequence of steps: each inserts an id with an expiry,
// the clock first moved to the row's time, and the answer and code are
// those of the row. The id stored is a hash, so ids that differ in one byte,
// hold NUL bytes or are empty must still be told apart.
TEST(MemoryReplayCache, AnswersNewReplayAndExpired) {
  const manual_clock clock;
  jwt::memory_replay_cache cache(100, clock.function());
  const std::string nul_a("a\0b", 3);
  const std::string nul_b("a\0c", 3);
  const std::string long_id(300, 'x');
  const struct {
    const char* what;
    std::int64_t now_ms;
    std::string id;
    std::int64_t expiry_ms;
    bool is_new;
  } steps[] = {
      {"first use", 0, "id-1", 60'000, true},
      {"second use", 0, "id-1", 60'000, false},
      {"second use with another expiry", 1'000, "id-1", 900'000, false},
      {"one byte apart", 1'000, "id-2", 60'000, true},
      {"NUL inside", 1'000, nul_a, 60'000, true},
      {"NUL inside, other last byte", 1'000, nul_b, 60'000, true},
      {"NUL inside, again", 1'000, nul_a, 60'000, false},
      {"empty id", 1'000, "", 60'000, true},
      {"empty id again", 1'000, "", 60'000, false},
      {"long id", 1'000, long_id, 60'000, true},
      {"long id one shorter", 1'000, long_id.substr(1), 60'000, true},
      {"long id again", 1'000, long_id, 60'000, false},
      {"a millisecond before expiry", 59'999, "id-1", 60'000, false},
      {"at its expiry: new again", 60'000, "id-1", 120'000, true},
      {"and recorded anew", 60'000, "id-1", 120'000, false},
      {"expiry already passed: not recorded", 60'000, "id-3", 59'000, true},
      {"a live id with a passed expiry: a replay", 60'000, "id-1", 59'000, false},
      {"so new once more", 60'000, "id-3", 59'000, true},
      {"expiry now: not recorded", 60'000, "id-4", 60'000, true},
      {"and recorded when it lies ahead", 60'000, "id-4", 61'000, true},
      {"then a replay", 60'500, "id-4", 61'000, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    clock.ms->store(t0 * 1000 + s.now_ms);
    std::error_code ec = VerificationErrc::InvalidIssuer;
    EXPECT_EQ(cache.insert(s.id, at_ms(t0 * 1000 + s.expiry_ms), ec), s.is_new);
    EXPECT_FALSE(ec) << ec.message();
  }
}

// A full cache refuses new ids with its code rather than forgetting a live
// one: the live ids stay replays, and room comes back only when one expires.
TEST(MemoryReplayCache, FullRefusesNewIdsAndKeepsLiveOnes) {
  const manual_clock clock;
  jwt::memory_replay_cache cache(3, clock.function());
  EXPECT_EQ(cache.shard_count(), 1u);
  std::error_code ec;
  ASSERT_TRUE(cache.insert("a", at(t0 + 10), ec));
  ASSERT_TRUE(cache.insert("b", at(t0 + 100), ec));
  ASSERT_TRUE(cache.insert("c", at(t0 + 100), ec));
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_FALSE(cache.insert("d" + std::to_string(attempt), at(t0 + 100), ec));
    EXPECT_EQ(ec, VerificationErrc::ReplayCacheFull);
    EXPECT_EQ(ec, jwt::condition::replay_unchecked);
  }
  for (const char* live : {"a", "b", "c"}) {
    SCOPED_TRACE(live);
    EXPECT_FALSE(cache.insert(live, at(t0 + 100), ec));
    EXPECT_FALSE(ec) << "a replay in a full cache is a replay";
  }
  clock.set_seconds(t0 + 10);
  EXPECT_TRUE(cache.insert("d", at(t0 + 100), ec)) << ec.message();
  EXPECT_FALSE(cache.insert("e", at(t0 + 100), ec));
  EXPECT_EQ(ec, VerificationErrc::ReplayCacheFull);
  EXPECT_FALSE(cache.insert("b", at(t0 + 100), ec));
  EXPECT_FALSE(ec);
  EXPECT_LE(cache.size(), 3u);
}

// Thousands of ids over several shards, through table growth, sweeps and
// reuse of expired room: half the ids expire early; after that they are new
// again and the other half are still replays, and a second generation of
// ids fits in the room the first left.
TEST(MemoryReplayCache, ManyIdsExpireAndLeaveRoom) {
  const manual_clock clock;
  const std::size_t n = 8000;
  jwt::memory_replay_cache cache(10000, clock.function());
  EXPECT_EQ(cache.shard_count(), 8u);
  std::error_code ec;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t expiry = i % 2 == 0 ? t0 + 10 : t0 + 1000;
    ASSERT_TRUE(cache.insert(id_number(i), at(expiry), ec)) << i << " " << ec.message();
  }
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_FALSE(cache.insert(id_number(i), at(t0 + 1000), ec)) << i;
    ASSERT_FALSE(ec);
  }
  clock.set_seconds(t0 + 10);
  // New ids first, so that every shard sweeps out its expired half while
  // the other half stays findable.
  for (std::size_t i = 0; i < n / 8; ++i) {
    ASSERT_TRUE(cache.insert("fresh-" + id_number(i), at(t0 + 20), ec)) << i << " " << ec.message();
  }
  EXPECT_LE(cache.size(), n);
  std::size_t fresh = 0;
  for (std::size_t i = 0; i < n; ++i) {
    fresh += cache.insert(id_number(i), at(t0 + 20), ec) ? 1 : 0;
    ASSERT_FALSE(ec) << i;
    EXPECT_EQ(cache.insert(id_number(i), at(t0 + 20), ec), false) << i;
  }
  EXPECT_EQ(fresh, n / 2);
  clock.set_seconds(t0 + 1000);
  for (std::size_t i = n; i < 2 * n - n / 4; ++i) {
    ASSERT_TRUE(cache.insert(id_number(i), at(t0 + 2000), ec)) << i << " " << ec.message();
  }
  EXPECT_LE(cache.size(), cache.max_entries());
}

// A small cache against a model of its rules over a long random run: ids
// from a small pool (so replays and reuse after expiry are common), random
// expiries, a clock that moves on, the cache often full. The model keeps
// every id with its expiry: an id is a replay while its expiry lies ahead,
// the cache is full while it holds max live ids, and an expiry not ahead
// records nothing (but a live id is still a replay).
TEST(MemoryReplayCache, AgreesWithAModelOfItsRules) {
  const manual_clock clock;
  const std::size_t max = 64;
  jwt::memory_replay_cache cache(max, clock.function());
  std::map<std::string, std::int64_t> model;
  std::mt19937 rng(7);
  std::int64_t now = t0 * 1000;
  for (int step = 0; step < 30000; ++step) {
    if (rng() % 8 == 0) {
      now += static_cast<std::int64_t>(rng() % 400);
      clock.ms->store(now);
    }
    const std::string id = id_number(rng() % 200);
    const std::int64_t expiry = now - 50 + static_cast<std::int64_t>(rng() % 3000);
    std::size_t live = 0;
    for (const auto& m : model) {
      live += m.second > now ? 1 : 0;
    }
    const auto known = model.find(id);
    const bool replay = known != model.end() && known->second > now;
    const bool full = !replay && expiry > now && live >= max;
    std::error_code ec;
    const bool answer = cache.insert(id, at_ms(expiry), ec);
    ASSERT_EQ(answer, !replay && !full)
        << "step " << step << " replay " << replay << " full " << full << " live " << live
        << " size " << cache.size() << " expiry-now " << expiry - now;
    ASSERT_EQ(ec, full ? std::error_code(VerificationErrc::ReplayCacheFull) : std::error_code())
        << "step " << step;
    if (answer && expiry > now) {
      model[id] = expiry;
    }
    ASSERT_LE(cache.size(), max);
  }
}

// Eight threads insert the same ids at once: each id is new to exactly one
// of them (run under ThreadSanitizer by the tsan preset).
TEST(MemoryReplayCache, EachIdIsNewToOneThread) {
  jwt::memory_replay_cache cache(50000);
  const std::size_t ids = 4000;
  std::atomic<std::size_t> accepted{0};
  std::atomic<std::size_t> errors{0};
  std::vector<std::thread> threads;
  const time_point expiry = std::chrono::system_clock::now() + std::chrono::hours(1);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < ids; ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(t) * 500) % ids;
        std::error_code ec;
        accepted += cache.insert(id_number(i), expiry, ec) ? 1 : 0;
        errors += ec ? 1 : 0;
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  EXPECT_EQ(accepted.load(), ids);
  EXPECT_EQ(errors.load(), 0u);
  EXPECT_EQ(cache.size(), ids);
}

const std::string secret = "replay-cache-test-secret-0123456789";

std::string hs256(const std::string& payload_json, const std::string& key = secret) {
  const std::string input = b64url(R"({"alg":"HS256","typ":"JWT"})") + "." + b64url(payload_json);
  return input + "." + b64url(jwt_test::openssl_hmac("SHA256", key, input));
}

/// recording_cache answers as told and keeps what it was asked.
struct recording_cache final : jwt::replay_cache {
  bool answer = true;
  std::error_code failure;
  std::vector<std::string> ids;
  std::vector<time_point> expiries;
  bool insert(jwt::string_view id, time_point expiry, std::error_code& ec) override {
    ids.push_back(id.to_string());
    expiries.push_back(expiry);
    ec = failure;
    return answer;
  }
};

// params::replay_cache through decode and a verifier alike: the first use
// of a token and a second one, with a cache on the same clock as the checks.
// What fails another check is never recorded, so its genuine twin still
// passes afterwards.
TEST(ReplayCacheParameter, DecodeAndVerifierRefuseASecondUse) {
  const std::string good = R"({"jti":"j1","exp":1700000100,"iss":"a"})";
  const struct {
    const char* what;
    std::string token;
    std::error_code first;
    std::error_code second;
  } rows[] = {
      {"jti and exp", hs256(good), {}, VerificationErrc::TokenReplayed},
      {"no jti", hs256(R"({"exp":1700000100,"iss":"a"})"), VerificationErrc::MissingClaim,
       VerificationErrc::MissingClaim},
      {"jti a number", hs256(R"({"jti":7,"exp":1700000100,"iss":"a"})"),
       VerificationErrc::MissingClaim, VerificationErrc::MissingClaim},
      {"jti an array", hs256(R"({"jti":["j1"],"exp":1700000100,"iss":"a"})"),
       VerificationErrc::MissingClaim, VerificationErrc::MissingClaim},
      {"no exp", hs256(R"({"jti":"j1","iss":"a"})"), VerificationErrc::MissingClaim,
       VerificationErrc::MissingClaim},
      {"jti in capitals",
       hs256(R"({"JTI":"j1","exp":1700000100,"iss":"a"})"),
       {},
       VerificationErrc::TokenReplayed},
      {"expired", hs256(R"({"jti":"j1","exp":1699999999,"iss":"a"})"),
       VerificationErrc::TokenExpired, VerificationErrc::TokenExpired},
      {"another issuer", hs256(R"({"jti":"j1","exp":1700000100,"iss":"b"})"),
       VerificationErrc::InvalidIssuer, VerificationErrc::InvalidIssuer},
      {"forged", hs256(good, "another-secret-of-thirty-two-bytes!"),
       VerificationErrc::InvalidSignature, VerificationErrc::InvalidSignature},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const manual_clock clock;
    jwt::memory_replay_cache used(16, clock.function());
    jwt::memory_replay_cache used_by_verifier(16, clock.function());
    const jwt::verifier v(params::algorithms({"HS256"}), params::secret(secret),
                          params::issuer("a"), params::now(at(t0)),
                          params::replay_cache(used_by_verifier));
    for (const std::error_code& expected : {r.first, r.second}) {
      std::error_code ec;
      (void)jwt::decode(r.token, params::algorithms({"HS256"}), ec, params::secret(secret),
                        params::issuer("a"), params::now(at(t0)), params::replay_cache(used));
      EXPECT_EQ(ec, expected) << ec.message();
      (void)v.decode(r.token, ec);
      EXPECT_EQ(ec, expected) << ec.message();
    }
    // The genuine token with the same jti: new unless the row's own token was
    // recorded.
    std::error_code ec;
    (void)v.decode(hs256(good), ec);
    EXPECT_EQ(ec, r.first ? std::error_code() : VerificationErrc::TokenReplayed) << ec.message();
  }
}

// The id is kept until the last moment its token is accepted: "exp" plus the
// leeway, and the whole second after a fractional "exp". A replay at that
// last second is refused, though a cache that kept the id until "exp" alone
// would take it as new.
TEST(ReplayCacheParameter, IdKeptUntilExpPlusLeeway) {
  const manual_clock clock;
  jwt::memory_replay_cache used(16, clock.function());
  const std::string token = hs256(R"({"jti":"late","exp":1700000010})");
  const auto decode_at = [&](std::int64_t second) {
    clock.set_seconds(second);
    std::error_code ec;
    (void)jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                      params::leeway(5), params::now(at(second)), params::replay_cache(used));
    return ec;
  };
  EXPECT_FALSE(decode_at(t0));
  EXPECT_EQ(decode_at(t0 + 15), VerificationErrc::TokenReplayed);
  EXPECT_EQ(decode_at(t0 + 16), VerificationErrc::TokenExpired);

  recording_cache seen;
  const struct {
    std::string exp;
    std::uint32_t leeway;
    std::int64_t until;
  } rows[] = {
      {"1700000010", 0, t0 + 11},
      {"1700000010", 5, t0 + 16},
      {"1700000010.5", 0, t0 + 11},
      {"1700000010.0", 2, t0 + 13},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.exp);
    std::error_code ec;
    (void)jwt::decode(hs256(R"({"jti":"x","exp":)" + r.exp + "}"), params::algorithms({"HS256"}),
                      ec, params::secret(secret), params::leeway(r.leeway), params::now(at(t0)),
                      params::replay_cache(seen));
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_FALSE(seen.expiries.empty());
    EXPECT_EQ(seen.expiries.back(), at(r.until));
    EXPECT_EQ(seen.ids.back(), "x");
  }
  // Dates beyond the clock's range are kept as long as it can tell.
  for (const char* far : {"1e300", "18446744073709551615", "9223372036854775807"}) {
    SCOPED_TRACE(far);
    std::error_code ec;
    (void)jwt::decode(hs256(std::string(R"({"jti":"x","exp":)") + far + "}"),
                      params::algorithms({"HS256"}), ec, params::secret(secret),
                      params::now(at(t0)), params::replay_cache(seen));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_GT(seen.expiries.back(), at(t0) + std::chrono::hours(24 * 365 * 200));
  }
}

// The cache's own failures and answers reach the caller as they are, in
// the error-code and the throwing forms; verify(false) records nothing.
TEST(ReplayCacheParameter, CacheFailuresAndVerifyOff) {
  const std::string token = hs256(R"({"jti":"j","exp":1700000100})");
  recording_cache store;
  const struct {
    bool answer;
    std::error_code failure;
    std::error_code expected;
  } rows[] = {
      {true, {}, {}},
      {false, {}, VerificationErrc::TokenReplayed},
      {false, VerificationErrc::ReplayCacheUnavailable, VerificationErrc::ReplayCacheUnavailable},
      {false, VerificationErrc::ReplayCacheFull, VerificationErrc::ReplayCacheFull},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected.message());
    store.answer = r.answer;
    store.failure = r.failure;
    std::error_code ec;
    (void)jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                      params::now(at(t0)), params::replay_cache(store));
    EXPECT_EQ(ec, r.expected);
    if (!r.expected) {
      continue;
    }
    try {
      (void)jwt::decode(token, params::algorithms({"HS256"}), params::secret(secret),
                        params::now(at(t0)), params::replay_cache(store));
      ADD_FAILURE() << "no exception";
    } catch (const jwt::VerificationError& e) {
      EXPECT_EQ(e.code(), r.expected);
    }
  }
  store.ids.clear();
  std::error_code ec;
  (void)jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::verify(false), params::replay_cache(store));
  EXPECT_FALSE(ec);
  EXPECT_TRUE(store.ids.empty());
}

// A refusal of the replay step is recorded as the claim it concerns, with
// what the step wanted and what the token holds.
TEST(ReplayCacheParameter, RefusalsAreExplained) {
  const manual_clock clock;
  jwt::memory_replay_cache used(16, clock.function());
  const std::string once = hs256(R"({"jti":"j","exp":1700000100})");
  std::error_code ec;
  (void)jwt::decode(once, params::algorithms({"HS256"}), ec, params::secret(secret),
                    params::now(at(t0)), params::replay_cache(used));
  ASSERT_FALSE(ec);
  const struct {
    std::string token;
    std::error_code code;
    const char* member;
    const char* expected;
    const char* found;
  } rows[] = {
      {once, VerificationErrc::TokenReplayed, "jti", "an id not used before", R"("j")"},
      {hs256(R"({"exp":1700000100})"), VerificationErrc::MissingClaim, "jti",
       "a string (with a replay cache)", "absent"},
      {hs256(R"({"jti":7,"exp":1700000100})"), VerificationErrc::MissingClaim, "jti",
       "a string (with a replay cache)", "7"},
      {hs256(R"({"jti":"k"})"), VerificationErrc::MissingClaim, "exp",
       "a NumericDate (with a replay cache)", "absent"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected);
    jwt::failure why;
    (void)jwt::decode(r.token, params::algorithms({"HS256"}), ec, params::secret(secret),
                      params::now(at(t0)), params::replay_cache(used), params::explain(why));
    EXPECT_EQ(ec, r.code);
    EXPECT_EQ(why.code, r.code);
    EXPECT_EQ(why.step, jwt::failure_step::claims);
    EXPECT_EQ(why.member, r.member);
    EXPECT_EQ(why.expected, r.expected);
    EXPECT_EQ(why.found, r.found);
  }
}

} // namespace
