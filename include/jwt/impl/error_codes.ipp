// jwt/impl/error_codes.ipp - the error categories and their messages.
#ifndef JWT_IMPL_ERROR_CODES_IPP
#define JWT_IMPL_ERROR_CODES_IPP

#include <cassert>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

// The categories have constexpr constructors, so their objects are
// constant-initialised: nothing runs at start-up. A value outside an
// enumeration is a programming error; error codes made by the library always
// carry values inside it. default_error_condition sorts each code into its
// jwt::condition (jwt/condition.hpp); a value outside the enumeration keeps
// the generic condition of its own category.

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_ERROR_CODES_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_ERROR_CODES_IPP_DEFINITIONS
#define JWT_IMPL_ERROR_CODES_IPP_DEFINITIONS

namespace jwt {
namespace detail {

class AlgorithmErrCategory final : public std::error_category {
 public:
  constexpr AlgorithmErrCategory() noexcept = default;

  const char* name() const noexcept override { return "algorithms"; }

  std::string message(int ev) const override {
    switch (static_cast<AlgorithmErrc>(ev)) {
    case AlgorithmErrc::SigningErr:
      return "signing failed";
    case AlgorithmErrc::VerificationErr:
      return "verification failed";
    case AlgorithmErrc::KeyNotFoundErr:
      return "key not provided";
    case AlgorithmErrc::NoneAlgorithmUsed:
      return "none algorithm used";
    case AlgorithmErrc::UnsupportedAlgorithm:
      return "unsupported algorithm";
    case AlgorithmErrc::InvalidKeyErr:
      return "invalid key for algorithm";
    case AlgorithmErrc::SignerOutputInvalid:
      return "signer output invalid";
    case AlgorithmErrc::SignerOutputUnverified:
      return "signer output does not verify";
    case AlgorithmErrc::EcdsaSignatureMalformed:
      return "malformed ECDSA signature";
    case AlgorithmErrc::StreamingUnsupported:
      return "algorithm cannot stream";
    }
    assert(0 && "Code not reached");
    return "unknown algorithms error";
  }

  std::error_condition default_error_condition(int ev) const noexcept override {
    switch (static_cast<AlgorithmErrc>(ev)) {
    case AlgorithmErrc::SigningErr:
      return condition::signing_failed;
    case AlgorithmErrc::VerificationErr:
      return condition::signature_invalid;
    case AlgorithmErrc::KeyNotFoundErr:
    case AlgorithmErrc::InvalidKeyErr:
      return condition::key_unusable;
    case AlgorithmErrc::NoneAlgorithmUsed:
      return condition::none_refused;
    case AlgorithmErrc::UnsupportedAlgorithm:
    case AlgorithmErrc::StreamingUnsupported:
      return condition::algorithm_refused;
    case AlgorithmErrc::SignerOutputInvalid:
    case AlgorithmErrc::SignerOutputUnverified:
      return condition::signing_failed;
    case AlgorithmErrc::EcdsaSignatureMalformed:
      return condition::malformed;
    }
    return {ev, *this};
  }
};

class DecodeErrorCategory final : public std::error_category {
 public:
  constexpr DecodeErrorCategory() noexcept = default;

  const char* name() const noexcept override { return "decode"; }

  std::string message(int ev) const override {
    switch (static_cast<DecodeErrc>(ev)) {
    case DecodeErrc::EmptyAlgorithmList:
      return "empty algorithm list";
    case DecodeErrc::SignatureFormatError:
      return "signature format is incorrect";
    case DecodeErrc::JsonParseFailed:
      return "json parse failed";
    case DecodeErrc::AlgorithmHeaderMissing:
      return "missing algorithm header";
    case DecodeErrc::TypeHeaderMissing:
      return "missing type header";
    case DecodeErrc::TypeMismatch:
      return "type mismatch";
    case DecodeErrc::DuplicateClaims:
      return "duplicate claims";
    case DecodeErrc::KeyNotPresent:
      return "key not present";
    case DecodeErrc::KeyNotRequiredForNoneAlg:
      return "key not required for NONE algorithm";
    case DecodeErrc::UnsupportedAlgorithm:
      return "unsupported algorithm";
    case DecodeErrc::CritHeaderInvalid:
      return "invalid crit header";
    case DecodeErrc::CritHeaderUnsupported:
      return "unsupported critical header";
    case DecodeErrc::TokenTooLarge:
      return "token too large";
    case DecodeErrc::SegmentNotCanonical:
      return "segment not canonical Base64URL";
    case DecodeErrc::DetachedPayloadConflict:
      return "payload segment and detached payload";
    case DecodeErrc::DetachedPayloadMissing:
      return "detached payload missing";
    case DecodeErrc::UnencodedPayloadHasDot:
      return "unencoded payload holds a dot";
    }
    assert(0 && "Code not reached");
    return "unknown decode error";
  }

  std::error_condition default_error_condition(int ev) const noexcept override {
    switch (static_cast<DecodeErrc>(ev)) {
    case DecodeErrc::SignatureFormatError:
    case DecodeErrc::JsonParseFailed:
    case DecodeErrc::AlgorithmHeaderMissing:
    case DecodeErrc::TypeHeaderMissing:
    case DecodeErrc::TypeMismatch:
    case DecodeErrc::DuplicateClaims:
    case DecodeErrc::CritHeaderInvalid:
    case DecodeErrc::CritHeaderUnsupported:
    case DecodeErrc::TokenTooLarge:
    case DecodeErrc::DetachedPayloadConflict:
    case DecodeErrc::DetachedPayloadMissing:
    case DecodeErrc::SegmentNotCanonical:
      return condition::malformed;
    case DecodeErrc::UnencodedPayloadHasDot:
      return condition::signing_failed;
    case DecodeErrc::EmptyAlgorithmList:
    case DecodeErrc::UnsupportedAlgorithm:
      return condition::algorithm_refused;
    case DecodeErrc::KeyNotPresent:
      return condition::key_unusable;
    case DecodeErrc::KeyNotRequiredForNoneAlg:
      return condition::none_refused;
    }
    return {ev, *this};
  }
};

class VerificationErrorCategory final : public std::error_category {
 public:
  constexpr VerificationErrorCategory() noexcept = default;

  const char* name() const noexcept override { return "verification"; }

  std::string message(int ev) const override {
    switch (static_cast<VerificationErrc>(ev)) {
    case VerificationErrc::InvalidAlgorithm:
      return "invalid algorithm";
    case VerificationErrc::TokenExpired:
      return "token expired";
    case VerificationErrc::InvalidIssuer:
      return "invalid issuer";
    case VerificationErrc::InvalidAudience:
      return "invalid audience";
    case VerificationErrc::ImmatureSignature:
      return "immature signature";
    case VerificationErrc::InvalidSignature:
      return "invalid signature";
    case VerificationErrc::InvalidSubject:
      return "invalid subject";
    case VerificationErrc::MissingClaim:
      return "missing required claim";
    case VerificationErrc::InvalidIssuedAt:
      return "invalid issued-at time";
    case VerificationErrc::TokenTooOld:
      return "token too old";
    case VerificationErrc::InvalidClaim:
      return "invalid claim";
    case VerificationErrc::InvalidNonce:
      return "invalid nonce";
    case VerificationErrc::TokenReplayed:
      return "token replayed";
    case VerificationErrc::ReplayCacheFull:
      return "replay cache full";
    case VerificationErrc::ReplayCacheUnavailable:
      return "replay cache unavailable";
    }
    assert(0 && "Code not reached");
    return "unknown verification error";
  }

  std::error_condition default_error_condition(int ev) const noexcept override {
    switch (static_cast<VerificationErrc>(ev)) {
    case VerificationErrc::InvalidAlgorithm:
      return condition::algorithm_refused;
    case VerificationErrc::TokenExpired:
    case VerificationErrc::InvalidIssuer:
    case VerificationErrc::InvalidAudience:
    case VerificationErrc::ImmatureSignature:
    case VerificationErrc::InvalidSubject:
    case VerificationErrc::MissingClaim:
    case VerificationErrc::InvalidIssuedAt:
    case VerificationErrc::TokenTooOld:
    case VerificationErrc::InvalidClaim:
    case VerificationErrc::InvalidNonce:
    case VerificationErrc::TokenReplayed:
      return condition::claim_refused;
    case VerificationErrc::InvalidSignature:
      return condition::signature_invalid;
    case VerificationErrc::ReplayCacheFull:
    case VerificationErrc::ReplayCacheUnavailable:
      return condition::replay_unchecked;
    }
    return {ev, *this};
  }
};

class KeyErrorCategory final : public std::error_category {
 public:
  constexpr KeyErrorCategory() noexcept = default;

  const char* name() const noexcept override { return "key"; }

  std::string message(int ev) const override {
    switch (static_cast<KeyErrc>(ev)) {
    case KeyErrc::MalformedJwk:
      return "malformed JWK";
    case KeyErrc::MissingMember:
      return "JWK member missing";
    case KeyErrc::InvalidMemberType:
      return "JWK member of the wrong type";
    case KeyErrc::InvalidBase64:
      return "JWK member not canonical Base64URL";
    case KeyErrc::InvalidMemberLength:
      return "JWK member of the wrong length";
    case KeyErrc::UnsupportedKeyType:
      return "unsupported key type";
    case KeyErrc::UnsupportedCurve:
      return "unsupported curve";
    case KeyErrc::PointNotOnCurve:
      return "point not on the curve";
    case KeyErrc::WeakRsaExponent:
      return "weak RSA exponent";
    case KeyErrc::RsaModulusTooSmall:
      return "RSA modulus too small";
    case KeyErrc::RocaVulnerableKey:
      return "RSA key vulnerable to ROCA";
    case KeyErrc::IncompleteRsaPrivateKey:
      return "incomplete RSA private key";
    case KeyErrc::PrivateKeyMismatch:
      return "private key does not match public key";
    case KeyErrc::SecretTooShort:
      return "secret too short for algorithm";
    case KeyErrc::UnsupportedKeyAlgorithm:
      return "unsupported key algorithm";
    case KeyErrc::AlgorithmMismatch:
      return "key not usable for algorithm";
    case KeyErrc::OperationNotPermitted:
      return "key operation not permitted";
    case KeyErrc::InvalidCertificate:
      return "invalid certificate";
    case KeyErrc::CertificateKeyMismatch:
      return "certificate key does not match JWK";
    case KeyErrc::TooManyKeys:
      return "too many keys in set";
    case KeyErrc::KidNotFound:
      return "no key for kid";
    case KeyErrc::NoKeyForAlgorithm:
      return "no key for algorithm";
    case KeyErrc::AmbiguousKid:
      return "ambiguous kid";
    case KeyErrc::AmbiguousKey:
      return "ambiguous key";
    case KeyErrc::KeyNotResolved:
      return "key not resolved";
    case KeyErrc::KeySetUnavailable:
      return "key set unavailable";
    case KeyErrc::SecretKeyInSet:
      return "secret key in key set";
    case KeyErrc::PrivateKeyInSet:
      return "private key in key set";
    case KeyErrc::MixedKeySet:
      return "key set mixes secret and public keys";
    case KeyErrc::KidAlgorithmMismatch:
      return "key for kid not usable for algorithm";
    }
    assert(0 && "Code not reached");
    return "unknown key error";
  }

  // A kid or algorithm the verifier has no key for points at a token made
  // with another key; everything else is a key the verifying or signing
  // side cannot use.
  std::error_condition default_error_condition(int ev) const noexcept override {
    switch (static_cast<KeyErrc>(ev)) {
    case KeyErrc::KidNotFound:
    case KeyErrc::NoKeyForAlgorithm:
    case KeyErrc::KidAlgorithmMismatch:
      return condition::signature_invalid;
    default:
      break;
    }
    if (ev >= static_cast<int>(KeyErrc::MalformedJwk) &&
        ev <= static_cast<int>(KeyErrc::KidAlgorithmMismatch)) {
      return condition::key_unusable;
    }
    return std::error_category::default_error_condition(ev);
  }
};

// One object per category for the whole program: inline variables share a
// single address across translation units, so error codes compare equal
// wherever they were made.
inline const AlgorithmErrCategory theAlgorithmErrCategory{};

inline const DecodeErrorCategory theDecodeErrorCategory{};

inline const VerificationErrorCategory theVerificationErrorCategory{};

inline const KeyErrorCategory theKeyErrorCategory{};

} // namespace detail

JWT_DECL const std::error_category& get_algorithm_category() noexcept {
  return detail::theAlgorithmErrCategory;
}

JWT_DECL const std::error_category& get_decode_category() noexcept {
  return detail::theDecodeErrorCategory;
}

JWT_DECL const std::error_category& get_verification_category() noexcept {
  return detail::theVerificationErrorCategory;
}

JWT_DECL const std::error_category& get_key_category() noexcept {
  return detail::theKeyErrorCategory;
}

JWT_DECL std::error_code make_error_code(AlgorithmErrc err) noexcept {
  return {static_cast<int>(err), get_algorithm_category()};
}

JWT_DECL std::error_code make_error_code(DecodeErrc err) noexcept {
  return {static_cast<int>(err), get_decode_category()};
}

JWT_DECL std::error_code make_error_code(VerificationErrc err) noexcept {
  return {static_cast<int>(err), get_verification_category()};
}

JWT_DECL std::error_code make_error_code(KeyErrc err) noexcept {
  return {static_cast<int>(err), get_key_category()};
}

} // namespace jwt

#endif // JWT_IMPL_ERROR_CODES_IPP_DEFINITIONS
#endif
