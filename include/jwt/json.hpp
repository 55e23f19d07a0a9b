// jwt/json.hpp - the JSON text of a token's header and payload.
//
// Serialisation. The bytes of a token are its contract: a signature covers the
// exact JSON text. Header and payload are rendered as compact JSON (no
// whitespace outside strings), object members in ascending byte order of
// their names, integers in plain decimal. Strings: the quotation mark and the
// reverse solidus are escaped with a reverse solidus; backspace, tab, line
// feed, form feed and carriage return as \b \t \n \f \r; other bytes below
// 0x20 as \u00xx (lower-case hex digits); everything else, the solidus, DEL
// and the bytes of multi-byte UTF-8 sequences included, is copied unchanged
// (never \u escapes for non-ASCII). Segments are unpadded Base64URL.
//
// Invalid UTF-8. A claim name or string value that is not valid UTF-8 is
// stored as given but cannot be rendered as JSON: to_json_str,
// base64_encode and operator<< throw nlohmann::json::type_error (id 316);
// jwt_object::signature(ec) reports AlgorithmErrc::SigningErr, and
// signature() throws SigningError with that code. Nothing is replaced
// silently, so a token never carries other bytes than the caller gave.
// Decoded tokens never hold such text: the JSON parser refuses it.
//
// JSON nesting. detail::parse_json counts the arrays and objects open at once
// while it builds the value and stops with a failure at the first one past
// detail::max_json_depth; the header and payload decoders report that as
// DecodeErrc::JsonParseFailed. So copying, comparing or rendering a decoded
// value (all recursive in nlohmann::json) cannot exhaust the stack.
#ifndef JWT_JSON_HPP
#define JWT_JSON_HPP

#include <cstddef>
#include <ostream>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include <jwt/base64.hpp>
#include <jwt/config.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

template <typename Derived>
class base64_enc_dec;

namespace detail {

/// is_token_part is true for jwt_header and jwt_payload (any class derived
/// from base64_enc_dec of itself); to_json_str and operator<< take only those.
template <typename T>
using is_token_part = std::is_base_of<base64_enc_dec<T>, T>;

/// max_json_depth is the deepest nesting of arrays and objects that a
/// received header or payload may have; the top-level object counts as 1.
constexpr std::size_t max_json_depth = 256;

/// parse_json parses one JSON text without throwing: false when the text is
/// not JSON, holds a NUL byte, is nested deeper than max_json_depth or holds
/// invalid UTF-8; `out` is then untouched.
JWT_DECL bool parse_json(const std::string& text, nlohmann::json& out);

/// json_value_as converts a claim or header member to T like
/// value.get<T>(), except that a number read as an integer type (not bool)
/// must fit it: an integer outside T's range, a float whose truncation toward
/// zero lies outside it (1e300, 2^64 as uint64_t, -1 as unsigned), or NaN
/// throws nlohmann::json::out_of_range (406) naming `name` instead of
/// converting. A float within the range is truncated toward zero (100.9 as
/// int gives 100), as value.get<T>() does. Any other value that does not
/// convert throws nlohmann::json::type_error as get<T>() does.
template <typename T>
T json_value_as(const nlohmann::json& value, string_view name);

/// adopt_members makes the members of an array or object point back at it
/// after they were put into its array_t or object_t directly. nlohmann::json
/// built with JSON_DIAGNOSTICS keeps a parent pointer in every value and
/// asserts that it is right; there this moves the value out and back, which
/// moves only the pointer to its container (iterators into it stay valid).
/// Without JSON_DIAGNOSTICS there is no such pointer and it does nothing.
JWT_DECL void adopt_members(nlohmann::json& value) noexcept;

} // namespace detail

/// to_json_str renders a header or payload as JSON text: compact for tokens,
/// or indented by 2 spaces per level when `pretty` is true (only whitespace
/// outside strings differs). Throws nlohmann::json::type_error (316) for text
/// that is not valid UTF-8 (see the file comment).
template <typename T, typename = std::enable_if_t<detail::is_token_part<T>::value>>
std::string to_json_str(const T& obj, bool pretty = false);

/// operator<< writes the compact JSON of a header or payload; a positive
/// field width indents by that width with the stream's fill character and
/// resets the width to 0. Throws like to_json_str.
template <typename T, typename = std::enable_if_t<detail::is_token_part<T>::value>>
std::ostream& operator<<(std::ostream& os, const T& obj);

/// base64_enc_dec is the mix-in base of jwt_header and jwt_payload: it holds no
/// data and reaches the derived part through a static down-cast. The derived
/// class provides create_json_obj() const, yielding its JSON value.
template <typename Derived>
class base64_enc_dec {
 public:
  /// base64_encode renders the part with to_json_str(pretty) and returns its
  /// unpadded Base64URL text. Throws like to_json_str.
  std::string base64_encode(bool with_pretty = false) const;

  /// base64_decode returns the bytes of a Base64URL segment (lenient, see
  /// jwt/base64.hpp); what they mean is decided by the JSON parse.
  std::string base64_decode(string_view encoded_str) const;
};

} // namespace jwt

#include <jwt/impl/json.ipp>

#endif // JWT_JSON_HPP
