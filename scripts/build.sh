#!/usr/bin/env bash
# build.sh NAME [cmake args...]: configures and builds build/NAME with Ninja.
# A second run reuses the build tree and only rebuilds what changed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=$1
shift
dir="$root/build/$name"
mkdir -p "$root/build"
cmake -S "$root" -B "$dir" -G Ninja "$@" >"$root/build/$name.configure.log" 2>&1 ||
  { cat "$root/build/$name.configure.log"; exit 1; }
grep -E '^-- jwt:' "$root/build/$name.configure.log" || true
cmake --build "$dir" -j "${JWT_JOBS:-$(nproc)}"
