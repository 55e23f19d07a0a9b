// jwt/impl/pem_fast_public.ipp - the fast roads for public keys: RSA, EC,
// Ed25519 and Ed448 SubjectPublicKeyInfo texts in their plain form, read
// without an OpenSSL decoder.
//
// read_plain_rsa_spki unwraps an rsaEncryption SubjectPublicKeyInfo, reads its
// RSAPublicKey with d2i_PublicKey and hands its numbers to the RSA checks;
// read_plain_ec_spki duplicates the curve's template key (ec_group_template)
// and gives it the point; read_plain_raw_key makes an Edwards key from its raw
// bytes. Each takes only texts that OpenSSL's generic readers read as the same
// key and gives null for any other, which then goes the general way
// (key_reading.ipp).
#ifndef JWT_IMPL_PEM_FAST_PUBLIC_IPP
#define JWT_IMPL_PEM_FAST_PUBLIC_IPP

#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <jwt/impl/der_walk.ipp>
#include <jwt/impl/key_checks.ipp>
#include <jwt/impl/pem_blocks.ipp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// read_plain_rsa_spki reads an RSA public key from the plain form of a
/// "PUBLIC KEY" text (plain_pem_der) without an OpenSSL decoder: the Base64
/// is canonical DER of a SubjectPublicKeyInfo with the rsaEncryption
/// algorithm identifier, whose bit string holds an RSAPublicKey and nothing
/// more. Null for any other text; the caller then reads it the general way,
/// so this only ever takes texts that the general readers read as the same
/// key. For a key it reads, `rsa_error` is set to rsa_public_error of the
/// modulus and exponent as they stand in the DER, which are the numbers of
/// the key (OpenSSL takes an INTEGER's content as an unsigned number), when
/// neither is zero; otherwise it is left as it was.
JWT_DECL pkey_ptr read_plain_rsa_spki(std::string_view text, int& rsa_error);

/// ec_group_template is a key that holds only the parameters of the i-th
/// curve of plain_ec_curves, made once (thread-safe static) and never
/// changed afterwards: keys are made by duplicating it. Null when OpenSSL
/// cannot make it (the reader then takes the general road).
JWT_DECL const EVP_PKEY* ec_group_template(std::size_t i) noexcept;

/// read_plain_ec_spki reads an EC public key from the plain form of a
/// "PUBLIC KEY" text (plain_pem_der) without an OpenSSL decoder: the DER is
/// the fixed start of a SubjectPublicKeyInfo on one of plain_ec_curves
/// followed by an uncompressed point of the curve's size and nothing else.
/// The key is a duplicate of the curve's template given the point, which
/// OpenSSL refuses when it is not on the curve. Null for any other text and
/// for a point OpenSSL refuses; the caller then reads it the general way, so
/// this only ever takes texts that the general readers read as the same key.
JWT_DECL pkey_ptr read_plain_ec_spki(std::string_view text);

/// read_plain_raw_key reads an Ed25519 or Ed448 key from the DER of a plain
/// "PUBLIC KEY" (`use` verify) or "PRIVATE KEY" (`use` sign) text: the fixed
/// start of its form and the raw key, made with
/// EVP_PKEY_new_raw_public_key_ex or EVP_PKEY_new_raw_private_key_ex. Null
/// for any other DER.
JWT_DECL pkey_ptr read_plain_raw_key(std::string_view der, key_use use);

/// read_plain_raw_public reads an Ed25519 or Ed448 public key from the plain
/// form of a "PUBLIC KEY" text (plain_pem_der, read_plain_raw_key).
JWT_DECL pkey_ptr read_plain_raw_public(std::string_view text);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PEM_FAST_PUBLIC_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_PEM_FAST_PUBLIC_IPP_DEFINITIONS
#define JWT_IMPL_PEM_FAST_PUBLIC_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL pkey_ptr read_plain_rsa_spki(std::string_view text, int& rsa_error) {
  std::string der;
  if (!plain_pem_der(text, "PUBLIC KEY", der)) {
    return pkey_ptr();
  }
  // SEQUENCE { SEQUENCE { OID rsaEncryption, NULL }, BIT STRING { 0, key } }
  static constexpr unsigned char rsa_algorithm[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                    0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
  const std::string_view d(der);
  std::size_t at = 0;
  std::size_t len = 0;
  if (d.empty() || d[at++] != 0x30 || !der_length(d, at, len) || len != d.size() - at) {
    return pkey_ptr();
  }
  const std::string_view alg(reinterpret_cast<const char*>(rsa_algorithm), sizeof rsa_algorithm);
  if (d.substr(at, alg.size()) != alg) {
    return pkey_ptr();
  }
  at += alg.size();
  if (at >= d.size() || d[at++] != 0x03 || !der_length(d, at, len) || len != d.size() - at ||
      len < 2 || d[at] != 0x00) {
    return pkey_ptr();
  }
  ++at;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(d.data()) + at;
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(d.data()) + d.size();
  pkey_ptr pkey(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(end - p)));
  if (!pkey || p != end) {
    return pkey_ptr();
  }
  // RSAPublicKey: SEQUENCE { INTEGER n, INTEGER e }, as OpenSSL just read it.
  std::size_t n_len = 0;
  std::size_t e_len = 0;
  if (d[at++] == 0x30 && der_length(d, at, len) && len == d.size() - at && at < d.size() &&
      d[at++] == 0x02 && der_length(d, at, n_len) && n_len < d.size() - at) {
    const std::size_t n_at = at;
    at += n_len;
    if (d[at++] == 0x02 && der_length(d, at, e_len) && e_len == d.size() - at) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(d.data());
      if (big_endian_bits(bytes + n_at, n_len) != 0 && big_endian_bits(bytes + at, e_len) != 0) {
        rsa_error = rsa_public_error(bytes + n_at, n_len, bytes + at, e_len);
      }
    }
  }
  return pkey;
}

JWT_DECL const EVP_PKEY* ec_group_template(std::size_t i) noexcept {
  struct templates {
    pkey_ptr keys[plain_ec_curve_count];
    templates() noexcept {
      // Failed steps push onto the caller's error queue; pop just those.
      error_queue_guard guard;
      for (std::size_t k = 0; k < plain_ec_curve_count; ++k) {
        pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                             const_cast<char*>(plain_ec_curves()[k].group), 0),
            OSSL_PARAM_construct_end()};
        EVP_PKEY* key = nullptr;
        if (ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
            EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEY_PARAMETERS, params) == 1) {
          keys[k].reset(key);
        }
      }
    }
  };
  static const templates made;
  return made.keys[i].get();
}

JWT_DECL pkey_ptr read_plain_ec_spki(std::string_view text) {
  std::string der;
  if (!plain_pem_der(text, "PUBLIC KEY", der)) {
    return pkey_ptr();
  }
  const std::string_view d(der);
  for (std::size_t i = 0; i < plain_ec_curve_count; ++i) {
    const plain_ec_curve& curve = plain_ec_curves()[i];
    if (d.size() != curve.spki_prefix.size() + curve.point_size ||
        d.substr(0, curve.spki_prefix.size()) != curve.spki_prefix) {
      continue;
    }
    const std::string_view point = d.substr(curve.spki_prefix.size());
    const EVP_PKEY* tmpl = ec_group_template(i);
    if (point[0] != 0x04 || tmpl == nullptr) {
      return pkey_ptr();
    }
    // EVP_PKEY_dup only reads its argument (OpenSSL 3.0 declares it non-const).
    pkey_ptr pkey(EVP_PKEY_dup(const_cast<EVP_PKEY*>(tmpl)));
    const auto* encoded = reinterpret_cast<const unsigned char*>(point.data());
    if (!pkey || EVP_PKEY_set1_encoded_public_key(pkey.get(), encoded, point.size()) != 1) {
      return pkey_ptr();
    }
    return pkey;
  }
  return pkey_ptr();
}

JWT_DECL pkey_ptr read_plain_raw_key(std::string_view der, key_use use) {
  static const plain_raw_key types[] = {
      {"ED25519", der_view(ed25519_spki_prefix), der_view(ed25519_pkcs8_prefix), 32},
      {"ED448", der_view(ed448_spki_prefix), der_view(ed448_pkcs8_prefix), 57},
  };
  for (const plain_raw_key& t : types) {
    const std::string_view prefix = use == key_use::verify ? t.spki_prefix : t.pkcs8_prefix;
    if (der.size() != prefix.size() + t.size || der.substr(0, prefix.size()) != prefix) {
      continue;
    }
    const auto* raw = reinterpret_cast<const unsigned char*>(der.data()) + prefix.size();
    return pkey_ptr(use == key_use::verify
                        ? EVP_PKEY_new_raw_public_key_ex(nullptr, t.name, nullptr, raw, t.size)
                        : EVP_PKEY_new_raw_private_key_ex(nullptr, t.name, nullptr, raw, t.size));
  }
  return pkey_ptr();
}

JWT_DECL pkey_ptr read_plain_raw_public(std::string_view text) {
  std::string der;
  return plain_pem_der(text, "PUBLIC KEY", der) ? read_plain_raw_key(der, key_use::verify)
                                                : pkey_ptr();
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PEM_FAST_PUBLIC_IPP_DEFINITIONS
#endif
