// jwt/algorithm.hpp - the algorithm table, digest selectors and signers.
//
// `algorithm` names the algorithms; algorithm_table has one row for each of
// them (its "alg" text, family, digest and what the signers select on), and
// everything else here is read from that table: alg_to_str gives the text of
// a header's "alg" member, str_to_alg parses it back, algorithm_family and
// signing_algorithms answer for tools and tests.
//
// Names outside the table. str_to_alg compares the whole view (its length,
// not a terminating NUL) ASCII case-insensitively with the names of the
// table. The empty text and "none" give algorithm::NONE. Every other text,
// such as "HS999", "none " or a view holding "RS256\0x", gives
// algorithm::UNKN: a value that is never NONE and never a signing algorithm.
// Its callers react with an error code, never an assertion:
//  - the header decoder reports DecodeErrc::UnsupportedAlgorithm and leaves
//    the header's algorithm unchanged;
//  - an allowed-algorithms list entry that is UNKN matches no token;
//  - a token object whose algorithm is UNKN (params::algorithm("HS999"))
//    fails to sign with AlgorithmErrc::UnsupportedAlgorithm.
//
// EdDSA and the fully-specified names. "EdDSA" (RFC 8037) signs and verifies
// with an Ed25519 or an Ed448 key. "Ed25519" and "Ed448" (RFC 9864) are
// algorithms of their own, algorithm::Ed25519 and algorithm::Ed448: the same
// signatures, but each takes only a key on its curve (a key on the other
// gives AlgorithmErrc::InvalidKeyErr). They are separate names everywhere: a
// token keeps the name it was made with, and an allowed list that holds
// "EdDSA" does not accept a token whose "alg" is "Ed25519", nor the other
// way round; list each name a verifier accepts.
#ifndef JWT_ALGORITHM_HPP
#define JWT_ALGORITHM_HPP

#include <cassert>
#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <jwt/string_view.hpp>

namespace jwt {

/// algorithm identifies a signing algorithm; the values are fixed.
enum class algorithm : std::uint32_t {
  NONE = 0,
  HS256,
  HS384,
  HS512,
  RS256,
  RS384,
  RS512,
  ES256,
  ES384,
  ES512,
  /// End marker of the first ten enumerators; has no row, str_to_alg never produces it.
  TERM,
  /// A name outside the table (see the file comment); has no row and no signer.
  UNKN,
  /// RSASSA-PSS with SHA-2, MGF1 with the same digest, a salt as long as the digest.
  PS256,
  PS384,
  PS512,
  /// EdDSA (RFC 8037) with an Ed25519 or an Ed448 key.
  EdDSA,
  /// ECDSA on secp256k1 with SHA-256 (RFC 8812).
  ES256K,
  /// EdDSA bound to one curve: the fully-specified names "Ed25519" and "Ed448".
  Ed25519,
  Ed448,
};

/// alg_family groups the algorithms by the kind of key and signature they use.
/// `unknown` is the family of UNKN, TERM and any value outside the enumeration.
/// ES256K is an ecdsa algorithm; EdDSA, Ed25519 and Ed448 are eddsa ones.
enum class alg_family : std::uint8_t { unknown, none, hmac, rsa, ecdsa, rsa_pss, eddsa };

/// alg_digest names the digest an algorithm hashes the signing input with.
enum class alg_digest : std::uint8_t { none, sha256, sha384, sha512 };

/// algorithm_info is one row of the algorithm table: everything the library
/// knows about an algorithm besides its signing and verifying steps.
struct algorithm_info {
  /// The enumerator.
  algorithm alg;
  /// The "alg" text the library writes (the registered spelling, but "NONE"
  /// for none; str_to_alg reads it in any letter case).
  const char* name;
  /// The family: the kind of key and signature.
  alg_family family;
  /// key_type is the OpenSSL type (EVP_PKEY_get_id) of the keys that sign and
  /// verify with the algorithm: EVP_PKEY_RSA, EVP_PKEY_EC, EVP_PKEY_ED25519,
  /// EVP_PKEY_ED448; 0 for HMAC secrets and none. PS* also take RSA-PSS keys
  /// (EVP_PKEY_RSA_PSS) and EdDSA Ed448 keys too: the key types of a family
  /// are listed where keys are read (impl/pem_key.ipp, key_in_family).
  int key_type;
  /// The digest of the signing input.
  alg_digest digest;
  /// key_slot is the index of the state a jwt::key prepares for this
  /// algorithm: the HMAC pads of a secret, the digest-signing or -verifying
  /// context of an RSA or EC key. Unique among the rows of one key_type (the
  /// HMAC rows for a secret), so one key holds the state of every algorithm
  /// it serves.
  std::uint8_t key_slot;
  /// The curve the algorithm is bound to (its OpenSSL NID and name): for
  /// ECDSA the group of the key, with the width of r and of s on it in bytes;
  /// for Ed25519 and Ed448 the key type (NID_ED25519, NID_ED448). A key on
  /// another curve is refused with AlgorithmErrc::InvalidKeyErr. 0 and null
  /// for the other families, and for EdDSA, which takes both Edwards curves.
  int curve_nid;
  /// The curve's name ("P-256"); null outside ECDSA.
  const char* curve_name;
  /// The width of r and of s on the curve in bytes; 0 outside ECDSA.
  std::uint8_t ecdsa_width;
};

/// algorithm_table holds one row per algorithm, none first.
///
/// Adding an algorithm:
///  1. append its enumerator to `algorithm` after UNKN (the values of the
///     existing enumerators are fixed), and its alias to namespace algo below;
///  2. add its row here; alg_to_str, str_to_alg, algorithm_family,
///     signing_algorithms, the digest selection, the signer table of
///     jwt_signature and the slots of jwt::key follow from the row;
///  3. for a new family, add the enumerator to alg_family and write its
///     signing and verifying steps (impl/), its signer class and its key
///     type check; an algorithm of an existing family needs none of this;
///  4. give it fixture keys in tests/support/algorithm_keys.hpp; the tests
///     that loop over signing_algorithms() then cover it.
// clang-format off
inline constexpr algorithm_info algorithm_table[] = {
    // alg            name     family             key type      digest           slot curve NID             curve    width
    {algorithm::NONE,  "NONE",  alg_family::none,  0,            alg_digest::none,   0, 0,                    nullptr, 0},
    {algorithm::HS256, "HS256", alg_family::hmac,  0,            alg_digest::sha256, 0, 0,                    nullptr, 0},
    {algorithm::HS384, "HS384", alg_family::hmac,  0,            alg_digest::sha384, 1, 0,                    nullptr, 0},
    {algorithm::HS512, "HS512", alg_family::hmac,  0,            alg_digest::sha512, 2, 0,                    nullptr, 0},
    {algorithm::RS256, "RS256", alg_family::rsa,   EVP_PKEY_RSA, alg_digest::sha256, 0, 0,                    nullptr, 0},
    {algorithm::RS384, "RS384", alg_family::rsa,   EVP_PKEY_RSA, alg_digest::sha384, 1, 0,                    nullptr, 0},
    {algorithm::RS512, "RS512", alg_family::rsa,   EVP_PKEY_RSA, alg_digest::sha512, 2, 0,                    nullptr, 0},
    {algorithm::ES256, "ES256", alg_family::ecdsa, EVP_PKEY_EC,  alg_digest::sha256, 0, NID_X9_62_prime256v1, "P-256", 32},
    {algorithm::ES384, "ES384", alg_family::ecdsa, EVP_PKEY_EC,  alg_digest::sha384, 1, NID_secp384r1,        "P-384", 48},
    {algorithm::ES512, "ES512", alg_family::ecdsa, EVP_PKEY_EC,  alg_digest::sha512, 2, NID_secp521r1,        "P-521", 66},
    {algorithm::PS256, "PS256", alg_family::rsa_pss, EVP_PKEY_RSA, alg_digest::sha256, 3, 0,                nullptr, 0},
    {algorithm::PS384, "PS384", alg_family::rsa_pss, EVP_PKEY_RSA, alg_digest::sha384, 4, 0,                nullptr, 0},
    {algorithm::PS512, "PS512", alg_family::rsa_pss, EVP_PKEY_RSA, alg_digest::sha512, 5, 0,                nullptr, 0},
    {algorithm::EdDSA, "EdDSA", alg_family::eddsa, EVP_PKEY_ED25519, alg_digest::none, 0, 0,                nullptr, 0},
    {algorithm::ES256K, "ES256K", alg_family::ecdsa, EVP_PKEY_EC, alg_digest::sha256, 3, NID_secp256k1,     "secp256k1", 32},
    {algorithm::Ed25519, "Ed25519", alg_family::eddsa, EVP_PKEY_ED25519, alg_digest::none, 1, NID_ED25519,  "Ed25519", 0},
    {algorithm::Ed448, "Ed448", alg_family::eddsa, EVP_PKEY_ED448, alg_digest::none, 2, NID_ED448,          "Ed448", 0},
};
// clang-format on

namespace detail {

/// algorithm_count is the number of rows of algorithm_table.
constexpr std::size_t algorithm_count = sizeof algorithm_table / sizeof algorithm_table[0];

// What the rest of the library assumes of the table, checked where the table
// is compiled. The checks index the rows and compare enumerators and
// characters, never addresses, so they stay constant expressions in every
// build (g++'s -fsanitize=null keeps null checks that would not be).

/// slot_kind is the kind of key whose state a row's key_slot numbers: the
/// rows that one key can serve share a numbering. A secret serves the hmac
/// rows, an RSA key the rsa and rsa_pss ones, an EC key the ecdsa ones, and
/// an Edwards key the eddsa ones: EdDSA's row names EVP_PKEY_ED25519 but takes
/// Ed448 keys too, so Ed448 numbers on after Ed25519 rather than from 0.
constexpr alg_family slot_kind(const algorithm_info& row) noexcept {
  return row.family == alg_family::rsa_pss ? alg_family::rsa : row.family;
}

/// key_slots_dense: for each kind of key (slot_kind; none has no key), the
/// key_slot values of its n rows are 0 to n-1, each once, so a jwt::key's
/// arrays of per-algorithm state (key_slot_count entries) have no hole and
/// no two algorithms share an entry.
template <std::size_t N>
constexpr bool key_slots_dense(const algorithm_info (&rows)[N]) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].family == alg_family::none) {
      continue;
    }
    std::size_t kind_rows = 0;
    std::size_t same_slot = 0;
    for (std::size_t j = 0; j < N; ++j) {
      if (slot_kind(rows[j]) == slot_kind(rows[i])) {
        ++kind_rows;
        same_slot += rows[j].key_slot == rows[i].key_slot ? 1 : 0;
      }
    }
    if (same_slot != 1 || rows[i].key_slot >= kind_rows) {
      return false;
    }
  }
  return true;
}

/// names_fold_equal compares two NUL-terminated names ASCII case-insensitively,
/// as str_to_alg reads them.
constexpr bool names_fold_equal(const char* a, const char* b) noexcept {
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::size_t i = 0;
  for (; a[i] != '\0' && b[i] != '\0'; ++i) {
    if (fold(a[i]) != fold(b[i])) {
      return false;
    }
  }
  return a[i] == b[i];
}

/// rows_unique: no two rows share an enumerator, nor a name in any letter
/// case (str_to_alg, which folds case, would only ever find the first).
template <std::size_t N>
constexpr bool rows_unique(const algorithm_info (&rows)[N]) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (rows[i].alg == rows[j].alg || names_fold_equal(rows[i].name, rows[j].name)) {
        return false;
      }
    }
  }
  return true;
}

/// none_first: the first row is none's, of family none, and no other row is
/// NONE's or of that family (signing_algorithms() is every row after the
/// first); TERM and UNKN have no row.
template <std::size_t N>
constexpr bool none_first(const algorithm_info (&rows)[N]) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    const bool none = rows[i].alg == algorithm::NONE || rows[i].family == alg_family::none;
    if (none != (i == 0) || rows[i].alg == algorithm::TERM || rows[i].alg == algorithm::UNKN) {
      return false;
    }
  }
  return rows[0].alg == algorithm::NONE && rows[0].family == alg_family::none;
}

static_assert(key_slots_dense(algorithm_table),
              "algorithm_table: the key_slot values of each kind of key must be 0..n-1");
static_assert(rows_unique(algorithm_table),
              "algorithm_table: one row per enumerator and per case-folded name");
static_assert(none_first(algorithm_table),
              "algorithm_table: none's row first and only there, no row for TERM or UNKN");

} // namespace detail

/// algorithm_range is a view of consecutive rows of algorithm_table.
class algorithm_range {
 public:
  /// algorithm_range views the rows from `first` up to, not including, `last`.
  constexpr algorithm_range(const algorithm_info* first, const algorithm_info* last) noexcept
      : first_(first), last_(last) {}
  /// begin is the first row.
  constexpr const algorithm_info* begin() const noexcept { return first_; }
  /// end is one past the last row.
  constexpr const algorithm_info* end() const noexcept { return last_; }
  /// size is the number of rows.
  constexpr std::size_t size() const noexcept { return static_cast<std::size_t>(last_ - first_); }

 private:
  const algorithm_info* first_;
  const algorithm_info* last_;
};

/// signing_algorithms is every row of the table but none's, in table order:
///
///   for (const jwt::algorithm_info& row : jwt::signing_algorithms()) use(row.alg, row.name);
constexpr algorithm_range signing_algorithms() noexcept {
  return {algorithm_table + 1,
          algorithm_table + sizeof algorithm_table / sizeof algorithm_table[0]};
}

namespace detail {

/// row_index is the position of `alg`'s row in algorithm_table, and
/// algorithm_count for UNKN, TERM and any value outside the enumeration.
///
/// Constant expressions look rows up through it, never by comparing a row's
/// address with null: g++ with -fsanitize=null (part of undefined) keeps
/// null-pointer checks, so `&algorithm_table[i] != nullptr` is no longer a
/// constant expression there, and a header that did that would not compile
/// in a sanitizer build.
constexpr std::size_t row_index(algorithm alg) noexcept {
  for (std::size_t i = 0; i < algorithm_count; ++i) {
    if (algorithm_table[i].alg == alg) {
      return i;
    }
  }
  return algorithm_count;
}

} // namespace detail

/// algorithm_row returns the row of `alg`, or null for UNKN, TERM and any
/// value outside the enumeration. (In a constant expression, test
/// detail::row_index(alg) against detail::algorithm_count rather than this
/// pointer against null.)
constexpr const algorithm_info* algorithm_row(algorithm alg) noexcept {
  const std::size_t index = detail::row_index(alg);
  return index < detail::algorithm_count ? &algorithm_table[index] : nullptr;
}

/// algorithm_family returns the family of `alg`: alg_family::none for NONE,
/// alg_family::unknown for UNKN, TERM and any value outside the enumeration.
constexpr alg_family algorithm_family(algorithm alg) noexcept {
  const std::size_t index = detail::row_index(alg);
  return index < detail::algorithm_count ? algorithm_table[index].family : alg_family::unknown;
}

/// alg_to_str returns the "alg" text of an algorithm: its row's name (the
/// registered spelling, "NONE" for none); "TERM" and "UNKN" for the two markers.
inline string_view alg_to_str(algorithm alg) noexcept {
  if (const algorithm_info* row = algorithm_row(alg)) {
    return row->name;
  }
  if (alg == algorithm::TERM) {
    return "TERM";
  }
  assert(alg == algorithm::UNKN && "Unknown Algorithm");
  return "UNKN";
}

namespace detail {

/// ASCII case-insensitive equality of a view with a lower-case name, length-aware.
inline bool iequals_lower(string_view text, string_view lower) noexcept {
  if (text.length() != lower.length()) {
    return false;
  }
  for (std::size_t i = 0; i < text.length(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) {
      return false;
    }
  }
  return true;
}

/// iequals_ascii is ASCII case-insensitive equality of two views, length-aware.
inline bool iequals_ascii(string_view a, string_view b) noexcept {
  if (a.length() != b.length()) {
    return false;
  }
  for (std::size_t i = 0; i < a.length(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

/// digest_index numbers a digest for the tables of fetched digests: 0 for
/// SHA-256, 1 for SHA-384, 2 for SHA-512 (and 0 for none, which never hashes).
constexpr std::size_t digest_index(alg_digest digest) noexcept {
  return digest == alg_digest::sha384 ? 1 : digest == alg_digest::sha512 ? 2 : 0;
}

/// digest_count is the number of digests numbered by digest_index.
constexpr std::size_t digest_count = 3;

/// key_slot_count is the number of key slots of the rows whose keys are of
/// `key_type` (0: HMAC secrets): one more than the largest slot.
constexpr std::size_t key_slot_count(int key_type) noexcept {
  std::size_t count = 0;
  for (const algorithm_info& row : algorithm_table) {
    if (row.family != alg_family::none && row.key_type == key_type && row.key_slot >= count) {
      count = row.key_slot + std::size_t{1};
    }
  }
  return count;
}

} // namespace detail

/// str_to_alg parses an "alg" text, ignoring ASCII case; see the file comment
/// for the empty text and names outside the table.
inline algorithm str_to_alg(string_view name) noexcept {
  if (name.length() == 0) {
    return algorithm::NONE;
  }
  for (const algorithm_info& row : algorithm_table) {
    if (detail::iequals_ascii(name, row.name)) {
      return row.alg;
    }
  }
  return algorithm::UNKN;
}

/// digest_selector<A> is the digest selector of algorithm A: an empty type
/// whose call operator names A's digest (null for none), and which gives the
/// signer templates their algorithm (HMACSign<algo::HS256>).
template <algorithm A>
struct digest_selector {
  /// alg is the selector's algorithm.
  static constexpr algorithm alg = A;
  static_assert(detail::row_index(A) < detail::algorithm_count,
                "a selector needs a row in algorithm_table");

  /// The call operator returns OpenSSL's built-in digest of A (EVP_sha256()
  /// ...), null for none.
  const EVP_MD* operator()() const noexcept {
    switch (algorithm_table[detail::row_index(A)].digest) {
    case alg_digest::sha256:
      return EVP_sha256();
    case alg_digest::sha384:
      return EVP_sha384();
    case alg_digest::sha512:
      return EVP_sha512();
    case alg_digest::none:
      break;
    }
    return nullptr;
  }
};

/// The digest selectors by algorithm name, for the signer templates.
namespace algo {
/// The selector of the unsigned form.
using NONE = digest_selector<algorithm::NONE>;
/// The selector of HMAC with SHA-256.
using HS256 = digest_selector<algorithm::HS256>;
/// The selector of HMAC with SHA-384.
using HS384 = digest_selector<algorithm::HS384>;
/// The selector of HMAC with SHA-512.
using HS512 = digest_selector<algorithm::HS512>;
/// The selector of RSASSA-PKCS1-v1_5 with SHA-256.
using RS256 = digest_selector<algorithm::RS256>;
/// The selector of RSASSA-PKCS1-v1_5 with SHA-384.
using RS384 = digest_selector<algorithm::RS384>;
/// The selector of RSASSA-PKCS1-v1_5 with SHA-512.
using RS512 = digest_selector<algorithm::RS512>;
/// The selector of ECDSA on P-256 with SHA-256.
using ES256 = digest_selector<algorithm::ES256>;
/// The selector of ECDSA on P-384 with SHA-384.
using ES384 = digest_selector<algorithm::ES384>;
/// The selector of ECDSA on P-521 with SHA-512.
using ES512 = digest_selector<algorithm::ES512>;
/// The selector of RSASSA-PSS with SHA-256 (MGF1 with SHA-256, 32-byte salt).
using PS256 = digest_selector<algorithm::PS256>;
/// The selector of RSASSA-PSS with SHA-384 (MGF1 with SHA-384, 48-byte salt).
using PS384 = digest_selector<algorithm::PS384>;
/// The selector of RSASSA-PSS with SHA-512 (MGF1 with SHA-512, 64-byte salt).
using PS512 = digest_selector<algorithm::PS512>;
/// The selector of EdDSA on Ed25519 or Ed448 (no digest).
using EdDSA = digest_selector<algorithm::EdDSA>;
/// The selector of ECDSA on secp256k1 with SHA-256.
using ES256K = digest_selector<algorithm::ES256K>;
/// The selector of EdDSA on Ed25519 only.
using Ed25519 = digest_selector<algorithm::Ed25519>;
/// The selector of EdDSA on Ed448 only.
using Ed448 = digest_selector<algorithm::Ed448>;
} // namespace algo

} // namespace jwt

// The signers are declared over the table; including them here keeps
// <jwt/algorithm.hpp> the one header for algorithms and their signers.
#include <jwt/signers.hpp>

#endif // JWT_ALGORITHM_HPP
