// jwt/impl/jws_json.ipp - definitions of jwt::verify_jws_json (declared and
// documented in jwt/jws_json.hpp; sign_jws_json is in jws_json_sign.ipp).
// Each signature is checked by decode's check_signature over the settings
// of verify_jws.
#ifndef JWT_IMPL_JWS_JSON_IPP
#define JWT_IMPL_JWS_JSON_IPP

#include <cstddef>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/jws.ipp>
#include <jwt/impl/jws_json_header.ipp>
#include <jwt/impl/jws_json_scan.ipp>
#include <jwt/impl/jws_json_sign.ipp>
#include <jwt/key.hpp>
#include <jwt/parameters.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// jws_json_verify_params: verify_jws's settings and params::all_signatures.
struct jws_json_verify_params : jws_verify_params {
  /// Every signature must verify (params::all_signatures). Default false.
  bool all = false;

  using jws_verify_params::take;
  void take(all_signatures_param h) noexcept { all = h.get(); }
};

/// verify_jws_json_with is verify_jws_json over its settings.
JWT_DECL jws_json_result verify_jws_json_with(string_view text,
                                              const jws_json_verify_params& settings,
                                              std::error_code& ec);

} // namespace detail

template <typename... Args>
jws_json_result verify_jws_json(string_view text, std::error_code& ec, Args&&... args) {
  detail::jws_json_verify_params settings;
  (settings.take(std::forward<Args>(args)), ...);
  detail::finish_decode_params(settings.decode);
  return detail::verify_jws_json_with(text, settings, ec);
}

template <typename... Args>
jws_json_result verify_jws_json(string_view text, Args&&... args) {
  std::error_code ec;
  jws_json_result result = verify_jws_json(text, ec, std::forward<Args>(args)...);
  detail::throw_decode_error(ec);
  return result;
}

} // namespace jwt

#endif // JWT_IMPL_JWS_JSON_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWS_JSON_IPP_DEFINITIONS
#define JWT_IMPL_JWS_JSON_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// unique_names_sax walks a JSON text and fails at the first object that
/// names a member twice; it builds nothing but the name set of each open
/// object (a search tree: an object of n members costs n log n).
class unique_names_sax {
 public:
  using json = nlohmann::json;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool key(json::string_t& name) { return open_.back().insert(name).second; }
  bool start_object(std::size_t) {
    open_.emplace_back();
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  std::vector<std::set<std::string>> open_;
};

/// parse_jws_json parses `text` as parse_json does and refuses a repeated
/// member name in any object of it.
JWT_DECL bool parse_jws_json(const std::string& text, nlohmann::json& out) {
  nlohmann::json parsed;
  if (!parse_json(text, parsed)) {
    return false;
  }
  unique_names_sax sax;
  if (!nlohmann::json::sax_parse(text, &sax)) {
    return false;
  }
  out = std::move(parsed);
  return true;
}

/// jws_json_entry is one signature of a JWS JSON serialization, read. The
/// views are of the text or of its parsed document, which outlive it; the
/// headers are null when the signature has none.
struct jws_json_entry {
  string_view protected_segment;
  nlohmann::json protected_header;
  nlohmann::json unprotected_header;
  string_view signature;
  jwt_header header;
  /// "b64": false: the payload member is the content itself.
  bool unencoded = false;
};

/// read_entry_parts runs step 5 for one signature: its "signature" text,
/// its "protected" text (or null) and its "header" object (or null), whose
/// value it takes.
JWT_DECL std::error_code read_entry_parts(string_view signature, const string_view* prot,
                                          nlohmann::json* unprot,
                                          const jws_json_verify_params& settings,
                                          jws_json_entry& entry) {
  entry.signature = signature;
  if (unprot != nullptr) {
    entry.unprotected_header = std::move(*unprot);
  }
  bool plain = false;
  if (prot != nullptr) {
    entry.protected_segment = *prot;
    const string_view segment = entry.protected_segment;
    if (!is_canonical_base64url(segment.data(), segment.length())) {
      return DecodeErrc::SegmentNotCanonical;
    }
    const std::string decoded = base64_uri_decode(segment.data(), segment.length());
    plain = read_plain_header(decoded, entry.protected_header);
    if (!plain && !parse_jws_json(decoded, entry.protected_header)) {
      return DecodeErrc::JsonParseFailed;
    }
    if (!entry.protected_header.is_object()) {
      return DecodeErrc::AlgorithmHeaderMissing;
    }
  }
  if (!is_canonical_base64url(entry.signature.data(), entry.signature.length())) {
    return DecodeErrc::SegmentNotCanonical;
  }
  if (entry.unprotected_header.empty()) {
    if (plain && quick_jws_header(entry.protected_header, settings, entry.header)) {
      return {};
    }
    return read_jws_header(entry.protected_segment, settings, entry.header, entry.unencoded);
  }
  nlohmann::json joined = entry.protected_header;
  for (const auto& member : entry.unprotected_header.items()) {
    if (joined.contains(member.key())) {
      return DecodeErrc::SignatureFormatError;
    }
    joined[member.key()] = member.value();
  }
  if (entry.unprotected_header.contains("crit") || entry.unprotected_header.contains("b64")) {
    return DecodeErrc::CritHeaderInvalid;
  }
  // The joined members read as verify_jws reads a header segment.
  std::string segment;
  const std::string joined_text = joined.dump();
  b64url_append(segment, joined_text.data(), joined_text.length());
  return read_jws_header(segment, settings, entry.header, entry.unencoded);
}

/// read_entry runs steps 4 and 5 for one signature object.
JWT_DECL std::error_code read_entry(nlohmann::json& object, const jws_json_verify_params& settings,
                                    jws_json_entry& entry) {
  if (!object.is_object()) {
    return DecodeErrc::SignatureFormatError;
  }
  const auto sig = object.find("signature");
  const auto prot = object.find("protected");
  auto unprot = object.find("header");
  if (sig == object.end() || !sig->is_string() || sig->get_ref<const std::string&>().empty() ||
      (prot == object.end() && unprot == object.end()) ||
      (prot != object.end() && !prot->is_string()) ||
      (unprot != object.end() && !unprot->is_object())) {
    return DecodeErrc::SignatureFormatError;
  }
  const string_view prot_text =
      prot == object.end() ? string_view() : string_view(prot->get_ref<const std::string&>());
  return read_entry_parts(string_view(sig->get_ref<const std::string&>()),
                          prot == object.end() ? nullptr : &prot_text,
                          unprot == object.end() ? nullptr : &*unprot, settings, entry);
}

/// read_scanned runs step 5 over a plain text's signatures (scan_jws_json
/// has made the checks of step 3 and 4); their "header" objects are moved.
JWT_DECL std::error_code read_scanned(scanned_jws_json& scanned,
                                      const jws_json_verify_params& settings,
                                      std::vector<jws_json_entry>& entries) {
  entries.resize(scanned.entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    scanned_entry& e = scanned.entries[i];
    if (const std::error_code ec =
            read_entry_parts(e.signature, e.has_protected ? &e.protected_segment : nullptr,
                             e.has_header ? &e.header : nullptr, settings, entries[i])) {
      return ec;
    }
    if (entries[i].unencoded != entries[0].unencoded) {
      return DecodeErrc::SignatureFormatError; // one payload read two ways
    }
  }
  return {};
}

/// read_jws_json runs steps 2 to 5: the entries of the text, all read.
/// A plain text is read by scan_jws_json, any other by the JSON parser;
/// `carried` views the payload member in the text or in `doc` ("" when
/// there is none).
JWT_DECL std::error_code read_jws_json(string_view text, const jws_json_verify_params& settings,
                                       std::vector<jws_json_entry>& entries, string_view& carried,
                                       nlohmann::json& doc) {
  if (text.length() > settings.decode.max_size) {
    return DecodeErrc::TokenTooLarge;
  }
  scanned_jws_json scanned;
  if (scan_jws_json(text, max_jws_json_signatures, scanned)) {
    carried = scanned.payload;
    return read_scanned(scanned, settings, entries);
  }
  if (!parse_jws_json(text.to_string(), doc)) {
    return DecodeErrc::JsonParseFailed;
  }
  if (!doc.is_object()) {
    return DecodeErrc::SignatureFormatError;
  }
  const auto found = doc.find("payload");
  if (found != doc.end() && !found->is_string()) {
    return DecodeErrc::SignatureFormatError;
  }
  if (found != doc.end()) {
    carried = string_view(found->get_ref<const std::string&>());
  }
  const auto list = doc.find("signatures");
  if (list != doc.end()) {
    if (doc.contains("protected") || doc.contains("header") || doc.contains("signature") ||
        !list->is_array() || list->empty() || list->size() > max_jws_json_signatures) {
      return DecodeErrc::SignatureFormatError;
    }
    entries.resize(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (const std::error_code ec = read_entry((*list)[i], settings, entries[i])) {
        return ec;
      }
      if (entries[i].unencoded != entries[0].unencoded) {
        return DecodeErrc::SignatureFormatError; // one payload read two ways
      }
    }
    return {};
  }
  entries.resize(1);
  return read_entry(doc, settings, entries[0]);
}

JWT_DECL jws_json_result verify_jws_json_with(string_view text,
                                              const jws_json_verify_params& settings,
                                              std::error_code& ec) {
  ec.clear();
  jws_json_result result;
  if (!settings.decode.has_algorithms) {
    ec = DecodeErrc::EmptyAlgorithmList;
    return result;
  }
  std::vector<jws_json_entry> entries;
  string_view carried;
  nlohmann::json doc;
  if ((ec = read_jws_json(text, settings, entries, carried, doc))) {
    return result;
  }
  if (settings.has_detached && !carried.empty()) {
    ec = DecodeErrc::DetachedPayloadConflict;
    return result;
  }
  if (!settings.has_detached && carried.empty()) {
    ec = DecodeErrc::DetachedPayloadMissing;
    return result;
  }
  // The payload part of every signing input: the member's text, or the
  // detached content, encoded unless "b64" is false.
  const bool unencoded = entries[0].unencoded;
  std::string detached_text;
  if (settings.has_detached && !unencoded) {
    b64url_append(detached_text, settings.detached.data(), settings.detached.length());
  }
  const string_view encoded = !settings.has_detached ? carried
                              : unencoded            ? settings.detached
                                                     : string_view(detached_text);
  std::size_t verified = entries.size();
  std::size_t tried = 0;
  std::error_code first_failure;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const jws_json_entry& entry = entries[i];
    const algorithm alg = entry.header.algo();
    if (alg == algorithm::NONE || (settings.decode.allowed & algorithm_bit(alg)) == 0) {
      if (settings.all) {
        ec = alg == algorithm::NONE ? std::error_code(AlgorithmErrc::NoneAlgorithmUsed)
                                    : std::error_code(VerificationErrc::InvalidAlgorithm);
        return result;
      }
      continue;
    }
    ++tried;
    std::string input;
    input.reserve(entry.protected_segment.length() + 1 + encoded.length());
    input.append(entry.protected_segment.data(), entry.protected_segment.length());
    input += '.';
    input.append(encoded.data(), encoded.length());
    token_parts parts;
    parts.signing_input = string_view(input);
    parts.segments[2] = entry.signature;
    const std::error_code sig_ec = check_signature(parts, settings.decode, entry.header);
    if (sig_ec) {
      if (settings.all) {
        ec = sig_ec;
        return result;
      }
      if (!first_failure) {
        first_failure = sig_ec;
      }
      continue;
    }
    verified = i;
    if (!settings.all) {
      break;
    }
  }
  if (verified == entries.size()) {
    ec = tried == 0 ? std::error_code(VerificationErrc::InvalidAlgorithm) : first_failure;
    return result;
  }
  if (settings.has_detached) {
    result.payload = settings.detached.to_string();
  } else if (unencoded) {
    result.payload = carried.to_string();
  } else if (is_canonical_base64url(carried.data(), carried.length())) {
    result.payload = base64_uri_decode(carried.data(), carried.length());
  } else {
    ec = DecodeErrc::SegmentNotCanonical;
    return result;
  }
  jws_json_entry& entry = entries[verified];
  result.index = verified;
  result.header = std::move(entry.header);
  if (!entry.protected_header.is_null()) {
    result.protected_header = std::move(entry.protected_header);
  }
  if (!entry.unprotected_header.is_null()) {
    result.unprotected_header = std::move(entry.unprotected_header);
  }
  return result;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_JSON_IPP_DEFINITIONS
#endif
