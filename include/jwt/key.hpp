// jwt/key.hpp - keys parsed once: HMAC secrets, PEM and JWK keys (RSA, EC,
// Ed25519, Ed448), and keys that OpenSSL holds (an EVP_PKEY handle, or a
// store URI: a file, a token's key behind a provider).
//
// jwt::key is the one object that signs and verifies. Reading PEM costs far
// more than the signature itself, so a key is made once from the key text (or
// the HMAC secret bytes) and then signs and verifies without reading it again:
//
//   std::error_code ec;
//   const jwt::key k = jwt::key::public_pem(pem_text, ec);   // once
//   auto [ok, err] = k.verify(jwt::algorithm::RS256, signing_input, segment);
//
// The signers over key text (HMACSign, PEMSign in jwt/signers.hpp, and
// params::secret in decode and jwt_object) make a one-algorithm key of the
// text for each call (detail::key_for) and run the same sign and verify, so
// both give the same results and error codes for the same key text.
//
// A key is immutable. Copies share the parsed OpenSSL state (a copy costs an
// atomic reference count), and any number of threads may use one key, or
// copies of it, at once.
//
// Glossary (of this header and of jwt/impl/key.ipp, key_fit.ipp, signers.ipp):
//   parsed key       the OpenSSL key (EVP_PKEY) read from PEM text or a JWK, or
//                    the secret bytes of an HMAC key; read once per key.
//   fit              how a parsed key fits one algorithm (detail::key_fit): it
//                    fits, it is of another family (no key for it: SigningErr /
//                    VerificationErr), or of the family but refused by the
//                    algorithm (another curve: InvalidKeyErr).
//   key slot         a key's share for one algorithm: its fit and the context
//                    prepared for it (the HMAC pads, a digest-signing or
//                    -verifying context), which each operation copies. A key
//                    made once prepares the slot of every algorithm it fits;
//                    the one-algorithm key of key text (detail::key_for)
//                    prepares none and makes its one context when it is used,
//                    as a one-shot call needs; jwt::verifier's kept keys of
//                    key text (detail::kept_key_for) prepare their one slot.
//   canonical segment the one spelling of a token segment the library accepts:
//                    unpadded Base64URL without stray low bits for a signature
//                    (is_canonical_base64url); for a header, the segment the
//                    library writes for {"alg":...,"typ":"JWT"}, recognised by
//                    decode without decoding it.
#ifndef JWT_KEY_HPP
#define JWT_KEY_HPP

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>

#include <nlohmann/json.hpp>
#include <openssl/types.h>

#include <jwt/algorithm.hpp>
#include <jwt/crypto_context.hpp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

class key;
namespace detail {
struct key_access;
} // namespace detail

/// key_kind tells what a jwt::key holds.
enum class key_kind {
  /// Nothing: a default-constructed key.
  none,
  /// HMAC secret bytes (HS256, HS384, HS512).
  secret,
  /// An RSA, RSA-PSS, EC, Ed25519 or Ed448 private key.
  private_key,
  /// An RSA, RSA-PSS, EC, Ed25519 or Ed448 public key.
  public_key,
  /// A password (key::password): PBES2 key management only.
  password,
};

/// key_object tells key::from_uri which object of the store to take.
enum class key_object {
  /// The first private key: a key that signs.
  private_key,
  /// The first public key, or the subject public key of the first
  /// certificate: a key that verifies.
  public_key,
};

/// key_uri_options are the options of key::from_uri.
struct key_uri_options {
  /// object is the object to take from the store.
  key_object object = key_object::private_key;
  /// pass_phrase returns the pass phrase of an encrypted key when the store
  /// asks for one; the library wipes its copy once the store has it. Unset,
  /// the store gets no pass phrase (never a prompt on the terminal), and an
  /// encrypted key is not read. An exception it throws counts as no pass
  /// phrase.
  std::function<std::string()> pass_phrase;
  /// crypto is the library context the store is opened in (OSSL_STORE_open_ex)
  /// and its property query; the key's operations go through it too.
  crypto_context crypto;
};

/// key is a parsed signing or verification key.
class key {
 public:
  /// key() is the empty key: it holds nothing, empty() is true.
  key() noexcept = default;

  /// secret makes an HMAC key of `bytes` (any length, 0 included): per digest
  /// two digest contexts that have absorbed the key XOR HMAC's inner and
  /// outer pads (a key longer than the digest's block hashed first), which
  /// every operation copies. Any bytes are taken here; PEM text is refused
  /// when the key is used (AlgorithmErrc::InvalidKeyErr, as HMACSign does),
  /// and so is the zero-byte secret (AlgorithmErrc::KeyNotFoundErr, signing
  /// and verifying): anyone can make the MACs of the empty key, so a secret
  /// read from an unset variable must not verify forged tokens (HMACSign
  /// refuses the empty text alike).
  /// Throws MemoryAllocationException ("EVP_MD_CTX_create failed") when
  /// OpenSSL cannot make the contexts.
  static key secret(string_view bytes);
  /// secret(bytes, crypto) is secret(bytes) with the digests fetched in
  /// crypto's library context with its property query; a context that
  /// offers none leaves the key unable to make MACs (SigningErr /
  /// VerificationErr when it is used), never falling back to another.
  static key secret(string_view bytes, const crypto_context& crypto);

  /// private_pem reads an RSA, RSA-PSS, EC, Ed25519 or Ed448 private key from
  /// PEM text (the blocks that PEMSign<...>::sign accepts) and prepares a
  /// signing context for each algorithm the key fits (see "Key and
  /// algorithm" at PEMSign). On failure (no such key in the text, or a
  /// context that OpenSSL cannot prepare) returns the empty key with `ec` set
  /// to AlgorithmErrc::SigningErr, the code the text path gives for the same
  /// text; a key that no algorithm may use (an RSA key under 2048 bits or
  /// with an even exponent or one below 3) gives AlgorithmErrc::InvalidKeyErr,
  /// which the text path gives for it with RS* and PS*. Throws
  /// MemoryAllocationException like the text path ("BIO_new_mem_buf failed",
  /// "EVP_MD_CTX_create failed").
  static key private_pem(string_view pem, std::error_code& ec);
  /// private_pem(pem, ec, crypto) reads the text in crypto's library context
  /// with its property query (OpenSSL's decoders there: none of the fast
  /// roads of the default context) and prepares the key's contexts there
  /// (see from_pkey), with the codes of private_pem(pem, ec).
  static key private_pem(string_view pem, std::error_code& ec, const crypto_context& crypto);

  /// public_pem reads a public key from PEM text (the blocks that
  /// PEMSign<...>::verify accepts, a PKCS#1 "RSA PUBLIC KEY" included, or
  /// the subject public key of an X.509 "CERTIFICATE", unchecked) and
  /// prepares a verifying context for each algorithm the key fits. On failure
  /// returns the empty key with `ec` set to AlgorithmErrc::VerificationErr, or
  /// InvalidKeyErr for a key that no algorithm may use (the RSA keys above, an
  /// Ed25519 or Ed448 point of small order); throws as private_pem.
  static key public_pem(string_view pem, std::error_code& ec);
  /// public_pem(pem, ec, crypto) is public_pem through `crypto`, as
  /// private_pem(pem, ec, crypto) is.
  static key public_pem(string_view pem, std::error_code& ec, const crypto_context& crypto);

  /// from_jwk reads a JSON Web Key (RFC 7517, RFC 7518 section 6, RFC 8037),
  /// given as JSON text or as a parsed value:
  ///  - "RSA": "n" and "e"; a private key adds "d" and either all of "p",
  ///    "q", "dp", "dq", "qi" or none of them ("oth" is refused);
  ///  - "EC": "crv" P-256, P-384, P-521 or secp256k1 (RFC 8812), "x" and "y";
  ///    a private key adds "d";
  ///  - "OKP": "crv" Ed25519, Ed448 (signing), X25519 or X448 (ECDH-ES
  ///    only: such a key signs and verifies nothing), "x"; a private key
  ///    adds "d";
  ///  - "oct": "k", the HMAC secret or the symmetric key of encryption; an
  ///    "oct" JWK whose "alg" is a PBES2 algorithm gives a password.
  /// The checks are strict: every Base64URL member in its one canonical
  /// unpadded form; RSA integers without leading zero bytes; EC coordinates,
  /// EC private keys and OKP keys of their curve's exact length; the EC point
  /// on its curve (OpenSSL's public key check); the RSA exponent odd and at
  /// least 3, the modulus of 2048 to 16384 bits and without the ROCA
  /// fingerprint (jwt/impl/key_checks.ipp); the private part of a key that of
  /// its public part (RSA: n = p * q and the CRT values, or (2^d)^e = 2 mod n;
  /// EC: OpenSSL's key pair check; OKP: the public key derived from "d"
  /// equals "x"); an "oct" key of at least 32 bytes, or bound to encryption
  /// (an encryption "alg", or "use" / "key_ops" that allow encrypting or
  /// decrypting and not signing or verifying) of the length its algorithm
  /// takes: exactly 16, 24, 32 for AxxxKW and AxxxGCMKW, the content
  /// encryption's key length for dir (any of 16, 24, 32, 48, 64 when "alg"
  /// names none), any for PBES2 (InvalidMemberLength). The OKP point itself is
  /// not checked (OpenSSL offers no check); a bad one fails to verify.
  ///
  /// "x5c" (RFC 7517 section 4.7): the entries must be canonical padded
  /// Base64 and the first one a DER certificate. Its subject public key is
  /// the key when the JWK has no key members of its own ("n", "x"), and must
  /// equal them when it has. Nothing else about the certificates is checked:
  /// not the chain, not the validity dates, not the names. Whoever trusts
  /// the JWK trusts the certificate.
  ///
  /// Metadata: "kid" is kept (kid()); "alg" binds the key to that algorithm,
  /// which must fit the key's type and curve: a signing one (alg()), a key
  /// management one (key_management_alg(); "RSA1_5" is read, and the key
  /// then serves nothing), or a content encryption name, which binds an
  /// "oct" key to dir with that encryption. A key bound to encryption signs
  /// nothing and one bound to signing encrypts nothing (AlgorithmMismatch).
  /// "use":"sig" makes the key usable to sign and verify only, "use":"enc"
  /// to encrypt and decrypt only, any other "use" for nothing; "key_ops"
  /// narrows further ("sign", "verify"; "encrypt", "wrapKey" to encrypt;
  /// "decrypt", "unwrapKey", "deriveBits" to decrypt; "deriveKey" both).
  /// Other members are ignored.
  ///
  /// A private JWK (RSA, EC, OKP) gives a private_key that signs; a public one
  /// a public_key that verifies; an "oct" one a secret. Using a JWK key adds
  /// these checks to those of sign and verify, each with its code:
  /// KeyErrc::OperationNotPermitted (use / key_ops), AlgorithmMismatch (another
  /// algorithm than "alg", or one that does not fit the key: ES256 needs a
  /// P-256 key, ES384 P-384, ES512 P-521, ES256K secp256k1), SecretTooShort (an "oct" key
  /// shorter than the HS* digest: 32, 48, 64 bytes). Keys made with secret(),
  /// private_pem() and public_pem() keep their behaviour.
  ///
  /// On failure returns the empty key with `ec` set to a KeyErrc (see
  /// jwt/error_codes.hpp for each code); text that is not one JSON object,
  /// or nested deeper than 256 levels, gives KeyErrc::MalformedJwk. Throws
  /// only MemoryAllocationException and std::bad_alloc.
  static key from_jwk(string_view text, std::error_code& ec);
  /// from_jwk(jwk, ec) reads the JWK from a parsed nlohmann::json value, as
  /// from_jwk(text, ec) reads it from its text.
  template <typename Json, std::enable_if_t<std::is_same<Json, nlohmann::json>::value, int> = 0>
  static key from_jwk(const Json& jwk, std::error_code& ec) {
    return from_jwk_value(jwk, ec);
  }
  /// from_jwk(text, ec, crypto) reads and checks the JWK as from_jwk(text, ec)
  /// does, then makes the key in crypto's library context with its property
  /// query (the key's parameters imported there with EVP_PKEY_fromdata, an
  /// "oct" key's digests fetched there), where its operations run. The JWK's
  /// members are checked by the default context's key managers. A context
  /// that cannot take the key gives the code of PEM text without a key:
  /// AlgorithmErrc::SigningErr for a private key, VerificationErr for a
  /// public one; an "oct" key is made and gives those codes when it is used.
  static key from_jwk(string_view text, std::error_code& ec, const crypto_context& crypto);
  /// from_jwk(jwk, ec, crypto) is from_jwk(text, ec, crypto) of a parsed value.
  template <typename Json, std::enable_if_t<std::is_same<Json, nlohmann::json>::value, int> = 0>
  static key from_jwk(const Json& jwk, std::error_code& ec, const crypto_context& crypto) {
    return jwk_in_context(from_jwk_value(jwk, ec), ec, crypto);
  }

  /// from_pkey makes a key of an OpenSSL key handle, taking a reference of
  /// its own (EVP_PKEY_up_ref): the caller keeps and frees its handle as
  /// before. The handle's provider (or the engine the application configured)
  /// does the work, so a key held in a token or a key service never has to
  /// leave it. A handle with a private half gives a private_key that signs;
  /// a public-only handle a public_key that verifies. The private half is
  /// found among the key's parameters ("d", "priv", the raw private key);
  /// a handle that exports none of them (the key stays in its token) is
  /// taken as private when it makes a signature once for an algorithm it fits.
  /// The key is then what private_pem / public_pem make of the same key:
  /// the same checks (RSA under 2048 bits or with an unsound exponent:
  /// InvalidKeyErr; the ROCA fingerprint and a key of no family the library
  /// signs with: SigningErr / VerificationErr, by the handle's kind), the
  /// same curve binding and the same codes from sign and verify. A null
  /// handle gives AlgorithmErrc::KeyNotFoundErr. The operations go through
  /// `crypto` (EVP_DigestSignInit_ex / EVP_DigestVerifyInit_ex with its library
  /// context and property query) unless it is the default. Throws
  /// MemoryAllocationException as private_pem.
  static key from_pkey(EVP_PKEY* pkey, std::error_code& ec,
                       const crypto_context& crypto = crypto_context());

  /// from_uri loads a key through OpenSSL's store (OSSL_STORE_open_ex in the
  /// library context of options.crypto, with its property query): "file:"
  /// URIs and plain paths (PEM or DER, encrypted ones with
  /// options.pass_phrase), and every scheme that the application's providers
  /// register ("pkcs11:..." with a PKCS#11 provider). It takes the first
  /// object of options.object's kind and makes the key as from_pkey does,
  /// with the same codes. A URI that does not open, or a store without such
  /// an object, gives the code of PEM text without the key:
  /// AlgorithmErrc::SigningErr for a private key, VerificationErr for a
  /// public one. Throws MemoryAllocationException as private_pem.
  static key from_uri(string_view uri, std::error_code& ec,
                      const key_uri_options& options = key_uri_options());

  /// @{
  /// can_sign and can_verify tell whether sign and verify with `alg` would
  /// make or check a signature rather than refuse the key: its kind (a
  /// private key signs, a public key verifies, a secret does both), its type
  /// (RSA for RS*, EC for ES*), and for a JWK key "use", "key_ops", "alg",
  /// the curve and the secret's length.
  bool can_sign(algorithm alg) const noexcept;
  bool can_verify(algorithm alg) const noexcept;
  /// @}

  /// password makes a key of a password for PBES2 key management (any bytes;
  /// the zero-byte password serves nothing: AlgorithmErrc::KeyNotFoundErr).
  /// It signs and verifies nothing: sign and verify give the codes of a key
  /// of another kind (InvalidKeyErr for HS*, SigningErr / VerificationErr
  /// for the asymmetric algorithms), can_sign and can_verify are false.
  /// to_jwk is null and thumbprint empty: a password is no JWK.
  static key password(string_view pw);

  /// @{
  /// can_encrypt and can_decrypt tell whether the key serves key management
  /// `alg` to encrypt or to decrypt (detail::jwe_key_error clear): its kind
  /// (a public key encrypts, a private key decrypts and encrypts, a
  /// symmetric key or a password does both), its type, curve or length, and for a JWK key
  /// "use", "key_ops" and "alg". For dir the key's length must be that of a
  /// content encryption key (the one its "alg" names, if any). False for
  /// rsa1_5, unknown and values outside the enumeration.
  bool can_encrypt(key_management alg) const noexcept;
  bool can_decrypt(key_management alg) const noexcept;
  /// @}

  /// key_management_alg is the key management algorithm a JWK's "alg" binds
  /// the key to: dir for a content encryption name ("A256GCM" on an "oct"
  /// key), rsa1_5 for "RSA1_5" (read, but serving nothing); unknown when
  /// unbound or bound to a signing algorithm.
  key_management key_management_alg() const noexcept;

  /// kid is the key's "kid" ("" when it has none; only JWK keys have one).
  const std::string& kid() const noexcept;

  /// alg is the algorithm a JWK's "alg" binds the key to, UNKN when unbound.
  algorithm alg() const noexcept;

  /// to_jwk returns the key as a JWK: "kty" and the public members ("n" and
  /// "e"; "crv", "x" and "y"; "crv" and "x"), with "kid" and "alg" (a
  /// signing, key management or content encryption name) when the key has
  /// them. A JWK key bound to encryption by "use" / "key_ops" gets "use":
  /// "enc", or "key_ops" ["encrypt"] / ["decrypt"] when it does only one of
  /// them, so that from_jwk reads it back to the same key. The private
  /// members ("d" and the CRT members, "k" for a secret) are added only with
  /// `include_private`. Null for the empty key, a password, and a key the
  /// JWK forms cannot hold (an EC key on another curve).
  /// Throws only MemoryAllocationException and std::bad_alloc.
  nlohmann::json to_jwk(bool include_private = false) const;

  /// thumbprint is the key's JWK Thumbprint (RFC 7638): the SHA-256 of the
  /// required public members in lexicographic order without whitespace, as
  /// unpadded Base64URL; the usual way to make a kid. For a secret the hash
  /// covers "k"; for X25519 and X448 keys "crv", "kty", "x" (RFC 8037).
  /// Empty when to_jwk() is null.
  std::string thumbprint() const;

  /// empty is true for the key that holds nothing.
  bool empty() const noexcept { return kind() == key_kind::none; }

  /// kind tells what the key holds.
  key_kind kind() const noexcept;

  /// sign signs `signing_input` under `alg` and returns the raw signature
  /// bytes, exactly what the text path (HMACSign / PEMSign) returns for the same
  /// key text:
  ///  - NONE: an empty signature with AlgorithmErrc::NoneAlgorithmUsed,
  ///    whatever the key;
  ///  - UNKN, TERM or any value outside the enumeration:
  ///    AlgorithmErrc::UnsupportedAlgorithm;
  ///  - the empty key, and HS* with a zero-byte secret: AlgorithmErrc::KeyNotFoundErr;
  ///  - HS* with a PEM key, or with PEM text as the secret:
  ///    AlgorithmErrc::InvalidKeyErr;
  ///  - an asymmetric algorithm with a secret, a public key or a key of
  ///    another family: AlgorithmErrc::SigningErr;
  ///  - an asymmetric algorithm with a key of its family that it does not
  ///    take (another curve, RSA-PSS restrictions that exclude it):
  ///    AlgorithmErrc::InvalidKeyErr.
  signing_result sign(algorithm alg, string_view signing_input) const;

  /// verify checks `signature_segment` (Base64URL, as the token carries it)
  /// over `signing_input` under `alg`, with the results of the text path:
  ///  - NONE: true with AlgorithmErrc::NoneAlgorithmUsed;
  ///  - UNKN, TERM or outside the enumeration: false,
  ///    AlgorithmErrc::UnsupportedAlgorithm;
  ///  - the empty key, and HS* with a zero-byte secret: false,
  ///    AlgorithmErrc::KeyNotFoundErr;
  ///  - HS* with a PEM key or PEM text as the secret: false,
  ///    AlgorithmErrc::InvalidKeyErr;
  ///  - an asymmetric algorithm with a secret, a private key or a key of
  ///    another family: false, AlgorithmErrc::VerificationErr;
  ///  - an asymmetric algorithm with a key of its family that it does not
  ///    take: false, AlgorithmErrc::InvalidKeyErr.
  verification_result verify(algorithm alg, string_view signing_input,
                             string_view signature_segment) const;

 private:
  static key from_jwk_value(const nlohmann::json& jwk, std::error_code& ec);
  /// jwk_in_context makes the key `parsed` of a JWK again in `crypto`
  /// (impl/key_context.ipp); `parsed` itself when `ec` is set or `crypto` is
  /// the default.
  static key jwk_in_context(key parsed, std::error_code& ec, const crypto_context& crypto);

  // The one-algorithm keys of key text (detail::key_for) are made there.
  friend struct detail::key_access;
  struct state;
  explicit key(std::shared_ptr<const state> st) noexcept : state_(std::move(st)) {}

  std::shared_ptr<const state> state_;
};

} // namespace jwt

#include <jwt/impl/key.ipp>
// After key.ipp: the keys of OpenSSL handles and store URIs.
#include <jwt/impl/key_pkey.ipp>
#include <jwt/impl/key_uri.ipp>
// After key.ipp: the JWK functions use its detail helpers.
#include <jwt/impl/jwk.ipp>
// After the key: the one-algorithm keys of key text, and the text signers,
// which sign and verify through them.
#include <jwt/impl/key_for.ipp>
// After key_for.ipp: from_jwk through a crypto_context uses key_access.
#include <jwt/impl/key_context.ipp>
#include <jwt/impl/signers.ipp>
// After key_for.ipp: the keys of encryption use key_access.
#include <jwt/impl/jwe_key.ipp>

#endif // JWT_KEY_HPP
