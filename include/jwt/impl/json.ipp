// jwt/impl/json.ipp - inline definitions for the JSON of header and payload.
#ifndef JWT_IMPL_JSON_IPP
#define JWT_IMPL_JSON_IPP

#include <cmath>
#include <cstdint>
#include <limits>

#include <utility>

namespace jwt {
namespace detail {

/// depth_limited_dom builds the DOM as nlohmann::json::parse does and counts
/// the open arrays and objects on the way: the parse stops as soon as more
/// than `limit` are open. Parse errors are reported by returning false, never
/// thrown.
class depth_limited_dom {
 public:
  using dom = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  depth_limited_dom(nlohmann::json& root, std::size_t limit)
      : dom_(root, /*allow_exceptions=*/false), limit_(limit) {}

  bool null() { return dom_.null(); }
  bool boolean(bool val) { return dom_.boolean(val); }
  bool number_integer(number_integer_t val) { return dom_.number_integer(val); }
  bool number_unsigned(number_unsigned_t val) { return dom_.number_unsigned(val); }
  bool number_float(number_float_t val, const string_t& s) { return dom_.number_float(val, s); }
  bool string(string_t& val) { return dom_.string(val); }
  bool binary(binary_t& val) { return dom_.binary(val); }
  bool key(string_t& val) { return dom_.key(val); }
  bool start_object(std::size_t len) { return open() && dom_.start_object(len); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t len) { return open() && dom_.start_array(len); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <typename Exception>
  bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
    return dom_.parse_error(pos, token, ex);
  }

 private:
  bool open() noexcept { return ++depth_ <= limit_; }

  dom dom_;
  std::size_t limit_;
  std::size_t depth_ = 0;
};

inline bool parse_json(const std::string& text, nlohmann::json& out) {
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

/// dump_json is the one rendering of header and payload: compact or indented
/// by 2, non-ASCII unescaped, invalid UTF-8 refused (type_error 316).
inline std::string dump_json(const nlohmann::json& value, bool pretty) {
  return value.dump(pretty ? 2 : -1, ' ', /*ensure_ascii=*/false,
                    nlohmann::json::error_handler_t::strict);
}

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
