#!/usr/bin/python3
"""jwt dpop proof and jwt dpop verify: DPoP proofs from the shell.

    dpop_cli_test.py --tool BUILD/programs/jwt --keys tests/keys

Proofs made by the tool verify with it and name the key's thumbprint (the
kid that "jwt key" prints); every refusal gives the exit status of "jwt
verify" (1 refused, 2 usage, 3 unusable key or file) and its reason.
"""

import argparse
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

OK, REFUSED, USAGE, UNUSABLE = 0, 1, 2, 3
HTU = "https://server.example.com/resource"
TOKEN = "Kz~8mXK1EalYznwH-LC-1fBAo.4Ljp~zsPE_NeO.gxU"


def b64url_json(segment):
    return json.loads(base64.urlsafe_b64decode(segment + "=" * (-len(segment) % 4)))


class Dpop(unittest.TestCase):
    def key(self, name):
        return os.path.abspath(os.path.join(ARGS.keys, name))

    def run_tool(self, *args, stdin=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("JWT_")}
        proc = subprocess.run([ARGS.tool, *args], capture_output=True, env=env, timeout=60,
                              input=stdin)
        self.assertNotRegex(proc.stderr, rb"Sanitizer|runtime error:|terminate called")
        return proc.returncode, proc.stdout.decode().strip(), proc.stderr.decode()

    def proof(self, *extra, key="ec256_private.pem", htm="GET"):
        status, out, err = self.run_tool("dpop", "proof", "--key", self.key(key), "--htm", htm,
                                         "--htu", HTU, *extra)
        self.assertEqual(status, OK, err)
        return out

    def thumbprint(self, name):
        status, out, err = self.run_tool("key", self.key(name))
        self.assertEqual(status, OK, err)
        return json.loads(out)["kid"]

    def test_proofs_verify_and_name_their_key(self):
        with tempfile.NamedTemporaryFile("w", suffix=".token", delete=False) as f:
            f.write(TOKEN + "\n")
            token_file = f.name
        try:
            rows = [
                ("ES256 by default", "ec256_private.pem", [], ["--alg", "ES256"]),
                ("RS256 by default", "rsa2048_private.pem", [], []),
                ("PS384 asked", "rsa2048_private.pem", ["--alg", "PS384"], ["--alg", "PS384"]),
                ("EdDSA with ath and nonce", "ed25519_private.pem",
                 ["--ath-token", TOKEN, "--nonce", "n-1"], ["--access-token", TOKEN, "--nonce", "n-1"]),
                ("ath from a file", "ec384_private.pem", ["--access-token-file", token_file],
                 ["--access-token-file", token_file]),
            ]
            for name, key, make, check in rows:
                with self.subTest(name):
                    proof = self.proof(*make, key=key)
                    header = b64url_json(proof.split(".")[0])
                    self.assertEqual(header["typ"], "dpop+jwt")
                    self.assertNotIn("d", header["jwk"])
                    status, out, err = self.run_tool("dpop", "verify", "--htm", "GET", "--htu",
                                                     HTU + "?page=2", *check, proof)
                    self.assertEqual((status, out), (OK, self.thumbprint(key)), err)
        finally:
            os.unlink(token_file)
        claims = b64url_json(self.proof("--ath-token", TOKEN).split(".")[1])
        ath = base64.urlsafe_b64encode(hashlib.sha256(TOKEN.encode()).digest()).rstrip(b"=")
        self.assertEqual(claims["ath"], ath.decode())

    def test_proof_on_standard_input(self):
        status, out, err = self.run_tool("dpop", "verify", "--htm", "GET", "--htu", HTU, "-",
                                         stdin=self.proof().encode() + b"\n")
        self.assertEqual((status, out), (OK, self.thumbprint("ec256_private.pem")), err)

    def test_refusals(self):
        proof = self.proof("--ath-token", TOKEN, "--nonce", "n-1")
        head, body, sig = proof.split(".")
        claims = b64url_json(body)
        claims["htm"] = "POST"
        forged = ".".join([head, base64.urlsafe_b64encode(json.dumps(claims).encode())
                           .rstrip(b"=").decode(), sig])
        verify = ["dpop", "verify", "--htm", "GET", "--htu", HTU]
        rows = [
            ("another method", REFUSED, "htm mismatch", ["dpop", "verify", "--htm", "POST",
                                                         "--htu", HTU, proof]),
            ("another URI", REFUSED, "htu mismatch", ["dpop", "verify", "--htm", "GET", "--htu",
                                                      HTU + "/x", proof]),
            ("another token", REFUSED, "ath mismatch", verify + ["--access-token", "other", proof]),
            ("another nonce", REFUSED, "nonce mismatch", verify + ["--nonce", "n-2", proof]),
            ("another algorithm", REFUSED, "", verify + ["--alg", "ES384", proof]),
            ("changed claims", REFUSED, "verification failed", verify + [forged]),
            ("not a proof", REFUSED, "", verify + ["a.b.c"]),
            ("HMAC accepted", USAGE, "no asymmetric algorithm", verify + ["--alg", "HS256", proof]),
            ("window not seconds", USAGE, "whole seconds", verify + ["--iat-window", "1m", proof]),
            ("no htu", USAGE, "htu", ["dpop", "verify", "--htm", "GET", proof]),
            ("no subcommand", USAGE, "", ["dpop"]),
            ("HMAC asked", USAGE, "no asymmetric algorithm",
             ["dpop", "proof", "--key", self.key("ec256_private.pem"), "--alg", "HS256", "--htm",
              "GET", "--htu", HTU]),
            ("public key", UNUSABLE, "signing failed",
             ["dpop", "proof", "--key", self.key("ec256_public.pem"), "--htm", "GET", "--htu",
              HTU]),
            ("no key file", UNUSABLE, "",
             ["dpop", "proof", "--key", self.key("no_such_key.pem"), "--htm", "GET", "--htu",
              HTU]),
            ("algorithm not of the key", UNUSABLE, "does not fit",
             ["dpop", "proof", "--key", self.key("ec256_private.pem"), "--alg", "ES512", "--htm",
              "GET", "--htu", HTU]),
        ]
        for name, want, message, args in rows:
            with self.subTest(name):
                status, out, err = self.run_tool(*args)
                self.assertEqual(status, want, err)
                self.assertIn(message, err)
                self.assertEqual(out, "")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--keys", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
