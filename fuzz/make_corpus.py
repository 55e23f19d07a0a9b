#!/usr/bin/python3
"""Regenerates the seed corpus of the fuzz targets (fuzz/corpus/<target>/).

    /usr/bin/python3 fuzz/make_corpus.py

The valid tokens are made by PyJWT with the committed fixture keys
(tests/keys/) and the HMAC secret of fuzz_decode_hmac.cpp, so the fuzzers
start from tokens that reach signature verification; the hostile ones are
built byte by byte. Tokens carry no "exp" unless a case needs one, so the
corpus does not age. ECDSA signatures are random: a rerun rewrites those
files with other, equally valid, bytes.
"""

import base64
import hashlib
import hmac
import json
import os
import shutil
import zlib

import jwt
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed25519, rsa
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = os.path.join(HERE, "..", "tests", "keys")
HMAC_SECRET = b"fuzz-hmac-secret-0123456789"
P256_ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551


def b64u(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def key_text(name):
    with open(os.path.join(KEYS, name), "rb") as f:
        return f.read()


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


# Encrypted tokens for fuzz_jwe and fuzz_jwe_json, built here from the
# primitives of the cryptography package, to the recipients of
# fuzz/jwe_checks.hpp.
JWE_SECRET_16 = b"fuzz-jwe-key-16b"
JWE_SECRET_32 = b"fuzz-jwe-key-of-thirty-two-bytes"
JWE_PASSWORD = b"fuzz-jwe-password"
JWE_X25519_PEM = (b"-----BEGIN PRIVATE KEY-----\n"
                  b"MC4CAQAwBQYDK2VuBCIEIEgHHkQHetQLktxzJBLUChJ48CV0R45QjoPDAT0M1z9i\n"
                  b"-----END PRIVATE KEY-----\n")
JWE_P2C = 1000
JWE_PLAINTEXT = b'{"iss":"fuzz","sub":"encrypted seed"}'
ENC_KEY_BYTES = {"A128GCM": 16, "A192GCM": 24, "A256GCM": 32, "A128CBC-HS256": 32,
                 "A192CBC-HS384": 48, "A256CBC-HS512": 64}


def content_encrypt(enc, cek, iv, aad, plaintext):
    """The ciphertext and tag of `plaintext` under `enc`."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from cryptography.hazmat.primitives import padding
    if enc.endswith("GCM"):
        sealed = AESGCM(cek).encrypt(iv, plaintext, aad)
        return sealed[:-16], sealed[-16:]
    half = len(cek) // 2
    digest = {16: hashlib.sha256, 24: hashlib.sha384, 32: hashlib.sha512}[half]
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plaintext) + padder.finalize()
    encryptor = Cipher(algorithms.AES(cek[half:]), modes.CBC(iv)).encryptor()
    ct = encryptor.update(padded) + encryptor.finalize()
    mac = hmac.new(cek[:half], aad + iv + ct + (len(aad) * 8).to_bytes(8, "big"), digest).digest()
    return ct, mac[:half]


def concat_kdf(z, key_bytes, alg_id, apu=b"", apv=b""):
    info = b"".join(len(x).to_bytes(4, "big") + x for x in (alg_id.encode(), apu, apv))
    info += (key_bytes * 8).to_bytes(4, "big")
    return hashlib.sha256(b"\0\0\0\1" + z + info).digest()[:key_bytes]


def epk_jwk(public):
    from cryptography.hazmat.primitives.asymmetric import x25519
    if isinstance(public, x25519.X25519PublicKey):
        raw = public.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        return {"kty": "OKP", "crv": "X25519", "x": b64u(raw)}
    numbers = public.public_numbers()
    return {"kty": "EC", "crv": "P-256", "x": b64u(numbers.x.to_bytes(32, "big")),
            "y": b64u(numbers.y.to_bytes(32, "big"))}


def key_management(alg, enc, header):
    """The content key and the encrypted key of `alg`; adds the members the
    key management writes to `header`."""
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from cryptography.hazmat.primitives.keywrap import aes_key_wrap
    from cryptography.hazmat.primitives.asymmetric import padding as apadding
    from cryptography.hazmat.primitives.asymmetric import x25519
    from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
    cek = os.urandom(ENC_KEY_BYTES[enc])
    if alg == "dir":
        return (JWE_SECRET_32 if ENC_KEY_BYTES[enc] == 32 else JWE_SECRET_16), b""
    if alg in ("A128KW", "A256KW"):
        return cek, aes_key_wrap(JWE_SECRET_16 if alg == "A128KW" else JWE_SECRET_32, cek)
    if alg in ("A128GCMKW", "A256GCMKW"):
        iv = os.urandom(12)
        sealed = AESGCM(JWE_SECRET_16 if alg == "A128GCMKW" else JWE_SECRET_32).encrypt(iv, cek, b"")
        header["iv"], header["tag"] = b64u(iv), b64u(sealed[-16:])
        return cek, sealed[:-16]
    if alg.startswith("RSA-OAEP"):
        public = serialization.load_pem_private_key(key_text("rsa2048_private.pem"),
                                                    None).public_key()
        h = hashes.SHA256() if alg == "RSA-OAEP-256" else hashes.SHA1()
        return cek, public.encrypt(cek, apadding.OAEP(apadding.MGF1(h), h, None))
    if alg.startswith("ECDH-ES"):
        x = header.pop("x25519", False)
        if x:
            recipient = serialization.load_pem_private_key(JWE_X25519_PEM, None).public_key()
            ephemeral = x25519.X25519PrivateKey.generate()
        else:
            recipient = serialization.load_pem_private_key(key_text("ec256_private.pem"),
                                                           None).public_key()
            ephemeral = ec.generate_private_key(ec.SECP256R1())
        z = ephemeral.exchange(recipient) if x else ephemeral.exchange(ec.ECDH(), recipient)
        header["epk"] = epk_jwk(ephemeral.public_key())
        if alg == "ECDH-ES":
            return concat_kdf(z, ENC_KEY_BYTES[enc], enc), b""
        kek = concat_kdf(z, int(alg[-5:-2]) // 8, alg)
        return cek, aes_key_wrap(kek, cek)
    if alg.startswith("PBES2"):
        salt = os.urandom(16)
        header["p2s"], header["p2c"] = b64u(salt), JWE_P2C
        bits = int(alg[8:11])
        kek = PBKDF2HMAC({256: hashes.SHA256(), 384: hashes.SHA384(), 512: hashes.SHA512()}[bits],
                         bits // 16, alg.encode() + b"\0" + salt, JWE_P2C).derive(JWE_PASSWORD)
        return cek, aes_key_wrap(kek, cek)
    raise ValueError(alg)


def jwe_parts(alg, enc, extra=None, plaintext=JWE_PLAINTEXT, aad_member=None):
    """The five parts of an encrypted token (header text, encrypted key, IV,
    ciphertext, tag), the header's members in the library's order."""
    header = {"alg": alg}
    extra = dict(extra or {})
    if extra.pop("x25519", False):
        header["x25519"] = True
    cek, encrypted_key = key_management(alg, enc, header)
    header.update(extra)
    header["enc"] = enc
    if header.get("zip") == "DEF":
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        plaintext = packer.compress(plaintext) + packer.flush()
    protected = b64u(json.dumps(header, separators=(",", ":")))
    aad = protected if aad_member is None else protected + "." + b64u(aad_member)
    iv = os.urandom(12 if enc.endswith("GCM") else 16)
    ct, tag = content_encrypt(enc, cek, iv, aad.encode("ascii"), plaintext)
    return [protected, b64u(encrypted_key), b64u(iv), b64u(ct), b64u(tag)]


def jwe_tokens():
    t = {}
    pairs = [("dir", "A256GCM"), ("dir", "A128GCM"), ("dir", "A128CBC-HS256"),
             ("A128KW", "A128CBC-HS256"), ("A256KW", "A256GCM"), ("A256KW", "A256CBC-HS512"),
             ("A128GCMKW", "A192GCM"), ("A256GCMKW", "A256GCM"), ("RSA-OAEP", "A128GCM"),
             ("RSA-OAEP-256", "A256GCM"), ("ECDH-ES", "A128GCM"), ("ECDH-ES+A128KW", "A256GCM"),
             ("ECDH-ES+A256KW", "A192CBC-HS384"), ("PBES2-HS256+A128KW", "A128GCM"),
             ("PBES2-HS512+A256KW", "A256CBC-HS512")]
    for alg, enc in pairs:
        t["valid_" + alg.lower().replace("+", "_") + "_" + enc.lower()] = ".".join(
            jwe_parts(alg, enc))
    t["valid_x25519_ecdh_es"] = ".".join(jwe_parts("ECDH-ES", "A256GCM", {"x25519": True}))
    t["valid_x25519_ecdh_es_a128kw"] = ".".join(
        jwe_parts("ECDH-ES+A128KW", "A128GCM", {"x25519": True}))
    t["valid_kid_cty"] = ".".join(jwe_parts("dir", "A256GCM", {"kid": "k1", "cty": "JWT"}))
    t["valid_zip"] = ".".join(jwe_parts("dir", "A256GCM", {"zip": "DEF"},
                                        plaintext=JWE_PLAINTEXT * 40))
    t["zip_over_limit"] = ".".join(jwe_parts("A128KW", "A128GCM", {"zip": "DEF"},
                                             plaintext=b"\0" * (1 << 17)))
    t["zip_gzip"] = ".".join(jwe_parts("dir", "A256GCM", {"zip": "GZIP"}))
    t["crit_unknown"] = ".".join(jwe_parts("dir", "A256GCM", {"crit": ["exp"], "exp": 1}))
    t["p2c_huge"] = ".".join(jwe_parts("PBES2-HS256+A128KW", "A128GCM", {"p2c": 2 ** 31}))
    t["p2c_zero"] = ".".join(jwe_parts("PBES2-HS256+A128KW", "A128GCM", {"p2c": 0}))
    t["p2s_short"] = ".".join(jwe_parts("PBES2-HS256+A128KW", "A128GCM", {"p2s": "AAAA"}))
    t["epk_off_curve"] = ".".join(jwe_parts(
        "ECDH-ES", "A128GCM", {"epk": {"kty": "EC", "crv": "P-256", "x": b64u(b"\1" * 32),
                                       "y": b64u(b"\2" * 32)}}))
    t["epk_x25519_zero"] = ".".join(jwe_parts(
        "ECDH-ES", "A128GCM", {"x25519": True,
                               "epk": {"kty": "OKP", "crv": "X25519", "x": b64u(b"\0" * 32)}}))
    t["epk_string"] = ".".join(jwe_parts("ECDH-ES", "A128GCM", {"epk": "P-256"}))
    rsa1_5 = jwe_parts("RSA-OAEP", "A128GCM")
    rsa1_5[0] = b64u(b'{"alg":"RSA1_5","enc":"A128GCM"}')
    t["rsa1_5"] = ".".join(rsa1_5)
    good = jwe_parts("dir", "A256GCM")
    t["four_segments"] = ".".join(good[:4])
    t["six_segments"] = ".".join(good + ["x"])
    t["padded_segment"] = ".".join(good[:3] + [good[3] + "=="] + good[4:])
    t["dir_with_encrypted_key"] = ".".join(good[:1] + ["AAAA"] + good[2:])
    t["short_tag"] = ".".join(good[:4] + [good[4][:10]])
    t["enc_unknown"] = ".".join([b64u(b'{"alg":"dir","enc":"A512GCM"}')] + good[1:])
    t["header_array"] = ".".join([b64u(b'[]')] + good[1:])
    t["header_nested"] = ".".join([b64u(b'{"alg":"dir","enc":"A256GCM","x":' + b"[" * 300 +
                                        b"]" * 300 + b"}")] + good[1:])
    t["empty"] = "...."
    return t


def jwe_json_texts():
    t = {}

    def flat(parts, **members):
        doc = {"protected": parts[0], "encrypted_key": parts[1], "iv": parts[2],
               "ciphertext": parts[3], "tag": parts[4]}
        doc.update(members)
        return json.dumps(doc)

    def general(recipients, parts, **members):
        doc = {"protected": parts[0], "recipients": recipients, "iv": parts[2],
               "ciphertext": parts[3], "tag": parts[4]}
        doc.update(members)
        return json.dumps(doc)

    for alg, enc in [("dir", "A256GCM"), ("A128KW", "A128GCM"), ("RSA-OAEP-256", "A256GCM"),
                     ("ECDH-ES+A128KW", "A128CBC-HS256"), ("PBES2-HS256+A128KW", "A128GCM")]:
        parts = jwe_parts(alg, enc)
        name = alg.lower().replace("+", "_")
        t["flattened_" + name] = flat(parts)
        t["general_" + name] = general([{"encrypted_key": parts[1]}], parts)
    aad = b"fuzz additional data"
    parts = jwe_parts("A256KW", "A256GCM", aad_member=aad)
    t["flattened_aad"] = flat(parts, aad=b64u(aad))
    parts = jwe_parts("A128KW", "A128GCM")
    t["general_two_recipients"] = general(
        [{"header": {"kid": "other"}, "encrypted_key": b64u(os.urandom(24))},
         {"header": {"kid": "k1"}, "encrypted_key": parts[1]}], parts,
        unprotected={"jku": "https://example.com/keys"})
    t["flattened_zip"] = flat(jwe_parts("dir", "A256GCM", {"zip": "DEF"},
                                        plaintext=JWE_PLAINTEXT * 40))
    t["repeated_name"] = flat(parts, header={"alg": "A128KW"})
    t["recipients_not_array"] = general({"encrypted_key": parts[1]}, parts)
    t["recipients_empty"] = general([], parts)
    t["many_recipients"] = general([{"encrypted_key": "AA"}] * 2000, parts)
    t["array"] = "[]"
    t["nested"] = '{"protected":' + "[" * 300 + "]" * 300 + "}"
    return t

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
