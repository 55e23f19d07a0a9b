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
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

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

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--profile=", 10) == 0) {
      return run_profile(argv[i] + 10);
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
