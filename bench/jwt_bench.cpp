// bench/jwt_bench.cpp - the benchmark program: this library against the
// floor (OpenSSL 3 + nlohmann::json, done directly) and against libjwt.
//
// One run measures, with Google Benchmark:
//   main/ALG/OP/CONTENDER     encode (build + sign) and decode (+ verify) of
//                             the six-claim token, for the nine algorithms;
//   payload/ALG/BYTES/C       decode+verify of payloads of ~200 B, 4 KB, 64 KB;
//   threads/ALG/C, threads/control
//                             decode+verify on 1, 2, 4, 8 threads, beside a
//                             control that only splits and parses the JSON;
//   keyread/KEY/METHOD        reading one PEM key.
// Each benchmark is repeated (7 times by default, in random order across all
// benchmarks) and the tables printed at the end use the medians: ns per operation and each figure's
// ratio to the floor, then the performance targets with their verdicts.
//
// Own options (the --benchmark_* options of Google Benchmark work as usual):
//   --keys=DIR     key directory (default: the project's tests/keys)
//   --tables=FILE  also write the tables (Markdown) to FILE
//   --no-pin       do not pin benchmark threads to CPUs
//   --paired=S     seconds of paired measurement per target (default 1; 0: none)
//   --quick        one repetition of 0.05 s each, for a smoke test
//   --profile=...  run one operation in a plain loop for a profiler (see run_profile)
// Thread i of a benchmark is pinned to the i-th CPU of the affinity mask the
// program started with, so `taskset -c 2-9 jwt_bench` runs single-threaded
// rows on CPU 2 and the 8-thread rows on CPUs 2 to 9.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.hpp"
#include "floor.hpp"
#include "library.hpp"
#include "peer_libjwt.hpp"
#include "pem_read.hpp"

#ifndef JWT_BENCH_LIBJWT_VERSION
#define JWT_BENCH_LIBJWT_VERSION "unknown"
#endif
#ifndef JWT_BENCH_KEYS_DIR
#define JWT_BENCH_KEYS_DIR "tests/keys"
#endif

namespace bench {
namespace {

// ---------------------------------------------------------------------------
// Contenders

enum contender_id { c_floor, c_key, c_pem, c_libjwt, c_floor_pem, c_floor_init, c_count };
const char* const contender_names[c_count] = {"floor",  "jwt-key",        "jwt-pem",
                                              "libjwt", "floor-PEM_read", "floor-init"};

const std::vector<std::size_t> payload_sizes = {200, 4096, 65536};
const std::vector<int> thread_counts = {1, 2, 4, 8};

struct fixture {
  key_texts keys;
  claims main_claims;
  // codecs[alg][contender]; null where a contender is absent or failed its checks.
  std::vector<std::array<codec_ptr, c_count>> codecs;
  std::vector<std::string> main_tokens;                              // per algorithm
  std::map<std::size_t, std::size_t> payload_bytes;                  // target -> payload JSON size
  std::map<std::pair<int, std::size_t>, std::string> payload_tokens; // (alg, target)
  std::vector<std::string> notes;
};

fixture* fx = nullptr;

const codec* codec_for(const alg_desc& alg, int c) {
  return fx->codecs[static_cast<std::size_t>(alg.index)][static_cast<std::size_t>(c)].get();
}

// ---------------------------------------------------------------------------
// Thread pinning

std::vector<int> start_cpus;
bool pin_threads = true;

void record_start_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return;
  }
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      start_cpus.push_back(cpu);
    }
  }
}

void pin(int slot) {
  if (!pin_threads || start_cpus.empty()) {
    return;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(start_cpus[static_cast<std::size_t>(slot) % start_cpus.size()], &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// ---------------------------------------------------------------------------
// Results

class table_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) {
        continue;
      }
      const std::string key = r.run_name.function_name + "|" + std::to_string(r.threads);
      if (r.run_type == Run::RT_Aggregate) {
        aggregates_[r.aggregate_name][key] = r.GetAdjustedRealTime();
      } else {
        samples_[key].push_back(r.GetAdjustedRealTime());
      }
    }
  }

  /// ns per operation over the repetitions, `stat` being "median" or "min"
  /// (for threads > 1: wall time per operation of all threads together);
  /// NaN when the benchmark did not run.
  double ns(const std::string& name, int threads = 1, const std::string& stat = "median") const {
    const std::string key = name + "|" + std::to_string(threads);
    const auto a = aggregates_.find(stat);
    if (a != aggregates_.end()) {
      const auto m = a->second.find(key);
      if (m != a->second.end()) {
        return m->second;
      }
    }
    // A single repetition has no aggregates: use the runs themselves.
    const auto s = samples_.find(key);
    if (s == samples_.end() || s->second.empty()) {
      return std::nan("");
    }
    std::vector<double> v = s->second;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    if (stat == "min") {
      return v.front();
    }
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  std::map<std::string, std::map<std::string, double>> aggregates_;
  std::map<std::string, std::vector<double>> samples_;
};

/// configure gives every benchmark the same settings: ns, wall-clock time
/// (the thread rows need it), and the fastest repetition as a statistic
/// beside Google Benchmark's mean, median and deviation.
benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kNanosecond)
      ->UseRealTime()
      ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
      });
}

// ---------------------------------------------------------------------------
// Benchmark names

std::string main_name(const alg_desc& alg, const char* op, int c) {
  return std::string("main/") + alg.name + "/" + op + "/" + contender_names[c];
}
std::string payload_name(const alg_desc& alg, std::size_t size, int c) {
  return std::string("payload/") + alg.name + "/" + std::to_string(size) + "/" + contender_names[c];
}
std::string threads_name(const alg_desc& alg, int c) {
  return std::string("threads/") + alg.name + "/" + contender_names[c];
}
const char* const control_name = "threads/control";

struct key_case {
  const char* name;    // row label and benchmark name part
  const char* keytype; // "RSA", "EC"
  bool is_private;
  const std::string key_texts::*text;
};
const key_case key_cases[] = {
    {"RSA-2048 public", "RSA", false, &key_texts::rsa_public},
    {"RSA-2048 private", "RSA", true, &key_texts::rsa_private},
    {"EC P-256 public", "EC", false, &key_texts::ec256_public},
    {"EC P-256 private", "EC", true, &key_texts::ec256_private},
};
const char* const key_methods[] = {"PEM_read_bio", "OSSL_DECODER-typed", "text-path", "jwt::key",
                                   "OSSL_DECODER-reused"};
constexpr int key_method_count = 5;

/// read_key reads one key with one of key_methods.
bool read_key(const key_case& k, const std::string& text, int method, reused_decoder* reused) {
  switch (method) {
  case 0:
    return pem_read_generic(text, k.is_private);
  case 1:
    return pem_read_typed(text, k.is_private, k.keytype);
  case 2:
    return text_path_read_key(text, k.is_private, k.keytype);
  case 3:
    return parsed_key_read(text, k.is_private);
  default:
    return reused != nullptr && reused->read(text);
  }
}

std::string keyread_name(const key_case& k, int method) {
  std::string label = k.name;
  for (char& ch : label) {
    if (ch == ' ') {
      ch = '_';
    }
  }
  return std::string("keyread/") + label + "/" + key_methods[method];
}

// ---------------------------------------------------------------------------
// Set-up and sanity checks: every contender must produce tokens the floor
// accepts, accept the floor's token and refuse a changed or expired one;
// otherwise its rows are dropped with a note.

std::string tampered(const std::string& token) {
  std::string t = token;
  const auto p = t.find('.') + 3;
  t[p] = t[p] == 'A' ? 'B' : 'A';
  return t;
}

void build_fixture(const std::string& key_dir) {
  fx = new fixture;
  fx->keys = load_keys(key_dir);
  const auto& algs = all_algs();
  fx->codecs.resize(algs.size());
  claims expired = fx->main_claims;
  expired.exp = 1000000000;

  for (const auto& alg : algs) {
    auto& row = fx->codecs[static_cast<std::size_t>(alg.index)];
    row[c_floor] = make_floor_codec(alg, fx->keys, floor_mode::prepared);
    row[c_floor_init] = make_floor_codec(alg, fx->keys, floor_mode::init_per_call);
    if (alg.fam != family::hmac) {
      row[c_floor_pem] = make_floor_codec(alg, fx->keys, floor_mode::pem_per_call);
    }
    // A contender that cannot even be set up loses its rows, not the run.
    auto make = [&](int c, auto&& factory) {
      try {
        row[static_cast<std::size_t>(c)] = factory();
      } catch (const std::exception& e) {
        fx->notes.push_back(std::string(contender_names[c]) + " " + alg.name + ": " + e.what() +
                            "; its rows are left out.");
      }
    };
    make(c_libjwt, [&] { return make_libjwt_codec(alg, fx->keys); });
    make(c_pem, [&] { return make_library_codec(alg, fx->keys, library_api::pem_text); });
    make(c_key, [&] { return make_library_codec(alg, fx->keys, library_api::parsed_key); });

    const codec& floor = *row[c_floor];
    const std::string token = floor.encode(fx->main_claims);
    fx->main_tokens.push_back(token);
    const std::string expired_token = floor_encode_json(alg, fx->keys, claims_json(expired));

    for (int c = 0; c < c_count; ++c) {
      if (!row[static_cast<std::size_t>(c)]) {
        continue;
      }
      std::string fault;
      const std::string own = row[static_cast<std::size_t>(c)]->encode(fx->main_claims);
      if (own.empty()) {
        fault = "encoding failed";
      } else if (!floor.decode(own)) {
        fault = "its token does not verify with the floor";
      } else if (!row[static_cast<std::size_t>(c)]->decode(token)) {
        fault = "it rejects the floor's token";
      } else if (row[static_cast<std::size_t>(c)]->decode(tampered(token))) {
        fault = "it accepts a changed token";
      } else if (row[static_cast<std::size_t>(c)]->decode(expired_token)) {
        fault = "it accepts an expired token";
      }
      if (!fault.empty()) {
        fx->notes.push_back(std::string(contender_names[c]) + " " + alg.name + ": " + fault +
                            "; its rows are left out.");
        row[static_cast<std::size_t>(c)].reset();
        continue;
      }
      if ((c == c_key || c == c_pem) && alg.fam != family::ecdsa && own != token) {
        fx->notes.push_back(std::string(contender_names[c]) + " " + alg.name +
                            ": token differs from the floor's.");
      }
    }
  }

  // Payload tokens: the six claims plus filler claims of 36 bytes each
  // ("x00000":"...24 characters...",).
  const std::size_t base = claims_json(fx->main_claims).dump().size();
  for (std::size_t target : payload_sizes) {
    nlohmann::json payload = claims_json(fx->main_claims);
    if (target > base) {
      for (std::size_t i = 0; i < (target - base) / 36; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "x%05zu", i);
        payload[name] = "abcdefghijklmnopqrstuvwx";
      }
    }
    fx->payload_bytes[target] = payload.dump().size();
    for (const char* name : {"HS256", "RS256"}) {
      const alg_desc& alg = alg_by_name(name);
      fx->payload_tokens[{alg.index, target}] = floor_encode_json(alg, fx->keys, payload);
    }
  }
}

// ---------------------------------------------------------------------------
// Registration

/// decode_bench registers decode+verify of `token` by `cd`.
benchmark::internal::Benchmark* decode_bench(const std::string& name, const codec* cd,
                                             const std::string* token) {
  return configure(benchmark::RegisterBenchmark(name.c_str(), [cd, token](benchmark::State& st) {
    pin(st.thread_index());
    for (auto _ : st) {
      bool ok = cd->decode(*token);
      benchmark::DoNotOptimize(ok);
    }
  }));
}

void register_all() {
  for (const auto& alg : all_algs()) {
    const std::string* token = &fx->main_tokens[static_cast<std::size_t>(alg.index)];
    for (int c = 0; c < c_count; ++c) {
      const codec* cd = codec_for(alg, c);
      if (cd == nullptr) {
        continue;
      }
      const claims* cl = &fx->main_claims;
      configure(benchmark::RegisterBenchmark(main_name(alg, "encode", c).c_str(),
                                             [cd, cl](benchmark::State& st) {
                                               pin(st.thread_index());
                                               for (auto _ : st) {
                                                 std::string t = cd->encode(*cl);
                                                 benchmark::DoNotOptimize(t);
                                               }
                                             }));
      decode_bench(main_name(alg, "decode", c), cd, token);
    }
  }

  for (const char* name : {"HS256", "RS256"}) {
    const alg_desc& alg = alg_by_name(name);
    for (std::size_t size : payload_sizes) {
      for (int c : {c_floor, c_key, c_pem, c_libjwt}) {
        if (const codec* cd = codec_for(alg, c)) {
          decode_bench(payload_name(alg, size, c), cd, &fx->payload_tokens[{alg.index, size}]);
        }
      }
    }
  }

  auto with_threads = [](benchmark::internal::Benchmark* b) {
    for (int n : thread_counts) {
      b->Threads(n);
    }
  };
  const std::string* control_token = &fx->main_tokens[0];
  with_threads(
      configure(benchmark::RegisterBenchmark(control_name, [control_token](benchmark::State& st) {
        pin(st.thread_index());
        for (auto _ : st) {
          bool ok = json_control(*control_token);
          benchmark::DoNotOptimize(ok);
        }
      })));
  for (const char* name : {"HS256", "RS256"}) {
    const alg_desc& alg = alg_by_name(name);
    for (int c : {c_floor, c_key, c_pem}) {
      if (c == c_pem && alg.fam == family::hmac) {
        continue;
      }
      if (const codec* cd = codec_for(alg, c)) {
        with_threads(decode_bench(threads_name(alg, c), cd,
                                  &fx->main_tokens[static_cast<std::size_t>(alg.index)]));
      }
    }
  }

  for (const key_case& k : key_cases) {
    const std::string* text = &(fx->keys.*k.text);
    const key_case* kc = &k;
    for (int m = 0; m < key_method_count; ++m) {
      configure(benchmark::RegisterBenchmark(keyread_name(k, m).c_str(),
                                             [kc, text, m](benchmark::State& st) {
                                               pin(st.thread_index());
                                               reused_decoder reused(kc->is_private, kc->keytype);
                                               for (auto _ : st) {
                                                 bool ok = read_key(*kc, *text, m, &reused);
                                                 benchmark::DoNotOptimize(ok);
                                               }
                                             }));
    }
  }
}

// ---------------------------------------------------------------------------
// Tables

std::string fmt_int(double v) {
  if (std::isnan(v)) {
    return "–";
  }
  const long long n = std::llround(v);
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string fmt_ratio(double v, int decimals = 2) {
  if (std::isnan(v)) {
    return "–";
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f×", decimals, v);
  return buf;
}

std::string cell(double ns, double floor_ns) {
  if (std::isnan(ns)) {
    return "–";
  }
  return fmt_int(ns) + " (" + fmt_ratio(ns / floor_ns) + ")";
}

struct target_row {
  std::string what;
  /// The measured ratio from the median ("median") or the fastest ("min")
  /// repetitions.
  std::function<double(const char* stat)> value;
  bool at_most; // value must be <= limit (else >=)
  double limit;
  /// The operations whose cost ratio (b ÷ a) the target is about, for the
  /// paired measurement; empty for a target that cannot be paired.
  std::function<void()> a, b;
  /// For a thread target: a is the control and b the contender, and the
  /// paired measurement is of the 8-thread speed-ups.
  bool threads = false;
  /// A row for comparison only (the floor's own figure): no verdict.
  bool info = false;
};

/// paired_ratio measures the cost ratio b ÷ a by running a and b in
/// alternating chunks of about a millisecond each (a b, b a, a b, ...) for
/// `seconds`, and returns the median of the per-round ratios. Both operations
/// see the same state of the machine within a round, so a slow spell that
/// lasts longer than a millisecond cancels out of the ratio.
double paired_ratio(const std::function<void()>& a, const std::function<void()>& b,
                    double seconds) {
  using clock = std::chrono::steady_clock;
  const auto time_n = [](const std::function<void()>& f, long n) {
    const auto t0 = clock::now();
    for (long i = 0; i < n; ++i) {
      f();
    }
    return std::chrono::duration<double>(clock::now() - t0).count();
  };
  const auto chunk = [&](const std::function<void()>& f) {
    long n = 1;
    double t = 0;
    while ((t = time_n(f, n)) < 1e-3 && n < (1L << 30)) {
      n *= 2;
    }
    return std::max(1L, static_cast<long>(static_cast<double>(n) * 1e-3 / t));
  };
  const long na = chunk(a), nb = chunk(b);
  std::vector<double> ratios;
  const auto start = clock::now();
  for (bool a_first = true;
       std::chrono::duration<double>(clock::now() - start).count() < seconds || ratios.size() < 5;
       a_first = !a_first) {
    double ta = 0, tb = 0;
    if (a_first) {
      ta = time_n(a, na);
      tb = time_n(b, nb);
    } else {
      tb = time_n(b, nb);
      ta = time_n(a, na);
    }
    ratios.push_back((tb / static_cast<double>(nb)) / (ta / static_cast<double>(na)));
  }
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  return n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

double paired_seconds = 1.0;

/// throughput runs f on `threads` threads (thread i pinned like the
/// benchmark's) for `seconds` and returns the operations per second of all
/// threads together.
double throughput(const std::function<void()>& f, int threads, double seconds) {
  std::atomic<long> total{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      pin(t);
      ++ready;
      while (!go) {
      }
      long n = 0;
      while (!stop) {
        f();
        ++n;
      }
      total += n;
    });
  }
  while (ready < threads) {
  }
  const auto t0 = std::chrono::steady_clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& th : pool) {
    th.join();
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return static_cast<double>(total.load()) / elapsed;
}

/// paired_speedup_ratio measures f's 8-thread speed-up over one thread
/// divided by the control's, in rounds of 1 and 8 threads of each (25 ms
/// apiece, the order alternating), and returns the median over the rounds.
double paired_speedup_ratio(const std::function<void()>& f, const std::function<void()>& control,
                            int threads, double seconds) {
  constexpr double slice = 0.025;
  std::vector<double> ratios;
  const auto start = std::chrono::steady_clock::now();
  for (bool f_first = true;
       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds ||
       ratios.size() < 3;
       f_first = !f_first) {
    double f1 = 0, f8 = 0, c1 = 0, c8 = 0;
    if (f_first) {
      f1 = throughput(f, 1, slice);
      c1 = throughput(control, 1, slice);
      f8 = throughput(f, threads, slice);
      c8 = throughput(control, threads, slice);
    } else {
      c1 = throughput(control, 1, slice);
      f1 = throughput(f, 1, slice);
      c8 = throughput(control, threads, slice);
      f8 = throughput(f, threads, slice);
    }
    ratios.push_back((f8 / f1) / (c8 / c1));
  }
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  return n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

std::function<void()> op_of(const codec* cd, bool encode, const std::string* token) {
  if (cd == nullptr) {
    return {};
  }
  if (encode) {
    return [cd] {
      std::string t = cd->encode(fx->main_claims);
      benchmark::DoNotOptimize(t);
    };
  }
  return [cd, token] {
    bool ok = cd->decode(*token);
    benchmark::DoNotOptimize(ok);
  };
}

std::string first_line_with(const char* path, const char* prefix) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) {
      const auto colon = line.find(':');
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "unknown";
}

std::string load_average() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) {
    return "unknown";
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return buf;
}

std::string load_at_start;

std::string machine_description() {
  std::ostringstream out;
  struct utsname u {};
  uname(&u);
  out << "- CPU: " << first_line_with("/proc/cpuinfo", "model name") << ", "
      << sysconf(_SC_NPROCESSORS_ONLN) << " online; benchmark threads pinned to CPUs";
  for (std::size_t i = 0; i < start_cpus.size() && i < 8; ++i) {
    out << (i == 0 ? " " : ",") << start_cpus[i];
  }
  out << (pin_threads ? "" : " (pinning off)") << "\n"
      << "- System: " << u.sysname << ' ' << u.release << ' ' << u.machine
      << "; load average at start " << load_at_start << ", at end " << load_average() << "\n"
      << "- " << OpenSSL_version(OPENSSL_VERSION) << "; nlohmann::json "
      << NLOHMANN_JSON_VERSION_MAJOR << '.' << NLOHMANN_JSON_VERSION_MINOR << '.'
      << NLOHMANN_JSON_VERSION_PATCH << "; libjwt " << JWT_BENCH_LIBJWT_VERSION << "; compiler "
      << __VERSION__ << "\n";
  return out.str();
}

std::string print_tables(const table_reporter& rep) {
  std::ostringstream out;
  std::vector<target_row> targets;

  out << "### Machine\n\n" << machine_description() << '\n';

  out << "### Encode and decode+verify, six-claim token (median ns/op; ratio to the floor)\n\n";
  out << "| algorithm | operation |";
  for (int c = 0; c < c_count; ++c) {
    out << ' ' << contender_names[c] << " |";
  }
  out << "\n|---|---|";
  for (int c = 0; c < c_count; ++c) {
    out << "---:|";
  }
  out << '\n';
  for (const auto& alg : all_algs()) {
    for (const char* op : {"encode", "decode"}) {
      const double floor_ns = rep.ns(main_name(alg, op, c_floor));
      out << "| " << alg.name << " | "
          << (std::strcmp(op, "encode") == 0 ? "encode" : "decode+verify") << " | "
          << fmt_int(floor_ns) << " |";
      for (int c = 1; c < c_count; ++c) {
        out << ' ' << cell(rep.ns(main_name(alg, op, c)), floor_ns) << " |";
      }
      out << '\n';
      const std::string key = main_name(alg, op, c_key), floor = main_name(alg, op, c_floor);
      targets.push_back({std::string(alg.name) + " " + op + ": jwt-key ÷ floor",
                         [&rep, key, floor](const char* stat) {
                           return rep.ns(key, 1, stat) / rep.ns(floor, 1, stat);
                         },
                         true, alg.fam == family::hmac ? 1.10 : 1.05,
                         op_of(codec_for(alg, c_floor), std::strcmp(op, "encode") == 0,
                               &fx->main_tokens[static_cast<std::size_t>(alg.index)]),
                         op_of(codec_for(alg, c_key), std::strcmp(op, "encode") == 0,
                               &fx->main_tokens[static_cast<std::size_t>(alg.index)])});
    }
  }
  out << "\nfloor: OpenSSL 3 + nlohmann::json directly, keys parsed once, no per-call fetch, "
         "contexts prepared once and copied per call. floor-init: the same, but "
         "EVP_DigestSignInit/EVP_DigestVerifyInit per call. floor-PEM_read: floor-init with "
         "PEM_read_bio_PrivateKey/PEM_read_bio_PUBKEY per call. jwt-pem: this library with "
         "params::secret(PEM text); jwt-key: with params::key(jwt::key).\n\n";

  for (const char* name : {"HS256", "RS256", "ES256"}) {
    const alg_desc& alg = alg_by_name(name);
    const std::string peer = main_name(alg, "decode", c_libjwt),
                      key = main_name(alg, "decode", c_key);
    targets.push_back(
        {std::string(name) + " decode: libjwt ÷ jwt-key",
         [&rep, peer, key](const char* stat) {
           return rep.ns(peer, 1, stat) / rep.ns(key, 1, stat);
         },
         false, alg.fam == family::hmac ? 1.5 : 10.0,
         op_of(codec_for(alg, c_key), false, &fx->main_tokens[static_cast<std::size_t>(alg.index)]),
         op_of(codec_for(alg, c_libjwt), false,
               &fx->main_tokens[static_cast<std::size_t>(alg.index)])});
  }
  out << "### The PEM-text path end to end: floor-PEM_read ÷ jwt-pem (both read the key "
         "text on every call; the rest of the work is the same)\n\n"
         "| algorithm | encode | decode+verify |\n|---|---:|---:|\n";
  for (const auto& alg : all_algs()) {
    if (alg.fam == family::hmac) {
      continue;
    }
    out << "| " << alg.name << " |";
    for (const char* op : {"encode", "decode"}) {
      out << ' '
          << fmt_ratio(rep.ns(main_name(alg, op, c_floor_pem)) / rep.ns(main_name(alg, op, c_pem)))
          << " |";
    }
    out << '\n';
  }
  out << '\n';

  out << "### Payload size, decode+verify (median ns/op; ratio to the floor)\n\n";
  out << "| algorithm | payload JSON | floor | jwt-key | jwt-pem | libjwt |\n"
         "|---|---:|---:|---:|---:|---:|\n";
  for (const char* name : {"HS256", "RS256"}) {
    const alg_desc& alg = alg_by_name(name);
    for (std::size_t size : payload_sizes) {
      const double floor_ns = rep.ns(payload_name(alg, size, c_floor));
      out << "| " << name << " | " << fmt_int(static_cast<double>(fx->payload_bytes[size]))
          << " B | " << fmt_int(floor_ns) << " |";
      for (int c : {c_key, c_pem, c_libjwt}) {
        out << ' ' << cell(rep.ns(payload_name(alg, size, c)), floor_ns) << " |";
      }
      out << '\n';
    }
  }
  out << "\n64 KB ÷ 4 KB time (16× the bytes; linear growth is 16×):\n\n"
         "| algorithm | floor | jwt-key | jwt-pem | libjwt |\n|---|---:|---:|---:|---:|\n";
  for (const char* name : {"HS256", "RS256"}) {
    const alg_desc& alg = alg_by_name(name);
    out << "| " << name << " |";
    for (int c : {c_floor, c_key, c_pem, c_libjwt}) {
      const double growth =
          rep.ns(payload_name(alg, 65536, c)) / rep.ns(payload_name(alg, 4096, c));
      out << ' ' << fmt_ratio(growth, 1) << " |";
      if (c == c_key) {
        const std::string big = payload_name(alg, 65536, c), small = payload_name(alg, 4096, c);
        targets.push_back(
            {std::string(name) + " jwt-key: 64 KB ÷ 4 KB decode+verify",
             [&rep, big, small](const char* stat) {
               return rep.ns(big, 1, stat) / rep.ns(small, 1, stat);
             },
             true, 1.2 * 16,
             op_of(codec_for(alg, c), false, &fx->payload_tokens[{alg.index, 4096}]),
             op_of(codec_for(alg, c), false, &fx->payload_tokens[{alg.index, 65536}])});
      }
    }
    out << '\n';
  }

  out << "\n### Threads, decode+verify of the six-claim token (operations per second, all "
         "threads together; speed-up over one thread)\n\n";
  struct tcol {
    std::string label, name;
  };
  std::vector<tcol> cols = {{"control (split + parse JSON)", control_name}};
  for (const char* name : {"HS256", "RS256"}) {
    const alg_desc& alg = alg_by_name(name);
    for (int c : {c_key, c_floor, c_pem}) {
      if (c == c_pem && alg.fam == family::hmac) {
        continue;
      }
      cols.push_back({std::string(name) + " " + contender_names[c], threads_name(alg, c)});
    }
  }
  out << "| threads |";
  for (const auto& col : cols) {
    out << ' ' << col.label << " |";
  }
  out << "\n|---:|";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    out << "---:|";
  }
  out << '\n';
  for (int n : thread_counts) {
    out << "| " << n << " |";
    for (const auto& col : cols) {
      const double ns = rep.ns(col.name, n);
      out << ' ' << fmt_int(1e9 / ns) << "/s (" << fmt_ratio(rep.ns(col.name, 1) / ns, 1) << ") |";
    }
    out << '\n';
  }
  const double control_speedup = rep.ns(control_name, 1) / rep.ns(control_name, 8);
  out << "| 8-thread speed-up ÷ control's |";
  for (const auto& col : cols) {
    const double speedup = rep.ns(col.name, 1) / rep.ns(col.name, 8);
    out << ' ' << fmt_ratio(speedup / control_speedup) << " |";
  }
  out << '\n';
  for (const char* name : {"HS256", "RS256"}) {
    const alg_desc& alg = alg_by_name(name);
    for (int c : {c_key, c_floor}) {
      const std::string n = threads_name(alg, c);
      targets.push_back(
          {std::string(name) + " " + contender_names[c] + ": 8-thread speed-up ÷ control's",
           [&rep, n](const char* stat) {
             return rep.ns(n, 1, stat) / rep.ns(n, 8, stat) /
                    (rep.ns(control_name, 1, stat) / rep.ns(control_name, 8, stat));
           },
           false, 0.9,
           [] {
             bool ok = json_control(fx->main_tokens[0]);
             benchmark::DoNotOptimize(ok);
           },
           op_of(codec_for(alg, c), false, &fx->main_tokens[static_cast<std::size_t>(alg.index)]),
           true, c != c_key});
    }
  }

  out << "\n### Reading one PEM key (median ns/op)\n\n"
         "| key | PEM_read_bio_* | OSSL_DECODER, typed | text path | PEM_read_bio_* ÷ text path | "
         "jwt::key::*_pem | OSSL_DECODER, typed, context reused |\n"
         "|---|---:|---:|---:|---:|---:|---:|\n";
  for (const key_case& k : key_cases) {
    const double generic = rep.ns(keyread_name(k, 0));
    const double text = rep.ns(keyread_name(k, 2));
    out << "| " << k.name << " | " << fmt_int(generic) << " | "
        << fmt_int(rep.ns(keyread_name(k, 1))) << " | " << fmt_int(text) << " | "
        << fmt_ratio(generic / text) << " | " << fmt_int(rep.ns(keyread_name(k, 3))) << " | "
        << fmt_int(rep.ns(keyread_name(k, 4))) << " |\n";
    const std::string generic_name = keyread_name(k, 0), text_name = keyread_name(k, 2);
    targets.push_back({std::string(k.name) + " key reading: PEM_read_bio_* ÷ text path",
                       [&rep, generic_name, text_name](const char* stat) {
                         return rep.ns(generic_name, 1, stat) / rep.ns(text_name, 1, stat);
                       },
                       false, 3.0,
                       [kc = &k] {
                         bool ok = read_key(*kc, fx->keys.*kc->text, 2, nullptr);
                         benchmark::DoNotOptimize(ok);
                       },
                       [kc = &k] {
                         bool ok = read_key(*kc, fx->keys.*kc->text, 0, nullptr);
                         benchmark::DoNotOptimize(ok);
                       }});
  }
  out << "\ntext path: the reading step of the PEM-text signers (PEMSign<RS256 or "
         "ES256>::load_key, "
         "and for a public key the verifier's reading step). jwt::key::*_pem also prepares a "
         "signing or verifying context per digest. The reused context is not a contender (one "
         "context cannot serve two threads); it shows what of the typed decoder's cost is the "
         "set-up of its context.\n";

  out << "\n### Targets\n\n"
         "paired: the two operations of the ratio run in alternating chunks of about 1 ms on one "
         "CPU, and the median of the per-round ratios is taken, so that the machine's slow spells "
         "fall on both alike (for the thread rows: rounds of 25 ms on 1 and on 8 threads of the "
         "contender and of the control); the verdict uses it. "
         "median and fastest: the ratios of the Google Benchmark medians and of the fastest "
         "repetitions above.\n\n"
         "| target | paired | median | fastest | limit | verdict |\n"
         "|---|---:|---:|---:|---:|---|\n";
  int met = 0;
  int targets_counted = 0;
  pin(0);
  for (const auto& t : targets) {
    double paired = std::nan("");
    if (t.a && t.b && paired_seconds > 0) {
      paired = t.threads ? paired_speedup_ratio(t.b, t.a, 8, 2 * paired_seconds)
                         : paired_ratio(t.a, t.b, paired_seconds);
    }
    const double median = t.value("median");
    const double judged = std::isnan(paired) ? median : paired;
    const bool measured = !std::isnan(judged);
    const bool ok = measured && (t.at_most ? judged <= t.limit : judged >= t.limit);
    met += ok && !t.info ? 1 : 0;
    targets_counted += t.info ? 0 : 1;
    out << "| " << t.what << " | " << fmt_ratio(paired) << " | " << fmt_ratio(median) << " | "
        << fmt_ratio(t.value("min")) << " | " << (t.at_most ? "≤ " : "≥ ") << fmt_ratio(t.limit)
        << " | "
        << (t.info     ? "(for comparison)"
            : ok       ? "met"
            : measured ? "**missed**"
                       : "not measured")
        << " |\n";
  }
  out << '\n'
      << met << " of " << targets_counted << " targets met (the others missed or not measured).\n";
  if (!fx->notes.empty()) {
    out << "\nNotes:\n";
    for (const auto& n : fx->notes) {
      out << "- " << n << '\n';
    }
  }
  return out.str();
}

// --profile=main/ALG/OP/CONTENDER[:N], payload/ALG/BYTES/CONTENDER[:N] or
// keyread/KEY/METHOD[:N] runs that operation N times (default 2000) outside Google Benchmark, so
// that a profiler sees nothing else, for example:
//   valgrind --tool=callgrind --toggle-collect='*profile_loop*'
//            jwt_bench --profile=main/HS256/decode/jwt-key:500
// and divide the instruction count by N.
__attribute__((noinline)) std::size_t profile_loop(const codec& cd, bool encode,
                                                   const std::string& token, long n) {
  std::size_t sum = 0;
  for (long i = 0; i < n; ++i) {
    if (encode) {
      sum += cd.encode(fx->main_claims).size();
    } else {
      sum += cd.decode(token) ? 1 : 0;
    }
  }
  return sum;
}

__attribute__((noinline)) std::size_t profile_loop_keyread(const key_case& k, int method, long n) {
  reused_decoder reused(k.is_private, k.keytype);
  std::size_t sum = 0;
  for (long i = 0; i < n; ++i) {
    sum += read_key(k, fx->keys.*k.text, method, &reused) ? 1 : 0;
  }
  return sum;
}

int run_profile(const std::string& spec) {
  std::string what = spec;
  long n = 2000;
  const auto colon = what.rfind(':');
  if (colon != std::string::npos) {
    n = std::stol(what.substr(colon + 1));
    what.resize(colon);
  }
  std::vector<std::string> parts;
  std::stringstream in(what);
  for (std::string part; std::getline(in, part, '/');) {
    parts.push_back(part);
  }
  for (const key_case& k : key_cases) {
    for (int m = 0; m < key_method_count; ++m) {
      if (keyread_name(k, m) == what) {
        const std::size_t sum = profile_loop_keyread(k, m, n);
        std::cout << spec << ": " << n << " calls, result sum " << sum << '\n';
        return 0;
      }
    }
  }
  if (parts.size() != 4 || (parts[0] != "main" && parts[0] != "payload")) {
    std::cerr << "jwt_bench: --profile wants main/ALG/OP/CONTENDER, payload/ALG/BYTES/CONTENDER "
                 "or keyread/KEY/METHOD\n";
    return 2;
  }
  const alg_desc& alg = alg_by_name(parts[1]);
  int c = -1;
  for (int i = 0; i < c_count; ++i) {
    if (parts[3] == contender_names[i]) {
      c = i;
    }
  }
  const codec* cd = c < 0 ? nullptr : codec_for(alg, c);
  if (cd == nullptr) {
    std::cerr << "jwt_bench: no contender " << parts[3] << " for " << alg.name << '\n';
    return 2;
  }
  const bool encode = parts[0] == "main" && parts[2] == "encode";
  const std::string& token = parts[0] == "main"
                                 ? fx->main_tokens[static_cast<std::size_t>(alg.index)]
                                 : fx->payload_tokens[{alg.index, std::stoul(parts[2])}];
  const std::size_t sum = profile_loop(*cd, encode, token, n);
  std::cout << spec << ": " << n << " calls, result sum " << sum << '\n';
  return 0;
}

bool has_flag(const std::vector<std::string>& args, const char* prefix) {
  for (const auto& a : args) {
    if (a.rfind(prefix, 0) == 0) {
      return true;
    }
  }
  return false;
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  std::string key_dir = JWT_BENCH_KEYS_DIR;
  std::string tables_file;
  bool quick = false;
  std::string profile;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 0 && a.rfind("--keys=", 0) == 0) {
      key_dir = a.substr(7);
    } else if (i > 0 && a.rfind("--tables=", 0) == 0) {
      tables_file = a.substr(9);
    } else if (i > 0 && a == "--no-pin") {
      pin_threads = false;
    } else if (i > 0 && a.rfind("--profile=", 0) == 0) {
      profile = a.substr(10);
    } else if (i > 0 && a.rfind("--paired=", 0) == 0) {
      paired_seconds = std::stod(a.substr(9));
    } else if (i > 0 && a == "--quick") {
      quick = true;
    } else {
      args.push_back(a);
    }
  }
  if (quick) {
    paired_seconds = std::min(paired_seconds, 0.05);
  }
  if (!has_flag(args, "--benchmark_repetitions")) {
    args.push_back(quick ? "--benchmark_repetitions=1" : "--benchmark_repetitions=7");
  }
  if (!has_flag(args, "--benchmark_min_time")) {
    args.push_back(quick ? "--benchmark_min_time=0.05" : "--benchmark_min_time=0.1");
  }
  // Repetitions of all benchmarks are interleaved in random order, so that a
  // slow spell of the machine spreads over every contender instead of
  // falling on a few of them.
  if (!has_flag(args, "--benchmark_enable_random_interleaving")) {
    args.push_back("--benchmark_enable_random_interleaving=true");
  }
  if (!has_flag(args, "--benchmark_min_warmup_time")) {
    args.push_back(quick ? "--benchmark_min_warmup_time=0.01" : "--benchmark_min_warmup_time=0.05");
  }
  if (!has_flag(args, "--benchmark_color") && isatty(STDOUT_FILENO) == 0) {
    args.push_back("--benchmark_color=false");
  }
  if (!has_flag(args, "--benchmark_display_aggregates_only") &&
      !has_flag(args, "--benchmark_report_aggregates_only")) {
    args.push_back("--benchmark_display_aggregates_only=true");
  }
  std::vector<char*> cargs;
  for (auto& a : args) {
    cargs.push_back(&a[0]);
  }
  int cargc = static_cast<int>(cargs.size());
  benchmark::Initialize(&cargc, cargs.data());
  if (benchmark::ReportUnrecognizedArguments(cargc, cargs.data())) {
    return 2;
  }

  record_start_cpus();
  load_at_start = load_average();
  try {
    build_fixture(key_dir);
  } catch (const std::exception& e) {
    std::cerr << "jwt_bench: " << e.what() << '\n';
    return 1;
  }
  for (const auto& n : fx->notes) {
    std::cerr << "note: " << n << '\n';
  }
  if (!profile.empty()) {
    return run_profile(profile);
  }
  register_all();
  pin(0);

  table_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::string tables = print_tables(reporter);
  std::cout << '\n' << tables << std::flush;
  if (!tables_file.empty()) {
    std::ofstream(tables_file) << tables;
  }
  return 0;
}
