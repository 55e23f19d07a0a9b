// jwt/impl/json_bounds.ipp - the bounds of jwt::limits on a segment's JSON:
// the decoded size of a Base64URL text known from its length, and the
// nesting and members of JSON checked on the text before it is parsed
// (json_text_within) or on the parsed value (json_within). Included by
// impl/explain.ipp.
#ifndef JWT_IMPL_JSON_BOUNDS_IPP
#define JWT_IMPL_JSON_BOUNDS_IPP

#include <array>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include <jwt/json.hpp>
#include <jwt/limits.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// decoded_length is the number of bytes that a Base64URL text of `length`
/// characters decodes to, known without decoding it.
constexpr std::size_t decoded_length(std::size_t length) noexcept {
  return length / 4 * 3 + (length % 4 > 1 ? length % 4 - 1 : 0);
}

/// json_within: `value`, at nesting level `depth` (the outer object is 1),
/// keeps the JSON bounds of `l`: no deeper than json_depth, no object with
/// more than members_per_object members. Recursion is bounded by the JSON
/// reader's own depth limit.
JWT_DECL bool json_within(const nlohmann::json& value, const jwt::limits& l,
                          std::size_t depth = 1) noexcept;

/// json_text_within is json_within on the text of a JSON object before it
/// is parsed: the brackets outside strings give the nesting, the colons of
/// an object its members (a repeated name counts each time). A text that is
/// not JSON gets true: the JSON reader refuses it.
JWT_DECL bool json_text_within(const std::string& text, const jwt::limits& l) noexcept;

/// json_may_break: a JSON text of `length` bytes can break the JSON bounds
/// of `l` (each level of nesting takes two bytes, each member five).
constexpr bool json_may_break(std::size_t length, const jwt::limits& l) noexcept {
  return (l.json_depth < max_json_depth && length >= 2 * l.json_depth) ||
         (l.members_per_object != static_cast<std::size_t>(-1) &&
          length / 5 >= l.members_per_object);
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JSON_BOUNDS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JSON_BOUNDS_IPP_DEFINITIONS
#define JWT_IMPL_JSON_BOUNDS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool json_within(const nlohmann::json& value, const jwt::limits& l,
                          std::size_t depth) noexcept {
  if (!value.is_structured()) {
    return true;
  }
  if (depth > l.json_depth || (value.is_object() && value.size() > l.members_per_object)) {
    return false;
  }
  for (const nlohmann::json& element : value) {
    if (!json_within(element, l, depth + 1)) {
      return false;
    }
  }
  return true;
}

JWT_DECL bool json_text_within(const std::string& text, const jwt::limits& l) noexcept {
  // members[d] counts the members of the object open at depth d; objects
  // marks which depths are objects.
  std::array<std::size_t, max_json_depth + 1> members{};
  std::array<bool, max_json_depth + 1> objects{};
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      in_string = escaped || c != '"';
      escaped = !escaped && c == '\\';
      continue;
    }
    switch (c) {
    case '"':
      in_string = true;
      break;
    case '{':
    case '[':
      if (++depth > l.json_depth || depth > max_json_depth) {
        return false;
      }
      members[depth] = 0;
      objects[depth] = c == '{';
      break;
    case '}':
    case ']':
      if (depth == 0) {
        return true;
      }
      --depth;
      break;
    case ':':
      if (depth != 0 && objects[depth] && ++members[depth] > l.members_per_object) {
        return false;
      }
      break;
    default:
      break;
    }
  }
  return true;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JSON_BOUNDS_IPP_DEFINITIONS
#endif
