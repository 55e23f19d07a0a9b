// jwt/limits.hpp - jwt::limits, the sizes a verifier reads at most.
//
// One record holds every bound that keeps a hostile token or key set from
// costing more than a real one: the token's length, its header and payload,
// the nesting and width of their JSON, the entries of a key set and the
// fetches a key-set cache may make. Each bound is checked before the work it
// bounds: the length of the token before anything is decoded, the decoded
// size of a segment (known from its length) before it is decoded, so a
// forged 16 MB token through a default verifier is refused after one
// comparison, with nothing allocated.
//
//   jwt::limits l = jwt::limits::defaults();
//   l.header_bytes = 4096;
//   const jwt::verifier v{jwt::params::algorithms({"RS256"}), jwt::params::key(k),
//                         jwt::params::limits(l)};
//
// Who uses which default: jwt::verifier and jwt::verify_jws start from
// limits::defaults(); jwt::decode starts from limits::unlimited(), so that
// a decode call reads any token unless given params::limits or
// params::max_size (which sets token_bytes alone). A key set or cache reads
// key_set_entries and refetches_per_minute.
#ifndef JWT_LIMITS_HPP
#define JWT_LIMITS_HPP

#include <cstddef>
#include <cstdint>

namespace jwt {

/// limits bounds what one token (or key set) may make the library read.
struct limits {
  /// The token's text, in bytes (DecodeErrc::TokenTooLarge). Default 1 MiB.
  std::size_t token_bytes = std::size_t{1} << 20;
  /// The decoded header, in bytes (DecodeErrc::TokenTooLarge). Default 64 KiB.
  std::size_t header_bytes = std::size_t{64} << 10;
  /// The decoded payload, in bytes (DecodeErrc::TokenTooLarge). Default
  /// 1 MiB, which token_bytes already implies.
  std::size_t payload_bytes = std::size_t{1} << 20;
  /// The deepest nesting of arrays and objects in the header or the claims,
  /// the outer object counting as 1 (DecodeErrc::JsonParseFailed). Default
  /// 64. The JSON reader itself never goes past 256 levels.
  std::size_t json_depth = 64;
  /// The most members of any one object of the header or the claims
  /// (DecodeErrc::JsonParseFailed). Default 1000.
  std::size_t members_per_object = 1000;
  /// The most entries of a JWK Set. Default 1000.
  std::size_t key_set_entries = 1000;
  /// The most fetches of a key set a cache makes in one minute, for any
  /// reason. Default 2 (one each 30 seconds).
  std::uint32_t refetches_per_minute = 2;

  /// defaults is the record above: what jwt::verifier and verify_jws use.
  static constexpr limits defaults() noexcept { return limits{}; }

  /// unlimited bounds nothing but what the JSON reader bounds itself: what
  /// jwt::decode uses without params::limits.
  static constexpr limits unlimited() noexcept {
    limits l;
    l.token_bytes = static_cast<std::size_t>(-1);
    l.header_bytes = static_cast<std::size_t>(-1);
    l.payload_bytes = static_cast<std::size_t>(-1);
    l.json_depth = static_cast<std::size_t>(-1);
    l.members_per_object = static_cast<std::size_t>(-1);
    l.key_set_entries = static_cast<std::size_t>(-1);
    l.refetches_per_minute = static_cast<std::uint32_t>(-1);
    return l;
  }
};

namespace params {
namespace detail {

/// limits_param holds a copy of the limits of a verifier or a decode call.
struct limits_param {
  explicit limits_param(const ::jwt::limits& l) noexcept : limits_(l) {}

  const ::jwt::limits& get() const noexcept { return limits_; }

  ::jwt::limits limits_;
};

} // namespace detail

/// limits replaces every bound of a decode call, a jwt::verifier or a
/// verify_jws call; a later params::max_size replaces token_bytes alone.
inline detail::limits_param limits(const ::jwt::limits& l) noexcept {
  return detail::limits_param(l);
}

} // namespace params
} // namespace jwt

#endif // JWT_LIMITS_HPP
