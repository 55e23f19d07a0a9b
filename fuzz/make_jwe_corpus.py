"""Encrypted tokens for fuzz_jwe and fuzz_jwe_json, built here from the
primitives of the cryptography package, to the recipients of
fuzz/jwe_checks.hpp. make_corpus.py writes them; the content encryption
keys, IVs, salts and ephemeral keys are random, so a rerun writes other,
equally valid, bytes.
"""
import hashlib
import hmac
import json
import os
import zlib

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

from corpus_helpers import b64u, key_text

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
