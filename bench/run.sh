#!/usr/bin/env bash
# bench/run.sh [jwt_bench options...]: builds the benchmark optimised in
# build/bench-release and runs it on eight CPUs (2-9 when the machine has ten
# or more, so that CPUs 0 and 1 keep the rest of the system). Single-threaded
# rows run on the first of them; thread i of an N-thread row on the i-th.
# The tables also go to build/bench-release/bench-tables.md.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$root/build/bench-release"
mkdir -p "$root/build"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJWT_BUILD_TESTS=OFF \
  -DJWT_BUILD_PROGRAMS=OFF -DJWT_BUILD_BENCHMARKS=ON >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --target jwt_bench -j "${JWT_JOBS:-4}"
n=$(nproc)
if [ "$n" -ge 10 ]; then
  cpus=2-9
elif [ "$n" -ge 8 ]; then
  cpus=0-7
else
  cpus=0-$((n - 1)) # fewer than eight CPUs: the 8-thread rows share them
fi
exec taskset -c "$cpus" "$dir/bench/jwt_bench" --tables="$dir/bench-tables.md" "$@"
