#!/usr/bin/python3
"""jwt verify --jwks https://... against a local HTTPS server started here.

    https_jwks_test.py --tool JWT --keys KEYS_DIR

A throwaway certificate authority and a server certificate for 127.0.0.1 are
made with the openssl command; Python's http.server, wrapped in TLS, listens
on 127.0.0.1 only. Nothing touches the internet. Cases: a good set (with
--cacert), a failing server, a slow one (timeout), a huge body (the 1 MiB
cap), a redirect (not followed), an untrusted certificate (without
--cacert), and plain http:// (refused).
"""

import argparse
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

parser = argparse.ArgumentParser()
parser.add_argument("--tool", required=True)
parser.add_argument("--keys", required=True)
parser.add_argument("--service", required=True, help="examples/jwks_service")
ARGS = parser.parse_args()

OK, REFUSED, USAGE, INPUT = 0, 1, 2, 3


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class Handler(http.server.BaseHTTPRequestHandler):
    jwks = b""
    rotated = b""
    requests = {}

    def log_message(self, *args):
        pass

    def send_body(self, status, body, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith("/rotating"):
            # The provider adds a key after the first fetch.
            n = Handler.requests.get(self.path, 0)
            Handler.requests[self.path] = n + 1
            self.send_body(200, self.jwks if n == 0 else self.rotated)
        elif self.path == "/good":
            self.send_body(200, self.jwks)
        elif self.path == "/fail":
            self.send_body(500, b"internal error")
        elif self.path == "/slow":
            time.sleep(3)
            self.send_body(200, self.jwks)
        elif self.path == "/huge":
            self.send_body(200, b" " * (2 << 20) + self.jwks)
        elif self.path == "/redirect":
            self.send_body(302, b"", {"Location": "/good"})
        else:
            self.send_body(404, b"not found")


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that gives up (timeout, size cap) is what the tests make


class HttpsJwks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=jwt test CA", "-days", "2",
                cwd=d)
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=d)
        with open(os.path.join(d, "san.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext",
                cwd=d)
        cls.cacert = os.path.join(d, "ca.pem")
        jwks = cls.tool_ok("key", "--jwks", os.path.join(ARGS.keys, "rsa2048_public.pem"))
        cls.kid = json.loads(jwks)["keys"][0]["kid"]
        Handler.jwks = jwks.encode()
        new = json.loads(cls.tool_ok("key", os.path.join(ARGS.keys, "rsa2048b_public.pem")))
        new["kid"] = "new"
        Handler.rotated = json.dumps({"keys": json.loads(jwks)["keys"] + [new]}).encode()
        cls.server = QuietServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(d, "server.pem"), os.path.join(d, "server.key"))
        cls.server.socket = context.wrap_socket(cls.server.socket, server_side=True)
        cls.base = f"https://127.0.0.1:{cls.server.server_address[1]}"
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()
        cls.token = cls.tool_ok("encode", "--alg", "RS256", "--key",
                                os.path.join(ARGS.keys, "rsa2048_private.pem"), "--kid", cls.kid,
                                "sub=alice")

        cls.new_token = cls.tool_ok("encode", "--alg", "RS256", "--key",
                                    os.path.join(ARGS.keys, "rsa2048b_private.pem"), "--kid",
                                    "new", "sub=bob")

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.tmp.cleanup()

    @staticmethod
    def run_tool(*args):
        proc = subprocess.run([ARGS.tool, *args], capture_output=True, text=True, timeout=60)
        return proc.returncode, proc.stdout.strip(), proc.stderr

    @classmethod
    def tool_ok(cls, *args):
        status, out, err = cls.run_tool(*args)
        if status != OK:
            raise AssertionError(f"jwt {' '.join(args)}: {err}")
        return out

    def verify(self, path, *extra):
        return self.run_tool("verify", "--alg", "RS256", "--jwks", self.base + path, *extra,
                             self.token)

    def expect(self, result, status, message):
        got, _, err = result
        self.assertEqual(got, status, err)
        self.assertIn(message, err)
        self.assertEqual(err.count("\n"), 1, err)

    def test_good_set(self):
        status, out, err = self.verify("/good", "--cacert", self.cacert)
        self.assertEqual(status, OK, err)
        self.assertEqual(json.loads(out)["sub"], "alice")

    def test_failing_server(self):
        self.expect(self.verify("/fail", "--cacert", self.cacert), INPUT, "HTTP status 500")

    def test_slow_server_times_out(self):
        started = time.monotonic()
        self.expect(self.verify("/slow", "--cacert", self.cacert, "--timeout", "1s"), INPUT,
                    "cannot fetch the JWK Set at")
        self.assertLess(time.monotonic() - started, 2.5)
        _, _, err = self.verify("/slow", "--cacert", self.cacert, "--timeout", "1s")
        self.assertIn("(longer than --timeout or --connect-timeout allows)", err)
        # 4294968 s is 704 ms once wrapped to 32 bits of milliseconds: the set
        # arrives after the server's 3 s only when the timeout is kept whole.
        status, out, err = self.verify("/slow", "--cacert", self.cacert, "--timeout", "4294968s")
        self.assertEqual(status, OK, err)
        self.assertEqual(json.loads(out)["sub"], "alice")

    def test_huge_body_is_cut(self):
        self.expect(self.verify("/huge", "--cacert", self.cacert), INPUT,
                    "the response is larger than 1 MiB")

    def test_redirect_is_not_followed(self):
        self.expect(self.verify("/redirect", "--cacert", self.cacert), INPUT,
                    "HTTP status 302: redirects are not followed")

    def test_untrusted_certificate(self):
        got, _, err = self.verify("/good")
        self.assertEqual(got, INPUT, err)
        self.assertRegex(err, "certificate|SSL")
        self.assertIn("(a TLS failure: --cacert FILE names the certificate authorities to trust)",
                      err)
        self.assertEqual(err.count("\n"), 1, err)
        # A CA file that is not one names the option as well.
        got, _, err = self.verify("/good", "--cacert", os.path.join(ARGS.keys, "rsa2048_public.pem"))
        self.assertEqual(got, INPUT, err)
        self.assertIn("--cacert", err)

    def service(self, path, min_interval, *tokens):
        proc = subprocess.run([ARGS.service, self.base + path, self.cacert, str(min_interval),
                               *tokens], capture_output=True, text=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout.splitlines()

    def test_service_finds_a_rotated_key_with_one_refetch(self):
        self.assertEqual(self.service("/rotating1", 0, self.token, self.new_token, self.token,
                                      self.new_token),
                         ["valid alice", "valid bob", "valid alice", "valid bob", "fetches 2"])
        # Within the minimum interval the unknown kid fetches nothing more.
        self.assertEqual(self.service("/rotating2", 30, self.token, self.new_token),
                         ["valid alice", "refused no key for kid", "fetches 1"])

    def test_plain_http_is_refused(self):
        status, _, err = self.run_tool("verify", "--alg", "RS256", "--jwks",
                                       "http://127.0.0.1:1/good", self.token)
        self.assertEqual(status, USAGE, err)
        status, _, err = self.run_tool("verify", "--alg", "RS256", "--key",
                                       os.path.join(ARGS.keys, "rsa2048_public.pem"),
                                       "--cacert", self.cacert, self.token)
        self.assertEqual(status, USAGE, err)


if __name__ == "__main__":
    sys.argv = sys.argv[:1]
    unittest.main(verbosity=2)
