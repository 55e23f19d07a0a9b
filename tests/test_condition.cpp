/*
 * Checks that an error code of the library compares equal to the one condition it belongs to, so
 * that a caller can branch on a coarse class instead of a single code. Two hand-written tables,
 * one for four enumerations and one for the "jwe" category, hold the expected results. They are
 * read in both directions: from a row to the library's answer, and from the numeric values of a
 * category back to the number of rows. The other tests pin the message texts and make sure that
 * codes of foreign categories match nothing, even when the numbers agree.
 */
#include <jwt/condition.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/jwe_error.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using jwt::condition;

namespace {

// The candidates that the codes of the table below are compared with. The two encryption
// conditions are not among these eight; they stand in jwe_conditions further down. A condition
// missing here is never tried, so a wrong match with it would go unseen.
const std::vector<condition> all_conditions = {
    condition::malformed,      condition::algorithm_refused, condition::none_refused,
    condition::key_unusable,   condition::signature_invalid, condition::claim_refused,
    condition::signing_failed, condition::replay_unchecked,
};

// The condition of every code of the four enumerations. The walk below
// checks that nothing is missing from this table.
const std::vector<std::pair<std::error_code, condition>> mapping = {
    {jwt::AlgorithmErrc::SigningErr, condition::signing_failed},
    {jwt::AlgorithmErrc::VerificationErr, condition::signature_invalid},
    {jwt::AlgorithmErrc::KeyNotFoundErr, condition::key_unusable},
    {jwt::AlgorithmErrc::NoneAlgorithmUsed, condition::none_refused},
    {jwt::AlgorithmErrc::UnsupportedAlgorithm, condition::algorithm_refused},
    {jwt::AlgorithmErrc::InvalidKeyErr, condition::key_unusable},
    {jwt::AlgorithmErrc::SignerOutputInvalid, condition::signing_failed},
    {jwt::AlgorithmErrc::SignerOutputUnverified, condition::signing_failed},
    {jwt::AlgorithmErrc::EcdsaSignatureMalformed, condition::malformed},
    {jwt::AlgorithmErrc::StreamingUnsupported, condition::algorithm_refused},
    {jwt::DecodeErrc::EmptyAlgorithmList, condition::algorithm_refused},
    {jwt::DecodeErrc::SignatureFormatError, condition::malformed},
    {jwt::DecodeErrc::JsonParseFailed, condition::malformed},
    {jwt::DecodeErrc::AlgorithmHeaderMissing, condition::malformed},
    {jwt::DecodeErrc::TypeHeaderMissing, condition::malformed},
    {jwt::DecodeErrc::TypeMismatch, condition::malformed},
    {jwt::DecodeErrc::DuplicateClaims, condition::malformed},
    {jwt::DecodeErrc::KeyNotPresent, condition::key_unusable},
    {jwt::DecodeErrc::KeyNotRequiredForNoneAlg, condition::none_refused},
    {jwt::DecodeErrc::UnsupportedAlgorithm, condition::algorithm_refused},
    {jwt::DecodeErrc::CritHeaderInvalid, condition::malformed},
    {jwt::DecodeErrc::CritHeaderUnsupported, condition::malformed},
    {jwt::DecodeErrc::TokenTooLarge, condition::malformed},
    {jwt::DecodeErrc::DetachedPayloadConflict, condition::malformed},
    {jwt::DecodeErrc::DetachedPayloadMissing, condition::malformed},
    {jwt::DecodeErrc::UnencodedPayloadHasDot, condition::signing_failed},
    {jwt::DecodeErrc::SegmentNotCanonical, condition::malformed},
    {jwt::VerificationErrc::InvalidAlgorithm, condition::algorithm_refused},
    {jwt::VerificationErrc::TokenExpired, condition::claim_refused},
    {jwt::VerificationErrc::InvalidIssuer, condition::claim_refused},
    {jwt::VerificationErrc::InvalidAudience, condition::claim_refused},
    {jwt::VerificationErrc::ImmatureSignature, condition::claim_refused},
    {jwt::VerificationErrc::InvalidSignature, condition::signature_invalid},
    {jwt::VerificationErrc::InvalidSubject, condition::claim_refused},
    {jwt::VerificationErrc::MissingClaim, condition::claim_refused},
    {jwt::VerificationErrc::InvalidIssuedAt, condition::claim_refused},
    {jwt::VerificationErrc::TokenTooOld, condition::claim_refused},
    {jwt::VerificationErrc::InvalidClaim, condition::claim_refused},
    {jwt::VerificationErrc::InvalidNonce, condition::claim_refused},
    {jwt::VerificationErrc::TokenReplayed, condition::claim_refused},
    {jwt::VerificationErrc::ReplayCacheFull, condition::replay_unchecked},
    {jwt::VerificationErrc::ReplayCacheUnavailable, condition::replay_unchecked},
    {jwt::KeyErrc::MalformedJwk, condition::key_unusable},
    {jwt::KeyErrc::MissingMember, condition::key_unusable},
    {jwt::KeyErrc::InvalidMemberType, condition::key_unusable},
    {jwt::KeyErrc::InvalidBase64, condition::key_unusable},
    {jwt::KeyErrc::InvalidMemberLength, condition::key_unusable},
    {jwt::KeyErrc::UnsupportedKeyType, condition::key_unusable},
    {jwt::KeyErrc::UnsupportedCurve, condition::key_unusable},
    {jwt::KeyErrc::PointNotOnCurve, condition::key_unusable},
    {jwt::KeyErrc::WeakRsaExponent, condition::key_unusable},
    {jwt::KeyErrc::RsaModulusTooSmall, condition::key_unusable},
    {jwt::KeyErrc::RocaVulnerableKey, condition::key_unusable},
    {jwt::KeyErrc::IncompleteRsaPrivateKey, condition::key_unusable},
    {jwt::KeyErrc::PrivateKeyMismatch, condition::key_unusable},
    {jwt::KeyErrc::SecretTooShort, condition::key_unusable},
    {jwt::KeyErrc::UnsupportedKeyAlgorithm, condition::key_unusable},
    {jwt::KeyErrc::AlgorithmMismatch, condition::key_unusable},
    {jwt::KeyErrc::OperationNotPermitted, condition::key_unusable},
    {jwt::KeyErrc::InvalidCertificate, condition::key_unusable},
    {jwt::KeyErrc::CertificateKeyMismatch, condition::key_unusable},
    {jwt::KeyErrc::TooManyKeys, condition::key_unusable},
    {jwt::KeyErrc::KidNotFound, condition::signature_invalid},
    {jwt::KeyErrc::NoKeyForAlgorithm, condition::signature_invalid},
    {jwt::KeyErrc::AmbiguousKid, condition::key_unusable},
    {jwt::KeyErrc::AmbiguousKey, condition::key_unusable},
    {jwt::KeyErrc::KeyNotResolved, condition::key_unusable},
    {jwt::KeyErrc::KeySetUnavailable, condition::key_unusable},
    {jwt::KeyErrc::SecretKeyInSet, condition::key_unusable},
    {jwt::KeyErrc::PrivateKeyInSet, condition::key_unusable},
    {jwt::KeyErrc::MixedKeySet, condition::key_unusable},
    {jwt::KeyErrc::KidAlgorithmMismatch, condition::signature_invalid},
};

} // namespace

// There are two routes from a code to a condition, and both are tested. The
// default_error_condition call asks the code's own category, while operator== goes through the
// equivalent functions of both categories, which can be overridden and so could give another
// answer.
TEST(Condition, EveryCodeEqualsExactlyItsCondition) {
  for (const auto& row : mapping) {
    SCOPED_TRACE(std::string(row.first.category().name()) + " " + row.first.message());
    EXPECT_EQ(row.first.default_error_condition(), jwt::make_error_condition(row.second));
    // Counts the matches over all candidates instead of testing the expected one alone, which
    // would miss a code that equals a second condition as well. For KidNotFound seven comparisons
    // must fail and the one with signature_invalid must hold, which leaves 1.
    std::size_t equal = 0;
    for (const condition c : all_conditions) {
      if (row.first == c) {
        ++equal;
        // Ties the match to the row: the count alone would also be 1 for a code that equals a
        // single but wrong condition.
        EXPECT_EQ(c, row.second);
        EXPECT_TRUE(c == row.first); // symmetric
      }
    }
    EXPECT_EQ(equal, 1u);
  }
}

// Walk every value of each category from 1 up: the values that have a
// condition are exactly the enumerators of the table, so a code added to an
// enumeration without a row here fails.
TEST(Condition, TheTableHoldsEveryCode) {
  // Error categories are singletons whose identity is their address, so the comparisons below take
  // addresses and not names.
  const std::error_category& jwt_conditions = jwt::get_condition_category();
  for (const std::error_category* category :
       {&jwt::get_algorithm_category(), &jwt::get_decode_category(),
        &jwt::get_verification_category(), &jwt::get_key_category()}) {
    SCOPED_TRACE(category->name());
    std::size_t rows = 0;
    for (const auto& row : mapping) {
      // Counts the rows of this category only, since the table mixes the codes of four
      // enumerations.
      rows += &row.first.category() == category ? 1 : 0;
    }
    // The highest value found so far to have a jwt condition. It starts at 0, so the first one has
    // to be 1.
    int mapped = 0;
    // Value 0 is left out because it means success in <system_error>. The walk ends at 255, so an
    // enumerator above that would not be seen.
    for (int ev = 1; ev < 256; ++ev) {
      // A value that the category does not map comes back as a condition of the category itself,
      // as the last check of this loop demands. The category of the result therefore tells mapped
      // values from unmapped ones.
      if (&category->default_error_condition(ev).category() == &jwt_conditions) {
        // A gap fails here: if 1, 2 and 4 were mapped, ev would be 4 while mapped + 1 is 3.
        EXPECT_EQ(ev, mapped + 1) << "the values of an enumeration are contiguous";
        mapped = ev;
      }
    }
    // Without gaps the highest mapped value is also the number of enumerators. The algorithm
    // category has ten rows, so its walk must end at 10, and 11 must come back unmapped.
    EXPECT_EQ(static_cast<std::size_t>(mapped), rows);
    // A value outside the enumeration has no jwt condition.
    EXPECT_EQ(category->default_error_condition(mapped + 1),
              std::error_condition(mapped + 1, *category));
  }
}

TEST(Condition, CategoryAndMessages) {
  const std::vector<std::pair<condition, const char*>> messages = {
      {condition::malformed, "malformed token"},
      {condition::algorithm_refused, "algorithm refused"},
      {condition::none_refused, "unsigned token refused"},
      {condition::key_unusable, "key unusable"},
      {condition::signature_invalid, "signature invalid"},
      {condition::claim_refused, "claim refused"},
      {condition::signing_failed, "signing failed"},
      {condition::replay_unchecked, "replay not checked"},
  };
  // Keeps the two lists in step, so that a condition added to all_conditions needs its message
  // here too.
  ASSERT_EQ(messages.size(), all_conditions.size());
  for (const auto& row : messages) {
    // The enumerator converts implicitly, which works only while condition is registered as an
    // error condition enum.
    const std::error_condition c = row.first;
    EXPECT_EQ(c.message(), row.second);
    // The name is a C string, so the text is compared; EXPECT_EQ would compare two pointers.
    EXPECT_STREQ(c.category().name(), "jwt");
    EXPECT_EQ(&c.category(), &jwt::get_condition_category());
  }
}

TEST(Condition, ForeignAndClearedCodesEqualNoCondition) {
  for (const condition c : all_conditions) {
    // A default-constructed code has value 0 and the system category, the state of "no error". It
    // must not look like a refusal to a caller that tests conditions without testing the code
    // first.
    EXPECT_NE(std::error_code(), c);
    // The number is the same as that of the condition on purpose: only the category differs, so a
    // comparison by value alone would fail here and on the next line.
    EXPECT_NE(std::error_code(static_cast<int>(c), std::system_category()), c);
    EXPECT_NE(std::error_code(static_cast<int>(c), std::generic_category()), c);
    EXPECT_NE(std::make_error_code(std::errc::invalid_argument), c);
  }
  // And a library code equals no generic condition of the same value.
  EXPECT_NE(std::error_code(jwt::DecodeErrc::SignatureFormatError),
            std::error_condition(2, std::generic_category()));
}

namespace {

// The conditions of the "jwe" category, beside the others.
const std::vector<condition> jwe_conditions = {
    condition::malformed,         condition::algorithm_refused, condition::none_refused,
    condition::key_unusable,      condition::signature_invalid, condition::claim_refused,
    condition::signing_failed,    condition::replay_unchecked,  condition::decryption_failed,
    condition::encryption_failed,
};

// The rows hold the enumerators themselves, all of one category. The test below takes the number
// of rows as the highest value of the enumeration, so each enumerator needs exactly one row; the
// order of the rows does not matter.
const std::vector<std::pair<jwt::JweErrc, condition>> jwe_mapping = {
    {jwt::JweErrc::Malformed, condition::malformed},
    {jwt::JweErrc::UnsupportedKeyManagement, condition::algorithm_refused},
    {jwt::JweErrc::UnsupportedContentEncryption, condition::algorithm_refused},
    {jwt::JweErrc::KeyManagementNotAllowed, condition::algorithm_refused},
    {jwt::JweErrc::ContentEncryptionNotAllowed, condition::algorithm_refused},
    {jwt::JweErrc::Rsa1_5Refused, condition::algorithm_refused},
    {jwt::JweErrc::Pbes2CountOutOfRange, condition::malformed},
    {jwt::JweErrc::Pbes2SaltTooShort, condition::malformed},
    {jwt::JweErrc::ZipNotAllowed, condition::algorithm_refused},
    {jwt::JweErrc::UnsupportedZip, condition::algorithm_refused},
    {jwt::JweErrc::DecryptionFailed, condition::decryption_failed},
    {jwt::JweErrc::DecompressionFailed, condition::decryption_failed},
    {jwt::JweErrc::KeyUnfit, condition::key_unusable},
    {jwt::JweErrc::NoRecipient, condition::decryption_failed},
    {jwt::JweErrc::EncryptionFailed, condition::encryption_failed},
    {jwt::JweErrc::NotNested, condition::malformed},
};

} // namespace

TEST(Condition, EveryJweCodeEqualsExactlyItsCondition) {
  for (const auto& row : jwe_mapping) {
    // The conversion picks the category by the type of the enumerator, the same step that happens
    // when a library function stores one in an error_code.
    const std::error_code ec = row.first;
    SCOPED_TRACE(ec.message());
    EXPECT_EQ(ec.default_error_condition(), jwt::make_error_condition(row.second));
    std::size_t equal = 0;
    for (const condition c : jwe_conditions) {
      equal += ec == c ? 1 : 0;
    }
    // Says only that there is a single match. Which condition it is follows from the default
    // condition checked above.
    EXPECT_EQ(equal, 1u);
  }
  // Every value of the category has its row, and the next one no condition.
  const int last = static_cast<int>(jwe_mapping.size());
  // Goes one past the end: with sixteen rows the values 1 to 16 must be mapped and 17 must not.
  for (int ev = 1; ev <= last + 1; ++ev) {
    const bool mapped = &jwt::get_jwe_category().default_error_condition(ev).category() ==
                        &jwt::get_condition_category();
    // Fails in both directions, for a value in the range without a condition and for the value
    // after it with one. An enumerator added without a row shows up as the second case.
    EXPECT_EQ(mapped, ev <= last) << ev;
  }
}

TEST(Condition, TheEncryptionConditionsHaveTheirMessages) {
  // These two conditions are outside all_conditions, so the message test above does not reach
  // them.
  EXPECT_EQ(std::error_condition(condition::decryption_failed).message(), "decryption failed");
  EXPECT_EQ(std::error_condition(condition::encryption_failed).message(), "encryption failed");
  // A signing code is no decryption failure, nor a decryption code a bad signature.
  EXPECT_NE(std::error_code(jwt::VerificationErrc::InvalidSignature), condition::decryption_failed);
  // Callers may handle a failed decryption and a bad signature differently, so neither side may
  // match the condition of the other.
  EXPECT_NE(std::error_code(jwt::JweErrc::DecryptionFailed), condition::signature_invalid);
}
