// bench/failure_rows.cpp - the rows of jwt::failure and jwt::limits:
//
//   failure/HS256/verifier-decode           a token that passes, no record
//   failure/HS256/verifier-decode-explain   the same with params::explain:
//                                           target, no slower than the row above
//   limits/forged-16MB/default-verifier     a 16 MB token with a bloated
//                                           header through a default verifier:
//                                           target under 1 ms, no allocation
//
// Each reports its allocations per call ("allocs").
#include <benchmark/benchmark.h>

#include <string>
#include <system_error>

#include <jwt/jwt.hpp>

#include "alloc_count.hpp"

namespace {

const std::string secret = "bench-failure-secret-0123456789abcdef";

const jwt::verifier& hs256_verifier() {
  static const jwt::verifier v{jwt::params::algorithms({"HS256"}), jwt::params::secret(secret),
                               jwt::params::issuer("https://idp.example")};
  return v;
}

const std::string& good_token() {
  static const std::string token = [] {
    jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret(secret),
                        jwt::params::payload({{"iss", "https://idp.example"}, {"sub", "alice"}}),
                        jwt::params::headers({{"kid", "k1"}})};
    return obj.signature();
  }();
  return token;
}

void decode_plain(benchmark::State& state) {
  std::error_code ec;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hs256_verifier().decode(good_token(), ec));
  }
  state.counters["allocs"] = bench::allocations_per_call(
      [&] { benchmark::DoNotOptimize(hs256_verifier().decode(good_token(), ec)); });
}

void decode_explained(benchmark::State& state) {
  std::error_code ec;
  jwt::failure why;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hs256_verifier().decode(good_token(), ec, jwt::params::explain(why)));
  }
  state.counters["allocs"] = bench::allocations_per_call([&] {
    benchmark::DoNotOptimize(hs256_verifier().decode(good_token(), ec, jwt::params::explain(why)));
  });
}

void forged_huge(benchmark::State& state) {
  const std::string header =
      "{\"alg\":\"HS256\",\"typ\":\"JWT\",\"x\":\"" + std::string(12 << 20, 'x') + "\"}";
  std::string forged;
  jwt::detail::b64url_append(forged, header.data(), header.size());
  forged += ".e30.c2ln";
  std::error_code ec;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hs256_verifier().decode(forged, ec));
  }
  state.counters["allocs"] = bench::allocations_per_call(
      [&] { benchmark::DoNotOptimize(hs256_verifier().decode(forged, ec)); });
}

} // namespace

BENCHMARK(decode_plain)->Name("failure/HS256/verifier-decode");
BENCHMARK(decode_explained)->Name("failure/HS256/verifier-decode-explain");
BENCHMARK(forged_huge)->Name("limits/forged-16MB/default-verifier")->Unit(benchmark::kMicrosecond);
