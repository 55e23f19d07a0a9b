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
// checks. A key_set reads each entry on first use; copies share its keys,
// and any number of threads may search and use one at once.
#ifndef JWT_JWK_HPP
#define JWT_JWK_HPP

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

/// key_set is a set of verification keys (and of decryption keys, read with
/// allow_private or allow_secrets) read from a JWK Set.
class key_set {
 public:
  /// max_keys is the largest number of entries a set may have: real sets hold
  /// a handful, and the cap bounds the work a broken or hostile set costs.
  static constexpr std::size_t max_keys = 1000;

  /// no_kid is the kid given to find for a header without "kid": the view
  /// with no characters at all (null data), unlike "", which is a kid.
  static constexpr string_view no_kid{};

  /// read_options say which entries a set may hold.
  struct read_options {
    /// "oct" entries give HMAC secrets for HS*. Off, each "oct" entry is
    /// skipped (KeyErrc::SecretKeyInSet) without reading "k": a published
    /// set never hands a secret to HS*, whoever wrote one into it.
    bool allow_secrets = false;
    /// The set is refused whole when an entry is "oct" (SecretKeyInSet) or
    /// holds private members (PrivateKeyInSet): for sets fetched from
    /// elsewhere, which hold public keys only. Overrides allow_secrets.
    bool public_only = false;
    /// Entries with private members give private keys, which decrypt
    /// (find with a key_management) and sign: for a recipient's own set.
    /// Off, each such entry is skipped (PrivateKeyInSet) without being read.
    /// public_only overrides it.
    bool allow_private = false;
  };

  /// key_set() is the empty set.
  key_set() = default;

  /// @{
  /// from_jwks reads a JWK Set, given as JSON text or as a parsed value.
  ///
  /// A malformed set is an error and gives the empty set with `ec` set: text
  /// that is not one JSON object or nests deeper than 256 levels, no "keys"
  /// member or one that is not an array (KeyErrc::MalformedJwk), more than
  /// max_keys entries (KeyErrc::TooManyKeys), "oct" entries beside RSA, EC or
  /// OKP entries (KeyErrc::MixedKeySet), and with `public_only` a secret or
  /// private entry (SecretKeyInSet, PrivateKeyInSet).
  ///
  /// Entries that give no verification key are skipped, not fatal (RFC 7517
  /// section 5: keys of types not understood, missing members or values out
  /// of range are ignored), and skip_reason tells why: entries that are not
  /// objects (MalformedJwk), "oct" entries without `allow_secrets`
  /// (SecretKeyInSet), entries with private members without `allow_private`
  /// (PrivateKeyInSet: never read, so a hostile "d" costs no arithmetic),
  /// entries that from_jwk
  /// refuses (unknown "kty", curves not handled, "alg" of an encryption
  /// algorithm, a weak or malformed key ...: from_jwk's code), and keys that
  /// serve nothing (neither verify, nor encrypt or decrypt: "use" other
  /// than "sig" and "enc", "key_ops" without any operation the key's type
  /// does: OperationNotPermitted). A "use":"enc" entry is kept: it serves
  /// find with a key_management, never find with a signing algorithm.
  ///
  /// Reading scans the entries' "kty", "kid" and member names only; an entry
  /// is read as a key (from_jwk, with all its checks) the first time a
  /// look-up needs it, once, whichever thread gets there first.
  /// Throws only MemoryAllocationException and std::bad_alloc.
  static key_set from_jwks(string_view text, std::error_code& ec);
  static key_set from_jwks(string_view text, std::error_code& ec, const read_options& opts);
  template <typename Json, std::enable_if_t<std::is_same<Json, nlohmann::json>::value, int> = 0>
  static key_set from_jwks(const Json& jwks, std::error_code& ec) {
    return from_value(jwks, ec, read_options());
  }
  template <typename Json, std::enable_if_t<std::is_same<Json, nlohmann::json>::value, int> = 0>
  static key_set from_jwks(const Json& jwks, std::error_code& ec, const read_options& opts) {
    return from_value(jwks, ec, opts);
  }
  /// @}

  /// @{
  /// find returns the key for a token of algorithm `alg` whose header has the
  /// "kid" `kid` (no_kid for a header without one), or null:
  ///  - with a kid: the key of the one entry with that kid, if it can verify
  ///    `alg` (key::can_verify); entries without a kid never match a kid, and
  ///    "" matches only an entry whose "kid" is "";
  ///  - without a kid: the one key of the set that can verify `alg`.
  /// A kid carried by two entries, skipped or not, and several keys that fit
  /// a header without a kid give null: a choice between two keys is never
  /// made. The form with `ec` says why: KeyErrc::KidNotFound (no entry, or a
  /// skipped one: skip_reason tells why), KidAlgorithmMismatch (the kid's key
  /// cannot verify `alg`), NoKeyForAlgorithm, AmbiguousKid, AmbiguousKey, and
  /// std::errc::not_enough_memory when reading the entry ran out of memory;
  /// clear when a key is returned. The pointer stays valid as long as the
  /// set (or a copy) lives.
  const key* find(string_view kid, algorithm alg) const noexcept;
  const key* find(string_view kid, algorithm alg, std::error_code& ec) const noexcept;
  /// @}

  /// @{
  /// find(kid, alg) with a key_management returns the key to decrypt a token
  /// whose header has "alg" `alg` and the "kid" `kid`, by the rules and with
  /// the codes of find with a signing algorithm, key::can_decrypt in place
  /// of can_verify: a key of an entry bound to signing ("use":"sig",
  /// "key_ops" without a decrypting operation, a signing "alg") is never
  /// returned, nor a public key. Only sets read with allow_private (or
  /// allow_secrets, for "oct" entries) hold keys that decrypt.
  const key* find(string_view kid, key_management alg) const noexcept;
  const key* find(string_view kid, key_management alg, std::error_code& ec) const noexcept;
  /// @}

  /// skip_reason tells why the entry with the kid `kid` gives no key (the
  /// codes of from_jwks above), clear when it gives one or no entry has that
  /// kid; of two entries with the kid, the first skipped one's reason.
  /// Throws only std::bad_alloc.
  std::error_code skip_reason(string_view kid) const;

  /// @{
  /// size is the number of keys read, skipped the number of entries skipped,
  /// and empty tells whether no key was read. Each reads every entry not
  /// read yet. Throw only MemoryAllocationException and std::bad_alloc.
  std::size_t size() const;
  std::size_t skipped() const;
  bool empty() const { return size() == 0; }
  /// @}

  /// keys are the keys read, in the order of the set (every entry is read).
  /// Throws only MemoryAllocationException and std::bad_alloc.
  const std::vector<key>& keys() const;

  /// to_jwks writes the set's public keys as a JWK Set, {"keys":[...]}:
  /// each key's public members (key::to_jwk) with its entry's "kid" ("" kept)
  /// and "alg"; secrets are left out. from_jwks reads it back to the same
  /// keys. Throws only MemoryAllocationException and std::bad_alloc.
  nlohmann::json to_jwks() const;

 private:
  struct data;
  static key_set from_value(const nlohmann::json& jwks, std::error_code& ec,
                            const read_options& opts);
  static key_set from_entries(nlohmann::json&& list, std::error_code& ec, const read_options& opts);
  /// find_fitting is the look-up of both find forms, `fits` telling whether
  /// a key serves the token.
  template <typename Fits>
  const key* find_fitting(string_view kid, std::error_code& ec, Fits fits) const noexcept;

  std::shared_ptr<const data> data_;
};

} // namespace jwt

#include <jwt/impl/key_set.ipp>

#endif // JWT_JWK_HPP
