#!/usr/bin/env bash
# hsm_test.sh TEST_PROGRAM PYTHON: keys made inside a SoftHSM2 token sign
# through the PKCS#11 engine and jwt::key::from_pkey (TEST_PROGRAM, a Google
# Test program), and PyJWT verifies the tokens with the keys' public halves.
# The token lives in a directory of its own, removed at the end. Exits 77
# (skipped) when SoftHSM2, the PKCS#11 engine or pkcs11-tool is missing.
set -euo pipefail
program=$1
python=$2
module=/usr/lib/softhsm/libsofthsm2.so
engine=$(ls /usr/lib/*/engines-3/pkcs11.so 2>/dev/null | head -n 1 || true)
if [ ! -f "$module" ] || [ -z "$engine" ] || ! command -v softhsm2-util >/dev/null ||
  ! command -v pkcs11-tool >/dev/null; then
  echo "hsm: skipped: softhsm2, libengine-pkcs11-openssl or opensc is not installed"
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/tokens"
cat >"$dir/softhsm2.conf" <<CONF
directories.tokendir = $dir/tokens
objectstore.backend = file
log.level = ERROR
CONF
export SOFTHSM2_CONF=$dir/softhsm2.conf
pin=1234
softhsm2-util --init-token --free --label jwt-test --pin "$pin" --so-pin 5678 >/dev/null
tool() { pkcs11-tool --module "$module" --token-label jwt-test "$@" >/dev/null 2>&1; }
keys="rsa2048:rsa:2048:01 p256:EC:prime256v1:02 p384:EC:secp384r1:03 rsa1024:rsa:1024:04"
for key in $keys; do
  IFS=: read -r label kind size id <<<"$key"
  tool --login --pin "$pin" --keypairgen --key-type "$kind:$size" --id "$id" --label "$label"
done

# The test's own OpenSSL configuration: the default provider, and the PKCS#11
# engine over the token, logged in with the PIN.
cat >"$dir/openssl.cnf" <<CONF
openssl_conf = init
[init]
engines = engines
[engines]
pkcs11 = pkcs11
[pkcs11]
engine_id = pkcs11
dynamic_path = $engine
MODULE_PATH = $module
PIN = $pin
init = 0
CONF
export OPENSSL_CONF=$dir/openssl.cnf
# The public halves, exported beside the token as PEM (pkcs11-tool cannot
# export a P-384 public key).
for key in $keys; do
  label=${key%%:*}
  openssl pkey -engine pkcs11 -inform ENGINE -pubin -pubout \
    -in "pkcs11:token=jwt-test;object=$label;type=public" -out "$dir/${label}_public.pem" 2>/dev/null
done
JWT_HSM_DIR=$dir "$program"
"$python" "$(dirname "$0")/pyjwt_verify.py" "$dir"
