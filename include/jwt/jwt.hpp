// jwt/jwt.hpp - the one header users include.
//
// It brings the whole library, one header per part, and declares jwt::decode:
//   jwt/config.hpp            JWT_DECL: header-only or separately compiled definitions
//   jwt/string_view.hpp       the text view, and the ASCII case folding
//   jwt/base64.hpp            the Base64URL codec
//   jwt/error_codes.hpp       the error codes and exceptions
//   jwt/condition.hpp         the error conditions: codes grouped by what a caller does
//   jwt/openssl.hpp           owning pointers for the OpenSSL objects
//   jwt/algorithm.hpp         the algorithm table and digest selectors
//   jwt/signers.hpp           HMACSign and PEMSign, the signers over key text
//   jwt/crypto_context.hpp    the OpenSSL library context and property query of a key
//   jwt/key.hpp               parsed keys (jwt::key), the one object that signs
//   jwt/jwk.hpp               JWK Sets (jwt::key_set): keys chosen by "kid" and algorithm
//   jwt/jwks_cache.hpp        a JWK Set kept fresh from a fetch function
//   jwt/numeric_date.hpp      time points as whole seconds since 1970
//   jwt/parameter_holders.hpp the holder types of the named parameters
//   jwt/parameters.hpp        the named parameters (jwt::params)
//   jwt/json.hpp              the JSON text of header and payload (serialisation, nesting)
//   jwt/header.hpp            jwt_header, the first segment: "alg", "typ" and other members
//   jwt/payload.hpp           jwt_payload, the second segment: the claims
//   jwt/signature.hpp         jwt_signature, which picks the signer for the header's
//                             algorithm and builds the compact token
//   jwt/token.hpp             jwt_object, one token: header, payload and the key that signs it
//   jwt/verifier.hpp          jwt::verifier, decode's parameters made once for many tokens
//   jwt/jws.hpp               sign_jws and verify_jws: a JWS of any payload, detached
//                             or unencoded ("b64": false)
//   jwt/jws_json.hpp          sign_jws_json and verify_jws_json: the JWS JSON
//                             serialization, flattened and general
//   jwt/ecdsa_der.hpp         ECDSA signatures between DER and a token's r || s
//   jwt/signer.hpp            external signers (jwt::signer, jwt::async_signer):
//                             keys held by a key service or an HSM
//   jwt/jws_stream.hpp        jws_sign_stream and jws_verify_stream: a detached
//                             JWS over content given in parts
//   jwt/failure.hpp           jwt::failure, the record of why a token was refused
//                             (params::explain)
//   jwt/limits.hpp            jwt::limits, the sizes a verifier reads at most
//                             (params::limits)
//   jwt/dangerous.hpp         jwt::dangerous::decode_unverified: header and claims
//                             with no checks, for routing only
//   jwt/profiles.hpp          token profiles: access, ID, logout and security event
//                             tokens checked by one parameter
//   jwt/replay_cache.hpp      jwt::replay_cache, the interface of a store of used token ids
//   jwt/memory_replay_cache.hpp  the replay cache of one process: sharded and bounded
//   jwt/dpop.hpp              DPoP proofs: make_proof, verify_proof, bound
//   jwt/jwe.hpp               encrypted tokens: jwt::encrypt and jwt::decrypt
//   jwt/jwe_algorithm.hpp     their algorithm tables: key management and
//                             content encryption
//   jwt/jwe_error.hpp         their codes (JweErrc) and exceptions
//   jwt/jwe_parameters.hpp    their named parameters
//   jwt/jwe_json.hpp          encrypt_json and decrypt_json: the JWE JSON
//                             serializations, flattened and general
// Not brought by this header: jwt/src.hpp, the definitions for separate
// compilation, included by one source file of a program that defines
// JWT_SEPARATE_COMPILATION (jwt/config.hpp); and jwt/http.hpp, the HTTPS
// fetcher of JWK Sets over libcurl (CMake target jwt::http); and
// jwt/redis_replay_cache.hpp, the replay cache in Redis over hiredis (CMake
// target jwt::redis); and jwt/jwe_zip.hpp, compressed encrypted tokens over
// zlib (CMake target jwt::zip).
// The inline definitions are in jwt/impl/; decode's steps in impl/decode.ipp,
// its settings in impl/decode_params.ipp and its claim checks in
// impl/claims.ipp.
//
//   jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret("key"),
//                       jwt::params::payload({{"sub", "admin"}})};
//   obj.add_claim("iss", "example.org").add_claim("exp", std::chrono::system_clock::now());
//   std::string token = obj.signature();  // throws SigningError on failure
#ifndef JWT_JWT_HPP
#define JWT_JWT_HPP

#include <system_error>

#include <jwt/algorithm.hpp>
#include <jwt/base64.hpp>
#include <jwt/condition.hpp>
#include <jwt/ecdsa_der.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/json.hpp>
#include <jwt/jwk.hpp>
#include <jwt/jwks_cache.hpp>
#include <jwt/key.hpp>
#include <jwt/memory_replay_cache.hpp>
#include <jwt/parameters.hpp>
#include <jwt/payload.hpp>
#include <jwt/signature.hpp>
#include <jwt/signer.hpp>
#include <jwt/string_view.hpp>
#include <jwt/token.hpp>

namespace jwt {

/// decode takes a received compact token, the algorithms the caller
/// accepts and named parameters, and returns a jwt_object filled from the token:
///
///   std::error_code ec;
///   auto obj = jwt::decode(token, jwt::params::algorithms({"HS256"}), ec,
///                          jwt::params::secret(key), jwt::params::issuer("auth.example"),
///                          jwt::params::leeway(30));
///   if (ec) { ... obj holds what was decoded before the failure ... }
///
/// Holders accepted after ec, in any order, a later one replacing an earlier one
/// of the same kind (jwt/parameters.hpp documents each):
///   params::secret, params::key,        the key: HMAC secret bytes or PEM public key
///   params::keys, params::key_resolver  text, a parsed jwt::key, a jwt::key_set or
///                                       jwt::jwks_cache to select from by the header's
///                                       "kid", or a function that gives the key for the
///                                       header (one kind: the last wins)
///   params::verify(false)               skip the claim checks
///   params::leeway(seconds or duration) widen the time checks (exp, nbf, iat)
///   params::issuer, params::issuers     the accepted "iss" values (one kind)
///   params::aud, params::audiences      the accepted "aud" values (one kind)
///   params::strict_aud(true)            refuse "aud" when no audience is expected
///   params::sub                         the expected "sub"
///   params::require({...})              claims that must be present
///   params::check_iat, params::max_age  "iat" not in the future; not too old (one kind)
///   params::now, params::clock          the time of the checks (one kind)
///   params::max_size(bytes)             the longest token read
///   params::typ_optional                a header without "typ" accepted (default false)
///   params::typ                         the accepted "typ" values (default "JWT"; see
///                                       jwt::typ_policy)
///   jwt::profiles::access_token, ...    a token profile: issuer, audience, "typ",
///                                       required claims and rules (jwt/profiles.hpp)
///   params::replay_cache                the cache that refuses a "jti" used before
///                                       (jwt/replay_cache.hpp)
///   params::decryption_key(s)           open a nested token first: an encrypted
///                                       token whose content is the signed one, with
///                                       params::key_managements, content_encryptions,
///                                       max_pbes2_count, allow_zip, require_encryption
///                                       and decrypted_header (jwt/impl/jwe_nested.ipp)
/// Any other holder is refused at compile time, params::headers and
/// params::nbf included: they set members of a token being made.
/// jwt::verifier (jwt/verifier.hpp) takes the same parameters once for many
/// tokens, with the same results.
///
/// Order of checks; the first failure is stored in ec and ends the call:
///   0. with a decryption holder, after steps 1 and 2: not five segments
///      (unless require_encryption(false))      JweErrc::Malformed
///      jwt::decrypt's order of checks          its codes (jwt/jwe.hpp)
///      "cty" not "JWT"                         JweErrc::NotNested
///      then the steps below on the content
///   1. empty allowed list                      DecodeErrc::EmptyAlgorithmList
///   2. longer than params::max_size            DecodeErrc::TokenTooLarge
///   3. fewer than two "."                      DecodeErrc::SignatureFormatError
///   4. header segment not canonical            DecodeErrc::SegmentNotCanonical
///      header segment rejected                 the header decoder's DecodeErrc
///                                              (UnsupportedAlgorithm for an unknown "alg",
///                                              TypeHeaderMissing and TypeMismatch for "typ"
///                                              under the typ parameters, CritHeaderInvalid
///                                              and CritHeaderUnsupported for "crit")
///   -- the result now holds the decoded header --
///   5. signed token with a third "." or an
///      empty signature segment                 DecodeErrc::SignatureFormatError
///   6. algorithm not in the allowed list       VerificationErrc::InvalidAlgorithm
///      (also with verify(false))
///   7. algorithm none                          AlgorithmErrc::NoneAlgorithmUsed (the
///                                              result holds the payload too when it is
///                                              canonical and decodes; no claim is checked)
///   8. no key given                            DecodeErrc::KeyNotPresent
///   8b. with keys or key_resolver: no key chosen KeyErrc::KidNotFound (the "kid"
///      names no key of the set, or is not a string), KidAlgorithmMismatch
///      (the kid's key cannot verify the algorithm), NoKeyForAlgorithm (no
///      "kid", no key for the algorithm), AmbiguousKid, AmbiguousKey (two keys
///      fit: never a guess), KeySetUnavailable (a jwks_cache without a usable
///      set; its stats() say why), KeyNotResolved (the resolver gave the empty
///      key). A key's "alg" never widens the allowed list (step 6).
///   9. signature: the verifier's error code (AlgorithmErrc::VerificationErr for an
///      RSA or ECDSA mismatch, InvalidKeyErr for PEM text with HS*, KeyNotFoundErr
///      for an empty HMAC secret), or VerificationErrc::InvalidSignature for an
///      HMAC mismatch
///  10. payload segment not canonical           DecodeErrc::SegmentNotCanonical
///      payload segment rejected                the payload decoder's DecodeErrc
///   -- the result now holds the decoded payload too --
///  11. claim checks (skipped with verify(false)), in this order: required claims
///      (MissingClaim), "exp" (TokenExpired), "iss" (InvalidIssuer), "aud"
///      (InvalidAudience), "nbf" (ImmatureSignature), "sub" (InvalidSubject),
///      "iat" (InvalidIssuedAt, TokenTooOld); then a token profile's rules
///      (jwt/profiles.hpp: InvalidClaim, InvalidNonce and the codes above).
///  12. params::replay_cache (skipped with verify(false)): no "jti" string or
///      no "exp" (MissingClaim), the id used before (TokenReplayed), a cache
///      that cannot answer (ReplayCacheFull, ReplayCacheUnavailable). Only a
///      token that passed every other step is recorded.
/// Nothing of the payload is read before the signature has been checked: a
/// forged or altered token fails at step 9 whatever its claims (an expired
/// forgery is not "expired", and the expected issuer, audience or time window
/// cannot be probed without the key), its payload is never decoded, and the
/// returned object holds the header only. The returned object never holds the key.
/// A header or payload segment is read only in canonical unpadded Base64URL
/// (jwt::is_canonical_base64url), the one text of its bytes: "=" padding,
/// whitespace, "+" or "/", any other character outside the URL alphabet, a
/// lone final character or unused low bits set give SegmentNotCanonical,
/// even under a valid signature over that text, so one signed token never
/// reads as two claims sets. The header's form is checked first in step 4,
/// the payload's first in step 10, after the signature (a forged token with
/// such a payload fails at step 9). The signature segment's form is the
/// verifier's to judge (step 9).
/// The throwing form throws VerificationError for KeyErrc codes.
///
/// Claims are read from the payload's JSON with their types checked, so no token
/// text makes decode throw (only MemoryAllocationException, std::bad_alloc and
/// what a params::clock function throws can leave it):
///  - "exp", "nbf" and "iat" are NumericDates: any JSON number (negative,
///    fractional, beyond 64 bits). They are compared exactly with the whole
///    second of the check (params::now, a params::clock function called once, or
///    the system clock read once per call, truncated): nothing wraps, and
///    now + leeway or now - leeway saturates. A token is expired when
///    now > exp + leeway and immature when nbf > now + leeway, so exp + leeway ==
///    now and nbf == now + leeway are still valid, and exp 100.5 is valid at 100
///    and expired at 101. An "exp" that is not a number gives TokenExpired, an
///    "nbf" that is not a number ImmatureSignature. With check_iat or max_age,
///    "iat" must be a number no later than now + leeway (InvalidIssuedAt, also
///    when it is missing), and with max_age no earlier than now - max_age -
///    leeway (TokenTooOld).
///  - "iss" must be a string equal byte for byte to one accepted issuer;
///    missing or not a string gives InvalidIssuer. "sub" likewise (InvalidSubject).
///  - "aud" is a string equal byte for byte to an accepted audience, or a
///    non-empty array of strings of which one is accepted. Missing, another type,
///    an empty array or an array with a non-string element gives InvalidAudience.
///    With no audience expected "aud" is not looked at, unless strict_aud(true):
///    then a token carrying "aud" gets InvalidAudience (RFC 7519 section 4.1.3).
///  - params::require names claims that must be present with any value.
///  - Claim names are unique ignoring ASCII case (the payload refuses a token
///    holding both "exp" and "EXP" with DecodeErrc::DuplicateClaims), and the
///    claims are looked up ignoring case: "EXP" or "Exp" is read as the
///    expiry, "ISS" as the issuer, a required "sub" is found as "SUB", and so on.
///  - No other claim is checked.
///
/// Without the error-code argument decode throws instead: DecodeError for a
/// DecodeErrc, VerificationError (derived from DecodeError) for a
/// VerificationErrc or AlgorithmErrc; code() is the error code, what() its
/// message. A none token therefore always throws VerificationError
/// (NoneAlgorithmUsed) from this form; use the error-code form to read one.
template <typename SequenceT, typename... Args>
jwt_object decode(string_view enc_str, const params::detail::algorithms_param<SequenceT>& algos,
                  std::error_code& ec, Args&&... args);

/// decode without the error-code argument throws where the form above sets
/// `ec`: DecodeError for a DecodeErrc, VerificationError for a
/// VerificationErrc or AlgorithmErrc.
template <typename SequenceT, typename... Args>
jwt_object decode(string_view enc_str, const params::detail::algorithms_param<SequenceT>& algos,
                  Args&&... args);

} // namespace jwt

#include <jwt/impl/decode.ipp>

#include <jwt/dpop.hpp>
#include <jwt/jwe.hpp>
#include <jwt/jwe_json.hpp>
#include <jwt/jws.hpp>
#include <jwt/jws_json.hpp>
#include <jwt/jws_stream.hpp>
#include <jwt/verifier.hpp>

#include <jwt/dangerous.hpp>
#include <jwt/profiles.hpp>

#endif // JWT_JWT_HPP
