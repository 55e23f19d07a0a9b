// jwt/impl/jws.ipp - definitions of jwt::sign_jws and jwt::verify_jws
// (declared and documented in jwt/jws.hpp): their settings records, filled
// from the named parameters, and their steps. verify_jws runs decode's own
// split and signature steps (impl/decode.ipp) over its settings.
#ifndef JWT_IMPL_JWS_IPP
#define JWT_IMPL_JWS_IPP

#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/decode.ipp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/key.hpp>
#include <jwt/parameters.hpp>
#include <jwt/signer.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// jws_sign_params: the settings of one sign_jws call, made from its
/// holders; each holder has its own `take`.
struct jws_sign_params {
  /// The signing algorithm (params::algorithm). Default none: refused.
  algorithm alg = algorithm::NONE;
  /// The key text (params::secret). Default empty.
  std::string secret;
  /// The parsed key (params::key). Default empty.
  jwt::key key;
  /// The header members of params::headers; no "typ" by default.
  jwt_header header = no_typ_header();
  /// The payload left out of the token (params::detached). Default false.
  bool detached = false;
  /// The payload Base64URL-encoded (params::b64). Default true.
  bool b64 = true;
  /// The external signer (params::signer). Default empty.
  jwt::signer external;
  /// The key the signature must verify with (params::verify_with). Default
  /// empty: not checked.
  jwt::key check;

  void take(holders::algorithm_param h) noexcept { alg = h.get(); }
  void take(holders::secret_param h) {
    secret = h.get().to_string();
    key = jwt::key();
    external = jwt::signer();
  }
  void take(holders::key_param h) {
    key = std::move(h).get();
    secret.clear();
    external = jwt::signer();
  }
  void take(holders::signer_param h) {
    external = std::move(h).get();
    secret.clear();
    key = jwt::key();
  }
  void take(holders::verify_with_param h) noexcept { check = h.get(); }
  template <typename M>
  void take(holders::headers_param<M> h) {
    if constexpr (std::is_same<M, nlohmann::json>::value) {
      if (h.get().is_object()) {
        for (const auto& member : h.get().items()) {
          header.add_header(string_view(member.key()), member.value(), true);
        }
      }
    } else {
      for (const auto& elem : h.get()) {
        header.add_header(string_view(elem.first), elem.second, true);
      }
    }
  }
  void take(holders::detached_param h) noexcept { detached = h.get(); }
  void take(holders::b64_param h) noexcept { b64 = h.get(); }
  /// Any other holder fails to compile.
  template <typename H>
  void take(H&&) {
    static_assert(always_false<H>::value,
                  "sign_jws takes params::algorithm, params::secret, params::key, "
                  "params::signer, params::verify_with, params::headers, params::detached "
                  "and params::b64 only");
  }

 private:
  static jwt_header no_typ_header() {
    jwt_header h;
    h.remove_header("typ");
    return h;
  }
};

/// jws_verify_params: the settings of one verify_jws call: decode's record
/// for the holders the two share, and what only a JWS has.
struct jws_verify_params {
  /// The allowed list, the key source, max_size and the typ policy.
  decode_params decode;
  /// params::typ was given: "typ" is checked by decode.typ. Default false:
  /// any string "typ", or none, is accepted.
  bool typ_given = false;
  /// params::detached_payload was given. Default false.
  bool has_detached = false;
  /// The detached content (viewed). Default empty.
  string_view detached;

  template <typename S>
  void take(holders::algorithms_param<S> h) {
    set_allowed_algorithms(decode, h.get());
  }
  void take(holders::secret_param h) { decode.take(h); }
  void take(holders::key_param h) { decode.take(std::move(h)); }
  void take(holders::keys_param h) { decode.take(std::move(h)); }
  void take(holders::cache_param h) { decode.take(h); }
  void take(holders::key_resolver_param h) { decode.take(std::move(h)); }
  void take(holders::max_size_param h) { decode.take(h); }
  void take(holders::limits_param h) { decode.take(h); }
  void take(holders::explain_param h) noexcept { decode.take(h); }
  void take(holders::crypto_param h) { decode.take(h); }
  void take(holders::typ_optional_param h) { decode.take(h); }
  void take(holders::typ_param h) {
    decode.take(std::move(h));
    typ_given = true;
  }
  void take(holders::detached_payload_param h) noexcept {
    detached = h.get();
    has_detached = true;
  }
  /// Any other holder fails to compile: the claim checks among them.
  template <typename H>
  void take(H&&) {
    static_assert(
        always_false<H>::value,
        "verify_jws takes params::algorithms, the key holders (secret, key, keys, "
        "key_resolver), params::max_size, params::limits, params::explain, params::crypto, "
        "params::typ, params::typ_optional and params::detached_payload only: a JWS "
        "has no claims to check");
  }
};

/// sign_jws_with is sign_jws over its settings.
JWT_DECL std::string sign_jws_with(string_view payload, const jws_sign_params& settings,
                                   std::error_code& ec);

/// verify_jws_with is verify_jws over its settings.
JWT_DECL jws verify_jws_with(string_view token, const jws_verify_params& settings,
                             std::error_code& ec);

/// verify_jws_with(token, settings, ec, why) fills `why` (when not null) as
/// params::explain says: cleared, then the record of the failure.
JWT_DECL jws verify_jws_with(string_view token, const jws_verify_params& settings,
                             std::error_code& ec, failure* why);

} // namespace detail

template <typename... Args>
std::string sign_jws(string_view payload, std::error_code& ec, Args&&... args) {
  detail::jws_sign_params settings;
  (settings.take(std::forward<Args>(args)), ...);
  return detail::sign_jws_with(payload, settings, ec);
}

template <typename... Args>
std::string sign_jws(string_view payload, Args&&... args) {
  std::error_code ec;
  std::string token = sign_jws(payload, ec, std::forward<Args>(args)...);
  detail::throw_error<SigningError>(ec);
  return token;
}

template <typename... Args>
jws verify_jws(string_view token, std::error_code& ec, Args&&... args) {
  detail::jws_verify_params settings;
  settings.decode.use_bounds(limits::defaults());
  (settings.take(std::forward<Args>(args)), ...);
  detail::finish_decode_params(settings.decode);
  return detail::verify_jws_with(token, settings, ec);
}

template <typename... Args>
jws verify_jws(string_view token, Args&&... args) {
  detail::jws_verify_params settings;
  settings.decode.use_bounds(limits::defaults());
  (settings.take(std::forward<Args>(args)), ...);
  detail::finish_decode_params(settings.decode);
  failure local;
  failure& why = settings.decode.explain != nullptr ? *settings.decode.explain : local;
  std::error_code ec;
  jws result = detail::verify_jws_with(token, settings, ec, &why);
  detail::throw_decode_error(ec, why);
  return result;
}

} // namespace jwt

#endif // JWT_IMPL_JWS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWS_IPP_DEFINITIONS
#define JWT_IMPL_JWS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL std::string sign_jws_with(string_view payload, const jws_sign_params& settings,
                                   std::error_code& ec) {
  ec.clear();
  const algorithm alg = settings.alg;
  const algorithm_info* row = algorithm_row(alg);
  if (row == nullptr) {
    ec = AlgorithmErrc::UnsupportedAlgorithm;
    return {};
  }
  if (alg == algorithm::NONE) {
    ec = AlgorithmErrc::NoneAlgorithmUsed;
    return {};
  }
  if (settings.secret.empty() && settings.key.empty() && settings.external.empty()) {
    ec = AlgorithmErrc::KeyNotFoundErr;
    return {};
  }
  if (!settings.b64 && !settings.detached && payload.find('.') != string_view::npos) {
    ec = DecodeErrc::UnencodedPayloadHasDot;
    return {};
  }
  jwt_header header = settings.header;
  header.algo(alg);
  header.remove_header("b64");
  header.remove_header("crit");
  if (!settings.b64) {
    header.add_header("b64", false, true);
    header.add_header("crit", nlohmann::json::array({"b64"}), true);
  }
  std::string token;
  try {
    token = header.base64_encode(false);
  } catch (const nlohmann::json::type_error&) {
    ec = AlgorithmErrc::SigningErr; // a member that is not valid UTF-8
    return {};
  }
  const std::size_t header_length = token.length();
  token += '.';
  if (settings.b64) {
    b64url_append(token, payload.data(), payload.length());
  } else {
    token.append(payload.data(), payload.length());
  }
  signing_result result;
  if (!settings.external.empty()) {
    result.first = settings.external.sign(alg, token, result.second);
  } else if (!settings.key.empty()) {
    result = settings.key.sign(alg, token);
  } else {
    std::error_code key_ec;
    const text_key text = key_for(*row, settings.secret, key_use::sign, key_ec);
    if (key_ec) {
      ec = key_ec;
      return {};
    }
    result = text.get().sign(alg, token);
  }
  if (!result.second) {
    result.second = check_signed(token, alg, result.first, settings.check);
  }
  if (result.second) {
    ec = result.second;
    return {};
  }
  if (settings.detached) {
    token.resize(header_length + 1);
  }
  token += '.';
  b64url_append(token, result.first.data(), result.first.length());
  return token;
}

/// jws_extensions checks "crit" and "b64" of a decoded JWS header: "b64" is
/// the one extension understood, a boolean listed in "crit"; any other
/// listed name gets decode's code (check_crit). `unencoded` is set for
/// "b64": false.
JWT_DECL std::error_code jws_extensions(const jwt_header& header, bool& unencoded) {
  unencoded = false;
  const nlohmann::json* crit = header.find_header("crit");
  bool b64_listed = false;
  if (crit != nullptr) {
    if (!crit->is_array() || crit->empty()) {
      return DecodeErrc::CritHeaderInvalid;
    }
    nlohmann::json others = nlohmann::json::array();
    for (const nlohmann::json& name : *crit) {
      if (name.is_string() && name.get_ref<const std::string&>() == "b64") {
        if (b64_listed) {
          return DecodeErrc::CritHeaderInvalid;
        }
        b64_listed = true;
      } else {
        others.push_back(name);
      }
    }
    if (!others.empty()) {
      nlohmann::json members = nlohmann::json::object();
      members["crit"] = std::move(others);
      return check_crit(members);
    }
  }
  const nlohmann::json* b64 = header.find_header("b64");
  if (b64 == nullptr) {
    return b64_listed ? std::error_code(DecodeErrc::CritHeaderInvalid) : std::error_code();
  }
  if (!b64_listed || !b64->is_boolean()) {
    return DecodeErrc::CritHeaderInvalid;
  }
  unencoded = !b64->get<bool>();
  return {};
}

/// read_jws_header runs step 4: the header segment, which must decode to at
/// most header_bytes and be canonical Base64URL, decoded under verify_jws's
/// type policy, within the JSON bounds, and its extensions.
JWT_DECL std::error_code read_jws_header(string_view segment, const jws_verify_params& settings,
                                         jwt_header& header, bool& unencoded) {
  if (decoded_length(segment.length()) > settings.decode.bounds.header_bytes) {
    return DecodeErrc::TokenTooLarge;
  }
  if (!is_canonical_base64url(segment.data(), segment.length())) {
    return DecodeErrc::SegmentNotCanonical;
  }
  if (!header_within(segment, settings.decode.bounds)) {
    return DecodeErrc::JsonParseFailed;
  }
  const typ_policy any_typ{true, {}};
  std::error_code ec;
  header.decode(segment, settings.typ_given ? settings.decode.typ : any_typ, ec);
  // Without params::typ any string "typ" is accepted: a TypeMismatch is
  // then only the decoder's refusal of another "typ", and "crit" is still
  // to be checked (the decoder stops before it).
  const bool any_string_typ = ec == DecodeErrc::TypeMismatch && !settings.typ_given &&
                              header.find_header("typ") != nullptr &&
                              header.find_header("typ")->is_string();
  if (ec && ec != DecodeErrc::CritHeaderUnsupported && !any_string_typ) {
    return ec;
  }
  return jws_extensions(header, unencoded);
}

JWT_DECL jws verify_jws_with(string_view token, const jws_verify_params& settings,
                             std::error_code& ec) {
  return verify_jws_with(token, settings, ec, settings.decode.explain);
}

/// jws_steps runs verify_jws's steps into `result`; `step` is the step that
/// failed, when one did. The signing input of a detached token is made in
/// `detached_input`, which `parts` then views.
JWT_DECL std::error_code jws_steps(string_view token, const jws_verify_params& settings,
                                   token_parts& parts, std::string& detached_input, jws& result,
                                   bool& header_read, failure_step& step) {
  bool unencoded = false;
  step = failure_step::split;
  if (const std::error_code ec = split_token(token, settings.decode, parts)) {
    return ec;
  }
  step = failure_step::header;
  jwt_header header;
  if (const std::error_code ec = read_jws_header(parts.segments[0], settings, header, unencoded)) {
    return ec;
  }
  result.header = std::move(header);
  header_read = true;
  step = failure_step::algorithm;
  const algorithm alg = result.header.algo();
  if (alg != algorithm::NONE && (parts.extra_dot || parts.segments[2].length() == 0)) {
    return DecodeErrc::SignatureFormatError;
  }
  if ((settings.decode.allowed & algorithm_bit(alg)) == 0) {
    return VerificationErrc::InvalidAlgorithm;
  }
  if (alg == algorithm::NONE) {
    return AlgorithmErrc::NoneAlgorithmUsed;
  }
  step = failure_step::payload;
  const bool empty_segment = parts.segments[1].length() == 0;
  if (settings.has_detached && !empty_segment) {
    return DecodeErrc::DetachedPayloadConflict;
  }
  if (!settings.has_detached && empty_segment) {
    return DecodeErrc::DetachedPayloadMissing;
  }
  const std::size_t payload_bytes =
      unencoded ? parts.segments[1].length() : decoded_length(parts.segments[1].length());
  if (payload_bytes > settings.decode.bounds.payload_bytes) {
    return DecodeErrc::TokenTooLarge;
  }
  // The signing input of a detached token: the header segment, ".", and
  // the content, encoded unless "b64" is false.
  if (settings.has_detached) {
    detached_input.assign(parts.segments[0].data(), parts.segments[0].length());
    detached_input += '.';
    if (unencoded) {
      detached_input.append(settings.detached.data(), settings.detached.length());
    } else {
      b64url_append(detached_input, settings.detached.data(), settings.detached.length());
    }
    parts.signing_input = string_view(detached_input);
  }
  step = failure_step::key;
  if (const std::error_code ec = check_signature(parts, settings.decode, result.header)) {
    return ec;
  }
  step = failure_step::payload;
  if (settings.has_detached) {
    result.payload = settings.detached.to_string();
  } else if (unencoded) {
    result.payload = parts.segments[1].to_string();
  } else if (is_canonical_base64url(parts.segments[1].data(), parts.segments[1].length())) {
    result.payload = base64_uri_decode(parts.segments[1].data(), parts.segments[1].length());
  } else {
    return DecodeErrc::SegmentNotCanonical;
  }
  return {};
}

JWT_DECL jws verify_jws_with(string_view token, const jws_verify_params& settings,
                             std::error_code& ec, failure* why) {
  jws result;
  token_parts parts;
  std::string detached_input;
  bool header_read = false;
  failure_step step = failure_step::none;
  ec = jws_steps(token, settings, parts, detached_input, result, header_read, step);
  if (why != nullptr) {
    why->clear();
    if (ec) {
      explain_failure(*why, ec, step, token, parts, settings.decode,
                      header_read ? &result.header : nullptr);
    }
  }
  return result;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_IPP_DEFINITIONS
#endif
