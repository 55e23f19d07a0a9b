// jwt/impl/jwe_header.ipp - the protected header of encrypted tokens:
// reading a received one (split_jwe, read_jwe_header), admitting it
// (admit_jwe_header: the algorithms, "crit", "zip", PBES2's parameters, in
// the order of checks of jwt/jwe.hpp), and writing one (write_jwe_header).
//
// Reading: every segment must be canonical unpadded Base64URL, the header
// must decode to at most header_bytes and keep the JSON bounds (checked on
// the text before it is parsed), and parse to a JSON object; a name repeated
// in the text keeps its last value. "crit" gets the codes verify_jws gives
// it (check_crit): the library processes no extension of encrypted tokens.
//
// Writing: compact JSON, the members in the order "alg", "kid", the key
// management's members, the caller's other members in their order, "enc",
// "zip" (the order of the published examples). The members the library
// writes itself cannot come from the caller.
#ifndef JWT_IMPL_JWE_HEADER_IPP
#define JWT_IMPL_JWE_HEADER_IPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/json_bounds.ipp>
#include <jwt/impl/jwe_settings.ipp>
#include <jwt/json.hpp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/limits.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// jwe_compact_parts is a compact encrypted token split: the header
/// segment as it stands (the additional data of the content encryption),
/// the other four as they stand (`encoded`: encrypted key, IV, ciphertext,
/// tag) and, once decode_jwe_segments has run, decoded.
struct jwe_compact_parts {
  string_view header;
  string_view encoded[4];
  std::string encrypted_key;
  std::string iv;
  std::string ciphertext;
  std::string tag;
};

/// jwe_admitted is what admit_jwe_header found in an admitted header.
struct jwe_admitted {
  const key_management_info* alg = nullptr;
  const content_encryption_info* enc = nullptr;
  /// "zip":"DEF" is present (and allowed).
  bool zip = false;
  /// PBES2's "p2c" and decoded "p2s"; 0 and empty for the others.
  std::uint32_t p2c = 0;
  std::string p2s;
};

/// jwe_member is one member of a header being written: its name and its
/// value as compact JSON text.
using jwe_member = std::pair<std::string, std::string>;

/// split_jwe runs steps 1 and 2 on the form: the length and five segments.
/// The header segment is read by read_jwe_header; the other four are
/// decoded only once the header is admitted (decode_jwe_segments), so a
/// refused header (a "p2c" above the bound, an algorithm not allowed) costs
/// no more than reading the header.
JWT_DECL std::error_code split_jwe(string_view token, const jwt::limits& bounds,
                                   jwe_compact_parts& parts);

/// decode_jwe_segments decodes the four segments after the header, each of
/// which must be canonical unpadded Base64URL (JweErrc::Malformed).
JWT_DECL std::error_code decode_jwe_segments(jwe_compact_parts& parts);

/// canonical_b64_table holds, for each place of a character in a group of
/// four and each byte, the bits its URL-alphabet value adds to the group's
/// 24-bit value, or canonical_b64_foreign for a byte outside the alphabet.
struct canonical_b64_table {
  std::uint32_t place[4][256];
};

constexpr std::uint32_t canonical_b64_foreign = 0x01000000u;

constexpr canonical_b64_table make_canonical_b64_table() {
  canonical_b64_table t{};
  for (std::size_t c = 0; c < 256; ++c) {
    const int v = url_only_map.at(c);
    for (std::size_t k = 0; k < 4; ++k) {
      t.place[k][c] = v < 0 ? canonical_b64_foreign : static_cast<std::uint32_t>(v) << (18 - 6 * k);
    }
  }
  return t;
}

/// canonical_b64 is the table of canonical_b64url_decode.
inline constexpr canonical_b64_table canonical_b64 = make_canonical_b64_table();

/// canonical_b64url_decode decodes `in` into `out` when it is canonical
/// unpadded Base64URL (is_canonical_base64url), in one pass; false (and
/// `out` empty) otherwise.
JWT_DECL bool canonical_b64url_decode(string_view in, std::string& out);

/// read_jwe_header runs the rest of step 2 on a protected header segment:
/// within header_bytes and the JSON bounds, a JSON object. The segment's
/// form (canonical Base64URL) is checked too.
JWT_DECL std::error_code read_jwe_header(string_view segment, const jwt::limits& bounds,
                                         nlohmann::json& header);

/// admit_jwe_header runs steps 2 ("alg", "enc") to 8 on a parsed header.
JWT_DECL std::error_code admit_jwe_header(const nlohmann::json& header,
                                          const jwe_decrypt_params& settings, jwe_admitted& out);

/// is_jwe_written_member: a member the library writes itself, which
/// params::headers may not give.
JWT_DECL bool is_jwe_written_member(string_view name) noexcept;

/// write_jwe_header renders the protected header (compact JSON, the member
/// order above) into `out`: false for a member the library writes itself
/// among `headers`, or a value that is not valid UTF-8.
JWT_DECL bool write_jwe_header(const key_management_info& alg, const content_encryption_info& enc,
                               const std::vector<std::pair<std::string, nlohmann::json>>& headers,
                               const std::vector<jwe_member>& km_members, bool zip,
                               std::string& out);

/// json_text renders `value` as compact JSON; false for a text that is not
/// valid UTF-8.
JWT_DECL bool json_text(const nlohmann::json& value, std::string& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_HEADER_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_HEADER_IPP_DEFINITIONS
#define JWT_IMPL_JWE_HEADER_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool canonical_b64url_decode(string_view in, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t len = in.length();
  const std::size_t rest = len % 4;
  out.clear();
  if (rest == 1) {
    return false; // a lone character carries less than a byte
  }
  out.resize(decoded_length(len));
  if (len == 0) {
    return true;
  }
  const auto& t = canonical_b64.place;
  char* o = &out[0];
  std::uint32_t foreign = 0;
  std::size_t pos = 0;
  for (; pos + 4 <= len; pos += 4) {
    const std::uint32_t v = t[0][p[pos]] | t[1][p[pos + 1]] | t[2][p[pos + 2]] | t[3][p[pos + 3]];
    foreign |= v;
    o[0] = static_cast<char>(static_cast<unsigned char>(v >> 16));
    o[1] = static_cast<char>(static_cast<unsigned char>(v >> 8));
    o[2] = static_cast<char>(static_cast<unsigned char>(v));
    o += 3;
  }
  if (rest != 0) {
    std::uint32_t v = t[0][p[pos]] | t[1][p[pos + 1]];
    if (rest == 3) {
      v |= t[2][p[pos + 2]];
    }
    foreign |= v;
    // The unused low bits of the last character must be zero.
    if ((v & (rest == 2 ? 0xffffu : 0xffu)) != 0) {
      foreign |= canonical_b64_foreign;
    }
    o[0] = static_cast<char>(static_cast<unsigned char>(v >> 16));
    if (rest == 3) {
      o[1] = static_cast<char>(static_cast<unsigned char>(v >> 8));
    }
  }
  if ((foreign & canonical_b64_foreign) != 0) {
    out.clear();
    return false;
  }
  return true;
}

JWT_DECL std::error_code split_jwe(string_view token, const jwt::limits& bounds,
                                   jwe_compact_parts& parts) {
  if (token.length() > bounds.token_bytes) {
    return DecodeErrc::TokenTooLarge;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    // The last segment runs to the end: a fifth "." makes it not Base64URL.
    const std::size_t dot = i < 4 ? token.find('.', start) : token.length();
    if (dot == string_view::npos) {
      return JweErrc::Malformed;
    }
    const string_view segment(token.data() + start, dot - start);
    if (i == 0) {
      parts.header = segment;
    } else {
      parts.encoded[i - 1] = segment;
    }
    start = dot + 1;
  }
  return {};
}

JWT_DECL std::error_code decode_jwe_segments(jwe_compact_parts& parts) {
  std::string* decoded[4] = {&parts.encrypted_key, &parts.iv, &parts.ciphertext, &parts.tag};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!canonical_b64url_decode(parts.encoded[i], *decoded[i])) {
      return JweErrc::Malformed;
    }
  }
  return {};
}

JWT_DECL std::error_code read_jwe_header(string_view segment, const jwt::limits& bounds,
                                         nlohmann::json& header) {
  std::string text;
  if (segment.length() == 0 || decoded_length(segment.length()) > bounds.header_bytes ||
      !canonical_b64url_decode(segment, text)) {
    return JweErrc::Malformed;
  }
  if ((json_may_break(text.length(), bounds) && !json_text_within(text, bounds)) ||
      !parse_json(text, header) || !header.is_object()) {
    header = nlohmann::json();
    return JweErrc::Malformed;
  }
  return {};
}

/// header_string is the string member `name` of `header`, or null when it
/// is missing or not a string.
inline const std::string* header_string(const nlohmann::json& header, const char* name) {
  const auto it = header.find(name);
  return it == header.end() ? nullptr : it->get_ptr<const std::string*>();
}

/// admit_pbes2 runs step 8: "p2c" a positive integer no greater than the
/// allowed count, then "p2s" canonical Base64URL of at least 8 bytes.
JWT_DECL std::error_code admit_pbes2(const nlohmann::json& header,
                                     const jwe_decrypt_params& settings, jwe_admitted& out) {
  const auto count = header.find("p2c");
  if (count == header.end() || !count->is_number_integer()) {
    return JweErrc::Pbes2CountOutOfRange;
  }
  std::uint64_t p2c = 0;
  if (count->is_number_unsigned()) {
    p2c = count->get<std::uint64_t>();
  } else if (count->get<std::int64_t>() > 0) {
    p2c = static_cast<std::uint64_t>(count->get<std::int64_t>());
  }
  if (p2c == 0 || p2c > settings.max_pbes2_count) {
    return JweErrc::Pbes2CountOutOfRange;
  }
  const std::string* salt = header_string(header, "p2s");
  if (salt == nullptr || !canonical_b64url_decode(*salt, out.p2s)) {
    return JweErrc::Malformed;
  }
  if (out.p2s.length() < 8) {
    out.p2s.clear();
    return JweErrc::Pbes2SaltTooShort;
  }
  out.p2c = static_cast<std::uint32_t>(p2c);
  return {};
}

/// check_jwe_crit is check_crit (verify_jws's codes) with the members of
/// encrypted tokens counted as registered: "crit" may not list "enc", "zip",
/// "epk", "apu", "apv", "iv", "tag", "p2s" or "p2c" either.
JWT_DECL std::error_code check_jwe_crit(const nlohmann::json& header) {
  const auto crit = header.find("crit");
  if (crit != header.end() && crit->is_array()) {
    for (const nlohmann::json& name : *crit) {
      const auto* text = name.get_ptr<const std::string*>();
      if (text != nullptr && is_jwe_written_member(*text)) {
        return DecodeErrc::CritHeaderInvalid;
      }
    }
  }
  return check_crit(header);
}

JWT_DECL std::error_code admit_jwe_header(const nlohmann::json& header,
                                          const jwe_decrypt_params& settings, jwe_admitted& out) {
  out = jwe_admitted();
  if (!header.is_object()) {
    return JweErrc::Malformed;
  }
  // One walk over the members finds those admission reads.
  const nlohmann::json* alg_member = nullptr;
  const nlohmann::json* enc_member = nullptr;
  const nlohmann::json* zip = nullptr;
  bool has_crit = false;
  for (auto it = header.begin(); it != header.end(); ++it) {
    const std::string& name = it.key();
    if (name == "alg") {
      alg_member = &it.value();
    } else if (name == "enc") {
      enc_member = &it.value();
    } else if (name == "zip") {
      zip = &it.value();
    } else if (name == "crit") {
      has_crit = true;
    }
  }
  const auto* alg_name =
      alg_member != nullptr ? alg_member->get_ptr<const std::string*>() : nullptr;
  const auto* enc_name =
      enc_member != nullptr ? enc_member->get_ptr<const std::string*>() : nullptr;
  if (alg_name == nullptr || enc_name == nullptr) {
    return JweErrc::Malformed;
  }
  const key_management alg = key_management_from_str(*alg_name);
  if (alg == key_management::rsa1_5) {
    return JweErrc::Rsa1_5Refused;
  }
  out.alg = key_management_row(alg);
  if (out.alg == nullptr) {
    return JweErrc::UnsupportedKeyManagement;
  }
  out.enc = content_encryption_row(content_encryption_from_str(*enc_name));
  if (out.enc == nullptr) {
    return JweErrc::UnsupportedContentEncryption;
  }
  if ((settings.algs & params::detail::jwe_alg_bit(alg)) == 0) {
    return JweErrc::KeyManagementNotAllowed;
  }
  if ((settings.encs & params::detail::jwe_enc_bit(out.enc->enc)) == 0) {
    return JweErrc::ContentEncryptionNotAllowed;
  }
  if (has_crit) {
    if (const std::error_code ec = check_jwe_crit(header)) {
      return ec;
    }
  }
  if (zip != nullptr) {
    if (settings.zip.inflate == nullptr) {
      return JweErrc::ZipNotAllowed;
    }
    const auto* text = zip->get_ptr<const std::string*>();
    if (text == nullptr || *text != "DEF") {
      return JweErrc::UnsupportedZip;
    }
    out.zip = true;
  }
  if (out.alg->family == key_management_family::pbes2) {
    return admit_pbes2(header, settings, out);
  }
  return {};
}

JWT_DECL bool is_jwe_written_member(string_view name) noexcept {
  static constexpr const char* written[] = {"alg", "enc", "zip", "epk", "apu",
                                            "apv", "p2s", "p2c", "iv",  "tag"};
  for (const char* w : written) {
    if (name == string_view(w)) {
      return true;
    }
  }
  return false;
}

JWT_DECL bool json_text(const nlohmann::json& value, std::string& out) {
  try {
    out = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

JWT_DECL bool write_jwe_header(const key_management_info& alg, const content_encryption_info& enc,
                               const std::vector<std::pair<std::string, nlohmann::json>>& headers,
                               const std::vector<jwe_member>& km_members, bool zip,
                               std::string& out) {
  out = "{\"alg\":\"";
  out += alg.name;
  out += '"';
  std::string name_text;
  std::string value_text;
  // Appends `,"name":value` for a member of the caller's.
  const auto append = [&](const std::string& name, const nlohmann::json& value) {
    if (!json_text(nlohmann::json(name), name_text) || !json_text(value, value_text)) {
      return false;
    }
    out += ',';
    out += name_text;
    out += ':';
    out += value_text;
    return true;
  };
  for (const auto& member : headers) {
    if (member.first == "kid" && !append(member.first, member.second)) {
      return false;
    }
  }
  for (const jwe_member& member : km_members) {
    out += ",\"";
    out += member.first;
    out += "\":";
    out += member.second;
  }
  for (const auto& member : headers) {
    if (member.first == "kid") {
      continue;
    }
    if (is_jwe_written_member(member.first) || !append(member.first, member.second)) {
      return false;
    }
  }
  out += ",\"enc\":\"";
  out += enc.name;
  out += '"';
  if (zip) {
    out += ",\"zip\":\"DEF\"";
  }
  out += '}';
  return true;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_HEADER_IPP_DEFINITIONS
#endif
