// jwt/jwe_algorithm.hpp - the encryption algorithm tables: key management
// ("alg" of an encrypted token) and content encryption ("enc").
//
// Beside the signing table (jwt/algorithm.hpp), one row per algorithm holds
// everything the library knows about it besides its steps: its registered
// name, its family, the key it takes and the lengths it works with. Lookups,
// allowed lists, key checks and the tools read these rows; nothing else
// lists the algorithms.
//
// Names outside the tables. key_management_from_str and
// content_encryption_from_str compare the whole view exactly (the names are
// case-sensitive, as RFC 7516 makes them) and give key_management::unknown /
// content_encryption::unknown for any other text. "RSA1_5" has no row: it
// gives key_management::rsa1_5, which never decrypts nor encrypts (OpenSSL 3.0
// has no implicit rejection for PKCS #1 v1.5 decryption, so a decryptor that
// answers differently for bad padding is a padding oracle); its tokens are
// refused with their own code.
#ifndef JWT_JWE_ALGORITHM_HPP
#define JWT_JWE_ALGORITHM_HPP

#include <cstddef>
#include <cstdint>

#include <jwt/string_view.hpp>

namespace jwt {

/// key_management names the "alg" of an encrypted token: how the content
/// encryption key reaches the recipient.
enum class key_management : std::uint8_t {
  dir,
  A128KW,
  A192KW,
  A256KW,
  A128GCMKW,
  A192GCMKW,
  A256GCMKW,
  RSA_OAEP,
  RSA_OAEP_256,
  ECDH_ES,
  ECDH_ES_A128KW,
  ECDH_ES_A192KW,
  ECDH_ES_A256KW,
  PBES2_HS256_A128KW,
  PBES2_HS384_A192KW,
  PBES2_HS512_A256KW,
  /// "RSA1_5": known, never used (see the file comment); has no row.
  rsa1_5,
  /// Any other text; has no row.
  unknown,
};

/// key_management_family groups the key management algorithms by their steps.
enum class key_management_family : std::uint8_t {
  /// dir: the shared symmetric key is the content encryption key.
  direct,
  /// AES Key Wrap (RFC 3394) of the content key with a shared key.
  aes_kw,
  /// AES-GCM encryption of the content key with a shared key ("iv", "tag").
  aes_gcm_kw,
  /// RSAES-OAEP encryption of the content key with the recipient's public key.
  rsa_oaep,
  /// ECDH-ES: the agreed key (Concat KDF) is the content key ("epk").
  ecdh_es,
  /// ECDH-ES+AxxxKW: the agreed key wraps the content key with AES Key Wrap.
  ecdh_es_kw,
  /// PBES2: a PBKDF2 key of a password ("p2s", "p2c") wraps the content key.
  pbes2,
};

/// jwe_key_type is the kind of key a key management algorithm takes.
enum class jwe_key_type : std::uint8_t {
  /// A symmetric key ("oct" JWK, key::secret) of the row's key_bytes.
  oct,
  /// An RSA key of at least 2048 bits.
  rsa,
  /// An EC key on P-256, P-384 or P-521, or an OKP key on X25519 or X448.
  ec_or_okp,
  /// A password (key::password).
  password,
};

/// jwe_digest names the digest a row works with: OAEP's and MGF1's digest,
/// PBKDF2's HMAC digest.
enum class jwe_digest : std::uint8_t { none, sha1, sha256, sha384, sha512 };

/// key_management_info is one row of key_management_table.
struct key_management_info {
  /// The algorithm of the row.
  key_management alg;
  /// The registered "alg" text.
  const char* name;
  /// The family whose steps the algorithm takes.
  key_management_family family;
  /// The kind of key the algorithm takes.
  jwe_key_type key_type;
  /// The length of the symmetric key the row takes or derives, in bytes:
  /// the shared key of AxxxKW and AxxxGCMKW, the key encryption key that
  /// ECDH-ES+AxxxKW agrees and PBES2 derives; 0 where the length is the
  /// content encryption's (dir, ECDH-ES) or the key is asymmetric (RSA-OAEP).
  std::uint8_t key_bytes;
  /// OAEP's digest (SHA-1 for RSA-OAEP, SHA-256 for RSA-OAEP-256), PBKDF2's
  /// HMAC digest; none for the others.
  jwe_digest digest;
};

/// content_encryption names the "enc" of an encrypted token.
enum class content_encryption : std::uint8_t {
  A128CBC_HS256,
  A192CBC_HS384,
  A256CBC_HS512,
  A128GCM,
  A192GCM,
  A256GCM,
  /// Any other text; has no row.
  unknown,
};

/// content_encryption_family groups the content encryption algorithms.
enum class content_encryption_family : std::uint8_t {
  /// AES-CBC with PKCS #7 padding and an HMAC-SHA-2 tag, truncated to half
  /// (RFC 7518 section 5.2): the key is the MAC key followed by the AES key.
  aes_cbc_hmac,
  /// AES-GCM with a 96-bit IV and a 128-bit tag.
  aes_gcm,
};

/// content_encryption_info is one row of content_encryption_table.
struct content_encryption_info {
  /// The algorithm of the row.
  content_encryption enc;
  /// The registered "enc" text.
  const char* name;
  /// The family whose steps the algorithm takes.
  content_encryption_family family;
  /// The content encryption key's length in bytes (for CBC-HMAC the MAC key
  /// and the AES key together).
  std::uint8_t key_bytes;
  /// The IV's length in bytes.
  std::uint8_t iv_bytes;
  /// The authentication tag's length in bytes.
  std::uint8_t tag_bytes;
  /// The HMAC's digest of AES-CBC-HMAC; none for AES-GCM.
  jwe_digest digest;
};

/// key_management_table holds one row per usable key management algorithm.
inline constexpr key_management_info key_management_table[] = {
    {key_management::dir, "dir", key_management_family::direct, jwe_key_type::oct, 0,
     jwe_digest::none},
    {key_management::A128KW, "A128KW", key_management_family::aes_kw, jwe_key_type::oct, 16,
     jwe_digest::none},
    {key_management::A192KW, "A192KW", key_management_family::aes_kw, jwe_key_type::oct, 24,
     jwe_digest::none},
    {key_management::A256KW, "A256KW", key_management_family::aes_kw, jwe_key_type::oct, 32,
     jwe_digest::none},
    {key_management::A128GCMKW, "A128GCMKW", key_management_family::aes_gcm_kw, jwe_key_type::oct,
     16, jwe_digest::none},
    {key_management::A192GCMKW, "A192GCMKW", key_management_family::aes_gcm_kw, jwe_key_type::oct,
     24, jwe_digest::none},
    {key_management::A256GCMKW, "A256GCMKW", key_management_family::aes_gcm_kw, jwe_key_type::oct,
     32, jwe_digest::none},
    {key_management::RSA_OAEP, "RSA-OAEP", key_management_family::rsa_oaep, jwe_key_type::rsa, 0,
     jwe_digest::sha1},
    {key_management::RSA_OAEP_256, "RSA-OAEP-256", key_management_family::rsa_oaep,
     jwe_key_type::rsa, 0, jwe_digest::sha256},
    {key_management::ECDH_ES, "ECDH-ES", key_management_family::ecdh_es, jwe_key_type::ec_or_okp, 0,
     jwe_digest::none},
    {key_management::ECDH_ES_A128KW, "ECDH-ES+A128KW", key_management_family::ecdh_es_kw,
     jwe_key_type::ec_or_okp, 16, jwe_digest::none},
    {key_management::ECDH_ES_A192KW, "ECDH-ES+A192KW", key_management_family::ecdh_es_kw,
     jwe_key_type::ec_or_okp, 24, jwe_digest::none},
    {key_management::ECDH_ES_A256KW, "ECDH-ES+A256KW", key_management_family::ecdh_es_kw,
     jwe_key_type::ec_or_okp, 32, jwe_digest::none},
    {key_management::PBES2_HS256_A128KW, "PBES2-HS256+A128KW", key_management_family::pbes2,
     jwe_key_type::password, 16, jwe_digest::sha256},
    {key_management::PBES2_HS384_A192KW, "PBES2-HS384+A192KW", key_management_family::pbes2,
     jwe_key_type::password, 24, jwe_digest::sha384},
    {key_management::PBES2_HS512_A256KW, "PBES2-HS512+A256KW", key_management_family::pbes2,
     jwe_key_type::password, 32, jwe_digest::sha512},
};

/// content_encryption_table holds one row per content encryption algorithm.
inline constexpr content_encryption_info content_encryption_table[] = {
    {content_encryption::A128CBC_HS256, "A128CBC-HS256", content_encryption_family::aes_cbc_hmac,
     32, 16, 16, jwe_digest::sha256},
    {content_encryption::A192CBC_HS384, "A192CBC-HS384", content_encryption_family::aes_cbc_hmac,
     48, 16, 24, jwe_digest::sha384},
    {content_encryption::A256CBC_HS512, "A256CBC-HS512", content_encryption_family::aes_cbc_hmac,
     64, 16, 32, jwe_digest::sha512},
    {content_encryption::A128GCM, "A128GCM", content_encryption_family::aes_gcm, 16, 12, 16,
     jwe_digest::none},
    {content_encryption::A192GCM, "A192GCM", content_encryption_family::aes_gcm, 24, 12, 16,
     jwe_digest::none},
    {content_encryption::A256GCM, "A256GCM", content_encryption_family::aes_gcm, 32, 12, 16,
     jwe_digest::none},
};

/// A view of the rows of one table.
template <typename Row>
class jwe_rows {
 public:
  /// jwe_rows views the rows [first, last).
  constexpr jwe_rows(const Row* first, const Row* last) noexcept : first_(first), last_(last) {}
  /// begin is the first row.
  constexpr const Row* begin() const noexcept { return first_; }
  /// end is one past the last row.
  constexpr const Row* end() const noexcept { return last_; }
  /// size is the number of rows.
  constexpr std::size_t size() const noexcept { return static_cast<std::size_t>(last_ - first_); }

 private:
  const Row* first_;
  const Row* last_;
};

/// key_management_algorithms is every row of key_management_table, in order.
constexpr jwe_rows<key_management_info> key_management_algorithms() noexcept {
  return {key_management_table,
          key_management_table + sizeof key_management_table / sizeof key_management_table[0]};
}

/// content_encryption_algorithms is every row of content_encryption_table.
constexpr jwe_rows<content_encryption_info> content_encryption_algorithms() noexcept {
  return {content_encryption_table,
          content_encryption_table +
              sizeof content_encryption_table / sizeof content_encryption_table[0]};
}

/// key_management_row returns the row of `alg`, or null for rsa1_5, unknown
/// and any value outside the enumeration.
constexpr const key_management_info* key_management_row(key_management alg) noexcept {
  for (const key_management_info& row : key_management_algorithms()) {
    if (row.alg == alg) {
      return &row;
    }
  }
  return nullptr;
}

/// content_encryption_row returns the row of `enc`, or null for unknown and
/// any value outside the enumeration.
constexpr const content_encryption_info* content_encryption_row(content_encryption enc) noexcept {
  for (const content_encryption_info& row : content_encryption_algorithms()) {
    if (row.enc == enc) {
      return &row;
    }
  }
  return nullptr;
}

/// key_management_from_str reads an "alg" text (exact, whole view).
inline key_management key_management_from_str(string_view name) noexcept {
  for (const key_management_info& row : key_management_algorithms()) {
    if (name == string_view(row.name)) {
      return row.alg;
    }
  }
  return name == string_view("RSA1_5") ? key_management::rsa1_5 : key_management::unknown;
}

/// content_encryption_from_str reads an "enc" text (exact, whole view).
inline content_encryption content_encryption_from_str(string_view name) noexcept {
  for (const content_encryption_info& row : content_encryption_algorithms()) {
    if (name == string_view(row.name)) {
      return row.enc;
    }
  }
  return content_encryption::unknown;
}

/// to_str gives the registered name; "RSA1_5" for rsa1_5, "" for unknown.
/// @{
constexpr string_view to_str(key_management alg) noexcept {
  if (const key_management_info* row = key_management_row(alg)) {
    return row->name;
  }
  return alg == key_management::rsa1_5 ? string_view("RSA1_5") : string_view();
}
constexpr string_view to_str(content_encryption enc) noexcept {
  const content_encryption_info* row = content_encryption_row(enc);
  return row != nullptr ? string_view(row->name) : string_view();
}
/// @}

} // namespace jwt

#endif // JWT_JWE_ALGORITHM_HPP
