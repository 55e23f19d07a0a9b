// jwt/impl/jwe_key.ipp - jwt::key for encryption: passwords, whether a key
// serves a key management algorithm (jwe_key_error, can_encrypt,
// can_decrypt), and the handle or bytes the key management steps take.
//
// A key serves a row of key_management_table by its kind and type:
//  - oct rows (dir, AxxxKW, AxxxGCMKW): a secret (key::secret, an "oct"
//    JWK) of exactly the row's key_bytes, for dir exactly the content
//    encryption key's length; it encrypts and decrypts;
//  - rsa rows (RSA-OAEP, RSA-OAEP-256): an RSA key (not RSA-PSS, whose
//    parameters restrict it to signatures), at least 2048 bits as every RSA
//    key the library reads; a public key encrypts, a private key decrypts
//    and encrypts (it holds its public half, as jose's key objects do);
//  - ec_or_okp rows (ECDH-ES, ECDH-ES+AxxxKW): an EC key on P-256, P-384 or
//    P-521, or an X25519 or X448 key; the kinds as for RSA;
//  - password rows (PBES2): a password (key::password, an "oct" JWK whose
//    "alg" is a PBES2 algorithm); it encrypts and decrypts.
// A key read from a JWK is held to its "use", "key_ops" and "alg" first.
#ifndef JWT_IMPL_JWE_KEY_IPP
#define JWT_IMPL_JWE_KEY_IPP

#include <cstddef>
#include <memory>
#include <system_error>

#include <openssl/evp.h>

#include <jwt/error_codes.hpp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// jwe_key_error is why `k` does not serve `alg` to decrypt (`decrypting`)
/// or to encrypt, with a content encryption key of `cek_bytes` (dir's key
/// length; 0 stands for any content encryption's); clear when it serves. In
/// this order:
///  - AlgorithmErrc::KeyNotFoundErr: the empty key, a zero-byte secret or
///    password;
///  - KeyErrc::OperationNotPermitted: a JWK whose "use" / "key_ops" do not
///    allow the operation;
///  - KeyErrc::AlgorithmMismatch: a JWK whose "alg" names another algorithm
///    (a signing one, another key management, RSA1_5);
///  - JweErrc::KeyUnfit: a key of another type, curve or length, a public
///    key to decrypt, a password for anything but PBES2, PBES2 with anything
///    but a password.
JWT_DECL std::error_code jwe_key_error(const key& k, const key_management_info& alg,
                                       bool decrypting, std::size_t cek_bytes) noexcept;

/// jwe_pkey is the RSA, EC, X25519 or X448 handle of `k` (owned by the key);
/// null for any other key.
JWT_DECL EVP_PKEY* jwe_pkey(const key& k) noexcept;

/// jwe_secret is the bytes of a secret or a password (viewing the key's
/// own copy); empty for any other key.
JWT_DECL string_view jwe_secret(const key& k) noexcept;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_KEY_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_KEY_IPP_DEFINITIONS
#define JWT_IMPL_JWE_KEY_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// jwe_curve_fits tells whether `pkey` is an EC key on P-256, P-384, P-521
/// or an X25519 or X448 key: the curves of ECDH-ES.
JWT_DECL bool jwe_curve_fits(const EVP_PKEY* pkey) noexcept {
  const int id = EVP_PKEY_get_id(pkey);
  if (id == EVP_PKEY_X25519 || id == EVP_PKEY_X448) {
    return true;
  }
  if (id != EVP_PKEY_EC) {
    return false;
  }
  const int nid = ec_curve_nid(pkey);
  return nid == NID_X9_62_prime256v1 || nid == NID_secp384r1 || nid == NID_secp521r1;
}

/// cek_length_fits tells whether a dir key of `length` bytes serves a content
/// encryption key of `cek_bytes` (0: of any content encryption; `enc`, the
/// content encryption a JWK "alg" names, narrows it).
JWT_DECL bool cek_length_fits(std::size_t length, std::size_t cek_bytes,
                              content_encryption enc) noexcept {
  if (const content_encryption_info* row = content_encryption_row(enc)) {
    if (length != row->key_bytes) {
      return false;
    }
  }
  if (cek_bytes != 0) {
    return length == cek_bytes;
  }
  for (const content_encryption_info& row : content_encryption_algorithms()) {
    if (length == row.key_bytes) {
      return true;
    }
  }
  return false;
}

JWT_DECL std::error_code jwe_key_error(const key& k, const key_management_info& alg,
                                       bool decrypting, std::size_t cek_bytes) noexcept {
  const key_access::state* st = key_access::state_of(k);
  if (st == nullptr || st->kind == key_kind::none) {
    return AlgorithmErrc::KeyNotFoundErr;
  }
  const bool symmetric = st->kind == key_kind::secret || st->kind == key_kind::password;
  if (symmetric && st->secret_bytes.str().empty()) {
    return AlgorithmErrc::KeyNotFoundErr;
  }
  if (st->from_jwk) {
    if ((st->ops & (decrypting ? key_op_decrypt : key_op_encrypt)) == 0) {
      return KeyErrc::OperationNotPermitted;
    }
    if (st->alg != algorithm::UNKN ||
        (st->km_alg != key_management::unknown && st->km_alg != alg.alg)) {
      return KeyErrc::AlgorithmMismatch;
    }
  }
  const std::size_t length = st->secret_bytes.str().size();
  bool fits = false;
  switch (alg.key_type) {
  case jwe_key_type::oct:
    fits = st->kind == key_kind::secret && (alg.family == key_management_family::direct
                                                ? cek_length_fits(length, cek_bytes, st->enc)
                                                : length == alg.key_bytes);
    break;
  case jwe_key_type::password:
    fits = st->kind == key_kind::password;
    break;
  case jwe_key_type::rsa:
  case jwe_key_type::ec_or_okp: {
    // A private key holds its public half, which encrypts.
    const EVP_PKEY* pkey = st->pkey.get();
    fits =
        (st->kind == key_kind::private_key || (!decrypting && st->kind == key_kind::public_key)) &&
        pkey != nullptr &&
        (alg.key_type == jwe_key_type::rsa ? EVP_PKEY_get_id(pkey) == EVP_PKEY_RSA
                                           : jwe_curve_fits(pkey));
    break;
  }
  }
  return fits ? std::error_code() : std::error_code(JweErrc::KeyUnfit);
}

JWT_DECL EVP_PKEY* jwe_pkey(const key& k) noexcept {
  const key_access::state* st = key_access::state_of(k);
  if (st == nullptr || !st->pkey ||
      (st->kind != key_kind::private_key && st->kind != key_kind::public_key)) {
    return nullptr;
  }
  EVP_PKEY* pkey = st->pkey.get();
  return EVP_PKEY_get_id(pkey) == EVP_PKEY_RSA || jwe_curve_fits(pkey) ? pkey : nullptr;
}

JWT_DECL string_view jwe_secret(const key& k) noexcept {
  const key_access::state* st = key_access::state_of(k);
  if (st == nullptr || (st->kind != key_kind::secret && st->kind != key_kind::password)) {
    return string_view();
  }
  return string_view(st->secret_bytes.str());
}

} // namespace detail

JWT_DECL key key::password(string_view pw) {
  auto st = std::make_shared<state>();
  st->kind = key_kind::password;
  st->secret_bytes.str().assign(pw.data(), pw.length());
  st->secret = string_view(st->secret_bytes.str());
  st->empty_secret = pw.length() == 0;
  return key(std::move(st));
}

JWT_DECL bool key::can_encrypt(key_management alg) const noexcept {
  const key_management_info* row = key_management_row(alg);
  return row != nullptr && !detail::jwe_key_error(*this, *row, false, 0);
}

JWT_DECL bool key::can_decrypt(key_management alg) const noexcept {
  const key_management_info* row = key_management_row(alg);
  return row != nullptr && !detail::jwe_key_error(*this, *row, true, 0);
}

JWT_DECL key_management key::key_management_alg() const noexcept {
  return state_ ? state_->km_alg : key_management::unknown;
}

} // namespace jwt

#endif // JWT_IMPL_JWE_KEY_IPP_DEFINITIONS
#endif
