#!/usr/bin/python3
"""The jwt tool's messages for a mistaken command line and a refused token.

    messages_test.py --tool BUILD/programs/jwt --keys tests/keys

Each message must name what went wrong and what was meant: the mistyped
option and the closest real one, the subcommands, the option that accepts a
token without "typ", the kind of key given for an algorithm, why a key set
skipped the entry of a token's kid, and --timeout.
decode and verify must describe a malformed token in the same words. The
runs go through cli_test.py's ToolTest, which fails on any printed key
material.
"""

import argparse
import hashlib
import hmac
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_test  # noqa: E402
from cli_test import HMAC_SECRET, INPUT, OK, REFUSED, USAGE, ToolTest, b64url, raw_token  # noqa: E402


def hs256(header, payload):
    """A token over raw header and payload bytes, MACed with HMAC_SECRET."""
    signing_input = b64url(header) + "." + b64url(payload)
    mac = hmac.new(HMAC_SECRET, signing_input.encode(), hashlib.sha256).digest()
    return signing_input + "." + b64url(mac)


class Messages(ToolTest):
    def line(self, status, *args, **kw):
        """The one line on standard error of a run that ends with `status`."""
        got, _, err = self.run_tool(*args, **kw)
        self.assertEqual(got, status, f"jwt {' '.join(args)}: {err}")
        self.assertEqual(err.count("\n"), 1, err)
        self.assertNotIn("terminate called", err)
        return err.rstrip("\n")

    def test_unknown_option_names_it_and_the_closest(self):
        hs = ["--alg", "HS256", "--key", self.secret_file]
        token = self.encode("HS256", "sub=x")
        rows = [
            (["verify", *hs, "--typ-optinal", token],
             "jwt: unknown option --typ-optinal for verify (did you mean --typ-optional?)"),
            # The value after "=" is no part of the name.
            (["verify", *hs, "--timeuot=5s", token],
             "jwt: unknown option --timeuot for verify (did you mean --timeout?)"),
            # Two letters swapped; a required option mistyped is named, not missing.
            (["encode", *hs, "--kdi", "k1"], "jwt: unknown option --kdi for encode (did you mean --kid?)"),
            (["verify", "--lag", "HS256", "--key", self.secret_file, token],
             "jwt: unknown option --lag for verify (did you mean --alg?)"),
            (["key", "--jwsk", self.key("ec256_public.pem")],
             "jwt: unknown option --jwsk for key (did you mean --jwks?)"),
            (["--verison"], "jwt: unknown option --verison (did you mean --version?)"),
            # Nothing near: no guess.
            (["encode", *hs, "--verbose"], "jwt: unknown option --verbose for encode"),
        ]
        for args, message in rows:
            with self.subTest(args=args):
                self.assertEqual(self.line(USAGE, *args), message)

    def test_unknown_subcommand_lists_the_subcommands(self):
        listed = ": the subcommands are encode, decode, verify, key, jws, dpop, encrypt, decrypt"
        for args, message in [
                (["verfy", "x"], 'jwt: unknown subcommand "verfy" (did you mean verify?)' + listed),
                (["sign"], 'jwt: unknown subcommand "sign"' + listed),
                (["\x1b[2J"], 'jwt: unknown subcommand "\\x1b[2J"' + listed)]:
            with self.subTest(args=args):
                self.assertEqual(self.line(USAGE, *args), message)
        self.fails(USAGE, "jwt: A subcommand is required\n")

    def test_token_without_typ_is_not_called_malformed(self):
        hs = ["verify", "--alg", "HS256", "--key", self.secret_file]
        untyped = hs256(b'{"alg":"HS256","kid":"k1"}', b'{"sub":"x"}')
        message = self.line(REFUSED, *hs, untyped)
        self.assertEqual(message, 'jwt: token refused: missing type header (header: typ expected '
                         '"JWT", found absent; alg HS256, kid "k1"): the token is not malformed, '
                         'its header has no "typ" member, which --typ-optional accepts')
        self.ok(*hs, "--typ-optional", untyped)
        # Another type is refused as such, neither malformed nor helped by --typ-optional.
        typed = hs256(b'{"alg":"HS256","typ":"at+jwt"}', b'{"sub":"x"}')
        self.assertEqual(self.line(REFUSED, *hs, "--typ-optional", typed),
                         'jwt: token refused: type mismatch (header: typ expected "JWT", found '
                         '"at+jwt"; alg HS256)')

    def test_decode_and_verify_describe_a_malformed_token_alike(self):
        header = b'{"alg":"HS256","typ":"JWT"}'
        rows = [
            ("abc", "signature format is incorrect (split: expected three segments separated by "
             "two dots, found no dot)"),
            ("abc.def", "found one dot)"),
            (b64url(b"[1]") + ".e30.sig", "missing algorithm header (header: expected a JSON "
             "object, found JSON array)"),
            (b64url(b'{"alg":1') + ".e30.sig", "json parse failed (header: expected one JSON "
             "object, found not JSON)"),
            (b64url(header) + "=.e30.sig", "segment not canonical Base64URL (header: expected "
             "canonical unpadded Base64URL)"),
            # Past a genuine MAC: the payload's faults.
            (hs256(header, b"[1]"), "json parse failed (payload: expected one JSON object, "
             "found JSON array; alg HS256)"),
            (hs256(header, b"[" * 300), "found JSON nested deeper than 256 levels; alg HS256)"),
            (hs256(header, b'{"a":"\xff"}'), "found not JSON; alg HS256)"),
            (hs256(header, b'{"a":1,"A":2}'), "duplicate claims (payload: expected claim names "
             "distinct ignoring ASCII case; alg HS256)"),
        ]
        verify = ["verify", "--alg", "HS256", "--key", self.secret_file]
        for token, message in rows:
            with self.subTest(token=token[:40]):
                by_verify = self.line(REFUSED, *verify, token)
                self.assertTrue(by_verify.startswith("jwt: malformed token: "), by_verify)
                self.assertTrue(by_verify.endswith(message), by_verify)
                if "duplicate claims" in message or "canonical" in message:
                    # decode shows such a token, with verify's verdict as a note.
                    note = message.split(" (", 1)[0]
                    self.assertIn("jwt verify refuses this token whatever the key: " + note,
                                  self.ok("decode", token))
                    continue
                self.assertEqual(self.line(REFUSED, "decode", token), by_verify)
                self.assertEqual(self.line(REFUSED, "decode", "--json", token), by_verify)

    def test_key_of_another_kind_is_named(self):
        es = self.encode("ES256", "sub=x")
        rs = self.encode("RS256", "sub=x")
        rows = [
            (REFUSED, ["verify", "--alg", "ES256", "--key", self.key("rsa2048_public.pem"), es],
             'found an RSA key, which cannot verify "ES256"; alg ES256)'),
            (REFUSED, ["verify", "--alg", "RS256", "--key", self.key("ec256_public.pem"), rs],
             'found an EC P-256 key, which cannot verify "RS256"; alg RS256)'),
            (INPUT, ["encode", "--alg", "ES256", "--key", self.key("rsa2048_private.pem")],
             "signing failed; it holds an RSA key, and ES256 signs with an EC private key on P-256"),
            (INPUT, ["encode", "--alg", "PS256", "--key", self.key("ed25519_private.pem")],
             "signing failed; it holds an Ed25519 key, and PS256 signs with an RSA or RSA-PSS "
             "private key of 2048 bits or more"),
        ]
        for status, args, message in rows:
            with self.subTest(args=args[:3]):
                self.assertTrue(self.line(status, *args).endswith(message))

    def test_kid_of_a_skipped_entry_says_why(self):
        public = json.loads(self.ok("key", self.key("rsa2048_public.pem")))
        jwks = self.path("skips.jwks", json.dumps({"keys": [
            public, {"kty": "RSA", "kid": "small", "n": "AQAB" * 10, "e": "AQAB"},
            {"kty": "XYZ", "kid": "future"}]}))
        verify = ["verify", "--alg", "RS256", "--jwks", jwks]
        expected = ('jwt: token refused: no key for kid (key: kid expected a key with this kid '
                    'that verifies "RS256", found {found}; alg RS256, kid "{kid}")')
        for kid, found in [("small", "an entry skipped: RSA modulus too small"),
                           ("future", "an entry skipped: unsupported key type"),
                           ("other", '"other"')]:
            with self.subTest(kid=kid):
                token = self.encode("RS256", "sub=x", "--kid", kid)
                self.assertEqual(self.line(REFUSED, *verify, token),
                                 expected.format(found=found, kid=kid))

    def test_timeouts_are_checked_and_named(self):
        token = self.encode("HS256", "sub=x")
        # Refused before any fetch: no server is needed, the port is closed.
        jwks = ["verify", "--alg", "HS256", "--jwks", "https://127.0.0.1:1/jwks", token]
        rows = [
            (["--timeout", "0"], 'jwt: --timeout "0": a timeout must be longer than 0 seconds'),
            (["--timeout", "0s"], 'jwt: --timeout "0s": a timeout must be longer than 0 seconds'),
            (["--connect-timeout", "0m"],
             'jwt: --connect-timeout "0m": a timeout must be longer than 0 seconds'),
            # Beyond 64 bits of milliseconds: refused, never wrapped to a short timeout.
            (["--timeout", "9223372036854776s"], 'jwt: --timeout "9223372036854776s" is too large'),
            (["--timeout", "99999999999999999999"],
             'jwt: --timeout "99999999999999999999" is too large'),
            (["--timeout", "soon"], 'jwt: --timeout "soon": expected seconds, or a count with a '
             "unit such as 30s, 5m, 1h"),
        ]
        for extra, message in rows:
            with self.subTest(extra=extra):
                self.assertEqual(self.line(USAGE, *jwks, *extra), message)
        # A long timeout that 32 bits of milliseconds would wrap is kept: the
        # closed port fails the fetch, not the option.
        fetch = self.line(INPUT, *jwks, "--timeout", "4294968s", "--connect-timeout", "4294968")
        self.assertIn('cannot fetch the JWK Set at "https://127.0.0.1:1/jwks"', fetch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--keys", required=True)
    cli_test.ARGS = parser.parse_args()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Messages)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
