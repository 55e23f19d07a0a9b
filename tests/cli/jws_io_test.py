#!/usr/bin/python3
"""Input and output of `jwt jws` beyond the forms, run as a subprocess.

    jws_io_test.py --tool BUILD/programs/jwt --keys tests/keys --readme README.md GROUP

GROUP is one of jws_progress (the progress line on a pseudo-terminal, and a
payload with control bytes held back from one), jws_readme (README.md's jws
examples run as written) and jws_https (--jwks over a local TLS server).
The helpers are jws_cli_test.py's.
"""

import json
import os
import pty
import re
import select
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_test  # noqa: E402
import jws_cli_test  # noqa: E402
from cli_test import INPUT, OK  # noqa: E402
from jws_cli_test import BINARY, JwsTest  # noqa: E402

ARGS = None


class Readme(JwsTest):
    """README.md's jws examples, run as written: each command's output as shown."""

    def test_examples_run_as_shown(self):
        self.run_section("### `jwt jws`")

    def run_section(self, title):
        """Runs the first sh block after the README heading `title`: each
        "$ " line a command, the lines after it its output."""
        with open(ARGS.readme, encoding="utf-8") as f:
            text = f.read()
        section = text[text.index(title):]
        block = section[section.index("```sh\n") + 6:]
        block = block[:block.index("```\n")]
        steps = []  # (command, expected output lines)
        for line in block.splitlines():
            if line.startswith("$ "):
                steps.append((line[2:], []))
            else:
                steps[-1][1].append(line)
        marker = "@@step@@"
        script = ["exec 2>&1", 'jwt() { "$JWT_TOOL_UNDER_TEST" "$@"; }',
                  f"ln -s {ARGS.keys} keys"]
        for command, _ in steps:
            script += [f"echo {marker}", command]
        work = tempfile.mkdtemp(dir=self.tmp.name)
        proc = subprocess.run(["bash", "-c", "\n".join(script)], cwd=work, capture_output=True,
                              env={"PATH": os.environ["PATH"], "JWT_TOOL_UNDER_TEST": ARGS.tool},
                              timeout=60)
        outputs = proc.stdout.decode().split(marker + "\n")[1:]
        self.assertEqual(len(outputs), len(steps), proc.stdout.decode())
        for (command, expected), got in zip(steps, outputs):
            with self.subTest(command=command):
                self.assertEqual(got.splitlines(), expected)


class Https(JwsTest):
    """--jwks https://... through a local TLS server on 127.0.0.1."""

    def test_set_fetched_over_https(self):
        import http.server
        import ssl
        import threading
        cert, key = self.path("server.crt"), self.path("server.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        jwk = json.loads(self.ok("key", self.key("ec256_public.pem")))
        body = json.dumps({"keys": [jwk]}).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                status = 200 if self.path == "/jwks" else 404
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.shutdown)
        base = f"https://127.0.0.1:{server.server_address[1]}"
        token = self.sign("ES256", BINARY, "--kid", jwk["kid"])
        status, out, err = self.run_bytes("jws", "verify", "--alg", "ES256", "--jwks",
                                          base + "/jwks", "--cacert", cert, token)
        self.assertEqual((status, out), (OK, BINARY), err)
        for url, extra, message in [(base + "/missing", ["--cacert", cert], "status 404"),
                                    (base + "/jwks", [], "cannot fetch the JWK Set at")]:
            with self.subTest(url=url, extra=extra):
                status, out, err = self.run_bytes("jws", "verify", "--alg", "ES256", "--jwks",
                                                  url, *extra, token)
                self.assertEqual((status, out), (INPUT, b""), err)
                self.assertIn(message, err)


def run_on_pty(args, stdout_pty=False, stdin=None):
    """Runs the tool with standard error (and with stdout_pty standard
    output) on a pseudo-terminal: (status, terminal text, stdout bytes)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([ARGS.tool, *args], stdin=stdin or subprocess.DEVNULL,
                            stdout=slave if stdout_pty else subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the last writer closed the terminal
            break
        if not chunk:
            break
        seen += chunk
    out = b"" if stdout_pty else proc.stdout.read()
    status = proc.wait(timeout=60)
    os.close(master)
    return status, seen.decode(errors="replace"), out


class Progress(JwsTest):
    """The progress line of a stream beyond 64 MiB, only on a terminal."""

    LINE = re.compile(r"\rjwt: (\d+\.\d) MiB read(, \d+\.\d MiB/s)?\x1b\[K")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A sparse file: 65 MiB of zeros that cost no disk.
        cls.big = cls.path("big.bin")
        with open(cls.big, "wb") as f:
            f.truncate(65 << 20)

    def test_line_on_a_terminal_beyond_the_threshold(self):
        detached = self.run_bytes("jws", "sign", "--detached", "--key", self.secret_file,
                                  self.big)[1].decode().strip()
        small = self.path("small.bin", b"\x00" * 1000)
        rows = [
            (["jws", "sign", "--detached", "--key", self.secret_file, self.big], True),
            (["jws", "verify", "--alg", "HS256", "--key", self.secret_file, "--payload",
              self.big, detached], True),
            (["jws", "sign", "--detached", "--key", self.secret_file, small], False),
        ]
        for args, shown in rows:
            with self.subTest(args=args[:2], shown=shown):
                status, terminal, _ = run_on_pty(args)
                self.assertEqual(status, OK, terminal)
                lines = self.LINE.findall(terminal)
                if not shown:
                    self.assertEqual(terminal, "")
                    continue
                self.assertTrue(lines, repr(terminal))
                # The last report counts every byte, has a rate, and ends the line.
                self.assertEqual(lines[-1][0], "65.0")
                self.assertTrue(lines[-1][1])
                self.assertTrue(terminal.endswith("\x1b[K\r\n") or terminal.endswith("\x1b[K\n"),
                                repr(terminal[-40:]))
                self.assertTrue(all(float(n) > 64 for n, _ in lines), lines)

    def test_no_line_when_standard_error_is_not_a_terminal(self):
        status, out, err = self.run_bytes("jws", "sign", "--detached", "--key", self.secret_file,
                                          self.big)
        self.assertEqual(status, OK)
        self.assertEqual(err, "")

    def test_control_bytes_are_not_written_to_a_terminal(self):
        for payload, written in [(b"plain text\n", True), (b"\x1b]0;title\x07", False)]:
            with self.subTest(payload=payload):
                token = self.sign("HS256", payload)
                status, terminal, _ = run_on_pty(["jws", "verify", "--alg", "HS256", "--key",
                                                  self.secret_file, token], stdout_pty=True)
                self.assertEqual(status, OK)
                if written:
                    self.assertEqual(terminal.replace("\r\n", "\n"), payload.decode())
                else:
                    self.assertNotIn("\x1b", terminal)
                    self.assertIn("it holds control bytes", terminal)


GROUPS = {"jws_progress": Progress, "jws_readme": Readme, "jws_https": Https}


def main():
    return cli_test.run_group(GROUPS, [sys.modules[__name__], cli_test, jws_cli_test],
                              "--readme")


if __name__ == "__main__":
    sys.exit(main())
