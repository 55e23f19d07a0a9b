// jwt/jwe.hpp - encrypted tokens in the compact form: jwt::encrypt and
// jwt::decrypt.
//
// An encrypted token carries any bytes to the holder of one key:
// header.encrypted_key.iv.ciphertext.tag, the content encrypted under a
// fresh content key ("enc": AES-GCM or AES-CBC with HMAC-SHA-2) that
// reaches the recipient by the key management algorithm ("alg": the shared
// key itself, AES key wrap, AES-GCM key wrap, RSA-OAEP, ECDH-ES, PBES2).
//
//   std::error_code ec;
//   const std::string token = jwt::encrypt(bytes, ec,
//                                          jwt::params::key_management("RSA-OAEP-256"),
//                                          jwt::params::content_encryption("A256GCM"),
//                                          jwt::params::key(public_key),
//                                          jwt::params::headers({{"kid", "k1"}}));
//   const jwt::jwe got = jwt::decrypt(token, ec, jwt::params::key(private_key));
//   if (!ec) { ... got.plaintext() holds the bytes, got.header() the header ... }
//
// The algorithms are the rows of jwt/jwe_algorithm.hpp; the codes those of
// jwt/jwe_error.hpp.
#ifndef JWT_JWE_HPP
#define JWT_JWE_HPP

#include <cstddef>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// jwe is an opened encrypted token: its header, the algorithms that opened
/// it and its plaintext. The JSON serializations (jwt/jwe_json.hpp) fill the
/// members that the compact form has not.
class jwe {
 public:
  /// @{
  /// header is the protected header, parsed (members as received).
  const nlohmann::json& header() const noexcept { return header_; }
  nlohmann::json& header() noexcept { return header_; }
  /// @}

  /// @{
  /// plaintext is the decrypted (and inflated) content, byte for byte.
  const std::string& plaintext() const noexcept { return plaintext_; }
  std::string& plaintext() noexcept { return plaintext_; }
  /// @}

  /// @{
  /// alg is the key management algorithm of the recipient that opened it.
  key_management alg() const noexcept { return alg_; }
  void alg(key_management a) noexcept { alg_ = a; }
  /// @}

  /// @{
  /// enc is the content encryption algorithm.
  content_encryption enc() const noexcept { return enc_; }
  void enc(content_encryption e) noexcept { enc_ = e; }
  /// @}

  /// @{
  /// shared_unprotected is the JSON forms' "unprotected"; null otherwise.
  const nlohmann::json& shared_unprotected() const noexcept { return shared_unprotected_; }
  nlohmann::json& shared_unprotected() noexcept { return shared_unprotected_; }
  /// @}

  /// @{
  /// recipient_header is that recipient's "header" in the JSON forms; null otherwise.
  const nlohmann::json& recipient_header() const noexcept { return recipient_header_; }
  nlohmann::json& recipient_header() noexcept { return recipient_header_; }
  /// @}

  /// @{
  /// aad is the JSON forms' decoded "aad"; "" otherwise.
  const std::string& aad() const noexcept { return aad_; }
  std::string& aad() noexcept { return aad_; }
  /// @}

  /// @{
  /// recipient is the index of the recipient that opened the token; 0 for
  /// the compact and the flattened forms.
  std::size_t recipient() const noexcept { return recipient_; }
  void recipient(std::size_t index) noexcept { recipient_ = index; }
  /// @}

 private:
  nlohmann::json header_;
  std::string plaintext_;
  key_management alg_ = key_management::unknown;
  content_encryption enc_ = content_encryption::unknown;
  nlohmann::json shared_unprotected_;
  nlohmann::json recipient_header_;
  std::string aad_;
  std::size_t recipient_ = 0;
};

/// encrypt encrypts `plaintext` (any bytes) and returns the compact token,
/// or "" with `ec` set.
///
/// Holders, in any order, a later one replacing an earlier one of the same kind:
///   params::key_management     the "alg" (required)
///   params::content_encryption the "enc" (required)
///   params::key                the recipient's key: a public (or private)
///                              RSA, EC or OKP key, a secret (jwt::key::secret
///                              or an "oct" JWK) or a password (key::password)
///   params::headers            members of the protected header: "kid", "cty",
///                              "typ" and others; "alg", "enc", "zip", "epk",
///                              "apu", "apv", "p2s", "p2c", "iv" and "tag" among
///                              them are refused (EncryptionFailed): the library
///                              writes those
///   params::apu, params::apv   ECDH-ES party information (raw bytes)
///   params::pbes2_count        PBES2's "p2c" (default 10,000; at least 1,000)
///   params::zip                compress with DEF (jwt/jwe_zip.hpp)
///   params::fixed_*            known-answer inputs (jwt/jwe_parameters.hpp)
/// The content key, the IVs, the salt and the ephemeral key are fresh random
/// values of each call (RAND_bytes, EVP_PKEY_keygen).
///
/// The protected header is compact JSON, its members in this order: "alg",
/// "kid", the key management's ("epk", "apu", "apv"; "p2s", "p2c"; "tag",
/// "iv"), the other headers in the order the holder gives them, "enc", and
/// "zip" last: the order of the published examples, so that with the fixed_*
/// inputs they reproduce byte for byte.
///
/// Failures, with an empty result:
///   no or unknown "alg" / "enc", a header    JweErrc::EncryptionFailed
///     member the library writes, a member
///     that is not valid UTF-8, a fixed_*
///     input of the wrong length, OpenSSL
///     failing
///   "alg" RSA1_5                             JweErrc::Rsa1_5Refused
///   pbes2_count below 1,000                  JweErrc::Pbes2CountOutOfRange
///   no key                                   AlgorithmErrc::KeyNotFoundErr
///   the key cannot serve "alg"               JweErrc::KeyUnfit, KeyErrc::OperationNotPermitted,
///                                            KeyErrc::AlgorithmMismatch
template <typename... Params>
std::string encrypt(string_view plaintext, std::error_code& ec, Params&&... params);

/// encrypt without the error-code argument throws EncryptionError (with
/// code()) where the form above sets `ec`.
template <typename... Params>
std::string encrypt(string_view plaintext, Params&&... params);

/// decrypt opens a compact encrypted token.
///
/// Holders, in any order (jwt/parameters.hpp, jwt/jwe_parameters.hpp):
///   params::key, params::keys (a key_set or a jwks_cache), params::key_resolver
///                              the key (one kind: the last wins). A set's key
///                              is chosen by the header's "kid" and "alg"
///                              (key_set::find); the resolver gets the
///                              protected header as a jwt_header (every member
///                              but "alg", whose text is in the JSON header)
///   params::key_managements    the allowed "alg" values (default: all but PBES2)
///   params::content_encryptions the allowed "enc" values (default: all)
///   params::max_size, params::limits  the bounds (default limits::defaults())
///   params::max_pbes2_count    the largest "p2c" (default 10,000)
///   params::allow_zip          inflate "zip":"DEF" content (jwt/jwe_zip.hpp)
///
/// Order of checks; the first failure is stored in ec and ends the call:
///   1. longer than token_bytes                  DecodeErrc::TokenTooLarge
///   2. not five segments, a header segment not  JweErrc::Malformed
///      canonical unpadded Base64URL or
///      decoding past header_bytes or outside
///      the JSON bounds, not a JSON object, "alg"
///      or "enc" missing or not strings
///   3. "alg" RSA1_5                             JweErrc::Rsa1_5Refused
///   4. unknown "alg", unknown "enc"             JweErrc::UnsupportedKeyManagement,
///                                               UnsupportedContentEncryption
///   5. not in the allow-lists                   JweErrc::KeyManagementNotAllowed,
///                                               ContentEncryptionNotAllowed
///   6. "crit" (no extension is processed; a     as verify_jws: DecodeErrc::CritHeaderInvalid,
///      registered member listed, "enc" and the  CritHeaderUnsupported
///      other members of encrypted tokens
///      included, is invalid)
///   7. "zip" without params::allow_zip          JweErrc::ZipNotAllowed
///      "zip" not "DEF"                          JweErrc::UnsupportedZip
///   8. PBES2 "p2c" not a positive integer or    JweErrc::Pbes2CountOutOfRange
///      above max_pbes2_count; "p2s" not a
///      string (Malformed) or under 8 bytes      JweErrc::Pbes2SaltTooShort
///   8b. another segment not canonical unpadded  JweErrc::Malformed
///      Base64URL (the four segments after the
///      header are decoded only now, so a refused
///      header costs no more than reading it)
///   9. no key source                            DecodeErrc::KeyNotPresent
///      the key set's or resolver's codes        KeyErrc::KidNotFound ... KeyNotResolved
///      the key cannot serve "alg"               JweErrc::KeyUnfit, KeyErrc::OperationNotPermitted,
///                                               KeyErrc::AlgorithmMismatch
///  10. anything else                            JweErrc::DecryptionFailed: the key
///      unwrap, decryption or agreement, an encrypted key that is not empty for dir
///      and ECDH-ES, an IV or tag of the wrong length, a content key of the wrong
///      length, a bad "epk", the tag, the padding; the header's "iv", "tag" of
///      AxxxGCMKW and "epk" of ECDH-ES that are missing or not strings or objects
///  11. inflating                                JweErrc::DecompressionFailed
/// The tag is checked before anything is decrypted; nothing of the plaintext
/// is returned unless every step passed. The throwing form throws
/// DecryptionError; no token text makes the error-code form throw
/// (std::bad_alloc and what a key_resolver throws aside).
template <typename... Params>
jwe decrypt(string_view token, std::error_code& ec, Params&&... params);

/// decrypt without the error-code argument throws DecryptionError (with
/// code()) where the form above sets `ec`.
template <typename... Params>
jwe decrypt(string_view token, Params&&... params);

} // namespace jwt

#include <jwt/impl/jwe_aes_kw.ipp>
#include <jwt/impl/jwe_ciphers.ipp>
#include <jwt/impl/jwe_content.ipp>
#include <jwt/impl/jwe_decrypt.ipp>
#include <jwt/impl/jwe_pbes2.ipp>

#include <jwt/impl/jwe_encrypt.ipp>

#endif // JWT_JWE_HPP
