// jwt/impl/decode_params.ipp - the settings of jwt::decode and jwt::verifier:
// the record the decode steps read (decode_params), the dispatch that stores
// each named parameter in it (apply_decode_param) and what is derived from
// them once (finish_decode_params). Included by jwt/jwt.hpp and
// jwt/verifier.hpp.
//
// Adding a decode parameter: its holder (jwt/parameter_holders.hpp), its
// factory (jwt/parameters.hpp), its field and its branch here and, for a new
// check, the check in impl/claims.ipp.
#ifndef JWT_IMPL_DECODE_PARAMS_IPP
#define JWT_IMPL_DECODE_PARAMS_IPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <jwt/algorithm.hpp>
#include <jwt/header.hpp>
#include <jwt/jwk.hpp>
#include <jwt/key.hpp>
#include <jwt/numeric_date.hpp>
#include <jwt/parameters.hpp>

namespace jwt {

class jwks_cache;

namespace detail {

/// kept_text_key is a key that jwt::verifier made once of the key text for
/// one allowed algorithm (kept_key_for), or the code that key_for gives for
/// the text with that algorithm.
struct kept_text_key {
  algorithm alg = algorithm::UNKN;
  jwt::key key;
  std::error_code error;
};

/// decode_params: the settings of one decode call or of one jwt::verifier,
/// made from the holders. It owns copies of everything, so the caller's texts
/// need not outlive the call, and it is what the decode steps read: nothing
/// in it is rebuilt per token. Each field's default is the behaviour without
/// its parameter.
struct decode_params {
  /// The allowed algorithms, one bit per algorithm value (algorithm_bit).
  /// Default 0: none (set from the list that comes first).
  std::uint64_t allowed = 0;
  /// The allowed list named at least one text (known to the library or not).
  /// Default false: every token refused with EmptyAlgorithmList.
  bool has_algorithms = false;
  /// The longest token accepted, in bytes. Default: any length.
  std::size_t max_size = static_cast<std::size_t>(-1);
  /// Some key source was given: key text, a non-empty key, a key set, a
  /// cache or a resolver. Default false: signed tokens get KeyNotPresent.
  bool has_key_source = false;
  /// The key text of params::secret: HMAC secret bytes or PEM public key
  /// text, made into the token algorithm's key (key_for). Default empty.
  std::string secret;
  /// The keys jwt::verifier made of `secret`, one per allowed algorithm.
  /// Default empty: decode makes the key of the text per token.
  std::vector<kept_text_key> text_keys;
  /// Claim checks on or off (params::verify). Default true.
  bool verify = true;
  /// Seconds by which the time windows are widened. Default 0.
  std::uint32_t leeway = 0;
  /// "iss" must be one of issuers (params::issuer, params::issuers).
  /// Default false: "iss" not looked at.
  bool has_issuer = false;
  std::vector<std::string> issuers;
  /// "aud" must hold one of audiences (params::aud, params::audiences).
  /// Default false: "aud" not looked at (but see strict_aud).
  bool has_aud = false;
  std::vector<std::string> audiences;
  /// Refuse "aud" when no audience is expected. Default false.
  bool strict_aud = false;
  /// "sub" must be sub (params::sub). Default false: not looked at.
  bool has_sub = false;
  std::string sub;
  /// Claims that must be present (params::require). Default none.
  std::vector<std::string> required;
  /// "iat" checks: a NumericDate not in the future; with has_max_age not
  /// older than max_age seconds either. Default false: "iat" not looked at.
  bool check_iat = false;
  bool has_max_age = false;
  std::int64_t max_age = 0;
  /// The time of the checks: a fixed second (params::now), else the clock
  /// function (params::clock). Default: the system clock, read once per call.
  bool has_now = false;
  std::int64_t now = 0;
  params::detail::clock_param::function clock;
  /// The key of params::key. Default empty: no parsed key.
  jwt::key key;
  /// What the header's "typ" may be (typ_optional and typ holders). Default:
  /// "typ" required and "JWT".
  typ_policy typ;
  /// How the key is chosen by the header: not at all (secret, key), from a
  /// key set, from a jwks_cache, or by a resolver. Default none.
  enum class selection { none, set, cache, resolver } select = selection::none;
  jwt::key_set set;
  jwks_cache* cache = nullptr;
  std::function<jwt::key(const jwt_header&)> resolver;
  /// The typ policy accepts "JWT", the "typ" of the canonical header
  /// segments (set by finish_decode_params). Default true, as for the
  /// default policy.
  bool canonical_typ_accepted = true;
};

template <typename T>
struct always_false : std::false_type {};

/// apply_key_source stores one of the key holders; each replaces the others.
template <typename DecodeParams, typename Holder>
void apply_key_source(DecodeParams& dparams, Holder&& holder) {
  using H = std::decay_t<Holder>;
  namespace pd = params::detail;
  using selection = typename DecodeParams::selection;
  dparams.secret.clear();
  dparams.key = jwt::key();
  dparams.has_key_source = true;
  if constexpr (std::is_same_v<H, pd::secret_param>) {
    dparams.secret = holder.get().to_string();
    dparams.select = selection::none;
  } else if constexpr (std::is_same_v<H, pd::key_param>) {
    dparams.key = std::forward<Holder>(holder).get();
    dparams.has_key_source = !dparams.key.empty();
    dparams.select = selection::none;
  } else if constexpr (std::is_same_v<H, pd::keys_param>) {
    dparams.set = holder.get();
    dparams.select = selection::set;
  } else if constexpr (std::is_same_v<H, pd::cache_param>) {
    dparams.cache = holder.get();
    dparams.select = selection::cache;
  } else {
    dparams.resolver = holder.get();
    dparams.select = selection::resolver;
  }
}

/// is_key_source: the holder gives the verification key.
template <typename H>
constexpr bool is_key_source =
    std::is_same_v<H, params::detail::secret_param> ||
    std::is_same_v<H, params::detail::key_param> || std::is_same_v<H, params::detail::keys_param> ||
    std::is_same_v<H, params::detail::cache_param> ||
    std::is_same_v<H, params::detail::key_resolver_param>;

/// apply_decode_param stores one holder in the record; unknown holders fail to compile.
template <typename DecodeParams, typename Holder>
void apply_decode_param(DecodeParams& dparams, Holder&& holder) {
  using H = std::decay_t<Holder>;
  namespace pd = params::detail;
  if constexpr (is_key_source<H>) {
    apply_key_source(dparams, std::forward<Holder>(holder));
  } else if constexpr (std::is_same_v<H, pd::verify_param>) {
    dparams.verify = holder.get();
  } else if constexpr (std::is_same_v<H, pd::leeway_param>) {
    dparams.leeway = holder.get();
  } else if constexpr (std::is_same_v<H, pd::issuer_param>) {
    dparams.issuers.assign(1, std::forward<Holder>(holder).get());
    dparams.has_issuer = true;
  } else if constexpr (std::is_same_v<H, pd::issuers_param>) {
    dparams.issuers = std::forward<Holder>(holder).get();
    dparams.has_issuer = true;
  } else if constexpr (std::is_same_v<H, pd::audience_param>) {
    dparams.audiences.assign(1, std::forward<Holder>(holder).get());
    dparams.has_aud = true;
  } else if constexpr (std::is_same_v<H, pd::audiences_param>) {
    dparams.audiences = std::forward<Holder>(holder).get();
    dparams.has_aud = true;
  } else if constexpr (std::is_same_v<H, pd::strict_aud_param>) {
    dparams.strict_aud = holder.get();
  } else if constexpr (std::is_same_v<H, pd::subject_param>) {
    dparams.sub = std::forward<Holder>(holder).get();
    dparams.has_sub = true;
  } else if constexpr (std::is_same_v<H, pd::require_param>) {
    dparams.required = std::forward<Holder>(holder).get();
  } else if constexpr (std::is_same_v<H, pd::iat_param>) {
    dparams.check_iat = holder.check_;
    dparams.has_max_age = holder.check_ && holder.has_max_age_;
    dparams.max_age = holder.max_age_;
  } else if constexpr (std::is_same_v<H, pd::now_param>) {
    dparams.now = seconds_since_epoch(holder.get());
    dparams.has_now = true;
    dparams.clock = nullptr;
  } else if constexpr (std::is_same_v<H, pd::clock_param>) {
    dparams.clock = std::forward<Holder>(holder).get();
    dparams.has_now = false;
  } else if constexpr (std::is_same_v<H, pd::max_size_param>) {
    dparams.max_size = holder.get();
  } else if constexpr (std::is_same_v<H, pd::typ_optional_param>) {
    dparams.typ.optional = holder.get();
  } else if constexpr (std::is_same_v<H, pd::typ_param>) {
    dparams.typ.accepted = std::forward<Holder>(holder).get();
  } else {
    static_assert(always_false<H>::value,
                  "decode and jwt::verifier take the decode parameters of jwt/parameters.hpp "
                  "only (its table says which holder each receiver takes)");
  }
}

/// algorithm_bit: the bit of `alg` in decode_params::allowed.
constexpr std::uint64_t algorithm_bit(algorithm alg) noexcept {
  return static_cast<std::uint32_t>(alg) < 64 ? std::uint64_t{1} << static_cast<std::uint32_t>(alg)
                                              : 0;
}
/// every_algorithm_has_a_bit: each value of the table fits decode_params::allowed.
constexpr bool every_algorithm_has_a_bit() noexcept {
  for (const algorithm_info& row : algorithm_table) {
    if (static_cast<std::uint32_t>(row.alg) >= 64) {
      return false;
    }
  }
  return true;
}
static_assert(every_algorithm_has_a_bit(), "one bit per algorithm");

/// finish_decode_params derives from the holders what every decode would
/// otherwise work out again.
inline void finish_decode_params(decode_params& dparams) {
  dparams.canonical_typ_accepted = typ_accepted("JWT", dparams.typ);
}

/// set_allowed_algorithms records the allowed list: a name the library does
/// not know matches nothing.
template <typename SequenceT>
void set_allowed_algorithms(decode_params& dparams, const SequenceT& names) {
  dparams.allowed = 0;
  dparams.has_algorithms = false;
  for (const auto& name : names) {
    dparams.has_algorithms = true;
    const algorithm alg = str_to_alg(string_view(name));
    if (alg != algorithm::UNKN && alg != algorithm::TERM) {
      dparams.allowed |= algorithm_bit(alg);
    }
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_DECODE_PARAMS_IPP
