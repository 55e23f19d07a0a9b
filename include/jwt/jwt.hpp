// jwt/jwt.hpp - the one header users include.
//
// It brings the whole library: the text view, the Base64 codec, the error
// codes and exceptions, the algorithms and signers, parsed keys, the named
// parameters, the token model below and decoding (jwt::decode).
//
// The token model:
//   jwt_header     the first segment: {"alg":...,"typ":"JWT"}
//   jwt_payload    the second segment: the claims
//   jwt_signature  picks the signer for the header's algorithm and builds the compact token
//   jwt_object     one token: header, payload and the key that signs it
//
//   jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret("key"),
//                       jwt::params::payload({{"sub", "admin"}})};
//   obj.add_claim("iss", "example.org").add_claim("exp", std::chrono::system_clock::now());
//   std::string token = obj.signature();  // throws SigningError on failure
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
// base64_encode and operator<< throw nlohmann::json::type_error (id 316),
// and jwt_object::signature(ec) reports AlgorithmErrc::SigningErr
// (signature() throws SigningError with that code). Nothing is replaced
// silently, so a token never carries other bytes than the caller gave.
// Decoded tokens never hold such text: the JSON parser refuses it.
//
// JSON nesting. Received header and payload texts nested deeper than
// detail::max_json_depth arrays or objects are refused with
// DecodeErrc::JsonParseFailed before they are parsed, so copying, comparing
// or rendering a decoded value (all recursive in nlohmann::json) cannot
// exhaust the stack.
#ifndef JWT_JWT_HPP
#define JWT_JWT_HPP

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/key.hpp>
#include <jwt/parameters.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

// --- Vocabulary ------------------------------------------------------------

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
inline string_view reg_claims_to_str(registered_claims claim) noexcept;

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

/// json_depth_within is false when `text` opens more than `limit` arrays or
/// objects at once (a bracket scan that skips string contents). For valid JSON
/// the count is exact; for anything else the parser decides. parse_json does
/// not scan: it counts the same levels while it builds the value.
inline bool json_depth_within(string_view text, std::size_t limit) noexcept;

/// parse_json parses one JSON text without throwing: false when the text is
/// not JSON, holds a NUL byte, is nested too deeply or holds invalid UTF-8;
/// `out` is then untouched.
inline bool parse_json(const std::string& text, nlohmann::json& out);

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

// --- Header ----------------------------------------------------------------

/// jwt_header is a token's header: its algorithm and its type. It renders as
/// {"alg":"<ALG>","typ":"JWT"}, the algorithm name always upper case
/// ("NONE" for the unsigned form). Members of a received header other than
/// "alg" and "typ" are not kept.
///
/// decode(segment, ec) reports (and leaves behind):
///   segment bytes not one JSON text (a NUL       JsonParseFailed           header unchanged
///     byte, invalid UTF-8 or nesting deeper
///     than detail::max_json_depth included)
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
  /// algo(name) sets str_to_alg(name): case ignored, "" and "none" give
  /// NONE, an unknown name gives algorithm::UNKN (signing it fails with
  /// AlgorithmErrc::UnsupportedAlgorithm).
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

// --- Payload ---------------------------------------------------------------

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

/// jwt_payload is the claims set of a token: a JSON object of claims plus an
/// index of their names that ignores ASCII letter case.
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
/// decode(segment, ec) reports JsonParseFailed for bytes that are not one JSON
/// text (a NUL byte, invalid UTF-8 and nesting deeper than
/// detail::max_json_depth included) and for valid JSON that is not an object (RFC 7519 requires
/// an object), DuplicateClaims for names equal ignoring case; on every failure
/// the payload is unchanged. A JSON text that repeats a name exactly keeps the
/// last value (RFC 7519 section 4 allows this or a rejection). On success the
/// payload's claims are replaced by the decoded ones.
class jwt_payload : public base64_enc_dec<jwt_payload> {
 public:
  /// case_compare orders names byte by byte after mapping A-Z to a-z, bytes
  /// as unsigned values, a name that is a prefix of another first. It compares
  /// whole views: a NUL byte is an ordinary byte, so "exp\0x" is not "exp".
  struct case_compare {
    using is_transparent = void;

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
  };

  /// jwt_payload() holds an empty object: it renders as {}.
  jwt_payload() : claims_(nlohmann::json::object()) {}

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

  /// remove_claim removes the claim of that name (ignoring case); false when absent.
  bool remove_claim(string_view cname);
  bool remove_claim(registered_claims cname) { return remove_claim(reg_claims_to_str(cname)); }

  /// has_claim is true when a claim of that name exists, ignoring ASCII case.
  bool has_claim(string_view cname) const noexcept;
  bool has_claim(registered_claims cname) const noexcept {
    return has_claim(reg_claims_to_str(cname));
  }

  /// get_claim_value returns a copy of the claim's value converted to T
  /// (std::uint64_t, std::string, bool, nlohmann::json, ...), found ignoring
  /// case. Throws nlohmann::json::out_of_range (403) when no such claim exists
  /// and nlohmann::json::type_error (302) when the value does not convert.
  template <typename T>
  T get_claim_value(string_view cname) const;
  template <typename T>
  T get_claim_value(registered_claims cname) const {
    return get_claim_value<T>(reg_claims_to_str(cname));
  }

  /// find_claim returns the claim's JSON value, found ignoring case, or null
  /// when absent: the non-throwing way to inspect a received claim's type.
  const nlohmann::json* find_claim(string_view cname) const noexcept;
  const nlohmann::json* find_claim(registered_claims cname) const noexcept {
    return find_claim(reg_claims_to_str(cname));
  }

  /// create_json_obj returns the claims object itself.
  const nlohmann::json& create_json_obj() const noexcept { return claims_; }

  /// decode fills the payload from a received second segment; see the class comment.
  void decode(string_view enc_str, std::error_code& ec);
  /// decode throws DecodeError (with code()) where the form above sets `ec`.
  void decode(string_view enc_str);

 private:
  using name_index = std::vector<std::string>;

  bool store_claim(string_view cname, nlohmann::json&& value, bool overwrite);
  /// name_position is where `cname` is or would be in claim_names_.
  name_index::iterator name_position(string_view cname) noexcept;
  /// find_name is the stored name equal to `cname` ignoring case, or the end.
  name_index::const_iterator find_name(string_view cname) const noexcept;

  nlohmann::json claims_;
  /// claim_names_ holds the names of claims_ ordered by case_compare, no two
  /// of them equal ignoring case.
  name_index claim_names_;
};

// --- Signature dispatch ----------------------------------------------------

/// jwt_signature picks the signer or verifier of a header's algorithm and
/// builds the compact token. It holds either key text (an HMAC secret or PEM
/// text, copied) or a parsed jwt::key (shared); the two differ only in the
/// signing and verifying step, every other step is the same code.
///
/// Algorithms without a signer (algorithm::UNKN, TERM, values outside the
/// enumeration) have no table entry: the look-ups return null, encode
/// reports AlgorithmErrc::UnsupportedAlgorithm and verify returns (false,
/// AlgorithmErrc::UnsupportedAlgorithm). Nothing asserts.
class jwt_signature {
 public:
  using signer_function = signing_result (*)(string_view key, string_view data);
  using verifier_function = verification_result (*)(string_view key, string_view head,
                                                    string_view jwt_sign);

  jwt_signature() = default;
  /// Copies the key text.
  explicit jwt_signature(string_view key) : key_(key.to_string()) {}
  /// Shares the parsed key; the key path of sign and verify.
  explicit jwt_signature(const jwt::key& key) noexcept : key_obj_(key), use_key_obj_(true) {}

  /// encode returns header segment "." payload segment "." signature segment,
  /// or an empty string with `ec` set: AlgorithmErrc::UnsupportedAlgorithm for
  /// an algorithm without signer, AlgorithmErrc::SigningErr when header or
  /// payload cannot be rendered (invalid UTF-8), or the signer's code. For
  /// algorithm::NONE the third segment is empty. MemoryAllocationException
  /// from the signers passes through.
  std::string encode(const jwt_header& header, const jwt_payload& payload, std::error_code& ec);

  /// verify checks `jwt_sign` (the Base64URL signature segment) over
  /// `hdr_pld` (the text before the token's second ".") and returns the
  /// verifier's result unchanged.
  verification_result verify(const jwt_header& header, string_view hdr_pld, string_view jwt_sign);

  /// The table look-ups; null for an algorithm without signer.
  signer_function get_sign_algorithm_impl(const jwt_header& hdr) const noexcept;
  verifier_function get_verify_algorithm_impl(const jwt_header& hdr) const noexcept;

 private:
  std::string key_;
  jwt::key key_obj_;
  bool use_key_obj_ = false;
};

// --- Token object ----------------------------------------------------------

/// jwt_object is one token: a header, a claims payload and the key that
/// signs it (key text, copied, or a parsed jwt::key; whichever was set last).
///
/// Construction takes holders of jwt::params in any order, applied left to
/// right: algorithm (sets the header's algorithm), secret (copies the key
/// text), key (copies the parsed key), payload (adds each pair without
/// overwriting). Any other holder is refused at compile time.
///
/// signature(ec) reports, with an empty result:
///   algorithm without signer (an unknown name)   AlgorithmErrc::UnsupportedAlgorithm
///   algorithm not none, no key                   AlgorithmErrc::KeyNotFoundErr
///   a claim that is not valid UTF-8              AlgorithmErrc::SigningErr
///   the signer fails                             the signer's AlgorithmErrc
/// For algorithm::NONE the key is never looked at. signature() throws
/// SigningError carrying the code instead. A failure leaves the object as it was.
class jwt_object {
 public:
  /// jwt_object() holds algorithm::NONE, no claims and no key.
  jwt_object() = default;

  template <typename First, typename... Rest,
            typename = std::enable_if_t<!std::is_same<std::decay_t<First>, jwt_object>::value>>
  explicit jwt_object(First&& first, Rest&&... rest);

  jwt_header& header() noexcept { return header_; }
  const jwt_header& header() const noexcept { return header_; }
  void header(jwt_header&& hdr) noexcept { header_ = std::move(hdr); }

  jwt_payload& payload() noexcept { return payload_; }
  const jwt_payload& payload() const noexcept { return payload_; }
  void payload(jwt_payload&& pld) noexcept { payload_ = std::move(pld); }

  /// secret sets the key text (a copy of the view's characters); it replaces a parsed key.
  void secret(string_view sv);
  /// secret sets a parsed key (shared); it replaces key text.
  void secret(const jwt::key& k) noexcept;
  /// secret() is the key text ("" when none or when a parsed key is set).
  string_view secret() const noexcept { return secret_; }
  /// secret_key() is the parsed key (empty when none or when key text is set).
  const jwt::key& secret_key() const noexcept { return key_; }

  /// add_claim adds a claim without overwriting (a name present ignoring
  /// case keeps its value) and returns *this, so calls chain. Values as for
  /// jwt_payload::add_claim; time points become whole seconds since the epoch.
  template <typename T>
  jwt_object& add_claim(string_view name, T&& value);
  template <typename T>
  jwt_object& add_claim(registered_claims cname, T&& value);

  jwt_object& remove_claim(string_view name);
  jwt_object& remove_claim(registered_claims cname);

  bool has_claim(string_view cname) const noexcept { return payload_.has_claim(cname); }
  bool has_claim(registered_claims cname) const noexcept { return payload_.has_claim(cname); }

  /// signature returns the compact token, or "" with `ec` set (class comment).
  std::string signature(std::error_code& ec) const;
  /// signature returns the compact token or throws SigningError (with code()).
  std::string signature() const;

  /// three_parts splits a compact token at its first two "." into header,
  /// payload and signature segments; the third holds everything after the
  /// second "." (further "." included). Missing parts are empty: a text
  /// without "." gives (text, "", ""). The views point into `enc_str`.
  static std::array<string_view, 3> three_parts(string_view enc_str) noexcept;

  /// set_decode_params applies decode's holders to its settings record, left
  /// to right (defined with jwt::decode in jwt/impl/decode.ipp).
  template <typename DecodeParams, typename... Rest>
  static void set_decode_params(DecodeParams& dparams, Rest&&... args);

  /// verify runs the checks of a decoded token against decode's settings and
  /// allowed algorithms (defined with jwt::decode in jwt/impl/decode.ipp).
  template <typename DecodeParams, typename SequenceT>
  std::error_code verify(const DecodeParams& dparams,
                         const params::detail::algorithms_param<SequenceT>& algos) const;

 private:
  void apply_param(const params::detail::algorithm_param& p) noexcept { header_.algo(p.get()); }
  void apply_param(const params::detail::secret_param& p) { secret(p.get()); }
  void apply_param(const params::detail::key_param& p) noexcept { secret(p.get()); }
  template <typename M>
  void apply_param(const params::detail::payload_param<M>& p);
  template <typename T>
  void apply_param(const T&);

  jwt_header header_;
  jwt_payload payload_;
  std::string secret_;
  jwt::key key_;
};

} // namespace jwt

#include <jwt/impl/decode.ipp>
#include <jwt/impl/jwt.ipp>

#endif // JWT_JWT_HPP
