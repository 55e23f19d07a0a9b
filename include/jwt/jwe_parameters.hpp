// jwt/jwe_parameters.hpp - the named parameters of encrypted tokens:
// jwt::encrypt's algorithms, key management inputs and known-answer inputs,
// jwt::decrypt's allow-lists and bounds, and the keys of a nested decode.
//
// Who takes which holder (besides the common holders key, keys, key_resolver,
// headers, max_size and limits of jwt/parameters.hpp):
//   holder                       encrypt                      decrypt
//   key_management_param         the "alg" (required)         -
//   content_encryption_param     the "enc" (required)         -
//   apu_param, apv_param         ECDH-ES "apu" / "apv"        -
//   pbes2_count_param            PBES2 "p2c" (10,000)         -
//   fixed_*_param                known-answer inputs          -
//   key_managements_param        -                            the allowed "alg" values
//   content_encryptions_param    -                            the allowed "enc" values
//   max_pbes2_count_param        -                            the largest "p2c" (10,000)
//   decryption_key(s)_param      -                            - (jwt::decode of a nested token)
// params::zip and params::allow_zip are in jwt/jwe_zip.hpp.
//
// An allow-list converts its names when it is made: a name the library does
// not know matches nothing, and an empty list accepts no token.
#ifndef JWT_JWE_PARAMETERS_HPP
#define JWT_JWE_PARAMETERS_HPP

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include <jwt/config.hpp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwk.hpp>
#include <jwt/key.hpp>
#include <jwt/parameter_holders.hpp>
#include <jwt/string_view.hpp>

#include <jwt/impl/jwe_zip_param.ipp>

namespace jwt {
namespace params {
namespace detail {

/// key_management_param holds the key management algorithm of encrypt,
/// converted from its name when made (key_management::unknown for an
/// unknown name, refused by encrypt with EncryptionFailed).
struct key_management_param {
  explicit key_management_param(::jwt::key_management alg) noexcept : alg_(alg) {}

  ::jwt::key_management get() const noexcept { return alg_; }

  ::jwt::key_management alg_;
};

/// content_encryption_param holds the content encryption algorithm of encrypt.
struct content_encryption_param {
  explicit content_encryption_param(::jwt::content_encryption enc) noexcept : enc_(enc) {}

  ::jwt::content_encryption get() const noexcept { return enc_; }

  ::jwt::content_encryption enc_;
};

/// bytes_param holds a copy of raw bytes; Tag tells the inputs apart.
template <typename Tag>
struct bytes_param {
  explicit bytes_param(std::string bytes) noexcept : bytes_(std::move(bytes)) {}

  std::string get() && noexcept { return std::move(bytes_); }
  const std::string& get() const& noexcept { return bytes_; }

  std::string bytes_;
};

struct apu_tag {};
struct apv_tag {};
struct fixed_content_key_tag {};
struct fixed_iv_tag {};
struct fixed_pbes2_salt_tag {};
struct fixed_key_wrap_iv_tag {};
/// apu_param: ECDH-ES "apu", the producer's information.
using apu_param = bytes_param<apu_tag>;
/// apv_param: ECDH-ES "apv", the recipient's information.
using apv_param = bytes_param<apv_tag>;
/// fixed_content_key_param: the content encryption key (known answers only).
using fixed_content_key_param = bytes_param<fixed_content_key_tag>;
/// fixed_iv_param: the content encryption IV (known answers only).
using fixed_iv_param = bytes_param<fixed_iv_tag>;
/// fixed_pbes2_salt_param: the "p2s" salt input (known answers only).
using fixed_pbes2_salt_param = bytes_param<fixed_pbes2_salt_tag>;
/// fixed_key_wrap_iv_param: the AxxxGCMKW "iv" (known answers only).
using fixed_key_wrap_iv_param = bytes_param<fixed_key_wrap_iv_tag>;

/// fixed_ephemeral_key_param holds the ECDH-ES ephemeral private key
/// (known answers only).
struct fixed_ephemeral_key_param {
  explicit fixed_ephemeral_key_param(const ::jwt::key& k) noexcept : key_(k) {}

  const ::jwt::key& get() const noexcept { return key_; }

  ::jwt::key key_;
};

/// pbes2_count_param holds the PBES2 iteration count encrypt writes as "p2c".
struct pbes2_count_param {
  explicit pbes2_count_param(std::uint32_t count) noexcept : count_(count) {}

  std::uint32_t get() const noexcept { return count_; }

  std::uint32_t count_;
};

/// max_pbes2_count_param holds the largest "p2c" decrypt derives a key with.
struct max_pbes2_count_param {
  explicit max_pbes2_count_param(std::uint32_t count) noexcept : count_(count) {}

  std::uint32_t get() const noexcept { return count_; }

  std::uint32_t count_;
};

/// key_managements_param holds the allowed key management algorithms, one
/// bit per key_management value (jwe_alg_bit).
struct key_managements_param {
  explicit key_managements_param(std::uint32_t bits) noexcept : bits_(bits) {}

  std::uint32_t get() const noexcept { return bits_; }

  std::uint32_t bits_;
};

/// content_encryptions_param holds the allowed content encryption
/// algorithms, one bit per content_encryption value (jwe_enc_bit).
struct content_encryptions_param {
  explicit content_encryptions_param(std::uint32_t bits) noexcept : bits_(bits) {}

  std::uint32_t get() const noexcept { return bits_; }

  std::uint32_t bits_;
};

/// decryption_key_param holds the key that opens a nested token in jwt::decode.
struct decryption_key_param {
  explicit decryption_key_param(const ::jwt::key& k) noexcept : key_(k) {}

  const ::jwt::key& get() const noexcept { return key_; }

  ::jwt::key key_;
};

/// decryption_keys_param holds the key set that a nested token's key is
/// chosen from in jwt::decode (copied; its keys are shared).
struct decryption_keys_param {
  explicit decryption_keys_param(const ::jwt::key_set& set) noexcept : set_(set) {}

  const ::jwt::key_set& get() const noexcept { return set_; }

  ::jwt::key_set set_;
};

/// jwe_alg_bit is the bit of `alg` in key_managements_param; 0 for
/// rsa1_5, unknown and values outside the enumeration.
constexpr std::uint32_t jwe_alg_bit(::jwt::key_management alg) noexcept {
  return ::jwt::key_management_row(alg) != nullptr
             ? std::uint32_t{1} << static_cast<std::uint32_t>(alg)
             : 0;
}

/// jwe_enc_bit is the bit of `enc` in content_encryptions_param; 0 for unknown.
constexpr std::uint32_t jwe_enc_bit(::jwt::content_encryption enc) noexcept {
  return ::jwt::content_encryption_row(enc) != nullptr
             ? std::uint32_t{1} << static_cast<std::uint32_t>(enc)
             : 0;
}

/// jwe_alg_bits is the mask of the names in `names`.
template <typename SequenceConcept>
std::uint32_t jwe_alg_bits(const SequenceConcept& names) noexcept {
  std::uint32_t bits = 0;
  for (const auto& name : names) {
    bits |= jwe_alg_bit(::jwt::key_management_from_str(string_view(name)));
  }
  return bits;
}

/// jwe_enc_bits is the mask of the names in `names`.
template <typename SequenceConcept>
std::uint32_t jwe_enc_bits(const SequenceConcept& names) noexcept {
  std::uint32_t bits = 0;
  for (const auto& name : names) {
    bits |= jwe_enc_bit(::jwt::content_encryption_from_str(string_view(name)));
  }
  return bits;
}

} // namespace detail

/// @{
/// key_management names encrypt's "alg" ("dir", "A256KW", "RSA-OAEP-256",
/// "ECDH-ES+A128KW", "PBES2-HS256+A128KW" ...), exactly as registered.
JWT_DECL detail::key_management_param key_management(string_view name) noexcept;
JWT_DECL detail::key_management_param key_management(::jwt::key_management alg) noexcept;
/// @}

/// @{
/// content_encryption names encrypt's "enc" ("A256GCM", "A128CBC-HS256" ...).
JWT_DECL detail::content_encryption_param content_encryption(string_view name) noexcept;
JWT_DECL detail::content_encryption_param
content_encryption(::jwt::content_encryption enc) noexcept;
/// @}

/// @{
/// apu and apv give ECDH-ES's party information as raw bytes; encrypt writes
/// them Base64URL-encoded as "apu" and "apv" and feeds them to the key
/// derivation. Ignored by the other key management algorithms.
JWT_DECL detail::apu_param apu(string_view bytes);
JWT_DECL detail::apv_param apv(string_view bytes);
/// @}

/// pbes2_count sets PBES2's iteration count ("p2c"); default 10,000. Below
/// 1,000 encrypt refuses with JweErrc::Pbes2CountOutOfRange.
JWT_DECL detail::pbes2_count_param pbes2_count(std::uint32_t count) noexcept;

/// The known-answer inputs: they make encrypt reproduce a published
/// example byte for byte, and are for tests only. A content key, IV or
/// key-wrap IV used twice under one key breaks AES-GCM: never give them in
/// a program that encrypts real content. Lengths that do not fit the
/// algorithms give JweErrc::EncryptionFailed.
/// @{
/// fixed_content_key: the content encryption key (dir takes the key's own).
JWT_DECL detail::fixed_content_key_param fixed_content_key(string_view bytes);
/// fixed_iv: the IV of the content encryption.
JWT_DECL detail::fixed_iv_param fixed_iv(string_view bytes);
/// fixed_ephemeral_key: ECDH-ES's ephemeral key, a private EC or OKP key on
/// the recipient's curve.
JWT_DECL detail::fixed_ephemeral_key_param fixed_ephemeral_key(const ::jwt::key& k) noexcept;
/// fixed_pbes2_salt: PBES2's "p2s" (at least 8 bytes).
JWT_DECL detail::fixed_pbes2_salt_param fixed_pbes2_salt(string_view bytes);
/// fixed_key_wrap_iv: the 12-byte "iv" of AxxxGCMKW.
JWT_DECL detail::fixed_key_wrap_iv_param fixed_key_wrap_iv(string_view bytes);
/// @}

/// key_managements lists the "alg" values decrypt accepts. Without it every
/// algorithm the key fits is accepted except PBES2, which must be listed;
/// an empty list accepts none (KeyManagementNotAllowed).
JWT_DECL detail::key_managements_param
key_managements(const std::initializer_list<string_view>& names) noexcept;
/// key_managements over a sequence of names of your own.
template <typename SequenceConcept>
detail::key_managements_param key_managements(const SequenceConcept& names) noexcept {
  return detail::key_managements_param(detail::jwe_alg_bits(names));
}

/// content_encryptions lists the "enc" values decrypt accepts. Without it
/// every one; an empty list accepts none (ContentEncryptionNotAllowed).
JWT_DECL detail::content_encryptions_param
content_encryptions(const std::initializer_list<string_view>& names) noexcept;
/// content_encryptions over a sequence of names of your own.
template <typename SequenceConcept>
detail::content_encryptions_param content_encryptions(const SequenceConcept& names) noexcept {
  return detail::content_encryptions_param(detail::jwe_enc_bits(names));
}

/// max_pbes2_count is the largest "p2c" decrypt derives a key with (default
/// 10,000); a token above it is refused with Pbes2CountOutOfRange before
/// any derivation and before its key is looked for.
JWT_DECL detail::max_pbes2_count_param max_pbes2_count(std::uint32_t count) noexcept;

/// @{
/// decryption_key and decryption_keys make jwt::decode open a nested token
/// (an encrypted token whose content is a signed JWT) with this key, or with
/// the key of this set that the encrypted token's header chooses.
JWT_DECL detail::decryption_key_param decryption_key(const ::jwt::key& k) noexcept;
JWT_DECL detail::decryption_keys_param decryption_keys(const ::jwt::key_set& set) noexcept;
/// @}

} // namespace params
} // namespace jwt

#include <jwt/impl/jwe_parameters.ipp>

#endif // JWT_JWE_PARAMETERS_HPP
