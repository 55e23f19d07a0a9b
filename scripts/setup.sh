#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if any are missing.
# Run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
  libssl-dev openssl nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libcurl4-openssl-dev libjwt-dev python3 python3-jwt python3-cryptography doxygen
  python3-matplotlib
  python3-jwcrypto
  softhsm2 libengine-pkcs11-openssl opensc
  redis-server libhiredis-dev
  zlib1g-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm jose for the interop_jose_jws test (tests/interop/package.json pins it):
# nodejs and npm from Debian when node is missing; without the registry the
# install fails quietly and the test is not registered.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  { $sudo apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm; } ||
    echo "nodejs/npm not installed: interop_jose_jws will not run"
fi
if command -v npm >/dev/null 2>&1; then
  npm ci --prefix "$root/tests/interop" --no-audit --no-fund --loglevel=error ||
    echo "npm ci failed: interop_jose_jws will not run"
fi
