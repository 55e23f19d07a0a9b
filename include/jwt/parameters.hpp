// jwt/parameters.hpp - named parameters for token construction and decoding.
//
// Each function of jwt::params takes one plain value and returns a small
// holder of its own type (namespace jwt::params::detail). The receivers,
// jwt_object's constructor and jwt::decode, take holders in any order,
// recognise each by its type and apply them left to right:
//
//   jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret(key),
//                       jwt::params::payload({{"sub", "admin"}})};
//   auto dec = jwt::decode(token, jwt::params::algorithms({"HS256"}), ec,
//                          jwt::params::secret(key), jwt::params::leeway(30));
//
// Who takes which holder:
//   holder             jwt_object construction        decode and jwt::verifier
//   algorithm_param    sets the header's algorithm    -
//   secret_param       copies the key text            copies the key text
//   key_param          copies the parsed key          copies the parsed key
//   keys_param         -                              the key set to select from
//   cache_param        -                              the jwks_cache to select from
//   key_resolver_param -                              the function that gives the key
//   payload_param      adds every pair as a claim     -
//   headers_param      sets every header member       -
//   nbf_param          sets the "nbf" claim           -
//   algorithms_param   -                              the allowed list (fixed position)
//   verify_param       -                              claim checks on or off
//   leeway_param       -                              leeway of the time claims
//   issuer_param       -                              expected "iss"
//   audience_param     -                              expected "aud"
//   issuers_param      -                              accepted "iss" values (one kind with issuer)
//   audiences_param    -                              accepted "aud" values (one kind with aud)
//   strict_aud_param   -                              refuse "aud" when none is expected
//   subject_param      -                              expected "sub"
//   require_param      -                              claims that must be present
//   iat_param          -                              "iat" checks: check_iat, max_age
//   now_param          -                              the time of every check (one kind with clock)
//   clock_param        -                              a clock read once per call
//   max_size_param     -                              the longest token accepted
//   typ_optional_param -                              a header without "typ" accepted
//   typ_param          -                              the accepted "typ" values
//   profile_param      -                              a token profile (jwt/profiles.hpp)
//   replay_cache_param -                              the cache of used "jti" values
// jwt::sign_jws and jwt::verify_jws (jwt/jws.hpp) take their own share:
// sign_jws algorithm, secret, key, headers, detached_param, b64_param,
// signer_param and verify_with_param;
// verify_jws algorithms, secret, key, keys, cache, key_resolver, max_size,
// typ_optional, typ and detached_payload_param.
// A receiver refuses any other holder at compile time: decode refuses
// headers and nbf (a received token's members are checked, not set), and
// construction refuses the decode-only holders.
//
// The holder types, and what each owns, are in jwt/parameter_holders.hpp.
//
// The factory functions report no errors; copying text may throw std::bad_alloc.
#ifndef JWT_PARAMETERS_HPP
#define JWT_PARAMETERS_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/config.hpp>
#include <jwt/jwk.hpp>
#include <jwt/key.hpp>
#include <jwt/parameter_holders.hpp>
#include <jwt/string_view.hpp>

namespace jwt {
namespace params {

/// payload copies each (name, value) pair into an unordered map of strings,
/// exactly the characters of each view. A repeated name keeps its first value.
JWT_DECL detail::payload_param<std::unordered_map<std::string, std::string>>
payload(const std::initializer_list<std::pair<string_view, string_view>>& kargs);

/// payload over a mapping container of your own (std::map<std::string,
/// std::string>, std::map<string_view, string_view>, ...). An rvalue is moved
/// into the holder, an lvalue is copied.
template <typename MappingConcept>
detail::payload_param<std::decay_t<MappingConcept>> payload(MappingConcept&& mc);

/// secret views the key text; see the ownership note in jwt/parameter_holders.hpp.
JWT_DECL detail::secret_param secret(string_view sv) noexcept;

/// key holds a copy of a parsed key (jwt::key::secret, private_pem, public_pem).
JWT_DECL detail::key_param key(const ::jwt::key& k) noexcept;

/// keys selects the verification key from a key set by the token's header:
/// the key of the entry whose "kid" is the header's "kid" if it can verify
/// the token's algorithm, or without a "kid" the one key of the set that can
/// (see key_set::find). Refusals: KeyErrc::KidNotFound, KidAlgorithmMismatch,
/// NoKeyForAlgorithm, AmbiguousKid, AmbiguousKey. The set is copied (its
/// keys are shared).
JWT_DECL detail::keys_param keys(const ::jwt::key_set& set) noexcept;

/// keys over a jwks_cache: as for a set, with the cache's refetch for an
/// unknown kid, and KeyErrc::KeySetUnavailable when it has no usable set. The
/// cache is referred to, not copied: it must outlive the decode call.
JWT_DECL detail::cache_param keys(::jwt::jwks_cache& cache) noexcept;

/// key_resolver gives the verification key through `f`, called with the
/// token's decoded header (find_header("kid"), "x5t", "jku" ... as received)
/// once the header, the allowed list and the signature segment's form have
/// passed (steps 4 to 8 of the order of checks in jwt/jwt.hpp), before the
/// signature is checked with the key it gives; the payload and its claims
/// are read only after that, so a token whose claims fail still gets `f`
/// called, then the claim's code. The empty key from `f` refuses the token
/// with KeyErrc::KeyNotResolved; an exception from `f` leaves decode. The library never fetches
/// anything itself and never follows "jku", "x5u" or an embedded "jwk" header.
JWT_DECL detail::key_resolver_param
key_resolver(std::function<::jwt::key(const ::jwt::jwt_header& header)> f);

/// algorithm from a name (converted at once with str_to_alg) or from a value.
JWT_DECL detail::algorithm_param algorithm(string_view name) noexcept;
JWT_DECL detail::algorithm_param algorithm(::jwt::algorithm alg) noexcept;

/// headers copies each pair into a std::map; a repeated name keeps its first
/// value. Construction sets each as a header member (jwt_object's comment).
JWT_DECL detail::headers_param<std::map<std::string, std::string>>
headers(const std::initializer_list<std::pair<string_view, string_view>>& kargs);

/// headers over a JSON object, for values other than strings ("x5c" arrays,
/// a "jwk" object): construction sets each member of the object; a value
/// that is not an object sets nothing.
///
///   params::headers(nlohmann::json{{"kid", "k1"}, {"x5c", {"MIIB..."}}})
JWT_DECL detail::headers_param<nlohmann::json> headers(nlohmann::json members);

JWT_DECL detail::verify_param verify(bool v) noexcept;

/// leeway widens the time checks (exp, nbf, iat) by whole seconds. The
/// duration form truncates toward zero; a negative duration gives 0, one
/// beyond 2^32-1 seconds gives 2^32-1 seconds.
JWT_DECL detail::leeway_param leeway(std::uint32_t l) noexcept;
template <typename Rep, typename Period>
detail::leeway_param leeway(const std::chrono::duration<Rep, Period>& d) noexcept;

/// algorithms copies each name, in list order, duplicates kept.
JWT_DECL detail::algorithms_param<std::vector<std::string>>
algorithms(const std::initializer_list<string_view>& names);

/// algorithms over a sequence of names of your own (a std::vector<std::string>
/// built at run time, ...): moved in if an rvalue, else copied.
template <typename SequenceConcept>
detail::algorithms_param<std::decay_t<SequenceConcept>> algorithms(SequenceConcept&& seq);

/// aud: "aud" must be this string, or an array of strings holding it.
JWT_DECL detail::audience_param aud(string_view aud);
/// issuer: "iss" must be this string, byte for byte.
JWT_DECL detail::issuer_param issuer(string_view iss);

/// issuers: "iss" must be one of these strings. issuer(x) is issuers({x});
/// an empty list accepts no issuer at all (every token is refused with
/// VerificationErrc::InvalidIssuer).
JWT_DECL detail::issuers_param issuers(const std::initializer_list<string_view>& values);
template <typename SequenceConcept>
detail::issuers_param issuers(const SequenceConcept& values);

/// audiences: "aud" must be one of these strings, or an array of strings
/// holding one of them. aud(x) is audiences({x}); an empty list accepts none.
JWT_DECL detail::audiences_param audiences(const std::initializer_list<string_view>& values);
template <typename SequenceConcept>
detail::audiences_param audiences(const SequenceConcept& values);

/// strict_aud(true): a token that carries "aud" is refused
/// (VerificationErrc::InvalidAudience) when no audience is expected. Off by default.
JWT_DECL detail::strict_aud_param strict_aud(bool v) noexcept;

/// sub: "sub" must be this string, byte for byte (VerificationErrc::InvalidSubject).
JWT_DECL detail::subject_param sub(string_view sub);

/// require: each named claim must be present (found ignoring ASCII case, any
/// value); the first missing one gives VerificationErrc::MissingClaim.
JWT_DECL detail::require_param require(const std::initializer_list<string_view>& names);
template <typename SequenceConcept>
detail::require_param require(const SequenceConcept& names);

/// check_iat(true): "iat" must be a NumericDate no later than now + leeway
/// (VerificationErrc::InvalidIssuedAt otherwise, a missing "iat" included).
JWT_DECL detail::iat_param check_iat(bool v) noexcept;

/// max_age: check_iat(true), and "iat" no earlier than now - max_age - leeway
/// (VerificationErrc::TokenTooOld). Truncated to whole seconds; a negative
/// age is 0.
template <typename Rep, typename Period>
detail::iat_param max_age(const std::chrono::duration<Rep, Period>& age) noexcept;

/// now: every time check of the call is made at this time (truncated to
/// whole seconds) instead of the system clock's.
JWT_DECL detail::now_param now(std::chrono::system_clock::time_point tp) noexcept;

/// clock: the function is called once per call for the time of its checks
/// (with a jwt::verifier, once per verifier.decode, from any thread that
/// calls it). An empty function means the system clock.
JWT_DECL detail::clock_param
clock(std::function<std::chrono::system_clock::time_point()> f) noexcept;

/// max_size: a token longer than `bytes` is refused before anything is
/// decoded (DecodeErrc::TokenTooLarge). Without it any length is read.
JWT_DECL detail::max_size_param max_size(std::size_t bytes) noexcept;

/// nbf sets the "nbf" claim on construction (whole seconds, truncated toward
/// zero, like add_claim with a time point); decode does not take it.
JWT_DECL detail::nbf_param nbf(const std::chrono::system_clock::time_point tp) noexcept;
JWT_DECL detail::nbf_param nbf(std::uint64_t epoch) noexcept;

/// typ_optional(true) makes decode accept a signed token whose header has no
/// "typ"; a "typ" that is present is still checked. The default is false:
/// "typ" is required.
JWT_DECL detail::typ_optional_param typ_optional(bool optional) noexcept;

/// typ gives the "typ" values decode accepts, replacing the default "JWT":
/// typ({"JWT", "at+jwt"}). Values compare ignoring ASCII case, a leading
/// "application/" ignored (jwt::typ_policy). An empty list accepts "JWT".
JWT_DECL detail::typ_param typ(const std::initializer_list<string_view>& types);
/// typ over a sequence of texts of your own (a std::vector<std::string>, ...).
template <typename SequenceConcept,
          typename = decltype(std::begin(std::declval<const SequenceConcept&>()))>
detail::typ_param typ(const SequenceConcept& types);

/// detached(true) makes sign_jws leave the payload out of the token it
/// returns: header..signature (RFC 7515 appendix F). The recipient is given
/// the content by other means and passes it as params::detached_payload.
JWT_DECL detail::detached_param detached(bool v) noexcept;

/// b64(false) makes sign_jws write "b64": false and "crit": ["b64"] into the
/// protected header and sign the payload as it is, unencoded (RFC 7797).
/// b64(true) is the default: the payload is Base64URL.
JWT_DECL detail::b64_param b64(bool v) noexcept;

/// detached_payload gives verify_jws the content of a detached token (one
/// with an empty payload segment). A distinct name from params::payload,
/// which gives a jwt_object its claims. The bytes are viewed, not copied:
/// they must live until verify_jws returns.
JWT_DECL detail::detached_payload_param detached_payload(string_view bytes) noexcept;

/// signer makes sign_jws sign with an external signer (jwt/signer.hpp)
/// instead of a key: one kind with params::secret and params::key, the last
/// wins. jwt_object takes its signer in signature(signer, ec).
JWT_DECL detail::signer_param signer(const ::jwt::signer& s);

/// verify_with(public_key): the signature made is verified with
/// `public_key` before the token is handed out (sign_jws, and
/// jwt_object::signature and async_signature with a signer); one that does
/// not verify gives AlgorithmErrc::SignerOutputUnverified, a key that cannot
/// verify the algorithm AlgorithmErrc::InvalidKeyErr. The empty key checks nothing.
JWT_DECL detail::verify_with_param verify_with(const ::jwt::key& public_key) noexcept;

} // namespace params
} // namespace jwt

#include <jwt/impl/parameters.ipp>

#endif // JWT_PARAMETERS_HPP
