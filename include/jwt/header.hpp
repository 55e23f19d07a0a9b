// jwt/header.hpp - jwt_header, a token's first segment, and the token type.
//
//   jwt::jwt_header hdr(jwt::algorithm::HS256);
//   std::string segment = hdr.base64_encode();  // {"alg":"HS256","typ":"JWT"}
#ifndef JWT_HEADER_HPP
#define JWT_HEADER_HPP

#include <cstdint>
#include <system_error>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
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
inline type str_to_type(string_view typ) noexcept;

/// type_to_str gives "JWT" for type::JWT.
inline string_view type_to_str(type typ) noexcept;

/// jwt_header is a token's header: its algorithm and its type. It renders as
/// {"alg":"<ALG>","typ":"JWT"}, the algorithm name always upper case
/// ("NONE" for the unsigned form). Members of a received header other than
/// "alg" and "typ" are not kept.
///
/// decode(segment, ec) reports (and leaves behind):
///   segment bytes that detail::parse_json        JsonParseFailed           header unchanged
///     refuses: not JSON, a NUL byte, invalid
///     UTF-8, nesting past max_json_depth
///   not an object, no "alg", "alg" not a string  AlgorithmHeaderMissing    header unchanged
///   "alg" names no algorithm of the library      UnsupportedAlgorithm      header unchanged
///   algorithm not none and no "typ"              TypeHeaderMissing         algorithm set
///   algorithm not none and "typ" not a string,   TypeMismatch              algorithm set
///     or not "JWT" in any letter case
/// all DecodeErrc. "alg" is matched ignoring ASCII case; "" and "none" give
/// algorithm::NONE, for which "typ" is not looked at. The error-code form
/// never throws (std::bad_alloc aside); the throwing form throws DecodeError
/// carrying the code.
class jwt_header : public base64_enc_dec<jwt_header> {
 public:
  /// jwt_header() holds algorithm::NONE and type::JWT.
  jwt_header() = default;
  explicit jwt_header(algorithm alg) noexcept : alg_(alg) {}

  algorithm algo() const noexcept { return alg_; }
  void algo(algorithm alg) noexcept { alg_ = alg; }
  /// algo(name) sets str_to_alg(name), which ignores letter case and gives
  /// NONE for "" and "none" and algorithm::UNKN for an unknown name; signing
  /// with UNKN fails with AlgorithmErrc::UnsupportedAlgorithm.
  void algo(string_view alg) noexcept { alg_ = str_to_alg(alg); }

  type typ() const noexcept { return typ_; }

  /// create_json_obj returns a new object {"alg":..., "typ":...}.
  nlohmann::json create_json_obj() const;

  /// decode fills the header from a received first segment; see the class comment.
  void decode(string_view enc_str, std::error_code& ec);
  /// decode throws DecodeError (with code()) where the form above sets `ec`.
  void decode(string_view enc_str);

 private:
  algorithm alg_ = algorithm::NONE;
  type typ_ = type::JWT;
};

} // namespace jwt

#include <jwt/impl/header.ipp>

#endif // JWT_HEADER_HPP
