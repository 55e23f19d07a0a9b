#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, then builds and runs
# ctest in each configuration:
#   gcc       g++, optimised, warnings as errors
#   clang     clang++, optimised, warnings as errors
#   sanitize  clang++ with AddressSanitizer, LeakSanitizer and UBSan, assertions on
#   tsan      clang++ with ThreadSanitizer (the concurrency test and the rest of the suite)
#   fuzz      clang++ libFuzzer targets, each run for a share of JWT_FUZZ_SECONDS (default 60)
# JWT_TEST_CONFIGS="gcc" limits the run to the named configurations.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
mkdir -p "$root/build"

configs=${JWT_TEST_CONFIGS:-"gcc clang sanitize tsan fuzz"}
jobs=${JWT_JOBS:-$(nproc)}

run_ctest() {
  ctest --test-dir "$root/build/$1" --output-on-failure -j "$jobs" --timeout 600
}

for config in $configs; do
  echo "=== $config ==="
  case $config in
  gcc)
    bash "$root/scripts/build.sh" gcc -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
    run_ctest gcc
    ;;
  clang)
    bash "$root/scripts/build.sh" clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    run_ctest clang
    ;;
  sanitize)
    bash "$root/scripts/build.sh" sanitize -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DJWT_SANITIZE=address,undefined -DJWT_BUILD_BENCHMARKS=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest sanitize
    ;;
  tsan)
    bash "$root/scripts/build.sh" tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DJWT_SANITIZE=thread -DJWT_BUILD_BENCHMARKS=OFF
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan
    ;;
  fuzz)
    bash "$root/scripts/build.sh" fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DJWT_BUILD_FUZZERS=ON \
      -DJWT_BUILD_TESTS=OFF -DJWT_BUILD_PROGRAMS=OFF -DJWT_BUILD_BENCHMARKS=OFF
    bash "$root/fuzz/run.sh" "$root/build/fuzz" "${JWT_FUZZ_SECONDS:-60}"
    ;;
  *)
    echo "unknown configuration: $config" >&2
    exit 2
    ;;
  esac
done
