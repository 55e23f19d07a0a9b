#!/usr/bin/env bash
# compile_time.sh [RUNS]: how long one translation unit takes to compile
# (g++ -std=c++17 -O0 -c, the least of RUNS runs, default 5) when it includes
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

# The modes, each a name, a source and its flags. The runs alternate between
# them, so that a change of the machine's load during the measurement weighs
# on every mode alike; each mode keeps its least wall time.
names=(nlohmann header-only separate src.hpp)
sources=("$work/nlohmann.cpp" "$work/jwt.cpp" "$work/jwt.cpp" "$work/src.cpp")
flags=("" "" "-DJWT_SEPARATE_COMPILATION" "-DJWT_SEPARATE_COMPILATION")
least=(0 0 0 0)

for run in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 -O0 ${CXXFLAGS:-} ${flags[$i]} -I "$root/include" -c "${sources[$i]}" \
      -o "$work/out.o"
    end=$(date +%s%N)
    t=$(((end - start) / 1000000))
    if [ "$run" -eq 1 ] || [ "$t" -lt "${least[$i]}" ]; then
      least[i]=$t
    fi
  done
done

# seconds MS: milliseconds as seconds with three decimals (signed).
seconds() {
  local ms=$1 sign=""
  if [ "$ms" -lt 0 ]; then
    sign=-
    ms=$((-ms))
  fi
  printf '%s%d.%03d' "$sign" $((ms / 1000)) $((ms % 1000))
}

echo "$("$cxx" --version | head -1), least of $runs runs"
for i in "${!names[@]}"; do
  if [ "$i" -eq 0 ]; then
    printf '%-12s %s s\n' "${names[$i]}" "$(seconds "${least[$i]}")"
  else
    printf '%-12s %s s  (nlohmann + %s s)\n' "${names[$i]}" "$(seconds "${least[$i]}")" \
      "$(seconds $((least[i] - least[0])))"
  fi
done
