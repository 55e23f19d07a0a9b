#!/usr/bin/env bash
# bench/compare_instructions.sh [-b BIN | -s DIR | -c COMMIT] [-j JOBS] [-r REGEX] [BASELINE]
#
# Instructions per operation (callgrind) of the benchmark's rows, as a
# Markdown table. Each row runs alone through `jwt_bench --profile=ROW:N`
# under callgrind, counting only the profile loop, and the count is divided
# by N. The counts do not depend on the machine's load; rows with a random
# step (RSA blinding, ECDSA nonces) repeat to within a few tenths of a per
# cent. With BASELINE (an earlier output of this script) the table gains the
# baseline's count and the ratio new ÷ baseline, and rows above the limit
# (LIMIT, default 1.03) are marked; a row of the baseline that REGEX finds
# but the new program lacks is listed as not measured.
#
#   -b BIN     the jwt_bench to measure
#   -s DIR     the source tree to build and measure, benchmark and library as
#              they are in DIR (default: this tree); built in DIR/build/bench-release
#   -c COMMIT  the library (include/) of COMMIT under this tree's benchmark:
#              a copy of this tree with include/ taken from COMMIT (git
#              archive), built in build/compare-COMMIT of this tree
#   -j JOBS    valgrind runs at a time (default 4; each takes one CPU)
#   -r REGEX   only the rows whose name the extended regular expression finds
#              (default: every row of the library, the JWS rows among them, the
#              floor rows as a control, and the key-reading rows)
#
# The thread rows run the same operation as main/ALG/decode/CONTENDER, so
# they have no rows of their own here. The table goes to standard output,
# progress to standard error; a whole run takes about half an hour at -j 4.
#
# Comparing two commits, e.g. the signing-core rewrite against its baseline
# a58a8a0 (bench/baseline-a58a8a0.md, made with `-c a58a8a0`):
#
#   bash bench/compare_instructions.sh -c main bench/baseline-a58a8a0.md > compare.md
#
# measures main's library with this benchmark, so both tables come from the
# same benchmark code. When main's own benchmark is wanted (it must still
# have the baseline's row names), build it from a checkout of main instead:
#
#   bash bench/compare_instructions.sh -s /path/to/main-checkout bench/baseline-a58a8a0.md
#
# Any two commits the same way: `-c OLD > old.md`, then `-c NEW old.md`.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir="$here/.."
bin=""
lib_commit=""
jobs=4
rows_re='^(main/[^/]+/(encode|decode)/(floor[^/]*|jwt-[^/]*)$|payload/[^/]+/[^/]+/(floor-pads|jwt-key|jwt-pem)$|kid/|keyread/|jws/)'
limit=${LIMIT:-1.03}
while getopts "b:s:c:j:r:" opt; do
  case $opt in
  b) bin=$OPTARG ;;
  s) source_dir=$OPTARG ;;
  c) lib_commit=$OPTARG ;;
  j) jobs=$OPTARG ;;
  r) rows_re=$OPTARG ;;
  *) awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
baseline=${1:-}
[ -z "$baseline" ] || [ -r "$baseline" ] || { echo "compare_instructions.sh: no file $baseline" >&2; exit 2; }
source_dir=$(cd "$source_dir" && pwd)
commit=$(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$source_dir" diff --quiet HEAD 2>/dev/null || commit="$commit + uncommitted changes"
library="include/ of $(git -C "$source_dir" log -1 --format=%h -- include 2>/dev/null || echo unknown)"
git -C "$source_dir" diff --quiet HEAD -- include 2>/dev/null || library="$library + uncommitted changes"
dir="$source_dir/build/bench-release"

if [ -n "$lib_commit" ]; then
  # This tree's files (as committed or changed, untracked ones left out),
  # with include/ replaced by COMMIT's.
  lib_hash=$(git -C "$source_dir" rev-parse --short "$lib_commit^{commit}") ||
    { echo "compare_instructions.sh: no commit $lib_commit" >&2; exit 2; }
  tree="$source_dir/build/compare-$lib_hash/src"
  rm -rf "$tree"
  mkdir -p "$tree"
  git -C "$source_dir" ls-files -z --cached | grep -zv '^include/' |
    (cd "$source_dir" && xargs -0 cp --parents -t "$tree" 2>/dev/null || true)
  git -C "$source_dir" archive "$lib_hash" include | tar -x -C "$tree"
  library="include/ of $lib_hash ($lib_commit)"
  dir="$source_dir/build/compare-$lib_hash/build"
  build_src="$tree"
else
  build_src="$source_dir"
fi

if [ -z "$bin" ]; then
  mkdir -p "$(dirname "$dir")"
  cmake -S "$build_src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJWT_BUILD_TESTS=OFF \
    -DJWT_BUILD_PROGRAMS=OFF -DJWT_BUILD_BENCHMARKS=ON >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; exit 1; }
  cmake --build "$dir" --target jwt_bench -j "${JWT_JOBS:-4}" >&2
  bin="$dir/bench/jwt_bench"
fi
[ -x "$bin" ] || { echo "compare_instructions.sh: no program $bin" >&2; exit 2; }

# calls_for ROW: the fixed number of calls a row is measured over, so that
# every row takes well under a second of callgrind beside the program's
# fixed start-up (about 17 s under valgrind). Heavy rows get fewer calls.
calls_for() {
  case $1 in
  payload/*/1048576/*) echo 4 ;;
  payload/*/65536/*) echo 40 ;;
  main/RS*/encode/* | main/PS*/encode/* | main/ES384/* | main/ES512/* | main/ES256K/* | \
    main/Ed448/* | keyread/RSA-2048_private/* | jws/RS*/sign/*) echo 40 ;;
  *) echo 200 ;;
  esac
}

work=$(mktemp -d /tmp/compare_instructions.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin" --paired=0 --benchmark_list_tests=true 2>/dev/null | sed 's|/real_time$||' |
  grep -E "$rows_re" | grep -v '^threads/' >"$work/rows" || true
[ -s "$work/rows" ] || { echo "compare_instructions.sh: no rows of $bin match $rows_re" >&2; exit 1; }

# measure INDEX ROW: writes "ROW CALLS INSTRUCTIONS-PER-CALL" to $work/INDEX.
measure() {
  local i=$1 row=$2 n out total
  n=$(calls_for "$row")
  out="$work/$i.callgrind"
  if valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*profile_loop*' \
    "$bin" --profile="$row:$n" >/dev/null 2>"$work/$i.log"; then
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out" | head -1)
    [ -n "$total" ] || total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out" | head -1)
    echo "$row $n $((total / n))" >"$work/$i"
  else
    echo "$row $n failed" >"$work/$i"
    sed 's/^/  /' "$work/$i.log" | tail -5 >&2
  fi
  rm -f "$out" "$work/$i.log"
}
export -f measure calls_for
export work bin
nl -ba -w1 -s' ' "$work/rows" | xargs -P "$jobs" -L 1 bash -c 'measure "$0" "$1"'

echo "# Instructions per operation (callgrind)"
echo
echo "- program: $bin"
echo "- benchmark: $source_dir at $commit; library: $library"
echo "- $(openssl version 2>/dev/null || echo 'OpenSSL: unknown'); $(valgrind --version); $(c++ --version | head -1)"
echo "- each row: \`valgrind --tool=callgrind --toggle-collect='*profile_loop*' jwt_bench --profile=ROW:CALLS\`, instructions ÷ CALLS"
echo
if [ -z "$baseline" ]; then
  echo "| row | calls | instructions/op |"
  echo "|---|---:|---:|"
else
  echo "baseline: $baseline; ratio = instructions ÷ baseline; **bold** above $limit"
  echo
  echo "| row | calls | instructions/op | baseline | ratio |"
  echo "|---|---:|---:|---:|---:|"
fi
for f in $(ls "$work" | grep -E '^[0-9]+$' | sort -n); do cat "$work/$f"; done |
  awk -v baseline="$baseline" -v limit="$limit" -v rows_re="$rows_re" '
    function sep(x,   s, out) { s = sprintf("%d", x); out = "";
      while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
      return s out }
    BEGIN {
      if (baseline != "") {
        while ((getline line < baseline) > 0) {
          n = split(line, col, "|");
          if (n < 5 || col[2] !~ /^ *(main|payload|kid|keyread)\//) continue;
          name = col[2]; gsub(/ /, "", name); v = col[4]; gsub(/[ ,]/, "", v);
          if (v ~ /^[0-9]+$/) { base[name] = v; order[++nb] = name }
        }
      }
    }
    {
      seen[$1] = 1;
      if (baseline == "") { printf "| %s | %s | %s |\n", $1, $2, ($3 == "failed" ? "failed" : sep($3)); next }
      b = ($1 in base) ? sep(base[$1]) : "–";
      if ($3 == "failed") { printf "| %s | %s | failed | %s | – |\n", $1, $2, b; next }
      if (!($1 in base)) { printf "| %s | %s | %s | – | – |\n", $1, $2, sep($3); next }
      r = $3 / base[$1]; rs = sprintf("%.3f", r);
      if (r > limit) { rs = "**" rs "**"; ++over }
      printf "| %s | %s | %s | %s | %s |\n", $1, $2, sep($3), b, rs
    }
    END {
      if (baseline == "") exit;
      for (i = 1; i <= nb; ++i) if (!(order[i] in seen) && order[i] ~ rows_re) printf "| %s | – | not measured | %s | – |\n", order[i], sep(base[order[i]]);
      printf "\n%d rows above %s × the baseline.\n", over, limit
    }'
