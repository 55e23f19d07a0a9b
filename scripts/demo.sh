#!/usr/bin/env bash
# The project's main job: installs what is missing, builds, and runs
#  1. a short session with the jwt command-line tool (mint, decode, verify, refuse);
#  2. the library demonstration: a token of every algorithm family made and
#     verified through the C++ interface, and one refused;
#  3. hashprint.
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
echo "\$ hashprint sha256"
"$bin/hashprint" sha256
