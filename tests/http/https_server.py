#!/usr/bin/python3
"""A local HTTPS server of JWK Sets and issuer metadata, for jwt::http's tests.

    https_server.py --keys KEYS_DIR -- PROGRAM [ARGS...]

Makes a throwaway certificate authority and a certificate for 127.0.0.1 with
the openssl command, serves on 127.0.0.1 only (Python's http.server wrapped
in TLS), runs PROGRAM with JWT_TEST_HTTPS_BASE (https://127.0.0.1:PORT) and
JWT_TEST_HTTPS_CA (the authority's PEM file) in its environment, and exits
with its status. Nothing reaches beyond the machine.

Paths:
  /jwks          the set of ec256_public.pem (kid "k1"), ETag "v1",
                 Cache-Control max-age=120; 304 for If-None-Match: "v1"
  /secret        a set with an "oct" key
  /redirect      302 to /jwks
  /fail          500
  /slow          the set after 3 seconds
  /huge          2 MiB of body
  /idp           an OpenID Connect issuer whose jwks_uri is /jwks
  /as            an RFC 8414 issuer (no openid-configuration) with /jwks
  /mismatch      metadata naming another issuer
  /plain         metadata whose jwks_uri is http://
"""

import argparse
import base64
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time

from cryptography.hazmat.primitives.serialization import load_pem_public_key

parser = argparse.ArgumentParser()
parser.add_argument("--keys", required=True)
parser.add_argument("program", nargs=argparse.REMAINDER)
ARGS = parser.parse_args()
if ARGS.program and ARGS.program[0] == "--":
    ARGS.program = ARGS.program[1:]


def b64url(n, length):
    return base64.urlsafe_b64encode(n.to_bytes(length, "big")).rstrip(b"=").decode()


def ec_jwk(path, kid):
    with open(path, "rb") as f:
        numbers = load_pem_public_key(f.read()).public_numbers()
    return {"kty": "EC", "crv": "P-256", "kid": kid, "x": b64url(numbers.x, 32),
            "y": b64url(numbers.y, 32)}


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class Handler(http.server.BaseHTTPRequestHandler):
    base = ""
    jwks = b""
    secret = b""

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

    def metadata(self, issuer, jwks_uri):
        self.send_body(200, json.dumps({"issuer": issuer, "jwks_uri": jwks_uri}).encode())

    def do_GET(self):
        base = Handler.base
        path = self.path
        if path == "/jwks":
            tag = '"v1"'
            headers = {"ETag": tag, "Cache-Control": "public, max-age=120"}
            if self.headers.get("If-None-Match") == tag:
                self.send_response(304)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.end_headers()
            else:
                self.send_body(200, Handler.jwks, headers)
        elif path == "/secret":
            self.send_body(200, Handler.secret)
        elif path == "/redirect":
            self.send_body(302, b"", {"Location": "/jwks"})
        elif path == "/fail":
            self.send_body(500, b"internal error")
        elif path == "/slow":
            time.sleep(3)
            self.send_body(200, Handler.jwks)
        elif path == "/huge":
            self.send_body(200, b" " * (2 << 20) + Handler.jwks)
        elif path == "/idp/.well-known/openid-configuration":
            self.metadata(base + "/idp", base + "/jwks")
        elif path == "/.well-known/oauth-authorization-server/as":
            self.metadata(base + "/as", base + "/jwks")
        elif path == "/mismatch/.well-known/openid-configuration":
            self.metadata("https://idp.example.com", base + "/jwks")
        elif path == "/plain/.well-known/openid-configuration":
            self.metadata(base + "/plain", base.replace("https:", "http:") + "/jwks")
        else:
            self.send_body(404, b"not found")


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gives up (timeout, size cap, untrusted) is what the tests make


def main():
    with tempfile.TemporaryDirectory() as d:
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=jwt http test CA", "-days",
                "2", cwd=d)
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=d)
        with open(os.path.join(d, "san.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext",
                cwd=d)
        Handler.jwks = json.dumps(
            {"keys": [ec_jwk(os.path.join(ARGS.keys, "ec256_public.pem"), "k1")]}).encode()
        Handler.secret = json.dumps({"keys": [
            ec_jwk(os.path.join(ARGS.keys, "ec256_public.pem"), "k1"),
            {"kty": "oct", "kid": "h", "k": base64.urlsafe_b64encode(b"k" * 32).rstrip(b"=").decode()},
        ]}).encode()
        server = QuietServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(d, "server.pem"), os.path.join(d, "server.key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        Handler.base = f"https://127.0.0.1:{server.server_address[1]}"
        threading.Thread(target=server.serve_forever, daemon=True).start()
        env = dict(os.environ, JWT_TEST_HTTPS_BASE=Handler.base,
                   JWT_TEST_HTTPS_CA=os.path.join(d, "ca.pem"))
        status = subprocess.run(ARGS.program, env=env, timeout=120).returncode
        server.shutdown()
        server.server_close()
        return status


if __name__ == "__main__":
    sys.exit(main())
