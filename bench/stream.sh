#!/usr/bin/env bash
# bench/stream.sh [ALG...]: builds stream_bench optimised in
# build/bench-release and streams a 1 GiB file (build/stream-1GiB.bin, made
# once from /dev/urandom) as detached JWS content, signing and verifying,
# with "b64" true and false, beside `openssl dgst -sha256` of the same file
# in the same run. The file is read once first so that every run reads it
# from the page cache. Each figure is the best of ROUNDS runs (default 3);
# the ratio is openssl's time over the stream's (1.0: as fast as openssl).
# Default algorithms: HS256 ES256 RS256. Run by hand, not by the tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$root/build/bench-release"
rounds=${ROUNDS:-3}
mkdir -p "$root/build"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJWT_BUILD_TESTS=OFF \
  -DJWT_BUILD_PROGRAMS=OFF -DJWT_BUILD_BENCHMARKS=ON >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --target stream_bench -j "${JWT_JOBS:-3}" >/dev/null
file="$root/build/stream-1GiB.bin"
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne 1073741824 ]; then
  head -c 1073741824 /dev/urandom >"$file"
fi
cat "$file" >/dev/null
algs=("$@")
[ "${#algs[@]}" -gt 0 ] || algs=(HS256 ES256 RS256)

# seconds of the fastest of $rounds runs of a command
best() {
  local best_s="" s t0 t1
  for _ in $(seq "$rounds"); do
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    s=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best_s" ] || [ "$(echo "$s < $best_s" | bc -l)" = 1 ]; then best_s=$s; fi
  done
  echo "$best_s"
}

openssl_s=$(best openssl dgst -sha256 "$file")
printf 'openssl dgst -sha256: %.3f s (%s)\n' "$openssl_s" "$(openssl version)"
printf '| algorithm | content | operation | seconds | MiB/s | vs openssl dgst | peak RSS growth |\n'
printf '|---|---|---|---|---|---|---|\n'
for alg in "${algs[@]}"; do
  for mode in unencoded b64; do
    sign_best="" verify_best="" sign_rss=0 verify_rss=0
    for _ in $(seq "$rounds"); do
      while read -r op _ _ _ _ s _ _ _ _ _ _ rss _; do
        if [ "$op" = sign ]; then
          if [ -z "$sign_best" ] || [ "$(echo "$s < $sign_best" | bc -l)" = 1 ]; then sign_best=$s; fi
          [ "$rss" -gt "$sign_rss" ] && sign_rss=$rss
        else
          if [ -z "$verify_best" ] || [ "$(echo "$s < $verify_best" | bc -l)" = 1 ]; then verify_best=$s; fi
          [ "$rss" -gt "$verify_rss" ] && verify_rss=$rss
        fi
      done < <("$dir/bench/stream_bench" "$file" "$alg" "$mode")
    done
    for op in sign verify; do
      if [ "$op" = sign ]; then s=$sign_best rss=$sign_rss; else s=$verify_best rss=$verify_rss; fi
      printf '| %s | %s | %s | %.3f | %.0f | %.2fx | %d KiB |\n' "$alg" "$mode" "$op" "$s" \
        "$(echo "1024 / $s" | bc -l)" "$(echo "$openssl_s / $s" | bc -l)" "$rss"
    done
  done
done
# The same run's openssl again: a figure that moved much means a noisy machine.
printf 'openssl dgst -sha256 again: %.3f s\n' "$(best openssl dgst -sha256 "$file")"
