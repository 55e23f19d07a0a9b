#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, then builds and runs
# ctest in each configuration:
#   gcc       g++ -O2, warnings as errors, benchmarks built too
#   clang     clang++ -O0 with assertions, warnings as errors, no precompiled
#             header (so every header must stand on its own)
#   sanitize  clang++ with AddressSanitizer, LeakSanitizer and UBSan, assertions on
#   tsan      clang++ with ThreadSanitizer: the concurrency and shared-key tests
#   fuzz      clang++ libFuzzer targets, each run for a share of JWT_FUZZ_SECONDS (default 60)
# The test programs of gcc, sanitize and tsan share a precompiled header.
# JWT_TEST_CONFIGS="gcc" limits the run to the named configurations.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
mkdir -p "$root/build"

configs=${JWT_TEST_CONFIGS:-"gcc clang sanitize tsan fuzz"}
jobs=${JWT_JOBS:-$(nproc)}

run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$root/build/$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

for config in $configs; do
  echo "=== $config ==="
  started=$SECONDS
  case $config in
  gcc)
    bash "$root/scripts/build.sh" gcc -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DJWT_TEST_PCH=ON
    run_ctest gcc
    ;;
  clang)
    bash "$root/scripts/build.sh" clang -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DJWT_BUILD_BENCHMARKS=OFF
    run_ctest clang
    ;;
  sanitize)
    bash "$root/scripts/build.sh" sanitize -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DJWT_TEST_PCH=ON \
      -DJWT_SANITIZE=address,undefined -DJWT_BUILD_BENCHMARKS=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest sanitize
    ;;
  tsan)
    bash "$root/scripts/build.sh" tsan -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DJWT_TEST_PCH=ON \
      -DJWT_SANITIZE=thread -DJWT_BUILD_BENCHMARKS=OFF --target test_concurrency test_key
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan -R '^(test_concurrency|test_key)$'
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
  echo "=== $config: $((SECONDS - started)) s ==="
done
