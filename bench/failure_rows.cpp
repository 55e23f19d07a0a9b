// bench/failure_rows.cpp - the rows of jwt::failure and jwt::limits:
//
//   failure/HS256/verifier-decode           a token that passes, no record
//   failure/HS256/verifier-decode-explain   the same with params::explain:
//                                           target, no slower than the row above
//   limits/forged-16MB/default-verifier     a 16 MB token with a bloated
//                                           header through a default verifier:
//                                           target under 1 ms, no allocation
//   limits/forged-16MB/decode-unbounded     the same token through jwt::decode
//                                           without params::max_size, which
//                                           decodes and parses the header
//
// Each reports its allocations per call ("allocs"); the forged rows also the
// resident memory one call adds at its peak ("peak_MiB", from Linux's
// VmHWM, reset through /proc/self/clear_refs; -1 where that is refused).
#include <benchmark/benchmark.h>

#include <fstream>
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

/// status_kib is a "Vm..." line of /proc/self/status, in KiB; -1 without it.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == field + ":") {
      long kib = -1;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

/// peak_mib is the resident memory that one call of `op` adds at its peak.
template <typename Op>
double peak_mib(const Op& op) {
  const long before = status_kib("VmRSS");
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5" << std::flush; // resets VmHWM to the current VmRSS
  if (!clear || before < 0) {
    return -1;
  }
  op();
  return static_cast<double>(status_kib("VmHWM") - before) / 1024.0;
}

/// A 16 MB token whose header holds a 12 MiB string, under a made-up MAC.
const std::string& forged_token() {
  static const std::string forged = [] {
    const std::string header =
        "{\"alg\":\"HS256\",\"typ\":\"JWT\",\"x\":\"" + std::string(12 << 20, 'x') + "\"}";
    std::string token;
    jwt::detail::b64url_append(token, header.data(), header.size());
    return token + ".e30.c2ln";
  }();
  return forged;
}

void forged_huge(benchmark::State& state) {
  const std::string& forged = forged_token();
  std::error_code ec;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hs256_verifier().decode(forged, ec));
  }
  const auto decode = [&] { benchmark::DoNotOptimize(hs256_verifier().decode(forged, ec)); };
  state.counters["allocs"] = bench::allocations_per_call(decode);
  state.counters["peak_MiB"] = peak_mib(decode);
}

void forged_huge_unbounded(benchmark::State& state) {
  const std::string& forged = forged_token();
  std::error_code ec;
  const auto decode = [&] {
    benchmark::DoNotOptimize(jwt::decode(forged, jwt::params::algorithms({"HS256"}), ec,
                                         jwt::params::secret(secret),
                                         jwt::params::issuer("https://idp.example")));
  };
  for (auto _ : state) {
    decode();
  }
  state.counters["allocs"] = bench::allocations_per_call(decode, 3);
  state.counters["peak_MiB"] = peak_mib(decode);
}

} // namespace

BENCHMARK(decode_plain)->Name("failure/HS256/verifier-decode");
BENCHMARK(decode_explained)->Name("failure/HS256/verifier-decode-explain");
BENCHMARK(forged_huge)->Name("limits/forged-16MB/default-verifier")->Unit(benchmark::kMicrosecond);
BENCHMARK(forged_huge_unbounded)
    ->Name("limits/forged-16MB/decode-unbounded")
    ->Unit(benchmark::kMillisecond);
