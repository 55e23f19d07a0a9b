// jwt/parameter_holders.hpp - the holders that the functions of jwt::params
// return (namespace jwt::params::detail), one type per parameter; the
// receivers tell them apart by type (jwt/parameters.hpp says which receiver
// takes which).
//
// Ownership: every holder owns its value, except secret_param, which only
// views the caller's key text (both receivers copy it at once, so the text
// must live until the receiving call returns), and cache_param, which refers
// to the cache, as replay_cache_param does, and detached_payload_param, which views the caller's
// content (verify_jws reads it before it returns). A payload_param over a container of views does
// not own the viewed texts either.
#ifndef JWT_PARAMETER_HOLDERS_HPP
#define JWT_PARAMETER_HOLDERS_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/jwk.hpp>
#include <jwt/key.hpp>
#include <jwt/numeric_date.hpp>
#include <jwt/signer.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

class jwks_cache;
class jwt_header;
class replay_cache;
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
      : duration_(static_cast<std::uint64_t>(::jwt::detail::seconds_since_epoch(tp))),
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

/// detached_param says whether sign_jws leaves the payload out of the token
/// (RFC 7515 appendix F): header..signature.
struct detached_param {
  explicit detached_param(bool v) noexcept : detached_(v) {}

  bool get() const noexcept { return detached_; }

  bool detached_;
};

/// b64_param says whether sign_jws encodes the payload in Base64URL (true,
/// the default) or signs and carries it as it is ("b64": false, RFC 7797).
struct b64_param {
  explicit b64_param(bool v) noexcept : b64_(v) {}

  bool get() const noexcept { return b64_; }

  bool b64_;
};

/// detached_payload_param views the content that verify_jws checks a
/// detached token's signature over; it copies nothing.
struct detached_payload_param {
  explicit detached_payload_param(string_view bytes) noexcept : bytes_(bytes) {}

  string_view get() const noexcept { return bytes_; }

  string_view bytes_;
};

/// signer_param holds a copy of an external signer (its function copied).
struct signer_param {
  explicit signer_param(const ::jwt::signer& s) : signer_(s) {}

  ::jwt::signer get() && noexcept { return std::move(signer_); }
  const ::jwt::signer& get() const& noexcept { return signer_; }

  ::jwt::signer signer_;
};

/// verify_with_param holds the public key that a signature must verify
/// with before the token is handed out (shared, immutable ownership). The
/// default holder holds the empty key: nothing is checked.
struct verify_with_param {
  verify_with_param() noexcept = default;
  explicit verify_with_param(const ::jwt::key& k) noexcept : key_(k) {}

  const ::jwt::key& get() const noexcept { return key_; }

  ::jwt::key key_;
};

/// crypto_param holds the library context and property query that decode,
/// jwt::verifier and verify_jws read params::secret's key text in.
struct crypto_param {
  explicit crypto_param(const ::jwt::crypto_context& ctx) : ctx_(ctx) {}

  const ::jwt::crypto_context& get() const noexcept { return ctx_; }

  ::jwt::crypto_context ctx_;
};

/// replay_cache_param refers to the replay cache that decode and
/// jwt::verifier record each accepted token's "jti" in.
struct replay_cache_param {
  explicit replay_cache_param(::jwt::replay_cache& cache) noexcept : cache_(&cache) {}

  ::jwt::replay_cache* get() const noexcept { return cache_; }

  ::jwt::replay_cache* cache_;
};

} // namespace detail

/// crypto makes decode, jwt::verifier and verify_jws read and use the key
/// text of params::secret in `ctx`'s library context with its property
/// query (see jwt::crypto_context): the keys are read and prepared there
/// once per call (per verifier), for each allowed algorithm, with the codes
/// of the default context. Parsed keys (params::key, key sets, resolvers)
/// keep the context they were made with.
inline detail::crypto_param crypto(const ::jwt::crypto_context& ctx) {
  return detail::crypto_param(ctx);
}

/// replay_cache makes decode and jwt::verifier refuse a token whose id was
/// used before: once the signature and the claim checks have passed, the
/// token's "jti" is inserted into `cache`, kept until the token's "exp" plus
/// the leeway (the last moment the token is accepted), and a second use of
/// the id before then is refused with VerificationErrc::TokenReplayed. A
/// token without a "jti" string or without an "exp" is refused with
/// VerificationErrc::MissingClaim (an id kept without an end would hold the
/// cache's room for ever); a cache that cannot answer refuses the token with
/// its code (VerificationErrc::ReplayCacheFull, ReplayCacheUnavailable).
/// params::verify(false) switches this step off with the other claim
/// checks. The cache is referred to, not copied: it must outlive the decode
/// call, or the verifier that holds it.
inline detail::replay_cache_param replay_cache(::jwt::replay_cache& cache) noexcept {
  return detail::replay_cache_param(cache);
}

} // namespace params
} // namespace jwt

namespace jwt {
namespace params {
namespace detail {

/// require_encryption_param says whether jwt::decode, given a decryption
/// key, refuses a token that is not encrypted.
struct require_encryption_param {
  explicit require_encryption_param(bool v) noexcept : required_(v) {}

  bool get() const noexcept { return required_; }

  bool required_;
};

/// decrypted_header_param refers to the JSON value that jwt::decode fills
/// with the protected header of the encrypted token around a nested one;
/// the caller keeps it alive during the call.
struct decrypted_header_param {
  explicit decrypted_header_param(nlohmann::json& out) noexcept : out_(&out) {}

  nlohmann::json* get() const noexcept { return out_; }

  nlohmann::json* out_;
};

} // namespace detail

/// require_encryption(false) makes jwt::decode, given params::decryption_key
/// or params::decryption_keys, accept a signed token that is not encrypted
/// too (decoded as without them). The default, true, refuses it with
/// JweErrc::Malformed: a caller who expects encrypted tokens is not handed
/// one whose content travelled in the clear.
inline detail::require_encryption_param require_encryption(bool required) noexcept {
  return detail::require_encryption_param(required);
}

/// decrypted_header(out): jwt::decode sets `out` to the protected header of
/// the encrypted token it opened ("alg", "enc", "kid", "cty" ...), once the
/// token is decrypted, whatever the inner token's verdict; it leaves `out`
/// null when no encrypted token was opened. jwt::verifier refuses it: a
/// verifier is shared between threads, the header is per call.
inline detail::decrypted_header_param decrypted_header(nlohmann::json& out) noexcept {
  return detail::decrypted_header_param(out);
}

} // namespace params
} // namespace jwt

#endif // JWT_PARAMETER_HOLDERS_HPP
