// bench/targets.hpp - the performance targets as data: what each target
// compares, its limit, and the operations its paired measurement runs. The
// targets table (report.cpp) shows them in the order collect_targets gives.
#ifndef JWT_BENCH_TARGETS_HPP
#define JWT_BENCH_TARGETS_HPP

#include <functional>
#include <string>
#include <vector>

#include "benchmarks.hpp"

namespace bench {

/// A target's limit on its ratio.
struct limit {
  bool at_most; // the ratio must be <= value (else >=)
  double value;
  bool strict = false; // < or > instead of <= or >=
};

/// One row of the targets table: the ratio b ÷ a of two benchmarks (for a
/// thread row: b's speed-up ÷ the control a's), and the operations a and b
/// for the paired measurement (empty where a contender has no rows).
struct target_row {
  std::string what;
  std::string a, b;
  limit lim;
  std::function<void()> op_a{}, op_b{};
  bool threads = false;
  bool info = false;
  /// A figure that is counted rather than timed (allocations): the same in
  /// every column.
  std::function<double()> counted{};
};

/// The thread count the thread targets compare with one thread.
int max_threads();

/// Every target, with its benchmarks and paired operations.
std::vector<target_row> collect_targets(const fixture& fx);

} // namespace bench

#endif // JWT_BENCH_TARGETS_HPP
