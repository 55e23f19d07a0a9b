#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, then builds and runs
# ctest in each configuration:
#   gcc       g++ -O2, warnings as errors, benchmarks built too, and the
#             consumer label: a consumer's program compiled by g++ and clang++
#             over standards, sanitizers and -O levels (ctest's "Label Time
#             Summary" gives its cost, 6 to 8 minutes of processor time)
#   clang     clang++ -O0 with assertions, warnings as errors, no precompiled
#             header (so every header must stand on its own)
#   separate  g++ -O0 with assertions, the tests built against jwt::jwt_compiled
#             (JWT_SEPARATE_COMPILATION: the headers declare, a library defines)
#   sanitize  clang++ with AddressSanitizer, LeakSanitizer and UBSan, assertions on
#   tsan      clang++ with ThreadSanitizer: the concurrency and shared-key tests
#   fuzz      clang++ libFuzzer targets, each run for a share of JWT_FUZZ_SECONDS (default 60)
# The test programs of gcc, sanitize and tsan share a precompiled header.
# CMakePresets.json holds the configurations; this script only runs them.
# JWT_TEST_CONFIGS="gcc" limits the run to the named configurations.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
mkdir -p "$root/build"

configs=${JWT_TEST_CONFIGS:-"gcc clang separate sanitize tsan fuzz"}
jobs=${JWT_JOBS:-$(nproc)}

# Each configuration is a preset of CMakePresets.json: configure, build and
# test (fuzz runs its targets instead of ctest).
run_ctest() {
  (cd "$root" && ctest --preset "$1" -j "$jobs")
}

for config in $configs; do
  echo "=== $config ==="
  started=$SECONDS
  case $config in
  gcc | clang | separate | sanitize | tsan)
    bash "$root/scripts/build.sh" "$config"
    run_ctest "$config"
    ;;
  fuzz)
    bash "$root/scripts/build.sh" fuzz
    bash "$root/fuzz/run.sh" "$root/build/fuzz" "${JWT_FUZZ_SECONDS:-60}"
    ;;
  *)
    echo "unknown configuration: $config" >&2
    exit 2
    ;;
  esac
  echo "=== $config: $((SECONDS - started)) s ==="
done
