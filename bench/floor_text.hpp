// bench/floor_text.hpp - the floor of signing from key text: what signing a
// token costs when the private key arrives as PEM text on every call and is
// read the cheapest way OpenSSL 3.0 offers without deprecated calls.
//
// Per encode it strips the PEM armour and decodes the Base64 by hand, walks
// the PKCS#8 DER by hand to the key's numbers or bytes, imports them with
// EVP_PKEY_fromdata on an EVP_PKEY_CTX prepared once for the key type
// (EVP_PKEY_fromdata_init done once), then builds the six-claim token as the
// floor does and signs it once with that fresh key (EVP_DigestSignInit_ex
// with the fetched digest's name, the PSS settings in the same call). No
// decoder, no OSSL_PARAM_BLD, no BIGNUM of its own: the numbers go to OpenSSL
// as native-endian byte buffers. What is left is OpenSSL's own work on a
// freshly made private key (the group built by name for EC, the blinding
// set-up on an RSA key's first signature, the public key derived for
// Ed25519/Ed448), which any reader of the text pays.
#ifndef JWT_BENCH_FLOOR_TEXT_HPP
#define JWT_BENCH_FLOOR_TEXT_HPP

#include "bench_common.hpp"

namespace bench {

/// A codec for an asymmetric algorithm whose encode reads the signing key
/// from its PEM text on every call (as above); decode is the floor's
/// (prepared key), since only signing is measured. Throws
/// std::runtime_error when the key text is not a PKCS#8 key of the
/// algorithm's type, or for an HMAC algorithm.
codec_ptr make_text_floor_codec(const alg_desc& alg, const key_texts& keys);

} // namespace bench

#endif // JWT_BENCH_FLOOR_TEXT_HPP
