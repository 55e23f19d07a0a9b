"""PyJWT verifies the tokens that keys inside the token signed.

pyjwt_verify.py DIR reads DIR/tokens.txt, one "ALG LABEL TOKEN" a line, and
verifies each TOKEN with DIR/LABEL_public.pem under ALG alone; each must
carry the claims the test program signed. Exits 1 on the first failure.
"""
import sys

import jwt


def main():
    directory = sys.argv[1]
    with open(directory + "/tokens.txt", encoding="ascii") as lines:
        rows = [line.split() for line in lines if line.strip()]
    if not rows:
        print("pyjwt_verify: no tokens")
        return 1
    for alg, label, token in rows:
        with open(directory + "/" + label + "_public.pem", "rb") as pem:
            key = pem.read()
        claims = jwt.decode(token, key, algorithms=[alg])
        if claims != {"sub": "hsm", "alg_used": alg}:
            print("pyjwt_verify: %s: unexpected claims %r" % (alg, claims))
            return 1
        # The same token with another signature must fail.
        head, payload, sig = token.split(".")
        forged = head + "." + payload + "." + ("A" if sig[0] != "A" else "B") + sig[1:]
        try:
            jwt.decode(forged, key, algorithms=[alg])
        except jwt.InvalidSignatureError:
            pass
        else:
            print("pyjwt_verify: %s: a forged signature verified" % alg)
            return 1
    print("pyjwt_verify: %d tokens verified" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
