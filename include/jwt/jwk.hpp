// jwt/jwk.hpp - JWK Sets: keys selected by "kid" and algorithm.
//
// Identity providers publish their verification keys as a JWK Set (RFC 7517
// section 5), {"keys":[...]}, and pick one per token with the header's "kid".
// A key_set reads such a set once and finds the key for a token:
//
//   std::error_code ec;
//   const jwt::key_set set = jwt::key_set::from_jwks(jwks_text, ec);
//   const jwt::key* k = set.find("2011-04-29", jwt::algorithm::RS256);
//
// Single keys are read with jwt::key::from_jwk (jwt/key.hpp), with all its
// checks. A key_set is immutable after reading; copies share its keys, and
// any number of threads may search and use one at once.
#ifndef JWT_JWK_HPP
#define JWT_JWK_HPP

#include <algorithm>
#include <cstddef>
#include <memory>
#include <system_error>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/algorithm.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/key.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// key_set is a set of verification keys read from a JWK Set.
class key_set {
 public:
  /// max_keys is the largest number of entries a set may have: real sets hold
  /// a handful, and the cap bounds the work a broken or hostile set costs.
  static constexpr std::size_t max_keys = 1000;

  /// key_set() is the empty set.
  key_set() = default;

  /// from_jwks reads a JWK Set, given as JSON text or as a parsed value.
  ///
  /// A malformed set is an error and gives the empty set with `ec` set: text
  /// that is not one JSON object or nests deeper than 256 levels, no "keys"
  /// member or one that is not an array (KeyErrc::MalformedJwk), more than
  /// max_keys entries (KeyErrc::TooManyKeys).
  ///
  /// Entries that give no verification key are skipped, not fatal, and
  /// counted by skipped() (RFC 7517 section 5: keys of types not understood,
  /// missing members or values out of range are ignored): entries that are
  /// not objects, that from_jwk refuses (unknown "kty", curves not handled,
  /// "alg" of an encryption algorithm, a weak or malformed key ...), and keys
  /// that may not verify ("use":"enc", "key_ops" without "verify"). A private
  /// RSA, EC or OKP entry gives its public half; an "oct" entry its secret.
  /// Throws only MemoryAllocationException and std::bad_alloc.
  static key_set from_jwks(string_view text, std::error_code& ec);
  /// from_jwks(jwks, ec) reads the set from a parsed nlohmann::json value, as
  /// from_jwks(text, ec) reads it from its text.
  template <typename Json, std::enable_if_t<std::is_same<Json, nlohmann::json>::value, int> = 0>
  static key_set from_jwks(const Json& jwks, std::error_code& ec) {
    return from_value(jwks, ec);
  }

  /// @{
  /// find returns the key for a token of algorithm `alg` whose header has the
  /// "kid" `kid` (the empty view for a header without one), or null:
  ///  - with a kid: the one key with that kid that can verify `alg`
  ///    (key::can_verify); keys without a kid never match a kid;
  ///  - without a kid: the one key of the set that can verify `alg`.
  /// No key, or more than one (a kid shared by two keys that fit, or no kid
  /// and several keys that fit), gives null: a choice between two keys is
  /// never made. The form with `ec` says why: KeyErrc::KidNotFound,
  /// NoKeyForAlgorithm, AmbiguousKid, AmbiguousKey; clear when a key is
  /// returned. The pointer stays valid as long as the set (or a copy) lives.
  const key* find(string_view kid, algorithm alg) const noexcept;
  const key* find(string_view kid, algorithm alg, std::error_code& ec) const noexcept;
  /// @}

  /// @{
  /// size is the number of keys read, skipped the number of entries skipped,
  /// and empty tells whether no key was read.
  std::size_t size() const noexcept { return data_ ? data_->keys.size() : 0; }
  std::size_t skipped() const noexcept { return skipped_; }
  bool empty() const noexcept { return size() == 0; }
  /// @}

  /// keys are the keys read, in the order of the set.
  const std::vector<key>& keys() const noexcept;

 private:
  static key_set from_value(const nlohmann::json& jwks, std::error_code& ec);

  /// The keys, and their indices sorted by kid for the look-up by kid.
  struct data {
    std::vector<key> keys;
    std::vector<std::size_t> by_kid;
  };
  std::shared_ptr<const data> data_;
  std::size_t skipped_ = 0;
};

} // namespace jwt

#include <jwt/impl/key_set.ipp>

#endif // JWT_JWK_HPP
