// stream_bench: signs and verifies a file as detached JWS content through
// jwt::jws_sign_stream and jwt::jws_verify_stream, read in chunks of one
// buffer, and prints one line per run: the operation, the algorithm, the
// encoding, the bytes, the seconds, the rate and the growth of the peak
// resident set over the stream (getrusage) in KiB. bench/stream.sh runs it
// beside `openssl dgst -sha256` of the same file.
//
//   stream_bench FILE ALG b64|unencoded [CHUNK_BYTES]
//
// The key is the fixture of ALG in tests/keys (HS* take the fixture secret).
// The token is made by the signing stream over the file (timed as "sign"),
// then checked by the verifying stream over it again (timed as "verify").
#include <jwt/jws_stream.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/support/algorithm_keys.hpp"

namespace {

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// read_through feeds the file at `path` to `stream` in chunks of `chunk`
// bytes of `buffer`; the bytes read, or -1 when the file cannot be read.
template <typename Stream>
long long read_through(const char* path, Stream& stream, char* buffer, std::size_t chunk) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    return -1;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);
  long long total = 0;
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, chunk, f);
    if (n == 0) {
      break;
    }
    stream.update(jwt::string_view(buffer, n));
    total += static_cast<long long>(n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? -1 : total;
}

void report(const char* op, const char* alg, bool b64, long long bytes, double seconds,
            long rss_before) {
  std::printf("%-6s %-6s %-9s %lld bytes %.3f s %.1f MiB/s peak RSS growth %ld KiB\n", op, alg,
              b64 ? "b64" : "unencoded", bytes, seconds,
              static_cast<double>(bytes) / seconds / (1024.0 * 1024.0),
              peak_rss_kib() - rss_before);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: stream_bench FILE ALG b64|unencoded [CHUNK_BYTES]\n");
    return 2;
  }
  const char* path = argv[1];
  const char* alg = argv[2];
  const bool b64 = std::string(argv[3]) == "b64";
  const std::size_t chunk =
      argc > 4 ? static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10)) : 1024 * 1024;
  const jwt_test::algorithm_keys keys =
      jwt_test::fixture_keys(jwt::str_to_alg(jwt::string_view(alg)), JWT_BENCH_KEYS_DIR);
  const std::unique_ptr<char[]> buffer(new char[chunk]);
  using clock = std::chrono::steady_clock;

  const long rss_sign = peak_rss_kib();
  auto start = clock::now();
  std::error_code ec;
  jwt::jws_sign_stream signer(ec, jwt::params::algorithm(alg), jwt::params::secret(keys.sign),
                              jwt::params::b64(b64));
  const long long signed_bytes = read_through(path, signer, buffer.get(), chunk);
  const std::string token = signer.finish(ec);
  if (ec || signed_bytes < 0) {
    std::fprintf(stderr, "stream_bench: signing failed: %s\n", ec.message().c_str());
    return 1;
  }
  report("sign", alg, b64, signed_bytes,
         std::chrono::duration<double>(clock::now() - start).count(), rss_sign);

  const long rss_verify = peak_rss_kib();
  start = clock::now();
  jwt::jws_verify_stream verifier(token, ec, jwt::params::algorithms({alg}),
                                  jwt::params::secret(keys.verify));
  const long long verified_bytes = read_through(path, verifier, buffer.get(), chunk);
  verifier.finish(ec);
  if (ec || verified_bytes < 0) {
    std::fprintf(stderr, "stream_bench: verification failed: %s\n", ec.message().c_str());
    return 1;
  }
  report("verify", alg, b64, verified_bytes,
         std::chrono::duration<double>(clock::now() - start).count(), rss_verify);
  return 0;
}
