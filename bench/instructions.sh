#!/usr/bin/env bash
# bench/instructions.sh [N]: instructions per call (callgrind) of the parsed-key
# API and the floor for encode and decode+verify of the six-claim token, as a
# Markdown table. Instruction counts do not vary from run to run, so they show
# the library's own overhead where timings are too noisy to. N calls each
# (default 200). Needs build/bench-release (bench/run.sh builds it).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
n=${1:-200}
count() { bash "$here/callgrind.sh" "$1" "$n" 0 | sed -n 's/.*: \([0-9]*\) instructions per call/\1/p'; }
echo "| algorithm | operation | floor | jwt-key | jwt-key ÷ floor | jwt-pem | jwt-pem ÷ floor |"
echo "|---|---|---:|---:|---:|---:|---:|"
bench="$here/../build/bench-release/bench/jwt_bench"
# Every algorithm the program has rows for, unless ALGS names some.
algs=${ALGS:-$("$bench" --paired=0 --benchmark_list_tests=true \
  --benchmark_filter='^main/[^/]*/encode/floor/' | sed -n 's|^main/\([^/]*\)/encode/floor/.*|\1|p')}
[ -n "$algs" ] || { echo "instructions.sh: no algorithms from $bench" >&2; exit 1; }
for alg in $algs; do
  for op in encode decode; do
    floor=$(count "main/$alg/$op/floor")
    key=$(count "main/$alg/$op/jwt-key")
    pem=$(count "main/$alg/$op/jwt-pem")
    label=$op
    [ "$op" = decode ] && label=decode+verify
    awk -v a="$alg" -v o="$label" -v f="$floor" -v k="$key" -v p="$pem" '
      function sep(x,   s, out) { s = sprintf("%d", x); out = "";
        while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
        return s out }
      BEGIN { printf "| %s | %s | %s | %s | %.3f× | %s | %.2f× |\n", a, o, sep(f), sep(k), k / f, sep(p), p / f }'
  done
done
