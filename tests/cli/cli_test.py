#!/usr/bin/python3
"""Tests of the jwt command-line tool, run as a subprocess.

    cli_test.py --tool BUILD/programs/jwt --keys tests/keys --session scripts/cli_session.sh GROUP

GROUP is one of encode, decode, verify, errors, peer, session (one ctest entry
each). PyJWT (Debian's python3-jwt, with python3-cryptography) is the peer
that mints tokens for the tool and checks the tool's tokens; without it the
tests fail rather than skip.

Every run of the tool is checked for the test secrets and the private key
material: nothing the tool prints may contain a key.
"""

import argparse
import base64
import hashlib
import hmac
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import jwt as pyjwt  # PyJWT
except ImportError as e:  # a missing peer is a failure, not a skip
    sys.exit(f"cli_test: PyJWT is required (Debian: python3-jwt): {e}")

ARGS = None

# Exit statuses of the tool (docs/cli.md).
OK, REFUSED, USAGE, INPUT = 0, 1, 2, 3

HMAC_SECRET = b"cli-test-hmac-secret:\x00\xff binary bytes, never printed"
OTHER_SECRET = b"another-secret-for-wrong-key-cases"

# Fixture keys of tests/keys for each algorithm: (signing key, verification key).
PEM_KEYS = {
    "RS256": ("rsa2048_private.pem", "rsa2048_public.pem"),
    "RS384": ("rsa2048_private.pem", "rsa2048_public.pem"),
    "RS512": ("rsa2048_private.pem", "rsa2048_public.pem"),
    "ES256": ("ec256_private.pem", "ec256_public.pem"),
    "ES384": ("ec384_private.pem", "ec384_public.pem"),
    "ES512": ("ec521_private.pem", "ec521_public.pem"),
    "PS256": ("rsa2048_private.pem", "rsa2048_public.pem"),
    "PS384": ("rsa2048_private.pem", "rsa2048_public.pem"),
    "PS512": ("rsa2048_private.pem", "rsa2048_public.pem"),
    "EdDSA": ("ed448_private.pem", "ed448_public.pem"),
    "ES256K": ("secp256k1_private.pem", "secp256k1_public.pem"),
    "Ed25519": ("ed25519_private.pem", "ed25519_public.pem"),
    "Ed448": ("ed448_private.pem", "ed448_public.pem"),
}
WRONG_PUBLIC = {"RS": "rsa2048b_public.pem", "ES256": "ec256b_public.pem"}
HMAC_ALGS = ["HS256", "HS384", "HS512"]
ALL_ALGS = HMAC_ALGS + list(PEM_KEYS)
# PyJWT 2.6 knows EdDSA but not the names bound to one curve (RFC 9864).
PEER_ALGS = [alg for alg in ALL_ALGS if alg not in ("Ed25519", "Ed448")]


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def raw_token(header, payload, signature=""):
    """A compact token from JSON texts (or values), signed or not."""
    def seg(part):
        text = part if isinstance(part, (str, bytes)) else json.dumps(part)
        return b64url(text.encode() if isinstance(text, str) else text)
    return f"{seg(header)}.{seg(payload)}.{signature}"


class ToolTest(unittest.TestCase):
    """Runs the tool and holds the key files of one test."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.secret_file = cls.path("hmac.key", HMAC_SECRET)
        cls.other_secret_file = cls.path("other.key", OTHER_SECRET)
        # Lines of private key material that must never be printed.
        cls.forbidden = [HMAC_SECRET, OTHER_SECRET]
        for name in os.listdir(ARGS.keys):
            if "private" in name:
                with open(os.path.join(ARGS.keys, name), "rb") as f:
                    lines = f.read().splitlines()
                cls.forbidden += [line for line in lines[1:-1] if len(line) >= 40]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def path(cls, name, content=None):
        p = os.path.join(cls.tmp.name, name)
        if content is not None:
            with open(p, "wb") as f:
                f.write(content.encode() if isinstance(content, str) else content)
        return p

    @staticmethod
    def key(name):
        return os.path.join(ARGS.keys, name)

    def run_tool(self, *args, stdin=b"", env=None):
        """(status, stdout, stderr) of one run; fails on any printed key material."""
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("JWT_")}
        full_env.update(env or {})
        proc = subprocess.run([ARGS.tool, *args], input=stdin, capture_output=True,
                              env=full_env, timeout=60)
        # Under the sanitizers a report must fail the test whatever the status.
        self.assertNotRegex(proc.stderr, rb"Sanitizer|runtime error:",
                            proc.stderr.decode(errors="replace"))
        for secret in self.forbidden:
            self.assertNotIn(secret, proc.stdout + proc.stderr,
                             f"key material printed by jwt {' '.join(args)}")
        return (proc.returncode, proc.stdout.decode(errors="replace"),
                proc.stderr.decode(errors="replace"))

    def ok(self, *args, **kw):
        status, out, err = self.run_tool(*args, **kw)
        self.assertEqual(status, OK, f"jwt {' '.join(args)}: {err}")
        return out

    def fails(self, status, message, *args, **kw):
        """Runs, expects `status` and a single stderr line containing `message`."""
        got, out, err = self.run_tool(*args, **kw)
        self.assertEqual(got, status, f"jwt {' '.join(args)}: {err}")
        self.assertIn(message, err)
        self.assertNotIn("terminate called", err)
        return out, err

    def encode(self, alg, *claims, key=None):
        if key is None:
            key = self.secret_file if alg.startswith("HS") else self.key(PEM_KEYS[alg][0])
        return self.ok("encode", "--alg", alg, "--key", key, *claims).strip()

    def verification_key(self, alg):
        return self.secret_file if alg.startswith("HS") else self.key(PEM_KEYS[alg][1])

    def peer_key(self, alg, private):
        if alg.startswith("HS"):
            return HMAC_SECRET
        with open(self.key(PEM_KEYS[alg][0 if private else 1]), "rb") as f:
            return f.read()


class Encode(ToolTest):
    def test_round_trip_every_algorithm(self):
        claims = ["sub=alice", "admin=true", "n=5", "--iss", "example.org"]
        for alg in ALL_ALGS:
            with self.subTest(alg=alg):
                token = self.encode(alg, *claims)
                self.assertRegex(token, r"^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$")
                out = self.ok("verify", "--alg", alg, "--key", self.verification_key(alg), token)
                self.assertEqual(json.loads(out),
                                 {"sub": "alice", "admin": True, "n": 5, "iss": "example.org"})
                header = pyjwt.get_unverified_header(token)
                self.assertEqual(header, {"alg": alg, "typ": "JWT"})

    def test_traditional_private_keys_sign(self):
        for alg, name in [("RS256", "rsa2048_private_traditional.pem"),
                          ("ES256", "ec256_private_traditional.pem")]:
            with self.subTest(alg=alg):
                token = self.encode(alg, "sub=x", key=self.key(name))
                self.ok("verify", "--alg", alg, "--key", self.verification_key(alg), token)

    def test_certificate_verifies_with_its_public_key(self):
        token = self.encode("RS256", "sub=x")
        self.ok("verify", "--alg", "RS256", "--key", self.key("rsa2048_cert.pem"), token)
        self.fails(REFUSED, "verification failed", "verify", "--alg", "RS256", "--key",
                   self.key("rsa2048_cert.pem"),
                   self.encode("RS256", "sub=x", key=self.key("rsa2048b_private.pem")))

    def test_claim_values_are_json_typed(self):
        token = self.encode("HS256", "n=5", "neg=-3", "f=1.5", "t=true", "z=null", "arr=[1,\"a\"]",
                            'obj={"role":"admin"}', "s=alice", 'q="x"', "e=", "eq=a=b", "lz=007")
        claims = pyjwt.decode(token, HMAC_SECRET, algorithms=["HS256"])
        self.assertEqual(claims, {"n": 5, "neg": -3, "f": 1.5, "t": True, "z": None,
                                  "arr": [1, "a"], "obj": {"role": "admin"}, "s": "alice",
                                  "q": '"x"', "e": "", "eq": "a=b", "lz": "007"})

    def test_claims_json_text_and_file(self):
        doc = {"sub": "bob", "roles": ["a", "b"], "n": {"deep": [1, 2]}}
        token = self.encode("HS256", "--claims-json", json.dumps(doc), "extra=1")
        self.assertEqual(pyjwt.decode(token, HMAC_SECRET, algorithms=["HS256"]),
                         dict(doc, extra=1))
        claims_file = self.path("claims.json", json.dumps(doc))
        token = self.encode("HS256", "--claims-json", "@" + claims_file)
        self.assertEqual(pyjwt.decode(token, HMAC_SECRET, algorithms=["HS256"]), doc)

    def test_registered_shortcuts(self):
        before = int(time.time())
        token = self.encode("HS256", "--iss", "i", "--sub", "s", "--aud", "a", "--jti", "j",
                            "--iat", "--exp", "+15m", "--nbf", "-30s")
        after = int(time.time())
        claims = pyjwt.decode(token, HMAC_SECRET, algorithms=["HS256"], audience="a")
        self.assertEqual({k: claims[k] for k in ("iss", "sub", "aud", "jti")},
                         {"iss": "i", "sub": "s", "aud": "a", "jti": "j"})
        self.assertTrue(before <= claims["iat"] <= after)
        self.assertTrue(before + 900 <= claims["exp"] <= after + 900)
        self.assertTrue(before - 30 <= claims["nbf"] <= after - 30)
        for option, text, seconds in [("--exp", "+1h", 3600), ("--exp", "+7d", 604800),
                                      ("--nbf", "+90", 90), ("--exp", "4102444800", None)]:
            with self.subTest(text=text):
                now = int(time.time())
                token = self.encode("HS256", option, text)
                value = pyjwt.decode(token, options={"verify_signature": False})[option[2:]]
                if seconds is None:
                    self.assertEqual(value, int(text))
                else:
                    self.assertTrue(now + seconds <= value <= now + seconds + 2)

    def test_every_key_source_gives_the_same_token(self):
        secret = b"shared-text-secret"
        self.forbidden.append(secret)
        file_token = self.encode("HS256", "sub=x", key=self.path("text.key", secret))
        env_token = self.ok("encode", "--secret-env", "JWT_KEY", "sub=x",
                            env={"JWT_KEY": secret.decode()}).strip()
        stdin_token = self.ok("encode", "--secret-stdin", "sub=x", stdin=secret).strip()
        # One final newline on standard input is not part of the secret.
        echo_token = self.ok("encode", "--secret-stdin", "sub=x", stdin=secret + b"\n").strip()
        self.assertEqual({env_token, stdin_token, echo_token}, {file_token})
        self.assertEqual(pyjwt.decode(file_token, secret, algorithms=["HS256"]), {"sub": "x"})

    def test_key_file_bytes_are_used_exactly(self):
        secret = b"echoed-secret"
        self.forbidden.append(secret)
        status, out, err = self.run_tool("encode", "--key", self.path("echo.key", secret + b"\n"),
                                         "sub=x")
        self.assertEqual(status, OK)
        pyjwt.decode(out.strip(), secret + b"\n", algorithms=["HS256"])
        self.assertIn("final newline", err)  # a hint, without the key
        # Binary secrets are taken byte for byte.
        token = self.encode("HS512", "sub=x")
        pyjwt.decode(token, HMAC_SECRET, algorithms=["HS512"])

    def test_none_algorithm(self):
        token = self.ok("encode", "--alg", "none", "sub=x").strip()
        self.assertTrue(token.endswith("."))
        self.assertEqual(pyjwt.decode(token, options={"verify_signature": False}), {"sub": "x"})
        self.fails(USAGE, "the none algorithm signs with no key",
                   "encode", "--alg", "none", "--key", self.secret_file)

    def test_no_claims_gives_an_empty_object(self):
        token = self.encode("HS256")
        self.assertEqual(token.split(".")[1], "e30")

    def test_header_members(self):
        token = self.encode("ES256", "sub=x", "--kid", "2024-06", "--header", "x5t=abc",
                            "--header", 'jwk={"kty":"EC"}', "--header", "n=5", "--typ", "at+jwt")
        self.assertEqual(pyjwt.get_unverified_header(token),
                         {"alg": "ES256", "kid": "2024-06", "x5t": "abc", "jwk": {"kty": "EC"},
                          "n": 5, "typ": "at+jwt"})
        # Members in byte order of their names, as the library renders them.
        self.assertEqual(base64.urlsafe_b64decode(token.split(".")[0] + "=="),
                         b'{"alg":"ES256","jwk":{"kty":"EC"},"kid":"2024-06","n":5,'
                         b'"typ":"at+jwt","x5t":"abc"}')
        self.assertEqual(pyjwt.decode(token, self.peer_key("ES256", False), algorithms=["ES256"]),
                         {"sub": "x"})
        untyped = self.encode("HS256", "--no-typ", "--header", "KID=upper")
        self.assertEqual(pyjwt.get_unverified_header(untyped), {"alg": "HS256", "KID": "upper"})
        typed = self.encode("HS256", "--header", "typ=dpop+jwt")
        self.assertEqual(pyjwt.get_unverified_header(typed), {"alg": "HS256", "typ": "dpop+jwt"})
        # Without the options the header is exactly as before.
        self.assertEqual(self.encode("HS256").split(".")[0], "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9")


class Decode(ToolTest):
    def test_output_of_a_peer_token(self):
        token = pyjwt.encode({"sub": "alice", "exp": 4102444800, "nbf": 946684800,
                              "iat": 946684800, "roles": ["a"]},
                             HMAC_SECRET, algorithm="HS256", headers={"kid": "k1"})
        out = self.ok("decode", token)
        expected_start = (
            'Header:\n{\n  "alg": "HS256",\n  "kid": "k1",\n  "typ": "JWT"\n}\n\n'
            'Claims:\n{\n  "exp": 4102444800,\n  "iat": 946684800,\n  "nbf": 946684800,\n'
            '  "roles": [\n    "a"\n  ],\n  "sub": "alice"\n}\n\n'
            "Times (UTC):\n")
        self.assertTrue(out.startswith(expected_start), out)
        self.assertRegex(out, r"\n  exp  2100-01-01T00:00:00Z  in \d+d( \d+h)?\n")
        self.assertRegex(out, r"\n  nbf  2000-01-01T00:00:00Z  \d+d( \d+h)? ago\n")
        self.assertRegex(out, r"\n  iat  2000-01-01T00:00:00Z  \d+d( \d+h)? ago\n")
        self.assertIn("\nSignature: 43 characters\n", out)
        self.assertIn("NOT VERIFIED", out)

    def test_standard_input(self):
        token = self.encode("ES256", "sub=x")
        from_arg = self.ok("decode", token)
        self.assertEqual(self.ok("decode", stdin=(token + "\n").encode()), from_arg)
        self.assertEqual(self.ok("decode", "-", stdin=token.encode()), from_arg)

    def test_tokens_that_verify_would_refuse(self):
        expired = self.encode("HS256", "--exp", "-1h")
        out = self.ok("decode", expired)
        self.assertRegex(out, r"exp  \S+Z  1h ago")
        # Unknown algorithm, no "typ", bad signature: still shown.
        for token, note in [
                (raw_token({"alg": "HS999", "typ": "JWT"}, {"a": 1}, "sig"),
                 "Note: jwt verify refuses this token whatever the key: unsupported algorithm."),
                (raw_token({"alg": "HS256"}, {"a": 1}, "sig"),
                 "Note: jwt verify refuses this token whatever the key: missing type header."),
                (raw_token({"alg": "none"}, {"a": 1}),
                 "Note: the token is unsigned (alg none); jwt verify never accepts it."),
                (raw_token({"alg": "HS256", "typ": "JWT"}, {"a": 1, "A": 2}, "sig"),
                 "Note: jwt verify refuses this token whatever the key: duplicate claims."),
        ]:
            with self.subTest(note=note):
                out = self.ok("decode", token)
                self.assertIn(note, out)
                self.assertIn('"a": 1', out)
                self.assertIn("NOT VERIFIED", out)

    def test_times_that_are_not_dates(self):
        out = self.ok("decode", raw_token({"alg": "HS256", "typ": "JWT"},
                                          {"exp": "soon", "nbf": 1e300, "iat": 1.5}, "s"))
        self.assertIn("  exp  not a NumericDate\n", out)
        # Beyond 64 bits the library takes a date for the far future.
        self.assertIn("  nbf  beyond the year 9999\n", out)
        self.assertIn("  iat  1970-01-01T00:00:01Z  ", out)
        out = self.ok("decode", raw_token({"alg": "HS256", "typ": "JWT"},
                                          {"exp": 2 ** 63, "nbf": 1e300}, "s"))
        self.assertIn("  exp  beyond the year 9999\n", out)
        self.assertIn("  nbf  beyond the year 9999\n", out)
        out = self.ok("decode", raw_token({"alg": "HS256", "typ": "JWT"}, {"exp": -1e300}, "s"))
        self.assertIn("  exp  before the year 0000\n", out)

    def test_token_on_standard_input_beyond_the_limit(self):
        # A token is refused (status 1), not an unusable input named on the command line.
        big = b"a" * (16 * 1024 * 1024 + 1)
        for args in (["decode"], ["verify", "--alg", "HS256", "--key", self.secret_file]):
            with self.subTest(args=args):
                self.fails(REFUSED, "jwt: token refused: the token on standard input is larger "
                           "than 16777216 bytes", *args, stdin=big)

    def test_key_file_with_text_before_the_block(self):
        # The library skips text before a PEM block, and so does the tool.
        for alg in ("RS256", "ES256"):
            with self.subTest(alg=alg):
                keys = []
                for private in (True, False):
                    with open(self.key(PEM_KEYS[alg][0 if private else 1]), "rb") as f:
                        keys.append(self.path(f"{alg}-{private}-commented.pem",
                                              b"Subject: test key\n" + f.read()))
                token = self.ok("encode", "--alg", alg, "--key", keys[0], "sub=x").strip()
                self.assertEqual(json.loads(self.ok("verify", "--alg", alg, "--key", keys[1],
                                                    token)), {"sub": "x"})
        # Such text is not an HMAC secret either.
        commented = self.path("commented-public.pem", b"note\n" + open(
            self.key("ec256_public.pem"), "rb").read())
        self.fails(INPUT, "holds a PEM key, but HS256 signs with a shared secret",
                   "encode", "--alg", "HS256", "--key", commented)

    def test_malformed_tokens(self):
        header = b64url(b'{"alg":"HS256","typ":"JWT"}')
        rows = [
            ("abc", "malformed token: signature format is incorrect (split: expected three "
             "segments separated by two dots, found no dot)"),
            ("a.b", "found one dot"),
            ("abc.def.ghi", "malformed token: json parse failed (header: expected one JSON "
             "object, found not JSON)"),
            (header + ".%%%.x", "malformed token: segment not canonical Base64URL (payload: "
             "expected canonical unpadded Base64URL; alg HS256)"),
            (header + "." + b64url(b"[1]") + ".x", "malformed token: json parse failed (payload: "
             "expected one JSON object, found JSON array; alg HS256)"),
            (b64url(b'"x"') + ".e30.x", "malformed token: missing algorithm header (header: "
             "expected a JSON object, found JSON string)"),
            (header + "." + b64url(b"[" * 300) + ".x", "found JSON nested deeper than 256 levels"),
            (header + "." + b64url(b'{"a":"\xff"}') + ".x", "(payload: expected one JSON object, "
             "found not JSON; alg HS256)"),
        ]
        for token, message in rows:
            with self.subTest(token=token[:40]):
                out, err = self.fails(REFUSED, message, "decode", token)
                self.assertEqual(err.count("\n"), 1, err)
        # Far deeper nesting, on standard input (too long for an argument).
        deep = header + "." + b64url(b"[" * 1000000) + ".x"
        self.fails(REFUSED, "nested deeper than 256 levels", "decode", stdin=deep.encode())
        # The part that decodes is still shown.
        out, _ = self.fails(REFUSED, "payload", "decode", header + "." + b64url(b"[1]") + ".x")
        self.assertIn('"alg": "HS256"', out)

    def test_hostile_text_is_escaped(self):
        token = raw_token({"alg": "HS256", "typ": "JWT", "x": "\x1b]0;title\x07"},
                          {"name": "\x1b[31mred\x1b[0m caf\u00e9", "\x1b": 1}, "sig")
        status, out, _ = self.run_tool("decode", token)
        self.assertEqual(status, OK)
        self.assertNotIn("\x1b", out)
        self.assertNotIn("\x07", out)
        self.assertIn("\\u001b[31mred\\u001b[0m caf\\u00e9", out)


class Verify(ToolTest):
    def test_valid_token_prints_its_claims(self):
        token = self.encode("ES384", "sub=alice", "--iss", "me", "--aud", "api", "--exp", "+1h")
        out = self.ok("verify", "--alg", "ES384", "--key", self.verification_key("ES384"),
                      "--iss", "me", "--aud", "api", token)
        claims = json.loads(out)
        self.assertEqual({k: claims[k] for k in ("sub", "iss", "aud")},
                         {"sub": "alice", "iss": "me", "aud": "api"})
        self.assertTrue(out.startswith("{\n  \"aud\": \"api\",\n"))  # indented JSON

    def refused(self, message, *args, **kw):
        out, err = self.fails(REFUSED, "jwt: token refused: " + message, "verify", *args, **kw)
        self.assertEqual(out, "")
        self.assertEqual(err.count("\n"), 1, err)
        return err

    def test_claim_refusals(self):
        hs = ["--alg", "HS256", "--key", self.secret_file]
        expired = self.encode("HS256", "--exp", "-10m")
        err = self.refused("token expired (claims: exp expected a NumericDate no earlier than ",
                           *hs, expired)
        self.assertRegex(err, r"found \d+ \(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ, 10m( \d+s)? ago\); "
                         r"alg HS256\)\n$")
        self.ok("verify", *hs, "--leeway", "11m", expired)
        self.ok("verify", *hs, "--no-claims", expired)

        immature = self.encode("HS256", "--nbf", "+1h")
        err = self.refused("immature signature (claims: nbf expected a NumericDate no later than ",
                           *hs, immature)
        self.assertRegex(err, r"found \d+ \(\S+Z, in (59m \d+s|1h)\)")
        self.ok("verify", *hs, "--leeway", "3601", immature)

        token = self.encode("HS256", "--iss", "alice", "--aud", "api")
        self.refused('invalid issuer (claims: iss expected "bob", found "alice"; alg HS256)',
                     *hs, "--iss", "bob", token)
        self.refused('invalid issuer (claims: iss expected "alic", found "alice"; alg HS256)',
                     *hs, "--iss", "alic", token)
        self.refused('invalid audience (claims: aud expected "web", found "api"; alg HS256)',
                     *hs, "--aud", "web", token)
        self.refused('invalid audience (claims: aud expected "x", found absent; alg HS256)',
                     *hs, "--aud", "x", self.encode("HS256"))
        self.ok("verify", *hs, "--iss", "alice", "--aud", "api", token)
        # The token's value is shown on the same single line, short and escaped.
        odd = self.encode("HS256", "--claims-json", json.dumps({"iss": {"x": ["\x1b"] * 50}}))
        err = self.refused('invalid issuer (claims: iss expected "a", found {"x":["\\u001b",',
                           *hs, "--iss", "a", odd)
        self.assertLess(len(err), 200)
        self.ok("verify", *hs, "--iss", "bob", "--no-claims", token)

    def test_claim_policy_options(self):
        hs = ["--alg", "HS256", "--key", self.secret_file]
        token = self.encode("HS256", "--sub", "alice", "--iss", "b.org", "--aud", "api", "--iat",
                            "--exp", "+1h")
        # --iss and --aud repeat: any one accepted value passes.
        self.ok("verify", *hs, "--iss", "a.org", "--iss", "b.org", "--aud", "web", "--aud", "api",
                token)
        self.refused('invalid issuer (claims: iss expected one of "a.org", "c.org", found "b.org"',
                     *hs, "--iss", "a.org", "--iss", "c.org", token)
        self.ok("verify", *hs, "--sub", "alice", token)
        self.refused('invalid subject (claims: sub expected "bob", found "alice"; alg HS256)',
                     *hs, "--sub", "bob", token)
        self.ok("verify", *hs, "--require", "exp", "--require", "SUB", token)
        self.refused('missing required claim (claims: jti expected present, found absent, as '
                     'is "nbf"; alg HS256)', *hs, "--require", "exp",
                     "--require", "jti", "--require", "nbf", token)
        self.ok("verify", *hs, "--max-age", "5m", token)
        old = self.encode("HS256", "--claims-json", json.dumps({"iat": int(time.time()) - 7200}))
        err = self.refused("token too old (claims: iat expected a NumericDate no earlier than ",
                           *hs, "--max-age", "1h", old)
        self.assertRegex(err, r"found \d+ \(\S+Z, 2h( \d+s)? ago\)")
        self.ok("verify", *hs, "--max-age", "3h", old)
        self.refused('invalid issued-at time (claims: iat expected a NumericDate no later than ',
                     *hs, "--max-age", "1h",
                     self.encode("HS256"))
        # --strict-aud: without --aud, a token naming an audience is refused.
        self.ok("verify", *hs, token)
        self.refused("invalid audience", *hs, "--strict-aud", token)
        self.ok("verify", *hs, "--strict-aud", self.encode("HS256", "--sub", "x"))
        self.ok("verify", *hs, "--strict-aud", "--aud", "api", token)
        self.fails(USAGE, '--max-age "soon": expected seconds', "verify", *hs, "--max-age", "soon",
                   token)

    def test_json_output(self):
        hs = ["--alg", "HS256", "--key", self.secret_file]
        token = self.encode("HS256", "--sub", "alice", "--kid", "k1")
        report = json.loads(self.ok("verify", *hs, "--json", token))
        self.assertEqual(report, {"valid": True, "error": None, "detail": None,
                                  "header": {"alg": "HS256", "typ": "JWT", "kid": "k1"},
                                  "claims": {"sub": "alice"}})
        # A refused token: the verdict and reason on standard output, the
        # line on standard error, status 1.
        status, out, err = self.run_tool("verify", *hs, "--json", "--sub", "bob", token)
        self.assertEqual(status, REFUSED)
        report = json.loads(out)
        self.assertFalse(report["valid"])
        self.assertEqual(report["error"], "invalid subject")
        self.assertEqual(report["detail"], 'claims: sub expected "bob", found "alice"; alg HS256, '
                         'kid "k1"')
        self.assertEqual(report["claims"], {"sub": "alice"})
        self.assertIn("jwt: token refused: invalid subject", err)
        # A forgery's claims are never read, so there are none to show.
        forged = token.rsplit(".", 1)[0] + ".AAAA"
        status, out, _ = self.run_tool("verify", *hs, "--json", forged)
        report = json.loads(out)
        self.assertEqual((status, report["valid"], report["error"], report["claims"]),
                         (REFUSED, False, "invalid signature", None))
        self.assertEqual(report["header"]["kid"], "k1")
        # decode --json: what the token carries, nothing verified.
        report = json.loads(self.ok("decode", "--json", token))
        self.assertEqual(report["header"], {"alg": "HS256", "typ": "JWT", "kid": "k1"})
        self.assertEqual(report["claims"], {"sub": "alice"})
        self.assertEqual((report["verified"], report["error"], report["note"]), (False, None, None))
        self.assertEqual(report["signature_length"], 43)
        status, out, err = self.run_tool("decode", "--json", "a.b")
        self.assertEqual(status, REFUSED)
        self.assertEqual(json.loads(out)["header"], None)
        self.assertIn("jwt: malformed token: signature format is incorrect (split: expected three "
                      "segments separated by two dots, found one dot)", err)
        note = json.loads(self.ok("decode", "--json", raw_token({"alg": "none"}, {"a": 1})))["note"]
        self.assertIn("unsigned", note)

    def test_bearer_prefix_and_white_space(self):
        hs = ["--alg", "HS256", "--key", self.secret_file]
        token = self.encode("HS256", "--sub", "alice")
        for text, note in [(f"Bearer {token}", 'the "Bearer" prefix before the token was removed'),
                           (f"bearer  {token}", 'the "Bearer" prefix before the token was removed'),
                           (f" {token}\t", "white space around the token was removed")]:
            with self.subTest(text=text):
                status, out, err = self.run_tool("verify", *hs, text)
                self.assertEqual(status, OK, err)
                self.assertEqual(json.loads(out), {"sub": "alice"})
                self.assertEqual(err, f"jwt: note: {note}\n")
        # From standard input one final line end is expected and not noted.
        status, _, err = self.run_tool("verify", *hs, stdin=(token + "\n").encode())
        self.assertEqual((status, err), (OK, ""))
        status, _, err = self.run_tool("decode", stdin=("Bearer " + token + "\n").encode())
        self.assertEqual(status, OK)
        self.assertIn("Bearer", err)

    def test_signature_refusals(self):
        token = self.encode("HS256", "sub=x")
        self.refused("invalid signature", "--alg", "HS256", "--key", self.other_secret_file, token)
        self.refused("invalid signature", "--alg", "HS256", "--key", self.other_secret_file,
                     "--no-claims", token)
        for alg, wrong in [("RS256", WRONG_PUBLIC["RS"]), ("ES256", WRONG_PUBLIC["ES256"])]:
            with self.subTest(alg=alg):
                self.refused("verification failed", "--alg", alg, "--key", self.key(wrong),
                             self.encode(alg, "sub=x"))
        # A changed payload under an intact signature.
        h, p, s = token.split(".")
        forged = ".".join([h, b64url(b'{"sub":"admin"}'), s])
        self.refused("invalid signature", "--alg", "HS256", "--key", self.secret_file, forged)

    def test_algorithm_list(self):
        token = self.encode("HS256", "sub=x")
        self.refused('invalid algorithm (algorithm: alg expected "HS512", found "HS256"; alg HS256)',
                     "--alg", "HS512", "--key", self.secret_file, token)
        self.ok("verify", "--alg", "rs256", "--alg", "hs256", "--key", self.secret_file, token)
        none = self.ok("encode", "--alg", "none", "sub=x").strip()
        self.refused('invalid algorithm (algorithm: alg expected "HS256", found "none"; alg none)',
                     "--alg", "HS256", "--key", self.secret_file, none)
        # ES256 token, RSA key allowed too: the library refuses the key for the token.
        es = self.encode("ES256", "sub=x")
        self.refused("verification failed", "--alg", "RS256", "--alg", "ES256",
                     "--key", self.key("rsa2048_public.pem"), es)

    def test_algorithm_confusion_is_refused(self):
        # An HS256 token "signed" with the RSA public key's PEM text as the
        # HMAC secret, checked by a verifier that allows both families.
        with open(self.key("rsa2048_public.pem"), "rb") as f:
            pem = f.read()
        head = b64url(b'{"alg":"HS256","typ":"JWT"}') + "." + b64url(b'{"sub":"admin"}')
        mac = hmac.new(pem, head.encode(), hashlib.sha256).digest()
        forged = head + "." + b64url(mac)
        self.refused('invalid key for algorithm (key: expected a key that verifies "HS256", found '
                     'an RSA key; alg HS256)', "--alg", "RS256", "--alg", "HS256",
                     "--key", self.key("rsa2048_public.pem"), forged)

    def test_malformed_tokens_are_refused(self):
        hs = ["--alg", "HS256", "--key", self.secret_file]
        for token, message in [
                ("abc", "malformed token: signature format is incorrect (split: expected three "
                 "segments separated by two dots, found no dot)"),
                ("abc.def.ghi", "malformed token: json parse failed (header: expected one JSON "
                 "object, found not JSON)"),
                (self.encode("HS256") + ".x", "malformed token: signature format is incorrect "
                 "(algorithm: expected a signature segment after the second dot, and no third "
                 "dot, found a third dot; alg HS256)")]:
            with self.subTest(token=token):
                out, err = self.fails(REFUSED, "jwt: " + message + "\n", "verify", *hs, token)
                self.assertEqual((out, err.count("\n")), ("", 1), err)
        # Well-formed tokens that the settings refuse are not called malformed.
        for token, message in [
                (raw_token({"alg": "HS256"}, {}, "sig"),
                 'missing type header (header: typ expected "JWT", found absent; alg HS256): the '
                 'token is not malformed'),
                (raw_token({"alg": "XX1", "typ": "JWT"}, {}, "sig"),
                 'unsupported algorithm (header: alg expected "HS256", found "XX1")')]:
            with self.subTest(token=token):
                self.refused(message, *hs, token)

    def test_token_and_key_from_environment_and_stdin(self):
        text_secret = b"env-secret"
        self.forbidden.append(text_secret)
        token = self.encode("HS256", "sub=x", key=self.path("env.key", text_secret))
        self.ok("verify", "--alg", "HS256", "--secret-env", "K", token, env={"K": "env-secret"})
        self.ok("verify", "--alg", "HS256", "--secret-stdin", token, stdin=text_secret)
        self.ok("verify", "--alg", "HS256", "--key", self.path("env.key"),
                stdin=(token + "\n").encode())
        self.ok("verify", "--alg", "HS256", "--key", self.path("env.key"), "-",
                stdin=token.encode())


class Errors(ToolTest):
    def test_usage_errors(self):
        token = self.encode("HS256", "sub=x")
        hs = ["--alg", "HS256", "--key", self.secret_file]
        rows = [
            (["encode", *hs, "sub"], "jwt: malformed claim \"sub\": expected name=value"),
            (["encode", *hs, "=x"], "malformed claim \"=x\": the name before \"=\" is empty"),
            (["encode", *hs, "--claims-json", "[]"], "--claims-json must be a JSON object, not array"),
            (["encode", *hs, "--claims-json", "{"], "--claims-json is not JSON: "),
            (["encode", *hs, "--claims-json", '{"sub":"a"}', "sub=b"],
             "claim \"sub\" is given twice (--claims-json and \"sub=b\")"),
            (["encode", *hs, "--sub", "a", "SUB=b"], "claim \"sub\" is given twice"),
            (["encode", *hs, "--exp", "15m"], "--exp \"15m\": expected a NumericDate"),
            (["encode", *hs, "--nbf", "tomorrow"], "--nbf \"tomorrow\": expected a NumericDate"),
            (["encode", "--alg", "HS999", "--key", self.secret_file],
             "jwt: unknown algorithm \"HS999\"; known: HS256, HS384, HS512, RS256, RS384, RS512, "
             "ES256, ES384, ES512, PS256, PS384, PS512, EdDSA, ES256K, Ed25519, Ed448, none"),
            (["encode", "sub=x"], "HS256 needs a key: --key FILE, --secret-env NAME or --secret-stdin"),
            (["verify", "--alg", "HS999", "--key", self.secret_file, token],
             "unknown algorithm \"HS999\"; known: HS256, HS384, HS512, RS256, RS384, RS512, "
             "ES256, ES384, ES512, PS256, PS384, PS512, EdDSA, ES256K, Ed25519, Ed448\n"),
            (["verify", "--alg", "none", "--key", self.secret_file, token],
             "the none algorithm is never accepted"),
            (["verify", "--key", self.secret_file, token], "--alg is required"),
            (["verify", "--alg", "HS256", token], "verify needs a key"),
            (["verify", *hs, "--leeway", "-5", token], "--leeway \"-5\": expected seconds"),
            (["verify", "--alg", "HS256", "--key", self.secret_file, "--secret-env", "K", token],
             "--key excludes --secret-env"),
            (["verify", *hs, token, "extra"], "jwt: unexpected argument \"extra\" for verify\n"),
            (["verify", *hs, ""], "jwt: the token argument is empty"),
            (["decode", " "], "jwt: the token argument is empty"),
            ([], "A subcommand is required"),
            (["sign"], "jwt: unknown subcommand \"sign\": the subcommands are encode, decode, "
             "verify, key, jws, dpop, encrypt, decrypt\n"),
            (["encode", "--bogus"], "jwt: unknown option --bogus for encode\n"),
            (["verify", *hs, "--sub"], "jwt: --sub: 1 required TEXT missing"),
            (["encode", *hs, "--key"], "--key"),
            (["encode", *hs, "--kid", "a", "--header", "kid=b"],
             "header member \"kid\" is given twice (--kid and --header \"kid=b\")"),
            (["encode", *hs, "--header", "x=1", "--header", "x=2"],
             "header member \"x\" is given twice"),
            (["encode", *hs, "--header", "alg=none"],
             "header member \"alg\" from --header \"alg=none\" is the algorithm: set it with --alg"),
            (["encode", *hs, "--header", "typ=5"], "header member \"typ\" from --header \"typ=5\" must be text"),
            (["encode", *hs, "--header", "kid"], "malformed header member \"kid\": expected name=value"),
            (["encode", *hs, "--header", "=x"], "malformed header member \"=x\": the name before"),
            (["encode", *hs, "--typ", "JWT", "--no-typ"], "--typ excludes --no-typ"),
            (["encode", *hs, "--no-typ", "--header", "typ=x"],
             "--no-typ and a \"typ\" header member exclude each other"),
        ]
        for args, message in rows:
            with self.subTest(args=args):
                self.fails(USAGE, message, *args)

    def test_token_and_secret_cannot_both_use_stdin(self):
        message = ("jwt: the token and the secret cannot both come from standard input: pass the "
                   "token as an argument, or the key with --key FILE or --secret-env NAME")
        self.fails(USAGE, message, "verify", "--alg", "HS256", "--secret-stdin", stdin=b"x")
        self.fails(USAGE, message, "verify", "--alg", "HS256", "--secret-stdin", "-", stdin=b"x")
        self.fails(USAGE, "no token on standard input", "decode", stdin=b"  \n")

    def test_input_errors(self):
        missing = self.path("missing.pem")
        directory = self.tmp.name
        hs = ["--alg", "HS256"]
        token = self.encode("HS256", "sub=x")
        rows = [
            (["encode", *hs, "--key", missing],
             f"jwt: cannot read key file \"{missing}\": No such file or directory"),
            (["encode", *hs, "--key", directory], "Is a directory"),
            (["verify", *hs, "--key", missing, token], "cannot read key file"),
            (["encode", *hs, "--key", self.path("empty.key", b"")], "is empty"),
            (["encode", *hs, "--secret-env", "JWT_TEST_UNSET"],
             "jwt: environment variable JWT_TEST_UNSET is not set"),
            (["encode", "--alg", "HS256", "--key", self.secret_file,
              "--claims-json", "@" + missing], "cannot read claims file"),
            # Keys of the wrong kind.
            (["encode", *hs, "--key", self.key("rsa2048_private.pem")],
             "holds a PEM key, but HS256 signs with a shared secret: give the raw secret bytes"),
            (["encode", "--alg", "RS256", "--key", self.secret_file],
             "holds no PEM text; RS256 signs with a PEM private key"),
            (["encode", "--alg", "RS256", "--key", self.key("rsa2048_public.pem")],
             "holds no usable PEM private key (signing failed); it holds a public key"),
            (["encode", "--alg", "RS256", "--key", self.key("rsa2048_private_encrypted.pem")],
             "encrypted keys are not supported"),
            (["encode", "--alg", "ES256", "--key", self.key("rsa2048_private.pem")],
             "cannot sign with ES256 using key file"),
            (["encode", "--alg", "RS256", "--key", self.key("ec256_private.pem")],
             "cannot sign with RS256 using key file"),
            # RFC 7518 fixes one curve per algorithm; the library refuses the others.
            (["encode", "--alg", "ES256", "--key", self.key("ec384_private.pem")],
             "its curve is not P-256 (ES256 signs with P-256, ES384 with P-384, ES512 with P-521, "
             "ES256K with secp256k1)"),
            (["encode", "--alg", "ES512", "--key", self.key("ec256_private.pem")],
             "its curve is not P-521"),
            (["encode", "--alg", "ES256K", "--key", self.key("ec256_private.pem")],
             "its curve is not secp256k1"),
            (["encode", "--alg", "EdDSA", "--key", self.key("rsa2048_private.pem")],
             "cannot sign with EdDSA using key file"),
            (["encode", "--alg", "Ed448", "--key", self.key("ed25519_private.pem")],
             "Ed448 signs with an Ed448 private key"),
            (["encode", "--alg", "PS256", "--key", self.key("ec256_private.pem")],
             "PS256 signs with an RSA or RSA-PSS private key of 2048 bits or more"),
            (["encode", "--alg", "PS256", "--key", self.key("rsa1024_private.pem")],
             "holds no usable PEM private key (invalid key for algorithm)"),
            (["verify", "--alg", "RS256", "--key", self.secret_file, token],
             "holds no PEM text; RS256 verifies with a PEM public key"),
            (["verify", "--alg", "RS256", "--key", self.key("rsa2048_private.pem"), token],
             "it holds a private key, verifying needs the public key"),
            (["verify", *hs, "--key", self.key("ec256_public.pem"), token],
             "holds a PEM key, but HS256 verifies with a shared secret"),
        ]
        for args, message in rows:
            with self.subTest(args=args):
                _, err = self.fails(INPUT, message, *args)
                self.assertEqual(err.count("\n"), 1, err)

    def test_help_and_version(self):
        for args in (["--help"], ["encode", "--help"], ["decode", "--help"], ["verify", "--help"]):
            with self.subTest(args=args):
                self.assertIn("Usage: jwt", self.ok(*args))
        self.assertIn("Exit status: 0 success; 1 token refused or malformed; 2 usage error; 3",
                      self.ok("--help"))
        self.assertRegex(self.ok("--version"), r"^jwt \d+\.\d+\.\d+\n$")


class Peer(ToolTest):
    def test_peer_tokens_verify(self):
        now = int(time.time())
        claims = {"sub": "peer", "iss": "pyjwt", "aud": "tool", "exp": now + 600, "nbf": now - 5,
                  "iat": now, "n": [1, {"x": None}]}
        for alg in PEER_ALGS:
            with self.subTest(alg=alg):
                token = pyjwt.encode(claims, self.peer_key(alg, True), algorithm=alg)
                out = self.ok("verify", "--alg", alg, "--key", self.verification_key(alg),
                              "--iss", "pyjwt", "--aud", "tool", token)
                self.assertEqual(json.loads(out), claims)

    def test_peer_refusals_match(self):
        expired = pyjwt.encode({"exp": int(time.time()) - 60}, HMAC_SECRET, algorithm="HS256")
        _, err = self.fails(REFUSED, "jwt: token refused: token expired",
                            "verify", "--alg", "HS256", "--key", self.secret_file, expired)
        with self.assertRaises(pyjwt.ExpiredSignatureError):
            pyjwt.decode(expired, HMAC_SECRET, algorithms=["HS256"])
        other = pyjwt.encode({"sub": "x"}, OTHER_SECRET, algorithm="HS256")
        self.fails(REFUSED, "jwt: token refused: invalid signature",
                   "verify", "--alg", "HS256", "--key", self.secret_file, other)

    def test_peer_headers_and_typ_options(self):
        claims = {"sub": "peer"}
        no_typ = pyjwt.encode(claims, HMAC_SECRET, algorithm="HS256",
                              headers={"typ": None, "kid": "k1"})
        at_jwt = pyjwt.encode(claims, HMAC_SECRET, algorithm="HS256", headers={"typ": "at+jwt"})
        hs = ["verify", "--alg", "HS256", "--key", self.secret_file]
        self.fails(REFUSED, "jwt: token refused: missing type header (header: typ expected "
                   "\"JWT\", found absent; alg HS256, kid \"k1\"): the token is not malformed",
                   *hs, no_typ)
        self.assertEqual(json.loads(self.ok(*hs, "--typ-optional", no_typ)), claims)
        self.fails(REFUSED, "jwt: token refused: type mismatch", *hs, at_jwt)
        self.fails(REFUSED, "jwt: token refused: type mismatch", *hs, "--typ-optional", at_jwt)
        self.assertEqual(json.loads(self.ok(*hs, "--typ", "JWT", "--typ", "application/AT+JWT",
                                            at_jwt)), claims)
        self.fails(REFUSED, "jwt: token refused: missing type header", *hs, "--typ", "at+jwt",
                   no_typ)
        crit = pyjwt.encode(claims, HMAC_SECRET, algorithm="HS256",
                            headers={"crit": ["exp"], "exp": 1})
        self.fails(REFUSED, "jwt: token refused: unsupported critical header", *hs, crit)
        out = self.ok("decode", no_typ)
        self.assertTrue(out.startswith('Header:\n{\n  "alg": "HS256",\n  "kid": "k1"\n}\n'), out)

    def test_tool_tokens_verify_in_the_peer(self):
        for alg in PEER_ALGS:
            with self.subTest(alg=alg):
                token = self.encode(alg, "sub=tool", "--aud", "peer", "--exp", "+5m")
                claims = pyjwt.decode(token, self.peer_key(alg, False), algorithms=[alg],
                                      audience="peer")
                self.assertEqual(claims["sub"], "tool")


class Session(ToolTest):
    def test_scripted_session(self):
        proc = subprocess.run(["bash", ARGS.session, ARGS.tool], capture_output=True, timeout=120)
        out, err = proc.stdout.decode(), proc.stderr.decode()
        self.assertEqual(proc.returncode, 0, out + err)
        for secret in self.forbidden:
            self.assertNotIn(secret, proc.stdout + proc.stderr)
        commands = [line for line in out.splitlines() if line.startswith("$ ")]
        self.assertTrue(any(" encode " in c and "HS256" in c for c in commands), out)
        self.assertTrue(any(" encode " in c and "ES256" in c for c in commands), out)
        self.assertTrue(any(" decode " in c for c in commands), out)
        self.assertGreaterEqual(sum(" verify " in c for c in commands), 3, out)
        self.assertIn("NOT VERIFIED", out)
        self.assertIn("jwt: token refused: ", out + err)


class Keys(ToolTest):
    """JWKs, JWK Sets and certificates: jwt key, verify --jwks, --key with a JWK."""

    def private_jwk(self, name, kid):
        """A private JWK file of a PEM fixture key, made by PyJWT."""
        from cryptography.hazmat.primitives import serialization
        from jwt.algorithms import ECAlgorithm, RSAAlgorithm
        with open(self.key(name), "rb") as f:
            key = serialization.load_pem_private_key(f.read(), password=None)
        algorithm = RSAAlgorithm if name.startswith("rsa") else ECAlgorithm
        jwk = json.loads(algorithm.to_jwk(key))
        jwk["kid"] = kid
        self.forbidden.append(jwk["d"].encode())
        return self.path(kid + ".jwk", json.dumps(jwk))

    def test_key_prints_the_public_jwk_with_its_thumbprint(self):
        public = json.loads(self.ok("key", self.key("rsa2048_public.pem")))
        self.assertEqual(set(public), {"kty", "n", "e", "kid"})
        self.assertEqual(json.loads(self.ok("key", self.key("rsa2048_private.pem"))), public)
        self.assertEqual(json.loads(self.ok("key", self.key("rsa2048_cert.pem"))), public)
        # RFC 7638 by hand.
        members = json.dumps({k: public[k] for k in ("e", "kty", "n")}, separators=(",", ":"))
        self.assertEqual(public["kid"], b64url(hashlib.sha256(members.encode()).digest()))
        self.assertEqual(json.loads(self.ok("key", "--jwks", self.key("ec256_public.pem")))
                         ["keys"][0]["crv"], "P-256")
        self.fails(INPUT, "holds a secret, which has no public JWK", "key",
                   self.path("oct.jwk", json.dumps({"kty": "oct", "k": "A" * 43})))
        self.fails(INPUT, "holds neither a JWK nor PEM text", "key", self.secret_file)
        self.fails(INPUT, "holds no usable JWK (RSA modulus too small)", "key",
                   self.path("small.jwk", json.dumps({"kty": "RSA", "n": "AQAB" * 20, "e": "AQAB"})))

    def test_key_jwks_makes_one_set_of_several_files(self):
        files = [self.key("rsa2048_public.pem"), self.key("ec256_private.pem"),
                 self.key("ed25519_public.pem")]
        jwks = json.loads(self.ok("key", "--jwks", *files))
        singles = [json.loads(self.ok("key", f)) for f in files]
        self.assertEqual(jwks["keys"], singles)
        self.assertNotIn("d", jwks["keys"][1])
        path = self.path("three.jwks", json.dumps(jwks))
        token = self.ok("encode", "--alg", "ES256", "--key", self.key("ec256_private.pem"),
                        "--kid", singles[1]["kid"], "sub=alice").strip()
        self.assertEqual(json.loads(self.ok("verify", "--alg", "ES256", "--jwks", path,
                                            token))["sub"], "alice")
        self.fails(INPUT, "has the kid", "key", "--jwks", self.key("rsa2048_public.pem"),
                   self.key("rsa2048_private.pem"))
        self.fails(INPUT, "holds a secret, which has no public JWK", "key", "--jwks", files[0],
                   self.path("oct2.jwk", json.dumps({"kty": "oct", "k": "A" * 43})))
        self.fails(USAGE, "add --jwks", "key", *files)

    def test_private_jwk_signs_with_its_kid_and_the_set_verifies(self):
        jwk = self.private_jwk("rsa2048_private.pem", "rsa-1")
        token = self.ok("encode", "--alg", "RS256", "--key", jwk, "sub=alice").strip()
        header = json.loads(base64.urlsafe_b64decode(token.split(".")[0] + "=="))
        self.assertEqual(header["kid"], "rsa-1")
        # --kid wins over the JWK's kid.
        other = self.ok("encode", "--alg", "RS256", "--key", jwk, "--kid", "mine", "sub=a").strip()
        self.assertEqual(json.loads(base64.urlsafe_b64decode(other.split(".")[0] + "=="))["kid"],
                         "mine")
        public = json.loads(self.ok("key", self.key("rsa2048_public.pem")))
        public["kid"] = "rsa-1"
        ec_public = json.loads(self.ok("key", self.key("ec256_public.pem")))
        jwks = self.path("set.jwks", json.dumps({"keys": [ec_public, public,
                                                           {"kty": "XYZ", "kid": "future"}]}))
        out = self.ok("verify", "--alg", "RS256", "--jwks", jwks, token)
        self.assertEqual(json.loads(out)["sub"], "alice")
        self.ok("verify", "--alg", "RS256", "--key", jwk, token)  # its public half
        self.ok("verify", "--alg", "RS256", "--key", self.path("pub.jwk", json.dumps(public)),
                token)
        _, err = self.fails(REFUSED, "no key for kid (key: kid expected a key with this kid that "
                            "verifies \"RS256\", found \"mine\"; alg RS256, kid \"mine\")",
                            "verify", "--alg", "RS256", "--jwks", jwks, other)
        self.fails(INPUT, "holds a JWK that cannot verify ES256", "verify", "--alg", "ES256",
                   "--key", jwk, token)
        self.fails(INPUT, "holds a JWK that cannot sign with ES256", "encode", "--alg", "ES256",
                   "--key", jwk)
        self.fails(INPUT, "signing needs the private key", "encode", "--alg", "RS256", "--key",
                   self.path("pub2.jwk", json.dumps(public)))
        self.fails(INPUT, "holds no JWK Set (malformed JWK)", "verify", "--alg", "RS256",
                   "--jwks", self.secret_file, token)
        self.fails(INPUT, "holds no key that verifies (1 skipped)", "verify", "--alg", "RS256",
                   "--jwks", self.path("empty.jwks", json.dumps({"keys": [{"kty": "XYZ"}]})),
                   token)
        status, _, _ = self.run_tool("verify", "--alg", "RS256", "--jwks", jwks, "--key", jwk,
                                     token)
        self.assertEqual(status, USAGE)


GROUPS = {"encode": Encode, "decode": Decode, "verify": Verify, "errors": Errors,
          "peer": Peer, "session": Session, "keys": Keys}


def run_group(groups, modules, *options):
    """Runs the group of `groups` named on the command line and gives the exit
    status; --tool, --keys and each of `options` are required, and the parsed
    arguments become ARGS of every module in `modules`."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--keys", required=True)
    for option in options:
        parser.add_argument(option, required=True)
    parser.add_argument("group", choices=sorted(groups))
    args = parser.parse_args()
    for module in modules:
        module.ARGS = args
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(groups[args.group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


def main():
    return run_group(GROUPS, [sys.modules[__name__]], "--session")


if __name__ == "__main__":
    sys.exit(main())
