// bench/measure.cpp - pinning, paired ratios and throughput; see measure.hpp.
#include "measure.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace bench {
namespace {
// Times operations in ways that let slow spells of the machine cancel out. The CPU list is filled
// once from the start mask and read by later pin() calls, which narrow the calling thread to one
// CPU, so recording has to come first. paired_ratio compares two operations on the calling thread,
// while paired_speedup_ratio builds its rounds from throughput, which starts a pool of pinned
// threads for each slice. Both reduce their rounds to one figure with median.
std::vector<int> cpus;
bool pin_threads = true;
} // namespace

void record_start_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return;
  }
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      cpus.push_back(cpu);
    }
  }
}

const std::vector<int>& start_cpus() {
  return cpus;
}

void set_pinning(bool on) {
  pin_threads = on;
}
bool pinning() {
  return pin_threads;
}

void pin(int slot) {
  if (!pin_threads || cpus.empty()) {
    return;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  // With start CPUs 2 to 9, slot 9 wraps to index 1 and so to CPU 3.
  CPU_SET(cpus[static_cast<std::size_t>(slot) % cpus.size()], &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

double median(std::vector<double>& v) {
  if (v.empty()) {
    return std::nan("");
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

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
    // Doubles the count until a run lasts a millisecond, then scales it back: at 3 µs a call, 512
    // calls take 1.536 ms, which gives a chunk of 333 calls.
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
    // The two chunk lengths differ, so each time is first divided by its own call count.
    ratios.push_back((tb / static_cast<double>(nb)) / (ta / static_cast<double>(na)));
  }
  return median(ratios);
}

double throughput(const std::function<void()>& f, int threads, double seconds) {
  std::atomic<long> total{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // A new thread inherits its creator's mask, so without this the pool of a pinned caller
      // would share one CPU.
      pin(t);
      ++ready;
      while (!go) {
      }
      long n = 0;
      while (!stop) {
        f();
        ++n;
      }
      // Counting locally and adding once keeps the threads from contending for the shared counter
      // inside the timed loop.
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
  // Read after the joins, because calls still running when stop is set are counted too.
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return static_cast<double>(total.load()) / elapsed;
}

double paired_speedup_ratio(const std::function<void()>& f, const std::function<void()>& control,
                            int threads, double seconds) {
  constexpr double slice = 0.025;
  std::vector<double> ratios;
  const auto start = std::chrono::steady_clock::now();
  for (bool f_first = true;
       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds ||
       ratios.size() < 3;
       f_first = !f_first) {
    double f1 = 0, fn = 0, c1 = 0, cn = 0;
    if (f_first) {
      f1 = throughput(f, 1, slice);
      c1 = throughput(control, 1, slice);
      fn = throughput(f, threads, slice);
      cn = throughput(control, threads, slice);
    } else {
      c1 = throughput(control, 1, slice);
      f1 = throughput(f, 1, slice);
      cn = throughput(control, threads, slice);
      fn = throughput(f, threads, slice);
    }
    // If f gains 6× and the control 7.5×, the round yields 0.8.
    ratios.push_back((fn / f1) / (cn / c1));
  }
  return median(ratios);
}

} // namespace bench
