// jwt/impl/pem_key.ipp - reading RSA, RSA-PSS, EC, Ed25519 and Ed448 keys from PEM
// text, and refusing the keys that no algorithm may use.
//
// read_pem_key gives what OpenSSL's generic readers (PEM_read_bio_PrivateKey,
// PEM_read_bio_PUBKEY) give for the same text, with no pass phrase, but
// takes a shorter road for the common texts: those readers build decoders
// for every key type and structure. An RSA public key in the plain
// SubjectPublicKeyInfo form is unwrapped and read with d2i_PublicKey, an EC
// one is made from a per-curve template key and its point, and RSA and EC
// private keys in their plain PKCS#8 and traditional forms are made from
// their numbers with EVP_PKEY_fromdata; a text
// with one key block of the kind needed is read with a decoder made for the
// one key type expected; every other text goes to the generic reader.
//
// The reading is in files of one concern each, and each includes the ones it
// builds on: PEM labels and plain armour (pem_blocks.ipp), the hand-written
// DER walk with its OID and curve tables (der_walk.ipp), whether a key may be
// used (key_soundness.ipp, over key_checks.ipp), the fast roads for public and
// private keys (pem_fast_public.ipp, native_number.ipp, pem_fast_private.ipp),
// and read_pem_key with the OpenSSL decoders (key_reading.ipp).
#ifndef JWT_IMPL_PEM_KEY_IPP
#define JWT_IMPL_PEM_KEY_IPP

#include <jwt/impl/der_walk.ipp>
#include <jwt/impl/key_checks.ipp>
#include <jwt/impl/key_reading.ipp>
#include <jwt/impl/key_soundness.ipp>
#include <jwt/impl/native_number.ipp>
#include <jwt/impl/pem_blocks.ipp>
#include <jwt/impl/pem_fast_private.ipp>
#include <jwt/impl/pem_fast_public.ipp>

#endif // JWT_IMPL_PEM_KEY_IPP
