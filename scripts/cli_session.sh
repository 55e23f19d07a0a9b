#!/usr/bin/env bash
# cli_session.sh JWT: a short session with the jwt command-line tool, each
# command shown before it runs. JWT is the path of the built tool (for
# example build/gcc/programs/jwt). Mints an HS256 and an ES256 token, decodes
# one, verifies both and shows two refusals. The EC keys are the repository's
# test keys (tests/keys); the HMAC secret is made up fresh in a temporary
# directory and never shown.
set -euo pipefail
exec 2>&1 # refusals in order with the commands that caused them
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$root/tests/keys" keys

# The commands read as typed: `jwt` is the tool under test.
jwt() { "$tool" "$@"; }

step() {
  printf '$ %s\n' "$1"
  eval "$1"
}

step 'head -c 32 /dev/urandom > secret.key'
step 'hs=$(jwt encode --alg HS256 --key secret.key --iss example.org --sub alice role=admin --iat --exp +15m)'
step 'echo "$hs"'
step 'es=$(jwt encode --alg ES256 --key keys/ec256_private.pem --sub bob --aud api scopes='"'"'["read","write"]'"'"' --exp +1h)'
step 'echo "$es"'
echo
step 'jwt decode "$es"'
echo
step 'jwt verify --alg HS256 --key secret.key --iss example.org "$hs"'
step 'echo "$es" | jwt verify --alg ES256 --key keys/ec256_public.pem --aud api'
echo
echo '# An expired token, and a token checked against the wrong public key:'
step 'old=$(jwt encode --key secret.key --sub carol --exp -5m)'
step 'jwt verify --alg HS256 --key secret.key "$old" || echo "exit status $?"'
step 'jwt verify --alg ES256 --key keys/ec256b_public.pem "$es" || echo "exit status $?"'
