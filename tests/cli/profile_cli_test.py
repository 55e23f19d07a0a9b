#!/usr/bin/python3
"""jwt verify --profile: tokens of each kind minted by PyJWT, checked by the tool.

    profile_cli_test.py --tool BUILD/programs/jwt --keys tests/keys

A valid token of each kind passes under its profile; one broken rule per row
is refused with the rule named; a token of one kind is refused under another
kind's profile; the profile's options are checked before any input is read.
The runs go through cli_test.py's ToolTest, which fails on any printed key
material.
"""

import argparse
import json
import os
import sys
import time
import unittest

import jwt as pyjwt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_test  # noqa: E402
from cli_test import OK, REFUSED, USAGE, ToolTest  # noqa: E402

ISSUER = "https://auth.example.com"
RESOURCE = "https://api.example.com"
CLIENT = "client-1"
LOGOUT_EVENT = "http://schemas.openid.net/event/backchannel-logout"


def kinds(now):
    """Per kind: the profile's options, the "typ" and the valid claims."""
    return {
        "access-token": (["--aud", RESOURCE], "at+jwt", {
            "iss": ISSUER, "aud": RESOURCE, "sub": "5ba552d67", "client_id": "s6BhdRkqt3",
            "exp": now + 300, "iat": now - 5, "jti": "dbe39bf3a3ba4238", "scope": "read"}),
        "id-token": (["--client-id", CLIENT, "--nonce", "n-0S6_WzA2Mj"], "JWT", {
            "iss": ISSUER, "aud": CLIENT, "sub": "248289761001", "nonce": "n-0S6_WzA2Mj",
            "exp": now + 300, "iat": now - 5}),
        "logout": (["--client-id", CLIENT], "logout+jwt", {
            "iss": ISSUER, "aud": CLIENT, "sub": "248289761001", "iat": now - 5, "jti": "bWJq",
            "sid": "08a5019c", "events": {LOGOUT_EVENT: {}}}),
        "secevent": (["--aud", RESOURCE], "secevent+jwt", {
            "iss": ISSUER, "aud": RESOURCE, "iat": now - 5, "jti": "4d3559ec",
            "events": {"urn:ietf:params:event:SCIM:create": {"ref": "https://scim.example.com/U/1"}}}),
    }


class Profiles(ToolTest):
    def setUp(self):
        with open(self.key("ec256_private.pem"), "rb") as f:
            self.private = f.read()
        self.now = int(time.time())
        self.kinds = kinds(self.now)

    def mint(self, typ, claims):
        # PyJWT leaves out a "typ" given as None.
        headers = {"kid": "as-1", "typ": typ}
        token = pyjwt.encode(claims, self.private, algorithm="ES256", headers=headers)
        return token.decode() if isinstance(token, bytes) else token

    def verify(self, kind, token, *extra):
        options, _, _ = self.kinds[kind]
        return self.run_tool("verify", "--alg", "ES256", "--key", self.key("ec256_public.pem"),
                             "--profile", kind, "--iss", ISSUER, *options, *extra, token)

    def test_each_kind_passes_its_profile_only(self):
        for kind, (_, typ, claims) in self.kinds.items():
            token = self.mint(typ, claims)
            with self.subTest(kind=kind):
                status, out, err = self.verify(kind, token)
                self.assertEqual(status, OK, err)
                self.assertEqual(json.loads(out), claims)
            # Under every other kind's profile the token's "typ" is refused.
            for other in self.kinds:
                if other == kind:
                    continue
                with self.subTest(kind=kind, profile=other):
                    status, _, err = self.verify(other, token)
                    self.assertEqual(status, REFUSED, err)
                    self.assertIn("jwt: token refused: type mismatch (header: typ expected ",
                                  err)

    def test_broken_rules_are_named(self):
        n = self.now
        rows = [
            ("access-token", {"client_id": None},
             'client_id expected present, found absent'),
            ("access-token", {"sub": 7}, 'sub expected a string, found 7'),
            ("access-token", {"aud": "https://other.example.com"},
             'aud expected "https://api.example.com", found "https://other.example.com"'),
            ("id-token", {"nonce": "replayed"},
             'invalid nonce (claims: nonce expected "n-0S6_WzA2Mj", found "replayed"'),
            ("id-token", {"aud": [CLIENT, "api"]}, 'azp expected "client-1", found absent'),
            ("id-token", {"aud": [CLIENT, "api"], "azp": "api"},
             'invalid audience (claims: azp expected "client-1", found "api"'),
            ("id-token", {"exp": n - 100}, 'token expired (claims: exp expected'),
            ("logout", {"nonce": "n"}, 'invalid claim (claims: nonce expected absent'),
            ("logout", {"events": {"urn:other": {}}},
             'events expected an object whose member '
             '"http://schemas.openid.net/event/backchannel-logout" is an object'),
            ("logout", {"sid": None, "sub": None}, 'sid expected present, or "sub" present'),
            ("secevent", {"events": {}}, 'events expected an object of one or more members'),
            ("secevent", {"jti": None}, 'jti expected present, found absent'),
        ]
        for kind, change, message in rows:
            _, typ, claims = self.kinds[kind]
            changed = {k: v for k, v in {**claims, **change}.items() if v is not None}
            with self.subTest(kind=kind, change=change):
                status, _, err = self.verify(kind, self.mint(typ, changed))
                self.assertEqual(status, REFUSED, err)
                self.assertIn(message, err)
                self.assertEqual(err.count("\n"), 1, err)

    def test_token_without_typ(self):
        # A profile's "typ" is required, and no option the profile allows accepts
        # a token without one: the hint of plain verification is not given.
        _, _, claims = self.kinds["access-token"]
        status, _, err = self.verify("access-token", self.mint(None, claims))
        self.assertEqual(status, REFUSED, err)
        self.assertIn('jwt: token refused: missing type header (header: typ expected '
                      '"at+jwt", found absent', err)
        self.assertNotIn("--typ-optional", err)
        # An ID token may carry none.
        _, _, claims = self.kinds["id-token"]
        status, _, err = self.verify("id-token", self.mint(None, claims))
        self.assertEqual(status, OK, err)

    def test_more_issuers_and_audiences_widen_the_profile(self):
        _, typ, claims = self.kinds["access-token"]
        token = self.mint(typ, {**claims, "iss": "https://auth2.example.com",
                                "aud": "https://api2.example.com"})
        status, _, err = self.verify("access-token", token, "--iss", "https://auth2.example.com",
                                     "--aud", "https://api2.example.com")
        self.assertEqual(status, OK, err)
        status, _, err = self.verify("access-token", token)
        self.assertEqual(status, REFUSED, err)

    def test_usage_errors(self):
        key = ["verify", "--alg", "ES256", "--key", self.key("ec256_public.pem")]
        rows = [
            (["--profile", "saml", "--iss", ISSUER],
             'jwt: --profile takes access-token, id-token, logout or secevent, not "saml"'),
            (["--profile", "access-token", "--aud", RESOURCE],
             "jwt: --profile access-token needs --iss ISSUER"),
            (["--profile", "access-token", "--iss", ISSUER],
             "jwt: --profile access-token needs --aud AUDIENCE"),
            (["--profile", "secevent", "--iss", ISSUER, "--aud", RESOURCE, "--client-id", CLIENT],
             "jwt: --client-id goes with --profile id-token or logout"),
            (["--profile", "id-token", "--iss", ISSUER],
             "jwt: --profile id-token needs --client-id ID"),
            (["--profile", "logout", "--iss", ISSUER, "--client-id", CLIENT, "--aud", CLIENT],
             "jwt: --profile logout takes the audience from --client-id, not --aud"),
            (["--profile", "logout", "--iss", ISSUER, "--client-id", CLIENT, "--nonce", "n"],
             "jwt: --nonce goes with --profile id-token"),
            (["--profile", "access-token", "--iss", ISSUER, "--aud", RESOURCE, "--typ", "JWT"],
             'jwt: --profile access-token sets the accepted "typ": --typ and --typ-optional do '
             "not go with it"),
            (["--client-id", CLIENT], "jwt: --client-id and --nonce go with --profile"),
            (["--nonce", "n"], "jwt: --client-id and --nonce go with --profile"),
        ]
        for extra, message in rows:
            with self.subTest(extra=extra):
                # No token is given: the options are refused before input is read.
                status, _, err = self.run_tool(*key, *extra)
                self.assertEqual(status, USAGE, err)
                self.assertEqual(err, message + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--keys", required=True)
    cli_test.ARGS = parser.parse_args()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Profiles)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
