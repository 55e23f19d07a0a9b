#!/usr/bin/env bash
# bench/callgrind.sh SPEC [N] [LINES]: runs one operation of jwt_bench N times
# (default 500) under callgrind and prints the instructions per call and the
# functions that take them (inclusive, per call). SPEC as for --profile, e.g.
# main/HS256/decode/jwt-key. Needs build/bench-release (bench/run.sh builds it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
spec=$1
n=${2:-500}
lines=${3:-45}
out=$(mktemp /tmp/callgrind.XXXXXX)
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*profile_loop*' \
  "$root/build/bench-release/bench/jwt_bench" --profile="$spec:$n" >/dev/null 2>"$out.log" ||
  { cat "$out.log"; exit 1; }
callgrind_annotate --inclusive=yes "$out" 2>/dev/null |
  awk -v n="$n" -v lines="$lines" '
    /PROGRAM TOTALS/ { gsub(",", "", $1); printf "%s: %.0f instructions per call\n", spec, $1 / n; next }
    /^ *[0-9,]+ +\( *[0-9.]+%\)/ && shown < lines {
      ir = $1; gsub(",", "", ir);
      sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, ""); sub(/ \[.*$/, "");
      printf "%10.0f  %s\n", ir / n, substr($0, 1, 150); shown++ }' spec="$spec"
rm -f "$out" "$out.log"
