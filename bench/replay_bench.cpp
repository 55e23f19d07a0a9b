// bench/replay_bench.cpp - the in-memory replay cache: its memory with a
// million live ids, its insert cost, and what it does to the speed-up of
// verification on 8 threads (BENCHMARKS.md "Replay caches").
//
//   memory     RSS growth of a memory_replay_cache(1000000) holding 1,000,000
//              live ids, each 22 random Base64URL characters like a real
//              "jti" (the ids themselves are made before the first reading)
//   insert     ns per insert of a new id, 1 and 8 threads
//   verify     tokens per second of a jwt::verifier (HS256 and ES256, every
//              token with its own "jti") on 1 and 8 threads, without and
//              with params::replay_cache; the speed-up is 8 threads over 1,
//              and "kept" is the speed-up with the cache over the one without
//
// Run: build/gcc/bench/replay_bench [rounds] (median of `rounds`, default 5).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <jwt/jwt.hpp>

namespace {

using steady = std::chrono::steady_clock;

/// rss_bytes is the resident set size of this process (VmRSS).
std::size_t rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      std::size_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

std::vector<std::string> random_ids(std::size_t n, unsigned seed) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::mt19937_64 rng(seed);
  std::vector<std::string> ids(n, std::string(22, 'A'));
  for (std::string& id : ids) {
    for (char& c : id) {
      c = alphabet[rng() % 64];
    }
  }
  return ids;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/// run_threads runs `work(t)` on `threads` threads and gives the seconds it took.
template <typename Work>
double run_threads(int threads, Work work) {
  const auto start = steady::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&work, t] { work(t); });
  }
  for (std::thread& th : pool) {
    th.join();
  }
  return std::chrono::duration<double>(steady::now() - start).count();
}

/// warm touches every page of a cache's tables with ids that expire at
/// once, as a cache that has served for a while has them: the first touch of
/// a page costs a page fault, which a fresh cache would charge to the run.
void warm(jwt::memory_replay_cache& cache) {
  // Long enough for every warm id to be recorded (an expiry that has passed
  // by its insert records nothing), then waited for.
  const auto soon = std::chrono::system_clock::now() + std::chrono::milliseconds(400);
  std::error_code ec;
  for (std::size_t i = 0; i < 200'000; ++i) {
    (void)cache.insert("warm-" + std::to_string(i), soon, ec);
  }
  std::this_thread::sleep_until(soon + std::chrono::milliseconds(5));
}

void memory_row() {
  const std::size_t n = 1'000'000;
  const std::vector<std::string> ids = random_ids(n, 1);
  const std::size_t before = rss_bytes();
  auto cache = std::make_unique<jwt::memory_replay_cache>(n);
  const auto expiry = std::chrono::system_clock::now() + std::chrono::hours(1);
  std::size_t refused = 0;
  std::error_code ec;
  const auto start = steady::now();
  for (const std::string& id : ids) {
    refused += cache->insert(id, expiry, ec) ? 0 : 1;
  }
  const double seconds = std::chrono::duration<double>(steady::now() - start).count();
  const std::size_t after = rss_bytes();
  std::printf("memory: %zu ids, %zu refused, %zu held, %zu shards: RSS +%.1f MiB "
              "(%.1f bytes per id)\n",
              n, refused, cache->size(), cache->shard_count(),
              static_cast<double>(after - before) / (1024.0 * 1024.0),
              static_cast<double>(after - before) / static_cast<double>(n));
  std::printf("insert, 1 thread: %.0f ns per new id\n", seconds * 1e9 / static_cast<double>(n));
  jwt::memory_replay_cache shared(n);
  warm(shared);
  const double eight = run_threads(8, [&](int t) {
    std::error_code tec;
    for (std::size_t i = static_cast<std::size_t>(t); i < n; i += 8) {
      (void)shared.insert(ids[i], expiry, tec);
    }
  });
  std::printf("insert, 8 threads, warmed cache: %.0f ns per new id (all threads together)\n",
              eight * 1e9 / static_cast<double>(n));
}

std::string read_key(const char* name) {
  std::ifstream in(std::string(JWT_BENCH_KEYS_DIR) + "/" + name, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) {
    throw std::runtime_error(std::string("cannot read ") + name);
  }
  return text;
}

struct verify_case {
  const char* alg;
  jwt::key sign_key;
  jwt::key verify_key;
  std::size_t per_thread;
};

/// tokens_for makes `threads` sets of tokens, each token with its own jti.
std::vector<std::vector<std::string>> tokens_for(const verify_case& c, int threads) {
  std::vector<std::vector<std::string>> sets(static_cast<std::size_t>(threads));
  const auto exp = std::chrono::system_clock::now() + std::chrono::hours(1);
  std::size_t serial = 0;
  for (auto& set : sets) {
    for (std::size_t i = 0; i < c.per_thread; ++i) {
      jwt::jwt_object obj{jwt::params::algorithm(c.alg), jwt::params::key(c.sign_key)};
      obj.add_claim("iss", "https://issuer.example").add_claim("sub", "user-42");
      obj.add_claim("aud", "api").add_claim("exp", exp);
      obj.add_claim("jti", "bench-" + std::to_string(serial++) + "-x9Qm2v");
      set.push_back(obj.signature());
    }
  }
  return sets;
}

/// tokens_per_second verifies every token of the first `threads` sets, one
/// set per thread, with or without a cache (fresh, or warmed first).
double tokens_per_second(const verify_case& c, const std::vector<std::vector<std::string>>& sets,
                         int threads, bool with_cache, bool warmed = true) {
  jwt::memory_replay_cache cache(1'000'000);
  if (with_cache && warmed) {
    warm(cache);
  }
  const auto make = [&]() {
    if (with_cache) {
      return jwt::verifier(jwt::params::algorithms({c.alg}), jwt::params::key(c.verify_key),
                           jwt::params::issuer("https://issuer.example"), jwt::params::aud("api"),
                           jwt::params::replay_cache(cache));
    }
    return jwt::verifier(jwt::params::algorithms({c.alg}), jwt::params::key(c.verify_key),
                         jwt::params::issuer("https://issuer.example"), jwt::params::aud("api"));
  };
  const jwt::verifier v = make();
  std::vector<int> failures(static_cast<std::size_t>(threads), 0);
  const double seconds = run_threads(threads, [&](int t) {
    std::error_code ec;
    for (const std::string& token : sets[static_cast<std::size_t>(t)]) {
      (void)v.decode(token, ec);
      failures[static_cast<std::size_t>(t)] += ec ? 1 : 0;
    }
  });
  for (int f : failures) {
    if (f != 0) {
      throw std::runtime_error("a token was refused");
    }
  }
  return static_cast<double>(c.per_thread) * threads / seconds;
}

void verify_rows(int rounds) {
  std::error_code ec;
  std::vector<verify_case> cases;
  const jwt::key secret = jwt::key::secret(std::string(32, 's'));
  cases.push_back({"HS256", secret, secret, 40000});
  const jwt::key ec_private = jwt::key::private_pem(read_key("ec256_private.pem"), ec);
  const jwt::key ec_public = jwt::key::public_pem(read_key("ec256_public.pem"), ec);
  if (ec) {
    throw std::runtime_error("cannot read the EC key");
  }
  cases.push_back({"ES256", ec_private, ec_public, 4000});
  std::printf("\n| alg | threads | without cache (tokens/s) | with cache (tokens/s) | "
              "speed-up without | speed-up with | kept |\n|---|---|---|---|---|---|---|\n");
  for (const verify_case& c : cases) {
    const auto sets = tokens_for(c, 8);
    // Each round runs the six configurations back to back, so that a change
    // of the machine's load meets them alike; the medians are per column.
    std::vector<double> without1, without8, with1, with8, fresh1, fresh8;
    for (int r = 0; r < rounds; ++r) {
      without1.push_back(tokens_per_second(c, sets, 1, false));
      with1.push_back(tokens_per_second(c, sets, 1, true));
      fresh1.push_back(tokens_per_second(c, sets, 1, true, false));
      without8.push_back(tokens_per_second(c, sets, 8, false));
      with8.push_back(tokens_per_second(c, sets, 8, true));
      fresh8.push_back(tokens_per_second(c, sets, 8, true, false));
    }
    const double up_without = median(without8) / median(without1);
    const double up_with = median(with8) / median(with1);
    const double up_fresh = median(fresh8) / median(fresh1);
    std::printf("| %s | 1 | %.0f | %.0f | | | |\n", c.alg, median(without1), median(with1));
    std::printf("| %s | 8 | %.0f | %.0f | %.2f | %.2f | %.2f |\n", c.alg, median(without8),
                median(with8), up_without, up_with, up_with / up_without);
    // The same with a fresh cache, its pages faulted in during the run.
    std::printf("| %s, fresh cache | 1 / 8 | | %.0f / %.0f | | %.2f | %.2f |\n", c.alg,
                median(fresh1), median(fresh8), up_fresh, up_fresh / up_without);
  }
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  try {
    memory_row();
    verify_rows(rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "replay_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
