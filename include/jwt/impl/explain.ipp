// jwt/impl/explain.ipp - the jwt::failure records of decode and verify_jws:
// made after a step refused a token, from the code, the step, the token's
// parts and the settings, so a token that passes costs nothing here.
// Included by impl/decode.ipp and impl/dangerous.ipp.
#ifndef JWT_IMPL_EXPLAIN_IPP
#define JWT_IMPL_EXPLAIN_IPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/failure.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/claims.ipp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/impl/json_bounds.ipp>
#include <jwt/json.hpp>
#include <jwt/key.hpp>
#include <jwt/limits.hpp>
#include <jwt/payload.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// token_parts: the three segments of a compact token and what the split
/// saw of its dots.
struct token_parts {
  std::array<string_view, 3> segments;
  /// A third "." follows the second.
  bool extra_dot = false;
  /// The signing input: the exact text before the second ".".
  string_view signing_input;
};

/// found_text renders a value copied from the token for failure::found: one
/// line of JSON, ASCII only, cut to failure::max_found_length.
JWT_DECL std::string found_text(const nlohmann::json& value);

/// quoted_list is `"a"` for one text and `one of "a", "b"` for more.
JWT_DECL std::string quoted_list(const std::vector<std::string>& values);

/// not_an_object says what a canonical Base64URL segment that is not a JSON
/// object holds, for failure::found: "JSON array" (string, number ...), "JSON
/// nested deeper than 256 levels", "a NUL byte" or "not JSON"; "" for an
/// object.
JWT_DECL std::string not_an_object(string_view segment);

/// byte_count is "1 byte", "5000 bytes".
JWT_DECL std::string byte_count(std::size_t n);

/// algorithm_name is the name failure::alg and the messages give `alg`: ""
/// for a value outside the algorithm table.
JWT_DECL std::string algorithm_name(algorithm alg);

/// key_description says what a key is, never what it holds: "an HMAC
/// secret", "an RSA key", "an EC P-256 key", "an Ed25519 key".
JWT_DECL std::string key_description(const jwt::key& k);

/// explain_token fills `why` for a failure of decode's or verify_jws's
/// steps up to the payload on `token`, split into `parts` (when the split
/// passed): `header` is the decoded header, or null when
/// the header step did not give one. `key` is the key the signature was
/// checked with, when the caller can name it without side effects.
JWT_DECL void explain_token(failure& why, const std::error_code& ec, failure_step step,
                            string_view token, const token_parts& parts,
                            const decode_params& dparams, const jwt_header* header,
                            const jwt::key* key);

/// explain_set_entry adds to a key step's record what the key set holds for
/// the token's kid: why its entry was skipped (KidNotFound), or the kind of
/// its key (KidAlgorithmMismatch).
JWT_DECL void explain_set_entry(failure& why, const std::error_code& ec, const key_set& set,
                                const jwt_header& header);

/// explain_claims fills the member, expected and found of a claim check's
/// failure at the whole second `now`.
JWT_DECL void explain_claims(failure& why, const std::error_code& ec, const jwt_payload& payload,
                             const decode_params& dparams, std::int64_t now);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_EXPLAIN_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_EXPLAIN_IPP_DEFINITIONS
#define JWT_IMPL_EXPLAIN_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL std::string not_an_object(string_view segment) {
  const std::string text = base64_uri_decode(segment.data(), segment.length());
  if (text.find('\0') != std::string::npos) {
    return "a NUL byte";
  }
  if (!json_text_within(text, limits::unlimited())) {
    return "JSON nested deeper than " + std::to_string(max_json_depth) + " levels";
  }
  nlohmann::json value;
  if (!parse_json(text, value)) {
    return "not JSON";
  }
  return value.is_object() ? std::string() : std::string("JSON ") + value.type_name();
}

JWT_DECL std::string found_text(const nlohmann::json& value) {
  return clip_found(value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

JWT_DECL std::string quoted_list(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    text += text.empty() ? "" : ", ";
    text += nlohmann::json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
  return values.size() > 1 ? "one of " + text : values.empty() ? std::string("none") : text;
}

JWT_DECL std::string key_description(const jwt::key& k) {
  if (k.empty()) {
    return "no key";
  }
  if (k.kind() == key_kind::secret) {
    return "an HMAC secret";
  }
  std::string text;
  for (const algorithm_info& row : signing_algorithms()) {
    if (!k.can_verify(row.alg) && !k.can_sign(row.alg)) {
      continue;
    }
    if (row.family == alg_family::rsa || row.family == alg_family::rsa_pss) {
      return "an RSA key";
    }
    if (row.curve_name != nullptr) {
      return std::string(row.family == alg_family::ecdsa ? "an EC " : "an ") + row.curve_name +
             " key";
    }
    text = "an EdDSA key";
  }
  return text.empty() ? std::string("a key of no algorithm of the library") : text;
}

JWT_DECL std::string algorithm_name(algorithm alg) {
  const algorithm_info* row = algorithm_row(alg);
  return row == nullptr ? std::string() : alg == algorithm::NONE ? "none" : row->name;
}

/// allowed_names is the allowed list of the settings, as JSON strings.
JWT_DECL std::string allowed_names(const decode_params& dparams) {
  std::vector<std::string> names;
  for (const algorithm_info& row : algorithm_table) {
    if ((dparams.allowed & algorithm_bit(row.alg)) != 0) {
      names.push_back(algorithm_name(row.alg));
    }
  }
  return quoted_list(names);
}

/// reread_header reads a refused segment again for its members: the empty
/// value when it is not canonical Base64URL of a JSON object.
JWT_DECL nlohmann::json reread_header(string_view segment) {
  nlohmann::json members;
  if (!is_canonical_base64url(segment.data(), segment.length()) ||
      !parse_json(base64_uri_decode(segment.data(), segment.length()), members) ||
      !members.is_object()) {
    return nlohmann::json();
  }
  return members;
}

/// member_found is a member of the header's JSON, or "absent".
JWT_DECL std::string member_found(const nlohmann::json& members, const char* name) {
  const auto it = members.is_object() ? members.find(name) : members.end();
  return it == members.end() ? std::string("absent") : found_text(*it);
}

JWT_DECL std::string byte_count(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

/// explain_header fills a failure of the header step.
JWT_DECL void explain_header(failure& why, const std::error_code& ec, const token_parts& parts,
                             const decode_params& dparams) {
  const string_view segment = parts.segments[0];
  if (ec == DecodeErrc::TokenTooLarge) {
    why.expected = "a header of at most " + byte_count(dparams.bounds.header_bytes);
    why.found = byte_count(decoded_length(segment.length()));
    return;
  }
  if (ec == DecodeErrc::SegmentNotCanonical) {
    why.expected = "canonical unpadded Base64URL";
    return;
  }
  const nlohmann::json members = reread_header(segment);
  if (members.is_object()) {
    const auto kid = members.find("kid");
    why.kid = kid != members.end() ? found_text(*kid) : std::string();
    const auto alg = members.find("alg");
    if (alg != members.end() && alg->is_string()) {
      why.alg = algorithm_name(str_to_alg(string_view(alg->get_ref<const std::string&>())));
    }
  }
  if (ec == DecodeErrc::JsonParseFailed) {
    why.expected =
        members.is_object()
            ? "at most " + std::to_string(dparams.bounds.json_depth) + " levels of nesting and " +
                  std::to_string(dparams.bounds.members_per_object) + " members per object"
            : "one JSON object";
    why.found = members.is_object() ? std::string() : not_an_object(segment);
  } else if (ec == DecodeErrc::AlgorithmHeaderMissing && !members.is_object()) {
    why.expected = "a JSON object";
    why.found = not_an_object(segment);
  } else if (ec == DecodeErrc::AlgorithmHeaderMissing || ec == DecodeErrc::UnsupportedAlgorithm) {
    why.member = "alg";
    why.expected = allowed_names(dparams);
    why.found = member_found(members, "alg");
  } else if (ec == DecodeErrc::TypeHeaderMissing || ec == DecodeErrc::TypeMismatch) {
    why.member = "typ";
    why.expected = quoted_list(dparams.typ.accepted.empty() ? std::vector<std::string>{"JWT"}
                                                            : dparams.typ.accepted);
    why.found = member_found(members, "typ");
  } else if (ec == DecodeErrc::CritHeaderInvalid || ec == DecodeErrc::CritHeaderUnsupported) {
    why.member = "crit";
    why.expected = ec == DecodeErrc::CritHeaderInvalid
                       ? "a non-empty array of distinct extension names"
                       : "only extensions the library processes";
    why.found = member_found(members, "crit");
  }
}

/// explain_key fills a failure of choosing the key, or of the signature.
JWT_DECL void explain_key(failure& why, const std::error_code& ec, const jwt_header& header,
                          const jwt::key* key) {
  const std::string alg = "\"" + why.alg + "\"";
  const bool has_kid = !why.kid.empty();
  if (ec == VerificationErrc::InvalidSignature || ec == AlgorithmErrc::VerificationErr) {
    why.step = failure_step::signature;
    why.expected = "a signature by the key for " + alg;
    why.found = key != nullptr && !key->can_verify(header.algo())
                    ? key_description(*key) + ", which cannot verify " + alg
                    : "a signature that does not match";
    return;
  }
  if (ec == DecodeErrc::KeyNotPresent) {
    why.expected = "a key";
    why.found = "no key source";
  } else if (ec == KeyErrc::KidNotFound || ec == KeyErrc::NoKeyForAlgorithm) {
    why.member = "kid";
    why.expected = std::string(has_kid ? "a key with this kid" : "a key") + " that verifies " + alg;
    why.found = has_kid ? why.kid : "absent";
  } else if (ec == KeyErrc::AmbiguousKid || ec == KeyErrc::AmbiguousKey) {
    why.member = "kid";
    why.expected = "one key that verifies " + alg;
    why.found = has_kid ? "several keys with kid " + why.kid : "no kid, and several keys";
  } else if (ec == KeyErrc::KeyNotResolved) {
    why.expected = "a key from the key resolver";
    why.found = "the empty key";
  } else if (ec == KeyErrc::KeySetUnavailable) {
    why.expected = "a current key set";
    why.found = "none";
  } else {
    why.expected = "a key that verifies " + alg;
    why.found = key != nullptr ? key_description(*key) : std::string();
  }
}

JWT_DECL void explain_token(failure& why, const std::error_code& ec, failure_step step,
                            string_view token, const token_parts& parts,
                            const decode_params& dparams, const jwt_header* header,
                            const jwt::key* key) {
  why.clear();
  why.code = ec;
  why.condition = ec.default_error_condition();
  why.step = step;
  if (header != nullptr) {
    const nlohmann::json* kid = header->find_header("kid");
    why.kid = kid != nullptr ? found_text(*kid) : std::string();
    why.alg = algorithm_name(header->algo());
  }
  switch (step) {
  case failure_step::split:
    if (ec == DecodeErrc::EmptyAlgorithmList) {
      why.expected = "a non-empty list of allowed algorithms";
    } else if (ec == DecodeErrc::TokenTooLarge) {
      why.expected = "a token of at most " + byte_count(dparams.max_size);
      why.found = byte_count(token.length());
    } else {
      why.expected = "three segments separated by two dots";
      why.found = token.find('.') == string_view::npos ? "no dot" : "one dot";
    }
    return;
  case failure_step::header:
    explain_header(why, ec, parts, dparams);
    return;
  case failure_step::algorithm:
    if (ec == DecodeErrc::SignatureFormatError) {
      why.expected = "a signature segment after the second dot, and no third dot";
      why.found = parts.extra_dot ? "a third dot" : "an empty signature segment";
    } else {
      why.member = "alg";
      why.expected =
          ec == AlgorithmErrc::NoneAlgorithmUsed ? "a signing algorithm" : allowed_names(dparams);
      why.found = "\"" + why.alg + "\"";
    }
    return;
  case failure_step::key:
  case failure_step::signature:
    if (header != nullptr) {
      explain_key(why, ec, *header, key);
    }
    return;
  case failure_step::payload:
    if (ec == DecodeErrc::TokenTooLarge) {
      why.expected = "a payload of at most " + byte_count(dparams.bounds.payload_bytes);
      why.found = byte_count(decoded_length(parts.segments[1].length()));
    } else if (ec == DecodeErrc::SegmentNotCanonical) {
      why.expected = "canonical unpadded Base64URL";
    } else if (ec == DecodeErrc::DuplicateClaims) {
      why.expected = "claim names distinct ignoring ASCII case";
    } else if (ec == DecodeErrc::DetachedPayloadConflict) {
      why.expected = "an empty payload segment, the content being given apart";
    } else if (ec == DecodeErrc::DetachedPayloadMissing) {
      why.expected = "the detached content (params::detached_payload)";
    } else {
      const bool object = reread_header(parts.segments[1]).is_object();
      why.expected =
          object
              ? "at most " + std::to_string(dparams.bounds.json_depth) + " levels of nesting and " +
                    std::to_string(dparams.bounds.members_per_object) + " members per object"
              : "one JSON object";
      why.found = object ? std::string() : not_an_object(parts.segments[1]);
    }
    return;
  case failure_step::claims:
  case failure_step::decryption:
  case failure_step::none:
    return;
  }
}

JWT_DECL void explain_set_entry(failure& why, const std::error_code& ec, const key_set& set,
                                const jwt_header& header) {
  const nlohmann::json* kid = header.find_header("kid");
  if (kid == nullptr || !kid->is_string()) {
    return;
  }
  const string_view name(kid->get_ref<const std::string&>());
  if (ec == KeyErrc::KidNotFound) {
    why.skipped = set.skip_reason(name);
    if (why.skipped) {
      why.found = clip_found("an entry skipped: " + why.skipped.message());
    }
  } else if (ec == KeyErrc::KidAlgorithmMismatch) {
    why.member = "kid";
    why.expected = "a key with this kid that verifies \"" + why.alg + "\"";
    for (const algorithm_info& row : signing_algorithms()) {
      const jwt::key* k = set.find(name, row.alg);
      if (k != nullptr) {
        why.found = key_description(*k);
        break;
      }
    }
  }
}

JWT_DECL void explain_claims(failure& why, const std::error_code& ec, const jwt_payload& payload,
                             const decode_params& dparams, std::int64_t now) {
  const auto found = [&payload](const char* name) {
    const nlohmann::json* claim = payload.find_claim(name);
    return claim != nullptr ? found_text(*claim) : std::string("absent");
  };
  const auto date = [](const char* relation, std::int64_t second) {
    return std::string("a NumericDate ") + relation + " " + std::to_string(second);
  };
  const auto set = [&why, &found](const char* name, std::string expected) {
    why.member = name;
    why.expected = std::move(expected);
    why.found = found(name);
  };
  if (ec == VerificationErrc::MissingClaim) {
    // The first missing claim is the member; the found text names the others.
    std::string others;
    std::size_t missing = 0;
    for (const std::string& name : dparams.required) {
      if (payload.has_claim(name)) {
        continue;
      }
      if (++missing == 1) {
        why.member = clip_found(name);
      } else {
        others += missing == 2 ? "" : ", ";
        others +=
            nlohmann::json(name).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
      }
    }
    why.expected = "present";
    why.found =
        missing > 1
            ? clip_found(std::string("absent, as ") + (missing == 2 ? "is " : "are ") + others)
            : std::string("absent");
  } else if (ec == VerificationErrc::TokenExpired) {
    set("exp", date("no earlier than", saturating_sub(now, dparams.leeway)));
  } else if (ec == VerificationErrc::ImmatureSignature) {
    set("nbf", date("no later than", saturating_add(now, dparams.leeway)));
  } else if (ec == VerificationErrc::InvalidIssuer) {
    set("iss", quoted_list(dparams.issuers));
  } else if (ec == VerificationErrc::InvalidAudience) {
    set("aud", dparams.has_aud ? quoted_list(dparams.audiences) : std::string("absent"));
  } else if (ec == VerificationErrc::InvalidSubject) {
    set("sub", quoted_list({dparams.sub}));
  } else if (ec == VerificationErrc::InvalidIssuedAt) {
    set("iat", date("no later than", saturating_add(now, dparams.leeway)));
  } else if (ec == VerificationErrc::TokenTooOld) {
    set("iat", date("no earlier than",
                    saturating_sub(saturating_sub_seconds(now, dparams.max_age), dparams.leeway)));
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_EXPLAIN_IPP_DEFINITIONS
#endif
