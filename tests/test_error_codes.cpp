#include <jwt/error_codes.hpp>
#include <jwt/jwe_error.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace jwt;

TEST(ErrorCodes, EveryMessageAndValue) {
  const std::vector<std::pair<std::error_code, const char*>> table = {
      {AlgorithmErrc::SigningErr, "signing failed"},
      {AlgorithmErrc::VerificationErr, "verification failed"},
      {AlgorithmErrc::KeyNotFoundErr, "key not provided"},
      {AlgorithmErrc::NoneAlgorithmUsed, "none algorithm used"},
      {AlgorithmErrc::UnsupportedAlgorithm, "unsupported algorithm"},
      {AlgorithmErrc::InvalidKeyErr, "invalid key for algorithm"},
      {AlgorithmErrc::SignerOutputInvalid, "signer output invalid"},
      {AlgorithmErrc::SignerOutputUnverified, "signer output does not verify"},
      {AlgorithmErrc::EcdsaSignatureMalformed, "malformed ECDSA signature"},
      {AlgorithmErrc::StreamingUnsupported, "algorithm cannot stream"},
      {DecodeErrc::EmptyAlgorithmList, "empty algorithm list"},
      {DecodeErrc::SignatureFormatError, "signature format is incorrect"},
      {DecodeErrc::JsonParseFailed, "json parse failed"},
      {DecodeErrc::AlgorithmHeaderMissing, "missing algorithm header"},
      {DecodeErrc::TypeHeaderMissing, "missing type header"},
      {DecodeErrc::TypeMismatch, "type mismatch"},
      {DecodeErrc::DuplicateClaims, "duplicate claims"},
      {DecodeErrc::KeyNotPresent, "key not present"},
      {DecodeErrc::KeyNotRequiredForNoneAlg, "key not required for NONE algorithm"},
      {DecodeErrc::UnsupportedAlgorithm, "unsupported algorithm"},
      {DecodeErrc::CritHeaderInvalid, "invalid crit header"},
      {DecodeErrc::CritHeaderUnsupported, "unsupported critical header"},
      {DecodeErrc::TokenTooLarge, "token too large"},
      {DecodeErrc::SegmentNotCanonical, "segment not canonical Base64URL"},
      {DecodeErrc::DetachedPayloadConflict, "payload segment and detached payload"},
      {DecodeErrc::DetachedPayloadMissing, "detached payload missing"},
      {DecodeErrc::UnencodedPayloadHasDot, "unencoded payload holds a dot"},
      {VerificationErrc::InvalidAlgorithm, "invalid algorithm"},
      {VerificationErrc::TokenExpired, "token expired"},
      {VerificationErrc::InvalidIssuer, "invalid issuer"},
      {VerificationErrc::InvalidAudience, "invalid audience"},
      {VerificationErrc::ImmatureSignature, "immature signature"},
      {VerificationErrc::InvalidSignature, "invalid signature"},
      {VerificationErrc::InvalidSubject, "invalid subject"},
      {VerificationErrc::MissingClaim, "missing required claim"},
      {VerificationErrc::InvalidIssuedAt, "invalid issued-at time"},
      {VerificationErrc::TokenTooOld, "token too old"},
      {VerificationErrc::InvalidClaim, "invalid claim"},
      {VerificationErrc::InvalidNonce, "invalid nonce"},
      {VerificationErrc::TokenReplayed, "token replayed"},
      {VerificationErrc::ReplayCacheFull, "replay cache full"},
      {VerificationErrc::ReplayCacheUnavailable, "replay cache unavailable"},
      {KeyErrc::MalformedJwk, "malformed JWK"},
      {KeyErrc::MissingMember, "JWK member missing"},
      {KeyErrc::InvalidMemberType, "JWK member of the wrong type"},
      {KeyErrc::InvalidBase64, "JWK member not canonical Base64URL"},
      {KeyErrc::InvalidMemberLength, "JWK member of the wrong length"},
      {KeyErrc::UnsupportedKeyType, "unsupported key type"},
      {KeyErrc::UnsupportedCurve, "unsupported curve"},
      {KeyErrc::PointNotOnCurve, "point not on the curve"},
      {KeyErrc::WeakRsaExponent, "weak RSA exponent"},
      {KeyErrc::RsaModulusTooSmall, "RSA modulus too small"},
      {KeyErrc::RocaVulnerableKey, "RSA key vulnerable to ROCA"},
      {KeyErrc::IncompleteRsaPrivateKey, "incomplete RSA private key"},
      {KeyErrc::PrivateKeyMismatch, "private key does not match public key"},
      {KeyErrc::SecretTooShort, "secret too short for algorithm"},
      {KeyErrc::UnsupportedKeyAlgorithm, "unsupported key algorithm"},
      {KeyErrc::AlgorithmMismatch, "key not usable for algorithm"},
      {KeyErrc::OperationNotPermitted, "key operation not permitted"},
      {KeyErrc::InvalidCertificate, "invalid certificate"},
      {KeyErrc::CertificateKeyMismatch, "certificate key does not match JWK"},
      {KeyErrc::TooManyKeys, "too many keys in set"},
      {KeyErrc::KidNotFound, "no key for kid"},
      {KeyErrc::NoKeyForAlgorithm, "no key for algorithm"},
      {KeyErrc::AmbiguousKid, "ambiguous kid"},
      {KeyErrc::AmbiguousKey, "ambiguous key"},
      {KeyErrc::KeyNotResolved, "key not resolved"},
      {KeyErrc::KeySetUnavailable, "key set unavailable"},
      {KeyErrc::SecretKeyInSet, "secret key in key set"},
      {KeyErrc::PrivateKeyInSet, "private key in key set"},
      {KeyErrc::MixedKeySet, "key set mixes secret and public keys"},
      {KeyErrc::KidAlgorithmMismatch, "key for kid not usable for algorithm"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.second);
    EXPECT_EQ(row.first.message(), row.second);
    EXPECT_TRUE(static_cast<bool>(row.first));
  }
}

TEST(ErrorCodes, ValuesAndCategories) {
  const std::error_code parse = make_error_code(DecodeErrc::JsonParseFailed);
  EXPECT_EQ(parse.value(), 3);
  EXPECT_STREQ(parse.category().name(), "decode");
  EXPECT_STREQ(make_error_code(AlgorithmErrc::SigningErr).category().name(), "algorithms");
  EXPECT_STREQ(make_error_code(VerificationErrc::TokenExpired).category().name(), "verification");
  EXPECT_EQ(make_error_code(DecodeErrc::KeyNotRequiredForNoneAlg).value(), 9);
  EXPECT_EQ(make_error_code(AlgorithmErrc::NoneAlgorithmUsed).value(), 4);
  EXPECT_EQ(make_error_code(VerificationErrc::InvalidSignature).value(), 6);
  EXPECT_EQ(make_error_code(DecodeErrc::SegmentNotCanonical).value(), 14);
}

// Each accessor gives the very object that the codes of its enumeration
// carry (compared by address, as std::error_category compares), under the
// name that messages and logs show; no two enumerations share one.
TEST(ErrorCodes, CategoryAccessorsGiveTheCodesCategories) {
  struct row {
    const std::error_category* category;
    std::error_code first;
    std::error_code last;
    const char* name;
  };
  const std::vector<row> table = {
      {&get_algorithm_category(), AlgorithmErrc::SigningErr, AlgorithmErrc::StreamingUnsupported,
       "algorithms"},
      {&get_decode_category(), DecodeErrc::EmptyAlgorithmList, DecodeErrc::UnencodedPayloadHasDot,
       "decode"},
      {&get_verification_category(), VerificationErrc::InvalidAlgorithm,
       VerificationErrc::ReplayCacheUnavailable, "verification"},
      {&get_key_category(), KeyErrc::MalformedJwk, KeyErrc::KidAlgorithmMismatch, "key"},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.category->name(), r.name);
    EXPECT_EQ(&r.first.category(), r.category);
    EXPECT_EQ(&r.last.category(), r.category);
    for (const row& other : table) {
      EXPECT_EQ(r.category == other.category, &r == &other) << other.name;
    }
  }
}

// Equality of std::error_code needs the same value and the same category object. TokenExpired and
// VerificationErr are both 2, so a caller that compares value() alone would confuse an expired
// token with a bad signature.
TEST(ErrorCodes, EqualValuesOfDifferentCategoriesDiffer) {
  const std::error_code expired = make_error_code(VerificationErrc::TokenExpired);
  const std::error_code verification = make_error_code(AlgorithmErrc::VerificationErr);
  EXPECT_EQ(expired.value(), 2);
  EXPECT_EQ(verification.value(), 2);
  EXPECT_EQ(expired, make_error_code(VerificationErrc::TokenExpired));
  EXPECT_EQ(expired, VerificationErrc::TokenExpired);
  EXPECT_NE(expired, verification);
  EXPECT_NE(&expired.category(), &verification.category());
  EXPECT_NE(make_error_code(DecodeErrc::SignatureFormatError), verification);
  // A library code never equals the system category's code of the same value.
  EXPECT_NE(expired, std::error_code(2, std::system_category()));
}

TEST(ErrorCodes, ClearedCodeIsFalse) {
  std::error_code ec = DecodeErrc::DuplicateClaims;
  EXPECT_TRUE(ec);
  ec.clear();
  EXPECT_FALSE(ec);
  EXPECT_EQ(ec.value(), 0);
  // Clearing puts back value 0 and the system category, so a cleared code also equals a
  // default-constructed one and no longer shows which library category it came from.
  EXPECT_EQ(&ec.category(), &std::system_category());
}

TEST(Exceptions, MessagesAndBases) {
  try {
    throw SigningError("key not provided");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "key not provided");
  }
  try {
    // Catching it as std::bad_alloc shows that general out-of-memory handlers see it too, while
    // what() keeps the given text.
    throw MemoryAllocationException("BIO_new failed");
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "BIO_new failed");
  }
  const DecodeError from_message("missing type header");
  EXPECT_STREQ(from_message.what(), "missing type header");
  // An exception built from text alone has an empty code, so a handler that looks only at code()
  // would read it as no error.
  EXPECT_FALSE(from_message.code());
}

// The hierarchy that handlers rely on: DecodeError catches VerificationError,
// neither it nor SigningError catches the other, all are runtime_errors.
static_assert(std::is_base_of<std::runtime_error, DecodeError>::value, "");
static_assert(std::is_base_of<std::runtime_error, SigningError>::value, "");
static_assert(std::is_base_of<DecodeError, VerificationError>::value, "");
static_assert(!std::is_base_of<DecodeError, SigningError>::value, "");
static_assert(!std::is_base_of<SigningError, DecodeError>::value, "");
// Both constructors must stay explicit: is_convertible tests implicit conversion, which would let
// a plain error code or string turn into an exception unnoticed.
static_assert(!std::is_convertible<std::error_code, DecodeError>::value, "explicit");
static_assert(!std::is_convertible<std::string, SigningError>::value, "explicit");

// throw_error takes any code and returns quietly when it is empty, so callers can pass a result on
// without testing it first. Otherwise it throws the type named in the template argument, with the
// code and its message.
TEST(Exceptions, ThrowErrorThrowsOnlyForAFailure) {
  EXPECT_NO_THROW(jwt::detail::throw_error<SigningError>(std::error_code()));
  try {
    jwt::detail::throw_error<SigningError>(AlgorithmErrc::InvalidKeyErr);
    ADD_FAILURE() << "no exception";
  } catch (const SigningError& e) {
    EXPECT_EQ(e.code(), AlgorithmErrc::InvalidKeyErr);
    EXPECT_STREQ(e.what(), "invalid key for algorithm");
  }
  EXPECT_THROW(jwt::detail::throw_error<DecodeError>(DecodeErrc::TypeMismatch), DecodeError);
}

TEST(Exceptions, CarryTheirErrorCode) {
  try {
    // The handler names the base class, yet the code and text given to the derived exception must
    // come through unchanged.
    throw VerificationError(make_error_code(VerificationErrc::InvalidIssuer));
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "invalid issuer");
    EXPECT_EQ(e.code(), VerificationErrc::InvalidIssuer);
  }
  const SigningError signing(make_error_code(AlgorithmErrc::KeyNotFoundErr));
  EXPECT_STREQ(signing.what(), "key not provided");
  EXPECT_EQ(signing.code(), AlgorithmErrc::KeyNotFoundErr);
}

// The "jwe" category: each code's value (from 1, in order) and message.
TEST(JweErrorCodes, EveryMessageAndValue) {
  const std::vector<std::pair<JweErrc, const char*>> table = {
      {JweErrc::Malformed, "malformed encrypted token"},
      {JweErrc::UnsupportedKeyManagement, "unsupported key management algorithm"},
      {JweErrc::UnsupportedContentEncryption, "unsupported content encryption algorithm"},
      {JweErrc::KeyManagementNotAllowed, "key management algorithm not allowed"},
      {JweErrc::ContentEncryptionNotAllowed, "content encryption algorithm not allowed"},
      {JweErrc::Rsa1_5Refused, "RSA1_5 is refused: it cannot be decrypted safely"},
      {JweErrc::Pbes2CountOutOfRange, "PBES2 iteration count out of range"},
      {JweErrc::Pbes2SaltTooShort, "PBES2 salt shorter than 8 bytes"},
      {JweErrc::ZipNotAllowed, "compressed content not allowed"},
      {JweErrc::UnsupportedZip, "unsupported compression algorithm"},
      {JweErrc::DecryptionFailed, "decryption failed"},
      {JweErrc::DecompressionFailed, "decompression failed"},
      {JweErrc::KeyUnfit, "key does not fit the key management algorithm"},
      {JweErrc::NoRecipient, "no recipient with a supplied key"},
      {JweErrc::EncryptionFailed, "encryption failed"},
      {JweErrc::NotNested, "encrypted content is not a JWT"},
  };
  int value = 0;
  for (const auto& row : table) {
    const std::error_code ec = row.first;
    EXPECT_EQ(ec.value(), ++value);
    EXPECT_EQ(ec.message(), row.second);
    EXPECT_STREQ(ec.category().name(), "jwe");
    EXPECT_EQ(&ec.category(), &get_jwe_category());
  }
  EXPECT_EQ(std::error_code(value + 1, get_jwe_category()).message(), "unknown jwe error");
  EXPECT_NE(std::error_code(JweErrc::Malformed), std::error_code(DecodeErrc::EmptyAlgorithmList));
}

static_assert(std::is_base_of<std::runtime_error, DecryptionError>::value, "");
static_assert(std::is_base_of<std::runtime_error, EncryptionError>::value, "");
static_assert(!std::is_base_of<DecodeError, DecryptionError>::value, "");
static_assert(!std::is_base_of<SigningError, EncryptionError>::value, "");

TEST(JweExceptions, CarryTheirErrorCode) {
  try {
    detail::throw_error<DecryptionError>(JweErrc::DecryptionFailed);
    ADD_FAILURE() << "no exception";
  } catch (const DecryptionError& e) {
    EXPECT_EQ(e.code(), JweErrc::DecryptionFailed);
    EXPECT_STREQ(e.what(), "decryption failed");
  }
  const EncryptionError failed(make_error_code(JweErrc::EncryptionFailed));
  EXPECT_STREQ(failed.what(), "encryption failed");
  EXPECT_EQ(failed.code(), JweErrc::EncryptionFailed);
}
