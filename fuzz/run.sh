#!/usr/bin/env bash
# run.sh BUILD_DIR [SECONDS]: runs every libFuzzer target built in BUILD_DIR
# (JWT_BUILD_FUZZERS=ON) for its share of SECONDS (default 60 in all),
# starting from a copy of its committed seed corpus. Fails on the first
# crash, leak, sanitizer report, timeout or unexpected exception; the input
# that caused it is kept in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
build=$1
total=${2:-60}

# The build lists its targets (fuzz/CMakeLists.txt writes the file).
manifest="$build/fuzz/fuzz-targets.tsv"
[ -s "$manifest" ] || { echo "run.sh: no $manifest; configure $build with -DJWT_BUILD_FUZZERS=ON" >&2; exit 1; }
count=$(wc -l <"$manifest")
each=$((total / count))
[ "$each" -ge 1 ] || each=1

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
while IFS=$'\t' read -r name exe corpus; do
  if [ ! -x "$exe" ]; then
    echo "run.sh: $name was not built in $build ($exe)" >&2
    exit 1
  fi
  work="$build/corpus-work/$name"
  rm -rf "$work"
  mkdir -p "$work"
  log="$build/$name.fuzz.log"
  echo "--- $name: ${each}s"
  # New inputs go to the work directory; the committed seeds are only read.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$exe" -max_total_time="$each" -timeout=20 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
    "$work" "$corpus" >"$log" 2>&1 </dev/null; then
    grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' '
    echo
  else
    echo "$name FAILED; last lines of $log:" >&2
    tail -n 60 "$log" >&2
    status=1
  fi
done <"$manifest"
exit $status
