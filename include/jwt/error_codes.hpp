// jwt/error_codes.hpp - error enumerations, categories and exception types.
//
// Every fallible operation of the library has a form taking std::error_code&:
// it clears the code on entry and sets it to the first failure. The four
// enumerations below (AlgorithmErrc, DecodeErrc, VerificationErrc, KeyErrc)
// are error-code enumerations, so an enumerator can be compared with or
// assigned to a std::error_code directly:
//
//   std::error_code ec;
//   auto obj = jwt::decode(token, jwt::params::algorithms({"HS256"}), ec, jwt::params::secret(k));
//   if (ec == jwt::VerificationErrc::TokenExpired) { ... }
//
// Every code also belongs to one jwt::condition (jwt/condition.hpp), for
// callers that only need to know what kind of failure it is:
//
//   if (ec == jwt::condition::signature_invalid) { ... whatever the algorithm ... }
//
// Each enumeration has one category object for the whole program (an inline
// variable), so codes made in different translation units compare equal.
// get_algorithm_category(), get_decode_category(), get_verification_category()
// and get_key_category() give these objects, as std::system_category() gives
// its own, to test a code's enumeration without making a code of it:
//
//   if (ec.category() == jwt::get_key_category()) { ... a key or key set failure ... }
#ifndef JWT_ERROR_CODES_HPP
#define JWT_ERROR_CODES_HPP

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <jwt/condition.hpp>
#include <jwt/config.hpp>
#include <jwt/failure.hpp>

namespace jwt {

/// AlgorithmErrc: failures of the signers and verifiers.
enum class AlgorithmErrc {
  /// A signature could not be made (bad or unreadable key, OpenSSL failure).
  SigningErr = 1,
  /// A signature could not be checked, or an RSA/ECDSA signature does not match.
  VerificationErr,
  /// The token object has no key although its algorithm needs one.
  KeyNotFoundErr,
  /// The algorithm is none: there is no signature to make or check.
  NoneAlgorithmUsed,
  /// The algorithm is not one that the library implements.
  UnsupportedAlgorithm,
  /// The key is not acceptable for the algorithm (for instance PEM text as an
  /// HMAC secret, an EC key on another curve, an RSA key under 2048 bits).
  InvalidKeyErr,
  /// An external signer (jwt::signer) returned a signature that is not one
  /// of the algorithm: the wrong length, DER that is not strict DER when the
  /// signer declares DER, or an ECDSA r or s outside 1 to the curve order.
  SignerOutputInvalid,
  /// An external signer's signature does not verify with the key given as
  /// params::verify_with (another key's signature, or garbage of the right length).
  SignerOutputUnverified,
  /// An ECDSA signature given to ecdsa_der_to_jose or ecdsa_jose_to_der is
  /// not strict DER, not of the width, or has r or s outside 1 to the order.
  EcdsaSignatureMalformed,
  /// The algorithm cannot sign or verify content given in parts: EdDSA
  /// (PureEdDSA) reads the whole message at once (jws_sign_stream,
  /// jws_verify_stream).
  StreamingUnsupported,
};

/// DecodeErrc: failures while taking a compact token apart.
enum class DecodeErrc {
  /// decode was given an empty list of allowed algorithms.
  EmptyAlgorithmList = 1,
  /// The token does not have the shape of a compact JWS.
  SignatureFormatError,
  /// A header or payload segment is not one valid JSON object text.
  JsonParseFailed,
  /// The header has no usable "alg" member.
  AlgorithmHeaderMissing,
  /// A signed token's header has no "typ" member.
  TypeHeaderMissing,
  /// The header's "typ" is not "JWT", or not one of the accepted types.
  TypeMismatch,
  /// Two claim names differ only in ASCII letter case.
  DuplicateClaims,
  /// A signed token was decoded without a key.
  KeyNotPresent,
  /// Reserved: no operation of the library reports it.
  KeyNotRequiredForNoneAlg,
  /// The header's "alg" names no algorithm that the library implements.
  UnsupportedAlgorithm,
  /// The header's "crit" is not a non-empty array of distinct strings, or
  /// names a member that the header format itself defines.
  CritHeaderInvalid,
  /// The header's "crit" lists an extension that the library does not process.
  CritHeaderUnsupported,
  /// The token is longer than params::max_size allows.
  TokenTooLarge,
  /// The token's header or payload segment is not canonical unpadded
  /// Base64URL ("=" padding, whitespace, "+" or "/", another character
  /// outside the URL alphabet, a lone final character, unused low bits set),
  /// so that one signed text reads as one header and one claims set.
  SegmentNotCanonical,
  /// verify_jws was given params::detached_payload for a token that carries
  /// a payload segment of its own.
  DetachedPayloadConflict,
  /// verify_jws was given a token with an empty payload segment (a detached
  /// one) and no params::detached_payload.
  DetachedPayloadMissing,
  /// sign_jws was asked for a compact token with an unencoded payload
  /// (params::b64(false)) that holds a ".".
  UnencodedPayloadHasDot,
};

/// VerificationErrc: failures of the checks on a decoded token.
enum class VerificationErrc {
  /// The token's algorithm is not in the allowed list.
  InvalidAlgorithm = 1,
  /// "exp" lies in the past (beyond the leeway), or is not a number.
  TokenExpired,
  /// "iss" is missing or differs from the expected issuer.
  InvalidIssuer,
  /// "aud" is missing or does not hold the expected audience.
  InvalidAudience,
  /// "nbf" lies in the future (beyond the leeway), or is not a number.
  ImmatureSignature,
  /// An HMAC signature does not match.
  InvalidSignature,
  /// "sub" is missing or differs from the expected subject.
  InvalidSubject,
  /// A claim named by params::require is missing.
  MissingClaim,
  /// "iat" is checked and missing, not a number, or in the future (beyond the leeway).
  InvalidIssuedAt,
  /// "iat" lies further in the past than the maximum age (plus the leeway).
  TokenTooOld,
  /// A claim that a token profile (jwt/profiles.hpp) checks has the wrong
  /// type or value ("sub" not a string, "events" without the event the
  /// profile needs), or is present where the profile refuses it ("nonce" in
  /// a logout token).
  InvalidClaim,
  /// The ID token's "nonce" is missing or differs from the expected nonce.
  InvalidNonce,
  /// The token's id was seen before its expiry: params::replay_cache holds
  /// its "jti" (a replay_cache's insert answered false).
  TokenReplayed,
  /// A bounded replay cache holds its maximum of live ids and refuses a new
  /// one (jwt::memory_replay_cache): the token is refused, unchecked.
  ReplayCacheFull,
  /// The replay cache's store cannot be reached (jwt::redis_replay_cache
  /// without fail_open): the token is refused, unchecked.
  ReplayCacheUnavailable,
};

/// KeyErrc: failures of reading, selecting and using keys given as JWKs
/// (jwt::key::from_jwk, jwt::key_set, jwt::jwks_cache, decoding with a key
/// set or a key resolver). Category "key".
enum class KeyErrc {
  /// The text is not one JSON object (not JSON, not an object, nested deeper
  /// than 256 levels), or a JWK Set has no "keys" array.
  MalformedJwk = 1,
  /// A member the key type requires is absent ("kty", "n", "e", "crv", "x",
  /// "y", "k"), or "d" is absent while other private members are present.
  MissingMember,
  /// A member has the wrong JSON type ("kid" not a string, "key_ops" not an
  /// array of distinct strings, a Base64URL member not a string ...).
  InvalidMemberType,
  /// A Base64URL member is not canonical unpadded Base64URL (padding, the
  /// standard alphabet, stray characters, unused low bits set), or an "x5c"
  /// entry is not canonical padded standard Base64.
  InvalidBase64,
  /// A member decodes to a length its key type forbids: an EC coordinate,
  /// EC private key or OKP key not of its curve's exact length, an empty
  /// member, an RSA integer with a leading zero byte, an RSA modulus over
  /// 16384 bits or exponent over 64 bits, an "oct" key bound to encryption
  /// of a length its algorithm does not take.
  InvalidMemberLength,
  /// "kty" is not "RSA", "EC", "oct" or "OKP", or the key is of a form the
  /// library does not read (a multi-prime RSA key with "oth").
  UnsupportedKeyType,
  /// "crv" names no curve the library reads for this "kty" ("EC" with
  /// "Ed25519" or "X25519", an unknown name).
  UnsupportedCurve,
  /// The EC public point is not on the curve (OpenSSL's public key check).
  PointNotOnCurve,
  /// The RSA public exponent is even or smaller than 3.
  WeakRsaExponent,
  /// The RSA modulus has fewer than 2048 bits.
  RsaModulusTooSmall,
  /// The RSA modulus carries the fingerprint of the keys made by the
  /// vulnerable Infineon generator (ROCA, CVE-2017-15361).
  RocaVulnerableKey,
  /// An RSA private key has some of "p", "q", "dp", "dq", "qi" but not all.
  IncompleteRsaPrivateKey,
  /// The private part of a key does not belong to its public part.
  PrivateKeyMismatch,
  /// An "oct" key is empty or shorter than the digest of the HMAC algorithm
  /// it is used with (32, 48, 64 bytes for HS256, HS384, HS512).
  SecretTooShort,
  /// "alg" names no signing, key management or content encryption algorithm
  /// of the library ("RSA-OAEP-384", "none").
  UnsupportedKeyAlgorithm,
  /// The key cannot be used with the algorithm asked for: its "alg" names
  /// another one, or its type or curve does not fit (an EC P-384 key for
  /// ES256, an "alg" of RS256 on an EC key).
  AlgorithmMismatch,
  /// "use" is not "sig" (to sign or verify) or "enc" (to encrypt or
  /// decrypt), or "key_ops" lacks the operation ("sign", "verify"; "encrypt",
  /// "wrapKey", "deriveKey" to encrypt; "decrypt", "unwrapKey", "deriveKey",
  /// "deriveBits" to decrypt).
  OperationNotPermitted,
  /// An "x5c" certificate cannot be read.
  InvalidCertificate,
  /// The key of the first "x5c" certificate differs from the JWK's members.
  CertificateKeyMismatch,
  /// A JWK Set holds more keys than jwt::key_set::max_keys.
  TooManyKeys,
  /// Decoding with a key set: the header's "kid" names no key of the set
  /// that is usable for the token's algorithm.
  KidNotFound,
  /// Decoding with a key set: the header has no "kid" and no key of the set
  /// is usable for the token's algorithm.
  NoKeyForAlgorithm,
  /// Decoding with a key set: several keys carry the header's "kid" and are
  /// usable for the token's algorithm.
  AmbiguousKid,
  /// Decoding with a key set: the header has no "kid" and several keys are
  /// usable for the token's algorithm.
  AmbiguousKey,
  /// Decoding with a key resolver: the resolver returned the empty key.
  KeyNotResolved,
  /// Decoding with a jwks_cache that holds no usable set: no fetch has
  /// succeeded yet, or the last good set is older than the maximum staleness.
  KeySetUnavailable,
  /// A JWK Set holds an "oct" (secret) entry and was not read with secrets
  /// allowed (jwt::key_set::read_options), or was read as public keys only.
  SecretKeyInSet,
  /// A JWK Set entry holds private key members ("d", "p", "q", "dp", "dq",
  /// "qi", "oth"): the entry is skipped, and a set read as public keys only
  /// is refused.
  PrivateKeyInSet,
  /// A JWK Set holds both "oct" (secret) entries and RSA, EC or OKP entries.
  MixedKeySet,
  /// Decoding with a key set: the header's "kid" names a key of the set that
  /// cannot verify the token's algorithm.
  KidAlgorithmMismatch,
};

/// make_error_code gives the std::error_code of an enumerator, in its
/// enumeration's category; std::error_code's constructor from an enumerator
/// calls it.
/// @{
JWT_DECL std::error_code make_error_code(AlgorithmErrc err) noexcept;
JWT_DECL std::error_code make_error_code(DecodeErrc err) noexcept;
JWT_DECL std::error_code make_error_code(VerificationErrc err) noexcept;
JWT_DECL std::error_code make_error_code(KeyErrc err) noexcept;
/// @}

/// get_algorithm_category gives the category of AlgorithmErrc, named "algorithms".
JWT_DECL const std::error_category& get_algorithm_category() noexcept;
/// get_decode_category gives the category of DecodeErrc, named "decode".
JWT_DECL const std::error_category& get_decode_category() noexcept;
/// get_verification_category gives the category of VerificationErrc, named "verification".
JWT_DECL const std::error_category& get_verification_category() noexcept;
/// get_key_category gives the category of KeyErrc, named "key".
JWT_DECL const std::error_category& get_key_category() noexcept;

namespace detail {

/// coded_error is the body that the library's exceptions share: a
/// std::runtime_error whose what() is the message of the error code it
/// carries and whose code() is that code (clear when made from a message
/// only), with the record of the failure that a throwing decode, verifier
/// or verify_jws made (failure(); a clear record otherwise). `Tag` gives each
/// exception a base of its own, so a handler for one never catches another.
/// Copies share the record, so copying never throws.
template <typename Tag>
class coded_error : public std::runtime_error {
 public:
  explicit coded_error(std::string msg) : std::runtime_error(std::move(msg)) {}
  explicit coded_error(std::error_code ec) : std::runtime_error(ec.message()), code_(ec) {}
  coded_error(std::error_code ec, const jwt::failure& why)
      : std::runtime_error(ec.message()), code_(ec),
        why_(std::make_shared<const jwt::failure>(why)) {}

  const std::error_code& code() const noexcept { return code_; }

  /// failure is why the token was refused: step, member, expected, found,
  /// kid and algorithm (jwt/failure.hpp); clear when none was recorded.
  const jwt::failure& failure() const noexcept {
    static const jwt::failure none;
    return why_ ? *why_ : none;
  }

 private:
  std::error_code code_;
  std::shared_ptr<const jwt::failure> why_;
};

} // namespace detail

/// DecodeError is thrown by the throwing forms of header, payload and token
/// decoding. what() is the message of the error code that the error-code form
/// reported; code() is that error code (clear when made from a message only).
class DecodeError : public detail::coded_error<DecodeError> {
 public:
  using coded_error::coded_error;
};

/// VerificationError is thrown by the throwing decode for a token that was
/// taken apart but failed a check: a VerificationErrc or AlgorithmErrc code.
/// It derives from DecodeError, so catching DecodeError catches every decode failure.
class VerificationError : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

/// SigningError is thrown by jwt_object::signature() without an error-code
/// argument; what() and code() as for DecodeError.
class SigningError : public detail::coded_error<SigningError> {
 public:
  using coded_error::coded_error;
};

/// MemoryAllocationException is thrown where OpenSSL cannot allocate an object.
/// It holds only the address of a string literal naming the OpenSSL call.
class MemoryAllocationException final : public std::bad_alloc {
 public:
  /// MemoryAllocationException(msg) keeps the address of the literal `msg`.
  template <std::size_t N>
  MemoryAllocationException(const char (&msg)[N]) noexcept : msg_(msg) {}

  /// what() is the literal given at construction.
  const char* what() const noexcept override { return msg_; }

 private:
  const char* msg_ = nullptr;
};

namespace detail {

/// throw_error throws `Error` carrying `ec` when `ec` holds a failure and
/// returns otherwise: each throwing form of the library is its error-code
/// form followed by this call.
template <typename Error>
void throw_error(const std::error_code& ec) {
  if (ec) {
    throw Error(ec);
  }
}

} // namespace detail

} // namespace jwt

namespace std {
template <>
struct is_error_code_enum<jwt::AlgorithmErrc> : true_type {};
template <>
struct is_error_code_enum<jwt::DecodeErrc> : true_type {};
template <>
struct is_error_code_enum<jwt::VerificationErrc> : true_type {};
template <>
struct is_error_code_enum<jwt::KeyErrc> : true_type {};
} // namespace std

#include <jwt/impl/error_codes.ipp>

#endif // JWT_ERROR_CODES_HPP
