// jwt/signers.hpp - the signers and verifiers of the algorithms, by family:
// HMACSign (HS*, and none), PEMSign (RS*, PS*, ES*, ES256K, EdDSA, Ed25519,
// Ed448) with keys given as text.
//
#ifndef JWT_SIGNERS_HPP
#define JWT_SIGNERS_HPP

#include <string>
#include <system_error>
#include <utility>

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <jwt/algorithm.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

// The signers are classes without data whose operations are static, so that
// a dispatcher can hold them in plain tables of function pointers
// (detail::text_signers, made from algorithm_table, one entry per row). Each
// operation makes the one-algorithm key of its key text and signs or verifies
// with it (jwt::key, jwt/key.hpp, which also has the glossary of both):
//
//   HMACSign<algo::HS256|HS384|HS512>   HMAC with the shared secret bytes
//   HMACSign<algo::NONE>                the unsigned form: nothing to make or check
//   PEMSign<algo::RS256|RS384|RS512>    RSASSA-PKCS1-v1_5 with a PEM RSA key
//   PEMSign<algo::PS256|PS384|PS512>    RSASSA-PSS with a PEM RSA or RSA-PSS key
//   PEMSign<algo::ES256|ES384|ES512|ES256K>
//                                       ECDSA with a PEM EC key on the algorithm's
//                                       curve, signatures in the fixed-width form
//                                       r || s of the token
//   PEMSign<algo::EdDSA|Ed25519|Ed448>  EdDSA with a PEM Ed25519 or Ed448 key
//
// Every operation is thread-safe and keeps no state between calls. The
// digests are fetched from OpenSSL's default library context once per
// program (function-local statics of immutable OpenSSL objects, released at
// exit), never per call. All calls are OpenSSL 3 ones;
// nothing deprecated in 3.0 is used (no HMAC(), no EC_KEY).
//
// Results. A signer returns the raw signature bytes (not encoded) with a clear
// error code, or an empty string with an AlgorithmErrc. A verifier returns the
// verdict with a clear error code when the check could be carried out, or
// false with an AlgorithmErrc. The signature segment given to verify is the
// Base64URL text exactly as the token carries it.
//
// OpenSSL's error queue. OpenSSL records the reason of a failed call (an
// unreadable PEM block, a signature that does not match) on a per-thread
// error queue. The library never reads that queue, and it leaves the queue as
// it found it: every operation sets a mark before its first OpenSSL call and
// pops back to that mark when it returns or throws, so entries the caller had
// queued stay and entries the library's own calls pushed are gone. A failure
// of the library therefore never surfaces later in the caller's own OpenSSL
// code (say a TLS read) on the same thread.
//
// Ownership. Every OpenSSL object lives in one of the owning pointers of
// jwt/openssl.hpp and is released before the operation returns or throws.
// Memory exhaustion inside OpenSSL's object constructors that have no error
// code of their own throws MemoryAllocationException naming the call.

/// signing_result is (raw signature bytes, error code): the bytes are empty
/// when the error code is set, and for the none algorithm.
using signing_result = std::pair<std::string, std::error_code>;

/// verification_result is (verdict, error code): the code is clear when the
/// check could be carried out, whatever its verdict.
using verification_result = std::pair<bool, std::error_code>;

/// HMACSign<algo::HS256|HS384|HS512> makes and checks HMAC signatures
/// (RFC 7518 section 3.2) with the key bytes as the shared secret.
///
/// Any key length from 1 byte is accepted. The empty key is refused with
/// AlgorithmErrc::KeyNotFoundErr by sign and verify (as by jwt::key and the
/// token object): HMAC is defined for it, but anyone can make its MACs, and
/// an empty secret is almost always an unset one. Key material in PEM armour
/// is refused too. A key that contains
/// "-----BEGIN " (the opening of a PEM block: a public or private key, a
/// certificate) is never used as an HMAC secret; sign and verify report
/// AlgorithmErrc::InvalidKeyErr. This stops the algorithm-confusion attack,
/// where a token names HS256 and was "signed" with the verifier's own RSA or EC
/// public key text, which the verifier would otherwise hand over as the secret.
///
/// The MAC is HMAC (RFC 2104) composed from OpenSSL's SHA-2 digests, fetched
/// once: H((K ^ opad) || H((K ^ ipad) || data)), with K the key padded with
/// zeros to the digest's block, or the key's digest when the key is longer
/// than the block. Neither operation throws MemoryAllocationException: a
/// digest context that cannot be made is an HMAC failure (SigningErr,
/// VerificationErr).
template <typename Hasher>
struct HMACSign {
  /// sign returns the raw HMAC of `data` under `key` (32, 48 or 64 bytes).
  /// Failures: PEM text as the key gives AlgorithmErrc::InvalidKeyErr, an
  /// OpenSSL failure AlgorithmErrc::SigningErr; the signature is then empty.
  /// Throws nothing but std::bad_alloc from string operations.
  static signing_result sign(string_view key, string_view data);

  /// verify recomputes the HMAC of `head` (the signing input), encodes it as
  /// unpadded Base64URL and compares that text with `jwt_sign`, the signature
  /// segment, in constant time after a length check (the length of a correct
  /// segment is public), so the time taken does not tell how many leading
  /// characters of a forged segment are right. The segment is never decoded:
  /// a trailing "=" or any other character off the canonical form gives false.
  /// Returns (true, clear) on a match, (false, clear) on a mismatch, (false,
  /// AlgorithmErrc::InvalidKeyErr) for PEM text as the key and (false,
  /// AlgorithmErrc::VerificationErr) when OpenSSL fails.
  static verification_result verify(string_view key, string_view head, string_view jwt_sign);
};

/// HMACSign<algo::NONE> stands in for a signer when the algorithm is none; it
/// ignores its arguments.
template <>
struct HMACSign<algo::NONE> {
  /// sign returns an empty signature with AlgorithmErrc::NoneAlgorithmUsed,
  /// which callers read as "no signature segment", not as a failure.
  static signing_result sign(string_view key, string_view data);
  /// verify returns true with AlgorithmErrc::NoneAlgorithmUsed.
  static verification_result verify(string_view key, string_view head, string_view jwt_sign);
};

/// PEMSign<algo::RS256 ... Ed448> makes and checks the signatures of the
/// asymmetric algorithms with keys given as PEM text: RSASSA-PKCS1-v1_5
/// (RS*), RSASSA-PSS (PS*), ECDSA (ES*, ES256K) and EdDSA (EdDSA, Ed25519,
/// Ed448).
///
/// Keys. sign takes the private keys that OpenSSL's PEM_read_bio_PrivateKey
/// reads (a PKCS#8 "PRIVATE KEY" block, a traditional "RSA PRIVATE KEY" or
/// "EC PRIVATE KEY" block), verify the public keys that PEM_read_bio_PUBKEY
/// reads: a SubjectPublicKeyInfo "PUBLIC KEY" block and, since OpenSSL 3
/// reads it there too, a PKCS#1 "RSA PUBLIC KEY" block (so RS* and PS*
/// verify with it; the others refuse it as an RSA key). As with those
/// readers, text before a block is skipped, and so are blocks that hold no
/// key (a certificate in front of the key, say); the first block that is a
/// key is the one used. A text for verify without any public key block may
/// hold an X.509 "CERTIFICATE" instead: the first one gives its subject
/// public key, and nothing else of it is checked (no chain, validity dates
/// or names). An RSA modulus with the ROCA fingerprint (CVE-2017-15361) is
/// no key, to sign or to verify (jwt/impl/key_checks.ipp). A private key is
/// no public key for verify, and the other way round.
///
/// Key and algorithm. Each algorithm takes the keys of its family, and a key
/// of another family is refused as no key: AlgorithmErrc::SigningErr from
/// sign, VerificationErr from verify.
///  - RS*: an RSA key (EVP_PKEY_RSA; an RSA-PSS key never makes PKCS#1 v1.5
///    signatures).
///  - PS*: an RSA key, or an RSA-PSS key (OID id-RSASSA-PSS). An RSA-PSS key
///    that carries parameter restrictions must allow the algorithm: its
///    digest and its MGF1 digest the algorithm's, its least salt length no
///    longer than the digest; otherwise AlgorithmErrc::InvalidKeyErr.
///  - ES256, ES384, ES512, ES256K: an EC key on P-256, P-384, P-521 and
///    secp256k1 respectively (RFC 7518 section 3.4, RFC 8812); an EC key on
///    any other named curve gives AlgorithmErrc::InvalidKeyErr. An EC key
///    with explicit curve parameters is refused as no key.
///  - EdDSA: an Ed25519 or Ed448 key; Ed25519 and Ed448 only a key on that
///    curve, the other one gives AlgorithmErrc::InvalidKeyErr.
/// Keys that no algorithm may use are refused when they are read, with
/// AlgorithmErrc::InvalidKeyErr from sign and from verify: an RSA or RSA-PSS
/// key with a modulus under 2048 bits (RFC 7518 section 3.3) or a public
/// exponent that is even or below 3 (with e = 1 the encoded message is its
/// own signature), and an Ed25519 or Ed448 public key that is a point of
/// small order (with such a key a fixed signature verifies for many
/// messages, and OpenSSL 3.0 does not refuse it).
///
/// Pass phrases. Encrypted private keys are refused: the library passes a
/// pass-phrase callback that always fails. (With no callback OpenSSL falls
/// back to its default one, which prompts on the terminal and blocks; a key
/// text must never make a server wait for console input.)
///
/// Reading. OpenSSL 3's generic readers spend most of their time setting up
/// decoders for every key type and structure, so the library takes shorter
/// roads where the outcome is the same. An RSA public key in the plain
/// SubjectPublicKeyInfo form (one "PUBLIC KEY" block of 64-character Base64
/// lines holding canonical DER) is unwrapped and read with d2i_PublicKey. A
/// text that holds exactly one block that may be a key, whose label is a key
/// label of the kind needed, is read with a decoder made for the one key type
/// the algorithm needs (OSSL_DECODER_CTX_new_for_pkey). Any other text, and
/// any block those roads do not read, goes to the generic reader, so the
/// outcome is always the generic reader's. Reading a key other than the plain
/// RSA public key costs more than the signature itself; jwt::key
/// (jwt/key.hpp) reads a key once and runs the same steps.
///
/// Signature segments. verify accepts only the canonical unpadded Base64URL
/// text of a signature (is_canonical_base64url), as the HMAC verifier does:
/// the lenient Base64 decoder would read a padded segment, or one whose last
/// character differs in bits that carry nothing, as the same signature, and
/// the bytes of a signature have one spelling in a token. Such a segment
/// gives (false, AlgorithmErrc::VerificationErr).
///
/// ECDSA width. r and s are each as wide as the byte length of the order of
/// the curve (IEEE P1363, which JWS follows): 32 bytes for ES256 and ES256K,
/// 48 for ES384, 66 for ES512; verify refuses a signature of any other length.
///
/// RSASSA-PSS (RFC 7518 section 3.5): MGF1 with the signature's digest and a
/// salt exactly as long as the digest (32, 48, 64 bytes), when signing and
/// when verifying: a signature with a longer or shorter salt is refused. RSA
/// signatures of both kinds must be exactly as long as the modulus.
///
/// EdDSA (RFC 8037): the signing input is signed as it is, without a digest
/// (PureEdDSA); signatures are 64 bytes with Ed25519 and 114 with Ed448, and
/// verify refuses any other length.
template <typename Hasher>
struct PEMSign {
  /// sign returns the token's signature of `data` with the PEM private key:
  /// for RS* and PS* the RSA signature (as long as the modulus), for ES* r ||
  /// s, each as wide as the curve's order, for EdDSA the 64 or 114 bytes.
  /// Failures give an empty signature with AlgorithmErrc::SigningErr (no
  /// private key of the algorithm's family in the text, any OpenSSL signing
  /// failure) or InvalidKeyErr (see "Key and algorithm"). Throws
  /// MemoryAllocationException ("BIO_new_mem_buf failed", "EVP_MD_CTX_create
  /// failed").
  static signing_result sign(string_view key, string_view data);

  /// verify checks `jwt_sign`, the Base64URL signature segment, over `data`
  /// with the PEM public key. (true, clear) on a match; a key that the
  /// algorithm does not take gives (false, AlgorithmErrc::InvalidKeyErr) (see
  /// "Key and algorithm"), whatever the segment; every other failure (no
  /// public key of the algorithm's family in the text, a segment that is not
  /// canonical, a signature of the wrong length, a signature that does not
  /// match) gives (false, AlgorithmErrc::VerificationErr). Throws
  /// MemoryAllocationException ("BIO_new_mem_buf failed", "EVP_MD_CTX_create
  /// failed", and for ES* "ECDSA_SIG_new failed", or "EVP_PKEY_get1_EC_KEY
  /// failed" for an EC key whose group yields no width).
  static verification_result verify(string_view key, string_view data, string_view jwt_sign);

  /// load_key reads the PEM private key of the algorithm's family; returns an
  /// EVP_PKEY the caller owns (hold it in a jwt::pkey_ptr), or null with `ec`
  /// set to AlgorithmErrc::SigningErr, or InvalidKeyErr for a key that the
  /// algorithm does not take (see "Key and algorithm"). Throws
  /// MemoryAllocationException ("BIO_new_mem_buf failed").
  static EVP_PKEY* load_key(string_view key, std::error_code& ec);

  /// evp_digest signs `data` with `pkey` (not owned) through EVP_DigestSign and
  /// returns the signature as OpenSSL makes it: for ECDSA the DER structure,
  /// for PS* with the algorithm's PSS parameters. The key is not checked.
  /// An empty string with `ec` set to AlgorithmErrc::SigningErr on failure.
  /// Throws MemoryAllocationException ("EVP_MD_CTX_create failed").
  static std::string evp_digest(EVP_PKEY* pkey, string_view data, std::error_code& ec);

  /// public_key_ser (meant for ES*) turns the DER signature `sign` made with
  /// `pkey` into the fixed-width form r || s (see "ECDSA width"), numbers
  /// right-aligned behind zero bytes. An empty string with `ec` set to
  /// AlgorithmErrc::SigningErr when the key yields no width, the DER cannot be
  /// parsed or r or s is wider than the width.
  static std::string public_key_ser(EVP_PKEY* pkey, string_view sign, std::error_code& ec);

  /// ECDSA_SIG_get0 (meant for ES*) forwards to OpenSSL's: stores r and s of `sig`
  /// through the pointers that are not null; the numbers stay owned by `sig`.
  static void ECDSA_SIG_get0(const ECDSA_SIG* sig, const BIGNUM** pr, const BIGNUM** ps);

  /// ECDSA_SIG_set0 (meant for ES*) forwards to OpenSSL's: returns 0 and changes
  /// nothing if `r` or `s` is null, else replaces the numbers of `sig`, which
  /// takes ownership of both, and returns 1.
  static int ECDSA_SIG_set0(ECDSA_SIG* sig, BIGNUM* r, BIGNUM* s);
};

} // namespace jwt

#include <jwt/impl/hmac.ipp>
#include <jwt/impl/key_fit.ipp>
#include <jwt/impl/pem_key.ipp>
#include <jwt/impl/rsa_ecdsa.ipp>
// The signers' definitions (impl/signers.ipp) come at the end of key.hpp:
// they sign and verify through jwt::key.
#include <jwt/key.hpp>

#endif // JWT_SIGNERS_HPP
