// jwt/jws_json.hpp - the JWS JSON serialization (RFC 7515 section 7.2):
// jwt::sign_jws_json and jwt::verify_jws_json.
//
// One payload, one or more signatures, each with its own protected header
// (Base64URL JSON, signed) and unprotected header (a JSON object, not
// signed). The flattened form carries one signature at the top level; the
// general form lists them under "signatures".
//
//   std::error_code ec;
//   const std::vector<jwt::jws_signer> signers = {
//       {"ES256", es_key, "", {{"kid", "e1"}}, {}},
//       {"HS256", jwt::key(), "secret", {}, {{"kid", "h1"}}}};
//   const std::string text =
//       jwt::sign_jws_json(bytes, signers, jwt::jws_json_form::general, ec);
//   const jwt::jws_json_result got = jwt::verify_jws_json(
//       text, ec, jwt::params::algorithms({"ES256"}), jwt::params::key(es_public));
//   if (!ec) { ... got.payload, got.index (0 here), got.header ... }
//
// Detached and unencoded: {"HS256", jwt::key(), "secret", {{"b64", false}},
// {}} signs the content itself, and jwt::jws_json_options{form, true}
// leaves the "payload" member out (verify with params::detached_payload).
#ifndef JWT_JWS_JSON_HPP
#define JWT_JWS_JSON_HPP

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/jws.hpp>
#include <jwt/key.hpp>
#include <jwt/parameters.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// jws_json_form names the two JSON serializations of a JWS.
enum class jws_json_form {
  /// One signature: "protected", "header" and "signature" at the top level.
  flattened,
  /// Any number of signatures (at least one) in the "signatures" array.
  general,
};

/// jws_json_options is how sign_jws_json lays out its text: the form, and
/// whether the "payload" member is left out (detached content, which the
/// verifier supplies with params::detached_payload).
struct jws_json_options {
  /// flattened (one signer) or general.
  jws_json_form form = jws_json_form::general;
  /// No "payload" member. Default false.
  bool detached = false;
};

/// max_jws_json_signatures is the most signatures that verify_jws_json
/// reads and sign_jws_json writes; a JWS with more is refused before any
/// signature is checked.
constexpr std::size_t max_jws_json_signatures = 100;

/// jws_signer is one signature to make: its algorithm, its key (a parsed
/// jwt::key, or the key text when `key` is empty) and its header members.
///
/// "alg" stands in the protected header, unless the unprotected members
/// name it (with the signer's algorithm as its value): then it stands
/// there, and a signer with no other protected member gets no "protected"
/// member at all (the signature is over "." payload). A protected "b64":
/// false signs the content unencoded and writes "b64": false and
/// "crit": ["b64"] into that protected header; "b64": true is the default
/// and is written as nothing.
struct jws_signer {
  /// The algorithm name ("RS256", "EdDSA" ...); "none" is refused.
  std::string algorithm;
  /// The signing key; when empty, `secret` is the key text.
  jwt::key key;
  /// The key text (HMAC secret or PEM), read when `key` is empty.
  std::string secret;
  /// Members of the protected header (an object, or null for none, as `{}`
  /// gives); "alg" and "crit" are skipped ("alg" is the signer's algorithm),
  /// "b64" must be a boolean, a "typ" that is not a string is skipped.
  nlohmann::json protected_members = nlohmann::json::object();
  /// Members of the unprotected header (an object, or null for none);
  /// "crit" is skipped, "alg" places the algorithm here, "b64" is refused.
  nlohmann::json unprotected_members = nlohmann::json::object();
};

/// jws_json_result is a verified JWS JSON serialization: the payload and
/// the signature that verified.
struct jws_json_result {
  /// The signed content, byte for byte (or the detached content).
  std::string payload;
  /// The index of the signature that verified ("signatures" order; 0 for
  /// the flattened form). With params::all_signatures(true), the last one.
  std::size_t index = 0;
  /// The protected and unprotected members together, "alg" as algo().
  jwt_header header;
  /// The decoded protected header of that signature, as received (an
  /// empty object when there was none).
  nlohmann::json protected_header = nlohmann::json::object();
  /// The unprotected header of that signature (an empty object when none).
  nlohmann::json unprotected_header = nlohmann::json::object();
};

namespace detail {

/// all_signatures_param says whether verify_jws_json requires every
/// signature to verify (true) or one (false, the default).
struct all_signatures_param {
  /// all_signatures_param holds `v`.
  constexpr explicit all_signatures_param(bool v) noexcept : all_(v) {}
  /// get returns the setting.
  constexpr bool get() const noexcept { return all_; }
  /// The setting.
  bool all_;
};

} // namespace detail

namespace params {

/// all_signatures(true) makes verify_jws_json require that every signature
/// of the JWS has an allowed algorithm and verifies under the supplied key.
constexpr ::jwt::detail::all_signatures_param all_signatures(bool v) noexcept {
  return ::jwt::detail::all_signatures_param(v);
}

} // namespace params

/// sign_jws_json signs `payload` (any bytes) once per signer of `signers`
/// (any range of jws_signer: std::vector, std::array ...) and returns the
/// JSON serialization laid out as `options` say, or "" with `ec` set.
///
/// Each protected header renders as sign_jws renders its header (members in
/// ascending byte order, no "typ" unless given); each signature is the
/// compact form's over protected segment "." Base64URL(payload), or "."
/// the payload itself when the signers ask "b64": false. The "payload"
/// member is that same text (so with "b64": false the content must be
/// valid UTF-8 unless detached). The JSON text is compact, members in
/// ascending byte order of their names; a signer whose unprotected members
/// are empty gets no "header" member.
///
/// Failures, with an empty result:
///   no signer, flattened with more than one, AlgorithmErrc::SigningErr
///     more than max_jws_json_signatures,
///     members neither objects nor null, a name
///     in both of one signer's headers, a
///     protected "b64" that is not a boolean or
///     that the signers do not all agree on, an
///     unprotected "b64" or an unprotected
///     "alg" that is not the algorithm's name, a
///     member or a "b64": false payload that is
///     not valid UTF-8
///   a signer's algorithm or key refused      sign_jws's code for it
template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers,
                          const jws_json_options& options, std::error_code& ec);

/// sign_jws_json without the error-code argument throws SigningError.
template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers,
                          const jws_json_options& options);

/// sign_jws_json in `form`, with the "payload" member.
template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers, jws_json_form form,
                          std::error_code& ec);

/// sign_jws_json in `form`, with the "payload" member; throws SigningError.
template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers, jws_json_form form);

/// verify_jws_json checks a JWS in either JSON serialization and returns its
/// payload and the signature that verified.
///
/// Holders: verify_jws's (params::algorithms, the key holders,
/// params::max_size, params::typ, params::typ_optional,
/// params::detached_payload) and params::all_signatures.
///
/// Policy: the JWS verifies when at least one signature with an allowed
/// algorithm verifies under the supplied key (with all_signatures(true):
/// every signature). "alg" and "kid" may stand in either header of a
/// signature. "b64" (RFC 7797) is read as verify_jws reads it, from the
/// protected header only: with "b64": false the "payload" member (still a
/// JSON string) is the content itself, and so is the detached content in
/// the signing input; every signature must say the same "b64".
///
/// Order of checks; the first failure ends the call. Steps 1 to 5 look at
/// every signature before any is checked:
///   1. empty allowed list                        DecodeErrc::EmptyAlgorithmList
///   2. longer than params::max_size              DecodeErrc::TokenTooLarge
///   3. not JSON, nested deeper than the library  DecodeErrc::JsonParseFailed
///      bounds, or a repeated member name in the
///      text or in a protected header
///   4. not an object; "signatures" beside a      DecodeErrc::SignatureFormatError
///      top-level "protected", "header" or
///      "signature"; "signatures" not an array,
///      empty, or longer than
///      max_jws_json_signatures; a signature
///      that is not an object, without a
///      non-empty "signature" string or without
///      a header; "protected" not a string,
///      "header" not an object, "payload" not a
///      string; a name in both headers;
///      signatures that differ in "b64"
///   5. a protected or signature text that is     DecodeErrc::SegmentNotCanonical
///      not canonical unpadded Base64URL
///      a protected header that is not an object  DecodeErrc::AlgorithmHeaderMissing
///      "crit" or "b64" in an unprotected header  DecodeErrc::CritHeaderInvalid
///      the headers together, as verify_jws       verify_jws's step 4 codes
///      reads a header
///   6. "payload" and params::detached_payload    DecodeErrc::DetachedPayloadConflict
///      no payload (absent or "") and no          DecodeErrc::DetachedPayloadMissing
///      params::detached_payload
///   7. no signature with an allowed algorithm    VerificationErrc::InvalidAlgorithm
///      (all_signatures: any signature without)
///   8. the key and the signature, in order: the  verify_jws's step 9 codes
///      first failure when none verifies (with
///      all_signatures: the first failure)
///   9. a payload that is not canonical Base64URL DecodeErrc::SegmentNotCanonical
///      (unless "b64" is false)
/// The throwing form throws as verify_jws's throwing form does.
template <typename... Args>
jws_json_result verify_jws_json(string_view text, std::error_code& ec, Args&&... args);

/// verify_jws_json without the error-code argument throws DecodeError or
/// VerificationError where the form above sets `ec`.
template <typename... Args>
jws_json_result verify_jws_json(string_view text, Args&&... args);

} // namespace jwt

#include <jwt/impl/jws_json.ipp>

#endif // JWT_JWS_JSON_HPP
