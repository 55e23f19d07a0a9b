// jwt/impl/decode.ipp - definitions of jwt::decode (declared and
// documented in jwt/jwt.hpp) and of its steps: split, header, choose key,
// signature, payload, claims (the order of checks in jwt/jwt.hpp). The
// settings they read are in impl/decode_params.ipp, the claim checks in
// impl/claims.ipp.
#ifndef JWT_IMPL_DECODE_IPP
#define JWT_IMPL_DECODE_IPP

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/claims.ipp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/impl/explain.ipp>
#include <jwt/impl/profiles_check.ipp>
#include <jwt/impl/replay_cache_check.ipp>
#include <jwt/jwks_cache.hpp>
#include <jwt/key.hpp>
#include <jwt/payload.hpp>
#include <jwt/string_view.hpp>
#include <jwt/token.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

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
JWT_DECL void throw_decode_error(const std::error_code& ec);

/// throw_decode_error(ec, why) is throw_decode_error(ec) with an exception
/// that carries the record `why` of the failure.
JWT_DECL void throw_decode_error(const std::error_code& ec, const failure& why);

/// token_parts is declared in impl/explain.ipp, whose records describe it.

/// split_token runs steps 1 to 3: the allowed list, the size and the two dots.
JWT_DECL std::error_code split_token(string_view token, const decode_params& dparams,
                                     token_parts& parts);

/// decode_token is jwt::decode and jwt::verifier::decode: the steps of the
/// order-of-checks table (jwt/jwt.hpp) over settings made once; the first
/// failure ends it, the object keeps what was decoded before.
JWT_DECL jwt_object decode_token(const string_view token, const decode_params& dparams,
                                 std::error_code& ec);

/// decode_token(token, dparams, ec, why) fills `why` (when not null) as
/// params::explain says: cleared, then the record of the failure.
JWT_DECL jwt_object decode_token(const string_view token, const decode_params& dparams,
                                 std::error_code& ec, failure* why);

/// decode_nested is decode_token with the decryption holders
/// (impl/jwe_nested.ipp): the encrypted token opened, its content decoded.
JWT_DECL jwt_object decode_nested(const string_view token, const decode_params& dparams,
                                  std::error_code& ec, failure* why);

/// explain_failure fills `why` for the failure `ec` of the step `step` of
/// decode or verify_jws, naming the key the token was checked with when
/// that key is found again without a fetch or a resolver call.
JWT_DECL void explain_failure(failure& why, const std::error_code& ec, failure_step step,
                              string_view token, const token_parts& parts,
                              const decode_params& dparams, const jwt_header* header);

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
  const std::int64_t now = detail::check_time(dparams);
  if (const std::error_code ec = detail::check_claims(payload(), dparams, now)) {
    return ec;
  }
  return detail::check_profile(dparams.profile, payload(), dparams.leeway, now, nullptr);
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
  detail::decode_params dparams;
  detail::set_allowed_algorithms(dparams, algos.get());
  jwt_object::set_decode_params(dparams, std::forward<Args>(args)...);
  detail::finish_decode_params(dparams);
  failure local;
  failure& why = dparams.explain != nullptr ? *dparams.explain : local;
  std::error_code ec;
  jwt_object obj = detail::decode_token(enc_str, dparams, ec, &why);
  detail::throw_decode_error(ec, why);
  return obj;
}

} // namespace jwt

#endif // JWT_IMPL_DECODE_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_DECODE_IPP_DEFINITIONS
#define JWT_IMPL_DECODE_IPP_DEFINITIONS

namespace jwt {
namespace detail {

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

JWT_DECL void throw_decode_error(const std::error_code& ec) {
  if (ec.category() == get_verification_category() || ec.category() == get_algorithm_category() ||
      ec.category() == get_key_category()) {
    throw_error<VerificationError>(ec);
  }
  throw_error<DecodeError>(ec);
}

JWT_DECL void throw_decode_error(const std::error_code& ec, const failure& why) {
  if (!ec) {
    return;
  }
  if (ec.category() == get_verification_category() || ec.category() == get_algorithm_category() ||
      ec.category() == get_key_category()) {
    throw VerificationError(ec, why);
  }
  throw DecodeError(ec, why);
}

/// canonical_header recognises the canonical first segment of an allowed
/// algorithm as it is, without Base64 or JSON work, when the typ policy
/// accepts its "JWT": jwt_header(alg) is what jwt_header::decode makes of
/// that text (the algorithm and the member {"typ":"JWT"}, which the new
/// header `header` holds already), so only the algorithm is set. False, and
/// `header` untouched, for any other segment.
JWT_DECL bool canonical_header(string_view segment, const decode_params& dparams,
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

JWT_DECL std::error_code split_token(string_view token, const decode_params& dparams,
                                     token_parts& parts) {
  if (!dparams.has_algorithms) {
    return DecodeErrc::EmptyAlgorithmList;
  }
  if (token.length() > dparams.max_size) {
    return DecodeErrc::TokenTooLarge;
  }
  // Two dots are needed; one more search tells whether a third follows.
  const std::size_t first = token.find('.');
  const std::size_t second = first == string_view::npos ? first : token.find('.', first + 1);
  if (second == string_view::npos) {
    return DecodeErrc::SignatureFormatError;
  }
  parts.extra_dot = token.find('.', second + 1) != string_view::npos;
  // The parts jwt_object::three_parts gives, from the dots found above.
  parts.segments = {string_view(token.data(), first),
                    string_view(token.data() + first + 1, second - first - 1),
                    string_view(token.data() + second + 1, token.length() - second - 1)};
  parts.signing_input = string_view(token.data(), second);
  return {};
}

/// header_within: the header segment (canonical Base64URL or not) keeps the
/// JSON bounds of `l`; decoded and scanned only when it is long enough to
/// break them.
JWT_DECL bool header_within(string_view segment, const jwt::limits& l) {
  return !json_may_break(decoded_length(segment.length()), l) ||
         json_text_within(base64_uri_decode(segment.data(), segment.length()), l);
}

/// read_header runs step 4: the object's own new header takes the canonical
/// segment (canonical Base64URL by making); any other must decode to at most
/// header_bytes (TokenTooLarge, known from its length), be canonical
/// Base64URL (is_canonical_base64url), be decoded by jwt_header::decode and
/// keep the JSON bounds (JsonParseFailed); it is given to the object when all
/// of that holds.
JWT_DECL std::error_code read_header(const token_parts& parts, const decode_params& dparams,
                                     jwt_object& obj) {
  if (canonical_header(parts.segments[0], dparams, obj.header())) {
    return {};
  }
  if (decoded_length(parts.segments[0].length()) > dparams.bounds.header_bytes) {
    return DecodeErrc::TokenTooLarge;
  }
  if (!is_canonical_base64url(parts.segments[0].data(), parts.segments[0].length())) {
    return DecodeErrc::SegmentNotCanonical;
  }
  if (!header_within(parts.segments[0], dparams.bounds)) {
    return DecodeErrc::JsonParseFailed;
  }
  jwt_header header;
  std::error_code ec;
  header.decode(parts.segments[0], dparams.typ, ec);
  if (!ec) {
    obj.header(std::move(header));
  }
  return ec;
}

/// read_payload runs step 10: a payload segment that is canonical Base64URL
/// (is_canonical_base64url) is decoded by jwt_payload::decode and given to the
/// object when it decodes.
JWT_DECL std::error_code read_payload(const token_parts& parts, jwt_object& obj) {
  if (!is_canonical_base64url(parts.segments[1].data(), parts.segments[1].length())) {
    return DecodeErrc::SegmentNotCanonical;
  }
  jwt_payload payload;
  std::error_code ec;
  payload.decode(parts.segments[1], ec);
  if (!ec) {
    obj.payload(std::move(payload));
  }
  return ec;
}

/// read_payload(parts, dparams, obj) is read_payload(parts, obj) within the
/// bounds of dparams: a payload that decodes to more than payload_bytes
/// (TokenTooLarge) is not decoded, and one that breaks the JSON bounds
/// (JsonParseFailed) is not given to the object.
JWT_DECL std::error_code read_payload(const token_parts& parts, const decode_params& dparams,
                                      jwt_object& obj) {
  if (decoded_length(parts.segments[1].length()) > dparams.bounds.payload_bytes) {
    return DecodeErrc::TokenTooLarge;
  }
  if (!json_may_break(decoded_length(parts.segments[1].length()), dparams.bounds)) {
    return read_payload(parts, obj);
  }
  if (!is_canonical_base64url(parts.segments[1].data(), parts.segments[1].length())) {
    return DecodeErrc::SegmentNotCanonical;
  }
  jwt_payload payload;
  std::error_code ec;
  payload.decode(parts.segments[1], ec);
  if (!ec && !json_within(payload.create_json_obj(), dparams.bounds)) {
    ec = DecodeErrc::JsonParseFailed;
  }
  if (!ec) {
    obj.payload(std::move(payload));
  }
  return ec;
}

/// admit_algorithm runs steps 5 to 7 on the decoded header: the signature
/// segment's form, the allowed list, and the refusal of none, whose payload
/// is kept (when read_payload takes it) for a caller who allowed none to look
/// into it, and never checked.
JWT_DECL std::error_code admit_algorithm(const token_parts& parts, const decode_params& dparams,
                                         jwt_object& obj) {
  const algorithm alg = obj.header().algo();
  const bool unsigned_token = alg == algorithm::NONE;
  if (!unsigned_token && (parts.extra_dot || parts.segments[2].length() == 0)) {
    return DecodeErrc::SignatureFormatError;
  }
  if ((dparams.allowed & algorithm_bit(alg)) == 0) {
    return VerificationErrc::InvalidAlgorithm;
  }
  if (unsigned_token) {
    (void)read_payload(parts, dparams, obj);
    return AlgorithmErrc::NoneAlgorithmUsed;
  }
  return {};
}

/// token_key runs step 8b: the key that checks this token's signature. The
/// key chosen by the header (key set, cache, resolver) in `selected`,
/// params::key's, the verifier's key built of the text for the algorithm,
/// or else the key built of the text for this token in `built` (key_for).
/// Null with `ec` set when there is none.
JWT_DECL const jwt::key* token_key(const decode_params& dparams, const jwt_header& header,
                                   jwt::key& selected, std::optional<text_key>& built,
                                   std::error_code& ec) {
  if (dparams.select != decode_params::selection::none) {
    select_key(dparams, header, selected, ec);
    return ec ? nullptr : &selected;
  }
  if (!dparams.key.empty()) {
    return &dparams.key;
  }
  for (const kept_text_key& kept : dparams.text_keys) {
    if (kept.alg == header.algo()) {
      ec = kept.error;
      return ec ? nullptr : &kept.key;
    }
  }
  const algorithm_info* row = algorithm_row(header.algo());
  if (row == nullptr) {
    ec = AlgorithmErrc::UnsupportedAlgorithm;
    return nullptr;
  }
  built.emplace(*row, dparams.secret, key_use::verify, ec);
  return ec ? nullptr : &built->get();
}

/// check_signature runs steps 8, 8b and 9: a key source, the token's key,
/// and the signature checked with it before anything of the payload is read,
/// so a forged token gets a signature failure whatever its claims, at a cost
/// that depends on its length only.
JWT_DECL std::error_code check_signature(const token_parts& parts, const decode_params& dparams,
                                         const jwt_header& header) {
  if (!dparams.has_key_source) {
    return DecodeErrc::KeyNotPresent;
  }
  std::error_code ec;
  jwt::key selected;
  std::optional<text_key> built;
  const jwt::key* key = token_key(dparams, header, selected, built, ec);
  if (key == nullptr) {
    return ec;
  }
  const verification_result result =
      key->verify(header.algo(), parts.signing_input, parts.segments[2]);
  if (result.second) {
    return result.second;
  }
  return result.first ? std::error_code() : std::error_code(VerificationErrc::InvalidSignature);
}

/// check_profile_rules runs step 11's profile rules (check_profile) after
/// the claim checks of the parameters.
JWT_DECL std::error_code check_profile_rules(const jwt_payload& payload,
                                             const decode_params& dparams, std::int64_t now) {
  return check_profile(dparams.profile, payload, dparams.leeway, now, nullptr);
}

JWT_DECL void explain_failure(failure& why, const std::error_code& ec, failure_step step,
                              string_view token, const token_parts& parts,
                              const decode_params& dparams, const jwt_header* header) {
  jwt::key selected;
  std::optional<text_key> built;
  const jwt::key* key = nullptr;
  if (step == failure_step::key && header != nullptr && dparams.has_key_source &&
      (dparams.select == decode_params::selection::none ||
       dparams.select == decode_params::selection::set)) {
    std::error_code key_ec;
    key = token_key(dparams, *header, selected, built, key_ec);
  }
  explain_token(why, ec, step, token, parts, dparams, header, key);
  if (step == failure_step::key && header != nullptr &&
      dparams.select == decode_params::selection::set) {
    explain_set_entry(why, ec, dparams.set, *header);
  } else if (step == failure_step::key && header != nullptr &&
             dparams.select == decode_params::selection::cache && dparams.cache != nullptr) {
    const std::shared_ptr<const key_set> held = dparams.cache->held();
    if (held) {
      explain_set_entry(why, ec, *held, *header);
    }
  }
}

JWT_DECL jwt_object decode_token(const string_view token, const decode_params& dparams,
                                 std::error_code& ec) {
  return decode_token(token, dparams, ec, dparams.explain);
}

/// decode_signed is decode_token for a signed token: the steps of the
/// order-of-checks table.
JWT_DECL jwt_object decode_signed(const string_view token, const decode_params& dparams,
                                  std::error_code& ec, failure* why) {
  jwt_object obj;
  token_parts parts;
  failure_step step = failure_step::split;
  // failed records the step of a failure; false when `result` is clear.
  const auto failed = [&ec, &step](failure_step at, std::error_code result) {
    step = at;
    ec = result;
    return static_cast<bool>(ec);
  };
  std::int64_t now = 0;
  bool by_profile = false;
  bool replay_failed = false;
  if (!failed(failure_step::split, split_token(token, dparams, parts)) &&
      !failed(failure_step::header, read_header(parts, dparams, obj)) &&
      !failed(failure_step::algorithm, admit_algorithm(parts, dparams, obj)) &&
      !failed(failure_step::key, check_signature(parts, dparams, obj.header())) &&
      !failed(failure_step::payload, read_payload(parts, dparams, obj)) && dparams.verify) {
    now = check_time(dparams);
    if (!failed(failure_step::claims, check_claims(obj.payload(), dparams, now))) {
      // The profile's rules, then the replay cache: only a token that passed
      // every other check is recorded as used.
      by_profile = failed(failure_step::claims, check_profile_rules(obj.payload(), dparams, now));
      replay_failed =
          !by_profile && failed(failure_step::claims, check_replay(obj.payload(), dparams));
    }
  }
  if (why != nullptr) {
    why->clear();
    if (ec) {
      explain_failure(*why, ec, step, token, parts, dparams,
                      step > failure_step::header ? &obj.header() : nullptr);
      if (by_profile) {
        (void)check_profile(dparams.profile, obj.payload(), dparams.leeway, now, why);
      } else if (replay_failed) {
        explain_replay(*why, ec, obj.payload());
      } else if (step == failure_step::claims) {
        explain_claims(*why, ec, obj.payload(), dparams, now);
      }
    }
  }
  return obj;
}

JWT_DECL jwt_object decode_token(const string_view token, const decode_params& dparams,
                                 std::error_code& ec, failure* why) {
  return dparams.nested ? decode_nested(token, dparams, ec, why)
                        : decode_signed(token, dparams, ec, why);
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_DECODE_IPP_DEFINITIONS
#endif

#include <jwt/impl/jwe_nested.ipp>
