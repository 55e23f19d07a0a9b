#!/usr/bin/env bash
# The project's main job: installs what is missing, builds, and runs
#  1. a short session with the jwt command-line tool (mint, decode, verify, refuse);
#  2. the library demonstration: a token of every algorithm family made and
#     verified through the C++ interface, and one refused;
#  3. hashprint, whose first line holds the digest's raw bytes: that line is
#     shown with its bytes in hexadecimal, the other two as they are.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
mkdir -p "$root/build"
# The gcc preset of CMakePresets.json, the one scripts/test.sh uses first, so
# that either command reuses what the other built.
bash "$root/scripts/build.sh" gcc >/dev/null
bin="$root/build/gcc/programs"

echo "=== The jwt command-line tool ==="
bash "$root/scripts/cli_session.sh" "$bin/jwt"
echo
echo "=== The library from C++ (programs/demo.cpp) ==="
"$bin/jwt_demo" "$root/tests/keys"
echo
echo "=== hashprint ==="
# hashprint's first line is "Dig: " and the SHA-256 digest's raw bytes,
# which a terminal would print as garbage (or act on as control codes). The
# demonstration writes that line's bytes after "Dig: " in hexadecimal and
# shows the other two lines as hashprint prints them.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bin/hashprint" sha256 >"$out"
echo "\$ hashprint sha256    (the raw bytes of its first line shown in hexadecimal)"
od -An -v -tx1 "$out" | tr -s ' \n' '\n' | sed '/^$/d' |
  awk 'NR <= 5 || done { next } $1 == "0a" { done = 1; next } { hex = hex $1 } END { print "Dig: " hex }'
tail -n 2 "$out"
