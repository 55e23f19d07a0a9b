// bench/measure.hpp - how the benchmark measures, apart from Google
// Benchmark's own loop: thread pinning, the paired ratio of two operations,
// and the throughput of an operation on several threads.
#ifndef JWT_BENCH_MEASURE_HPP
#define JWT_BENCH_MEASURE_HPP

#include <functional>
#include <vector>

namespace bench {

/// record_start_cpus remembers the CPUs of the affinity mask the program
/// started with; pin() hands them out. Call it once, before any pin().
void record_start_cpus();
/// The CPUs record_start_cpus found, in ascending order.
const std::vector<int>& start_cpus();

/// set_pinning(false) makes pin() do nothing (--no-pin).
void set_pinning(bool on);
bool pinning();

/// pin binds the calling thread to the slot-th CPU of the start mask
/// (modulo its size), so that thread i of a benchmark runs on the i-th CPU:
/// `taskset -c 2-9 jwt_bench` runs single-threaded rows on CPU 2 and the
/// 8-thread rows on CPUs 2 to 9.
void pin(int slot);

/// median of v (NaN for an empty v); sorts v.
double median(std::vector<double>& v);

/// paired_ratio measures the cost ratio b ÷ a by running a and b in
/// alternating chunks of about a millisecond each (a b, b a, a b, ...) for
/// `seconds`, and returns the median of the per-round ratios. Both operations
/// see the same state of the machine within a round, so a slow spell that
/// lasts longer than a millisecond cancels out of the ratio.
double paired_ratio(const std::function<void()>& a, const std::function<void()>& b, double seconds);

/// throughput runs f on `threads` threads (thread i pinned like the
/// benchmark's) for `seconds` and returns the operations per second of all
/// threads together.
double throughput(const std::function<void()>& f, int threads, double seconds);

/// paired_speedup_ratio measures f's speed-up on `threads` threads over one
/// thread divided by the control's, in rounds of 1 and `threads` threads of
/// each (25 ms apiece, the order alternating), and returns the median over
/// the rounds.
double paired_speedup_ratio(const std::function<void()>& f, const std::function<void()>& control,
                            int threads, double seconds);

} // namespace bench

#endif // JWT_BENCH_MEASURE_HPP
