// jwt/jwe_error.hpp - the refusals of encrypted tokens (category "jwe") and
// the exceptions of the throwing encrypt and decrypt forms.
//
// One code, JweErrc::DecryptionFailed, covers every failure after the header
// has been read and admitted: the key unwrap or agreement, an encrypted key,
// IV or tag of the wrong length, the tag itself, the padding, a content key
// of the wrong length, an "epk" that is not a point of the recipient's curve.
// A caller, and whoever sends it tokens, cannot tell which step failed.
#ifndef JWT_JWE_ERROR_HPP
#define JWT_JWE_ERROR_HPP

#include <string>
#include <system_error>

#include <jwt/condition.hpp>
#include <jwt/config.hpp>
#include <jwt/error_codes.hpp>

namespace jwt {

/// JweErrc: the refusals of encrypted tokens (category "jwe"). Each code's
/// jwt::condition is given in brackets.
enum class JweErrc {
  /// The token is not an encrypted token the library reads: not five
  /// segments, a segment that is not canonical Base64URL, a protected header
  /// that is not a JSON object, "alg" or "enc" missing or not strings, a
  /// header member of the wrong type, a JSON serialization without its
  /// members [malformed].
  Malformed = 1,
  /// "alg" names no key management algorithm of the library [algorithm_refused].
  UnsupportedKeyManagement,
  /// "enc" names no content encryption algorithm of the library [algorithm_refused].
  UnsupportedContentEncryption,
  /// "alg" is not in the allowed key management list [algorithm_refused].
  KeyManagementNotAllowed,
  /// "enc" is not in the allowed content encryption list [algorithm_refused].
  ContentEncryptionNotAllowed,
  /// "alg" is RSA1_5, which the library never decrypts nor encrypts: without
  /// implicit rejection its decryption is a padding oracle [algorithm_refused].
  Rsa1_5Refused,
  /// "p2c" is above the allowed PBES2 iteration count (refused before any key
  /// derivation), or an encryption asked for fewer than 1,000 [malformed].
  Pbes2CountOutOfRange,
  /// "p2s" is shorter than 8 bytes [malformed].
  Pbes2SaltTooShort,
  /// The token is compressed ("zip") and compression is not allowed [algorithm_refused].
  ZipNotAllowed,
  /// "zip" is not "DEF" [algorithm_refused].
  UnsupportedZip,
  /// Decryption failed: see the file comment [decryption_failed].
  DecryptionFailed,
  /// The authenticated plaintext did not inflate, or inflated past the
  /// allowed size [decryption_failed].
  DecompressionFailed,
  /// The key cannot serve the key management algorithm: of another type, a
  /// symmetric key of another length, a public key to decrypt, a password
  /// for anything but PBES2 [key_unusable].
  KeyUnfit,
  /// No recipient of a JSON serialization has a key supplied and an allowed
  /// algorithm [decryption_failed].
  NoRecipient,
  /// The token could not be encrypted: OpenSSL failed, or the parameters
  /// name no key management or content encryption [encryption_failed].
  EncryptionFailed,
  /// A nested token's content is not a JWT ("cty" other than "JWT") [malformed].
  NotNested,
};

/// make_error_code gives the std::error_code of a JweErrc, category "jwe".
JWT_DECL std::error_code make_error_code(JweErrc err) noexcept;
/// get_jwe_category gives the category of JweErrc, named "jwe".
JWT_DECL const std::error_category& get_jwe_category() noexcept;

/// DecryptionError is thrown by the throwing forms of decrypt and
/// decrypt_json; what() is the message of the code the error-code form
/// reported, code() that code.
class DecryptionError : public detail::coded_error<DecryptionError> {
 public:
  using coded_error::coded_error;
};

/// EncryptionError is thrown by the throwing forms of encrypt and encrypt_json.
class EncryptionError : public detail::coded_error<EncryptionError> {
 public:
  using coded_error::coded_error;
};

} // namespace jwt

namespace std {
template <>
struct is_error_code_enum<jwt::JweErrc> : true_type {};
} // namespace std

#include <jwt/impl/jwe_error.ipp>

#endif // JWT_JWE_ERROR_HPP
