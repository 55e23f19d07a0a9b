// bench/benchmarks.hpp - the benchmark list: the contenders, the tokens and
// keys they work on, the names of the benchmarks and their registration.
//
//   main/ALG/OP/CONTENDER     encode (build + sign) and decode (+ verify) of
//                             the six-claim token, for every algorithm;
//   payload/ALG/BYTES/C       decode+verify of payloads of ~200 B, 4 KB, 64 KB, 1 MB;
//   threads/ALG/C, threads/control
//                             decode+verify on 1, 2, 4, 8 threads, beside a
//                             control that only splits and parses the JSON;
//   keyread/KEY/METHOD        reading one key (PEM text; a JWK for from_jwk);
//   kid/ALG/CONTENDER         decode+verify of a token whose header "kid"
//                             selects its key: params::key against
//                             params::keys(set) with a set of 100 keys;
//   jws/ALG/OP/CONTENDER      verify_jws against decode without claim checks,
//                             sign_jws against jwt_object (jws_rows.hpp).
//   pkey/ALG/OP/CONTENDER     keys of EVP_PKEY handles against PEM-read keys
//                             (pkey_rows.hpp).
//
// A row is added here (its name, its registration and, for the paired
// measurement of a target, its operation); the tables and targets that show
// it are in report.cpp.
#ifndef JWT_BENCH_BENCHMARKS_HPP
#define JWT_BENCH_BENCHMARKS_HPP

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.hpp"
#include "jwks_rows.hpp"
#include "jws_rows.hpp"
#include "pkey_rows.hpp"

namespace bench {

enum contender_id {
  c_floor,
  c_key,
  c_pem,
  c_libjwt,
  c_floor_pem,
  c_floor_init,
  c_floor_pads, // HMAC only: the floor with the library's HMAC technique
  c_verifier,   // decode+verify through a jwt::verifier with a parsed key
  c_floor_text, // encode only: the key imported from its PEM text per call (floor_text.hpp)
  c_count
};
extern const char* const contender_names[c_count];

/// The payload sizes (bytes of payload JSON aimed at) of the payload rows.
extern const std::vector<std::size_t> payload_sizes;
/// The thread counts of the thread rows; the last is the one the targets use.
extern const std::vector<int> thread_counts;
/// The algorithms of the payload rows and of the thread rows.
extern const std::vector<const char*> payload_algs;
extern const std::vector<const char*> thread_algs;
/// The contenders of the payload rows and, per algorithm, of the thread rows
/// (jwt-pem only where the key is PEM text).
extern const std::vector<int> payload_contenders;
std::vector<int> thread_contenders(const alg_desc& alg);

/// Everything the benchmarks work on, made once before any of them runs.
struct fixture {
  key_texts keys;
  claims main_claims;
  // codecs[alg][contender]; null where a contender is absent or failed its checks.
  std::vector<std::array<codec_ptr, c_count>> codecs;
  std::vector<std::string> main_tokens;                              // per algorithm
  std::map<std::size_t, std::size_t> payload_bytes;                  // target -> payload JSON size
  std::map<std::pair<int, std::size_t>, std::string> payload_tokens; // (alg, target)
  // The kid rows: the token with a "kid" (signed by the set codec), the set
  // codec (null when it failed its checks) and what its set holds.
  std::string kid_token;
  codec_ptr kid_set;
  std::string kid_set_contents;
  std::vector<std::string> jwk_texts; // the JWK of each key case, by its index
  jws_set_ptr jws;                    // the JWS rows (jws_rows.hpp)
  jwks_rows_ptr jwks;                 // the key-set rows (jwks_rows.hpp)
  pkey_set_ptr pkey;                  // the handle rows (pkey_rows.hpp)
  std::vector<std::string> notes;
};

/// build_fixture loads the keys, makes every contender's codec and the
/// tokens. Every contender must produce tokens the floor accepts, accept the
/// floor's token and refuse a changed or expired one; otherwise its rows are
/// dropped with a note in fx.notes. Throws std::runtime_error for a missing
/// key file.
void build_fixture(fixture& fx, const std::string& key_dir);

/// The codec of contender c for alg; null where it has no rows.
const codec* codec_for(const fixture& fx, const alg_desc& alg, int c);
const std::string& main_token(const fixture& fx, const alg_desc& alg);
const std::string& payload_token(const fixture& fx, const alg_desc& alg, std::size_t size);

std::string main_name(const alg_desc& alg, const char* op, int c);
std::string payload_name(const alg_desc& alg, std::size_t size, int c);
std::string threads_name(const alg_desc& alg, int c);
extern const char* const control_name;

/// One PEM key of the key-reading rows.
struct key_case {
  const char* name;    // row label and benchmark name part
  const char* keytype; // "RSA", "EC"
  bool is_private;
  const char* alg; // the algorithm whose fixture key it is
  /// The least PEM_read_bio_* ÷ text path ratio its reading target asks for.
  double reading_limit;
};
extern const std::vector<key_case> key_cases;
/// The PEM text of a key case.
const std::string& key_text(const fixture& fx, const key_case& k);

/// The ways of reading a key that the key-reading rows compare. All read the
/// key case's PEM text but km_from_jwk, which reads its JWK.
enum key_method {
  km_generic,
  km_typed,
  km_text_path,
  km_jwt_key,
  km_reused,
  km_from_jwk,
  km_count
};
extern const char* const key_method_names[km_count];
std::string keyread_name(const key_case& k, int method);
/// The text a key method reads: the PEM text, or the JWK for km_from_jwk.
const std::string& key_input(const fixture& fx, const key_case& k, int method);

/// The kid rows: the algorithm, the number of keys in the set, and the two
/// contenders (c_key: params::key, the key parsed once; kid_set_contender:
/// params::keys(set)).
extern const char* const kid_alg;
extern const std::size_t kid_set_size;
constexpr int kid_set_contender = c_count;
std::string kid_name(int c);

/// Operations for the paired measurement of a target: one encode or
/// decode+verify (an empty function where cd is null), the thread control,
/// and one key reading (an empty function where the key has no input for
/// that method).
std::function<void()> op_of(const fixture& fx, const codec* cd, bool encode,
                            const std::string* token);
std::function<void()> control_op(const fixture& fx);
std::function<void()> keyread_op(const fixture& fx, const key_case& k, int method);

/// register_all registers every benchmark of the list with Google Benchmark.
void register_all(const fixture& fx);

/// run_profile runs one operation of the list in a plain loop for a
/// profiler (--profile=SPEC); returns the program's exit status.
int run_profile(const fixture& fx, const std::string& spec);

} // namespace bench

#endif // JWT_BENCH_BENCHMARKS_HPP
