// jwt/impl/decode_params.ipp - the settings of jwt::decode and jwt::verifier:
// the record the decode steps read (decode_params), which stores each named
// parameter with its own `take`, and what is derived from them once
// (finish_decode_params, set_allowed_algorithms). Included by jwt/jwt.hpp and
// jwt/verifier.hpp.
//
// Adding a decode parameter: its holder (jwt/parameter_holders.hpp), its
// factory (jwt/parameters.hpp), its field and its `take` in the record here
// and, for a new check, the check in impl/claims.ipp.
#ifndef JWT_IMPL_DECODE_PARAMS_IPP
#define JWT_IMPL_DECODE_PARAMS_IPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <jwt/algorithm.hpp>
#include <jwt/failure.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/jwe_zip_param.ipp>
#include <jwt/impl/profiles_rules.ipp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/jwk.hpp>
#include <jwt/key.hpp>
#include <jwt/limits.hpp>
#include <jwt/numeric_date.hpp>
#include <jwt/parameters.hpp>

#include <jwt/config.hpp>

namespace jwt {

class jwks_cache;
class replay_cache;

namespace detail {

/// kept_text_key is a key that jwt::verifier made once of the key text for
/// one allowed algorithm (kept_key_for), or the code that key_for gives for
/// the text with that algorithm.
struct kept_text_key {
  algorithm alg = algorithm::UNKN;
  jwt::key key;
  std::error_code error;
};

template <typename T>
struct always_false : std::false_type {};

namespace holders = ::jwt::params::detail;

/// decode_params: the settings of one decode call or of one jwt::verifier,
/// made from the holders. It owns copies of everything, so the caller's texts
/// need not outlive the call, and it is what the decode steps read: nothing
/// in it is rebuilt per token. Each field's default is the behaviour without
/// its parameter; each holder has its own `take`, which stores it.
struct decode_params {
  /// The allowed algorithms, one bit per algorithm value (algorithm_bit).
  /// Default 0: none (set from the list that comes first).
  std::uint64_t allowed = 0;
  /// The allowed list named at least one text (known to the library or not).
  /// Default false: every token refused with EmptyAlgorithmList.
  bool has_algorithms = false;
  /// The longest token accepted, in bytes (params::max_size, and
  /// token_bytes of params::limits). Default: any length.
  std::size_t max_size = static_cast<std::size_t>(-1);
  /// The other bounds (params::limits); bounds.token_bytes is max_size.
  /// Default: limits::unlimited(), which jwt::verifier and verify_jws
  /// replace with limits::defaults() before the holders.
  jwt::limits bounds = jwt::limits::unlimited();
  /// The record that params::explain gives a decode call. Default null: no
  /// record. Never set in a verifier's settings (see verifier::decode).
  failure* explain = nullptr;
  /// Some key source was given: key text, a non-empty key, a key set, a
  /// cache or a resolver. Default false: signed tokens get KeyNotPresent.
  bool has_key_source = false;
  /// The key text of params::secret: HMAC secret bytes or PEM public key
  /// text, made into the token algorithm's key (key_for). Default empty.
  std::string secret;
  /// The keys jwt::verifier built of `secret`, one per allowed algorithm.
  /// Default empty: decode makes the key of the text per token.
  std::vector<kept_text_key> text_keys;
  /// The key of params::key. Default empty: no parsed key.
  jwt::key key;
  /// How the key is chosen by the header: not at all (secret, key), from a
  /// key set, from a jwks_cache, or by a resolver. Default none.
  enum class selection { none, set, cache, resolver } select = selection::none;
  /// The key set of params::keys(set). Default empty.
  jwt::key_set set;
  /// The cache of params::keys(cache). Default null.
  jwks_cache* cache = nullptr;
  /// The function of params::key_resolver. Default empty.
  std::function<jwt::key(const jwt_header&)> resolver;
  /// Claim checks on or off (params::verify). Default true.
  bool verify = true;
  /// Seconds by which the time windows are widened (params::leeway). Default 0.
  std::uint32_t leeway = 0;
  /// "iss" is checked (params::issuer, params::issuers). Default false: "iss"
  /// not looked at.
  bool has_issuer = false;
  /// The accepted "iss" values. Default empty.
  std::vector<std::string> issuers;
  /// "aud" is checked (params::aud, params::audiences). Default false: "aud"
  /// not looked at (but see strict_aud).
  bool has_aud = false;
  /// The accepted "aud" values. Default empty.
  std::vector<std::string> audiences;
  /// Refuse "aud" when no audience is expected (params::strict_aud). Default
  /// false.
  bool strict_aud = false;
  /// "sub" is checked (params::sub). Default false: not looked at.
  bool has_sub = false;
  /// The expected "sub". Default empty.
  std::string sub;
  /// Claims that must be present (params::require). Default none.
  std::vector<std::string> required;
  /// "iat" is a NumericDate not in the future (params::check_iat,
  /// params::max_age). Default false: "iat" not looked at.
  bool check_iat = false;
  /// "iat" is also no older than max_age seconds. Default false.
  bool has_max_age = false;
  /// The greatest age of "iat", in seconds. Default 0.
  std::int64_t max_age = 0;
  /// The time of the checks is `now` (params::now). Default false.
  bool has_now = false;
  /// The fixed second of the checks. Default 0.
  std::int64_t now = 0;
  /// The clock called once per call (params::clock). Default empty: with
  /// has_now false, the system clock, read once per call.
  params::detail::clock_param::function clock;
  /// What the header's "typ" may be (params::typ_optional, params::typ).
  /// Default: "typ" required and "JWT".
  typ_policy typ;
  /// The typ policy accepts "JWT", the "typ" of the canonical header
  /// segments (set by finish_decode_params). Default true, as for the
  /// default policy.
  bool canonical_typ_accepted = true;
  /// The claim rules of a token profile (jwt/profiles.hpp), run after the
  /// claim checks. Default: none.
  profile_rules profile;

  /// The library context of params::crypto, in which the key text is read.
  /// Default: OpenSSL's default context, keys of the text made per token.
  crypto_context crypto;

  void take(holders::crypto_param h) { crypto = h.get(); }

  /// The cache of params::replay_cache that each accepted token's "jti" is
  /// recorded in. Default null: ids not looked at.
  jwt::replay_cache* replay = nullptr;

  void take(holders::replay_cache_param h) { replay = h.get(); }

  // The key holders: each replaces every other key source.
  void take(holders::secret_param h) {
    key_source(selection::none);
    secret = h.get().to_string();
  }
  void take(holders::key_param h) {
    key_source(selection::none);
    key = std::move(h).get();
    has_key_source = !key.empty();
  }
  void take(holders::keys_param h) {
    key_source(selection::set);
    set = h.get();
  }
  void take(holders::cache_param h) {
    key_source(selection::cache);
    cache = h.get();
  }
  void take(holders::key_resolver_param h) {
    key_source(selection::resolver);
    resolver = h.get();
  }
  // The claim checks and their time.
  void take(holders::verify_param h) { verify = h.get(); }
  void take(holders::leeway_param h) { leeway = h.get(); }
  void take(holders::issuer_param h) {
    issuers.assign(1, std::move(h).get());
    has_issuer = true;
  }
  void take(holders::issuers_param h) {
    issuers = std::move(h).get();
    has_issuer = true;
  }
  void take(holders::audience_param h) {
    audiences.assign(1, std::move(h).get());
    has_aud = true;
  }
  void take(holders::audiences_param h) {
    audiences = std::move(h).get();
    has_aud = true;
  }
  void take(holders::strict_aud_param h) { strict_aud = h.get(); }
  void take(holders::subject_param h) {
    sub = std::move(h).get();
    has_sub = true;
  }
  void take(holders::require_param h) { required = std::move(h).get(); }
  void take(holders::iat_param h) {
    check_iat = h.check_;
    has_max_age = h.check_ && h.has_max_age_;
    max_age = h.max_age_;
  }
  void take(holders::now_param h) {
    now = seconds_since_epoch(h.get());
    has_now = true;
    clock = nullptr;
  }
  void take(holders::clock_param h) {
    clock = std::move(h).get();
    has_now = false;
  }
  // The token's form.
  void take(holders::max_size_param h) {
    max_size = h.get();
    bounds.token_bytes = max_size;
  }
  void take(params::detail::limits_param h) {
    bounds = h.get();
    max_size = bounds.token_bytes;
  }
  void take(params::detail::explain_param h) noexcept { explain = h.get(); }
  /// use_bounds starts the settings from `l` (limits::defaults() for
  /// jwt::verifier and verify_jws), before any holder is taken.
  void use_bounds(const jwt::limits& l) noexcept {
    bounds = l;
    max_size = l.token_bytes;
  }
  void take(holders::typ_optional_param h) { typ.optional = h.get(); }
  void take(holders::typ_param h) { typ.accepted = std::move(h).get(); }
  /// A token profile: its issuer, audience and "typ" values, as
  /// params::issuer, params::aud and params::typ at its place, and its rules.
  void take(holders::profile_param h) {
    issuers.assign(1, std::move(h.issuer));
    has_issuer = true;
    audiences.assign(1, std::move(h.audience));
    has_aud = true;
    typ.accepted = std::move(h.types);
    typ.optional = h.typ_optional;
    profile = std::move(h.rules);
  }
  // The encrypted token around a nested one (impl/jwe_nested.ipp): each
  // holder is kept as given and passed on to jwt::decrypt.
  /// Some decryption holder was given: a token is opened as a nested one
  /// (decode_nested). Default false: a five-segment token is read as a
  /// signed one and refused by its header.
  bool nested = false;
  /// The key of params::decryption_key. Default: none.
  std::optional<holders::key_param> decryption_key;
  /// The set of params::decryption_keys. Default: none.
  std::optional<holders::keys_param> decryption_keys;
  /// The allowed "alg" values of the encrypted token. Default: jwt::decrypt's.
  std::optional<holders::key_managements_param> key_managements;
  /// The allowed "enc" values of the encrypted token. Default: jwt::decrypt's.
  std::optional<holders::content_encryptions_param> content_encryptions;
  /// The largest "p2c" of the encrypted token. Default: jwt::decrypt's.
  std::optional<holders::max_pbes2_count_param> max_pbes2_count;
  /// Compressed content accepted (params::allow_zip). Default: refused.
  std::optional<holders::allow_zip_param> allow_zip;
  /// With the decryption holders, a token that is not encrypted is refused
  /// (params::require_encryption). Default true.
  bool require_encryption = true;
  /// Where params::decrypted_header puts the encrypted token's header.
  /// Default null. Never set in a verifier's settings.
  nlohmann::json* decrypted_header = nullptr;

  // A key holder of one kind replaces the other kind.
  void take(holders::decryption_key_param h) {
    nested = true;
    decryption_keys.reset();
    decryption_key.emplace(h.get());
  }
  void take(holders::decryption_keys_param h) {
    nested = true;
    decryption_key.reset();
    decryption_keys.emplace(h.get());
  }
  void take(holders::key_managements_param h) {
    nested = true;
    key_managements = h;
  }
  void take(holders::content_encryptions_param h) {
    nested = true;
    content_encryptions = h;
  }
  void take(holders::max_pbes2_count_param h) {
    nested = true;
    max_pbes2_count = h;
  }
  void take(holders::allow_zip_param h) {
    nested = true;
    allow_zip = h;
  }
  void take(holders::require_encryption_param h) {
    nested = true;
    require_encryption = h.get();
  }
  void take(holders::decrypted_header_param h) noexcept { decrypted_header = h.get(); }

  /// Any other holder fails to compile.
  template <typename H>
  void take(H&&) {
    static_assert(always_false<H>::value,
                  "decode and jwt::verifier take the decode parameters of jwt/parameters.hpp "
                  "only (its table says which holder each receiver takes)");
  }

 private:
  /// key_source clears the key sources before a key holder sets its own.
  void key_source(selection how) {
    secret.clear();
    key = jwt::key();
    has_key_source = true;
    select = how;
  }
};

/// apply_decode_param stores one holder in the record (decode_params::take).
template <typename DecodeParams, typename Holder>
void apply_decode_param(DecodeParams& dparams, Holder&& holder) {
  dparams.take(std::forward<Holder>(holder));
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
JWT_DECL void finish_decode_params(decode_params& dparams);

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

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_DECODE_PARAMS_IPP_DEFINITIONS
#define JWT_IMPL_DECODE_PARAMS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL void finish_decode_params(decode_params& dparams) {
  dparams.canonical_typ_accepted = typ_accepted("JWT", dparams.typ);
  add_profile_claims(dparams.profile, dparams.required, dparams.check_iat);
  if (dparams.crypto.is_default() || !dparams.has_key_source || !dparams.key.empty() ||
      dparams.select != decode_params::selection::none || !dparams.text_keys.empty()) {
    return;
  }
  // The key text is read in the context of params::crypto, once for each
  // allowed algorithm: the keys that the token's algorithm picks, before
  // any key of the text could be made in the default context.
  const algorithm_range rows = signing_algorithms();
  for (const algorithm_info* row = rows.begin(); row != rows.end(); ++row) {
    if ((dparams.allowed & algorithm_bit(row->alg)) == 0) {
      continue;
    }
    kept_text_key kept;
    kept.alg = row->alg;
    kept.key = kept_key_for(*row, dparams.secret, key_use::verify, kept.error, &dparams.crypto);
    dparams.text_keys.push_back(std::move(kept));
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_DECODE_PARAMS_IPP_DEFINITIONS
#endif
