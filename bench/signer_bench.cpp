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
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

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
        return r.first;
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

} // namespace

int main(int argc, char** argv) {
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
