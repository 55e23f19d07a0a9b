#!/usr/bin/python3
"""Regenerates the PEM fixtures of the RFC 7515 Appendix A examples.

The JWKs and compact tokens below are copied from RFC 7515 Appendix A.1 to
A.5. The script checks every published signature with python3-cryptography
and with PyJWT before it writes anything, so a transcription error stops it,
then writes the keys as PEM (PKCS #8 private keys, SubjectPublicKeyInfo
public keys) and the tokens with the HMAC key (vectors.txt) next to itself:

    /usr/bin/python3 tests/rfc7515/make_fixtures.py

It writes the same bytes on every run; the files are committed.
"""

import base64
import json
import os
import sys

import jwt
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, hmac, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature

HERE = os.path.dirname(os.path.abspath(__file__))

# The claims of A.1 to A.3 and A.5, with the RFC's CRLF line breaks.
CLAIMS = ("eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFt"
          "cGxlLmNvbS9pc19yb290Ijp0cnVlfQ")

# A.1: HMAC SHA-256.
A1_JWK = {
    "kty": "oct",
    "k": "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow",
}
A1_TOKEN = ("eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9." + CLAIMS +
            ".dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")

# A.2: RSASSA-PKCS1-v1_5 SHA-256.
A2_JWK = {
    "kty": "RSA",
    "n": "ofgWCuLjybRlzo0tZWJjNiuSfb4p4fAkd_wWJcyQoTbji9k0l8W26mPddxHmfHQp-Vaw-4qPCJrcS2mJPMEzP1Pt0Bm4d4QlL-yRT-SFd2lZS-pCgNMsD1W_YpRPEwOWvG6b32690r2jZ47soMZo9wGzjb_7OMg0LOL-bSf63kpaSHSXndS5z5rexMdbBYUsLA9e-KXBdQOS-UTo7WTBEMa2R2CapHg665xsmtdVMTBQY4uDZlxvb3qCo5ZwKh9kG4LT6_I5IhlJH7aGhyxXFvUK-DWNmoudF8NAco9_h9iaGNj8q2ethFkMLs91kzk2PAcDTW9gb54h4FRWyuXpoQ",
    "e": "AQAB",
    "d": "Eq5xpGnNCivDflJsRQBXHx1hdR1k6Ulwe2JZD50LpXyWPEAeP88vLNO97IjlA7_GQ5sLKMgvfTeXZx9SE-7YwVol2NXOoAJe46sui395IW_GO-pWJ1O0BkTGoVEn2bKVRUCgu-GjBVaYLU6f3l9kJfFNS3E0QbVdxzubSu3Mkqzjkn439X0M_V51gfpRLI9JYanrC4D4qAdGcopV_0ZHHzQlBjudU2QvXt4ehNYTCBr6XCLQUShb1juUO1ZdiYoFaFQT5Tw8bGUl_x_jTj3ccPDVZFD9pIuhLhBOneufuBiB4cS98l2SR_RQyGWSeWjnczT0QU91p1DhOVRuOopznQ",
    "p": "4BzEEOtIpmVdVEZNCqS7baC4crd0pqnRH_5IB3jw3bcxGn6QLvnEtfdUdiYrqBdss1l58BQ3KhooKeQTa9AB0Hw_Py5PJdTJNPY8cQn7ouZ2KKDcmnPGBY5t7yLc1QlQ5xHdwW1VhvKn-nXqhJTBgIPgtldC-KDV5z-y2XDwGUc",
    "q": "uQPEfgmVtjL0Uyyx88GZFF1fOunH3-7cepKmtH4pxhtCoHqpWmT8YAmZxaewHgHAjLYsp1ZSe7zFYHj7C6ul7TjeLQeZD_YwD66t62wDmpe_HlB-TnBA-njbglfIsRLtXlnDzQkv5dTltRJ11BKBBypeeF6689rjcJIDEz9RWdc",
    "dp": "BwKfV3Akq5_MFZDFZCnW-wzl-CCo83WoZvnLQwCTeDv8uzluRSnm71I3QCLdhrqE2e9YkxvuxdBfpT_PI7Yz-FOKnu1R6HsJeDCjn12Sk3vmAktV2zb34MCdy7cpdTh_YVr7tss2u6vneTwrA86rZtu5Mbr1C1XsmvkxHQAdYo0",
    "dq": "h_96-mK1R_7glhsum81dZxjTnYynPbZpHziZjeeHcXYsXaaMwkOlODsWa7I9xXDoRwbKgB719rrmI2oKr6N3Do9U0ajaHF-NKJnwgjMd2w9cjz3_-kyNlxAr2v4IKhGNpmM5iIgOS1VZnOZ68m6_pbLBSp3nssTdlqvd0tIiTHU",
    "qi": "IYd7DHOhrWvxkwPQsRM2tOgrjbcrfvtQJipd-DlcxyVuuM9sQLdgjVk2oy26F0EmpScGLq2MowX7fhd_QJQ3ydy5cY7YIBi87w93IKLEdfnbJtoOPLUW0ITrJReOgo1cq9SbsxYawBgfp_gh6A5603k2-ZQwVK0JKSHuLFkuQ3U",
}
A2_TOKEN = ("eyJhbGciOiJSUzI1NiJ9." + CLAIMS +
            ".cC4hiUPoj9Eetdgtv3hF80EGrhuB__dzERat0XF9g2VtQgr9PJbu3XOiZj5RZmh7AAuHIm4Bh-0Qc_lF5YKt_O8W2Fp5jujGbds9uJdbF9CUAr7t1dnZcAcQjbKBYNX4BAynRFdiuB--f_nZLgrnbyTyWzO75vRK5h6xBArLIARNPvkSjtQBMHlb1L07Qe7K0GarZRmB_eSN9383LcOLn6_dO--xi12jzDwusC-eOkHWEsqtFZESc6BfI7noOPqvhJ1phCnvWh6IeYI2w9QOYEUipUTI8np6LbgGY9Fs98rqVt5AXLIhWkWywlVmtVrBp0igcN_IoypGlUPQGe77Rw")

# A.3: ECDSA P-256 SHA-256.
A3_JWK = {
    "kty": "EC",
    "crv": "P-256",
    "x": "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",
    "y": "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0",
    "d": "jpsQnnGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI",
}
A3_TOKEN = ("eyJhbGciOiJFUzI1NiJ9." + CLAIMS +
            ".DtEhU3ljbEg8L38VWAfUAqOyKAM6-Xx-F4GawxaepmXFCgfTjDxw5djxLa8ISlSApmWQxfKTUJqPP3-Kg6NU1Q")

# A.4: ECDSA P-521 SHA-512; the payload is the text "Payload", not JSON.
# Only the public half is kept: verifying needs nothing else, and the
# private scalar is not used by any test.
A4_JWK = {
    "kty": "EC",
    "crv": "P-521",
    "x": "AekpBQ8ST8a8VcfVOTNl353vSrDCLLJXmPk06wTjxrrjcBpXp5EOnYG_NjFZ6OvLFV1jSfS9tsz4qUxcWceqwQGk",
    "y": "ADSmRA43Z1DSNx_RvcLI87cdL07l6jQyyBXMoxVg_l2Th-x3S1WDhjDly79ajL4Kkd0AZMaZmh9ubmf63e3kyMj2",
}
A4_TOKEN = ("eyJhbGciOiJFUzUxMiJ9.UGF5bG9hZA"
            ".AdwMgeerwtHoh-l192l60hp9wAHZFVJbLfD_UxMi70cwnZOYaRI1bKPWROc-mZZqwqT2SI-KGDKB34XO0aw_7XdtAG8GaSwFKdCAPZgoXD2YBJZCPEX3xKpRwcdOO8KpEHwJjyqOgzDO7iKvU8vcnwNrmxYbSW9ERBXukOXolLzeO_Jn")

# A.5: unsecured.
A5_TOKEN = "eyJhbGciOiJub25lIn0." + CLAIMS + "."


def b64u(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def b64u_int(text):
    return int.from_bytes(b64u(text), "big")


def split(token):
    head, payload, sig = token.split(".")
    return (head + "." + payload).encode("ascii"), b64u(sig)


def rsa_key(jwk):
    pub = rsa.RSAPublicNumbers(b64u_int(jwk["e"]), b64u_int(jwk["n"]))
    priv = rsa.RSAPrivateNumbers(b64u_int(jwk["p"]), b64u_int(jwk["q"]), b64u_int(jwk["d"]),
                                 b64u_int(jwk["dp"]), b64u_int(jwk["dq"]), b64u_int(jwk["qi"]),
                                 pub)
    return priv.private_key()


def ec_key(jwk, curve):
    pub = ec.EllipticCurvePublicNumbers(b64u_int(jwk["x"]), b64u_int(jwk["y"]), curve)
    if "d" not in jwk:
        return pub.public_key()
    priv = ec.EllipticCurvePrivateNumbers(b64u_int(jwk["d"]), pub).private_key()
    # The private scalar must belong to the published point.
    if priv.public_key().public_numbers() != pub:
        sys.exit("d does not match x, y for " + curve.name)
    return priv


def check_ecdsa(key, token, digest, width):
    data, sig = split(token)
    if len(sig) != 2 * width:
        sys.exit("unexpected ECDSA signature width")
    r = int.from_bytes(sig[:width], "big")
    s = int.from_bytes(sig[width:], "big")
    key.verify(encode_dss_signature(r, s), data, ec.ECDSA(digest))


def pem_private(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def pem_public(key):
    return key.public_key().public_bytes(serialization.Encoding.PEM,
                                         serialization.PublicFormat.SubjectPublicKeyInfo)


def main():
    # The cryptography itself, independently of any JWT library.
    data, sig = split(A1_TOKEN)
    mac = hmac.HMAC(b64u(A1_JWK["k"]), hashes.SHA256())
    mac.update(data)
    mac.verify(sig)

    rs = rsa_key(A2_JWK)
    data, sig = split(A2_TOKEN)
    rs.public_key().verify(sig, data, padding.PKCS1v15(), hashes.SHA256())
    # PKCS #1 v1.5 is deterministic: the private key must give the same bytes.
    if rs.sign(data, padding.PKCS1v15(), hashes.SHA256()) != sig:
        sys.exit("the RSA private key does not reproduce the A.2 signature")

    es256 = ec_key(A3_JWK, ec.SECP256R1())
    check_ecdsa(es256.public_key(), A3_TOKEN, hashes.SHA256(), 32)
    es512 = ec_key(A4_JWK, ec.SECP521R1())
    check_ecdsa(es512, A4_TOKEN, hashes.SHA512(), 66)

    # And through PyJWT, which also checks the header (A.4's payload is not JSON).
    opts = {"verify_exp": False}
    claims = jwt.decode(A1_TOKEN, b64u(A1_JWK["k"]), algorithms=["HS256"], options=opts)
    for token, key, alg in ((A2_TOKEN, rs, "RS256"), (A3_TOKEN, es256, "ES256")):
        if jwt.decode(token, key.public_key(), algorithms=[alg], options=opts) != claims:
            sys.exit(alg + " claims differ")
    jwt.api_jws.decode(A4_TOKEN, es512, algorithms=["ES512"])
    if claims != {"iss": "joe", "exp": 1300819380, "http://example.com/is_root": True}:
        sys.exit("unexpected claims " + json.dumps(claims))
    if jwt.decode(A5_TOKEN, options={"verify_signature": False, "verify_exp": False}) != claims:
        sys.exit("A.5 claims differ")

    files = {
        "a2_rs256_private.pem": pem_private(rs),
        "a2_rs256_public.pem": pem_public(rs),
        "a3_es256_private.pem": pem_private(es256),
        "a3_es256_public.pem": pem_public(es256),
        "a4_es512_public.pem": es512.public_bytes(
            serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo),
    }
    # The tokens and the HMAC key, one "name value" pair a line, for the C++ test.
    files["vectors.txt"] = "".join(
        name + " " + value + "\n"
        for name, value in (("a1_hs256_key", A1_JWK["k"]), ("a1_token", A1_TOKEN),
                            ("a2_token", A2_TOKEN), ("a3_token", A3_TOKEN),
                            ("a4_token", A4_TOKEN), ("a5_token", A5_TOKEN))).encode("ascii")
    for name, content in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(content)
    print("all five RFC 7515 examples verified; wrote", len(files), "files")


if __name__ == "__main__":
    try:
        main()
    except InvalidSignature:
        sys.exit("a published signature does not verify: check the transcription")
