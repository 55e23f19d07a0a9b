// jwt/impl/decode.ipp - inline definitions of jwt::decode (declared and
// documented in jwt/jwt.hpp) and of the checks it runs.
#ifndef JWT_IMPL_DECODE_IPP
#define JWT_IMPL_DECODE_IPP

#include <algorithm>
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

#include <nlohmann/json.hpp>

namespace jwt {
namespace detail {

/// decode_params: the settings of one decode call, made from its holders.
/// It owns copies of everything, so the caller's texts need not outlive the call.
struct decode_params {
  /// A key was given (a secret or a key holder).
  bool has_secret = false;
  /// The key text of a secret holder: HMAC secret bytes or PEM public key text.
  std::string secret;
  /// Claim checks on (the default) or off.
  bool verify = true;
  /// Seconds by which both time windows are widened.
  std::uint32_t leeway = 0;
  bool has_issuer = false;
  std::string issuer;
  bool has_aud = false;
  std::string aud;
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

/// apply_decode_param stores one holder in the record; unknown holders fail to compile.
template <typename DecodeParams, typename Holder>
void apply_decode_param(DecodeParams& dparams, Holder&& holder) {
  using H = std::decay_t<Holder>;
  using selection = typename DecodeParams::selection;
  if constexpr (std::is_same_v<H, params::detail::secret_param>) {
    dparams.secret = holder.get().to_string();
    dparams.key = jwt::key();
    dparams.has_secret = true;
    dparams.select = selection::none;
  } else if constexpr (std::is_same_v<H, params::detail::key_param>) {
    dparams.key = holder.get();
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
  } else if constexpr (std::is_same_v<H, params::detail::leeway_param>) {
    dparams.leeway = holder.get();
  } else if constexpr (std::is_same_v<H, params::detail::issuer_param>) {
    dparams.issuer = std::forward<Holder>(holder).get();
    dparams.has_issuer = true;
  } else if constexpr (std::is_same_v<H, params::detail::audience_param>) {
    dparams.aud = std::forward<Holder>(holder).get();
    dparams.has_aud = true;
  } else if constexpr (std::is_same_v<H, params::detail::typ_optional_param>) {
    dparams.typ.optional = holder.get();
  } else if constexpr (std::is_same_v<H, params::detail::typ_param>) {
    dparams.typ.accepted = std::forward<Holder>(holder).get();
  } else {
    static_assert(always_false<H>::value,
                  "decode accepts only secret, key, keys, key_resolver, verify, leeway, issuer, "
                  "aud, typ_optional and typ parameters");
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

/// audience_matches: "aud" is the expected string, or a non-empty array of
/// strings holding it. An array with any element that is not a string fails.
inline bool audience_matches(const nlohmann::json* aud, const std::string& expected) noexcept {
  if (aud == nullptr || !aud->is_array()) {
    return string_claim_equals(aud, expected);
  }
  bool found = false;
  for (const nlohmann::json& element : *aud) {
    const auto* text = element.get_ptr<const std::string*>();
    if (text == nullptr) {
      return false;
    }
    found = found || *text == expected;
  }
  return found;
}

/// check_claims runs the claim checks of decode on a payload at the whole
/// second `now`: "exp", then "iss" and "aud" when expected, then "nbf". The
/// payload finds each claim under its name ignoring ASCII case.
template <typename DecodeParams>
std::error_code check_claims(const jwt_payload& payload, const DecodeParams& dparams,
                             std::int64_t now) {
  const nlohmann::json* exp = payload.find_claim(registered_claims::expiration);
  if (exp != nullptr && is_expired(*exp, now, dparams.leeway)) {
    return VerificationErrc::TokenExpired;
  }
  if (dparams.has_issuer &&
      !string_claim_equals(payload.find_claim(registered_claims::issuer), dparams.issuer)) {
    return VerificationErrc::InvalidIssuer;
  }
  if (dparams.has_aud &&
      !audience_matches(payload.find_claim(registered_claims::audience), dparams.aud)) {
    return VerificationErrc::InvalidAudience;
  }
  const nlohmann::json* nbf = payload.find_claim(registered_claims::not_before);
  if (nbf != nullptr && is_immature(*nbf, now, dparams.leeway)) {
    return VerificationErrc::ImmatureSignature;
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
  return detail::check_claims(payload(), dparams, detail::now_seconds());
}

template <typename SequenceT, typename... Args>
jwt_object decode(const string_view enc_str,
                  const params::detail::algorithms_param<SequenceT>& algos, std::error_code& ec,
                  Args&&... args) {
  ec.clear();
  jwt_object obj;

  if (std::begin(algos.get()) == std::end(algos.get())) {
    ec = DecodeErrc::EmptyAlgorithmList;
    return obj;
  }

  detail::decode_params dparams;
  jwt_object::set_decode_params(dparams, std::forward<Args>(args)...);

  // Two dots are needed; one more search tells whether a third follows.
  const std::size_t first_dot = enc_str.find('.');
  const std::size_t second_dot =
      first_dot == string_view::npos ? string_view::npos : enc_str.find('.', first_dot + 1);
  if (second_dot == string_view::npos) {
    ec = DecodeErrc::SignatureFormatError;
    return obj;
  }
  const bool extra_dot = enc_str.find('.', second_dot + 1) != string_view::npos;
  const auto parts = jwt_object::three_parts(enc_str);

  jwt_header header;
  header.decode(parts[0], dparams.typ, ec);
  if (ec) {
    return obj;
  }
  obj.header(std::move(header));

  const bool unsigned_token = obj.header().algo() == algorithm::NONE;
  if (!unsigned_token && (extra_dot || parts[2].length() == 0)) {
    ec = DecodeErrc::SignatureFormatError;
    return obj;
  }

  jwt_payload payload;
  payload.decode(parts[1], ec);
  if (ec) {
    return obj;
  }
  obj.payload(std::move(payload));

  if (dparams.verify) {
    ec = obj.verify(dparams, algos);
  } else if (!detail::algorithm_allowed(obj.header().algo(), algos.get())) {
    ec = VerificationErrc::InvalidAlgorithm;
  }
  if (ec) {
    return obj;
  }

  if (unsigned_token) {
    ec = AlgorithmErrc::NoneAlgorithmUsed;
    return obj;
  }
  if (!dparams.has_secret) {
    ec = DecodeErrc::KeyNotPresent;
    return obj;
  }

  if (dparams.select != detail::decode_params::selection::none) {
    detail::select_key(dparams, obj.header(), dparams.key, ec);
    if (ec) {
      return obj;
    }
  }

  // The signing input is the exact text before the second ".".
  const string_view signing_input = enc_str.substr(0, parts[0].length() + 1 + parts[1].length());
  jwt_signature verifier =
      dparams.key.empty() ? jwt_signature(string_view(dparams.secret)) : jwt_signature(dparams.key);
  const verification_result result = verifier.verify(obj.header(), signing_input, parts[2]);
  if (result.second) {
    ec = result.second;
  } else if (!result.first) {
    ec = VerificationErrc::InvalidSignature;
  }
  return obj;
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
