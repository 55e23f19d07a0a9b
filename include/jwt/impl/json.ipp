// jwt/impl/json.ipp - definitions for the JSON of header and payload.
#ifndef JWT_IMPL_JSON_IPP
#define JWT_IMPL_JSON_IPP

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// parse_flat_json_object reads the common shape of a JWK quickly: an
/// object whose members are all strings of printable ASCII without escapes,
/// `{"kty":"RSA","n":"...","e":"AQAB"}`, with any JSON whitespace between
/// the tokens. For such a text it stores in `out` the value nlohmann's parse
/// builds (a repeated name keeps its last value) and returns true. Any other
/// text, valid or not, gives false and leaves `out` alone: parse_json then
/// decides, so the verdicts are parse_json's.
JWT_DECL bool parse_flat_json_object(string_view text, nlohmann::json& out);

/// dump_json is the one rendering of header and payload: compact or indented
/// by 2, non-ASCII unescaped, invalid UTF-8 refused (type_error 316).
JWT_DECL std::string dump_json(const nlohmann::json& value, bool pretty);

} // namespace detail

template <typename T, typename>
std::string to_json_str(const T& obj, bool pretty) {
  return detail::dump_json(obj.create_json_obj(), pretty);
}

template <typename T, typename>
std::ostream& operator<<(std::ostream& os, const T& obj) {
  return os << obj.create_json_obj();
}

template <typename Derived>
std::string base64_enc_dec<Derived>::base64_encode(bool with_pretty) const {
  return detail::b64url_encode(to_json_str(static_cast<const Derived&>(*this), with_pretty));
}

template <typename Derived>
std::string base64_enc_dec<Derived>::base64_decode(string_view encoded_str) const {
  return jwt::base64_uri_decode(encoded_str.data(), encoded_str.length());
}

namespace detail {

template <typename T>
T json_value_as(const nlohmann::json& value, string_view name) {
  using json = nlohmann::json;
  if constexpr (std::is_integral<T>::value && !std::is_same<T, bool>::value) {
    using limits = std::numeric_limits<T>;
    static_assert(limits::digits <= 64, "integer types of at most 64 bits");
    bool fits = true;
    if (value.type() == json::value_t::number_unsigned) {
      fits = *value.get_ptr<const json::number_unsigned_t*>() <=
             static_cast<std::uint64_t>(limits::max());
    } else if (value.type() == json::value_t::number_integer) {
      const std::int64_t i = *value.get_ptr<const json::number_integer_t*>();
      fits = limits::is_signed
                 ? i >= static_cast<std::int64_t>(limits::min()) &&
                       (limits::digits >= 63 || i <= static_cast<std::int64_t>(limits::max()))
                 : i >= 0 &&
                       static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(limits::max());
    } else if (value.type() == json::value_t::number_float) {
      const double d = *value.get_ptr<const json::number_float_t*>();
      // 2^digits is exact as a double; truncation toward zero keeps
      // (-1, 2^digits) in an unsigned type and [-2^digits, 2^digits) in a signed one.
      const double bound = std::ldexp(1.0, limits::digits);
      fits = limits::is_signed ? d >= -bound && d < bound : d > -1.0 && d < bound;
    }
    if (!fits) {
      throw json::out_of_range::create(406,
                                       "claim or header member \"" + name.to_string() +
                                           "\" holds " + value.dump() +
                                           ", which does not fit the requested integer type",
                                       nullptr);
    }
  }
  return value.template get<T>();
}

} // namespace detail

} // namespace jwt

#endif // JWT_IMPL_JSON_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JSON_IPP_DEFINITIONS
#define JWT_IMPL_JSON_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL void adopt_members(nlohmann::json& value) noexcept {
#if JSON_DIAGNOSTICS
  nlohmann::json moved(std::move(value));
  value = std::move(moved);
#else
  static_cast<void>(value);
#endif
}

/// depth_limited_dom builds the DOM as nlohmann::json::parse does and counts
/// the open arrays and objects on the way: the parse stops as soon as more
/// than `limit` are open. Parse errors are reported by returning false, never
/// thrown.
///
/// It is nlohmann's DOM builder (json_sax_dom_parser) with one change: a
/// member is put into its object with the object's last member as the hint,
/// so that names that arrive in ascending order (as this library and any
/// writer with sorted members writes them) are placed without a search; a
/// name out of order is placed by the search as before. A repeated name keeps
/// its last value, as with nlohmann's builder.
class depth_limited_dom {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  depth_limited_dom(json& root, std::size_t limit) : root_(root), limit_(limit) {}

  bool null() {
    value(nullptr);
    return true;
  }
  bool boolean(bool val) {
    value(val);
    return true;
  }
  bool number_integer(number_integer_t val) {
    value(val);
    return true;
  }
  bool number_unsigned(number_unsigned_t val) {
    value(val);
    return true;
  }
  bool number_float(number_float_t val, const string_t&) {
    value(val);
    return true;
  }
  bool string(string_t& val) {
    value(val);
    return true;
  }
  bool binary(binary_t& val) {
    value(std::move(val));
    return true;
  }
  bool key(string_t& val) {
    auto& members = open_.back()->get_ref<json::object_t&>();
    member_ = &members.emplace_hint(members.end(), val, nullptr)->second;
    return true;
  }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  bool open(json::value_t type) {
    if (open_.size() >= limit_) {
      return false;
    }
    open_.push_back(value(type));
    return true;
  }

  bool close() {
    // The members were put into the container directly.
    adopt_members(*open_.back());
    open_.pop_back();
    return true;
  }

  /// value stores a value where the parse stands: the root, the next element
  /// of the open array, or the member whose name came last.
  template <typename Value>
  json* value(Value&& v) {
    if (open_.empty()) {
      root_ = json(std::forward<Value>(v));
      return &root_;
    }
    json& open = *open_.back();
    if (open.is_array()) {
      auto& elements = open.get_ref<json::array_t&>();
      elements.emplace_back(std::forward<Value>(v));
      return &elements.back();
    }
    *member_ = json(std::forward<Value>(v));
    return member_;
  }

  json& root_;
  std::size_t limit_;
  std::vector<json*> open_;
  json* member_ = nullptr;
};

JWT_DECL bool parse_json(const std::string& text, nlohmann::json& out) {
  // nlohmann's lexer reads a NUL byte as the end of the input and would
  // ignore whatever follows it; valid JSON never holds a raw NUL.
  if (text.find('\0') != std::string::npos) {
    return false;
  }
  nlohmann::json parsed;
  depth_limited_dom sax(parsed, max_json_depth);
  if (!nlohmann::json::sax_parse(text, &sax)) {
    return false;
  }
  out = std::move(parsed);
  return true;
}

JWT_DECL bool parse_flat_json_object(string_view text, nlohmann::json& out) {
  const char* p = text.data();
  const char* const end = p + text.length();
  const auto skip_space = [&p, end] {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
      ++p;
    }
  };
  // A string of bytes 0x20-0x7e other than '"' and '\\', with its quotes.
  const auto string_token = [&p, end](string_view& token) {
    if (p == end || *p != '"') {
      return false;
    }
    const char* const first = ++p;
    while (p != end && *p != '"') {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c > 0x7e || c == '\\') {
        return false;
      }
      ++p;
    }
    if (p == end) {
      return false;
    }
    token = string_view(first, static_cast<std::size_t>(p - first));
    ++p;
    return true;
  };
  skip_space();
  if (p == end || *p != '{') {
    return false;
  }
  ++p;
  nlohmann::json obj = nlohmann::json::object();
  skip_space();
  if (p != end && *p == '}') {
    ++p;
  } else {
    for (;;) {
      string_view name;
      string_view value;
      skip_space();
      if (!string_token(name)) {
        return false;
      }
      skip_space();
      if (p == end || *p != ':') {
        return false;
      }
      ++p;
      skip_space();
      if (!string_token(value)) {
        return false;
      }
      obj[name.to_string()] = value.to_string();
      skip_space();
      if (p != end && *p == ',') {
        ++p;
        continue;
      }
      if (p != end && *p == '}') {
        ++p;
        break;
      }
      return false;
    }
  }
  skip_space();
  if (p != end) {
    return false;
  }
  out = std::move(obj);
  return true;
}

JWT_DECL std::string dump_json(const nlohmann::json& value, bool pretty) {
  return value.dump(pretty ? 2 : -1, ' ', /*ensure_ascii=*/false,
                    nlohmann::json::error_handler_t::strict);
}

} // namespace detail

} // namespace jwt

#endif // JWT_IMPL_JSON_IPP_DEFINITIONS
#endif
