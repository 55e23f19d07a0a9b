#!/usr/bin/env bash
# The project's main job: installs what is missing, builds, and runs
#  1. a short session with the jwt command-line tool (mint, decode, verify, refuse);
#  2. the library demonstration: a token of every algorithm family made and
#     verified through the C++ interface, and one refused;
#  3. hashprint, whose first line holds raw digest bytes: its output is shown
#     as a byte dump (od), then its two text lines as they are.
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
# The first line is "Dig: " and the SHA-256 digest's raw bytes, which a
# terminal would print as garbage (or act on as control codes).
echo "hashprint's first line is \"Dig: \" and the digest as raw bytes, not text;"
echo "here is its whole output as bytes: hexadecimal, printable ones at the right."
echo "\$ hashprint sha256 | od -An -v -tx1z"
"$bin/hashprint" sha256 | od -An -v -tx1z
echo "Its last two lines, the digest's length and the digest in hexadecimal:"
echo "\$ hashprint sha256 | tail -n 2"
"$bin/hashprint" sha256 | tail -n 2
