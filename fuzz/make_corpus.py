#!/usr/bin/python3
"""Regenerates the seed corpus of the fuzz targets (fuzz/corpus/<target>/).

    /usr/bin/python3 fuzz/make_corpus.py

The valid tokens are made by PyJWT with the committed fixture keys
(tests/keys/) and the HMAC secret of fuzz_decode_hmac.cpp, so the fuzzers
start from tokens that reach signature verification; the hostile ones are
built byte by byte. Tokens carry no "exp" unless a case needs one, so the
corpus does not age. ECDSA signatures are random: a rerun rewrites those
files with other, equally valid, bytes. The encrypted seeds come from
make_jwe_corpus.py.
"""

import base64
import hashlib
import hmac
import json
import os
import shutil

import jwt
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed25519, rsa
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

from corpus_helpers import HERE, b64u, key_text
from make_jwe_corpus import jwe_json_texts, jwe_tokens

HMAC_SECRET = b"fuzz-hmac-secret-0123456789"
P256_ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551


def raw_token(header, payload, sig=b""):
    """A token from raw header and payload bytes and raw signature bytes."""
    return b64u(header) + "." + b64u(payload) + "." + b64u(sig)


def hs256(header, payload, secret=HMAC_SECRET):
    head = b64u(header) + "." + b64u(payload)
    mac = hmac.new(secret, head.encode("ascii"), hashlib.sha256).digest()
    return head + "." + b64u(mac)


CLAIMS = {"iss": "fuzz", "sub": "seed", "aud": "corpus", "iat": 1700000000, "nbf": 1700000000}
TYP = b'{"alg":"HS256","typ":"JWT"}'


def valid_tokens(secret_algs, pem_algs):
    tokens = {}
    for alg in secret_algs:
        tokens["valid_" + alg.lower()] = jwt.encode(CLAIMS, HMAC_SECRET, algorithm=alg)
    private = {"RS": "rsa2048_private.pem", "PS": "rsa2048_private.pem",
               "ES256": "ec256_private.pem", "ES384": "ec384_private.pem",
               "ES512": "ec521_private.pem", "ES256K": "secp256k1_private.pem",
               "EdDSA": "ed25519_private.pem"}
    for alg in pem_algs:
        pem = key_text(private.get(alg, private.get(alg[:2])))
        tokens["valid_" + alg.lower()] = jwt.encode(CLAIMS, pem, algorithm=alg)
    tokens["valid_none_pyjwt"] = jwt.encode(CLAIMS, None, algorithm="none")
    tokens["valid_none_upper"] = raw_token(b'{"alg":"NONE","typ":"JWT"}', b'{"sub":"x"}')
    tokens["kid_and_typ"] = jwt.encode(CLAIMS, HMAC_SECRET, algorithm="HS256",
                                       headers={"kid": "k1"})
    tokens["no_typ"] = hs256(b'{"alg":"HS256"}', json.dumps(CLAIMS).encode())
    tokens["expired"] = hs256(TYP, b'{"exp":1300819380}')
    return tokens


def hostile_tokens():
    t = {}
    body = b'{"sub":"x"}'
    for name in ("none", "None", "nOnE"):
        head = ('{"alg":"%s","typ":"JWT"}' % name).encode()
        t["alg_" + name] = raw_token(head, body)
        t["alg_" + name + "_signed"] = raw_token(head, body, b"\x01" * 32)
    t["hs999"] = hs256(b'{"alg":"HS999","typ":"JWT"}', body)
    t["alg_number"] = hs256(b'{"alg":256,"typ":"JWT"}', body)
    t["typ_number"] = hs256(b'{"alg":"HS256","typ":1}', body)
    t["header_array"] = hs256(b'["HS256"]', body)
    t["header_string"] = hs256(b'"HS256"', body)
    for name, payload in (("array", b"[1,2]"), ("null", b"null"), ("number", b"42"),
                          ("string", b'"x"'), ("true", b"true")):
        t["payload_" + name] = hs256(TYP, payload)
    for name, value in (("string", b'"1300819380"'), ("negative", b"-1"),
                        ("fraction", b"4102444800.5"), ("huge", b"1e300"),
                        ("two64", b"18446744073709551616"), ("two64m1", b"18446744073709551615"),
                        ("neg_huge", b"-1e300"), ("null", b"null"), ("object", b'{"a":1}')):
        t["exp_" + name] = hs256(TYP, b'{"exp":' + value + b"}")
        t["nbf_" + name] = hs256(TYP, b'{"nbf":' + value + b"}")
    for name, value in (("number", b"7"), ("object", b'{"a":"b"}'), ("array", b'["fuzz"]'),
                        ("empty_array", b"[]"), ("mixed_array", b'["corpus",1]')):
        t["iss_" + name] = hs256(TYP, b'{"iss":' + value + b"}")
        t["aud_" + name] = hs256(TYP, b'{"aud":' + value + b"}")
    t["exp_and_EXP"] = hs256(TYP, b'{"EXP":4102444800,"exp":1}')
    t["EXP_only"] = hs256(TYP, b'{"EXP":1300819380}')
    t["repeated_name"] = hs256(TYP, b'{"exp":1,"exp":4102444800}')
    valid = hs256(TYP, body)
    t["dots_1"] = valid.rsplit(".", 1)[0]
    t["dots_3"] = valid + ".x"
    t["dots_4"] = valid + ".x.y"
    t["dots_only"] = ".."
    t["empty"] = ""
    t["empty_signature"] = valid.rsplit(".", 1)[0] + "."
    t["sig_cut"] = valid[:-1]
    t["sig_extended"] = valid + "A"
    t["sig_padded"] = valid + "="
    t["base64_foreign"] = valid[:10] + "*!" + valid[12:]
    t["base64_std_alphabet"] = valid.replace("-", "+").replace("_", "/")
    t["nul_in_header"] = valid[:5] + "\0" + valid[5:]
    t["nul_in_json"] = hs256(b'{"alg":"HS256\0","typ":"JWT"}', body)
    t["non_utf8_payload"] = hs256(TYP, b'{"sub":"\xff\xfe"}')
    t["non_utf8_token"] = b"\xe9" + valid.encode("ascii")
    t["nested_5000"] = hs256(TYP, b'{"a":' + b"[" * 5000 + b"]" * 5000 + b"}")
    t["nested_300"] = hs256(TYP, b'{"a":' + b"[" * 300 + b"]" * 300 + b"}")
    return t


def pem_hostile_tokens():
    t = {}
    body = json.dumps(CLAIMS).encode()
    for name in ("rsa2048_public.pem", "ec256_public.pem"):
        t["confusion_hs256_" + name[:-4]] = hs256(TYP, body, key_text(name))
    es_head = b'{"alg":"ES256","typ":"JWT"}'
    t["ecdsa_zero"] = raw_token(es_head, body, b"\0" * 64)
    n = P256_ORDER.to_bytes(32, "big")
    t["ecdsa_order"] = raw_token(es_head, body, n + n)
    t["ecdsa_r_zero"] = raw_token(es_head, body, b"\0" * 32 + b"\1" * 32)
    signer = serialization.load_pem_private_key(key_text("ec256_private.pem"), None)
    head = b64u(es_head) + "." + b64u(body)
    der = signer.sign(head.encode("ascii"), ec.ECDSA(hashes.SHA256()))
    t["ecdsa_der"] = head + "." + b64u(der)
    r, s = decode_dss_signature(der)
    fixed = r.to_bytes(32, "big") + s.to_bytes(32, "big")
    t["ecdsa_cut"] = head + "." + b64u(fixed[:-1])
    t["ecdsa_extended"] = head + "." + b64u(fixed + b"\0")
    t["ecdsa_high_s"] = head + "." + b64u(r.to_bytes(32, "big") +
                                          (P256_ORDER - s).to_bytes(32, "big"))
    return t


ED25519_ORDER = 2**252 + 27742317777372353535851937790883648493


def new_algorithm_tokens():
    """Tokens of the algorithms PyJWT has no name for (Ed25519, Ed448; EdDSA
    with an Ed448 key) and the hostile cases of the newer families: EdDSA
    signatures all zero or with S + L, a PSS signature a byte short, ES256K
    r = s = 0, and tokens whose key is on another curve."""
    t = {}
    body = json.dumps(CLAIMS).encode()
    ed = serialization.load_pem_private_key(key_text("ed25519_private.pem"), None)
    ed448 = serialization.load_pem_private_key(key_text("ed448_private.pem"), None)
    for alg, key, name in (("Ed25519", ed, "valid_ed25519"), ("Ed448", ed448, "valid_ed448"),
                           ("EdDSA", ed448, "valid_eddsa_ed448")):
        head = b64u(json.dumps({"alg": alg, "typ": "JWT"}).encode()) + "." + b64u(body)
        t[name] = head + "." + b64u(key.sign(head.encode("ascii")))
    head = b64u(b'{"alg":"EdDSA","typ":"JWT"}') + "." + b64u(body)
    sig = ed.sign(head.encode("ascii"))
    s_plus_l = (int.from_bytes(sig[32:], "little") + ED25519_ORDER).to_bytes(32, "little")
    t["eddsa_zero"] = head + "." + b64u(b"\0" * 64)
    t["eddsa_s_plus_l"] = head + "." + b64u(sig[:32] + s_plus_l)
    t["eddsa_cut"] = head + "." + b64u(sig[:63])
    t["ed448_with_ed25519_signature"] = (b64u(b'{"alg":"Ed448","typ":"JWT"}') + "." + b64u(body) +
                                         "." + b64u(sig))
    ps = jwt.encode(CLAIMS, key_text("rsa2048_private.pem"), algorithm="PS256")
    ps_head, ps_sig = ps.rsplit(".", 1)
    raw = base64.urlsafe_b64decode(ps_sig + "=" * (-len(ps_sig) % 4))
    t["pss_cut"] = ps_head + "." + b64u(raw[1:])
    t["pss_zero_prefixed"] = ps_head + "." + b64u(b"\0" + raw)
    k1_head = b'{"alg":"ES256K","typ":"JWT"}'
    t["es256k_zero"] = raw_token(k1_head, body, b"\0" * 64)
    t["es384_header_p256_signature"] = (b64u(b'{"alg":"ES384","typ":"JWT"}') + "." + b64u(body) +
                                        "." + b64u(b"\1" * 64))
    return t


def new_algorithm_keys():
    """Key texts of the newer families, and keys that no algorithm takes or
    that only some take: an Edwards point of small order, RSA 1024, RSA-PSS
    keys with restrictions, a P-192 key."""
    files = {}
    for name in ("ed25519_public", "ed448_private", "secp256k1_public", "rsapss2048_public",
                 "rsapss2048_sha256_public", "rsapss2048_sha256_salt64_private", "p192_public",
                 "rsa1024_public"):
        files["fixture_" + name] = key_text(name + ".pem")
    neutral = ed25519.Ed25519PublicKey.from_public_bytes(b"\1" + b"\0" * 31)
    files["ed25519_neutral_point"] = neutral.public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)
    return files


def other_keys():
    """Keys of types and curves that no algorithm of the library takes."""
    def pem_pair(key):
        priv = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                 serialization.NoEncryption())
        pub = key.public_key().public_bytes(serialization.Encoding.PEM,
                                            serialization.PublicFormat.SubjectPublicKeyInfo)
        return priv, pub
    keys = {
        "ed25519": ed25519.Ed25519PrivateKey.generate(),
        "dsa1024": dsa.generate_private_key(1024),
        "secp256k1": ec.generate_private_key(ec.SECP256K1()),
        "brainpool512": ec.generate_private_key(ec.BrainpoolP512R1()),
        "rsa1024_e3": rsa.generate_private_key(3, 1024),
    }
    files = {}
    for name, key in keys.items():
        files[name + "_private"], files[name + "_public"] = pem_pair(key)
    return files


def jws_tokens():
    """JWS of bytes for fuzz_jws: compact, detached (token, NUL, content) and
    "b64": false, each signed with the HMAC secret, and their near misses."""
    def mac(header, signing_input):
        digest = {b"HS384": hashlib.sha384, b"HS512": hashlib.sha512}.get(
            json.loads(header)["alg"].encode(), hashlib.sha256)
        return b64u(hmac.new(HMAC_SECRET, signing_input, digest).digest()).encode()

    def jws(header, payload, detached=False, encoded=True, body=None):
        head = b64u(header).encode("ascii")
        if body is None:
            body = b64u(payload).encode("ascii") if encoded else payload
        token = head + b"." + (b"" if detached else body) + b"." + mac(header, head + b"." + body)
        return token + b"\0" + payload if detached else token

    hs = b'{"alg":"HS256"}'
    unencoded = b'{"alg":"HS256","b64":false,"crit":["b64"]}'
    binary = b"\x00\xff\xfe text \xc3\x28"
    return {
        "compact": jws(hs, b"Payload"),
        "compact_binary": jws(hs, binary),
        "compact_empty_detached": jws(hs, b"", detached=True),
        "detached": jws(b'{"alg":"HS256","kid":"k"}', b"detached content", detached=True),
        "unencoded_compact": jws(unencoded, b"$x y z", encoded=False),
        "unencoded_detached": jws(unencoded, b"a.b.c", detached=True, encoded=False),
        "hs512_cty": jws(b'{"alg":"HS512","cty":"text/plain"}', b"x"),
        "b64_outside_crit": jws(b'{"alg":"HS256","b64":false}', b"x", encoded=False),
        "b64_not_bool": jws(b'{"alg":"HS256","b64":"false","crit":["b64"]}', b"x"),
        "crit_other": jws(b'{"alg":"HS256","crit":["b64","x"],"b64":false,"x":1}', b"x",
                          encoded=False),
        "padded_payload": jws(hs, b"", body=b"UGE="),
        "segment_and_detached": jws(hs, b"Payload") + b"\0Payload",
        "typ_number": jws(b'{"alg":"HS256","typ":1}', b"x"),
    }


def jws_json_texts():
    """JWS JSON serializations for fuzz_jws_json: flattened, general and
    detached (JSON, NUL, content), each signed with the HMAC secret, and
    their near misses."""
    def entry(header, payload_segment, unprotected=None, protect=True):
        head = b64u(header).encode("ascii") if protect else b""
        digest = {"HS384": hashlib.sha384, "HS512": hashlib.sha512}.get(
            json.loads(header)["alg"], hashlib.sha256)
        mac = hmac.new(HMAC_SECRET, head + b"." + payload_segment, digest).digest()
        e = {"signature": b64u(mac)}
        if protect:
            e["protected"] = head.decode("ascii")
        if unprotected is not None:
            e["header"] = unprotected
        return e

    def dump(value):
        return json.dumps(value, separators=(",", ":")).encode("utf-8")

    body = b64u(b"Payload \x00\xff").encode("ascii")
    hs = b'{"alg":"HS256"}'
    flat = {"payload": body.decode("ascii"), **entry(hs, body, {"kid": "k"})}
    general = {"payload": body.decode("ascii"), "signatures": [
        entry(b'{"alg":"HS512"}', b"x"), entry(hs, body, {"kid": "k"}),
        entry(b'{"alg":"HS384"}', body, {"alg": "HS384"}, protect=False)]}
    detached = {k: v for k, v in flat.items() if k != "payload"}
    return {
        "flattened": dump(flat),
        "general": dump(general),
        "unprotected_only": dump({"payload": body.decode("ascii"),
                                  **entry(b'{"alg":"HS256"}', body, {"alg": "HS256"},
                                          protect=False)}),
        "detached": dump(detached) + b"\0Payload \x00\xff",
        "both_forms": dump({**general, "signature": flat["signature"]}),
        "overlap": dump({**flat, "header": {"alg": "HS256"}}),
        "crit_unprotected": dump({**flat, "header": {"crit": ["x"], "x": 1}}),
        "b64_false": dump({"payload": "$.02", **entry(b'{"alg":"HS256","b64":false,"crit":["b64"]}',
                                                      b"$.02", {"kid": "k"})}),
        "b64_false_unprotected": dump({"payload": "$.02", **entry(
            b'{"alg":"HS256","crit":["b64"]}', b"$.02", {"b64": False})}),
        "b64_mixed": dump({"payload": "$.02", "signatures": [
            entry(b'{"alg":"HS256","b64":false,"crit":["b64"]}', b"$.02"), entry(hs, b"$.02")]}),
        "repeated_name": b'{"payload":"eA","payload":"eA","protected":"eyJhbGciOiJIUzI1NiJ9",'
                         b'"signature":"AA"}',
        "empty_signatures": b'{"payload":"eA","signatures":[]}',
        "nested": b'{"payload":"eA","header":' + b"[" * 300 + b"]" * 300 + b',"signature":"AA"}',
    }


def write(target, files):
    directory = os.path.join(HERE, "corpus", target)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for name, content in files.items():
        if isinstance(content, str):
            content = content.encode("utf-8")
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)


def main():
    hostile = hostile_tokens()
    write("fuzz_decode_hmac", {**valid_tokens(["HS256", "HS384", "HS512"], []), **hostile})
    write("fuzz_decode_pem", {**valid_tokens([], ["RS256", "RS384", "RS512", "ES256", "ES384",
                                                   "ES512", "PS256", "PS384", "PS512",
                                                   "ES256K", "EdDSA"]),
                              **pem_hostile_tokens(), **new_algorithm_tokens(), **hostile})

    headers = {
        "hs256": TYP, "none": b'{"alg":"none"}', "none_empty": b'{"alg":""}',
        "lower": b'{"alg":"hs256","typ":"jwt"}', "no_typ": b'{"alg":"RS256"}',
        "typ_other": b'{"alg":"ES256","typ":"JOSE"}', "no_alg": b'{"typ":"JWT"}',
        "kid": b'{"alg":"ES512","kid":"x","typ":"JWT"}', "alg_number": b'{"alg":1}',
        "alg_null": b'{"alg":null,"typ":"JWT"}', "typ_array": b'{"alg":"HS256","typ":["JWT"]}',
        "array": b"[]", "nested": b'{"alg":"HS256","typ":"JWT","x":' + b"[" * 300 + b"]" * 300 +
        b"}", "hs999": b'{"alg":"HS999","typ":"JWT"}', "not_json": b"{alg:HS256}",
        "nul": b'{"alg":"HS256\0x","typ":"JWT"}', "non_utf8": b'{"alg":"\xff","typ":"JWT"}',
        "at_jwt": b'{"alg":"RS256","kid":"k","typ":"application/at+jwt"}',
        "members": b'{"alg":"ES256","jwk":{"kty":"EC","crv":"P-256"},"x5c":["MIIB"],'
                   b'"kid\\u0000":1,"typ":"dpop+jwt"}',
        "repeated": b'{"alg":"none","kid":"a","alg":"HS256","kid":"b","typ":"JWT"}',
        "crit_b64": b'{"alg":"HS256","b64":false,"crit":["b64"],"typ":"JWT"}',
        "crit_empty": b'{"alg":"HS256","crit":[],"typ":"JWT"}',
        "crit_registered": b'{"alg":"none","crit":["kid"],"kid":"x"}',
        "crit_repeated": b'{"alg":"HS256","crit":["x","x"],"typ":"JWT"}',
        "crit_not_array": b'{"alg":"HS256","crit":"b64","typ":"JWT"}',
    }
    segments = {name + "_segment": b64u(text) for name, text in headers.items()}
    write("fuzz_header", {**headers, **segments})

    payloads = {
        "claims": json.dumps(CLAIMS).encode(), "empty": b"{}", "exp_EXP": b'{"EXP":1,"exp":2}',
        "Exp": b'{"Exp":1}', "repeat": b'{"a":1,"a":2}', "array": b"[]", "null": b"null",
        "number": b"1", "floats": b'{"exp":1e300,"nbf":-0.0,"x":18446744073709551616}',
        "unicode": '{"sub":"\u00e9\u4e2d\U0001f600","e":"\\ud83d\\ude00"}'.encode("utf-8"),
        "lone_surrogate": b'{"s":"\\ud800"}', "non_utf8": b'{"s":"\xc3\x28"}',
        "nul_name": b'{"exp\\u0000":1,"exp":2}', "nested_256": b"[" * 255 + b"{}" + b"]" * 255,
        "nested_257": b"[" * 256 + b"{}" + b"]" * 256, "brackets_in_string": b'{"s":"[[[[{{{{"}',
        "truncated": b'{"sub":"x"', "trailing": b'{"sub":"x"} x', "bom": b'\xef\xbb\xbf{}',
    }
    segments = {name + "_segment": b64u(text) for name, text in payloads.items()}
    write("fuzz_payload", {**payloads, **segments})

    write("fuzz_jws", jws_tokens())
    write("fuzz_jws_json", jws_json_texts())
    write("fuzz_jwe", jwe_tokens())
    write("fuzz_jwe_json", jwe_json_texts())

    write("fuzz_base64", {
        "text": b"Zm9vYmFy", "padded": b"Zm9vYg==", "url": b"-_-_", "std": b"+/+/",
        "foreign": b"Zm!v", "lone": b"Zm9vY", "nul": b"Zm9v\0\0", "high": b"\xff\xfe\x80",
        "empty": b"",
    })

    rsa_priv = key_text("rsa2048_private.pem")
    ec_priv = key_text("ec256_private.pem")
    write("fuzz_key", {
        "rsa_private": rsa_priv, "rsa_private_traditional": key_text(
            "rsa2048_private_traditional.pem"),
        "rsa_public": key_text("rsa2048_public.pem"),
        "rsa_public_pkcs1": key_text("rsa2048_public_pkcs1.pem"),
        "ec256_private": ec_priv, "ec256_public": key_text("ec256_public.pem"),
        "ec521_public": key_text("ec521_public.pem"),
        "ec_then_rsa": ec_priv + rsa_priv, "truncated": rsa_priv[: len(rsa_priv) // 2],
        "garbage_body": b"-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----\n",
        "begin_only": b"-----BEGIN ", "secret": b"plain secret", "empty": b"",
        "certificate_header": b"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
        "certificate": key_text("rsa2048_cert.pem"),
        "encrypted_private": key_text("rsa2048_private_encrypted.pem"),
        **other_keys(), **new_algorithm_keys(),
    })


if __name__ == "__main__":
    main()
