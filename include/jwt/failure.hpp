// jwt/failure.hpp - jwt::failure, the record of why a token was refused.
//
// An error code says what kind of failure it was; the record says where and
// on what: the step of the order of checks (jwt/jwt.hpp) that failed, the
// header member or claim it looked at, what it expected and what the token
// holds, and the token's kid and algorithm. jwt::decode,
// jwt::verifier::decode and jwt::verify_jws fill one given by
// params::explain, and the exceptions of their throwing forms carry one
// (DecodeError::failure()):
//
//   jwt::failure why;
//   auto obj = verifier.decode(token, ec, jwt::params::explain(why));
//   if (ec) log(why.describe());  // claims: "exp" expected a NumericDate at or
//                                 // after 1714563600, found 1714560000
//
// The record is made only when a token is refused, so a token that passes
// costs the same with params::explain as without it.
//
// What it never holds: a key, a secret or any part of one. The texts it
// copies from the token (`found`, `kid`) are cut to max_found_length bytes
// and rendered as JSON with every character outside printable ASCII escaped,
// so a record is safe to log and to print on a terminal.
#ifndef JWT_FAILURE_HPP
#define JWT_FAILURE_HPP

#include <cstddef>
#include <string>
#include <system_error>

#include <jwt/condition.hpp>
#include <jwt/config.hpp>

namespace jwt {

/// failure_step is the step of the order of checks that refused a token.
enum class failure_step {
  /// Nothing failed: the record is clear.
  none = 0,
  /// The allowed list, the token's size and its dots.
  split,
  /// The header segment: its Base64URL, JSON and members ("alg", "typ", "crit").
  header,
  /// The token's algorithm: the allowed list, none, the signature segment's form.
  algorithm,
  /// Choosing the key: no key, a kid the key set lacks, a key that does not fit.
  key,
  /// The signature does not match.
  signature,
  /// The payload segment: its Base64URL or JSON, or a content verify_jws
  /// was or was not given.
  payload,
  /// A claim check: "exp", "nbf", "iss", "aud", "sub", "iat" or a required claim.
  claims,
  /// The encrypted token around a nested one: its form, algorithms, key,
  /// decryption or "cty".
  decryption,
};

/// step_name is the step's name as failure::describe writes it ("header",
/// "claims"; "none" for failure_step::none).
JWT_DECL const char* step_name(failure_step step) noexcept;

/// failure is why a token was refused. Each text is empty when it does not
/// apply (no member for a bad signature, no kid in a token without one).
struct failure {
  /// max_found_length is the longest text copied from the token (found, kid).
  static constexpr std::size_t max_found_length = 64;

  /// The condition of `code` (jwt::condition); clear when nothing failed.
  std::error_condition condition;
  /// The code that the error-code form reported.
  std::error_code code;
  /// The step that failed.
  failure_step step = failure_step::none;
  /// The header member or claim the step looked at: "typ", "kid", "exp" ...
  std::string member;
  /// What the step wanted, in words and JSON values: `one of "api", "admin"`.
  std::string expected;
  /// What the token holds there: a JSON value, or "absent"; at most
  /// max_found_length bytes.
  std::string found;
  /// The token's "kid" as JSON (a string in quotes), or empty without one.
  std::string kid;
  /// The token's algorithm as the library names it ("RS256"), or empty when
  /// the header was not read.
  std::string alg;
  /// For KeyErrc::KidNotFound through a key set (params::keys): why the set
  /// skipped the entry with the token's kid (key_set::skip_reason: a 1024-bit
  /// key, a short secret, an unknown curve ...), whose words `found` gives
  /// too; clear when no entry has the kid, and for every other failure.
  std::error_code skipped;

  /// failed: a failure is recorded.
  bool failed() const noexcept { return static_cast<bool>(code); }

  /// describe renders the record on one line: the code's message, then the
  /// step and what it found ("token expired (claims: "exp" expected ...,
  /// found ...; alg RS256, kid "k1")"). "" for a clear record.
  JWT_DECL std::string describe() const;

  /// clear empties the record.
  JWT_DECL void clear() noexcept;
};

namespace detail {

/// clip_found cuts a text copied from the token to failure::max_found_length
/// bytes, the last three of a longer one being "...".
JWT_DECL std::string clip_found(std::string text);

} // namespace detail

namespace params {
namespace detail {

/// explain_param refers to the record a call fills when it refuses a token;
/// the caller keeps it alive during the call.
struct explain_param {
  explicit explain_param(::jwt::failure& why) noexcept : why_(&why) {}

  ::jwt::failure* get() const noexcept { return why_; }

  ::jwt::failure* why_;
};

} // namespace detail

/// explain makes jwt::decode, jwt::verifier::decode or jwt::verify_jws fill
/// `why`: cleared when the call starts, the failure's record when it refuses
/// the token. A verifier takes it per call (verifier::decode), never at
/// construction, so that threads sharing one verifier have records of their
/// own.
inline detail::explain_param explain(::jwt::failure& why) noexcept {
  return detail::explain_param(why);
}

} // namespace params
} // namespace jwt

#include <jwt/impl/failure.ipp>

#endif // JWT_FAILURE_HPP
