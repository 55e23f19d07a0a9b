#!/usr/bin/python3
"""JWK interoperability of this library with PyJWT's PyJWK and PyJWKSet
(Debian's python3-jwt 2.6 with python3-cryptography), both ways.

    pyjwk_interop.py JWK_DRIVER KEYS_DIR

1. JWKs this library exports (jwk_driver export, "kid" the RFC 7638
   thumbprint) are read by PyJWK / PyJWKSet, and tokens this library signs
   with the private JWK verify in PyJWT with the key PyJWKSet picks by kid.
2. JWKs PyJWT exports (Algorithm.to_jwk) are read here: the public ones as a
   set that verifies PyJWT's tokens by kid, the private ones as signing keys
   whose tokens PyJWT verifies.
3. A thumbprint: PyJWT 2.6 has none, so the cryptography key's public numbers
   are hashed here by RFC 7638's recipe and compared with the library's kid.

A missing PyJWT is a failure, never a skip. The exit status is 1 if anything
failed.
"""

import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile

import jwt  # python3-jwt
from jwt.algorithms import ECAlgorithm, HMACAlgorithm, RSAAlgorithm
from cryptography.hazmat.primitives import serialization

DRIVER = sys.argv[1]
KEYS = sys.argv[2]
TMP = tempfile.mkdtemp()

# algorithm -> (private PEM, public PEM, PyJWT algorithm class)
PAIRS = {
    "RS256": ("rsa2048_private.pem", "rsa2048_public.pem", RSAAlgorithm),
    "RS512": ("rsa2048b_private.pem", "rsa2048b_public.pem", RSAAlgorithm),
    "ES256": ("ec256_private.pem", "ec256_public.pem", ECAlgorithm),
    "ES384": ("ec384_private.pem", "ec384_public.pem", ECAlgorithm),
    "ES512": ("ec521_private.pem", "ec521_public.pem", ECAlgorithm),
}

results = {"passed": 0, "failed": 0}


def check(ok, name, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("PASS " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)))


def driver(*args):
    run = subprocess.run([DRIVER, *args], capture_output=True, text=True)
    return run.returncode, run.stdout.strip()


def write(name, text):
    path = os.path.join(TMP, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def b64u(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def uint(n):
    return b64u(n.to_bytes((n.bit_length() + 7) // 8, "big"))


def thumbprint(public_key):
    """RFC 7638 over the cryptography key's public numbers."""
    nums = public_key.public_numbers()
    if hasattr(nums, "n"):
        members = {"e": uint(nums.e), "kty": "RSA", "n": uint(nums.n)}
    else:
        size = (public_key.curve.key_size + 7) // 8
        crv = {"secp256r1": "P-256", "secp384r1": "P-384", "secp521r1": "P-521"}[nums.curve.name]
        members = {"crv": crv, "kty": "EC", "x": b64u(nums.x.to_bytes(size, "big")),
                   "y": b64u(nums.y.to_bytes(size, "big"))}
    text = json.dumps(members, separators=(",", ":"), sort_keys=True)
    return b64u(hashlib.sha256(text.encode()).digest())


def pem(name):
    with open(os.path.join(KEYS, name), "rb") as f:
        return f.read()


# 1. This library's JWKs in PyJWT.
exported = []
for alg, (priv, pub, _) in PAIRS.items():
    status, public_jwk = driver("export", os.path.join(KEYS, pub))
    check(status == 0, f"{alg}: export the public JWK", public_jwk)
    status, private_jwk = driver("export", os.path.join(KEYS, priv), "private")
    check(status == 0 and "d" in json.loads(private_jwk), f"{alg}: export the private JWK")
    public = json.loads(public_jwk)
    exported.append(public)
    pyjwk = jwt.PyJWK(public)
    check(pyjwk.key_id == public["kid"], f"{alg}: PyJWK reads the kid")
    public_key = serialization.load_pem_public_key(pem(pub))
    check(thumbprint(public_key) == public["kid"], f"{alg}: the kid is the RFC 7638 thumbprint")
    # The exported key is the PEM key.
    check(pyjwk.key.public_numbers() == public_key.public_numbers(),
          f"{alg}: PyJWK's key equals the PEM key")
    status, token = driver("sign", alg, write(alg + "-private.jwk", private_jwk))
    check(status == 0, f"{alg}: sign with the private JWK", token)
    try:
        header = jwt.get_unverified_header(token)
        check(header.get("kid") == public["kid"], f"{alg}: the token carries the kid", header)
    except jwt.PyJWTError as e:
        check(False, f"{alg}: read the token's header", e)

jwks_text = json.dumps({"keys": exported})
pyset = jwt.PyJWKSet.from_json(jwks_text)
check(len(pyset.keys) == len(exported), "PyJWKSet reads the exported set", len(pyset.keys))
for alg, (priv, _, _) in PAIRS.items():
    status, private_jwk = driver("export", os.path.join(KEYS, priv), "private")
    token = driver("sign", alg, write(alg + "-p.jwk", private_jwk))[1]
    kid = jwt.get_unverified_header(token)["kid"]
    try:
        claims = jwt.decode(token, pyset[kid].key, algorithms=[alg])
        check(claims == {"sub": "interop"}, f"{alg}: PyJWT verifies by kid from the set", claims)
    except (jwt.PyJWTError, KeyError) as e:
        check(False, f"{alg}: PyJWT verifies by kid from the set", e)

# 2. PyJWT's JWKs here.
pyjwt_public = []
tokens = {}
for alg, (priv, pub, algorithm_class) in PAIRS.items():
    private_key = serialization.load_pem_private_key(pem(priv), password=None)
    kid = "pyjwt-" + alg
    public = json.loads(algorithm_class.to_jwk(private_key.public_key()))
    public["kid"] = kid
    pyjwt_public.append(public)
    tokens[alg] = jwt.encode({"sub": "from-pyjwt"}, private_key, algorithm=alg,
                             headers={"kid": kid, "typ": "JWT"})
    # A private JWK PyJWT exports signs here, and PyJWT verifies the token.
    private = json.loads(algorithm_class.to_jwk(private_key))
    private["kid"] = kid
    status, token = driver("sign", alg, write(alg + "-pyjwt-private.jwk", json.dumps(private)))
    check(status == 0, f"{alg}: sign with PyJWT's private JWK", token)
    if status == 0:
        try:
            jwt.decode(token, private_key.public_key(), algorithms=[alg])
            check(True, f"{alg}: PyJWT verifies a token signed with its own private JWK")
        except jwt.PyJWTError as e:
            check(False, f"{alg}: PyJWT verifies a token signed with its own private JWK", e)

secret = b"interop-hmac-secret-0123456789abcdef-0123456789abcdef-0123456789"
oct_jwk = json.loads(HMACAlgorithm.to_jwk(secret))
oct_jwk["kid"] = "pyjwt-HS512"
hs512 = jwt.encode({"sub": "from-pyjwt"}, secret, algorithm="HS512",
                   headers={"kid": "pyjwt-HS512", "typ": "JWT"})
set_path = write("pyjwt.jwks", json.dumps({"keys": pyjwt_public}))
for alg, token in tokens.items():
    status, out = driver("verify", alg, set_path, token)
    check(status == 0 and out == f"ok {len(pyjwt_public)} 0",
          f"{alg}: PyJWT's token verifies here with PyJWT's set", out)
# PyJWT's secret: read only from a set of secrets, with secrets allowed.
secret_set = write("pyjwt-secret.jwks", json.dumps({"keys": [oct_jwk]}))
status, out = driver("verify", "HS512", secret_set, hs512, "secrets")
check(status == 0 and out == "ok 1 0", "HS512: PyJWT's token verifies with its secret's set", out)
status, out = driver("verify", "HS512", secret_set, hs512)
check(status == 1 and out == "key:21", "HS512: secrets are not read by default", out)
status, out = driver("verify", "HS512", write("mixed.jwks", json.dumps(
    {"keys": pyjwt_public + [oct_jwk]})), hs512, "secrets")
check(status == 1 and out == "key:29", "a set mixing secret and public keys is refused", out)
# A token whose kid the set lacks, and a kid of another key.
status, out = driver("verify", "RS256", set_path,
                     jwt.encode({"sub": "x"}, serialization.load_pem_private_key(
                         pem("rsa2048_private.pem"), password=None), algorithm="RS256",
                                headers={"kid": "unknown", "typ": "JWT"}))
check(status == 1 and out == "key:21", "an unknown kid is KeyErrc::KidNotFound", out)

print(f"{results['passed']} passed, {results['failed']} failed")
sys.exit(1 if results["failed"] else 0)
