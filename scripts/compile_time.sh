#!/usr/bin/env bash
# compile_time.sh [RUNS]: how long one translation unit takes to compile
# (g++ -std=c++17 -O0 -c, the best of RUNS runs, default 5) when it includes
#   nlohmann     <nlohmann/json.hpp> alone, the floor of any user of the library
#   header-only  <jwt/jwt.hpp>, the default mode
#   separate     <jwt/jwt.hpp> with JWT_SEPARATE_COMPILATION (declarations only)
#   src.hpp      <jwt/src.hpp>, the one file of a program that holds the
#                definitions in separate mode (compiled once per build)
# Each unit holds the include and an empty main. CXX (default g++) and
# CXXFLAGS (added after -std=c++17 -O0) choose the compiler and the flags.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
cxx=${CXX:-g++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '#include <nlohmann/json.hpp>\nint main() {}\n' >"$work/nlohmann.cpp"
printf '#include <jwt/jwt.hpp>\nint main() {}\n' >"$work/jwt.cpp"
printf '#include <jwt/src.hpp>\n' >"$work/src.cpp"

# best NAME SOURCE FLAGS...: the least wall time of $runs compilations, in seconds.
best() {
  local name=$1 source=$2
  shift 2
  local least=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 -O0 ${CXXFLAGS:-} "$@" -I "$root/include" -c "$source" -o "$work/out.o"
    end=$(date +%s%N)
    local t=$(((end - start) / 1000000))
    if [ -z "$least" ] || [ "$t" -lt "$least" ]; then
      least=$t
    fi
  done
  printf '%-12s %d.%03d s\n' "$name" $((least / 1000)) $((least % 1000))
}

echo "$("$cxx" --version | head -1), best of $runs"
best nlohmann "$work/nlohmann.cpp"
best header-only "$work/jwt.cpp"
best separate "$work/jwt.cpp" -DJWT_SEPARATE_COMPILATION
best src.hpp "$work/src.cpp" -DJWT_SEPARATE_COMPILATION
