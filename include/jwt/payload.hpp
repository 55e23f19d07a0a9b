// jwt/payload.hpp - jwt_payload, a token's claims, and the registered claim names.
//
//   jwt::jwt_payload pld;
//   pld.add_claim("sub", "alice");
//   pld.add_claim(jwt::registered_claims::expiration, std::chrono::system_clock::now());
//   bool has = pld.has_claim("EXP");  // true: names are compared ignoring case
#ifndef JWT_PAYLOAD_HPP
#define JWT_PAYLOAD_HPP

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/config.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/json.hpp>
#include <jwt/numeric_date.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// registered_claims names the claims registered by RFC 7519 that the
/// library reads itself or lets callers address by enumerator.
enum class registered_claims : std::uint32_t {
  expiration = 0, ///< "exp"
  not_before,     ///< "nbf"
  issuer,         ///< "iss"
  audience,       ///< "aud"
  issued_at,      ///< "iat"
  subject,        ///< "sub"
  jwt_id,         ///< "jti"
};

/// reg_claims_to_str gives the claim name of a registered claim ("exp" ...);
/// a value outside the enumeration is a programming error (assertion).
JWT_DECL string_view reg_claims_to_str(registered_claims claim) noexcept;

namespace detail {

template <typename T>
struct is_system_time_point : std::false_type {};
template <typename Duration>
struct is_system_time_point<std::chrono::time_point<std::chrono::system_clock, Duration>>
    : std::true_type {};

/// is_claim_value: what the generic add_claim takes. Views go to the
/// string_view overload, time points to the time-point overload.
template <typename T, typename D = std::decay_t<T>>
using is_claim_value =
    std::integral_constant<bool, !std::is_same<D, string_view>::value &&
                                     !is_system_time_point<D>::value &&
                                     std::is_constructible<nlohmann::json, T>::value>;

} // namespace detail

/// jwt_payload is the claims set of a token: a JSON object of claims, found
/// by name ignoring ASCII letter case.
///
/// Claim names are unique ignoring ASCII case. The payload never holds two
/// names that differ only in case (exp and EXP), so the object and the name
/// index always agree:
///  - add_claim with a case variant of a stored name (Exp while exp is
///    stored) treats it as that claim: without overwrite nothing changes; with
///    overwrite the stored member is erased and the value is stored under the
///    new spelling;
///  - remove_claim removes the stored claim whatever its spelling;
///  - has_claim, get_claim_value and find_claim find the stored claim
///    ignoring case;
///  - decode refuses a received payload with two such names
///    (DecodeErrc::DuplicateClaims). A received "EXP" without "exp" is
///    therefore read as the expiry.
///
/// Claim values: add_claim takes text (character arrays, std::string,
/// string_view, std::string_view), integers (signed and unsigned), bool,
/// system_clock time points (stored as whole seconds since the epoch,
/// truncated toward zero) and any nlohmann::json value or container that
/// nlohmann::json converts (arrays for "aud", nested objects). Bare floating
/// point values are refused at compile time: time claims are whole seconds,
/// and a NaN would be rendered as null; pass a nlohmann::json to store one.
///
/// decode(segment, ec) reports JsonParseFailed for bytes that detail::parse_json
/// refuses (not JSON, a NUL byte, invalid UTF-8, nesting past max_json_depth)
/// and for JSON that is not an object, which RFC 7519 requires; it reports
/// DuplicateClaims for names equal ignoring case. On every failure the payload
/// is unchanged. A JSON text that repeats a name exactly keeps the
/// last value (RFC 7519 section 4 allows this or a rejection). On success the
/// payload's claims are replaced by the decoded ones.
class jwt_payload : public base64_enc_dec<jwt_payload> {
 public:
  /// case_compare orders names byte by byte after mapping A-Z to a-z, bytes
  /// as unsigned values, a name that is a prefix of another first. It compares
  /// whole views: a NUL byte is an ordinary byte, so "exp\0x" is not "exp".
  struct case_compare {
    /// is_transparent lets std::map look names up by any of the three types.
    using is_transparent = void;

    /// @{
    /// operator() is true when `lhs` orders before `rhs`.
    bool operator()(string_view lhs, string_view rhs) const noexcept;
    bool operator()(const std::string& lhs, const std::string& rhs) const noexcept {
      return (*this)(string_view(lhs), string_view(rhs));
    }
    bool operator()(string_view lhs, const std::string& rhs) const noexcept {
      return (*this)(lhs, string_view(rhs));
    }
    bool operator()(const std::string& lhs, string_view rhs) const noexcept {
      return (*this)(string_view(lhs), rhs);
    }
    /// @}
  };

  /// jwt_payload() holds no claims: it renders as {} (the object is made
  /// with the first claim).
  jwt_payload() = default;
  /// @{
  /// A copy holds the same claims, with a name index of its own; a move
  /// takes the claims and their index.
  jwt_payload(const jwt_payload& other);
  jwt_payload(jwt_payload&&) noexcept = default;
  jwt_payload& operator=(const jwt_payload& other);
  jwt_payload& operator=(jwt_payload&&) noexcept = default;
  /// @}
  ~jwt_payload() = default;

  /// add_claim stores a claim and returns true, or returns false and changes
  /// nothing when a claim of that name (ignoring case) exists and `overwrite`
  /// is false. See the class comment for the accepted values.
  template <typename T, typename = std::enable_if_t<detail::is_claim_value<T>::value>>
  bool add_claim(string_view cname, T&& cvalue, bool overwrite = false);
  /// The view form stores exactly the view's characters as a JSON string.
  bool add_claim(string_view cname, string_view cvalue, bool overwrite = false);
  /// The time-point form stores whole seconds since the epoch, truncated toward zero.
  template <typename Duration>
  bool add_claim(string_view cname,
                 const std::chrono::time_point<std::chrono::system_clock, Duration>& tp,
                 bool overwrite = false);
  /// The registered_claims forms use the name from reg_claims_to_str.
  template <typename T>
  bool add_claim(registered_claims cname, T&& cvalue, bool overwrite = false);

  /// @{
  /// remove_claim removes the claim of that name (ignoring case); false when absent.
  bool remove_claim(string_view cname);
  bool remove_claim(registered_claims cname) { return remove_claim(reg_claims_to_str(cname)); }
  /// @}

  /// @{
  /// has_claim is true when a claim of that name exists, ignoring ASCII case.
  bool has_claim(string_view cname) const noexcept;
  bool has_claim(registered_claims cname) const noexcept {
    return has_claim(reg_claims_to_str(cname));
  }
  /// @}

  /// @{
  /// get_claim_value returns a copy of the claim's value converted to T
  /// (std::uint64_t, std::string, bool, nlohmann::json, ...), found ignoring
  /// case. Throws nlohmann::json::out_of_range (403) when no such claim exists
  /// and nlohmann::json::type_error (302) when the value does not convert. A
  /// number read as an integer type must fit it: get_claim_value<std::uint64_t>
  /// of an "exp" of 1e300 (which decode takes for the far future) or of -1
  /// throws nlohmann::json::out_of_range (406) instead of converting, so a
  /// check of the token's lifetime cannot be bypassed through a wrapped value
  /// (detail::json_value_as). A float in range is truncated toward zero.
  template <typename T>
  T get_claim_value(string_view cname) const;
  template <typename T>
  T get_claim_value(registered_claims cname) const {
    return get_claim_value<T>(reg_claims_to_str(cname));
  }
  /// @}

  /// @{
  /// find_claim returns the claim's JSON value, found ignoring case, or null
  /// when absent: the non-throwing way to inspect a received claim's type.
  const nlohmann::json* find_claim(string_view cname) const noexcept;
  const nlohmann::json* find_claim(registered_claims cname) const noexcept {
    return find_claim(reg_claims_to_str(cname));
  }
  /// @}

  /// create_json_obj returns the claims object itself (an empty object
  /// while there are no claims).
  const nlohmann::json& create_json_obj() const noexcept;

  /// decode fills the payload from a received second segment; see the class comment.
  void decode(string_view enc_str, std::error_code& ec);
  /// decode throws DecodeError (with code()) where the form above sets `ec`.
  void decode(string_view enc_str);

 private:
  using object_t = nlohmann::json::object_t;
  using member = object_t::iterator;

  bool store_claim(string_view cname, nlohmann::json&& value, bool overwrite);
  /// locate sets `it` to the member whose name equals `cname` ignoring case;
  /// false when there is none.
  bool locate(string_view cname, member& it) const noexcept;
  /// index_position is where a name equal to `cname` ignoring case is or
  /// would be in index_.
  std::vector<member>::iterator index_position(string_view cname) noexcept;
  /// build_index fills index_ with every member but `skip` (null: none),
  /// sorted by case_compare; it may throw std::bad_alloc.
  void build_index(const member* skip);

  /// The claims: null until the first claim, then an object.
  nlohmann::json claims_;
  /// indexed_ is set once a name holding a capital letter was stored; index_
  /// then holds every member of claims_ sorted by case_compare (no two names
  /// equal ignoring case). While indexed_ is clear, index_ is empty and no
  /// name holds a capital letter.
  bool indexed_ = false;
  std::vector<member> index_;
};

} // namespace jwt

#include <jwt/impl/payload.ipp>

#endif // JWT_PAYLOAD_HPP
