// profile_bench: an access token checked by jwt::profiles::access_token
// against the same checks written by hand with the verifier's parameters
// (params::typ, issuer, aud, require, check_iat), for HS256, ES256 and RS256:
//
//   profile/ALG/hand-written     jwt::verifier with the parameters
//   profile/ALG/access-token     jwt::verifier with the profile
//
// After the rows it prints the paired ratio access-token ÷ hand-written of
// each algorithm (bench::paired_ratio: alternating chunks of a millisecond,
// the median of the rounds), over JWT_BENCH_PAIRED_SECONDS seconds each
// (default 2). Both verifiers are checked to accept the token first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <jwt/jwt.hpp>

#include "measure.hpp"

namespace {

const std::string issuer = "https://auth.example.com";
const std::string resource = "https://api.example.com";

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(JWT_BENCH_KEYS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// pem_key is the private or public key of a fixture file; a key that does
/// not read stops the benchmark.
jwt::key pem_key(const std::string& name, bool is_private) {
  std::error_code ec;
  const std::string text = read_file(name);
  jwt::key k = is_private ? jwt::key::private_pem(text, ec) : jwt::key::public_pem(text, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), ec.message().c_str());
    std::exit(1);
  }
  return k;
}

/// One algorithm's token and its two verifiers.
struct contenders {
  std::string token;
  jwt::verifier hand;
  jwt::verifier profile;
};

/// make_contenders signs an access token of the usual claims with `sign`
/// and builds both verifiers over `verify`.
contenders make_contenders(const char* alg, const jwt::key& sign, const jwt::key& verify) {
  namespace p = jwt::params;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const nlohmann::json claims = {{"iss", issuer},
                                 {"aud", resource},
                                 {"sub", "5ba552d67"},
                                 {"client_id", "s6BhdRkqt3"},
                                 {"exp", now + 86400},
                                 {"iat", now - 60},
                                 {"jti", "dbe39bf3a3ba4238a513f51d6e1691c4"},
                                 {"scope", "openid profile reademail"}};
  std::string token =
      jwt::sign_jws(claims.dump(), p::algorithm(alg), p::key(sign),
                    p::headers(nlohmann::json{{"typ", "at+jwt"}, {"kid", "as-2026-01"}}));
  return {std::move(token),
          jwt::verifier{p::algorithms({alg}), p::key(verify), p::typ({"at+jwt"}), p::issuer(issuer),
                        p::aud(resource), p::require({"exp", "iat", "sub", "client_id", "jti"}),
                        p::check_iat(true)},
          jwt::verifier{p::algorithms({alg}), p::key(verify),
                        jwt::profiles::access_token(issuer, resource)}};
}

const contenders& hs256() {
  static const jwt::key k = jwt::key::secret("bench-profile-secret-0123456789abcdef");
  static const contenders c = make_contenders("HS256", k, k);
  return c;
}

const contenders& es256() {
  static const contenders c = make_contenders("ES256", pem_key("ec256_private.pem", true),
                                              pem_key("ec256_public.pem", false));
  return c;
}

const contenders& rs256() {
  static const contenders c = make_contenders("RS256", pem_key("rsa2048_private.pem", true),
                                              pem_key("rsa2048_public.pem", false));
  return c;
}

template <const contenders& (*C)(), bool Profile>
void decode(benchmark::State& state) {
  const contenders& c = C();
  const jwt::verifier& v = Profile ? c.profile : c.hand;
  std::error_code ec;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.decode(c.token, ec));
  }
  if (ec) {
    state.SkipWithError(ec.message().c_str());
  }
}

} // namespace

BENCHMARK_TEMPLATE(decode, hs256, false)->Name("profile/HS256/hand-written");
BENCHMARK_TEMPLATE(decode, hs256, true)->Name("profile/HS256/access-token");
BENCHMARK_TEMPLATE(decode, es256, false)->Name("profile/ES256/hand-written");
BENCHMARK_TEMPLATE(decode, es256, true)->Name("profile/ES256/access-token");
BENCHMARK_TEMPLATE(decode, rs256, false)->Name("profile/RS256/hand-written");
BENCHMARK_TEMPLATE(decode, rs256, true)->Name("profile/RS256/access-token");

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  const char* env = std::getenv("JWT_BENCH_PAIRED_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 2.0;
  if (!(seconds > 0)) {
    return 0;
  }
  std::printf("\npaired ratio access-token / hand-written (%.1f s each, target <= 1.05)\n",
              seconds);
  const struct {
    const char* alg;
    const contenders& (*get)();
  } rows[] = {{"HS256", hs256}, {"ES256", es256}, {"RS256", rs256}};
  for (const auto& row : rows) {
    const contenders& c = row.get();
    std::error_code hand_ec, profile_ec;
    (void)c.hand.decode(c.token, hand_ec);
    (void)c.profile.decode(c.token, profile_ec);
    if (hand_ec || profile_ec) {
      std::printf("%s: refused (%s / %s)\n", row.alg, hand_ec.message().c_str(),
                  profile_ec.message().c_str());
      return 1;
    }
    std::error_code ec;
    const double ratio = bench::paired_ratio(
        [&] { benchmark::DoNotOptimize(c.hand.decode(c.token, ec)); },
        [&] { benchmark::DoNotOptimize(c.profile.decode(c.token, ec)); }, seconds);
    std::printf("%s %.3f\n", row.alg, ratio);
  }
  return 0;
}
