// jwt/impl/jwe_error.ipp - the "jwe" error category and its messages.
#ifndef JWT_IMPL_JWE_ERROR_IPP
#define JWT_IMPL_JWE_ERROR_IPP

#include <jwt/config.hpp>

#endif // JWT_IMPL_JWE_ERROR_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_ERROR_IPP_DEFINITIONS
#define JWT_IMPL_JWE_ERROR_IPP_DEFINITIONS

namespace jwt {
namespace detail {

class JweErrCategory final : public std::error_category {
 public:
  constexpr JweErrCategory() noexcept = default;

  const char* name() const noexcept override { return "jwe"; }

  std::string message(int ev) const override {
    switch (static_cast<JweErrc>(ev)) {
    case JweErrc::Malformed:
      return "malformed encrypted token";
    case JweErrc::UnsupportedKeyManagement:
      return "unsupported key management algorithm";
    case JweErrc::UnsupportedContentEncryption:
      return "unsupported content encryption algorithm";
    case JweErrc::KeyManagementNotAllowed:
      return "key management algorithm not allowed";
    case JweErrc::ContentEncryptionNotAllowed:
      return "content encryption algorithm not allowed";
    case JweErrc::Rsa1_5Refused:
      return "RSA1_5 is refused: it cannot be decrypted safely";
    case JweErrc::Pbes2CountOutOfRange:
      return "PBES2 iteration count out of range";
    case JweErrc::Pbes2SaltTooShort:
      return "PBES2 salt shorter than 8 bytes";
    case JweErrc::ZipNotAllowed:
      return "compressed content not allowed";
    case JweErrc::UnsupportedZip:
      return "unsupported compression algorithm";
    case JweErrc::DecryptionFailed:
      return "decryption failed";
    case JweErrc::DecompressionFailed:
      return "decompression failed";
    case JweErrc::KeyUnfit:
      return "key does not fit the key management algorithm";
    case JweErrc::NoRecipient:
      return "no recipient with a supplied key";
    case JweErrc::EncryptionFailed:
      return "encryption failed";
    case JweErrc::NotNested:
      return "encrypted content is not a JWT";
    }
    return "unknown jwe error";
  }

  std::error_condition default_error_condition(int ev) const noexcept override {
    switch (static_cast<JweErrc>(ev)) {
    case JweErrc::Malformed:
    case JweErrc::Pbes2CountOutOfRange:
    case JweErrc::Pbes2SaltTooShort:
    case JweErrc::NotNested:
      return condition::malformed;
    case JweErrc::UnsupportedKeyManagement:
    case JweErrc::UnsupportedContentEncryption:
    case JweErrc::KeyManagementNotAllowed:
    case JweErrc::ContentEncryptionNotAllowed:
    case JweErrc::Rsa1_5Refused:
    case JweErrc::ZipNotAllowed:
    case JweErrc::UnsupportedZip:
      return condition::algorithm_refused;
    case JweErrc::DecryptionFailed:
    case JweErrc::DecompressionFailed:
    case JweErrc::NoRecipient:
      return condition::decryption_failed;
    case JweErrc::KeyUnfit:
      return condition::key_unusable;
    case JweErrc::EncryptionFailed:
      return condition::encryption_failed;
    }
    return {ev, *this};
  }
};

inline const JweErrCategory theJweErrCategory{};

} // namespace detail

JWT_DECL const std::error_category& get_jwe_category() noexcept {
  return detail::theJweErrCategory;
}

JWT_DECL std::error_code make_error_code(JweErrc err) noexcept {
  return {static_cast<int>(err), get_jwe_category()};
}

} // namespace jwt

#endif // JWT_IMPL_JWE_ERROR_IPP_DEFINITIONS
#endif
