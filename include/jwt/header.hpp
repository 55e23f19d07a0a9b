// jwt/header.hpp - jwt_header, a token's first segment, and the token type.
//
//   jwt::jwt_header hdr(jwt::algorithm::RS256);
//   hdr.add_header("kid", "2024-06");
//   std::string segment = hdr.base64_encode();  // {"alg":"RS256","kid":"2024-06","typ":"JWT"}
#ifndef JWT_HEADER_HPP
#define JWT_HEADER_HPP

#include <cstdint>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/config.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/json.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// type is the token type, the value of the header's "typ" member.
enum class type : std::uint32_t {
  JWT = 0,
};

/// str_to_type gives type::JWT for "jwt" in any ASCII letter case. Any other
/// text, the empty one included, is a programming error (assertion); the
/// header decoder checks the text before it calls this.
JWT_DECL type str_to_type(string_view typ) noexcept;

/// type_to_str gives "JWT" for type::JWT.
JWT_DECL string_view type_to_str(type typ) noexcept;

/// typ_policy is what jwt_header::decode accepts as the "typ" of a signed
/// token. The default is the library's rule: "typ" is required and must be
/// "JWT".
///
/// A "typ" text matches an accepted value when the two are equal ignoring
/// ASCII letter case once a leading "application/" (in any case) is taken
/// off either, as media type names are read: "jwt", "JWT" and
/// "application/jwt" are one type, "at+jwt" and "application/AT+JWT" another.
/// jwt::decode fills it from params::typ_optional and params::typ.
struct typ_policy {
  /// optional: a header without "typ" is accepted; a present "typ" is still checked.
  bool optional = false;
  /// accepted: the values "typ" may take; empty means {"JWT"}.
  std::vector<std::string> accepted;
};

namespace detail {

/// typ_matches applies typ_policy's comparison to one received text and one
/// accepted value.
JWT_DECL bool typ_matches(string_view received, string_view accepted) noexcept;

/// is_header_value: what the generic add_header takes (views go to the
/// string_view overload).
template <typename T, typename D = std::decay_t<T>>
using is_header_value =
    std::integral_constant<bool, !std::is_same<D, string_view>::value &&
                                     std::is_constructible<nlohmann::json, T>::value>;

} // namespace detail

/// jwt_header is a token's header: its algorithm and a JSON object of its
/// other members ("typ", "kid", "cty", "x5t", a "jwk" object, private names).
///
/// Rendering. The header renders as one JSON object: "alg" (the algorithm's
/// name, always upper case, "NONE" for the unsigned form) and every member,
/// in ascending byte order of their names, with the serialisation rules of
/// jwt/json.hpp. A new header holds "typ":"JWT", so a header of only an
/// algorithm renders {"alg":"<ALG>","typ":"JWT"}, as it always has.
///
/// Members. add_header, remove_header, has_header, get_header_value and
/// find_header work as their claim counterparts of jwt_payload do, except
/// that names are compared exactly: header member names are case-sensitive.
///  - "alg" is not one of these members: the algorithm is algo(), set by
///    algo(...) or params::algorithm. add_header and remove_header refuse
///    "alg" (false, nothing changes), has_header("alg") is false and
///    find_header("alg") null.
///  - "typ" is an ordinary member whose value must be a string: add_header
///    refuses any other value. It is present by default, so replacing it
///    takes overwrite (add_header("typ", "at+jwt", true)) or the setter
///    typ_text("at+jwt"); remove_header("typ") omits it from the token.
///  - "crit" is never written by the library unless the caller adds it.
///
/// decode(segment, policy, ec) reports (and leaves behind):
///   segment bytes that detail::parse_json        JsonParseFailed           header unchanged
///     refuses: not JSON, a NUL byte, invalid
///     UTF-8, nesting past max_json_depth
///   not an object, no "alg", "alg" not a string  AlgorithmHeaderMissing    header unchanged
///   "alg" names no algorithm of the library      UnsupportedAlgorithm      header unchanged
///   algorithm not none, no "typ" and typ not     TypeHeaderMissing         algorithm and
///     optional                                                             members set
///   algorithm not none and "typ" not a string,   TypeMismatch              algorithm and
///     or none of the policy's accepted values                              members set
///   "crit" present but not a non-empty array     CritHeaderInvalid         algorithm and
///     of distinct strings, or naming a member                              members set
///     this header format defines ("alg", "typ",
///     "kid", "cty", "crit", "jku", "jwk", "x5u",
///     "x5c", "x5t", "x5t#S256")
///   "crit" listing an extension                  CritHeaderUnsupported     algorithm and
///     (the library processes none)                                         members set
/// all DecodeErrc. "alg" is matched ignoring ASCII case; "" and "none" give
/// algorithm::NONE, for which "typ" is not looked at ("crit" is). On success
/// the members are exactly the received ones besides "alg" (a name repeated
/// in the received text keeps its last value, as RFC 7515 section 4
/// allows). decode(segment, ec) uses the default typ_policy. The error-code
/// forms never throw (std::bad_alloc aside); the throwing forms throw
/// DecodeError carrying the code.
class jwt_header : public base64_enc_dec<jwt_header> {
 public:
  /// jwt_header() holds algorithm::NONE and "typ":"JWT".
  jwt_header() noexcept = default;
  /// jwt_header(alg) holds `alg` and "typ":"JWT".
  explicit jwt_header(algorithm alg) noexcept : alg_(alg) {}

  /// @{
  /// algo() is the header's algorithm; algo(alg) sets it.
  algorithm algo() const noexcept { return alg_; }
  void algo(algorithm alg) noexcept { alg_ = alg; }
  /// @}
  /// algo(name) sets str_to_alg(name), which ignores letter case and gives
  /// NONE for "" and "none" and algorithm::UNKN for an unknown name; signing
  /// with UNKN fails with AlgorithmErrc::UnsupportedAlgorithm.
  void algo(string_view alg) noexcept { alg_ = str_to_alg(alg); }

  /// typ() is type::JWT, the one type the enumeration names; the text that
  /// a header carries, "JWT" or another, is typ_text().
  type typ() const noexcept { return type::JWT; }

  /// typ_text is the "typ" member's text: "JWT" for a new header, the
  /// received text for a decoded one, "" when the header has no "typ" (or,
  /// in a decoded unsigned token, a "typ" that is not a string).
  string_view typ_text() const noexcept;
  /// typ_text(text) sets the "typ" member to `text`, replacing any value.
  void typ_text(string_view text);

  /// add_header stores a member and returns true, or returns false and
  /// changes nothing when a member of that name exists and `overwrite` is
  /// false, when the name is "alg", or when the name is "typ" and the value
  /// is not a string. Values are anything nlohmann::json converts.
  template <typename T, typename = std::enable_if_t<detail::is_header_value<T>::value>>
  bool add_header(string_view name, T&& value, bool overwrite = false);
  /// The view form stores exactly the view's characters as a JSON string.
  bool add_header(string_view name, string_view value, bool overwrite = false);

  /// remove_header removes the member of that name; false when absent (and for "alg").
  bool remove_header(string_view name);

  /// has_header is true when a member of exactly that name exists ("alg" is not one).
  bool has_header(string_view name) const noexcept { return find_header(name) != nullptr; }

  /// get_header_value returns a copy of the member's value converted to T
  /// (std::string, nlohmann::json, bool, an integer, ...), by the rule of
  /// jwt_payload::get_claim_value (detail::json_value_as). Throws
  /// nlohmann::json::out_of_range (403) when no such member exists,
  /// nlohmann::json::out_of_range (406) for a number that does not fit an
  /// integer T, and nlohmann::json::type_error (302) when the value does not
  /// convert.
  template <typename T>
  T get_header_value(string_view name) const;

  /// find_header returns the member's JSON value, or null when absent: the
  /// non-throwing way to read a received member.
  const nlohmann::json* find_header(string_view name) const noexcept;

  /// create_json_obj returns a new object: "alg" and every member.
  nlohmann::json create_json_obj() const;

  /// decode fills the header from a received first segment under the
  /// default typ_policy; see the class comment.
  void decode(string_view enc_str, std::error_code& ec);
  /// decode fills the header from a received first segment, "typ" checked
  /// by `policy`; see the class comment.
  void decode(string_view enc_str, const typ_policy& policy, std::error_code& ec);
  /// decode throws DecodeError (with code()) where decode(enc_str, ec) sets `ec`.
  void decode(string_view enc_str);
  /// decode throws DecodeError (with code()) where decode(enc_str, policy, ec) sets `ec`.
  void decode(string_view enc_str, const typ_policy& policy);

 private:
  friend class jwt_signature;
  // The signing input of an external signer (jwt_object::signing_input).
  friend class jwt_object;

  /// members is the object of every member but "alg": members_, or the
  /// shared default object while members_ is null.
  const nlohmann::json& members() const noexcept;
  /// own_members is members_'s object, made from the default first when
  /// members_ is null; for every change.
  nlohmann::json::object_t& own_members();
  bool store_header(string_view name, nlohmann::json&& value, bool overwrite);
  /// canonical_segment is the first segment of this header when it holds
  /// its algorithm (not none) and the member "typ":"JWT" only, made once per
  /// algorithm; null for any other header.
  const std::string* canonical_segment() const;

  algorithm alg_ = algorithm::NONE;
  /// members_ is an object of every member but "alg", or null while the
  /// header holds the default member "typ":"JWT" only and was never changed
  /// (a new header allocates nothing).
  nlohmann::json members_;
};

} // namespace jwt

#include <jwt/impl/header.ipp>

#endif // JWT_HEADER_HPP
