// jwt/jws.hpp - JWS of any payload: jwt::sign_jws and jwt::verify_jws.
//
// A JWS (RFC 7515) signs bytes, not claims: the payload is any sequence of
// bytes (NUL bytes, invalid UTF-8 and the empty payload included), and the
// header carries no "typ" unless the caller gives one. The compact form is
// header.payload.signature; with params::detached(true) the payload segment
// is left out (header..signature, RFC 7515 appendix F) and the recipient
// passes the content as params::detached_payload; with params::b64(false)
// the payload is signed and carried as it is, unencoded (RFC 7797).
//
//   std::error_code ec;
//   const std::string token = jwt::sign_jws(bytes, ec, jwt::params::algorithm("ES256"),
//                                           jwt::params::key(private_key),
//                                           jwt::params::headers({{"kid", "k1"}}));
//   const jwt::jws got = jwt::verify_jws(token, ec, jwt::params::algorithms({"ES256"}),
//                                        jwt::params::key(public_key));
//   if (!ec) { ... got.payload holds the bytes, got.header the verified header ... }
#ifndef JWT_JWS_HPP
#define JWT_JWS_HPP

#include <string>
#include <system_error>

#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/decode.ipp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/key.hpp>
#include <jwt/parameters.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// jws is a verified JWS: its protected header and its payload bytes.
struct jws {
  /// header is the token's decoded header: "alg" as algo(), every other
  /// member as received ("kid", "cty", "b64", "crit", private names).
  jwt_header header;
  /// payload is the signed content, byte for byte: the decoded payload
  /// segment, the unencoded one as it is, or the detached content.
  std::string payload;
};

/// sign_jws signs `payload` (any bytes) and returns the compact JWS, or ""
/// with `ec` set.
///
/// Holders, in any order, a later one replacing an earlier one of the same
/// kind:
///   params::algorithm         the signing algorithm (required; none is refused)
///   params::secret, params::key, params::signer
///                             the key text, a parsed jwt::key or an external
///                             signer (jwt/signer.hpp; one kind: the last wins)
///   params::verify_with       a public key the signature must verify with
///                             before the token is returned (any key source)
///   params::headers           header members: "kid", "cty", "typ" and others;
///                             "alg" is skipped. The header holds no "typ"
///                             unless one is given here.
///   params::detached(true)    header..signature: the payload left out
///   params::b64(false)        "b64": false and "crit": ["b64"] written, the
///                             payload signed and carried unencoded (RFC 7797)
/// "b64" and "crit" are params::b64's: with b64(false) they are written as
/// above, otherwise a "b64" or "crit" given through params::headers is
/// dropped, so that every token says how its payload is encoded. Any other
/// holder is refused at compile time.
///
/// The header renders as jwt_header renders (members in ascending byte
/// order of their names, so {"alg":"RS256","kid":"k1"}); the signing input
/// is the header segment, ".", and the payload's Base64URL text, or with
/// b64(false) the payload bytes as they are.
///
/// Failures, with an empty result:
///   algorithm without signer (unknown name)  AlgorithmErrc::UnsupportedAlgorithm
///   algorithm none                           AlgorithmErrc::NoneAlgorithmUsed
///   no key                                   AlgorithmErrc::KeyNotFoundErr
///   b64(false), not detached, and the        DecodeErrc::UnencodedPayloadHasDot
///     payload holds a "." (a compact token
///     could not be split)
///   a header member that is not valid UTF-8  AlgorithmErrc::SigningErr
///   the key refuses (jwt::key::sign)         the key's AlgorithmErrc
///   the signer fails, or its signature is    the signer's code, or
///     not one of the algorithm (signer::sign)  AlgorithmErrc::SignerOutputInvalid
///   params::verify_with: the signature does  AlgorithmErrc::SignerOutputUnverified
///     not verify; the key cannot verify the  AlgorithmErrc::InvalidKeyErr
///     algorithm
template <typename... Args>
std::string sign_jws(string_view payload, std::error_code& ec, Args&&... args);

/// sign_jws without the error-code argument throws SigningError (with
/// code()) where the form above sets `ec`, as jwt_object::signature() does.
template <typename... Args>
std::string sign_jws(string_view payload, Args&&... args);

/// verify_jws checks a compact JWS and returns its header and payload.
///
/// Holders, in any order (jwt/parameters.hpp documents each):
///   params::algorithms        the accepted algorithms (required: without it,
///                             or with an empty list, EmptyAlgorithmList)
///   params::secret, params::key, params::keys, params::key_resolver
///                             the key, as for jwt::decode (one kind: the last wins)
///   params::max_size(bytes)   the longest token text read (a detached
///                             content is not counted)
///   params::typ               the accepted "typ" values; a header without
///                             "typ" is then refused unless typ_optional(true)
///   params::typ_optional      a header without "typ" accepted under params::typ
///   params::detached_payload  the content of a detached token
/// Claim-check holders (verify, leeway, issuer, aud, sub, require, now,
/// clock, check_iat, max_age ...), headers, nbf and payload are refused at
/// compile time: a JWS carries bytes, not claims.
///
/// Type policy: without params::typ, "typ" is not required and any string
/// value is accepted (as jose's compactVerify does); a "typ" that is not a
/// string is refused (TypeMismatch). With params::typ, the header is checked
/// as jwt::decode checks it (jwt::typ_policy).
///
/// Extensions: "b64" (RFC 7797) is the one extension understood. It must be
/// a boolean listed in "crit"; false means that the payload segment (or the
/// detached content) is the payload as it is and is signed as it is. Any
/// other name in "crit" is refused as jwt::decode refuses it
/// (CritHeaderUnsupported, or CritHeaderInvalid for a malformed list), and
/// so are "b64" outside "crit", "b64" listed in "crit" but absent, and a
/// "b64" that is not a boolean (CritHeaderInvalid). jwt::decode refuses
/// every token with "crit": ["b64"].
///
/// Order of checks, as jwt::decode's (jwt/jwt.hpp); the first failure is
/// stored in ec and ends the call:
///   1. empty allowed list                      DecodeErrc::EmptyAlgorithmList
///   2. longer than params::max_size            DecodeErrc::TokenTooLarge
///   3. fewer than two "."                      DecodeErrc::SignatureFormatError
///   4. header segment not canonical unpadded   DecodeErrc::SegmentNotCanonical
///      Base64URL
///      header segment rejected                 the header decoder's DecodeErrc under
///                                              the type policy above, CritHeaderInvalid
///                                              and CritHeaderUnsupported as above
///   -- the result now holds the decoded header --
///   5. a third "." or an empty signature       DecodeErrc::SignatureFormatError
///   6. algorithm not in the allowed list       VerificationErrc::InvalidAlgorithm
///   7. algorithm none                          AlgorithmErrc::NoneAlgorithmUsed
///   8. a payload segment and a detached        DecodeErrc::DetachedPayloadConflict
///      payload; an empty payload segment and   DecodeErrc::DetachedPayloadMissing
///      none (the empty payload, too, is
///      verified as detached content "")
///   9. the key and the signature               as jwt::decode's steps 8 to 9
///  10. an encoded payload segment that is not  DecodeErrc::SegmentNotCanonical
///      canonical unpadded Base64URL
///   -- the result now holds the payload too --
/// Nothing of the payload is read before the signature holds: the signature
/// is checked over the segment's text (or the content) as it stands. The
/// throwing form throws what jwt::decode's throwing form throws for the
/// same code: VerificationError for VerificationErrc, AlgorithmErrc and
/// KeyErrc, DecodeError for DecodeErrc. No token text makes the error-code
/// form throw (std::bad_alloc, MemoryAllocationException and what a
/// key_resolver throws aside).
template <typename... Args>
jws verify_jws(string_view token, std::error_code& ec, Args&&... args);

/// verify_jws without the error-code argument throws DecodeError or
/// VerificationError where the form above sets `ec`.
template <typename... Args>
jws verify_jws(string_view token, Args&&... args);

} // namespace jwt

#include <jwt/impl/jws.ipp>

#endif // JWT_JWS_HPP
