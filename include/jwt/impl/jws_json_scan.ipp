// jwt/impl/jws_json_scan.ipp - the quick reading of a JWS JSON text in the
// plain shape that signers write, for jwt::verify_jws_json: the payload,
// protected and signature members as views of the text, each "header"
// object parsed on its own. Any text outside that shape is read by the JSON
// parser instead, which gives the verdicts.
#ifndef JWT_IMPL_JWS_JSON_SCAN_IPP
#define JWT_IMPL_JWS_JSON_SCAN_IPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/json.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// scanned_entry is one signature object of a plain text.
struct scanned_entry {
  /// The "protected" member (has_protected), viewed.
  bool has_protected = false;
  string_view protected_segment;
  /// The "header" member (has_header).
  bool has_header = false;
  nlohmann::json header;
  /// The "signature" member, viewed; never empty.
  string_view signature;
};

/// scanned_jws_json is a plain text read: its payload and its signatures.
struct scanned_jws_json {
  bool has_payload = false;
  string_view payload;
  std::vector<scanned_entry> entries;
};

/// scan_jws_json reads `text` when it is a plain JWS JSON text: an object
/// whose members are "payload" and either "signatures" (a non-empty array
/// of at most max_jws_json_signatures objects) or the members of one
/// signature ("protected", "header", "signature"); each signature has a
/// non-empty "signature" and a "protected" or a "header"; every string
/// member is printable ASCII without escapes; no name repeats; "header" is
/// an object that parse_jws_json reads. Otherwise false, `out` undefined.
JWT_DECL bool scan_jws_json(string_view text, std::size_t max_entries, scanned_jws_json& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_JSON_SCAN_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWS_JSON_SCAN_IPP_DEFINITIONS
#define JWT_IMPL_JWS_JSON_SCAN_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool parse_jws_json(const std::string& text, nlohmann::json& out);

/// jws_json_scanner walks a text from its first byte; each reader returns
/// false at the first byte outside the plain shape.
class jws_json_scanner {
 public:
  explicit jws_json_scanner(string_view text) : p_(text.data()), end_(p_ + text.length()) {}

  bool top(std::size_t max_entries, scanned_jws_json& out) {
    scanned_entry flat;
    bool has_list = false;
    const auto member = [&](string_view name) {
      if (name == "payload") {
        return !out.has_payload && (out.has_payload = true, plain_string(out.payload));
      }
      if (name == "signatures") {
        return !has_list && (has_list = true, list(max_entries, out.entries));
      }
      return entry_member(name, flat, 2);
    };
    if (!object(member) || (skip_space(), p_ != end_)) {
      return false;
    }
    if (has_list) {
      return !flat.has_protected && !flat.has_header && flat.signature.empty();
    }
    if (!complete(flat)) {
      return false;
    }
    out.entries.push_back(std::move(flat));
    return true;
  }

 private:
  const char* p_;
  const char* end_;

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
      ++p_;
    }
  }
  bool take(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) {
      return false;
    }
    ++p_;
    return true;
  }
  /// plain_word is true when none of the 8 bytes at `at` is below 0x20,
  /// above 0x7e or a backslash. A byte test of the word: x - n borrows into
  /// the top bit of a byte below n (for n up to 0x80, and only after such a
  /// byte), x + 1 carries into it for 0x7f (a carry out of a byte of 0x80 or
  /// more comes after a byte that fails anyway).
  static bool plain_word(const char* at) {
    std::uint64_t x = 0;
    std::memcpy(&x, at, sizeof x);
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t tops = 0x8080808080808080u;
    const std::uint64_t slash = x ^ (ones * 0x5c);
    const std::uint64_t below = (x - ones * 0x20) & ~x;
    const std::uint64_t no_slash = (slash - ones) & ~slash;
    const std::uint64_t above = x | (x + ones);
    return ((below | no_slash | above) & tops) == 0;
  }
  /// plain_string reads a string of printable ASCII without escapes.
  bool plain_string(string_view& out) {
    if (!take('"')) {
      return false;
    }
    const char* start = p_;
    const void* quote = std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_));
    if (quote == nullptr) {
      return false;
    }
    const char* stop = static_cast<const char*>(quote);
    for (; stop - p_ >= 8; p_ += 8) {
      if (!plain_word(p_)) {
        return false;
      }
    }
    for (; p_ != stop; ++p_) {
      const auto byte = static_cast<unsigned char>(*p_);
      if (static_cast<unsigned char>(byte - 0x20) > 0x5e || byte == '\\') {
        return false;
      }
    }
    out = string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }
  /// object reads "{" members "}", handing each name to `member`, which
  /// reads the value.
  template <typename Member>
  bool object(const Member& member) {
    if (!take('{')) {
      return false;
    }
    if (take('}')) {
      return true;
    }
    do {
      string_view name;
      if (!plain_string(name) || !take(':') || !member(name)) {
        return false;
      }
    } while (take(','));
    return take('}');
  }
  /// entry_member reads a member of a signature object whose members stand
  /// `level` deep in the text (the top-level object's are 2 deep).
  bool entry_member(string_view name, scanned_entry& entry, std::size_t level) {
    if (name == "protected") {
      return !entry.has_protected &&
             (entry.has_protected = true, plain_string(entry.protected_segment));
    }
    if (name == "signature") {
      return entry.signature.empty() && plain_string(entry.signature) && !entry.signature.empty();
    }
    if (name == "header") {
      return !entry.has_header && (entry.has_header = true, header_object(entry.header, level));
    }
    return false;
  }
  static bool complete(const scanned_entry& entry) {
    return !entry.signature.empty() && (entry.has_protected || entry.has_header);
  }
  bool list(std::size_t max_entries, std::vector<scanned_entry>& entries) {
    if (!take('[')) {
      return false;
    }
    do {
      scanned_entry entry;
      const auto member = [&](string_view name) { return entry_member(name, entry, 4); };
      if (entries.size() == max_entries || !object(member) || !complete(entry)) {
        return false;
      }
      entries.push_back(std::move(entry));
    } while (take(','));
    return take(']');
  }
  /// header_object finds the end of the object that starts here, `level`
  /// deep in the text (strings and nesting followed; no deeper than the
  /// whole text may nest), and parses it with parse_jws_json.
  bool header_object(nlohmann::json& out, std::size_t level) {
    skip_space();
    const char* start = p_;
    if (p_ == end_ || *p_ != '{') {
      return false;
    }
    std::size_t depth = 0;
    while (p_ != end_) {
      const char c = *p_++;
      if (c == '"') {
        while (p_ != end_ && *p_ != '"') {
          p_ += *p_ == '\\' && p_ + 1 != end_ ? 2 : 1;
        }
        if (p_ == end_) {
          return false;
        }
        ++p_;
      } else if (c == '{' || c == '[') {
        if (level + depth++ > max_json_depth) {
          return false;
        }
      } else if ((c == '}' || c == ']') && --depth == 0) {
        break;
      } else if (depth == 0) {
        return false;
      }
    }
    return depth == 0 &&
           parse_jws_json(std::string(start, static_cast<std::size_t>(p_ - start)), out) &&
           out.is_object();
  }
};

JWT_DECL bool scan_jws_json(string_view text, std::size_t max_entries, scanned_jws_json& out) {
  return jws_json_scanner(text).top(max_entries, out);
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_JSON_SCAN_IPP_DEFINITIONS
#endif
