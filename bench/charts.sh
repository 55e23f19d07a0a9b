#!/usr/bin/env bash
# bench/charts.sh [jwt_bench options...]: runs the benchmark (bench/run.sh,
# every row and target unless the options say otherwise) with its JSON
# output in build/bench-release/bench.json, then draws the charts of
# BENCHMARKS.md from it into bench/charts/ (bench/charts.py) and copies the
# run's tables (build/bench-release/bench-tables.md) there as tables.md.
#
#   bash bench/charts.sh                     # run, then draw
#   bash bench/charts.sh --json=FILE         # draw from an earlier run's JSON only
#
# Needs python3-matplotlib (scripts/setup.sh installs it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
json="$root/build/bench-release/bench.json"
case "${1:-}" in
--json=*) json=${1#--json=} ;;
*)
  bash "$root/bench/run.sh" --benchmark_out="$json" --benchmark_out_format=json "$@"
  mkdir -p "$root/bench/charts"
  cp "$root/build/bench-release/bench-tables.md" "$root/bench/charts/tables.md"
  ;;
esac
# Debian's interpreter, which has python3-matplotlib, before any other on PATH.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
"$python" "$root/bench/charts.py" "$json" "$root/bench/charts"
