#!/usr/bin/python3
"""Tests of `jwt jws sign` and `jwt jws verify`, run as a subprocess.

    jws_cli_test.py --tool BUILD/programs/jwt --keys tests/keys GROUP

GROUP is one of jws_sign, jws_verify, jws_errors, jws_peer (one ctest entry
each). The helpers and fixture keys are cli_test.py's; PyJWT's api_jws is the
peer. jws_io_test.py holds the terminal, README and HTTPS cases.
"""

import base64
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_test  # noqa: E402
from cli_test import INPUT, OK, PEM_KEYS, REFUSED, USAGE, b64url, pyjwt  # noqa: E402

ARGS = None

# Bytes that no text path may change: NUL, invalid UTF-8, line ends, ".".
BINARY = b"\x00\xff\xfe line\r\n\ttab . dot \x1b[31m"
# One algorithm of each family, with cli_test.py's fixture keys.
FAMILIES = ["HS256", "RS256", "PS384", "ES256", "ES512", "ES256K", "EdDSA", "Ed25519"]


def unb64(segment):
    return base64.urlsafe_b64decode(segment + "=" * (-len(segment) % 4))


def header_of(token):
    return json.loads(unb64(token.split(".")[0]))


class JwsTest(cli_test.ToolTest):
    def run_bytes(self, *args, stdin=b"", env=None):
        """(status, stdout bytes, stderr text) of one run; no key material printed."""
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("JWT_")}
        full_env.update(env or {})
        proc = subprocess.run([ARGS.tool, *args], input=stdin, capture_output=True,
                              env=full_env, timeout=60)
        self.assertNotRegex(proc.stderr, rb"Sanitizer|runtime error:",
                            proc.stderr.decode(errors="replace"))
        for secret in self.forbidden:
            self.assertNotIn(secret, proc.stdout + proc.stderr)
        return proc.returncode, proc.stdout, proc.stderr.decode(errors="replace")

    def signing_key(self, alg):
        return self.secret_file if alg.startswith("HS") else self.key(PEM_KEYS[alg][0])

    def sign(self, alg, payload, *options):
        status, out, err = self.run_bytes("jws", "sign", "--alg", alg, "--key",
                                          self.signing_key(alg), *options, "-", stdin=payload)
        self.assertEqual(status, OK, err)
        self.assertTrue(out.endswith(b"\n"))
        return out[:-1].decode()

    def verify(self, alg, token, *options, stdin=b""):
        """(status, stdout bytes, stderr) of jws verify with the algorithm's key."""
        return self.run_bytes("jws", "verify", "--alg", alg, "--key", self.verification_key(alg),
                              *options, token, stdin=stdin)

    def refused(self, message, *args, **kw):
        status, out, err = self.run_bytes(*args, **kw)
        self.assertEqual(status, REFUSED, err)
        self.assertEqual(out, b"")
        self.assertTrue(err.startswith("jwt: token refused: "), err)
        self.assertIn(message, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertNotIn("terminate called", err)


class Sign(JwsTest):
    def test_every_family_round_trips_binary_payloads(self):
        for alg in FAMILIES:
            for options in ([], ["--detached"], ["--unencoded", "--detached"]):
                with self.subTest(alg=alg, options=options):
                    token = self.sign(alg, BINARY, *options)
                    extra = []
                    if options:
                        extra = ["--payload", self.path("content.bin", BINARY)]
                        self.assertEqual(token.split(".")[1], "")
                    status, out, err = self.verify(alg, token, *extra)
                    self.assertEqual(status, OK, err)
                    self.assertEqual(out, b"" if options else BINARY)

    def test_layouts(self):
        secret = ["--key", self.secret_file]
        rows = [
            ([], '{"alg":"HS256"}', b64url(b"abc")),
            (["--detached"], '{"alg":"HS256"}', ""),
            (["--unencoded"], '{"alg":"HS256","b64":false,"crit":["b64"]}', "abc"),
            (["--kid", "k1", "--header", "cty=text/plain", "--header", "n=5"],
             '{"alg":"HS256","cty":"text/plain","kid":"k1","n":5}', b64url(b"abc")),
            (["--header", "typ=JOSE"], '{"alg":"HS256","typ":"JOSE"}', b64url(b"abc")),
        ]
        for options, header, payload in rows:
            with self.subTest(options=options):
                status, out, err = self.run_bytes("jws", "sign", *secret, *options, stdin=b"abc")
                self.assertEqual(status, OK, err)
                segments = out.decode().strip().split(".")
                self.assertEqual(len(segments), 3)
                self.assertEqual(unb64(segments[0]).decode(), header)
                self.assertEqual(segments[1], payload)
                self.assertRegex(segments[2], r"^[A-Za-z0-9_-]{43}$")

    def test_payload_sources_agree(self):
        content = self.path("payload.bin", BINARY)
        from_file = self.ok("jws", "sign", "--key", self.secret_file, content)
        from_stdin = self.ok("jws", "sign", "--key", self.secret_file, stdin=BINARY)
        from_dash = self.ok("jws", "sign", "--key", self.secret_file, "-", stdin=BINARY)
        self.assertEqual({from_stdin, from_dash}, {from_file})
        # The empty payload is a payload too.
        empty = self.ok("jws", "sign", "--key", self.secret_file, stdin=b"").strip()
        self.assertEqual(empty.split(".")[1], "")
        status, out, _ = self.verify("HS256", empty, "--payload", self.path("empty", b""))
        self.assertEqual((status, out), (OK, b""))

    def test_key_sources_agree(self):
        secret = b"jws-text-secret"
        self.forbidden.append(secret)
        content = self.path("payload.txt", b"content")
        key_file = self.path("jws-text.key", secret)
        rows = [
            (["--key", key_file, content], {}, b""),
            (["--secret-env", "JWT_JWS_KEY", content], {"JWT_JWS_KEY": secret.decode()}, b""),
            (["--secret-stdin", content], {}, secret + b"\n"),
        ]
        tokens = set()
        for args, env, stdin in rows:
            with self.subTest(args=args[0]):
                status, out, err = self.run_bytes("jws", "sign", *args, env=env, stdin=stdin)
                self.assertEqual(status, OK, err)
                tokens.add(out)
                status, got, err = self.run_bytes("jws", "verify", "--alg", "HS256",
                                                  *args[:-1], out.strip().decode(), env=env,
                                                  stdin=stdin)
                self.assertEqual((status, got), (OK, b"content"), err)
        self.assertEqual(len(tokens), 1, tokens)

    def test_json_forms(self):
        flattened = json.loads(self.ok("jws", "sign", "--json", "flattened", "--alg", "ES256",
                                       "--key", self.signing_key("ES256"), "--kid", "e1",
                                       stdin=BINARY))
        self.assertEqual(set(flattened), {"payload", "protected", "signature"})
        self.assertEqual(unb64(flattened["payload"]), BINARY)
        self.assertEqual(json.loads(unb64(flattened["protected"])), {"alg": "ES256", "kid": "e1"})
        general = json.loads(self.ok(
            "jws", "sign", "--json", "general", "--header", "cty=x",
            "--alg", "HS256", "--key", self.secret_file, "--kid", "h1",
            "--alg", "RS256", "--key", self.signing_key("RS256"), "--kid", "r1", stdin=BINARY))
        headers = [json.loads(unb64(s["protected"])) for s in general["signatures"]]
        self.assertEqual(headers, [{"alg": "HS256", "cty": "x", "kid": "h1"},
                                   {"alg": "RS256", "cty": "x", "kid": "r1"}])
        # Each signature verifies under its own key, and each key finds its own.
        text = json.dumps(general)
        for alg in ("HS256", "RS256"):
            with self.subTest(alg=alg):
                status, out, err = self.verify(alg, "-", stdin=text.encode())
                self.assertEqual((status, out), (OK, BINARY), err)
        self.refused("invalid algorithm (allowed: ES256)", "jws", "verify", "--alg", "ES256",
                     "--key", self.verification_key("ES256"), text)
        # The JSON forms with the payload left out take the content from --payload.
        del flattened["payload"]
        content = self.path("json-content.bin", BINARY)
        status, out, err = self.verify("ES256", json.dumps(flattened), "--payload", content)
        self.assertEqual((status, out), (OK, b""), err)
        self.refused("detached payload missing", "jws", "verify", "--alg", "ES256", "--key",
                     self.verification_key("ES256"), json.dumps(flattened))
        self.refused("payload segment and detached payload", "jws", "verify", "--alg", "HS256",
                     "--key", self.secret_file, "--payload", content, text)

    def test_json_forms_detached_and_unencoded(self):
        text = b"plain text, no dots needed"
        unencoded = {"alg": "HS256", "b64": False, "crit": ["b64"]}
        rows = [
            (["--json", "flattened", "--detached"], BINARY, None, {"alg": "HS256"}),
            (["--json", "general", "--unencoded"], text, text.decode(), unencoded),
            (["--json", "general", "--unencoded", "--detached"], BINARY, None, unencoded),
        ]
        for options, content, payload_member, header in rows:
            with self.subTest(options=options):
                status, out, err = self.run_bytes("jws", "sign", "--key", self.secret_file,
                                                  *options, stdin=content)
                self.assertEqual(status, OK, err)
                form = json.loads(out)
                signature = form if "signature" in form else form["signatures"][0]
                self.assertEqual(json.loads(unb64(signature["protected"])), header)
                self.assertEqual(form.get("payload"), payload_member)
                # The signature is the compact form's over the same signing input.
                compact = self.sign("HS256", content, "--detached",
                                    *(["--unencoded"] if "--unencoded" in options else []))
                self.assertEqual(signature["signature"], compact.split(".")[2])
                extra = [] if payload_member else ["--payload", self.path("c.bin", content)]
                status, out, err = self.verify("HS256", out.decode(), *extra)
                self.assertEqual((status, out), (OK, b"" if extra else content), err)
        self.fails(INPUT, "the payload is not valid UTF-8, which an unencoded JSON form cannot "
                   "carry: add --detached", "jws", "sign", "--key", self.secret_file, "--json",
                   "general", "--unencoded", stdin=b"\xff")

    def test_jwk_kid_names_the_key(self):
        jwk = json.loads(self.ok("key", self.key("ec256_public.pem")))
        from cryptography.hazmat.primitives import serialization
        from jwt.algorithms import ECAlgorithm
        with open(self.key("ec256_private.pem"), "rb") as f:
            private = json.loads(ECAlgorithm.to_jwk(
                serialization.load_pem_private_key(f.read(), password=None)))
        private["kid"] = "ec-1"
        self.forbidden.append(private["d"].encode())
        key = self.path("ec.jwk", json.dumps(private))
        token = self.ok("jws", "sign", "--alg", "ES256", "--key", key, stdin=b"x").strip()
        self.assertEqual(header_of(token), {"alg": "ES256", "kid": "ec-1"})
        mine = self.ok("jws", "sign", "--alg", "ES256", "--key", key, "--kid", "mine",
                       stdin=b"x").strip()
        self.assertEqual(header_of(mine)["kid"], "mine")
        jwk["kid"] = "ec-1"
        jwks = self.path("one.jwks", json.dumps({"keys": [jwk]}))
        status, out, err = self.run_bytes("jws", "verify", "--alg", "ES256", "--jwks", jwks, token)
        self.assertEqual((status, out), (OK, b"x"), err)
        self.refused('no key for kid (the token\'s kid is "mine", its algorithm ES256)',
                     "jws", "verify", "--alg", "ES256", "--jwks", jwks, mine)


class Verify(JwsTest):
    def test_refusals(self):
        token = self.sign("HS256", b"payload")
        h, p, s = token.split(".")
        detached = self.sign("HS256", b"payload", "--detached")
        content = self.path("content", b"payload")
        other = self.path("other", b"payloae")
        hs = ["jws", "verify", "--alg", "HS256", "--key", self.secret_file]
        rows = [
            ([*hs, f"{h}.{b64url(b'payloae')}.{s}"], "invalid signature"),
            ([*hs, f"{h}.{p}.{s[:-2]}AA"], "invalid signature"),
            (["jws", "verify", "--alg", "HS256", "--key", self.other_secret_file, token],
             "invalid signature"),
            (["jws", "verify", "--alg", "HS512", "--key", self.secret_file, token],
             "invalid algorithm (the token's algorithm is HS256, allowed: HS512)"),
            ([*hs, detached], "detached payload missing (the content is detached: give it "
             "with --payload FILE)"),
            ([*hs, "--payload", content, token], "(the JWS carries its payload: drop --payload)"),
            ([*hs, "--payload", other, detached], "invalid signature"),
            ([*hs, "abc"], "(malformed token)"),
            ([*hs, "--typ", "JWT", token], "missing type header"),
            ([*hs, '{"payload":"e30"}'], "(malformed token)"),
        ]
        for args, message in rows:
            with self.subTest(args=args[-1][:40], message=message):
                self.refused(message, *args)
        # Hostile JSON forms, too long for an argument, on standard input.
        for text, message in [(b'{"a":' + b"[" * 1000000, "json parse failed"),
                              (b'{"signatures":[' + b'{"signature":"AA"},' * 100000 + b"{}]}",
                               "signature format is incorrect"),
                              (b"{" + b" " * (1 << 20), "json parse failed")]:
            with self.subTest(text=text[:20]):
                self.refused(message, *hs, "-", stdin=text)

    def test_all_signatures_of_the_general_form(self):
        general = json.loads(self.ok(
            "jws", "sign", "--json", "general",
            "--alg", "ES256", "--key", self.signing_key("ES256"), "--kid", "e1",
            "--alg", "RS256", "--key", self.signing_key("RS256"), "--kid", "r1", stdin=b"x"))
        keys = []
        for name, kid in [("ec256_public.pem", "e1"), ("rsa2048_public.pem", "r1")]:
            keys.append(dict(json.loads(self.ok("key", self.key(name))), kid=kid))
        jwks = self.path("both.jwks", json.dumps({"keys": keys}))
        both = ["jws", "verify", "--alg", "ES256", "--alg", "RS256", "--jwks", jwks]
        forged = json.loads(json.dumps(general))
        forged["signatures"][1]["signature"] = general["signatures"][0]["signature"]
        rows = [
            (general, [], OK),
            (general, ["--all-signatures"], OK),
            (forged, [], OK),  # the ES256 signature holds
            (forged, ["--all-signatures"], REFUSED),
        ]
        for text, options, status in rows:
            with self.subTest(forged=text is forged, options=options):
                got, out, err = self.run_bytes(*both, *options, json.dumps(text))
                self.assertEqual((got, out), (status, b"x" if status == OK else b""), err)
        self.refused("invalid algorithm", "jws", "verify", "--alg", "ES256", "--key",
                     self.verification_key("ES256"), "--all-signatures", json.dumps(general))

    def test_unencoded_extension_is_understood_and_bounded(self):
        header = b64url(b'{"alg":"HS256","b64":false}')
        self.refused("invalid crit header", "jws", "verify", "--alg", "HS256", "--key",
                     self.secret_file, header + ".x.AAAA")
        header = b64url(b'{"alg":"HS256","b64":false,"crit":["b64","exp"]}')
        self.refused("unsupported critical header", "jws", "verify", "--alg", "HS256", "--key",
                     self.secret_file, header + ".x.AAAA")
        token = self.sign("HS256", b"raw $ text", "--unencoded")
        self.assertEqual(token.split(".")[1], "raw $ text")
        status, out, _ = self.verify("HS256", token)
        self.assertEqual((status, out), (OK, b"raw $ text"))

    def test_token_sources_agree(self):
        token = self.sign("ES256", BINARY)
        path = self.path("token.jws", token + "\n")
        for args, stdin in [([token], b""), (["@" + path], b""), (["-"], token.encode()),
                            ([], (token + "\n").encode()), (["Bearer " + token], b"")]:
            with self.subTest(args=args):
                status, out, err = self.run_bytes("jws", "verify", "--alg", "ES256", "--key",
                                                  self.verification_key("ES256"), *args,
                                                  stdin=stdin)
                self.assertEqual((status, out), (OK, BINARY), err)

    def test_typ_policy(self):
        typed = self.sign("HS256", b"x", "--header", "typ=application/JOSE")
        untyped = self.sign("HS256", b"x")
        self.assertEqual(self.verify("HS256", typed, "--typ", "jose")[0], OK)
        self.assertEqual(self.verify("HS256", untyped)[0], OK)
        self.assertEqual(self.verify("HS256", untyped, "--typ", "jose", "--typ-optional")[0], OK)
        self.refused("type mismatch", "jws", "verify", "--alg", "HS256", "--key",
                     self.secret_file, "--typ", "JWT", typed)


class Errors(JwsTest):
    def test_usage_and_input_errors(self):
        payload = self.path("p", b"x.y")
        token = self.sign("HS256", b"x")
        hs = ["--key", self.secret_file]
        es_private = self.signing_key("ES256")
        rows = [
            (USAGE, ["jws"], "A subcommand is required"),
            (USAGE, ["jws", "sign", payload], "jws sign needs a key"),
            (USAGE, ["jws", "sign", "--alg", "none", *hs, payload], "the none algorithm is never accepted"),
            (USAGE, ["jws", "sign", "--alg", "HS999", *hs, payload], "unknown algorithm"),
            (USAGE, ["jws", "sign", "--json", "compact", *hs, payload],
             "--json takes flattened or general, not \"compact\""),
            (USAGE, ["jws", "sign", *hs, *hs, payload],
             "each key signs with the --alg in its place: 2 keys and 1 algorithm given"),
            (USAGE, ["jws", "sign", "--alg", "HS256", "--alg", "HS256", *hs, *hs, payload],
             "several keys sign only the general JSON form: add --json general"),
            (USAGE, ["jws", "sign", "--json", "flattened", "--alg", "HS256", "--alg", "HS256",
                     *hs, *hs, payload], "several keys sign only the general JSON form"),
            (USAGE, ["jws", "sign", *hs, "--kid", "a", "--kid", "b", payload],
             "--kid names the key in its place: 1 key and 2 --kid given"),
            (USAGE, ["jws", "sign", *hs, "--kid", "a", "--header", "kid=b", payload],
             "header member \"kid\" is given twice"),
            (USAGE, ["jws", "sign", *hs, "--header", "alg=HS512", payload], "set it with --alg"),
            (USAGE, ["jws", "sign", *hs, "--header", "b64=false", payload], "use --unencoded"),
            (USAGE, ["jws", "sign", *hs, "--header", "typ=5", payload], "must be text"),
            (USAGE, ["jws", "sign", *hs, "--header", "x", payload], "expected name=value"),
            (USAGE, ["jws", "sign", "--secret-stdin"], "cannot both come from standard input"),
            (USAGE, ["jws", "sign", *hs, ""], "the payload file name is empty"),
            (USAGE, ["jws", "verify", "--alg", "HS256", *hs, "--payload", "", token],
             "--payload: the file name is empty"),
            (USAGE, ["jws", "verify", "--alg", "HS256", *hs, "@"],
             "the token file name after \"@\" is empty"),
            (USAGE, ["jws", "sign", *hs, "--secret-env", "K", payload], "excludes"),
            (INPUT, ["jws", "sign", *hs, self.path("missing-dir") + "/p"],
             "cannot read payload file"),
            (INPUT, ["jws", "sign", "--key", self.path("none.key") + ".missing", payload],
             "cannot read key file"),
            (INPUT, ["jws", "sign", "--alg", "ES256", "--key", self.key("ec256_public.pem"),
                     payload], "signing needs the private key"),
            (INPUT, ["jws", "sign", "--key", es_private, payload],
             "holds a PEM key, but HS256 signs with a shared secret"),
            (INPUT, ["jws", "sign", "--alg", "ES384", "--key", es_private, payload],
             "cannot sign with ES384 using key file \"" + es_private + "\": its curve is not "
             "P-384 (ES256 signs with P-256, ES384 with P-384, ES512 with P-521"),
            (INPUT, ["jws", "sign", "--alg", "ES384", "--detached", "--key", es_private,
                     payload], "its curve is not P-384"),
            (INPUT, ["jws", "sign", "--alg", "RS256", "--key", es_private, payload],
             "RS256 signs with an RSA private key of 2048 bits or more"),
            (INPUT, ["jws", "sign", *hs, "--unencoded", payload],
             "the payload holds a \".\", which an unencoded compact JWS cannot carry: add "
             "--detached"),
            (USAGE, ["jws", "verify", *hs, token], "--alg is required"),
            (USAGE, ["jws", "verify", "--alg", "HS256", token], "jws verify needs a key"),
            (USAGE, ["jws", "verify", "--alg", "none", *hs, token], "never accepted"),
            (USAGE, ["jws", "verify", "--alg", "HS256", *hs, "--payload", "-"],
             "only one of the token, the payload and the secret"),
            (USAGE, ["jws", "verify", "--alg", "HS256", "--secret-stdin", "-"],
             "only one of the token, the payload and the secret"),
            (USAGE, ["jws", "verify", "--alg", "HS256", *hs, "--typ-optional", token],
             "--typ-optional goes with --typ"),
            (USAGE, ["jws", "verify", "--alg", "HS256", *hs, ""], "the token is empty"),
            (USAGE, ["jws", "verify", "--alg", "HS256", "--jwks", "http://x/jwks", token],
             "--jwks takes a file or an https:// URL"),
            (INPUT, ["jws", "verify", "--alg", "HS256", *hs, "@" + self.path("no-such-token"),
                     ], "cannot read token file"),
            (INPUT, ["jws", "verify", "--alg", "HS256", *hs, "--payload",
                     self.path("no-such-content"), token], "cannot read payload file"),
            (INPUT, ["jws", "verify", "--alg", "ES256", "--key", es_private, token],
             "verifying needs the public key"),
            # libcurl takes a timeout of 0 for none: refused before any fetch.
            (USAGE, ["jws", "verify", "--alg", "ES256", "--jwks", "https://127.0.0.1:9/jwks",
                     "--timeout", "0", token], "a timeout must be longer than 0 seconds"),
            (USAGE, ["jws", "verify", "--alg", "ES256", "--jwks", "https://127.0.0.1:9/jwks",
                     "--connect-timeout", "0s", token], "a timeout must be longer than 0"),
        ]
        for status, args, message in rows:
            with self.subTest(args=args[1:]):
                got, out, err = self.run_bytes(*args)
                self.assertEqual(got, status, err)
                self.assertIn(message, err)
                self.assertTrue(err.startswith("jwt: "), err)
                self.assertEqual(out, b"")


class Peer(JwsTest):
    """PyJWT's api_jws: compact both ways; its detached form is "b64": false."""

    def test_pyjwt_verifies_the_tools_jws(self):
        jws = pyjwt.api_jws.PyJWS()
        for alg in [a for a in FAMILIES if a != "Ed25519"]:
            with self.subTest(alg=alg):
                key = self.peer_key(alg, False)
                got = jws.decode_complete(self.sign(alg, BINARY), key, algorithms=[alg])
                self.assertEqual(got["payload"], BINARY)
                got = jws.decode_complete(self.sign(alg, BINARY, "--detached", "--unencoded"),
                                          key, algorithms=[alg], detached_payload=BINARY)
                self.assertEqual(got["header"], {"alg": alg, "b64": False, "crit": ["b64"]})

    def test_tool_verifies_pyjwts_jws(self):
        jws = pyjwt.api_jws.PyJWS()
        content = self.path("peer-content.bin", BINARY)
        for alg in [a for a in FAMILIES if a != "Ed25519"]:
            with self.subTest(alg=alg):
                key = self.peer_key(alg, True)
                status, out, err = self.verify(alg, jws.encode(BINARY, key, algorithm=alg))
                self.assertEqual((status, out), (OK, BINARY), err)
                # PyJWT writes "b64": false without listing it in "crit": refused.
                detached = jws.encode(BINARY, key, algorithm=alg, is_payload_detached=True)
                self.refused("invalid crit header", "jws", "verify", "--alg", alg, "--key",
                             self.verification_key(alg), "--payload", content, detached)


GROUPS = {"jws_sign": Sign, "jws_verify": Verify, "jws_errors": Errors, "jws_peer": Peer}


def main():
    return cli_test.run_group(GROUPS, [sys.modules[__name__], cli_test])


if __name__ == "__main__":
    sys.exit(main())
