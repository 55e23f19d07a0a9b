// bench/dpop_bench.cpp - jwt::dpop::verify_proof against the signature
// check of the same proof alone.
//
//   dpop/ALG/verify_proof   verify_proof with a jwt::memory_replay_cache:
//                           typ, the embedded jwk, the signature, htm, htu
//                           (normalised), iat, ath, nonce, jti
//   dpop/ALG/verify_proof-no-cache   the same without a replay cache
//   dpop/ALG/signature      the floor: jwt::verify_jws of the proof with a
//                           key_resolver that reads the header's "jwk"
//                           (key::from_jwk), so the key is parsed per proof
//                           as verify_proof must, and nothing else is checked
//
// Each row verifies a pool of distinct proofs in turn (distinct jti, so the
// cache accepts each); verify_proof starts a new cache whenever the pool
// starts again, inside the timing.
//
// Run: build/gcc/bench/dpop_bench --benchmark_repetitions=5
//      --benchmark_report_aggregates_only=true
// Instructions of one proof (callgrind runs one iteration):
//      valgrind --tool=callgrind '--toggle-collect=jwt::dpop::verify_proof*'
//      build/gcc/bench/dpop_bench --benchmark_filter='RS256/verify_proof$'
//      --benchmark_min_time=0.01
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <jwt/jwt.hpp>
#include <jwt/memory_replay_cache.hpp>

namespace {

constexpr std::size_t pool_size = 1024;
const char* const htu = "https://server.example.com/resource?page=2";
const char* const access_token = "Kz~8mXK1EalYznwH-LC-1fBAo.4Ljp~zsPE_NeO.gxU";

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(JWT_BENCH_KEYS_DIR) + "/" + name, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) {
    throw std::runtime_error("cannot read " + name);
  }
  return text;
}

struct proofs {
  std::vector<std::string> pool;
  std::chrono::system_clock::time_point made;
  jwt::algorithm alg = jwt::algorithm::UNKN;
};

const proofs& pool_of(const char* file) {
  static std::map<std::string, proofs> made;
  proofs& p = made[file];
  if (p.pool.empty()) {
    std::error_code ec;
    const jwt::key k = jwt::key::private_pem(read_file(file), ec);
    p.made = std::chrono::system_clock::now();
    jwt::dpop::proof_options options;
    options.access_token = access_token;
    options.nonce = "eyJ7S_zG.eyJH0-Z.HX4w-7v";
    const auto at = p.made;
    options.clock = [at] { return at; };
    for (std::size_t i = 0; i < pool_size && !ec; ++i) {
      p.pool.push_back(jwt::dpop::make_proof(k, "GET", htu, ec, options));
    }
    if (ec) {
      throw std::runtime_error("cannot make proofs with " + std::string(file));
    }
    const std::string segment = p.pool.front().substr(0, p.pool.front().find('.'));
    const auto header =
        nlohmann::json::parse(jwt::base64_uri_decode(segment.data(), segment.size()));
    p.alg = jwt::str_to_alg(header.at("alg").get<std::string>());
  }
  return p;
}

void verify_proof(benchmark::State& state, const char* file, bool with_cache) {
  const proofs& p = pool_of(file);
  jwt::dpop::expectations want;
  want.htm = "GET";
  want.htu = "https://server.example.com/resource";
  want.access_token = access_token;
  want.nonce = "eyJ7S_zG.eyJH0-Z.HX4w-7v";
  want.iat_window = std::chrono::seconds(3600);
  const auto at = p.made;
  want.clock = [at] { return at; };
  auto cache = std::make_unique<jwt::memory_replay_cache>(pool_size);
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == pool_size) {
      i = 0;
      cache = std::make_unique<jwt::memory_replay_cache>(pool_size);
    }
    want.replay = with_cache ? cache.get() : nullptr;
    std::error_code ec;
    benchmark::DoNotOptimize(jwt::dpop::verify_proof(p.pool[i++], want, ec));
    if (ec) {
      state.SkipWithError(ec.message().c_str());
      break;
    }
  }
}

void signature(benchmark::State& state, const char* file) {
  const proofs& p = pool_of(file);
  const std::vector<std::string> names{jwt::alg_to_str(p.alg).to_string()};
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == pool_size) {
      i = 0;
    }
    std::error_code ec;
    benchmark::DoNotOptimize(
        jwt::verify_jws(p.pool[i++], ec, jwt::params::algorithms(names),
                        jwt::params::key_resolver([](const jwt::jwt_header& header) {
                          std::error_code read;
                          const nlohmann::json* jwk = header.find_header("jwk");
                          return jwk ? jwt::key::from_jwk(*jwk, read) : jwt::key();
                        })));
    if (ec) {
      state.SkipWithError(ec.message().c_str());
      break;
    }
  }
}

#define DPOP_ROWS(ALG, FILE)                                                                       \
  BENCHMARK_CAPTURE(verify_proof, ALG, FILE, true)->Name("dpop/" #ALG "/verify_proof");            \
  BENCHMARK_CAPTURE(verify_proof, ALG, FILE, false)->Name("dpop/" #ALG "/verify_proof-no-cache");  \
  BENCHMARK_CAPTURE(signature, ALG, FILE)->Name("dpop/" #ALG "/signature")

DPOP_ROWS(ES256, "ec256_private.pem");
DPOP_ROWS(EdDSA, "ed25519_private.pem");
DPOP_ROWS(RS256, "rsa2048_private.pem");

} // namespace

BENCHMARK_MAIN();
