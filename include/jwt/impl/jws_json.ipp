// jwt/impl/jws_json.ipp - definitions of jwt::sign_jws_json and
// jwt::verify_jws_json (declared and documented in jwt/jws_json.hpp). Each
// signature is made by sign_jws's steps and checked by decode's
// check_signature over the settings of verify_jws.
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

/// sign_jws_json_with is sign_jws_json over a list of signers.
JWT_DECL std::string sign_jws_json_with(string_view payload, const jws_signer* signers,
                                        std::size_t count, jws_json_form form, std::error_code& ec);

/// verify_jws_json_with is verify_jws_json over its settings.
JWT_DECL jws_json_result verify_jws_json_with(string_view text,
                                              const jws_json_verify_params& settings,
                                              std::error_code& ec);

} // namespace detail

template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers, jws_json_form form,
                          std::error_code& ec) {
  const std::vector<jws_signer> list(std::begin(signers), std::end(signers));
  return detail::sign_jws_json_with(payload, list.data(), list.size(), form, ec);
}

template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers, jws_json_form form) {
  std::error_code ec;
  std::string text = sign_jws_json(payload, signers, form, ec);
  detail::throw_error<SigningError>(ec);
  return text;
}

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

/// skipped_member: the names a signer's members cannot set.
JWT_DECL bool skipped_member(const std::string& name) noexcept {
  return name == "alg" || name == "b64" || name == "crit";
}

/// sign_one makes one signature entry: "protected", "header", "signature".
JWT_DECL std::error_code sign_one(string_view payload, const jws_signer& signer,
                                  nlohmann::json& entry) {
  const auto members_or_none = [](const nlohmann::json& members) {
    return members.is_object() || members.is_null();
  };
  if (!members_or_none(signer.protected_members) || !members_or_none(signer.unprotected_members)) {
    return AlgorithmErrc::SigningErr;
  }
  jws_sign_params settings;
  settings.alg = str_to_alg(signer.algorithm);
  if (settings.alg == algorithm::UNKN) {
    return AlgorithmErrc::UnsupportedAlgorithm;
  }
  if (!signer.key.empty()) {
    settings.key = signer.key;
  } else {
    settings.secret = signer.secret;
  }
  nlohmann::json unprotected = nlohmann::json::object();
  for (const auto& member : signer.unprotected_members.items()) { // none when null
    if (!skipped_member(member.key())) {
      unprotected[member.key()] = member.value();
    }
  }
  for (const auto& member : signer.protected_members.items()) {
    if (skipped_member(member.key())) {
      continue;
    }
    if (unprotected.contains(member.key())) {
      return AlgorithmErrc::SigningErr;
    }
    settings.header.add_header(string_view(member.key()), member.value(), true);
  }
  std::error_code ec;
  const std::string compact = sign_jws_with(payload, settings, ec);
  if (ec) {
    return ec;
  }
  const std::size_t first = compact.find('.');
  const std::size_t last = compact.rfind('.');
  entry = nlohmann::json::object();
  entry["protected"] = compact.substr(0, first);
  if (!unprotected.empty()) {
    entry["header"] = std::move(unprotected);
  }
  entry["signature"] = compact.substr(last + 1);
  return {};
}

JWT_DECL std::string sign_jws_json_with(string_view payload, const jws_signer* signers,
                                        std::size_t count, jws_json_form form,
                                        std::error_code& ec) {
  ec.clear();
  if (count == 0 || count > max_jws_json_signatures ||
      (form == jws_json_form::flattened && count != 1)) {
    ec = AlgorithmErrc::SigningErr;
    return {};
  }
  nlohmann::json out = nlohmann::json::object();
  std::string encoded;
  b64url_append(encoded, payload.data(), payload.length());
  out["payload"] = std::move(encoded);
  nlohmann::json entries = nlohmann::json::array();
  for (std::size_t i = 0; i < count; ++i) {
    nlohmann::json entry;
    if ((ec = sign_one(payload, signers[i], entry))) {
      return {};
    }
    entries.push_back(std::move(entry));
  }
  if (form == jws_json_form::flattened) {
    for (auto& member : entries[0].items()) {
      out[member.key()] = std::move(member.value());
    }
  } else {
    out["signatures"] = std::move(entries);
  }
  try {
    return out.dump();
  } catch (const nlohmann::json::type_error&) {
    ec = AlgorithmErrc::SigningErr; // a member that is not valid UTF-8
    return {};
  }
}

/// jws_json_entry is one signature of a JWS JSON serialization, read.
struct jws_json_entry {
  std::string protected_segment;
  nlohmann::json protected_header = nlohmann::json::object();
  nlohmann::json unprotected_header = nlohmann::json::object();
  std::string signature;
  jwt_header header;
};

/// read_entry runs steps 4 and 5 for one signature object.
JWT_DECL std::error_code read_entry(const nlohmann::json& object,
                                    const jws_json_verify_params& settings, jws_json_entry& entry) {
  if (!object.is_object()) {
    return DecodeErrc::SignatureFormatError;
  }
  const auto sig = object.find("signature");
  const auto prot = object.find("protected");
  const auto unprot = object.find("header");
  if (sig == object.end() || !sig->is_string() || sig->get_ref<const std::string&>().empty() ||
      (prot == object.end() && unprot == object.end()) ||
      (prot != object.end() && !prot->is_string()) ||
      (unprot != object.end() && !unprot->is_object())) {
    return DecodeErrc::SignatureFormatError;
  }
  entry.signature = sig->get<std::string>();
  if (unprot != object.end()) {
    entry.unprotected_header = *unprot;
  }
  if (prot != object.end()) {
    entry.protected_segment = prot->get<std::string>();
    const std::string& segment = entry.protected_segment;
    if (!is_canonical_base64url(segment.data(), segment.length())) {
      return DecodeErrc::SegmentNotCanonical;
    }
    if (!parse_jws_json(base64_uri_decode(segment.data(), segment.length()),
                        entry.protected_header)) {
      return DecodeErrc::JsonParseFailed;
    }
    if (!entry.protected_header.is_object()) {
      return DecodeErrc::AlgorithmHeaderMissing;
    }
  }
  if (!is_canonical_base64url(entry.signature.data(), entry.signature.length())) {
    return DecodeErrc::SegmentNotCanonical;
  }
  nlohmann::json joined = entry.protected_header;
  for (const auto& member : entry.unprotected_header.items()) {
    if (joined.contains(member.key())) {
      return DecodeErrc::SignatureFormatError;
    }
    joined[member.key()] = member.value();
  }
  if (entry.unprotected_header.contains("crit")) {
    return DecodeErrc::CritHeaderInvalid;
  }
  // The joined members read as verify_jws reads a header segment.
  std::string segment;
  const std::string joined_text = joined.dump();
  b64url_append(segment, joined_text.data(), joined_text.length());
  bool unencoded = false;
  if (const std::error_code ec = read_jws_header(segment, settings, entry.header, unencoded)) {
    return ec;
  }
  if (entry.header.find_header("b64") != nullptr) {
    return DecodeErrc::CritHeaderUnsupported;
  }
  return {};
}

/// read_jws_json runs steps 2 to 5: the entries of the text, all read.
JWT_DECL std::error_code read_jws_json(string_view text, const jws_json_verify_params& settings,
                                       std::vector<jws_json_entry>& entries,
                                       const nlohmann::json*& payload, nlohmann::json& doc) {
  if (text.length() > settings.decode.max_size) {
    return DecodeErrc::TokenTooLarge;
  }
  if (!parse_jws_json(text.to_string(), doc)) {
    return DecodeErrc::JsonParseFailed;
  }
  if (!doc.is_object()) {
    return DecodeErrc::SignatureFormatError;
  }
  const auto found = doc.find("payload");
  payload = found == doc.end() ? nullptr : &*found;
  if (payload != nullptr && !payload->is_string()) {
    return DecodeErrc::SignatureFormatError;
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
  const nlohmann::json* payload = nullptr;
  nlohmann::json doc;
  if ((ec = read_jws_json(text, settings, entries, payload, doc))) {
    return result;
  }
  const string_view carried =
      payload == nullptr ? string_view() : string_view(payload->get_ref<const std::string&>());
  if (settings.has_detached && !carried.empty()) {
    ec = DecodeErrc::DetachedPayloadConflict;
    return result;
  }
  if (!settings.has_detached && carried.empty()) {
    ec = DecodeErrc::DetachedPayloadMissing;
    return result;
  }
  std::string detached_text;
  if (settings.has_detached) {
    b64url_append(detached_text, settings.detached.data(), settings.detached.length());
  }
  const string_view encoded = settings.has_detached ? string_view(detached_text) : carried;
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
    std::string input = entry.protected_segment;
    input += '.';
    input.append(encoded.data(), encoded.length());
    token_parts parts;
    parts.signing_input = string_view(input);
    parts.segments[2] = string_view(entry.signature);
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
  } else if (is_canonical_base64url(carried.data(), carried.length())) {
    result.payload = base64_uri_decode(carried.data(), carried.length());
  } else {
    ec = DecodeErrc::SegmentNotCanonical;
    return result;
  }
  jws_json_entry& entry = entries[verified];
  result.index = verified;
  result.header = std::move(entry.header);
  result.protected_header = std::move(entry.protected_header);
  result.unprotected_header = std::move(entry.unprotected_header);
  return result;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_JSON_IPP_DEFINITIONS
#endif
