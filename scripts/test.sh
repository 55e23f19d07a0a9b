#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, then builds and runs
# ctest in each configuration:
#   gcc       g++, optimised, warnings as errors
#   clang     clang++, optimised, warnings as errors
#   sanitize  clang++ with AddressSanitizer, LeakSanitizer and UBSan, assertions on
# JWT_TEST_CONFIGS="gcc" limits the run to the named configurations.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
mkdir -p "$root/build"

configs=${JWT_TEST_CONFIGS:-"gcc clang sanitize"}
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
  *)
    echo "unknown configuration: $config" >&2
    exit 2
    ;;
  esac
done
