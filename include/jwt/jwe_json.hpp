// jwt/jwe_json.hpp - the JSON serializations of an encrypted token
// (RFC 7516 section 7.2): jwt::encrypt_json and jwt::decrypt_json.
//
// One content, encrypted once under one content key, and that key made
// available to one or more recipients, each by its own key management
// algorithm and key. The flattened form carries one recipient at the top
// level; the general form lists them under "recipients".
//
//   std::error_code ec;
//   const std::vector<jwt::jwe_recipient> to = {
//       {rsa_public, "RSA-OAEP-256", {{"kid", "r1"}}},
//       {aes_key, "A256KW", {{"kid", "k1"}}}};
//   const std::string text = jwt::encrypt_json(
//       content, to, ec, jwt::params::content_encryption("A256GCM"),
//       jwt::params::unprotected({{"cty", "text/plain"}}), jwt::params::aad(extra));
//   const jwt::jwe got = jwt::decrypt_json(text, ec, jwt::params::key(aes_key));
//   if (!ec) { ... got.plaintext(), got.recipient() (1 here), got.aad() ... }
//
// Where the members stand. "enc" stands in the protected header, "alg" and
// the members its key management adds ("epk", "apu", "apv", "iv", "tag",
// "p2s", "p2c") in each recipient's "header". With one recipient, "alg" and
// those members stand in the protected header instead (member order as
// jwt::encrypt writes it: the compact token's header), unless the caller
// names "alg" in that recipient's header or in the shared unprotected one
// (its value the recipient's algorithm): then they stand there. Likewise
// the shared unprotected header may name "enc" (its value the content
// encryption's name) to place it there. A protected header left with no
// members is no "protected" member at all.
//
// Policy of decrypt_json (choices this library makes):
//   - Every recipient is read and its joined header checked before any key
//     is used (JweErrc::Malformed for a structure fault anywhere).
//   - "enc", "zip" and "crit" are the token's: a refusal of them refuses the
//     token. A recipient whose "alg" is refused, unknown or not allowed, or
//     for which no key is supplied or the key does not fit, is passed over.
//   - The recipients left are tried in order: the first whose key opens the
//     content key and whose content key opens the content wins; one whose
//     key fails is passed over and the next tried (as npm jose does). Which
//     step failed, and for which recipient, is not told apart: one code.
//   - With one recipient, the codes are those of jwt::decrypt; with more,
//     JweErrc::NoRecipient when none could be tried and
//     JweErrc::DecryptionFailed when every one tried failed.
#ifndef JWT_JWE_JSON_HPP
#define JWT_JWE_JSON_HPP

#include <cstddef>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/impl/jwe_json_read.ipp>
#include <jwt/jwe.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/key.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// jwe_json_form names the two JSON serializations of an encrypted token;
/// encrypt_json takes it among its parameters (default general).
enum class jwe_json_form {
  /// One recipient: "header" and "encrypted_key" at the top level.
  flattened,
  /// Any number of recipients (at least one) in the "recipients" array.
  general,
};

/// jwe_recipient is one recipient to encrypt for: its key, its key
/// management algorithm's registered name ("RSA-OAEP-256", "A256KW" ...)
/// and the members of its own unprotected header (an object, or null for
/// none; "kid" belongs here when recipients differ in it).
struct jwe_recipient {
  jwt::key key;
  std::string key_management;
  nlohmann::json header = nlohmann::json::object();
};

namespace params {
namespace detail {

/// unprotected_param holds the shared unprotected header of encrypt_json.
struct unprotected_param {
  explicit unprotected_param(nlohmann::json members) noexcept : members_(std::move(members)) {}

  const nlohmann::json& get() const noexcept { return members_; }

  nlohmann::json members_;
};

/// aad_param holds the additional authenticated data of encrypt_json.
struct aad_param {
  explicit aad_param(std::string bytes) noexcept : bytes_(std::move(bytes)) {}

  const std::string& get() const noexcept { return bytes_; }

  std::string bytes_;
};

} // namespace detail

/// unprotected gives encrypt_json's shared unprotected header ("unprotected",
/// a JSON object: members every recipient shares, not integrity protected).
inline detail::unprotected_param unprotected(nlohmann::json members) noexcept {
  return detail::unprotected_param(std::move(members));
}

/// aad gives encrypt_json's additional authenticated data: raw bytes,
/// written Base64URL as "aad" and authenticated with the content.
inline detail::aad_param aad(string_view bytes) {
  return detail::aad_param(bytes.to_string());
}

} // namespace params

/// encrypt_json encrypts `plaintext` once and its content key for each of
/// `recipients` (any range of jwe_recipient), and returns the JSON text
/// (compact, members in ascending byte order of their names), or "" with
/// `ec` set.
///
/// Parameters: jwt::encrypt's (params::content_encryption, params::headers
/// for the protected header, params::zip, params::apu / apv,
/// params::pbes2_count and the fixed_* known-answer inputs, which apply to
/// every recipient), params::unprotected, params::aad and a jwe_json_form.
///
/// Refused with JweErrc::EncryptionFailed: no recipient, more than
/// max_jwe_json_recipients, flattened with more than one, "dir" or
/// "ECDH-ES" beside another recipient (each fixes the content key itself),
/// an unprotected or recipient header that is not an object (or null), a
/// name in two of the headers, "zip" outside the protected header, "enc"
/// in a recipient header, an "alg" or "enc" member whose value is not the
/// algorithm's name, a member that is not valid UTF-8; a recipient's key
/// refused as jwt::encrypt refuses it, with jwt::encrypt's code.
template <typename Recipients, typename... Params>
std::string encrypt_json(string_view plaintext, const Recipients& recipients, std::error_code& ec,
                         Params&&... params);

/// encrypt_json without the error-code argument throws EncryptionError.
template <typename Recipients, typename... Params>
std::string encrypt_json(string_view plaintext, const Recipients& recipients, Params&&... params);

/// decrypt_json opens an encrypted token in either JSON serialization for
/// the first recipient that opens (see the file comment for the policy).
/// Parameters: jwt::decrypt's. The result carries the recipient's index
/// (recipient()), its algorithm, the protected header (header()), the
/// shared unprotected header, the recipient's header and the decoded aad.
///
/// Order of checks, the first failure ending the call:
///   1. longer than the allowed size              DecodeErrc::TokenTooLarge
///   2. not a JSON object, a repeated name, past  JweErrc::Malformed
///      the limits' nesting or width, more than
///      max_jwe_json_recipients, a member of the
///      wrong type or not canonical Base64URL,
///      no "ciphertext", "recipients" beside
///      "header" or "encrypted_key", or empty; a
///      recipient whose joined header repeats a
///      name or lacks "alg" or "enc" strings;
///      "enc" or "zip" in a recipient header,
///      "zip" in the unprotected one
///   3. the token's "enc", "crit", "zip"          jwt::decrypt's codes
///   4. each recipient's "alg" and key, in order  jwt::decrypt's codes
///      (one recipient), NoRecipient (more)
///   5. unwrapping and decrypting                 JweErrc::DecryptionFailed
///   6. inflating                                 JweErrc::DecompressionFailed
template <typename... Params>
jwe decrypt_json(string_view text, std::error_code& ec, Params&&... params);

/// decrypt_json without the error-code argument throws DecryptionError
/// (with code()) where the form above sets `ec`, as jwt::decrypt does.
template <typename... Params>
jwe decrypt_json(string_view text, Params&&... params);

} // namespace jwt

#include <jwt/impl/jwe_json.ipp>

#endif // JWT_JWE_JSON_HPP
