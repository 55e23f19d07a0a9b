// jwt/dpop.hpp - DPoP proofs (RFC 9449): jwt::dpop::make_proof,
// jwt::dpop::verify_proof and jwt::dpop::bound.
//
// A DPoP proof is a JWT that a client signs for one HTTP request with a key
// of its own, whose public JWK travels in the proof's header. The server
// checks the proof, learns the key's thumbprint, and checks that the access
// token is bound to that thumbprint ("cnf": {"jkt": ...}):
//
//   // client
//   std::error_code ec;
//   const std::string proof = jwt::dpop::make_proof(client_key, "POST",
//                                                   "https://server.example.com/token", ec);
//   // server
//   jwt::dpop::expectations want;
//   want.htm = "POST";
//   want.htu = "https://server.example.com/token";
//   want.replay = &cache;                       // a jwt::memory_replay_cache
//   const std::string jkt = jwt::dpop::verify_proof(proof, want, ec);
//   if (!ec && jwt::dpop::bound(access_token_claims, jkt)) { ... }
#ifndef JWT_DPOP_HPP
#define JWT_DPOP_HPP

#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/condition.hpp>
#include <jwt/config.hpp>
#include <jwt/key.hpp>
#include <jwt/memory_replay_cache.hpp>
#include <jwt/payload.hpp>
#include <jwt/replay_cache.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// DpopErrc: the refusals of DPoP proofs (category "dpop"). Each code's
/// jwt::condition is given in brackets.
enum class DpopErrc {
  /// make_proof was given an HMAC secret: a proof's key must be asymmetric,
  /// since its public half travels in the proof [key_unusable].
  SymmetricKey = 1,
  /// The expected algorithms hold one that is not asymmetric (HS*, none) or
  /// not known to the library; make_proof's options.algorithm likewise
  /// [algorithm_refused].
  AlgorithmNotAsymmetric,
  /// The proof's "typ" is not exactly "dpop+jwt" (absent, "JWT",
  /// "DPoP+JWT", "application/dpop+jwt") [malformed].
  TypeInvalid,
  /// The header has no "jwk" member, or one that is not an object [malformed].
  JwkMissing,
  /// The header's "jwk" holds a private or secret member ("d", "p", "q",
  /// "dp", "dq", "qi", "oth", "k"), so it is no public key [key_unusable].
  JwkPrivate,
  /// The header's "jwk" is no key the library reads (jwt::key::from_jwk
  /// refuses it) [key_unusable].
  JwkInvalid,
  /// The proof's "alg" does not fit the header's key (ES256 with an RSA
  /// key, ES384 with a P-256 key), or the key's own "alg" names another
  /// one; for make_proof also a key that no JWK form holds (an RSA-PSS key,
  /// an EC key on another curve) [algorithm_refused].
  KeyAlgorithmMismatch,
  /// The payload is not a JSON object [malformed].
  ClaimsInvalid,
  /// "htm" is absent or differs from the request's method (compared
  /// exactly, letter case included) [claim_refused].
  HtmMismatch,
  /// "htu" is absent, is no absolute http(s) URI, or names another URI than
  /// the request's once both are normalised (see verify_proof) [claim_refused].
  HtuMismatch,
  /// "iat" is absent, not a number, or outside the window around the
  /// verifier's clock [claim_refused].
  IatOutOfWindow,
  /// An access token is expected and "ath" is absent or is not the
  /// Base64URL SHA-256 of it [claim_refused].
  AthMismatch,
  /// A nonce is expected and "nonce" is absent or differs [claim_refused].
  NonceMismatch,
  /// "jti" is absent, not a string, or empty [claim_refused].
  JtiMissing,
  /// The replay cache has seen the proof's "jti" [claim_refused].
  JtiReplayed,
};

/// make_error_code gives the std::error_code of a DpopErrc, category "dpop".
JWT_DECL std::error_code make_error_code(DpopErrc err) noexcept;
/// get_dpop_category gives the category of DpopErrc, named "dpop".
JWT_DECL const std::error_category& get_dpop_category() noexcept;

} // namespace jwt

namespace std {
template <>
struct is_error_code_enum<jwt::DpopErrc> : true_type {};
} // namespace std

namespace jwt {
namespace dpop {

/// clock_function gives the time a proof is made or checked at; an empty
/// one is std::chrono::system_clock::now.
using clock_function = std::function<std::chrono::system_clock::time_point()>;

/// proof_options are make_proof's optional parts.
struct proof_options {
  /// algorithm signs the proof; UNKN takes the key's default: the key's own
  /// "alg" when a JWK binds it, else RS256 for RSA, ES256, ES384, ES512 or
  /// ES256K by the curve, EdDSA for Ed25519 and Ed448.
  algorithm alg = algorithm::UNKN;
  /// access_token, when not empty, adds "ath": the Base64URL SHA-256 of it.
  std::string access_token;
  /// nonce, when not empty, adds "nonce" with this value.
  std::string nonce;
  /// clock gives "iat".
  clock_function clock;
};

/// make_proof returns a proof for a request with method `htm` to URI `htu`,
/// or "" with `ec` set. The header holds "typ": "dpop+jwt", "alg", and
/// "jwk": the key's public JWK (jwt::key::to_jwk() without private members:
/// "kty", the public members, and "kid" and "alg" when the key has them).
/// The claims: "jti" (16 random bytes from RAND_bytes as Base64URL), "htm"
/// and "htu" as given, "iat" (whole seconds of the clock), "ath" and
/// "nonce" as options ask.
///
/// Failures, with an empty result:
///   the empty key                          AlgorithmErrc::KeyNotFoundErr
///   an HMAC secret                         DpopErrc::SymmetricKey
///   options.alg HS*, none, TERM            DpopErrc::AlgorithmNotAsymmetric
///   a public key                           AlgorithmErrc::SigningErr
///   options.alg not fitting the key, or a  DpopErrc::KeyAlgorithmMismatch
///     key no JWK holds (an RSA-PSS key, an
///     EC key on another curve)
///   RAND_bytes fails, htm, htu or the      AlgorithmErrc::SigningErr
///     nonce not valid UTF-8
///   the key refuses                        the key's AlgorithmErrc
JWT_DECL std::string make_proof(const key& k, string_view htm, string_view htu, std::error_code& ec,
                                const proof_options& options = proof_options());

/// make_proof without the error-code argument throws SigningError (with
/// code()) where the form above sets `ec`.
JWT_DECL std::string make_proof(const key& k, string_view htm, string_view htu,
                                const proof_options& options = proof_options());

/// expectations are what verify_proof checks a proof against.
struct expectations {
  /// htm is the request's method ("GET", "POST").
  std::string htm;
  /// htu is the request's URI; its query and fragment are not compared.
  std::string htu;
  /// algorithms are the accepted algorithms; empty takes every asymmetric
  /// one (RS*, PS*, ES*, ES256K, EdDSA, Ed25519, Ed448). A list naming HS*,
  /// none or no algorithm of the library is refused whatever the proof
  /// (DpopErrc::AlgorithmNotAsymmetric): a proof's key is public, so an
  /// HMAC proof is worth nothing.
  std::vector<algorithm> algorithms;
  /// iat_window is how far "iat" may lie before or after the clock.
  std::chrono::seconds iat_window{60};
  /// access_token, when not empty, is the token presented with the proof:
  /// "ath" must be its Base64URL SHA-256.
  std::string access_token;
  /// nonce, when not empty, is the nonce the server gave: "nonce" must equal it.
  std::string nonce;
  /// replay, when not null, is asked whether "jti" is new, with the expiry
  /// "iat" + iat_window; it must outlive the call.
  replay_cache* replay = nullptr;
  /// clock is the verifier's time.
  clock_function clock;
};

/// verify_proof checks `proof` against `want` and returns the RFC 7638
/// thumbprint of the header's key, or "" with `ec` set to the first failure.
///
/// Order of checks:
///   1. want.algorithms holds HS*, none, or    DpopErrc::AlgorithmNotAsymmetric
///      an unknown algorithm
///   2. the compact form, the header, "alg"    as jwt::verify_jws reports them
///      in the accepted list, not none          (DecodeErrc, VerificationErrc::
///                                              InvalidAlgorithm ...)
///   3. "typ" exactly "dpop+jwt"               DpopErrc::TypeInvalid
///      no "crit"                              DecodeErrc::CritHeaderUnsupported
///   4. "jwk" an object                        DpopErrc::JwkMissing
///   5. no private member in "jwk"             DpopErrc::JwkPrivate
///   6. "jwk" a key from_jwk reads             DpopErrc::JwkInvalid
///   7. "alg" fitting that key                 DpopErrc::KeyAlgorithmMismatch
///   8. the signature under that key           AlgorithmErrc::VerificationErr
///   9. the payload a JSON object              DpopErrc::ClaimsInvalid
///  10. "htm", "htu", "iat", "ath" (with an    DpopErrc::HtmMismatch,
///      access token), "nonce" (with a nonce),  HtuMismatch, IatOutOfWindow,
///      "jti" present                           AthMismatch, NonceMismatch,
///                                              JtiMissing
///  11. "jti" new to want.replay               DpopErrc::JtiReplayed, or the
///                                              cache's own code
///
/// URI comparison ("htu"): both URIs are normalised as RFC 3986 section 6
/// describes (syntax- and scheme-based) and compared whole without query
/// and fragment: the scheme and host in lower case, the default port (80
/// for http, 443 for https) and an empty port dropped, an empty path read
/// as "/", percent-encoded unreserved characters decoded and the hex digits
/// of the others in upper case, "." and ".." segments removed. Only http
/// and https URIs with a host compare equal to anything. Path, userinfo and
/// everything else compare byte for byte.
///
/// The thumbprint is the SHA-256 of the "jwk" members RFC 7638 names, as
/// received: from_jwk accepts each in one spelling only, so it equals
/// key::thumbprint() of the key (and jose's calculateJwkThumbprint).
/// A proof refused at any step leaves the replay cache untouched.
///
/// The error-code form never throws (std::bad_alloc, and what the replay
/// cache or the clock throw, aside).
JWT_DECL std::string verify_proof(string_view proof, const expectations& want, std::error_code& ec);

/// @{
/// bound tells whether access-token claims hold "cnf": {"jkt": thumbprint}
/// with exactly `thumbprint` (compared in constant time); false for an
/// empty thumbprint.
JWT_DECL bool bound(const nlohmann::json& access_token_claims, string_view thumbprint) noexcept;
JWT_DECL bool bound(const jwt_payload& access_token_claims, string_view thumbprint) noexcept;
/// @}

/// normalise_uri gives the form of `uri` that verify_proof compares (see
/// there), without query and fragment; "" for a URI that is not an absolute
/// http or https URI with a host.
JWT_DECL std::string normalise_uri(string_view uri);

} // namespace dpop
} // namespace jwt

#include <jwt/impl/dpop.ipp>
#include <jwt/impl/dpop_errc.ipp>
#include <jwt/impl/dpop_uri.ipp>

#endif // JWT_DPOP_HPP
