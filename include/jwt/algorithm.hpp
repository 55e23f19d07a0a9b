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
#ifndef JWT_ALGORITHM_HPP
#define JWT_ALGORITHM_HPP

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <jwt/error_codes.hpp>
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
};

/// alg_family groups the algorithms by the kind of key and signature they use.
/// `unknown` is the family of UNKN, TERM and any value outside the enumeration.
enum class alg_family : std::uint8_t { unknown, none, hmac, rsa, ecdsa };

/// alg_digest names the digest an algorithm hashes the signing input with.
enum class alg_digest : std::uint8_t { none, sha256, sha384, sha512 };

/// algorithm_info is one row of the algorithm table: everything the library
/// knows about an algorithm besides its signing and verifying steps.
struct algorithm_info {
  /// The enumerator.
  algorithm alg;
  /// The "alg" text the library writes (upper case; str_to_alg reads it in any case).
  const char* name;
  alg_family family;
  alg_digest digest;
  /// key_slot is the index of the state a jwt::key prepares for this
  /// algorithm among the algorithms of its family: the HMAC pads of a secret,
  /// the digest-signing or -verifying context of an RSA or EC key.
  std::uint8_t key_slot;
  /// For ECDSA: the curve the algorithm is defined with (its OpenSSL NID and
  /// name) and the width of r and of s on it in bytes. The signers do not
  /// require that curve (the width of a signature follows the key's curve);
  /// 0 and null for the other families.
  int curve_nid;
  const char* curve_name;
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
    // alg            name     family             digest           slot curve NID             curve    width
    {algorithm::NONE,  "NONE",  alg_family::none,  alg_digest::none,   0, 0,                    nullptr, 0},
    {algorithm::HS256, "HS256", alg_family::hmac,  alg_digest::sha256, 0, 0,                    nullptr, 0},
    {algorithm::HS384, "HS384", alg_family::hmac,  alg_digest::sha384, 1, 0,                    nullptr, 0},
    {algorithm::HS512, "HS512", alg_family::hmac,  alg_digest::sha512, 2, 0,                    nullptr, 0},
    {algorithm::RS256, "RS256", alg_family::rsa,   alg_digest::sha256, 0, 0,                    nullptr, 0},
    {algorithm::RS384, "RS384", alg_family::rsa,   alg_digest::sha384, 1, 0,                    nullptr, 0},
    {algorithm::RS512, "RS512", alg_family::rsa,   alg_digest::sha512, 2, 0,                    nullptr, 0},
    {algorithm::ES256, "ES256", alg_family::ecdsa, alg_digest::sha256, 0, NID_X9_62_prime256v1, "P-256", 32},
    {algorithm::ES384, "ES384", alg_family::ecdsa, alg_digest::sha384, 1, NID_secp384r1,        "P-384", 48},
    {algorithm::ES512, "ES512", alg_family::ecdsa, alg_digest::sha512, 2, NID_secp521r1,        "P-521", 66},
};
// clang-format on

/// algorithm_range is a view of consecutive rows of algorithm_table.
class algorithm_range {
 public:
  constexpr algorithm_range(const algorithm_info* first, const algorithm_info* last) noexcept
      : first_(first), last_(last) {}
  constexpr const algorithm_info* begin() const noexcept { return first_; }
  constexpr const algorithm_info* end() const noexcept { return last_; }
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

/// algorithm_row returns the row of `alg`, or null for UNKN, TERM and any
/// value outside the enumeration.
constexpr const algorithm_info* algorithm_row(algorithm alg) noexcept {
  for (const algorithm_info& row : algorithm_table) {
    if (row.alg == alg) {
      return &row;
    }
  }
  return nullptr;
}

/// algorithm_family returns the family of `alg`: alg_family::none for NONE,
/// alg_family::unknown for UNKN, TERM and any value outside the enumeration.
constexpr alg_family algorithm_family(algorithm alg) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  return row != nullptr ? row->family : alg_family::unknown;
}

/// alg_to_str returns the "alg" text of an algorithm ("NONE" for none, always
/// upper case; "TERM" and "UNKN" for the two markers).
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
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower[i]) {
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
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < a.length(); ++i) {
    if (fold(a[i]) != fold(b[i])) {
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
  static constexpr algorithm alg = A;
  static_assert(algorithm_row(A) != nullptr, "a selector needs a row in algorithm_table");

  const EVP_MD* operator()() const noexcept {
    switch (algorithm_row(A)->digest) {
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
using NONE = digest_selector<algorithm::NONE>;
using HS256 = digest_selector<algorithm::HS256>;
using HS384 = digest_selector<algorithm::HS384>;
using HS512 = digest_selector<algorithm::HS512>;
using RS256 = digest_selector<algorithm::RS256>;
using RS384 = digest_selector<algorithm::RS384>;
using RS512 = digest_selector<algorithm::RS512>;
using ES256 = digest_selector<algorithm::ES256>;
using ES384 = digest_selector<algorithm::ES384>;
using ES512 = digest_selector<algorithm::ES512>;
} // namespace algo

// --- Signers ---------------------------------------------------------------
// HMACSign and PEMSign (HS*, none, RS*, ES*) are declared below this line.
//
// The signers are classes without data whose operations are static, so that
// a dispatcher can hold them in plain tables of function pointers:
//
//   HMACSign<algo::HS256|HS384|HS512>   HMAC with the shared secret bytes
//   HMACSign<algo::NONE>                the unsigned form: nothing to make or check
//   PEMSign<algo::RS256|RS384|RS512>    RSASSA-PKCS1-v1_5 with a PEM RSA key
//   PEMSign<algo::ES256|ES384|ES512>    ECDSA with a PEM EC key, signatures in the
//                                       fixed-width form r || s of the token
//
// Every operation is thread-safe and keeps no state between calls. The
// digests and the HMAC algorithm are fetched from OpenSSL's default library
// context once per program (function-local statics of immutable OpenSSL
// objects, released at exit), never per call. All calls are OpenSSL 3 ones;
// nothing deprecated in 3.0 is used (no HMAC(), no EC_KEY).
//
// Results. A signer returns the raw signature bytes (not encoded) with a clear
// error code, or an empty string with an AlgorithmErrc. A verifier returns the
// verdict with a clear error code when the check could be carried out, or
// false with an AlgorithmErrc. The signature segment given to verify is the
// Base64URL text exactly as the token carries it.
//
// OpenSSL's error queue. OpenSSL records the reason of a failed call (an
// unreadable PEM block, a signature that does not match) on a per-thread
// error queue. The library never reads that queue, and it leaves the queue as
// it found it: every operation sets a mark before its first OpenSSL call and
// pops back to that mark when it returns or throws, so entries the caller had
// queued stay and entries the library's own calls pushed are gone. A failure
// of the library therefore never surfaces later in the caller's own OpenSSL
// code (say a TLS read) on the same thread.
//
// Ownership. Every OpenSSL object lives in a std::unique_ptr with one of the
// deleters below and is released before the operation returns or throws.
// Memory exhaustion inside OpenSSL's object constructors that have no error
// code of their own throws MemoryAllocationException naming the call.

/// signing_result is (raw signature bytes, error code): the bytes are empty
/// when the error code is set, and for the none algorithm.
using signing_result = std::pair<std::string, std::error_code>;

/// verification_result is (verdict, error code): the code is clear when the
/// check could be carried out, whatever its verdict.
using verification_result = std::pair<bool, std::error_code>;

/// The deleters: each releases one kind of OpenSSL object and ignores null.
/// bio_deletor frees a whole BIO chain (BIO_free_all).
void bio_deletor(BIO* ptr) noexcept;
/// ev_pkey_deletor releases an EVP_PKEY (EVP_PKEY_free).
void ev_pkey_deletor(EVP_PKEY* ptr) noexcept;
/// evp_md_ctx_deletor releases a digest or digest-signing context (EVP_MD_CTX_free).
void evp_md_ctx_deletor(EVP_MD_CTX* ptr) noexcept;
/// ec_sig_deletor releases an ECDSA_SIG and its two numbers (ECDSA_SIG_free).
void ec_sig_deletor(ECDSA_SIG* ptr) noexcept;
/// evp_md_deletor releases a fetched digest (EVP_MD_free).
void evp_md_deletor(EVP_MD* ptr) noexcept;
/// ossl_decoder_ctx_deletor releases a key decoder (OSSL_DECODER_CTX_free).
void ossl_decoder_ctx_deletor(OSSL_DECODER_CTX* ptr) noexcept;
/// bn_deletor releases a big number (BN_free).
void bn_deletor(BIGNUM* ptr) noexcept;

namespace detail {

/// deleter_for turns one of the deleter functions into a stateless deleter type.
template <typename T, void (*Free)(T*) noexcept>
struct deleter_for {
  void operator()(T* ptr) const noexcept { Free(ptr); }
};

using bio_ptr = std::unique_ptr<BIO, deleter_for<BIO, bio_deletor>>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, deleter_for<EVP_PKEY, ev_pkey_deletor>>;
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, deleter_for<EVP_MD_CTX, evp_md_ctx_deletor>>;
using ec_sig_ptr = std::unique_ptr<ECDSA_SIG, deleter_for<ECDSA_SIG, ec_sig_deletor>>;
using md_ptr = std::unique_ptr<EVP_MD, deleter_for<EVP_MD, evp_md_deletor>>;
using decoder_ctx_ptr =
    std::unique_ptr<OSSL_DECODER_CTX, deleter_for<OSSL_DECODER_CTX, ossl_decoder_ctx_deletor>>;
using bn_ptr = std::unique_ptr<BIGNUM, deleter_for<BIGNUM, bn_deletor>>;

/// error_queue_guard keeps OpenSSL's per-thread error queue as it was found:
/// ERR_set_mark on construction, ERR_pop_to_mark on destruction.
class error_queue_guard {
 public:
  error_queue_guard() noexcept;
  ~error_queue_guard();
  error_queue_guard(const error_queue_guard&) = delete;
  error_queue_guard& operator=(const error_queue_guard&) = delete;
};

} // namespace detail

/// HMACSign<algo::HS256|HS384|HS512> makes and checks HMAC signatures
/// (RFC 7518 section 3.2) with the key bytes as the shared secret.
///
/// Any key length is accepted, 0 included (HMAC is defined for an empty key;
/// refusing to sign without a secret is the token object's business), with
/// one exception: key material in PEM armour is refused. A key that contains
/// "-----BEGIN " (the opening of a PEM block: a public or private key, a
/// certificate) is never used as an HMAC secret; sign and verify report
/// AlgorithmErrc::InvalidKeyErr. This stops the algorithm-confusion attack,
/// where a token names HS256 and was "signed" with the verifier's own RSA or EC
/// public key text, which the verifier would otherwise hand over as the secret.
///
/// The MAC is HMAC (RFC 2104) composed from OpenSSL's SHA-2 digests, fetched
/// once: H((K ^ opad) || H((K ^ ipad) || data)), with K the key padded with
/// zeros to the digest's block, or the key's digest when the key is longer
/// than the block. Neither operation throws MemoryAllocationException: a
/// digest context that cannot be made is an HMAC failure (SigningErr,
/// VerificationErr).
template <typename Hasher>
struct HMACSign {
  /// sign returns the raw HMAC of `data` under `key` (32, 48 or 64 bytes).
  /// Failures: PEM text as the key gives AlgorithmErrc::InvalidKeyErr, an
  /// OpenSSL failure AlgorithmErrc::SigningErr; the signature is then empty.
  /// Throws nothing but std::bad_alloc from string operations.
  static signing_result sign(string_view key, string_view data);

  /// verify recomputes the HMAC of `head` (the signing input), encodes it as
  /// unpadded Base64URL and compares that text with `jwt_sign`, the signature
  /// segment, in constant time after a length check (the length of a correct
  /// segment is public), so the time taken does not tell how many leading
  /// characters of a forged segment are right. The segment is never decoded:
  /// a trailing "=" or any other character off the canonical form gives false.
  /// Returns (true, clear) on a match, (false, clear) on a mismatch, (false,
  /// AlgorithmErrc::InvalidKeyErr) for PEM text as the key and (false,
  /// AlgorithmErrc::VerificationErr) when OpenSSL fails.
  static verification_result verify(string_view key, string_view head, string_view jwt_sign);
};

/// HMACSign<algo::NONE> stands in for a signer when the algorithm is none; it
/// ignores its arguments.
template <>
struct HMACSign<algo::NONE> {
  /// sign returns an empty signature with AlgorithmErrc::NoneAlgorithmUsed,
  /// which callers read as "no signature segment", not as a failure.
  static signing_result sign(string_view key, string_view data);
  /// verify returns true with AlgorithmErrc::NoneAlgorithmUsed.
  static verification_result verify(string_view key, string_view head, string_view jwt_sign);
};

/// PEMSign<algo::RS256 ... ES512> makes and checks RSASSA-PKCS1-v1_5 (RS*)
/// and ECDSA (ES*) signatures with keys given as PEM text.
///
/// Keys. sign takes the private keys that OpenSSL's PEM_read_bio_PrivateKey
/// reads (a PKCS#8 "PRIVATE KEY" block, a traditional "RSA PRIVATE KEY" or
/// "EC PRIVATE KEY" block), verify the public keys that PEM_read_bio_PUBKEY
/// reads: a SubjectPublicKeyInfo "PUBLIC KEY" block and, since OpenSSL 3
/// reads it there too, a PKCS#1 "RSA PUBLIC KEY" block (so RS* verifies with
/// it; ES* refuses it as an RSA key). As with those readers, text before a
/// block is skipped, and so are blocks that hold no key (a certificate in
/// front of the key, say); the first block that is a key is the one used.
/// The key must be of the algorithm's type: EVP_PKEY_RSA for RS*, EVP_PKEY_EC
/// for ES* (an RSA-PSS key is not an RSA key here). A private key is no
/// public key for verify, and the other way round.
///
/// Pass phrases. Encrypted private keys are refused: the library passes a
/// pass-phrase callback that always fails. (With no callback OpenSSL falls
/// back to its default one, which prompts on the terminal and blocks; a key
/// text must never make a server wait for console input.)
///
/// Reading speed. OpenSSL 3's generic readers spend most of their time setting
/// up decoders for every key type and structure. When the text holds exactly
/// one block that may be a key, and its label is a key label of the kind
/// needed, the library reads it with a decoder made for the one key type the
/// algorithm needs (OSSL_DECODER_CTX_new_for_pkey with that type), three to
/// four times faster; any other text, and any block that decoder does not
/// read, goes to the generic reader. The outcome is therefore always that of
/// the generic reader. Parsing still costs several times the signature
/// itself; jwt::key (jwt/key.hpp) parses a key once and runs the same steps.
///
/// Signature segments. verify accepts only the canonical unpadded Base64URL
/// text of a signature, as the HMAC verifier does: the lenient Base64 decoder
/// would read a padded segment, or one whose last character differs in bits
/// that carry nothing, as the same signature, and a token must have one valid
/// spelling. Such a segment gives (false, AlgorithmErrc::VerificationErr).
///
/// ECDSA width. r and s are each as wide as the byte length of the order of
/// the key's group (IEEE P1363, which JWS follows): 32, 48 and 66 bytes for
/// P-256, P-384 and P-521, the same as the byte length of their fields. The
/// width follows the key's curve, not the algorithm's name: ES256 with a
/// P-384 key makes 96-byte signatures.
template <typename Hasher>
struct PEMSign {
  /// sign returns the token's signature of `data` with the PEM private key:
  /// for RS* the RSA signature (as long as the modulus), for ES* r || s, each
  /// as wide as the curve's order. Failures give an empty signature with
  /// AlgorithmErrc::SigningErr (no private key of the right type in the text,
  /// any OpenSSL signing failure). Throws MemoryAllocationException
  /// ("BIO_new_mem_buf failed", "EVP_MD_CTX_create failed").
  static signing_result sign(string_view key, string_view data);

  /// verify checks `jwt_sign`, the Base64URL signature segment, over `data`
  /// with the PEM public key. (true, clear) on a match; every failure (no
  /// public key of the right type in the text, a segment that is not
  /// canonical, an ES* signature that is not exactly twice the width, a
  /// signature that does not match) gives (false,
  /// AlgorithmErrc::VerificationErr). Throws MemoryAllocationException
  /// ("BIO_new_mem_buf failed", "EVP_MD_CTX_create failed", and for ES*
  /// "ECDSA_SIG_new failed", or "EVP_PKEY_get1_EC_KEY failed" for an EC key
  /// whose group yields no width).
  static verification_result verify(string_view key, string_view data, string_view jwt_sign);

  /// load_key reads the PEM private key of the algorithm's type; returns an
  /// EVP_PKEY the caller owns (release with ev_pkey_deletor), or null with `ec`
  /// set to AlgorithmErrc::SigningErr. Throws MemoryAllocationException
  /// ("BIO_new_mem_buf failed").
  static EVP_PKEY* load_key(string_view key, std::error_code& ec);

  /// evp_digest signs `data` with `pkey` (not owned) through EVP_DigestSign and
  /// returns the signature as OpenSSL makes it: for ECDSA the DER structure.
  /// An empty string with `ec` set to AlgorithmErrc::SigningErr on failure.
  /// Throws MemoryAllocationException ("EVP_MD_CTX_create failed").
  static std::string evp_digest(EVP_PKEY* pkey, string_view data, std::error_code& ec);

  /// public_key_ser (meant for ES*) turns the DER signature `sign` made with
  /// `pkey` into the fixed-width form r || s (see "ECDSA width"), numbers
  /// right-aligned behind zero bytes. An empty string with `ec` set to
  /// AlgorithmErrc::SigningErr when the key yields no width, the DER cannot be
  /// parsed or r or s is wider than the width.
  static std::string public_key_ser(EVP_PKEY* pkey, string_view sign, std::error_code& ec);

  /// ECDSA_SIG_get0 (meant for ES*) forwards to OpenSSL's: stores r and s of `sig`
  /// through the pointers that are not null; the numbers stay owned by `sig`.
  static void ECDSA_SIG_get0(const ECDSA_SIG* sig, const BIGNUM** pr, const BIGNUM** ps);

  /// ECDSA_SIG_set0 (meant for ES*) forwards to OpenSSL's: returns 0 and changes
  /// nothing if `r` or `s` is null, else replaces the numbers of `sig`, which
  /// takes ownership of both, and returns 1.
  static int ECDSA_SIG_set0(ECDSA_SIG* sig, BIGNUM* r, BIGNUM* s);
};

} // namespace jwt

#include <jwt/impl/algorithm.ipp>

#endif // JWT_ALGORITHM_HPP
