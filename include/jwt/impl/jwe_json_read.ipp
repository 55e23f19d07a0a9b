// jwt/impl/jwe_json_read.ipp - the reading of an encrypted token in either
// JSON serialization, for jwt::decrypt_json: the members checked and
// decoded, every recipient's joined header built and checked, before any
// key is looked at. Every refusal here is JweErrc::Malformed (or
// DecodeErrc::TokenTooLarge for the length).
#ifndef JWT_IMPL_JWE_JSON_READ_IPP
#define JWT_IMPL_JWE_JSON_READ_IPP

#include <cstddef>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/json_bounds.ipp>
#include <jwt/impl/jwe_header.ipp>
#include <jwt/json.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/limits.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {

/// max_jwe_json_recipients is the most recipients that decrypt_json reads
/// and encrypt_json writes; a text with more is refused while it is first
/// read, before the rest of it is parsed.
constexpr std::size_t max_jwe_json_recipients = 100;

namespace detail {

/// jwe_json_recipient_part is one recipient of a text, read.
struct jwe_json_recipient_part {
  /// Its "header" object; null when it has none.
  nlohmann::json header;
  /// Its "encrypted_key", decoded ("" when absent).
  std::string encrypted_key;
  /// The protected, shared unprotected and recipient members together.
  nlohmann::json joined;
};

/// jwe_json_parts is a text read: the shared members, decoded, and the
/// recipients ("recipients" order; one for the flattened form).
struct jwe_json_parts {
  /// The "protected" member as it stands in the text ("" when absent).
  std::string protected_segment;
  /// That header, parsed (an empty object when absent).
  nlohmann::json protected_header = nlohmann::json::object();
  /// The "unprotected" object; null when absent.
  nlohmann::json unprotected;
  /// The "aad" member as it stands in the text, and whether there is one.
  bool has_aad = false;
  std::string aad_segment;
  std::string aad;
  std::string iv;
  std::string ciphertext;
  std::string tag;
  std::vector<jwe_json_recipient_part> recipients;
};

/// read_jwe_json reads `text` within `l`: its length (token_bytes), its JSON
/// (no repeated name in any object, the nesting and width of l, at most
/// max_jwe_json_recipients recipients, counted before the text is built
/// into values), its members and their Base64URL, and each recipient's
/// joined header: no name in two of the three headers, "alg" and "enc"
/// strings, "enc" outside the recipient headers, "zip" in the protected
/// header only.
JWT_DECL std::error_code read_jwe_json(string_view text, const jwt::limits& l, jwe_json_parts& out);

/// jwe_json_aad is the additional authenticated data of the content
/// encryption: the protected segment, and when the text has an "aad"
/// member, '.' and that member's text.
JWT_DECL std::string jwe_json_aad(string_view protected_segment, const std::string* aad_segment);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_JSON_READ_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_JSON_READ_IPP_DEFINITIONS
#define JWT_IMPL_JWE_JSON_READ_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// jwe_json_sax walks a text before it is parsed into values and fails at
/// the first object that names a member twice, or at the recipient past
/// the cap of the top-level "recipients" array. It keeps the name set of
/// each open object only.
class jwe_json_sax {
 public:
  using json = nlohmann::json;

  explicit jwe_json_sax(std::size_t cap) noexcept : cap_(cap) {}

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool string(json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool key(json::string_t& name) {
    if (open_.size() == 1) {
      top_name_ = name;
    }
    return open_.back().insert(name).second;
  }
  bool start_object(std::size_t) {
    if (!value()) {
      return false;
    }
    open_.emplace_back();
    ++depth_;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (!value()) {
      return false;
    }
    if (++depth_ == 2 && top_name_ == "recipients") {
      in_recipients_ = true;
    }
    return true;
  }
  bool end_array() {
    if (depth_-- == 2) {
      in_recipients_ = false;
    }
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  /// value counts the elements of the "recipients" array as they start.
  bool value() { return !(in_recipients_ && depth_ == 2 && ++recipients_ > cap_); }

  std::size_t cap_;
  std::size_t depth_ = 0;
  std::size_t recipients_ = 0;
  bool in_recipients_ = false;
  std::string top_name_;
  std::vector<std::set<std::string>> open_;
};

/// jwe_json_segment decodes the optional string member `name` of `object`:
/// absent gives "" (and false in `present`), a value that is not a string
/// of canonical Base64URL fails.
JWT_DECL bool jwe_json_segment(const nlohmann::json& object, const char* name, std::string& decoded,
                               std::string* text = nullptr, bool* present = nullptr) {
  const auto found = object.find(name);
  if (present != nullptr) {
    *present = found != object.end();
  }
  if (found == object.end()) {
    return true;
  }
  if (!found->is_string()) {
    return false;
  }
  const std::string& value = found->get_ref<const std::string&>();
  if (!canonical_b64url_decode(value, decoded)) {
    return false;
  }
  if (text != nullptr) {
    *text = value;
  }
  return true;
}

/// jwe_json_optional_object takes the member `name` of `object` when it is
/// an object into `out`; absent leaves `out` null; anything else fails.
JWT_DECL bool jwe_json_optional_object(nlohmann::json& object, const char* name,
                                       nlohmann::json& out) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return true;
  }
  if (!found->is_object()) {
    return false;
  }
  out = std::move(*found);
  return true;
}

/// join_members adds the members of `from` (an object or null) to `joined`;
/// false when a name is there already.
JWT_DECL bool join_members(const nlohmann::json& from, nlohmann::json& joined) {
  if (from.is_null()) {
    return true;
  }
  for (const auto& member : from.items()) {
    if (!joined.emplace(member.key(), member.value()).second) {
      return false;
    }
  }
  return true;
}

/// read_recipient reads one recipient object (the top-level object of the
/// flattened form) into `r` and joins its header with the shared ones.
JWT_DECL bool read_recipient(nlohmann::json& object, const jwe_json_parts& parts,
                             jwe_json_recipient_part& r) {
  if (!object.is_object() || !jwe_json_optional_object(object, "header", r.header) ||
      !jwe_json_segment(object, "encrypted_key", r.encrypted_key)) {
    return false;
  }
  if (!r.header.is_null() && (r.header.contains("enc") || r.header.contains("zip"))) {
    return false;
  }
  r.joined = parts.protected_header;
  if (!join_members(parts.unprotected, r.joined) || !join_members(r.header, r.joined)) {
    return false;
  }
  const auto alg = r.joined.find("alg");
  const auto enc = r.joined.find("enc");
  return alg != r.joined.end() && alg->is_string() && enc != r.joined.end() && enc->is_string();
}

JWT_DECL std::error_code read_jwe_json(string_view text, const jwt::limits& l,
                                       jwe_json_parts& out) {
  if (text.length() > l.token_bytes) {
    return DecodeErrc::TokenTooLarge;
  }
  const std::string owned = text.to_string();
  jwe_json_sax sax(max_jwe_json_recipients);
  nlohmann::json doc;
  if (!json_text_within(owned, l) || !nlohmann::json::sax_parse(owned, &sax) ||
      !parse_json(owned, doc) || !doc.is_object()) {
    return JweErrc::Malformed;
  }
  std::string header_text;
  if (!jwe_json_segment(doc, "protected", header_text, &out.protected_segment) ||
      !jwe_json_optional_object(doc, "unprotected", out.unprotected) ||
      !jwe_json_segment(doc, "aad", out.aad, &out.aad_segment, &out.has_aad) ||
      !jwe_json_segment(doc, "iv", out.iv) || !jwe_json_segment(doc, "tag", out.tag) ||
      !doc.contains("ciphertext") || !jwe_json_segment(doc, "ciphertext", out.ciphertext)) {
    return JweErrc::Malformed;
  }
  // The protected member decodes to the bytes of a JSON object.
  if (!out.protected_segment.empty()) {
    jwe_json_sax header_sax(0);
    if (header_text.length() > l.header_bytes || !json_text_within(header_text, l) ||
        !nlohmann::json::sax_parse(header_text, &header_sax) ||
        !parse_json(header_text, out.protected_header) || !out.protected_header.is_object()) {
      return JweErrc::Malformed;
    }
  }
  if (!out.unprotected.is_null() &&
      (out.unprotected.contains("zip") || !json_within(out.unprotected, l, 1))) {
    return JweErrc::Malformed;
  }
  const auto list = doc.find("recipients");
  if (list == doc.end()) {
    out.recipients.resize(1);
    return read_recipient(doc, out, out.recipients[0]) &&
                   json_within(out.recipients[0].header, l, 1)
               ? std::error_code()
               : std::error_code(JweErrc::Malformed);
  }
  if (doc.contains("header") || doc.contains("encrypted_key") || !list->is_array() ||
      list->empty() || list->size() > max_jwe_json_recipients) {
    return JweErrc::Malformed;
  }
  out.recipients.resize(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (!read_recipient((*list)[i], out, out.recipients[i]) ||
        !json_within(out.recipients[i].header, l, 1)) {
      return JweErrc::Malformed;
    }
  }
  return {};
}

JWT_DECL std::string jwe_json_aad(string_view protected_segment, const std::string* aad_segment) {
  std::string aad(protected_segment.data(), protected_segment.length());
  if (aad_segment != nullptr) {
    aad += '.';
    aad += *aad_segment;
  }
  return aad;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_JSON_READ_IPP_DEFINITIONS
#endif
