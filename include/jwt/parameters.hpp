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
// A receiver refuses any other holder at compile time: decode refuses
// headers and nbf (a received token's members are checked, not set), and
// construction refuses the decode-only holders.
//
// Ownership: every holder owns its value, except secret_param, which only
// views the caller's key text (both receivers copy it at once, so the text
// must live until the receiving call returns), and cache_param, which refers
// to the cache. A payload_param over a container of views does not own the
// viewed texts either.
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
#include <jwt/jwk.hpp>
#include <jwt/key.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

class jwks_cache;
class jwt_header;
namespace params {
namespace detail {

/// payload_param holds a mapping container of claim name -> claim value,
/// moved in. Names convert to jwt::string_view; values are anything
/// jwt_payload::add_claim accepts.
template <typename MappingConcept>
struct payload_param {
  explicit payload_param(MappingConcept&& mc) : payload_(std::move(mc)) {}

  const MappingConcept& get() const& noexcept { return payload_; }

  MappingConcept payload_;
};

/// secret_param views the key text (an HMAC secret or a PEM private or public
/// key); it copies nothing.
struct secret_param {
  explicit secret_param(string_view sv) noexcept : secret_(sv) {}

  string_view get() const noexcept { return secret_; }

  string_view secret_;
};

/// key_param holds a copy of a parsed key (shared, immutable ownership).
struct key_param {
  explicit key_param(const ::jwt::key& k) noexcept : key_(k) {}

  /// A holder passed as a temporary gives its key up (no second count of
  /// the shared key); a named one is copied from.
  ::jwt::key get() && noexcept { return std::move(key_); }
  const ::jwt::key& get() const& noexcept { return key_; }

  ::jwt::key key_;
};

/// keys_param holds a copy of a key set (shared, immutable ownership).
struct keys_param {
  explicit keys_param(const ::jwt::key_set& set) noexcept : set_(set) {}

  const ::jwt::key_set& get() const noexcept { return set_; }

  ::jwt::key_set set_;
};

/// cache_param refers to a jwks_cache the caller keeps alive during the call.
struct cache_param {
  explicit cache_param(::jwt::jwks_cache& cache) noexcept : cache_(&cache) {}

  ::jwt::jwks_cache* get() const noexcept { return cache_; }

  ::jwt::jwks_cache* cache_;
};

/// key_resolver_param holds the function that picks the key from the header.
struct key_resolver_param {
  explicit key_resolver_param(std::function<::jwt::key(const ::jwt::jwt_header&)> f)
      : f_(std::move(f)) {}

  const std::function<::jwt::key(const ::jwt::jwt_header&)>& get() const noexcept { return f_; }

  std::function<::jwt::key(const ::jwt::jwt_header&)> f_;
};

/// algorithm_param holds an algorithm. A name is converted with str_to_alg
/// when the holder is made: letter case is ignored, "" and "none" give NONE
/// and any other unknown name gives algorithm::UNKN, with which signing fails
/// with AlgorithmErrc::UnsupportedAlgorithm.
struct algorithm_param {
  explicit algorithm_param(string_view alg) noexcept : alg_(str_to_alg(alg)) {}
  explicit algorithm_param(::jwt::algorithm alg) noexcept : alg_(alg) {}

  ::jwt::algorithm get() const noexcept { return alg_; }

  ::jwt::algorithm alg_;
};

/// headers_param holds the header members to set: a mapping container of
/// name -> string value, or a nlohmann::json object of any values.
template <typename MappingConcept>
struct headers_param {
  explicit headers_param(MappingConcept&& mc) : headers_(std::move(mc)) {}

  const MappingConcept& get() const& noexcept { return headers_; }

  MappingConcept headers_;
};

/// verify_param switches the claim checks of decode on or off.
struct verify_param {
  explicit verify_param(bool v) noexcept : verify_(v) {}

  bool get() const noexcept { return verify_; }

  bool verify_;
};

/// leeway_param holds the leeway of the time claims in seconds.
struct leeway_param {
  explicit leeway_param(std::uint32_t v) noexcept : leeway_(v) {}

  std::uint32_t get() const noexcept { return leeway_; }

  std::uint32_t leeway_;
};

/// algorithms_param holds the sequence of allowed algorithm names, moved in.
template <typename SequenceConcept>
struct algorithms_param {
  explicit algorithms_param(SequenceConcept&& seq) : seq_(std::move(seq)) {}

  const SequenceConcept& get() const& noexcept { return seq_; }

  SequenceConcept seq_;
};

/// audience_param holds a copy of the audience a token must carry.
/// get() on an rvalue holder moves the text out, so it cannot fail; on an
/// lvalue it returns a reference to the held text.
struct audience_param {
  explicit audience_param(std::string aud) noexcept : aud_(std::move(aud)) {}
  audience_param(audience_param&&) noexcept = default;
  audience_param(const audience_param&) = default;

  std::string get() && noexcept { return std::move(aud_); }
  const std::string& get() const& noexcept { return aud_; }

  std::string aud_;
};

/// issuer_param holds a copy of the issuer a token must carry; get() as for audience_param.
struct issuer_param {
  explicit issuer_param(std::string iss) noexcept : iss_(std::move(iss)) {}
  issuer_param(issuer_param&&) noexcept = default;
  issuer_param(const issuer_param&) = default;

  std::string get() && noexcept { return std::move(iss_); }
  const std::string& get() const& noexcept { return iss_; }

  std::string iss_;
};

/// string_list_param holds a list of texts, copied in order (duplicates
/// kept); Tag tells the lists apart.
template <typename Tag>
struct string_list_param {
  explicit string_list_param(std::vector<std::string> v) noexcept : values_(std::move(v)) {}

  std::vector<std::string> get() && noexcept { return std::move(values_); }
  const std::vector<std::string>& get() const& noexcept { return values_; }

  std::vector<std::string> values_;
};

struct issuers_tag {};
struct audiences_tag {};
struct require_tag {};
/// issuers_param: any one of these "iss" values is accepted.
using issuers_param = string_list_param<issuers_tag>;
/// audiences_param: an "aud" holding any one of these values is accepted.
using audiences_param = string_list_param<audiences_tag>;
/// require_param: the claims a token must carry.
using require_param = string_list_param<require_tag>;

/// strict_aud_param: refuse a token carrying "aud" when no audience is expected.
struct strict_aud_param {
  explicit strict_aud_param(bool v) noexcept : strict_(v) {}

  bool get() const noexcept { return strict_; }

  bool strict_;
};

/// subject_param holds a copy of the subject a token must carry.
struct subject_param {
  explicit subject_param(std::string sub) noexcept : sub_(std::move(sub)) {}

  std::string get() && noexcept { return std::move(sub_); }
  const std::string& get() const& noexcept { return sub_; }

  std::string sub_;
};

/// iat_param: check "iat" (a NumericDate not in the future beyond the
/// leeway), and with a maximum age also that it is not older than that plus
/// the leeway. check_iat(false) switches both off; max_age implies check_iat.
struct iat_param {
  iat_param(bool check, bool has_max_age, std::int64_t max_age) noexcept
      : check_(check), has_max_age_(has_max_age), max_age_(max_age) {}

  bool check_;
  bool has_max_age_;
  /// Whole seconds, at least 0.
  std::int64_t max_age_;
};

/// now_param holds the time at which every check of a call is made.
struct now_param {
  explicit now_param(std::chrono::system_clock::time_point tp) noexcept : now_(tp) {}

  std::chrono::system_clock::time_point get() const noexcept { return now_; }

  std::chrono::system_clock::time_point now_;
};

/// clock_param holds a function that gives the current time; it is called
/// once per call.
struct clock_param {
  using function = std::function<std::chrono::system_clock::time_point()>;
  explicit clock_param(function f) noexcept : clock_(std::move(f)) {}

  function get() && noexcept { return std::move(clock_); }
  const function& get() const& noexcept { return clock_; }

  function clock_;
};

/// max_size_param holds the largest accepted token length in bytes.
struct max_size_param {
  explicit max_size_param(std::size_t bytes) noexcept : bytes_(bytes) {}

  std::size_t get() const noexcept { return bytes_; }

  std::size_t bytes_;
};

/// to_whole_seconds converts a duration to whole seconds, truncated toward
/// zero, within [0, max]: a negative duration gives 0, a longer one max.
template <typename Rep, typename Period>
std::int64_t to_whole_seconds(const std::chrono::duration<Rep, Period>& d,
                              std::int64_t max) noexcept {
  using seconds_f = std::chrono::duration<long double>;
  const long double s = std::chrono::duration_cast<seconds_f>(d).count();
  if (!(s > 0)) {
    return 0;
  }
  if (s >= static_cast<long double>(max)) {
    return max;
  }
  return static_cast<std::int64_t>(s);
}

/// nbf_param holds whole seconds since 1970-01-01 00:00:00 UTC. A time point
/// is truncated toward zero in signed 64-bit arithmetic and stored as its
/// unsigned 64-bit pattern; construction stores a time point's seconds as a
/// signed number (a moment before 1970 is negative, as add_claim does with
/// a time point) and a count of seconds as the unsigned number it is.
struct nbf_param {
  explicit nbf_param(const std::chrono::system_clock::time_point tp) noexcept
      : duration_(static_cast<std::uint64_t>(static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(tp.time_since_epoch()).count()))),
        signed_(true) {}
  explicit nbf_param(std::uint64_t epoch) noexcept : duration_(epoch) {}

  std::uint64_t get() const noexcept { return duration_; }
  /// before_epoch_possible: made from a time point, so get() is a signed
  /// count's bit pattern.
  bool before_epoch_possible() const noexcept { return signed_; }

  std::uint64_t duration_;
  bool signed_ = false;
};

/// typ_optional_param says whether decode accepts a signed token without "typ".
struct typ_optional_param {
  explicit typ_optional_param(bool v) noexcept : optional_(v) {}

  bool get() const noexcept { return optional_; }

  bool optional_;
};

/// typ_param holds the "typ" values decode accepts, in list order.
struct typ_param {
  explicit typ_param(std::vector<std::string> types) noexcept : types_(std::move(types)) {}

  const std::vector<std::string>& get() const& noexcept { return types_; }
  std::vector<std::string> get() && noexcept { return std::move(types_); }

  std::vector<std::string> types_;
};

} // namespace detail

/// payload copies each (name, value) pair into an unordered map of strings,
/// exactly the characters of each view. A repeated name keeps its first value.
inline detail::payload_param<std::unordered_map<std::string, std::string>>
payload(const std::initializer_list<std::pair<string_view, string_view>>& kargs);

/// payload over a mapping container of your own (std::map<std::string,
/// std::string>, std::map<string_view, string_view>, ...). An rvalue is moved
/// into the holder, an lvalue is copied.
template <typename MappingConcept>
detail::payload_param<std::decay_t<MappingConcept>> payload(MappingConcept&& mc);

/// secret views the key text; see the ownership note in the file comment.
inline detail::secret_param secret(string_view sv) noexcept;

/// key holds a copy of a parsed key (jwt::key::secret, private_pem, public_pem).
inline detail::key_param key(const ::jwt::key& k) noexcept;

/// keys selects the verification key from a key set by the token's header:
/// the key whose "kid" is the header's "kid" and that can verify the token's
/// algorithm, or without a "kid" the one key of the set that can (see
/// key_set::find). Refusals: KeyErrc::KidNotFound, NoKeyForAlgorithm,
/// AmbiguousKid, AmbiguousKey. The set is copied (its keys are shared).
inline detail::keys_param keys(const ::jwt::key_set& set) noexcept;

/// keys over a jwks_cache: as for a set, with the cache's refetch for an
/// unknown kid, and KeyErrc::KeySetUnavailable when it has no usable set. The
/// cache is referred to, not copied: it must outlive the decode call.
inline detail::cache_param keys(::jwt::jwks_cache& cache) noexcept;

/// key_resolver gives the verification key through `f`, called with the
/// token's decoded header (find_header("kid"), "x5t", "jku" ... as received)
/// once the algorithm and the claims have passed. The
/// empty key from `f` refuses the token with KeyErrc::KeyNotResolved; an
/// exception from `f` leaves decode. The library never fetches anything
/// itself and never follows "jku", "x5u" or an embedded "jwk" header.
inline detail::key_resolver_param
key_resolver(std::function<::jwt::key(const ::jwt::jwt_header& header)> f);

/// algorithm from a name (converted at once with str_to_alg) or from a value.
inline detail::algorithm_param algorithm(string_view name) noexcept;
inline detail::algorithm_param algorithm(::jwt::algorithm alg) noexcept;

/// headers copies each pair into a std::map; a repeated name keeps its first
/// value. Construction sets each as a header member (jwt_object's comment).
inline detail::headers_param<std::map<std::string, std::string>>
headers(const std::initializer_list<std::pair<string_view, string_view>>& kargs);

/// headers over a JSON object, for values other than strings ("x5c" arrays,
/// a "jwk" object): construction sets each member of the object; a value
/// that is not an object sets nothing.
///
///   params::headers(nlohmann::json{{"kid", "k1"}, {"x5c", {"MIIB..."}}})
inline detail::headers_param<nlohmann::json> headers(nlohmann::json members);

inline detail::verify_param verify(bool v) noexcept;

/// leeway widens the time checks (exp, nbf, iat) by whole seconds. The
/// duration form truncates toward zero; a negative duration gives 0, one
/// beyond 2^32-1 seconds gives 2^32-1 seconds.
inline detail::leeway_param leeway(std::uint32_t l) noexcept;
template <typename Rep, typename Period>
detail::leeway_param leeway(const std::chrono::duration<Rep, Period>& d) noexcept;

/// algorithms copies each name, in list order, duplicates kept.
inline detail::algorithms_param<std::vector<std::string>>
algorithms(const std::initializer_list<string_view>& names);

/// algorithms over a sequence of names of your own (a std::vector<std::string>
/// built at run time, ...): moved in if an rvalue, else copied.
template <typename SequenceConcept>
detail::algorithms_param<std::decay_t<SequenceConcept>> algorithms(SequenceConcept&& seq);

/// aud: "aud" must be this string, or an array of strings holding it.
inline detail::audience_param aud(string_view aud);
/// issuer: "iss" must be this string, byte for byte.
inline detail::issuer_param issuer(string_view iss);

/// issuers: "iss" must be one of these strings. issuer(x) is issuers({x});
/// an empty list accepts no issuer at all (every token is refused with
/// VerificationErrc::InvalidIssuer).
inline detail::issuers_param issuers(const std::initializer_list<string_view>& values);
template <typename SequenceConcept>
detail::issuers_param issuers(const SequenceConcept& values);

/// audiences: "aud" must be one of these strings, or an array of strings
/// holding one of them. aud(x) is audiences({x}); an empty list accepts none.
inline detail::audiences_param audiences(const std::initializer_list<string_view>& values);
template <typename SequenceConcept>
detail::audiences_param audiences(const SequenceConcept& values);

/// strict_aud(true): a token that carries "aud" is refused
/// (VerificationErrc::InvalidAudience) when no audience is expected. Off by default.
inline detail::strict_aud_param strict_aud(bool v) noexcept;

/// sub: "sub" must be this string, byte for byte (VerificationErrc::InvalidSubject).
inline detail::subject_param sub(string_view sub);

/// require: each named claim must be present (found ignoring ASCII case, any
/// value); the first missing one gives VerificationErrc::MissingClaim.
inline detail::require_param require(const std::initializer_list<string_view>& names);
template <typename SequenceConcept>
detail::require_param require(const SequenceConcept& names);

/// check_iat(true): "iat" must be a NumericDate no later than now + leeway
/// (VerificationErrc::InvalidIssuedAt otherwise, a missing "iat" included).
inline detail::iat_param check_iat(bool v) noexcept;

/// max_age: check_iat(true), and "iat" no earlier than now - max_age - leeway
/// (VerificationErrc::TokenTooOld). Truncated to whole seconds; a negative
/// age is 0.
template <typename Rep, typename Period>
detail::iat_param max_age(const std::chrono::duration<Rep, Period>& age) noexcept;

/// now: every time check of the call is made at this time (truncated to
/// whole seconds) instead of the system clock's.
inline detail::now_param now(std::chrono::system_clock::time_point tp) noexcept;

/// clock: the function is called once per call for the time of its checks
/// (with a jwt::verifier, once per verifier.decode, from any thread that
/// calls it). An empty function means the system clock.
inline detail::clock_param clock(std::function<std::chrono::system_clock::time_point()> f) noexcept;

/// max_size: a token longer than `bytes` is refused before anything is
/// decoded (DecodeErrc::TokenTooLarge). Without it any length is read.
inline detail::max_size_param max_size(std::size_t bytes) noexcept;

/// nbf sets the "nbf" claim on construction (whole seconds, truncated toward
/// zero, like add_claim with a time point); decode does not take it.
inline detail::nbf_param nbf(const std::chrono::system_clock::time_point tp) noexcept;
inline detail::nbf_param nbf(std::uint64_t epoch) noexcept;

/// typ_optional(true) makes decode accept a signed token whose header has no
/// "typ"; a "typ" that is present is still checked. The default is false:
/// "typ" is required.
inline detail::typ_optional_param typ_optional(bool optional) noexcept;

/// typ gives the "typ" values decode accepts, replacing the default "JWT":
/// typ({"JWT", "at+jwt"}). Values compare ignoring ASCII case, a leading
/// "application/" ignored (jwt::typ_policy). An empty list accepts "JWT".
inline detail::typ_param typ(const std::initializer_list<string_view>& types);
/// typ over a sequence of texts of your own (a std::vector<std::string>, ...).
template <typename SequenceConcept,
          typename = decltype(std::begin(std::declval<const SequenceConcept&>()))>
detail::typ_param typ(const SequenceConcept& types);

} // namespace params
} // namespace jwt

#include <jwt/impl/parameters.ipp>

#endif // JWT_PARAMETERS_HPP
