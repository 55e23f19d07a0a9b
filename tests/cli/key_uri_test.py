#!/usr/bin/python3
"""jwt encode --key-uri and jwt jws sign --key-uri: signing keys from OpenSSL
store URIs.

    key_uri_test.py --tool BUILD/programs/jwt --keys tests/keys

Tokens signed with file: URIs and plain paths verify with the tool and with
PyJWT; URIs without a usable private key, HMAC and none with a URI, and a
URI beside another key option are refused with their exit status, and the
query of a URI (where a PKCS#11 URI keeps its PIN) never shows in a message.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import jwt as pyjwt

OK, REFUSED, USAGE, UNUSABLE = 0, 1, 2, 3


class KeyUri(unittest.TestCase):
    def key(self, name):
        return os.path.abspath(os.path.join(ARGS.keys, name))

    def run_tool(self, *args):
        env = {k: v for k, v in os.environ.items() if not k.startswith("JWT_")}
        proc = subprocess.run([ARGS.tool, *args], capture_output=True, env=env, timeout=60)
        self.assertNotRegex(proc.stderr, rb"Sanitizer|runtime error:|terminate called")
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def test_store_keys_sign_tokens_that_verify(self):
        rows = [
            ("RS256", "file:", "rsa2048_private.pem", "rsa2048_public.pem"),
            ("PS384", "", "rsa2048_private_traditional.pem", "rsa2048_public.pem"),
            ("ES256", "file:", "ec256_private.pem", "ec256_public.pem"),
            ("ES512", "", "ec521_private.pem", "ec521_public.pem"),
            ("EdDSA", "file:", "ed25519_private.pem", "ed25519_public.pem"),
        ]
        for alg, scheme, private, public in rows:
            with self.subTest(alg=alg):
                status, out, err = self.run_tool("encode", "--alg", alg, "--key-uri",
                                                 scheme + self.key(private), "sub=uri")
                self.assertEqual(status, OK, err)
                token = out.strip()
                status, out, err = self.run_tool("verify", "--alg", alg, "--key",
                                                 self.key(public), token)
                self.assertEqual(status, OK, err)
                with open(self.key(public), "rb") as f:
                    claims = pyjwt.decode(token, f.read(), algorithms=[alg])
                self.assertEqual(claims, {"sub": "uri"})

    def test_refusals(self):
        missing = "file:" + self.key("no_such_key.pem")
        rows = [
            ("no such file", UNUSABLE, "gives no usable private key",
             ["--alg", "RS256", "--key-uri", missing]),
            ("a public key", UNUSABLE, "gives no usable private key",
             ["--alg", "ES256", "--key-uri", "file:" + self.key("ec256_public.pem")]),
            ("an RSA key under 2048 bits", UNUSABLE, "invalid key",
             ["--alg", "RS256", "--key-uri", "file:" + self.key("rsa1024_private.pem")]),
            ("another curve", UNUSABLE, "its curve is not P-384",
             ["--alg", "ES384", "--key-uri", "file:" + self.key("ec256_private.pem")]),
            ("a scheme no provider registers", UNUSABLE, "gives no usable private key",
             ["--alg", "ES256", "--key-uri", "nothing-registers-this:key"]),
            ("HMAC", USAGE, "signs with a shared secret",
             ["--alg", "HS256", "--key-uri", "file:" + self.key("ec256_private.pem")]),
            ("none", USAGE, "signs with no key",
             ["--alg", "none", "--key-uri", "file:" + self.key("ec256_private.pem")]),
            ("with --key", USAGE, "excludes",
             ["--alg", "ES256", "--key-uri", "file:" + self.key("ec256_private.pem"),
              "--key", self.key("ec256_private.pem")]),
        ]
        for name, status, message, args in rows:
            with self.subTest(name):
                got, out, err = self.run_tool("encode", *args)
                self.assertEqual(got, status, err)
                self.assertIn(message, err)
                self.assertEqual(out, "")

    def test_jws_sign_takes_store_keys_beside_key_files(self):
        # A general JSON form signed by a key file and a store key, in that
        # order, verifies with every signature required; a compact JWS of a
        # store key alone verifies with its public key.
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        payload = os.path.join(work, "payload.txt")
        with open(payload, "w") as f:
            f.write("not a claims set")
        status, out, err = self.run_tool(
            "jws", "sign", "--json", "general", "--alg", "ES256", "--key",
            self.key("ec256_private.pem"), "--alg", "RS256", "--key-uri",
            "file:" + self.key("rsa2048_private.pem"), payload)
        self.assertEqual(status, OK, err)
        signed = os.path.join(work, "general.json")
        with open(signed, "w") as f:
            f.write(out)
        for alg, public in (("ES256", "ec256_public.pem"), ("RS256", "rsa2048_public.pem")):
            with self.subTest(alg=alg):
                status, got, err = self.run_tool("jws", "verify", "--alg", alg, "--key",
                                                 self.key(public), "@" + signed)
                self.assertEqual(status, OK, err)
                self.assertEqual(got, "not a claims set")
        status, out, err = self.run_tool("jws", "sign", "--alg", "ES384", "--key-uri",
                                         self.key("ec384_private.pem"), payload)
        self.assertEqual(status, OK, err)
        status, _, err = self.run_tool("jws", "verify", "--alg", "ES384", "--key",
                                       self.key("ec384_public.pem"), out.strip())
        self.assertEqual(status, OK, err)
        status, _, err = self.run_tool("jws", "sign", "--alg", "HS256", "--key-uri",
                                       "file:" + self.key("ec256_private.pem"), payload)
        self.assertEqual(status, USAGE, err)
        self.assertIn("signs with a shared secret", err)

    def test_the_query_stays_out_of_messages(self):
        status, _, err = self.run_tool("encode", "--alg", "ES256", "--key-uri",
                                       "pkcs11:object=nothing?pin-value=8642")
        self.assertEqual(status, UNUSABLE, err)
        self.assertIn('"pkcs11:object=nothing"', err)
        self.assertNotIn("8642", err)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--keys", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=1)


if __name__ == "__main__":
    main()
