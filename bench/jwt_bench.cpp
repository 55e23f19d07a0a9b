// bench/jwt_bench.cpp - the benchmark program: this library against the
// floor (OpenSSL 3 + nlohmann::json, done directly) and against libjwt.
//
// The program is in three parts: the benchmark list (benchmarks.cpp: the
// contenders, their tokens and keys, every row it registers), the
// measurement beside Google Benchmark's (measure.cpp: thread pinning, paired
// ratios, throughput) and the reporting (report.cpp: the tables, and the
// performance targets as data). This file reads the options and runs them.
//
// Each benchmark is repeated (7 times by default, in random order across all
// benchmarks) and the tables printed at the end use the medians: ns per
// operation and each figure's ratio to the floor, then the performance
// targets with their verdicts.
//
// Own options (the --benchmark_* options of Google Benchmark work as usual):
//   --keys=DIR     key directory (default: the project's tests/keys)
//   --tables=FILE  also write the tables (Markdown) to FILE
//   --no-pin       do not pin benchmark threads to CPUs
//   --paired=S     seconds of paired measurement per target (default 1; 0: none)
//   --targets=RE   only the targets whose text the regular expression RE finds
//                  (e.g. --targets='kid|from_jwk'), with --benchmark_filter for
//                  their rows
//   --quick        one repetition of 0.05 s each, for a smoke test
//   --profile=...  run one operation in a plain loop for a profiler (see run_profile)
// Thread i of a benchmark is pinned to the i-th CPU of the affinity mask the
// program started with, so `taskset -c 2-9 jwt_bench` runs single-threaded
// rows on CPU 2 and the 8-thread rows on CPUs 2 to 9.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "benchmarks.hpp"
#include "measure.hpp"
#include "report.hpp"

#ifndef JWT_BENCH_KEYS_DIR
#define JWT_BENCH_KEYS_DIR "tests/keys"
#endif

namespace {

bool has_flag(const std::vector<std::string>& args, const char* prefix) {
  for (const auto& a : args) {
    if (a.rfind(prefix, 0) == 0) {
      return true;
    }
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  using namespace bench;
  // Before anything that could make OpenSSL allocate.
  install_openssl_counting();
  std::string key_dir = JWT_BENCH_KEYS_DIR;
  std::string tables_file;
  bool quick = false;
  std::string profile;
  double paired_seconds = 1.0;
  std::string target_filter;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 0 && a.rfind("--keys=", 0) == 0) {
      key_dir = a.substr(7);
    } else if (i > 0 && a.rfind("--tables=", 0) == 0) {
      tables_file = a.substr(9);
    } else if (i > 0 && a == "--no-pin") {
      set_pinning(false);
    } else if (i > 0 && a.rfind("--profile=", 0) == 0) {
      profile = a.substr(10);
    } else if (i > 0 && a.rfind("--paired=", 0) == 0) {
      paired_seconds = std::stod(a.substr(9));
    } else if (i > 0 && a.rfind("--targets=", 0) == 0) {
      target_filter = a.substr(10);
    } else if (i > 0 && a == "--quick") {
      quick = true;
    } else {
      args.push_back(a);
    }
  }
  try {
    (void)std::regex(target_filter);
  } catch (const std::regex_error& e) {
    std::cerr << "jwt_bench: --targets: " << e.what() << '\n';
    return 2;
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
  const run_context run{load_average(), paired_seconds, target_filter};
  // The registered benchmarks point into the fixture, so it is never
  // destroyed (a static one would be destroyed after OpenSSL's cleanup).
  fixture& fx = *new fixture;
  try {
    build_fixture(fx, key_dir);
  } catch (const std::exception& e) {
    std::cerr << "jwt_bench: " << e.what() << '\n';
    return 1;
  }
  for (const auto& n : fx.notes) {
    std::cerr << "note: " << n << '\n';
  }
  if (!profile.empty()) {
    return run_profile(fx, profile);
  }
  register_all(fx);
  pin(0);

  table_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (has_flag(args, "--benchmark_list_tests")) {
    return 0; // the names only (bench/instructions.sh takes the algorithms from them)
  }

  const std::string tables = print_tables(reporter, fx, run);
  std::cout << '\n' << tables << std::flush;
  if (!tables_file.empty()) {
    std::ofstream(tables_file) << tables;
  }
  return 0;
}
