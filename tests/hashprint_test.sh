#!/usr/bin/env bash
# Checks hashprint's usage line, exit codes, three output lines, and that its
# hexadecimal digest equals an independent SHA-256 of the fixed signing input.
set -u
bin=$1
fail() { echo "FAIL: $*"; exit 1; }

out=$("$bin"); rc=$?
[ "$rc" -eq 1 ] || fail "no argument: exit $rc, expected 1"
[ "$out" = "Usage: hashprint digestname" ] || fail "no argument: output '$out'"

text='eyJhbGciOiJFUzI1NiIsInR5cCI6IkpXVCJ9.eyJpZCI6NywiaXNzIjoiand0LnRlc3QiLCJ0aW1lX3N0ciI6IjEwOjMwIERlYyAyMiwgMjAyNiIsIndoZXJlIjoiUG90c2RhbSJ9'
[ "${#text}" -eq 137 ] || fail "fixed text is ${#text} characters"
expected=$(printf '%s' "$text" | openssl dgst -sha256 -r | cut -d' ' -f1)

for arg in md5 sha256 anything; do
  "$bin" "$arg" >out.bin; rc=$?
  [ "$rc" -eq 0 ] || fail "$arg: exit $rc"
  [ "$(wc -l <out.bin)" -eq 3 ] || fail "$arg: not three lines"
  line1=$(sed -n 1p out.bin | LC_ALL=C cut -c1-5)
  [ "$line1" = "Dig: " ] || fail "$arg: line 1 '$line1'"
  # Line 1 carries at most the 32 raw digest bytes: 5 + 32 characters + newline.
  [ "$(head -n 1 out.bin | LC_ALL=C wc -c)" -le 38 ] || fail "$arg: line 1 too long"
  [ "$(sed -n 2p out.bin)" = "Dig: 32" ] || fail "$arg: line 2"
  [ "$(sed -n 3p out.bin)" = "Digest is: $expected" ] || fail "$arg: line 3 '$(sed -n 3p out.bin)' != $expected"
done
echo "hashprint_test: 4 checks passed"
