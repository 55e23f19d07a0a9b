#!/usr/bin/python3
"""Errors, a peer and README.md for `jwt encrypt` and `jwt decrypt`, run as a subprocess.

    jwe_io_test.py --tool BUILD/programs/jwt --keys tests/keys --readme README.md GROUP

GROUP is one of jwe_errors (usage and input errors, the help text), jwe_peer
(python3-jwcrypto encrypts for the tool and decrypts the tool's tokens;
without it the group fails rather than skips) and jwe_readme (README.md's
examples run as written), one ctest entry each. The key files and helpers
are jwe_cli_test.py's.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_test  # noqa: E402
import jwe_cli_test  # noqa: E402
import jws_cli_test  # noqa: E402
import jws_io_test  # noqa: E402
from cli_test import INPUT, OK, USAGE, b64url  # noqa: E402
from jwe_cli_test import CEK_BYTES, PASSWORD, JweTest  # noqa: E402
from jws_cli_test import BINARY  # noqa: E402

ARGS = None


class Errors(JweTest):
    def test_usage_and_input_errors(self):
        plain = self.path("plain.txt", b"x")
        k16 = ["--key", self.secrets[16]]
        token = self.encrypt("A128KW", b"x")
        rsa_private = self.key("rsa2048_private.pem")
        rows = [
            (USAGE, ["encrypt", *k16, plain], "encrypt needs the key management: --alg ALG"),
            (USAGE, ["encrypt", "--alg", "RSA-OAEP256", *k16, plain],
             "unknown key management algorithm \"RSA-OAEP256\" for --alg (did you mean "
             "RSA-OAEP-256?); known: dir, A128KW"),
            (USAGE, ["encrypt", "--alg", "A128KW", "--enc", "A128GMC", *k16, plain],
             "unknown content encryption algorithm \"A128GMC\" for --enc (did you mean "
             "A128GCM?)"),
            (USAGE, ["encrypt", "--alg", "RSA1_5", *k16, plain], "RSA1_5 is refused"),
            (USAGE, ["encrypt", "--alg", "A128KW", plain], "A128KW needs a key: --key FILE"),
            (USAGE, ["encrypt", "--alg", "PBES2-HS256+A128KW", *k16, plain],
             "PBES2-HS256+A128KW encrypts with a password: --password-file FILE"),
            (USAGE, ["encrypt", "--alg", "A128KW", "--password-file", self.password_file, plain],
             "--password-file goes with a PBES2 algorithm"),
            (USAGE, ["encrypt", "--alg", "A128KW", *k16, "--pbes2-count", "5000", plain],
             "--pbes2-count goes with a PBES2 algorithm"),
            (USAGE, ["encrypt", "--alg", "PBES2-HS256+A128KW", "--password-file",
                     self.password_file, "--pbes2-count", "999", plain],
             "--pbes2-count 999: PBES2 iteration count out of range"),
            (USAGE, ["encrypt", "--alg", "PBES2-HS256+A128KW", "--password-file",
                     self.password_file, "--pbes2-count", "many", plain],
             "--pbes2-count takes a whole number"),
            (USAGE, ["encrypt", "--alg", "A128KW", *k16, "--header", "enc=A256GCM", plain],
             "header member \"enc\" from --header \"enc=A256GCM\" is the content encryption: "
             "set it with --enc"),
            (USAGE, ["encrypt", "--alg", "A128KW", *k16, "--json", "compact", plain],
             "--json takes flattened or general, not \"compact\""),
            (USAGE, ["encrypt", "--alg", "A128KW", *k16, "--header", "zip=DEF", plain],
             "use --zip to compress"),
            (USAGE, ["encrypt", "--alg", "A128KW", *k16, "--header", "epk={}", plain],
             "is written by the key management"),
            (USAGE, ["encrypt", "--alg", "A128KW", *k16, "--header", "cty=5", plain],
             "must be text"),
            (USAGE, ["encrypt", "--alg", "A128KW", *k16, "--kid", "a", "--header", "kid=b",
                     plain], "header member \"kid\" is given twice (--kid and --header)"),
            (USAGE, ["encrypt", "--alg", "A128KW", "--secret-stdin"],
             "the plaintext and the secret cannot both come from standard input"),
            (USAGE, ["encrypt", "--alg", "A128KW", "--key-uri", "file:" + rsa_private, plain],
             "A128KW encrypts with a shared secret, not a key from --key-uri"),
            (USAGE, ["encrypt", "--alg", "A128KW", *k16, "--password-file", plain, plain],
             "excludes"),
            (USAGE, ["decrypt", token], "decrypt needs a key: --key FILE, --key-uri URI, "
             "--password-file FILE"),
            (USAGE, ["decrypt", "--password-file", self.password_file, "--alg", "A128KW", token],
             "--password-file opens PBES2 tokens, and no --alg names PBES2"),
            (USAGE, ["decrypt", *k16, "--zip-max", "1k", token],
             "--zip-max takes a whole number from 0 to"),
            (USAGE, ["decrypt", *k16, "--max-pbes2-count", "-1", token],
             "--max-pbes2-count takes a whole number"),
            (USAGE, ["decrypt", *k16, "--alg", "A128KW", "--alg", "RSA1_5", token],
             "RSA1_5 is refused"),
            (USAGE, ["decrypt", "--jwks", "http://x/jwks", token],
             "--jwks takes a file or an https:// URL"),
            (USAGE, ["decrypt", *k16, "--cacert", plain, token], "go with --jwks https://"),
            (USAGE, ["decrypt", "--secret-stdin", "-"],
             "the token and the secret cannot both come from standard input"),
            (USAGE, ["decrypt", *k16, "@"], "the token file name after \"@\" is empty"),
            (USAGE, ["decrypt", *k16, "@" + self.path("empty.jwe", b"\n")],
             "token file \"" + self.path("empty.jwe") + "\" is empty"),
            (USAGE, ["verify", "--alg", "ES256", "--key", self.key("ec256_public.pem"),
                     "--decrypt-alg", "A128KW", token],
             "--decrypt-alg, --decrypt-enc, --zip-max and --max-pbes2-count go with "
             "--decrypt-key FILE"),
            (USAGE, ["verify", "--alg", "ES256", "--key", self.key("ec256_public.pem"),
                     "--decrypt-key", self.secrets[16], "--decrypt-enc", "A999GCM", token],
             "unknown content encryption algorithm \"A999GCM\" for --decrypt-enc"),
            (USAGE, ["decrypt", *k16, "--zip-maxx", "5", token],
             "unknown option --zip-maxx for decrypt (did you mean --zip-max?)"),
            (INPUT, ["encrypt", "--alg", "A128KW", "--key", rsa_private, plain],
             "holds a PEM key, but A128KW encrypts with a shared secret"),
            (INPUT, ["encrypt", "--alg", "RSA-OAEP", *k16, plain],
             "holds no PEM text; RSA-OAEP encrypts with a PEM or JWK key"),
            (INPUT, ["encrypt", "--alg", "RSA-OAEP", "--key", self.key("ec256_public.pem"),
                     plain], "cannot encrypt with RSA-OAEP using key file \"" +
             self.key("ec256_public.pem") + "\": key does not fit the key management "
             "algorithm; RSA-OAEP takes an RSA key of 2048 bits or more"),
            (INPUT, ["encrypt", "--alg", "A128KW", "--key", self.secrets[32], plain],
             "A128KW takes a shared secret of 16 bytes"),
            (INPUT, ["encrypt", "--alg", "dir", "--enc", "A128CBC-HS256", *k16, plain],
             "dir with A128CBC-HS256 takes a shared secret of 32 bytes"),
            (INPUT, ["encrypt", "--alg", "PBES2-HS256+A128KW", "--password-file",
                     self.path("empty.txt", b"\n"), plain], "password file"),
            (INPUT, ["decrypt", "--alg", "RSA-OAEP", "--key", self.key("rsa2048_public.pem"),
                     token], "it holds a public key, decrypting needs the private key"),
            (INPUT, ["decrypt", "--password-file", self.path("no-such-password"), "--alg",
                     "PBES2-HS256+A128KW", token], "cannot read password file"),
        ]
        for status, args, message in rows:
            with self.subTest(args=args):
                got, out, err = self.run_bytes(*args)
                self.assertEqual(got, status, err)
                self.assertIn(message, err)
                self.assertTrue(err.startswith("jwt: "), err)
                self.assertEqual(out, b"")

    def test_help_says_passwords_stay_off_the_command_line(self):
        for command in ("encrypt", "decrypt"):
            with self.subTest(command=command):
                status, out, _ = self.run_bytes(command, "--help")
                self.assertEqual(status, OK)
                text = " ".join(out.decode().split())
                self.assertIn("a password is never taken on the command line", text)


class Peer(JweTest):
    """python3-jwcrypto encrypts for the tool and decrypts the tool's tokens."""

    ROWS = [("RSA-OAEP-256", "A256GCM"), ("RSA-OAEP", "A128CBC-HS256"),
            ("ECDH-ES+A128KW", "A192GCM"), ("ECDH-ES", "A256CBC-HS512"), ("A192KW", "A128GCM"),
            ("A256GCMKW", "A192CBC-HS384"), ("dir", "A256GCM"), ("PBES2-HS256+A128KW", "A128GCM")]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            from jwcrypto import jwe, jwk  # noqa: F401
        except ImportError as e:  # a missing peer is a failure, not a skip
            raise AssertionError(f"python3-jwcrypto is required: {e}")

    def peer_keys(self, alg, enc):
        """(jwcrypto encryption key, decryption key) of the tool's key files."""
        from jwcrypto import jwk
        if alg.startswith("PBES2"):
            k = jwk.JWK.from_password(PASSWORD.decode())
            return k, k
        if alg == "dir" or alg.startswith("A"):
            n = CEK_BYTES[enc] if alg == "dir" else int(alg[1:4]) // 8
            with open(self.secrets[n], "rb") as f:
                k = jwk.JWK(kty="oct", k=b64url(f.read()))
            return k, k
        encrypt_file, decrypt_file = (k[1] for k in self.keys_of(alg))
        with open(encrypt_file, "rb") as f:
            public = jwk.JWK.from_pem(f.read())
        with open(decrypt_file, "rb") as f:
            private = jwk.JWK.from_pem(f.read())
        return public, private

    def test_peer_decrypts_the_tools_tokens(self):
        from jwcrypto import jwe
        for alg, enc in self.ROWS:
            for options in ([], ["--zip"]):
                with self.subTest(alg=alg, enc=enc, options=options):
                    for form in ([], ["--json", "flattened"], ["--json", "general"]):
                        token = self.encrypt(alg, BINARY, *options, *form, enc=enc)
                        got = jwe.JWE(algs=[alg, enc])
                        got.deserialize(token, key=self.peer_keys(alg, enc)[1])
                        self.assertEqual(got.payload, BINARY)

    def test_tool_decrypts_the_peers_tokens(self):
        from jwcrypto import jwe
        for alg, enc in self.ROWS:
            with self.subTest(alg=alg, enc=enc):
                made = jwe.JWE(BINARY, json.dumps({"alg": alg, "enc": enc, "zip": "DEF"}),
                               algs=[alg, enc])
                made.add_recipient(self.peer_keys(alg, enc)[0])
                token = made.serialize(compact=True)
                status, out, err = self.decrypt(token, "--zip-max", "1000", alg=alg,
                                                key=self.keys_of(alg, enc)[1])
                self.assertEqual((status, out), (OK, BINARY), err)


    def test_set_of_private_keys(self):
        """decrypt --jwks takes a recipient's own set: private JWKs chosen by kid."""
        from jwcrypto import jwk
        entries = []
        for name, kid in (("ec256_private.pem", "ec"), ("rsa2048_private.pem", "rsa")):
            with open(self.key(name), "rb") as f:
                private = jwk.JWK.from_pem(f.read())
            entries.append(dict(json.loads(private.export_private()), kid=kid))
        jwks = self.path("private.jwks", json.dumps({"keys": entries}))
        for alg, public, kid in (("RSA-OAEP-256", "rsa2048_public.pem", "rsa"),
                                 ("ECDH-ES+A128KW", "ec256_public.pem", "ec")):
            with self.subTest(alg=alg):
                token = self.encrypt(alg, BINARY, "--kid", kid, key=["--key", self.key(public)])
                status, out, err = self.decrypt(token, key=["--jwks", jwks])
                self.assertEqual((status, out), (OK, BINARY), err)


class Readme(JweTest):
    """README.md's encrypt and decrypt examples, run as written."""

    def test_examples_run_as_shown(self):
        jws_io_test.Readme.run_section(self, "### `jwt encrypt` and `jwt decrypt`")


GROUPS = {"jwe_errors": Errors, "jwe_peer": Peer, "jwe_readme": Readme}


def main():
    return cli_test.run_group(
        GROUPS, [sys.modules[__name__], cli_test, jws_cli_test, jws_io_test, jwe_cli_test],
        "--readme")


if __name__ == "__main__":
    sys.exit(main())
