"""Helpers the seed corpus scripts share: the fuzz directory, the fixture
keys of tests/keys/ and base64url text."""
import base64
import os

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = os.path.join(HERE, "..", "tests", "keys")


def b64u(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def key_text(name):
    with open(os.path.join(KEYS, name), "rb") as f:
        return f.read()
