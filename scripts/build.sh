#!/usr/bin/env bash
# build.sh NAME [cmake args...] [--target TARGET...]: configures and builds
# build/NAME with Ninja (only the named targets when --target is given).
# When NAME is a configure preset of CMakePresets.json (gcc, clang, separate,
# sanitize, tsan, fuzz), the preset gives the configuration and the cmake
# args are added to it; any other NAME is configured from the cmake args alone.
# A second run reuses the build tree and only rebuilds what changed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=$1
shift
configure=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--target" ]; then
    shift
    targets=("$@")
    break
  fi
  configure+=("$1")
  shift
done
dir="$root/build/$name"
mkdir -p "$root/build"
cd "$root"
if cmake --list-presets=configure 2>/dev/null | grep -q "^  \"$name\""; then
  configure=(--preset "$name" "${configure[@]}")
  build=(--preset "$name")
else
  configure=(-S "$root" -B "$dir" -G Ninja "${configure[@]}")
  build=("$dir")
fi
cmake "${configure[@]}" >"$root/build/$name.configure.log" 2>&1 ||
  { cat "$root/build/$name.configure.log"; exit 1; }
grep -E '^-- jwt:' "$root/build/$name.configure.log" || true
if [ "${#targets[@]}" -gt 0 ]; then
  cmake --build "${build[@]}" -j "${JWT_JOBS:-$(nproc)}" --target "${targets[@]}"
else
  cmake --build "${build[@]}" -j "${JWT_JOBS:-$(nproc)}"
fi
