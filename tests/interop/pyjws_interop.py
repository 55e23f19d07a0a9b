#!/usr/bin/python3
"""JWS of binary payloads exchanged with PyJWT's jwt.api_jws, both ways.

    pyjws_interop.py JWS_DRIVER KEYS_DIR

1. Compact tokens made by jws_driver (jwt::sign_jws) decode in PyJWT to the
   same bytes, and PyJWT's compact tokens verify in jws_driver.
2. Detached tokens with "b64": false made here verify in PyJWT given the
   content (detached_payload); PyJWT's (is_payload_detached, with
   "crit": ["b64"] added) verify here.
3. A payload byte changed fails on the other side.

The last line is "N passed, N failed"; the exit status is 1 if anything failed.
"""

import subprocess
import sys

import jwt  # python3-jwt
from cryptography.hazmat.primitives import serialization  # python3-cryptography

DRIVER = sys.argv[1]
KEYS = sys.argv[2]
SECRET = "jws-interop-hmac-secret-0123456789abcdef"

CASES = {
    "HS256": (None, None),
    "RS256": ("rsa2048_private.pem", "rsa2048_public.pem"),
    "PS384": ("rsa2048_private.pem", "rsa2048_public.pem"),
    "ES256": ("ec256_private.pem", "ec256_public.pem"),
    "EdDSA": ("ed25519_private.pem", "ed25519_public.pem"),
}
PAYLOADS = [b"\x00", b"nul \x00 and invalid UTF-8 \xff\xfe\xc0\x80", b"plain text", bytes(range(256))]

passed = 0
failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {name} {detail}")


def driver(args, stdin):
    done = subprocess.run([DRIVER] + args, input=stdin, capture_output=True, check=False)
    return done.returncode, done.stdout


def keys(alg):
    private_file, public_file = CASES[alg]
    if private_file is None:
        return "secret:" + SECRET, "secret:" + SECRET, SECRET, SECRET
    with open(f"{KEYS}/{private_file}", "rb") as f:
        private_key = serialization.load_pem_private_key(f.read(), password=None)
    with open(f"{KEYS}/{public_file}", "rb") as f:
        public_key = serialization.load_pem_public_key(f.read())
    return f"{KEYS}/{private_file}", f"{KEYS}/{public_file}", private_key, public_key


def flip(payload):
    return bytes([payload[0] ^ 1]) + payload[1:]


for alg in CASES:
    sign_arg, verify_arg, py_private, py_public = keys(alg)
    for i, payload in enumerate(PAYLOADS):
        name = f"{alg} payload {i}"
        # 1. compact, both ways.
        rc, token = driver(["sign", alg, sign_arg, "compact"], payload)
        check(name + " sign compact", rc == 0, token)
        try:
            got = jwt.api_jws.decode(token, py_public, algorithms=[alg])
            check(name + " PyJWT reads compact", got == payload)
        except jwt.PyJWTError as e:
            check(name + " PyJWT reads compact", False, repr(e))
        py_token = jwt.api_jws.encode(payload, py_private, algorithm=alg)
        rc, got = driver(["verify", alg, verify_arg, "compact", py_token], b"")
        check(name + " PyJWT compact verifies", rc == 0 and got == payload, got)
        head, body, sig = py_token.split(".")
        altered = jwt.api_jws.encode(flip(payload), py_private, algorithm=alg).split(".")[1]
        rc, got = driver(["verify", alg, verify_arg, "compact", f"{head}.{altered}.{sig}"], b"")
        check(name + " altered compact refused", rc == 1, got)

        # 2. detached with "b64": false, both ways.
        rc, token = driver(["sign", alg, sign_arg, "unencoded_detached"], payload)
        check(name + " sign detached", rc == 0, token)
        try:
            got = jwt.api_jws.decode(token, py_public, algorithms=[alg], detached_payload=payload)
            check(name + " PyJWT reads detached", got == payload)
        except jwt.PyJWTError as e:
            check(name + " PyJWT reads detached", False, repr(e))
        try:
            jwt.api_jws.decode(token, py_public, algorithms=[alg], detached_payload=flip(payload))
            check(name + " PyJWT refuses altered detached", False)
        except jwt.InvalidSignatureError:
            check(name + " PyJWT refuses altered detached", True)
        py_token = jwt.api_jws.encode(payload, py_private, algorithm=alg,
                                      headers={"crit": ["b64"]}, is_payload_detached=True)
        rc, got = driver(["verify", alg, verify_arg, "unencoded_detached", py_token], payload)
        check(name + " PyJWT detached verifies", rc == 0 and got == payload, got)
        rc, got = driver(["verify", alg, verify_arg, "unencoded_detached", py_token], flip(payload))
        check(name + " altered detached refused", rc == 1, got)

print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
