// bench/report.hpp - the results: a Google Benchmark reporter that keeps
// every run's time, and the Markdown tables printed at the end (the figures,
// the machine, and the performance targets with their verdicts).
#ifndef JWT_BENCH_REPORT_HPP
#define JWT_BENCH_REPORT_HPP

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "benchmarks.hpp"

namespace bench {

/// table_reporter prints like the console reporter and keeps the times for
/// the tables.
class table_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  /// ns per operation over the repetitions, `stat` being "median" or "min"
  /// (for threads > 1: wall time per operation of all threads together);
  /// NaN when the benchmark did not run.
  double ns(const std::string& name, int threads = 1, const std::string& stat = "median") const;

 private:
  std::map<std::string, std::map<std::string, double>> aggregates_;
  std::map<std::string, std::vector<double>> samples_;
};

/// What the tables say about the run beside the figures.
struct run_context {
  std::string load_at_start; // load average when the program started
  double paired_seconds;     // seconds of paired measurement per target; 0: none
  std::string target_filter; // a regular expression; only targets whose text it finds are shown
};

/// print_tables renders the tables of a run as Markdown. It measures the
/// paired ratios of the targets on the way (paired_seconds each).
std::string print_tables(const table_reporter& rep, const fixture& fx, const run_context& run);

/// The load average as "1.00 2.00 3.00", or "unknown".
std::string load_average();

} // namespace bench

#endif // JWT_BENCH_REPORT_HPP
