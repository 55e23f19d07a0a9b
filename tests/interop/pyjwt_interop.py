#!/usr/bin/python3
"""Interoperability of this library with PyJWT (Debian's python3-jwt with
python3-cryptography), both ways, for every algorithm.

    pyjwt_interop.py INTEROP_DRIVER KEYS_DIR

1. Tokens made here (interop_driver sign) verify in PyJWT with the matching
   fixture key, and PyJWT reads back the claims that were put in.
   Tokens made here with "kid" and other header members verify in PyJWT,
   which reads the header back intact.
2. Tokens made by PyJWT decode here (interop_driver decode): with "typ":"JWT"
   they verify and give back PyJWT's claims and header; without "typ", with
   "kid" and with other "typ" values they get what this library's header
   rules give, by default and under params::typ_optional and params::typ.
3. PS256 tokens with a salt other than the digest's length are refused here
   as by PyJWT.

Everything is generated at run time from the committed fixture keys. A
missing PyJWT or cryptography is a failure (ImportError), never a skip. The
last line is "N passed, N failed"; the exit status is 1 if anything failed.
"""

import base64
import json
import os
import subprocess
import sys
import time

import jwt  # python3-jwt
from cryptography.hazmat.primitives import hashes, serialization  # python3-cryptography
from cryptography.hazmat.primitives.asymmetric import padding

DRIVER = sys.argv[1]
KEYS = sys.argv[2]
HMAC_SECRET = "interop-hmac-secret-0123456789abcdef"

# case -> (algorithm, signing key file, verifying key file); HMAC uses
# HMAC_SECRET. EdDSA runs with both of its curves. PyJWT 2.6 knows EdDSA but
# not the names bound to one curve (Ed25519, Ed448).
PEM_KEYS = {
    "RS256": ("RS256", "rsa2048_private.pem", "rsa2048_public.pem"),
    "RS384": ("RS384", "rsa2048_private.pem", "rsa2048_public.pem"),
    "RS512": ("RS512", "rsa2048_private.pem", "rsa2048_public.pem"),
    "ES256": ("ES256", "ec256_private.pem", "ec256_public.pem"),
    "ES384": ("ES384", "ec384_private.pem", "ec384_public.pem"),
    "ES512": ("ES512", "ec521_private.pem", "ec521_public.pem"),
    "PS256": ("PS256", "rsa2048_private.pem", "rsa2048_public.pem"),
    "PS384": ("PS384", "rsa2048_private.pem", "rsa2048_public.pem"),
    "PS512": ("PS512", "rsa2048_private.pem", "rsa2048_public.pem"),
    "EdDSA Ed25519": ("EdDSA", "ed25519_private.pem", "ed25519_public.pem"),
    "EdDSA Ed448": ("EdDSA", "ed448_private.pem", "ed448_public.pem"),
    "ES256K": ("ES256K", "secp256k1_private.pem", "secp256k1_public.pem"),
}
HMAC_ALGS = ["HS256", "HS384", "HS512"]
SIGNED_CASES = HMAC_ALGS + list(PEM_KEYS)

# The codes of this library's error enumerations that the header rules give.
OK = "ok"
TYPE_HEADER_MISSING = "decode:5"  # DecodeErrc::TypeHeaderMissing
TYPE_MISMATCH = "decode:6"  # DecodeErrc::TypeMismatch
NONE_ALGORITHM_USED = "algorithms:4"  # AlgorithmErrc::NoneAlgorithmUsed
VERIFICATION_ERR = "algorithms:2"  # AlgorithmErrc::VerificationErr

results = {"passed": 0, "failed": 0}


def report(ok, name, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("PASS " if ok else "FAIL ") + name + (": " + detail if detail and not ok else ""))


def key_path(name):
    return os.path.join(KEYS, name)


def key_bytes(name):
    with open(key_path(name), "rb") as f:
        return f.read()


def case_alg(case):
    return PEM_KEYS[case][0] if case in PEM_KEYS else case


def driver_key(case, private):
    if case in HMAC_ALGS:
        return "secret:" + HMAC_SECRET
    if case == "none":
        return "-"
    return "file:" + key_path(PEM_KEYS[case][1 if private else 2])


def pyjwt_key(case, private):
    if case in HMAC_ALGS:
        return HMAC_SECRET
    pem = key_bytes(PEM_KEYS[case][1 if private else 2])
    if private:
        return serialization.load_pem_private_key(pem, None)
    return serialization.load_pem_public_key(pem)


def run_driver(*args, stdin=""):
    proc = subprocess.run([DRIVER, *args], input=stdin, capture_output=True, text=True,
                          timeout=60)
    if proc.returncode != 0:
        raise RuntimeError("interop_driver %s exited %d: %s" %
                           (args[0], proc.returncode, proc.stderr.strip()))
    return proc.stdout


def library_decode(allowed, key, token, typ=None):
    """Returns (code, alg, claims, header) as interop_driver decode prints them."""
    extra = [typ] if typ else []
    lines = dict(line.split(" ", 1) for line in run_driver("decode", allowed, key, token,
                                                           *extra).splitlines())
    return (lines["code"].split(" ", 1)[0], lines["alg"], json.loads(lines["claims"]),
            json.loads(lines["header"]))


def claims_now():
    now = int(time.time())
    return {
        "iss": "jwt-interop", "sub": "user-\u00fc\u4e2d", "aud": "pyjwt", "jti": "a-b-c",
        "iat": now, "nbf": now - 10, "exp": now + 600, "n": 42, "neg": -7,
    }


def claim_lines(claims):
    return "".join(("i %s %d\n" if isinstance(v, int) else "s %s %s\n") % (k, v)
                   for k, v in claims.items())


def library_to_pyjwt():
    for key_case in SIGNED_CASES:
        alg = case_alg(key_case)
        name = "library %s token verifies in PyJWT" % key_case
        try:
            claims = claims_now()
            token = run_driver("sign", alg, driver_key(key_case, True),
                               stdin=claim_lines(claims)).strip()
            header = jwt.get_unverified_header(token)
            got = jwt.decode(token, pyjwt_key(key_case, False), algorithms=[alg], audience="pyjwt",
                             issuer="jwt-interop")
            report(got == claims and header == {"alg": alg, "typ": "JWT"}, name,
                   "claims %r header %r" % (got, header))
        except Exception as e:  # noqa: BLE001 - every failure is reported
            report(False, name, "%s: %s" % (type(e).__name__, e))

    # Header members set here reach PyJWT intact.
    members = {"kid": "key-2024-06", "x5c": ["MIIBIjAN"], "ext": {"a": [1, None]},
               "typ": "at+jwt"}
    lines = "".join("h %s %s\n" % (k, v) if isinstance(v, str) else
                    "j %s %s\n" % (k, json.dumps(v)) for k, v in members.items())
    for key_case in SIGNED_CASES:
        alg = case_alg(key_case)
        name = "library %s token with kid and other members verifies in PyJWT" % key_case
        try:
            claims = claims_now()
            token = run_driver("sign", alg, driver_key(key_case, True),
                               stdin=claim_lines(claims) + lines).strip()
            header = jwt.get_unverified_header(token)
            got = jwt.decode(token, pyjwt_key(key_case, False), algorithms=[alg], audience="pyjwt",
                             issuer="jwt-interop")
            report(got == claims and header == dict(members, alg=alg), name,
                   "claims %r header %r" % (got, header))
        except Exception as e:  # noqa: BLE001
            report(False, name, "%s: %s" % (type(e).__name__, e))

    # Unsigned tokens name their algorithm "NONE"; "alg" values are
    # case-sensitive for PyJWT (RFC 7515 section 4.1.1), which registers only
    # "none", so PyJWT refuses the token and reads it only unverified.
    name = "library none token: PyJWT refuses alg NONE, reads the claims unverified"
    try:
        claims = claims_now()
        token = run_driver("sign", "none", "-", stdin=claim_lines(claims)).strip()
        refused = False
        try:
            jwt.decode(token, None, algorithms=["none"], audience="pyjwt")
        except jwt.InvalidAlgorithmError:
            refused = True
        got = jwt.decode(token, options={"verify_signature": False})
        report(refused and got == claims and token.endswith(".") and
               jwt.get_unverified_header(token) == {"alg": "NONE", "typ": "JWT"}, name,
               "refused=%r claims %r" % (refused, got))
    except Exception as e:  # noqa: BLE001
        report(False, name, "%s: %s" % (type(e).__name__, e))


def pyjwt_to_library():
    # (case, headers given to PyJWT, expected code for signed algorithms by
    # default, with typ_optional(true), with typ({"at+jwt"}))
    cases = [
        ("typ JWT", None, OK, OK, TYPE_MISMATCH),
        ("typ JWT and kid", {"kid": "key-1"}, OK, OK, TYPE_MISMATCH),
        ("typ jwt lower case", {"typ": "jwt"}, OK, OK, TYPE_MISMATCH),
        ("no typ", {"typ": None}, TYPE_HEADER_MISSING, OK, TYPE_HEADER_MISSING),
        ("no typ, kid", {"typ": None, "kid": "key-1"}, TYPE_HEADER_MISSING, OK,
         TYPE_HEADER_MISSING),
        ("typ at+jwt", {"typ": "at+jwt"}, TYPE_MISMATCH, TYPE_MISMATCH, OK),
        ("typ at+jwt and kid", {"typ": "at+jwt", "kid": "k"}, TYPE_MISMATCH, TYPE_MISMATCH, OK),
    ]
    for key_case in SIGNED_CASES:
        alg = case_alg(key_case)
        for case, headers, *expected in cases:
            claims = claims_now()
            del claims["aud"]  # no audience expected by the driver
            token = jwt.encode(claims, pyjwt_key(key_case, True), algorithm=alg, headers=headers)
            sent = jwt.get_unverified_header(token)
            for typ, want in zip((None, "optional", "=at+jwt"), expected):
                name = "PyJWT %s token, %s, typ policy %s: %s here" % (key_case, case, typ, want)
                try:
                    code, got_alg, got, header = library_decode(alg, driver_key(key_case, False),
                                                                token, typ)
                    ok = code == want and (want != OK or (got == claims and got_alg == alg and
                                                          header == sent))
                    report(ok, name, "got %s alg %s claims %r header %r" %
                           (code, got_alg, got, header))
                except Exception as e:  # noqa: BLE001
                    report(False, name, "%s: %s" % (type(e).__name__, e))

    # PyJWT's unsigned tokens ({"alg":"none"}, with or without "typ"): the
    # header rules never look at "typ" for none, and decode reports the none
    # verdict once the claims passed.
    for case, headers in (("typ JWT", None), ("no typ", {"typ": None})):
        name = "PyJWT none token, %s: %s here" % (case, NONE_ALGORITHM_USED)
        try:
            claims = claims_now()
            del claims["aud"]
            token = jwt.encode(claims, None, algorithm="none", headers=headers)
            code, got_alg, got, _ = library_decode("none", "-", token)
            report(code == NONE_ALGORITHM_USED and got_alg == "NONE" and got == claims, name,
                   "got %s alg %s claims %r" % (code, got_alg, got))
        except Exception as e:  # noqa: BLE001
            report(False, name, "%s: %s" % (type(e).__name__, e))


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def pss_salt_lengths():
    """PS256 tokens whose salt is not as long as the digest (golang-jwt's
    maximum salt, no salt) are refused here and by PyJWT; the digest-length
    salt made the same way verifies in both, so the tokens are otherwise
    right."""
    private = pyjwt_key("PS256", True)
    public = pyjwt_key("PS256", False)
    cases = [("salt of the digest's length", hashes.SHA256.digest_size, OK),
             ("maximum salt", padding.PSS.MAX_LENGTH, VERIFICATION_ERR),
             ("no salt", 0, VERIFICATION_ERR)]
    for case, salt, expected in cases:
        name = "PS256 token with %s: %s here" % (case, expected)
        try:
            claims = claims_now()
            del claims["aud"]
            head = b64url(json.dumps({"alg": "PS256", "typ": "JWT"}).encode())
            body = b64url(json.dumps(claims).encode())
            sig = private.sign((head + "." + body).encode(),
                               padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=salt),
                               hashes.SHA256())
            token = head + "." + body + "." + b64url(sig)
            code, _, _, _ = library_decode("PS256", driver_key("PS256", False), token)
            try:
                jwt.decode(token, public, algorithms=["PS256"])
                pyjwt_ok = True
            except jwt.InvalidSignatureError:
                pyjwt_ok = False
            report(code == expected and pyjwt_ok == (expected == OK), name,
                   "got %s, PyJWT accepts: %r" % (code, pyjwt_ok))
        except Exception as e:  # noqa: BLE001
            report(False, name, "%s: %s" % (type(e).__name__, e))


def main():
    print("PyJWT %s" % jwt.__version__)
    library_to_pyjwt()
    pyjwt_to_library()
    pss_salt_lengths()
    print("%d passed, %d failed" % (results["passed"], results["failed"]))
    return 1 if results["failed"] or not results["passed"] else 0


if __name__ == "__main__":
    sys.exit(main())
