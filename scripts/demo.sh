#!/usr/bin/env bash
# The project's main job: installs what is missing, builds, and runs the
# demonstration: tokens of every algorithm family made and verified through
# the library, then hashprint.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
mkdir -p "$root/build"
bash "$root/scripts/build.sh" gcc -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
"$root/build/gcc/programs/jwt_demo" "$root/tests/keys"
echo
echo "\$ hashprint sha256"
"$root/build/gcc/programs/hashprint" sha256
