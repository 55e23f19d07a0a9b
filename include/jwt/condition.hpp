// jwt/condition.hpp - error conditions: the library's codes grouped by what a
// caller does about them.
//
// The error codes say exactly what failed (jwt/error_codes.hpp); a service
// usually needs less: was the token forged, is it simply too old, or is the
// service itself misconfigured? An error code compares equal to the
// condition of its group, whatever its enumeration:
//
//   std::error_code ec;
//   auto obj = jwt::decode(token, jwt::params::algorithms({"RS256"}), ec, jwt::params::key(k));
//   if (ec == jwt::condition::signature_invalid) { ... forged or altered ... }
//   else if (ec == jwt::condition::claim_refused) { ... genuine, but not for now or not for us ...
//   }
//
// Every code of AlgorithmErrc, DecodeErrc, VerificationErrc and KeyErrc belongs to
// exactly one condition (the table in the enumerators' comments below);
// ec.default_error_condition() gives it. Codes of other categories, and the
// cleared code, equal no condition.
#ifndef JWT_CONDITION_HPP
#define JWT_CONDITION_HPP

#include <string>
#include <system_error>

#include <jwt/config.hpp>

namespace jwt {

/// condition groups the library's error codes.
enum class condition {
  /// The token's text is not a token the library reads: its shape, Base64URL,
  /// JSON, header members or length (DecodeErrc::SignatureFormatError,
  /// JsonParseFailed, AlgorithmHeaderMissing, TypeHeaderMissing, TypeMismatch,
  /// DuplicateClaims, CritHeaderInvalid, CritHeaderUnsupported, TokenTooLarge,
  /// DetachedPayloadConflict, DetachedPayloadMissing), or an ECDSA signature
  /// the DER and fixed-width converters refuse (AlgorithmErrc::EcdsaSignatureMalformed).
  malformed = 1,
  /// The token's algorithm is not accepted: not in the allowed list, unknown
  /// to the library, or an empty allowed list (VerificationErrc::InvalidAlgorithm,
  /// DecodeErrc::UnsupportedAlgorithm, DecodeErrc::EmptyAlgorithmList,
  /// AlgorithmErrc::UnsupportedAlgorithm), or one that cannot stream
  /// (AlgorithmErrc::StreamingUnsupported).
  algorithm_refused,
  /// The token is unsigned (alg none), which decode never accepts
  /// (AlgorithmErrc::NoneAlgorithmUsed, and the reserved
  /// DecodeErrc::KeyNotRequiredForNoneAlg).
  none_refused,
  /// No key, or a key that cannot serve the algorithm: a mistake of the
  /// verifying or signing side, not of the token (DecodeErrc::KeyNotPresent,
  /// AlgorithmErrc::KeyNotFoundErr, AlgorithmErrc::InvalidKeyErr, and every
  /// KeyErrc but KidNotFound, NoKeyForAlgorithm and KidAlgorithmMismatch).
  key_unusable,
  /// The signature does not match the token: forged, altered, or made with
  /// another key (VerificationErrc::InvalidSignature for HMAC,
  /// AlgorithmErrc::VerificationErr for RSA and ECDSA; KeyErrc::KidNotFound,
  /// NoKeyForAlgorithm and KidAlgorithmMismatch when a key set has no key for
  /// the token). Where the library tells a key that cannot serve the
  /// algorithm it reports InvalidKeyErr (key_unusable): PEM text for HS*, a
  /// key on another curve, an unsound key. A verification key of another family (an RSA key for
  /// ES256) and text that holds no public key still give VerificationErr, so
  /// they count here: the code does not tell them from a mismatch.
  signature_invalid,
  /// The token is genuine but a claim check refused it: expired, not yet
  /// valid, issuer, audience, subject, a required claim missing, "iat" or the
  /// token's age, a token profile's rules (VerificationErrc::TokenExpired,
  /// ImmatureSignature, InvalidIssuer, InvalidAudience, InvalidSubject,
  /// MissingClaim, InvalidIssuedAt, TokenTooOld, InvalidClaim, InvalidNonce),
  /// or its id was used before (VerificationErrc::TokenReplayed).
  claim_refused,
  /// A signature could not be made (AlgorithmErrc::SigningErr), or not in
  /// the form asked for (DecodeErrc::UnencodedPayloadHasDot), or an external
  /// signer's was refused (AlgorithmErrc::SignerOutputInvalid, SignerOutputUnverified).
  signing_failed,
  /// The token passed every other check but its id could not be checked
  /// against the replay cache: the cache is full or its store cannot be
  /// reached (VerificationErrc::ReplayCacheFull, ReplayCacheUnavailable).
  /// A failure of the verifying side, not of the token.
  replay_unchecked,
  /// An encrypted token could not be opened: every failure after its header
  /// was admitted (JweErrc::DecryptionFailed), the plaintext that does not
  /// inflate within its limit (DecompressionFailed), a JSON serialization
  /// without a recipient the supplied keys open (NoRecipient).
  decryption_failed,
  /// A token could not be encrypted (JweErrc::EncryptionFailed).
  encryption_failed,
};

/// make_error_condition gives the std::error_condition of the "jwt" condition category.
JWT_DECL std::error_condition make_error_condition(condition c) noexcept;

/// get_condition_category gives the category of jwt::condition, named "jwt":
/// the category of every std::error_condition that make_error_condition gives.
JWT_DECL const std::error_category& get_condition_category() noexcept;

} // namespace jwt

namespace std {
template <>
struct is_error_condition_enum<jwt::condition> : true_type {};
} // namespace std

#include <jwt/impl/condition.ipp>

#endif // JWT_CONDITION_HPP
