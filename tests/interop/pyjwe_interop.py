#!/usr/bin/python3
"""Encrypted tokens exchanged with python3-jwcrypto, both ways.

    pyjwe_interop.py JWE_DRIVER KEYS_DIR

Compact: every "alg" with two "enc", one CBC-HMAC and one GCM, each "enc"
met by several (the ECDH-ES algorithms take the curves P-256, P-384, P-521,
X25519 and X448 in turn). JSON: every "alg" in the
flattened form, and in the general form with a second recipient (A256KW)
where the first is not direct (dir, ECDH-ES), opened by that recipient's
key; "enc" protected, "alg" and "kid" in the recipient's header, a shared
unprotected member. For each:
1. jwe_driver encrypts, jwcrypto decrypts to the same bytes;
2. jwcrypto encrypts, jwe_driver decrypts to the same bytes;
3. a ciphertext byte changed is refused on the other side, both ways
   (jwe_driver with JweErrc::DecryptionFailed).
RSA and EC keys are the fixtures of KEYS_DIR; X25519 and X448 keys are made
for the run. Without jwcrypto the test is skipped with one line and exit
status 77.

The last line is "N passed, N failed"; the exit status is 1 if anything failed.
"""

import base64
import json
import os
import itertools
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

try:
    from jwcrypto import jwe, jwk  # python3-jwcrypto
    from jwcrypto.common import json_encode
except ImportError:
    print("python3-jwcrypto is not installed: skipped")
    sys.exit(77)
from cryptography.hazmat.primitives import serialization  # python3-cryptography
from cryptography.hazmat.primitives.asymmetric import x448, x25519

DRIVER = sys.argv[1]
KEYS = sys.argv[2]
DECRYPTION_FAILED = b"error jwe:11"
ENCS = {
    "A128CBC-HS256": 32, "A192CBC-HS384": 48, "A256CBC-HS512": 64,
    "A128GCM": 16, "A192GCM": 24, "A256GCM": 32,
}
SHARED_KEY = {"A128KW": 16, "A192KW": 24, "A256KW": 32,
              "A128GCMKW": 16, "A192GCMKW": 24, "A256GCMKW": 32}
ALGS = [
    "dir", "A128KW", "A192KW", "A256KW", "A128GCMKW", "A192GCMKW", "A256GCMKW",
    "RSA-OAEP", "RSA-OAEP-256", "ECDH-ES", "ECDH-ES+A128KW", "ECDH-ES+A192KW", "ECDH-ES+A256KW",
    "PBES2-HS256+A128KW", "PBES2-HS384+A192KW", "PBES2-HS512+A256KW",
]
CURVES = ["ec256", "ec384", "ec521", "x25519", "x448"]
PASSWORD = "interop password \u00e9"
PLAINTEXT = bytes([0, 0xFF, 0x2E, 0xC0, 0x80]) + os.urandom(300)

passed = 0
failed = 0
lock = threading.Lock()
file_numbers = itertools.count()
work = tempfile.mkdtemp(prefix="pyjwe-")


def check(name, ok, detail=""):
    global passed, failed
    with lock:
        if ok:
            passed += 1
        else:
            failed += 1
            print(f"FAIL {name} {detail}")


def driver(args, stdin=b""):
    done = subprocess.run([DRIVER] + args, input=stdin, capture_output=True, check=False)
    return done.returncode, done.stdout


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


OKP_JWKS = {}


def pem_files(base):
    if base in ("x25519", "x448"):
        private = (x25519.X25519PrivateKey if base == "x25519" else x448.X448PrivateKey).generate()
        raw = serialization.Encoding.Raw
        d = private.private_bytes(raw, serialization.PrivateFormat.Raw,
                                  serialization.NoEncryption())
        x = private.public_key().public_bytes(raw, serialization.PublicFormat.Raw)
        public_jwk = {"kty": "OKP", "crv": "X25519" if base == "x25519" else "X448", "x": b64(x)}
        OKP_JWKS[base] = (jwk.JWK(**public_jwk), jwk.JWK(d=b64(d), **public_jwk))
        files = (f"{work}/{base}_private.pem", f"{work}/{base}_public.pem")
        with open(files[0], "wb") as f:
            f.write(private.private_bytes(serialization.Encoding.PEM,
                                          serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption()))
        with open(files[1], "wb") as f:
            f.write(private.public_key().public_bytes(serialization.Encoding.PEM,
                                                      serialization.PublicFormat.SubjectPublicKeyInfo))
        return files
    return (f"{KEYS}/{base}_private.pem", f"{KEYS}/{base}_public.pem")


PEMS = {base: pem_files(base) for base in ["rsa2048"] + CURVES}


def read_jwk(path):
    with open(path, "rb") as f:
        return jwk.JWK.from_pem(f.read())


def keys_of(alg, enc, curve):
    """(encrypt argument, decrypt argument, jwcrypto public key, jwcrypto private key)."""
    if alg == "dir" or alg in SHARED_KEY:
        data = os.urandom(ENCS[enc] if alg == "dir" else SHARED_KEY[alg])
        k = jwk.JWK(kty="oct", k=b64(data))
        return "oct:" + data.hex(), "oct:" + data.hex(), k, k
    if alg.startswith("PBES2"):
        k = jwk.JWK(kty="oct", k=b64(PASSWORD.encode()))
        return "password:" + PASSWORD, "password:" + PASSWORD, k, k
    private_file, public_file = PEMS["rsa2048" if alg.startswith("RSA") else curve]
    if curve in OKP_JWKS and not alg.startswith("RSA"):
        # jwcrypto reads no X448 PEM: its JWKs are made from the raw keys.
        return public_file, private_file, OKP_JWKS[curve][0], OKP_JWKS[curve][1]
    return public_file, private_file, read_jwk(public_file), read_jwk(private_file)


def tampered(form, text):
    def flip(segment):
        data = bytearray(unb64(segment))
        data[0] ^= 1
        return b64(bytes(data))
    if form == "compact":
        parts = text.split(".")
        parts[3] = flip(parts[3])
        return ".".join(parts)
    doc = json.loads(text)
    doc["ciphertext"] = flip(doc["ciphertext"])
    return json.dumps(doc)


def jwcrypto_decrypt(text, key, alg, enc):
    token = jwe.JWE()
    token.allowed_algs = [alg, enc]
    token.deserialize(text, key)
    return token.payload


def jwcrypto_encrypt(form, enc, recipients):
    if form == "compact":
        alg, key = recipients[0]
        token = jwe.JWE(PLAINTEXT, protected=json_encode({"alg": alg, "enc": enc}))
        token.allowed_algs = [alg, enc]
        token.add_recipient(key)
        return token.serialize(compact=True)
    token = jwe.JWE(PLAINTEXT, protected=json_encode({"enc": enc}),
                    unprotected=json_encode({"x-shared": "u"}))
    token.allowed_algs = [enc] + [alg for alg, _ in recipients]
    for i, (alg, key) in enumerate(recipients):
        token.add_recipient(key, header=json_encode({"alg": alg, "kid": f"r{i}"}))
    return token.serialize()  # flattened for one recipient, general for more


def exchange(form, enc, recipients):
    name = f"{form} {'+'.join(alg for alg, _ in recipients)} {enc}"
    alg, (_, decrypt_arg, _, private) = recipients[-1]
    file = f"{work}/token{next(file_numbers)}"

    # 1. We encrypt, jwcrypto decrypts.
    args = ["encrypt", form, enc]
    for a, k in recipients:
        args += [a, k[0]]
    rc, out = driver(args, PLAINTEXT)
    check(f"{name} driver encrypts", rc == 0, out[:80])
    ours = out.decode(errors="replace")
    try:
        got = jwcrypto_decrypt(ours, private, alg, enc)
        check(f"{name} jwcrypto reads ours", got == PLAINTEXT, got[:40])
    except Exception as e:  # pylint: disable=broad-except
        check(f"{name} jwcrypto reads ours", False, repr(e))
    try:
        jwcrypto_decrypt(tampered(form, ours), private, alg, enc)
        check(f"{name} jwcrypto refuses ours altered", False)
    except Exception:  # pylint: disable=broad-except
        check(f"{name} jwcrypto refuses ours altered", True)

    # 2. jwcrypto encrypts, we decrypt.
    theirs = jwcrypto_encrypt(form, enc, [(a, k[2]) for a, k in recipients])
    with open(file, "w", encoding="ascii") as f:
        f.write(theirs)
    rc, out = driver(["decrypt", form, file, alg, decrypt_arg])
    check(f"{name} driver reads jwcrypto's", rc == 0 and out == PLAINTEXT, out[:80])
    with open(file, "w", encoding="ascii") as f:
        f.write(tampered(form, theirs))
    rc, out = driver(["decrypt", form, file, alg, decrypt_arg])
    check(f"{name} driver refuses jwcrypto's altered", rc == 1 and out.strip() == DECRYPTION_FAILED,
          out)


def main():
    cases = []
    encs = list(ENCS)
    for a, alg in enumerate(ALGS):
        # Two of the six "enc" per "alg" (a CBC-HMAC one and a GCM one, in
        # turn), so that the run stays short: npm jose takes every pair.
        for e in (a % 3, 3 + (a + 1) % 3):
            enc = encs[e]
            curve = CURVES[(a + e) % len(CURVES)]
            cases.append(("compact", enc, [(alg, keys_of(alg, enc, curve))]))
        enc = encs[a % len(encs)]
        curve = CURVES[a % len(CURVES)]
        first = (alg, keys_of(alg, enc, curve))
        cases.append(("flattened", enc, [first]))
        if alg not in ("dir", "ECDH-ES"):
            cases.append(("general", enc, [first, ("A256KW", keys_of("A256KW", enc, curve))]))
    # Three at a time: the driver runs are most of the time.
    with ThreadPoolExecutor(max_workers=3) as pool:
        for done in [pool.submit(exchange, *case) for case in cases]:
            done.result()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


try:
    status = main()
finally:
    for name in os.listdir(work):
        os.remove(f"{work}/{name}")
    os.rmdir(work)
sys.exit(status)
