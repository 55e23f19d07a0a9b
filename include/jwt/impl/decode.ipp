// jwt/impl/decode.ipp - inline definitions of jwt::decode (declared and
// documented in jwt/jwt.hpp) and of the checks it runs.
#ifndef JWT_IMPL_DECODE_IPP
#define JWT_IMPL_DECODE_IPP

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace jwt {
namespace detail {

/// decode_params: the settings of one decode call or of one jwt::verifier,
/// made from the holders. It owns copies of everything, so the caller's texts
/// need not outlive the call, and it is what the decode steps read: nothing
/// in it is rebuilt per token.
struct decode_params {
  /// The allowed algorithms, one bit per algorithm value (algorithm_bit).
  std::uint64_t allowed = 0;
  /// The allowed list named at least one text (known to the library or not).
  bool has_algorithms = false;
  /// The longest token accepted, in bytes.
  std::size_t max_size = static_cast<std::size_t>(-1);
  /// A key was given (a secret or a key holder).
  bool has_secret = false;
  /// The key text of a secret holder: HMAC secret bytes or PEM public key text.
  std::string secret;
  /// Claim checks on (the default) or off.
  bool verify = true;
  /// Seconds by which the time windows are widened.
  std::uint32_t leeway = 0;
  /// "iss" must be one of issuers (params::issuer, params::issuers).
  bool has_issuer = false;
  std::vector<std::string> issuers;
  /// "aud" must hold one of audiences (params::aud, params::audiences).
  bool has_aud = false;
  std::vector<std::string> audiences;
  /// Refuse "aud" when no audience is expected.
  bool strict_aud = false;
  bool has_sub = false;
  std::string sub;
  /// Claims that must be present.
  std::vector<std::string> required;
  /// "iat" checks: a NumericDate not in the future; with has_max_age not
  /// older than max_age seconds either.
  bool check_iat = false;
  bool has_max_age = false;
  std::int64_t max_age = 0;
  /// The time of the checks: a fixed second, else the clock function, else
  /// the system clock.
  bool has_now = false;
  std::int64_t now = 0;
  params::detail::clock_param::function clock;
  /// The key of a key holder; empty when the key came as text.
  jwt::key key;
  /// What the header's "typ" may be (typ_optional and typ holders).
  typ_policy typ;
  /// How the key is chosen by the header: not at all (secret, key), from a
  /// key set, from a jwks_cache, or by a resolver.
  enum class selection { none, set, cache, resolver } select = selection::none;
  jwt::key_set set;
  jwks_cache* cache = nullptr;
  std::function<jwt::key(const jwt_header&)> resolver;
  /// The typ policy accepts "JWT", the "typ" of the canonical header
  /// segments (set by finish_decode_params).
  bool canonical_typ_accepted = true;
};

/// select_key picks the verification key by the token's decoded header as
/// `dparams` says; clear `ec` and `out` set, or `ec` set.
template <typename DecodeParams>
void select_key(const DecodeParams& dparams, const jwt_header& header, jwt::key& out,
                std::error_code& ec) {
  string_view kid;
  if (const nlohmann::json* member = header.find_header("kid")) {
    const auto* text = member->get_ptr<const std::string*>();
    if (text == nullptr) {
      ec = KeyErrc::KidNotFound;
      return;
    }
    kid = string_view(text->data(), text->size());
  }
  const algorithm alg = header.algo();
  using selection = typename DecodeParams::selection;
  switch (dparams.select) {
  case selection::set:
    if (const jwt::key* k = dparams.set.find(kid, alg, ec)) {
      out = *k;
    }
    return;
  case selection::cache:
    out = dparams.cache->find(kid, alg, ec);
    return;
  case selection::resolver:
    out = dparams.resolver ? dparams.resolver(header) : jwt::key();
    if (out.empty()) {
      ec = KeyErrc::KeyNotResolved;
    }
    return;
  case selection::none:
    break;
  }
}

template <typename T>
struct always_false : std::false_type {};

/// seconds_since_epoch: a time point in whole seconds since 1970, truncated toward zero.
inline std::int64_t seconds_since_epoch(std::chrono::system_clock::time_point tp) noexcept {
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(tp.time_since_epoch()).count());
}

/// apply_decode_param stores one holder in the record; unknown holders fail to compile.
template <typename DecodeParams, typename Holder>
void apply_decode_param(DecodeParams& dparams, Holder&& holder) {
  using H = std::decay_t<Holder>;
  namespace pd = params::detail;
  using selection = typename DecodeParams::selection;
  if constexpr (std::is_same_v<H, params::detail::secret_param>) {
    dparams.secret = holder.get().to_string();
    dparams.key = jwt::key();
    dparams.has_secret = true;
    dparams.select = selection::none;
  } else if constexpr (std::is_same_v<H, params::detail::key_param>) {
    dparams.key = std::forward<Holder>(holder).get();
    dparams.secret.clear();
    dparams.has_secret = !dparams.key.empty();
    dparams.select = selection::none;
  } else if constexpr (std::is_same_v<H, params::detail::keys_param>) {
    dparams.set = holder.get();
    dparams.select = selection::set;
    dparams.has_secret = true;
  } else if constexpr (std::is_same_v<H, params::detail::cache_param>) {
    dparams.cache = holder.get();
    dparams.select = selection::cache;
    dparams.has_secret = true;
  } else if constexpr (std::is_same_v<H, params::detail::key_resolver_param>) {
    dparams.resolver = holder.get();
    dparams.select = selection::resolver;
    dparams.has_secret = true;
  } else if constexpr (std::is_same_v<H, params::detail::verify_param>) {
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
                  "decode accepts only secret, key, keys, key_resolver, verify, leeway, issuer, "
                  "issuers, aud, audiences, strict_aud, sub, require, check_iat, max_age, now, clock, "
                  "max_size, typ_optional and typ parameters");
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

/// date_order: where a NumericDate lies relative to a whole second.
enum class date_order { before, same, after, invalid };

/// compare_numeric_date compares a JSON value read as a NumericDate with the
/// whole second `second`, exactly: signed, unsigned and floating JSON numbers of
/// any size compare by their value (NaN and every non-number give invalid).
inline date_order compare_numeric_date(const nlohmann::json& date, std::int64_t second) noexcept {
  using json = nlohmann::json;
  const auto order = [](std::int64_t value, std::int64_t ref) {
    return value < ref ? date_order::before : value > ref ? date_order::after : date_order::same;
  };
  // Dispatch on type(): get_ptr for number_integer_t also answers for an
  // unsigned value, whose bits it would then reinterpret.
  if (date.type() == json::value_t::number_unsigned) {
    const auto u = *date.get_ptr<const json::number_unsigned_t*>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return date_order::after;
    }
    return order(static_cast<std::int64_t>(u), second);
  }
  if (date.type() == json::value_t::number_integer) {
    return order(static_cast<std::int64_t>(*date.get_ptr<const json::number_integer_t*>()), second);
  }
  if (const auto* f = date.get_ptr<const json::number_float_t*>()) {
    const double d = static_cast<double>(*f);
    constexpr double two_63 = 9223372036854775808.0;
    if (std::isnan(d)) {
      return date_order::invalid;
    }
    if (d >= two_63) {
      return date_order::after;
    }
    if (d < -two_63) {
      return date_order::before;
    }
    // floor(d) lies in [-2^63, 2^63): exact as an int64. For i = floor(d),
    // d < second exactly when i < second, since d < i + 1 <= second.
    const double whole = std::floor(d);
    const auto i = static_cast<std::int64_t>(whole);
    if (i != second) {
      return order(i, second);
    }
    return whole == d ? date_order::same : date_order::after;
  }
  return date_order::invalid;
}

/// saturating_add returns t + s, or the largest int64 when that overflows.
inline std::int64_t saturating_add(std::int64_t t, std::uint32_t s) noexcept {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  const auto d = static_cast<std::int64_t>(s);
  return t > max - d ? max : t + d;
}

/// saturating_sub returns t - s, or the smallest int64 when that overflows.
inline std::int64_t saturating_sub(std::int64_t t, std::uint32_t s) noexcept {
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  const auto d = static_cast<std::int64_t>(s);
  return t < min + d ? min : t - d;
}

/// saturating_sub_seconds returns t - s for s >= 0, or the smallest int64 when that overflows.
inline std::int64_t saturating_sub_seconds(std::int64_t t, std::int64_t s) noexcept {
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  return t < min + s ? min : t - s;
}

/// is_expired: true when now > exp + leeway, or when exp is not a number.
inline bool is_expired(const nlohmann::json& exp, std::int64_t now, std::uint32_t leeway) noexcept {
  // now > exp + leeway  <=>  exp < now - leeway, which needs no addition to exp.
  const date_order o = compare_numeric_date(exp, saturating_sub(now, leeway));
  return o == date_order::before || o == date_order::invalid;
}

/// is_immature: true when nbf > now + leeway, or when nbf is not a number.
inline bool is_immature(const nlohmann::json& nbf, std::int64_t now,
                        std::uint32_t leeway) noexcept {
  const date_order o = compare_numeric_date(nbf, saturating_add(now, leeway));
  return o == date_order::after || o == date_order::invalid;
}

/// now_seconds: the system clock in whole seconds since 1970, truncated toward zero.
inline std::int64_t now_seconds() noexcept {
  using namespace std::chrono;
  return static_cast<std::int64_t>(
      duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

/// string_claim_equals: the claim is a JSON string equal byte for byte to `expected`.
inline bool string_claim_equals(const nlohmann::json* claim, const std::string& expected) noexcept {
  const auto* text = claim != nullptr ? claim->get_ptr<const std::string*>() : nullptr;
  return text != nullptr && *text == expected;
}

/// one_of: `text` equals one of `accepted`, byte for byte.
inline bool one_of(const std::string& text, const std::vector<std::string>& accepted) noexcept {
  return std::find(accepted.begin(), accepted.end(), text) != accepted.end();
}

/// string_claim_accepted: the claim is a JSON string equal to one of `accepted`.
inline bool string_claim_accepted(const nlohmann::json* claim,
                                  const std::vector<std::string>& accepted) noexcept {
  const auto* text = claim != nullptr ? claim->get_ptr<const std::string*>() : nullptr;
  return text != nullptr && one_of(*text, accepted);
}

/// audience_matches: "aud" is an accepted string, or a non-empty array of
/// strings holding one. An array with any element that is not a string fails.
inline bool audience_matches(const nlohmann::json* aud,
                             const std::vector<std::string>& accepted) noexcept {
  if (aud == nullptr || !aud->is_array()) {
    return string_claim_accepted(aud, accepted);
  }
  bool found = false;
  for (const nlohmann::json& element : *aud) {
    const auto* text = element.get_ptr<const std::string*>();
    if (text == nullptr) {
      return false;
    }
    found = found || one_of(*text, accepted);
  }
  return found;
}

/// check_claims runs the claim checks of decode on a payload at the whole
/// second `now`, in this order: the required claims, "exp", "iss", "aud",
/// "nbf", "sub", "iat". The payload finds each claim under its name ignoring
/// ASCII case.
template <typename DecodeParams>
std::error_code check_claims(const jwt_payload& payload, const DecodeParams& dparams,
                             std::int64_t now) {
  for (const std::string& name : dparams.required) {
    if (!payload.has_claim(name)) {
      return VerificationErrc::MissingClaim;
    }
  }
  const nlohmann::json* exp = payload.find_claim(registered_claims::expiration);
  if (exp != nullptr && is_expired(*exp, now, dparams.leeway)) {
    return VerificationErrc::TokenExpired;
  }
  if (dparams.has_issuer &&
      !string_claim_accepted(payload.find_claim(registered_claims::issuer), dparams.issuers)) {
    return VerificationErrc::InvalidIssuer;
  }
  const nlohmann::json* aud = payload.find_claim(registered_claims::audience);
  if (dparams.has_aud ? !audience_matches(aud, dparams.audiences)
                      : dparams.strict_aud && aud != nullptr) {
    return VerificationErrc::InvalidAudience;
  }
  const nlohmann::json* nbf = payload.find_claim(registered_claims::not_before);
  if (nbf != nullptr && is_immature(*nbf, now, dparams.leeway)) {
    return VerificationErrc::ImmatureSignature;
  }
  if (dparams.has_sub &&
      !string_claim_equals(payload.find_claim(registered_claims::subject), dparams.sub)) {
    return VerificationErrc::InvalidSubject;
  }
  if (dparams.check_iat) {
    const nlohmann::json* iat = payload.find_claim(registered_claims::issued_at);
    // Issued in the future (beyond the leeway), like an immature token.
    if (iat == nullptr || is_immature(*iat, now, dparams.leeway)) {
      return VerificationErrc::InvalidIssuedAt;
    }
    // Too old when iat < now - max_age - leeway.
    if (dparams.has_max_age &&
        compare_numeric_date(*iat, saturating_sub(saturating_sub_seconds(now, dparams.max_age),
                                                  dparams.leeway)) == date_order::before) {
      return VerificationErrc::TokenTooOld;
    }
  }
  return {};
}

/// algorithm_allowed: some name of the list converts to `alg`; a name the
/// library does not know matches nothing.
template <typename SequenceT>
bool algorithm_allowed(algorithm alg, const SequenceT& names) {
  return std::any_of(std::begin(names), std::end(names), [alg](const auto& name) {
    const algorithm allowed = str_to_alg(string_view(name));
    return allowed != algorithm::UNKN && allowed != algorithm::TERM && allowed == alg;
  });
}

/// throw_decode_error is throw_error for the throwing decode: VerificationError
/// for a VerificationErrc, AlgorithmErrc or KeyErrc, DecodeError for any other
/// failure; it returns when `ec` is clear.
inline void throw_decode_error(const std::error_code& ec) {
  if (ec.category() == make_error_code(VerificationErrc::InvalidAlgorithm).category() ||
      ec.category() == make_error_code(AlgorithmErrc::VerificationErr).category() ||
      ec.category() == make_error_code(KeyErrc::KidNotFound).category()) {
    throw_error<VerificationError>(ec);
  }
  throw_error<DecodeError>(ec);
}

/// check_time is the whole second at which the claims of one call are
/// checked: the fixed time, else the clock function's, else the system clock's.
inline std::int64_t check_time(const decode_params& dparams) {
  if (dparams.has_now) {
    return dparams.now;
  }
  if (dparams.clock) {
    return seconds_since_epoch(dparams.clock());
  }
  return now_seconds();
}

/// canonical_header recognises the canonical first segment of an allowed
/// algorithm as it is, without Base64 or JSON work, when the typ policy
/// accepts its "JWT": jwt_header(alg) is what jwt_header::decode makes of
/// that text (the algorithm and the member {"typ":"JWT"}, which the new
/// header `header` holds already), so only the algorithm is set. False, and
/// `header` untouched, for any other segment.
inline bool canonical_header(string_view segment, const decode_params& dparams,
                             jwt_header& header) {
  if (!dparams.canonical_typ_accepted) {
    return false;
  }
  const std::string* canonical = canonical_header_segments();
  const algorithm_range rows = signing_algorithms();
  for (const algorithm_info* row = rows.begin(); row != rows.end(); ++row) {
    if ((dparams.allowed & algorithm_bit(row->alg)) != 0 &&
        segment == string_view(canonical[row - algorithm_table])) {
      header.algo(row->alg);
      return true;
    }
  }
  return false;
}

/// decode_token is jwt::decode and jwt::verifier::decode: the steps of the
/// order-of-checks table (jwt/jwt.hpp) over settings made once.
inline jwt_object decode_token(const string_view enc_str, const decode_params& dparams,
                               std::error_code& ec) {
  ec.clear();
  jwt_object obj;

  if (!dparams.has_algorithms) {
    ec = DecodeErrc::EmptyAlgorithmList;
    return obj;
  }
  if (enc_str.length() > dparams.max_size) {
    ec = DecodeErrc::TokenTooLarge;
    return obj;
  }

  // Two dots are needed; one more search tells whether a third follows.
  const std::size_t first_dot = enc_str.find('.');
  const std::size_t second_dot =
      first_dot == string_view::npos ? string_view::npos : enc_str.find('.', first_dot + 1);
  if (second_dot == string_view::npos) {
    ec = DecodeErrc::SignatureFormatError;
    return obj;
  }
  const bool extra_dot = enc_str.find('.', second_dot + 1) != string_view::npos;
  // The parts jwt_object::three_parts gives, from the dots found above.
  const std::array<string_view, 3> parts = {
      string_view(enc_str.data(), first_dot),
      string_view(enc_str.data() + first_dot + 1, second_dot - first_dot - 1),
      string_view(enc_str.data() + second_dot + 1, enc_str.length() - second_dot - 1)};

  // The object's own new header takes the canonical segment; any other is
  // decoded by jwt_header::decode and given to the object when it decodes.
  if (!canonical_header(parts[0], dparams, obj.header())) {
    jwt_header header;
    header.decode(parts[0], dparams.typ, ec);
    if (ec) {
      return obj;
    }
    obj.header(std::move(header));
  }
  const algorithm alg = obj.header().algo();

  const bool unsigned_token = alg == algorithm::NONE;
  if (!unsigned_token && (extra_dot || parts[2].length() == 0)) {
    ec = DecodeErrc::SignatureFormatError;
    return obj;
  }
  if ((dparams.allowed & algorithm_bit(alg)) == 0) {
    ec = VerificationErrc::InvalidAlgorithm;
    return obj;
  }
  if (unsigned_token) {
    // Refused whatever it holds; the payload is kept (when it decodes) for
    // a caller who allowed none to look into it, and never checked.
    jwt_payload payload;
    std::error_code payload_ec;
    payload.decode(parts[1], payload_ec);
    if (!payload_ec) {
      obj.payload(std::move(payload));
    }
    ec = AlgorithmErrc::NoneAlgorithmUsed;
    return obj;
  }
  if (!dparams.has_secret) {
    ec = DecodeErrc::KeyNotPresent;
    return obj;
  }

  // A key chosen by the header (key set, cache, resolver).
  jwt::key selected;
  if (dparams.select != decode_params::selection::none) {
    select_key(dparams, obj.header(), selected, ec);
    if (ec) {
      return obj;
    }
  }
  const jwt::key& key = dparams.select != decode_params::selection::none ? selected : dparams.key;

  // The signature before anything of the payload is read: a forged token
  // gets a signature failure whatever its claims, at a cost that depends on
  // its length only. The signing input is the exact text before the second ".".
  const string_view signing_input = enc_str.substr(0, parts[0].length() + 1 + parts[1].length());
  verification_result result;
  if (!key.empty()) {
    result = key.verify(alg, signing_input, parts[2]);
  } else {
    const jwt_signature::verifier_function verify =
        jwt_signature().get_verify_algorithm_impl(obj.header());
    result = verify != nullptr ? verify(string_view(dparams.secret), signing_input, parts[2])
                               : verification_result{false, AlgorithmErrc::UnsupportedAlgorithm};
  }
  if (result.second) {
    ec = result.second;
    return obj;
  }
  if (!result.first) {
    ec = VerificationErrc::InvalidSignature;
    return obj;
  }

  jwt_payload payload;
  payload.decode(parts[1], ec);
  if (ec) {
    return obj;
  }
  obj.payload(std::move(payload));

  if (dparams.verify) {
    ec = check_claims(obj.payload(), dparams, check_time(dparams));
  }
  return obj;
}

} // namespace detail

template <typename DecodeParams, typename... Rest>
void jwt_object::set_decode_params(DecodeParams& dparams, Rest&&... args) {
  (detail::apply_decode_param(dparams, std::forward<Rest>(args)), ...);
}

template <typename DecodeParams, typename SequenceT>
std::error_code jwt_object::verify(const DecodeParams& dparams,
                                   const params::detail::algorithms_param<SequenceT>& algos) const {
  if (!detail::algorithm_allowed(header().algo(), algos.get())) {
    return VerificationErrc::InvalidAlgorithm;
  }
  return detail::check_claims(payload(), dparams, detail::check_time(dparams));
}

template <typename SequenceT, typename... Args>
jwt_object decode(const string_view enc_str,
                  const params::detail::algorithms_param<SequenceT>& algos, std::error_code& ec,
                  Args&&... args) {
  detail::decode_params dparams;
  detail::set_allowed_algorithms(dparams, algos.get());
  jwt_object::set_decode_params(dparams, std::forward<Args>(args)...);
  detail::finish_decode_params(dparams);
  return detail::decode_token(enc_str, dparams, ec);
}

template <typename SequenceT, typename... Args>
jwt_object decode(const string_view enc_str,
                  const params::detail::algorithms_param<SequenceT>& algos, Args&&... args) {
  std::error_code ec;
  jwt_object obj = decode(enc_str, algos, ec, std::forward<Args>(args)...);
  detail::throw_decode_error(ec);
  return obj;
}

} // namespace jwt

#endif // JWT_IMPL_DECODE_IPP
