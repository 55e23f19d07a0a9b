#!/usr/bin/python3
"""Tests of `jwt encrypt` and `jwt decrypt`, run as a subprocess.

    jwe_cli_test.py --tool BUILD/programs/jwt --keys tests/keys GROUP

GROUP is one of jwe_encrypt and jwe_decrypt (one ctest entry each); the
errors, the peer and README.md's examples are jwe_io_test.py's, on the key
files of JweTest here. The helpers are jws_cli_test.py's. The X25519 and X448
keys are made with the openssl command for each run; the secrets and the
password are checked never to be printed.
"""

import base64
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_test  # noqa: E402
import jws_cli_test  # noqa: E402
import jws_io_test  # noqa: E402
from cli_test import INPUT, OK, REFUSED, USAGE, b64url  # noqa: E402
from jws_cli_test import BINARY, JwsTest, unb64  # noqa: E402

ARGS = None

ENCS = ["A128CBC-HS256", "A192CBC-HS384", "A256CBC-HS512", "A128GCM", "A192GCM", "A256GCM"]
# The content key length of each "enc": the length of a dir secret.
CEK_BYTES = {"A128CBC-HS256": 32, "A192CBC-HS384": 48, "A256CBC-HS512": 64,
             "A128GCM": 16, "A192GCM": 24, "A256GCM": 32}
PASSWORD = b"correct horse battery staple"


def header_text(token):
    return unb64(token.split(".")[0]).decode()


class JweTest(JwsTest):
    """Key files for every family: shared secrets of each length, RSA, EC,
    X25519 and X448 keys, a password file."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.secrets = {}
        for n in (16, 24, 32, 48, 64):
            # Binary bytes that no text path may change; a fixed pattern that
            # ends with no line end.
            data = bytes((i * 37 + n) % 256 for i in range(n))
            cls.secrets[n] = cls.path(f"oct{n}.key", data)
            cls.forbidden.append(data)
        cls.password_file = cls.path("password.txt", PASSWORD + b"\n")
        cls.forbidden.append(PASSWORD)
        cls.okp = {}
        for curve in ("X25519", "X448"):
            private = cls.path(f"{curve}_private.pem")
            public = cls.path(f"{curve}_public.pem")
            subprocess.run(["openssl", "genpkey", "-algorithm", curve, "-out", private],
                           check=True, capture_output=True)
            subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-out", public],
                           check=True, capture_output=True)
            with open(private, "rb") as f:
                cls.forbidden += [line for line in f.read().splitlines()[1:-1] if len(line) >= 40]
            cls.okp[curve] = (public, private)

    def keys_of(self, alg, enc="A256GCM"):
        """(encryption key options, decryption key options) for `alg`."""
        if alg == "dir":
            k = ["--key", self.secrets[CEK_BYTES[enc]]]
            return k, k
        if alg.startswith("PBES2"):
            p = ["--password-file", self.password_file]
            return p, p
        if alg.startswith("A"):
            k = ["--key", self.secrets[int(alg[1:4]) // 8]]
            return k, k
        pair = {"RSA-OAEP": ("rsa2048_public.pem", "rsa2048_private.pem"),
                "RSA-OAEP-256": ("rsa2048_public.pem", "rsa2048_private.pem"),
                "ECDH-ES": ("ec256_public.pem", "ec256_private.pem"),
                "ECDH-ES+A128KW": ("ec384_public.pem", "ec384_private.pem"),
                "ECDH-ES+A192KW": ("ec521_public.pem", "ec521_private.pem"),
                "ECDH-ES+A256KW": ("ec256_public.pem", "ec256_private.pem")}[alg]
        return ["--key", self.key(pair[0])], ["--key", self.key(pair[1])]

    def encrypt(self, alg, plaintext, *options, enc="A256GCM", key=None):
        key = key or self.keys_of(alg, enc)[0]
        status, out, err = self.run_bytes("encrypt", "--alg", alg, "--enc", enc, *key, *options,
                                          "-", stdin=plaintext)
        self.assertEqual(status, OK, err)
        self.assertTrue(out.endswith(b"\n"))
        return out[:-1].decode()

    def decrypt(self, token, *options, key=None, alg=None, stdin=b""):
        """(status, stdout bytes, stderr) of decrypt; PBES2 named when `alg` is."""
        args = list(key if key is not None else self.keys_of(alg)[1])
        if alg is not None and alg.startswith("PBES2"):
            args += ["--alg", alg]
        return self.run_bytes("decrypt", *args, *options, token, stdin=stdin)


class Encrypt(JweTest):
    def test_every_key_management_round_trips(self):
        algs = ["dir", "A128KW", "A192KW", "A256KW", "A128GCMKW", "A192GCMKW", "A256GCMKW",
                "RSA-OAEP", "RSA-OAEP-256", "ECDH-ES", "ECDH-ES+A128KW", "ECDH-ES+A192KW",
                "ECDH-ES+A256KW", "PBES2-HS256+A128KW", "PBES2-HS384+A192KW",
                "PBES2-HS512+A256KW"]
        for i, alg in enumerate(algs):
            enc = ENCS[i % len(ENCS)]
            with self.subTest(alg=alg, enc=enc):
                encrypt_key, decrypt_key = self.keys_of(alg, enc)
                token = self.encrypt(alg, BINARY, enc=enc, key=encrypt_key)
                segments = token.split(".")
                self.assertEqual(len(segments), 5)
                header = json.loads(header_text(token))
                self.assertEqual((header["alg"], header["enc"]), (alg, enc))
                # dir and ECDH-ES agree on the content key: no encrypted key.
                self.assertEqual(segments[1] == "", alg in ("dir", "ECDH-ES"))
                status, out, err = self.decrypt(token, key=decrypt_key, alg=alg)
                self.assertEqual((status, out), (OK, BINARY), err)

    def test_okp_keys(self):
        rows = [("ECDH-ES", "X25519"), ("ECDH-ES+A256KW", "X448")]
        for alg, curve in rows:
            with self.subTest(alg=alg, curve=curve):
                public, private = self.okp[curve]
                token = self.encrypt(alg, BINARY, key=["--key", public])
                self.assertEqual(json.loads(header_text(token))["epk"]["crv"], curve)
                status, out, err = self.decrypt(token, key=["--key", private])
                self.assertEqual((status, out), (OK, BINARY), err)

    def test_jwk_keys_and_sets(self):
        # An "oct" JWK with a kid: the kid goes to the header, and a key set
        # finds the key by it.
        jwk = {"kty": "oct", "kid": "k16", "use": "enc", "k": b64url(bytes(range(16)))}
        other = {"kty": "oct", "kid": "k32", "use": "enc", "k": b64url(bytes(range(32)))}
        token = self.encrypt("A128KW", BINARY, key=["--key", self.path("k16.jwk", json.dumps(jwk))])
        self.assertTrue(header_text(token).startswith('{"alg":"A128KW","kid":"k16"'))
        jwks = self.path("set.jwks", json.dumps({"keys": [other, jwk]}))
        status, out, err = self.decrypt(token, key=["--jwks", jwks])
        self.assertEqual((status, out), (OK, BINARY), err)
        unknown = self.encrypt("A128KW", b"x", "--kid", "nope")
        self.refused("(the token's kid is nope, its alg A128KW)", "decrypt", "--jwks", jwks,
                     unknown)
        # A key bound to signing opens nothing.
        signing = {"kty": "oct", "use": "sig", "k": b64url(bytes(range(32)))}
        self.refused("does not allow the token's alg A256KW", "decrypt", "--key",
                     self.path("sig.jwk", json.dumps(signing)),
                     self.encrypt("A256KW", b"x", key=["--key", self.path("raw32.key",
                                                                          bytes(range(32)))]))

    def test_key_uri(self):
        private = "file:" + os.path.abspath(self.key("rsa2048_private.pem"))
        # To encrypt, the store's public key, or the public half of its private key.
        for source in ("file:" + os.path.abspath(self.key("rsa2048_public.pem")), private):
            with self.subTest(source=source):
                token = self.encrypt("RSA-OAEP-256", BINARY, key=["--key-uri", source])
                status, out, err = self.decrypt(token, key=["--key-uri", private])
                self.assertEqual((status, out), (OK, BINARY), err)
        status, out, err = self.run_bytes("decrypt", "--key-uri",
                                          "file:" + self.path("no-such.pem"), "x.y.z.w.v")
        self.assertEqual((status, out), (INPUT, b""), err)
        self.assertIn("gives no usable private key", err)

    def test_every_content_encryption(self):
        for enc in ENCS:
            for alg in ("A256KW", "dir"):
                with self.subTest(enc=enc, alg=alg):
                    encrypt_key, decrypt_key = self.keys_of(alg, enc)
                    token = self.encrypt(alg, BINARY, enc=enc, key=encrypt_key)
                    status, out, err = self.decrypt(token, key=decrypt_key)
                    self.assertEqual((status, out), (OK, BINARY), err)

    def test_header_members_and_their_order(self):
        token = self.encrypt("A128KW", b"x", "--kid", "k1", "--header", "cty=text/plain",
                             "--header", "n=5", "--header", "typ=JOSE")
        header = header_text(token)
        self.assertTrue(header.startswith('{"alg":"A128KW","kid":"k1",'), header)
        self.assertTrue(header.endswith(',"enc":"A256GCM"}'), header)
        self.assertEqual(json.loads(header),
                         {"alg": "A128KW", "kid": "k1", "cty": "text/plain", "n": 5,
                          "typ": "JOSE", "enc": "A256GCM"})
        # Without options the header is the algorithms' alone.
        self.assertEqual(json.loads(header_text(self.encrypt("A128KW", b"x"))),
                         {"alg": "A128KW", "enc": "A256GCM"})

    def test_plaintext_sources_agree(self):
        content = self.path("plain.bin", BINARY)
        key = self.keys_of("A256KW")[0]
        tokens = [self.run_bytes("encrypt", "--alg", "A256KW", *key, *args, stdin=BINARY)
                  for args in ([content], ["-"], [])]
        for status, out, err in tokens:
            self.assertEqual(status, OK, err)
            self.assertEqual(self.decrypt(out.decode().strip(), alg="A256KW")[1], BINARY)
        # Fresh content key and IV each time: no two tokens alike.
        self.assertEqual(len({out for _, out, _ in tokens}), 3)
        empty = self.encrypt("A256KW", b"")
        self.assertEqual(self.decrypt(empty, alg="A256KW")[:2], (OK, b""))

    def test_json_forms(self):
        for form, members in [("flattened", {"ciphertext", "encrypted_key", "iv", "protected",
                                             "tag"}),
                              ("general", {"ciphertext", "iv", "protected", "recipients",
                                           "tag"})]:
            for alg in ("A256KW", "PBES2-HS256+A128KW"):
                with self.subTest(form=form, alg=alg):
                    text = self.encrypt(alg, BINARY, "--json", form, "--kid", "k1")
                    got = json.loads(text)
                    self.assertEqual(set(got), members)
                    self.assertEqual(json.loads(unb64(got["protected"]))["kid"], "k1")
                    path = self.path(f"{form}.json", text)
                    self.assertEqual(self.decrypt("@" + path, alg=alg)[:2], (OK, BINARY))
                    self.assertEqual(self.decrypt(text, alg=alg)[:2], (OK, BINARY))
        self.refused("key management algorithm not allowed (the token's alg is A256KW, "
                     "allowed: dir)", "decrypt", *self.keys_of("A256KW")[1], "--alg", "dir",
                     self.encrypt("A256KW", b"x", "--json", "general"))

    def test_zip(self):
        text = b"compressible " * 1000
        plain = self.encrypt("A256KW", text)
        zipped = self.encrypt("A256KW", text, "--zip")
        self.assertIn('"zip":"DEF"', header_text(zipped))
        self.assertLess(len(zipped), len(plain) // 10)
        rows = [([], REFUSED, "compressed content not allowed (the content is compressed: "
                              "allow it with --zip-max BYTES)"),
                (["--zip-max", str(len(text))], OK, ""),
                (["--zip-max", str(len(text) - 1)], REFUSED, "decompression failed (the content "
                 "does not inflate within --zip-max " + str(len(text) - 1) + " bytes)")]
        for options, status, message in rows:
            with self.subTest(options=options):
                got, out, err = self.decrypt(zipped, *options, alg="A256KW")
                self.assertEqual(got, status, err)
                self.assertEqual(out, text if status == OK else b"")
                self.assertIn(message, err)
        # --zip-max also reads tokens that are not compressed.
        self.assertEqual(self.decrypt(plain, "--zip-max", "1", alg="A256KW")[:2], (OK, text))

    def test_pbes2_count(self):
        alg = "PBES2-HS256+A128KW"
        token = self.encrypt(alg, b"x", "--pbes2-count", "20000")
        header = json.loads(header_text(token))
        self.assertEqual(header["p2c"], 20000)
        self.assertEqual(len(unb64(header["p2s"])), 16)
        self.assertEqual(self.decrypt(token, "--max-pbes2-count", "20000", alg=alg)[:2],
                         (OK, b"x"))
        # The default bound and a lower one refuse it before deriving anything.
        for options in ([], ["--max-pbes2-count", "19999"]):
            with self.subTest(options=options):
                self.refused("PBES2 iteration count out of range (the token's p2c is 20000",
                             "decrypt", "--password-file", self.password_file, "--alg", alg,
                             *options, token)
        self.assertEqual(json.loads(header_text(self.encrypt(alg, b"x")))["p2c"], 10000)


class Decrypt(JweTest):
    def test_token_sources(self):
        token = self.encrypt("A128GCMKW", BINARY)
        path = self.path("token.jwe", token + "\n")
        for args, stdin in [([token], b""), (["@" + path], b""), (["-"], token.encode()),
                            ([], (token + "\n").encode()), (["Bearer " + token], b"")]:
            with self.subTest(args=args):
                status, out, err = self.run_bytes("decrypt", *self.keys_of("A128GCMKW")[1],
                                                  *args, stdin=stdin)
                self.assertEqual((status, out), (OK, BINARY), err)

    def test_allow_lists(self):
        key = self.keys_of("A128KW")[1]
        token = self.encrypt("A128KW", b"x", enc="A128GCM")
        rows = [
            (["--alg", "A128KW"], OK, ""),
            (["--alg", "a128kw", "--enc", "a128gcm"], OK, ""),
            (["--alg", "A256KW", "--alg", "dir"], REFUSED,
             "key management algorithm not allowed (the token's alg is A128KW, allowed: "
             "A256KW, dir)"),
            (["--enc", "A256GCM", "--enc", "A128CBC-HS256"], REFUSED,
             "content encryption algorithm not allowed (the token's enc is A128GCM, allowed: "
             "A256GCM, A128CBC-HS256)"),
        ]
        for options, status, message in rows:
            with self.subTest(options=options):
                got, out, err = self.decrypt(token, *options, key=key)
                self.assertEqual((got, out), (status, b"x" if status == OK else b""), err)
                self.assertIn(message, err)
        # PBES2 is accepted only when named.
        pbes2 = self.encrypt("PBES2-HS384+A192KW", b"x")
        self.refused("key management algorithm not allowed (the token's alg is "
                     "PBES2-HS384+A192KW, accepted only when named: add --alg "
                     "PBES2-HS384+A192KW)", "decrypt", "--password-file", self.password_file,
                     pbes2)

    def test_refusals_name_the_cause(self):
        token = self.encrypt("A128KW", BINARY)
        segments = token.split(".")
        # A bit of the ciphertext flipped; the key of another length; another key.
        tampered = ".".join(segments[:3] + [b64url(bytes([unb64(segments[3])[0] ^ 1]) +
                                                   unb64(segments[3])[1:])] + segments[4:])
        other = self.path("other16.key", bytes(16))
        rsa1_5 = b64url(b'{"alg":"RSA1_5","enc":"A128GCM"}') + ".AAAA.AAAA.AAAA.AAAA"
        rows = [
            (["--key", self.secrets[16]], tampered,
             "decryption failed (not the recipient's key, or the token was altered)"),
            (["--key", other], token,
             "decryption failed (not the recipient's key, or the token was altered)"),
            (["--key", self.secrets[32]], token, "key does not fit the key management algorithm "
             "(A128KW takes a shared secret of 16 bytes)"),
            (["--key", self.key("rsa2048_private.pem")], token,
             "(A128KW takes a shared secret of 16 bytes)"),
            (["--key", self.secrets[16]], rsa1_5, "RSA1_5 is refused"),
            (["--key", self.secrets[16]], b64url(b'{"alg":"A512KW","enc":"A128GCM"}') +
             ".AAAA.AAAA.AAAA.AAAA", "unsupported key management algorithm (the token's alg is A512KW; "
             "known: dir, A128KW"),
            (["--key", self.secrets[16]], ".".join(segments[:3]), "malformed encrypted token"),
        ]
        # A public key cannot decrypt: the JWK is read, the library refuses it.
        public_jwk = self.path("rsa_public.jwk", self.ok("key", self.key("rsa2048_public.pem")))
        rows.append((["--key", public_jwk], self.encrypt("RSA-OAEP-256", b"x"),
                     "key does not fit the key management algorithm (RSA-OAEP-256 takes an RSA "
                     "private key of 2048 bits or more)"))
        for key, candidate, message in rows:
            with self.subTest(message=message, key=key[1]):
                self.refused(message, "decrypt", *key, candidate)

    def test_hostile_tokens_are_refused_in_one_line(self):
        def token(header, *rest):
            text = header if isinstance(header, bytes) else json.dumps(header).encode()
            return ".".join([b64url(text), *rest])
        rows = [
            token(b"not json", "", "AAAA", "AAAA", "AAAA"),
            token(b"[1,2]", "", "AAAA", "AAAA", "AAAA"),
            token({"alg": 5, "enc": "A128GCM"}, "", "AAAA", "AAAA", "AAAA"),
            token({"alg": "A128KW", "enc": "A128GCM", "zip": "XYZ"}, "", "AAAA", "AAAA", "AAAA"),
            token({"alg": "A128KW", "enc": "A128GCM", "crit": ["exp"], "exp": 1}, "AAAA",
                  "AAAA", "AAAA", "AAAA"),
            token({"alg": "A128KW", "enc": "A128GCM"}, "AA=A", "AAAA", "AAAA", "AAAA"),
            token({"alg": "A128KW", "enc": "A128GCM"}, "", "", "", ""),
            token({"alg": "A128KW", "enc": "A128GCM"}, "\x1b[31m", "AAAA", "AAAA", "AAAA"),
            token({"alg": "PBES2-HS256+A128KW", "enc": "A128GCM", "p2c": 2 ** 63, "p2s": "AAAA"},
                  "AAAA", "AAAA", "AAAA", "AAAA"),
            token({"alg": "A128KW", "enc": "A128GCM", "a": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]},
                  "AAAA", "AAAA", "AAAA", "AAAA"),
            "." * 4,
            "{}",
        ]
        for candidate in rows:
            with self.subTest(token=candidate[:60]):
                status, out, err = self.run_bytes("decrypt", "--key", self.secrets[16], "--alg",
                                                  "A128KW", "--alg", "PBES2-HS256+A128KW",
                                                  candidate)
                self.assertEqual((status, out), (REFUSED, b""), err)
                self.assertTrue(err.startswith("jwt: token refused: "), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertNotIn("\x1b", err)

    def test_verify_opens_nested_tokens(self):
        es = ["--alg", "ES256", "--key", self.key("ec256_public.pem")]
        k32 = self.secrets[32]

        def nested(claims, signer="ec256_private.pem", header=("--header", "cty=JWT"),
                   alg="A256KW", key=k32):
            inner = self.ok("encode", "--alg", "ES256", "--key", self.key(signer), *claims)
            return self.encrypt(alg, inner.encode(), *header, key=["--key", key])

        token = nested(["sub=alice"])
        self.assertIn('"cty":"JWT"', header_text(token))
        rows = [
            (["--decrypt-key", k32], token, OK, ""),
            # Each key in turn: the first does not open it.
            (["--decrypt-key", self.secrets[16], "--decrypt-key", k32], token, OK, ""),
            (["--decrypt-key", k32, "--decrypt-alg", "A256KW", "--decrypt-enc", "A256GCM"],
             token, OK, ""),
            (["--decrypt-key", self.path("zero32.key", bytes(32))], token, REFUSED,
             "jwt: token refused: decryption failed (not the recipient's key"),
            (["--decrypt-key", k32, "--decrypt-alg", "dir"], token, REFUSED,
             "key management algorithm not allowed (the token's alg is A256KW, allowed: dir)"),
            (["--decrypt-key", k32, "--decrypt-enc", "A128GCM"], token, REFUSED,
             "the token's enc is A256GCM, allowed: A128GCM"),
            ([], token, REFUSED, "it is an encrypted token: give its key with --decrypt-key"),
            (["--decrypt-key", k32], self.encode("ES256", "sub=alice"), REFUSED,
             "the token is signed, not encrypted: --decrypt-key takes encrypted tokens only"),
            (["--decrypt-key", k32], nested(["sub=alice"], header=()), REFUSED,
             "encrypted content is not a JWT (its cty is absent; a nested token's is JWT)"),
            # The inner token is checked as any signed token is.
            (["--decrypt-key", k32], nested(["sub=alice"], signer="ec256b_private.pem"),
             REFUSED, "verification failed"),
            (["--decrypt-key", k32], nested(["sub=alice", "--exp", "-1h"]), REFUSED,
             "token expired"),
        ]
        for options, candidate, status, message in rows:
            with self.subTest(options=options, message=message):
                got, out, err = self.run_bytes("verify", *es, *options, candidate)
                self.assertEqual(got, status, err)
                if status == OK:
                    self.assertEqual(json.loads(out), {"sub": "alice"})
                else:
                    self.assertEqual((out, err.count("\n")), (b"", 1), err)
                    self.assertIn(message, err)

    def test_decode_shows_the_header_and_names_decrypt(self):
        token = self.encrypt("A256KW", b"x", "--kid", "k1")
        for options in ([], ["--json"]):
            with self.subTest(options=options):
                status, out, err = self.run_bytes("decode", *options, token)
                self.assertEqual(status, REFUSED, err)
                self.assertIn('"kid": "k1"', out.decode())
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.endswith("; it is an encrypted token: open it with jwt "
                                             "decrypt\n"), err)

    def test_control_bytes_are_not_written_to_a_terminal(self):
        for plaintext, written in [(b"plain text\n", True), (b"\x1b]0;title\x07", False)]:
            with self.subTest(plaintext=plaintext):
                token = self.encrypt("A256KW", plaintext)
                status, terminal, _ = jws_io_test.run_on_pty(
                    ["decrypt", *self.keys_of("A256KW")[1], token], stdout_pty=True)
                self.assertEqual(status, OK)
                if written:
                    self.assertEqual(terminal.replace("\r\n", "\n"), plaintext.decode())
                else:
                    self.assertNotIn("\x1b", terminal)
                    self.assertIn("the token decrypted; it holds control bytes", terminal)


GROUPS = {"jwe_encrypt": Encrypt, "jwe_decrypt": Decrypt}


def main():
    return cli_test.run_group(GROUPS, [sys.modules[__name__], cli_test, jws_cli_test, jws_io_test])


if __name__ == "__main__":
    sys.exit(main())
