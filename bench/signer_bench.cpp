// bench/signer_bench.cpp - an external signer against the parsed key it
// wraps: jwt_object signing of the same claims with params::key(k), and
// with signature(signer) where the signer signs with k in-process
// (OpenSSL, no network). The difference is what the signer path adds: the
// call through std::function, the checks of the answer's length and form
// (ECDSA: r and s below the order) and the token built around it.
//
//   signer/ALG/sign/jwt-key      jwt_object{..., params::key(k)}.signature(ec)
//   signer/ALG/sign/jwt-signer   jwt_object{...}.signature(signer_over(k), ec)
//   signer/ALG/sign/jwt-signer-der   the signer answering DER (ECDSA only)
//
// Run: build/bench-release/bench/signer_bench --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true (bench/run.sh builds it).
//
// --profile=ALG/CONTENDER[:N] (CONTENDER jwt-key, jwt-signer or
// jwt-signer-der) signs N times (default 2000) after one warm-up call,
// outside Google Benchmark, so that a profiler sees the two paths alike:
//   valgrind --tool=callgrind --toggle-collect='*profile_loop*'
//            signer_bench --profile=HS256/jwt-signer:2000
//
// --paired=ALG[:ROUNDS] times the contenders of ALG in ROUNDS rounds
// (default 1000), each round one batch of each (about 0.2 ms, their order
// turned every round), by the thread's CPU time, and prints the median
// time per token of each and the median of the rounds' ratios to the
// parsed key: on a busy machine a round's contenders share its conditions,
// which separate runs of the rows do not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <jwt/jwt.hpp>

namespace {

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(JWT_BENCH_KEYS_DIR) + "/" + name, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) {
    throw std::runtime_error("cannot read " + name);
  }
  return text;
}

jwt::key signing_key(const char* alg) {
  std::error_code ec;
  const std::string a(alg);
  jwt::key k = a == "HS256"   ? jwt::key::secret(std::string(32, 's'))
               : a == "RS256" ? jwt::key::private_pem(read_file("rsa2048_private.pem"), ec)
                              : jwt::key::private_pem(read_file("ec256_private.pem"), ec);
  if (ec) {
    throw std::runtime_error("cannot read the key of " + a);
  }
  return k;
}

jwt::signer signer_over(const jwt::key& k, jwt::ecdsa_output form) {
  return jwt::signer(
      [k, form](jwt::algorithm alg, jwt::string_view input, std::error_code& ec) {
        jwt::signing_result r = k.sign(alg, input);
        ec = r.second;
        if (!ec && form == jwt::ecdsa_output::der) {
          return jwt::ecdsa_jose_to_der(r.first, alg, ec);
        }
        return std::move(r.first);
      },
      form);
}

jwt::jwt_object claims(const char* alg) {
  jwt::jwt_object obj{jwt::params::algorithm(alg),
                      jwt::params::payload({{"iss", "auth.example.org"},
                                            {"sub", "user-1234567890"},
                                            {"aud", "api.example.org"},
                                            {"jti", "b9d1f6a2-51c4-4a43-9a0a-5f0e7f1c2d3e"}})};
  obj.add_claim("iat", 1700000000).add_claim("exp", 1700003600);
  return obj;
}

void by_key(benchmark::State& st, const char* alg) {
  jwt::jwt_object obj = claims(alg);
  obj.secret(signing_key(alg));
  for (auto _ : st) {
    std::error_code ec;
    std::string token = obj.signature(ec);
    if (ec) {
      st.SkipWithError("signing failed");
    }
    benchmark::DoNotOptimize(token);
  }
}

void by_signer(benchmark::State& st, const char* alg, jwt::ecdsa_output form) {
  const jwt::jwt_object obj = claims(alg);
  const jwt::signer s = signer_over(signing_key(alg), form);
  for (auto _ : st) {
    std::error_code ec;
    std::string token = obj.signature(s, ec);
    if (ec) {
      st.SkipWithError("signing failed");
    }
    benchmark::DoNotOptimize(token);
  }
}

__attribute__((noinline)) std::size_t profile_loop(const std::function<std::string()>& sign,
                                                   long n) {
  std::size_t sum = 0;
  for (long i = 0; i < n; ++i) {
    sum += sign().length();
  }
  return sum;
}

/// run_profile runs --profile=ALG/CONTENDER[:N] (the file comment).
int run_profile(const std::string& spec) {
  const std::size_t slash = spec.find('/');
  const std::size_t colon = spec.find(':');
  const std::string alg = spec.substr(0, slash);
  const std::string contender =
      slash == std::string::npos ? std::string() : spec.substr(slash + 1, colon - slash - 1);
  const long n = colon == std::string::npos ? 2000 : std::atol(spec.c_str() + colon + 1);
  if ((alg != "HS256" && alg != "RS256" && alg != "ES256") || n <= 0 ||
      (contender != "jwt-key" && contender != "jwt-signer" && contender != "jwt-signer-der")) {
    std::cerr << "signer_bench: --profile wants HS256|RS256|ES256/jwt-key|jwt-signer|"
                 "jwt-signer-der[:N]\n";
    return 2;
  }
  jwt::jwt_object obj = claims(alg.c_str());
  const jwt::key k = signing_key(alg.c_str());
  const jwt::signer s = signer_over(k, contender == "jwt-signer-der" ? jwt::ecdsa_output::der
                                                                     : jwt::ecdsa_output::jose);
  const bool by_key_path = contender == "jwt-key";
  if (by_key_path) {
    obj.secret(k);
  }
  std::error_code ec;
  const std::function<std::string()> sign = [&]() {
    return by_key_path ? obj.signature(ec) : obj.signature(s, ec);
  };
  const std::size_t first = sign().length();
  const std::size_t sum = profile_loop(sign, n);
  if (ec) {
    std::cerr << "signer_bench: signing failed: " << ec.message() << "\n";
    return 1;
  }
  std::cout << spec << ": " << n << " tokens of " << first << " characters (" << sum << ")\n";
  return 0;
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// batch_seconds is the thread's CPU time per token of `calls` signings.
template <typename Sign>
double batch_seconds(const Sign& sign, long calls) {
  std::size_t sum = 0;
  const double start = thread_seconds();
  for (long i = 0; i < calls; ++i) {
    std::string token = sign();
    sum += token.length();
    benchmark::DoNotOptimize(token);
  }
  const double spent = thread_seconds() - start;
  benchmark::DoNotOptimize(sum);
  return spent / static_cast<double>(calls);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

/// run_paired runs --paired=ALG[:ROUNDS] (the file comment).
int run_paired(const std::string& spec) {
  const std::size_t colon = spec.find(':');
  const std::string alg = spec.substr(0, colon);
  const long rounds = colon == std::string::npos ? 1000 : std::atol(spec.c_str() + colon + 1);
  if ((alg != "HS256" && alg != "RS256" && alg != "ES256") || rounds <= 0) {
    std::cerr << "signer_bench: --paired wants HS256|RS256|ES256[:ROUNDS]\n";
    return 2;
  }
  const jwt::key k = signing_key(alg.c_str());
  jwt::jwt_object keyed = claims(alg.c_str());
  keyed.secret(k);
  const jwt::jwt_object obj = claims(alg.c_str());
  const jwt::signer jose = signer_over(k, jwt::ecdsa_output::jose);
  const jwt::signer der = signer_over(k, jwt::ecdsa_output::der);
  std::error_code ec;
  const auto by_key_path = [&] { return keyed.signature(ec); };
  const auto by_jose = [&] { return obj.signature(jose, ec); };
  const auto by_der = [&] { return obj.signature(der, ec); };
  const std::size_t count = alg == "ES256" ? 3 : 2;
  const auto one_batch = [&](std::size_t c, long calls) {
    return c == 0   ? batch_seconds(by_key_path, calls)
           : c == 1 ? batch_seconds(by_jose, calls)
                    : batch_seconds(by_der, calls);
  };
  const double single = one_batch(0, 20);
  const long calls = std::max(1L, static_cast<long>(2e-4 / single));
  std::vector<std::vector<double>> times(count), ratios(count);
  for (long r = 0; r < rounds; ++r) {
    std::vector<double> t(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t c = (r % 2 == 0) ? i : count - 1 - i;
      t[c] = one_batch(c, calls);
    }
    for (std::size_t c = 0; c < count; ++c) {
      times[c].push_back(t[c]);
      ratios[c].push_back(t[c] / t[0]);
    }
  }
  if (ec) {
    std::cerr << "signer_bench: signing failed: " << ec.message() << "\n";
    return 1;
  }
  const char* names[] = {"jwt-key", "jwt-signer", "jwt-signer-der"};
  std::cout << "signer/" << alg << "/sign: " << rounds << " rounds of " << calls
            << " tokens, medians\n";
  for (std::size_t c = 0; c < count; ++c) {
    std::cout << "  " << names[c] << ": " << median(times[c]) * 1e6 << " us";
    if (c != 0) {
      std::cout << ", " << median(ratios[c]) << "x the parsed key";
    }
    std::cout << "\n";
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--profile=", 10) == 0) {
      return run_profile(argv[i] + 10);
    }
    if (std::strncmp(argv[i], "--paired=", 9) == 0) {
      return run_paired(argv[i] + 9);
    }
  }
  for (const char* alg : {"HS256", "RS256", "ES256"}) {
    const std::string prefix = std::string("signer/") + alg + "/sign/";
    benchmark::RegisterBenchmark((prefix + "jwt-key").c_str(), by_key, alg);
    benchmark::RegisterBenchmark((prefix + "jwt-signer").c_str(), by_signer, alg,
                                 jwt::ecdsa_output::jose);
    if (std::string(alg) == "ES256") {
      benchmark::RegisterBenchmark((prefix + "jwt-signer-der").c_str(), by_signer, alg,
                                   jwt::ecdsa_output::der);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
