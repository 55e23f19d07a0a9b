// jwt/impl/pem_fast_private.ipp - the fast roads for private keys: "RSA PRIVATE
// KEY" (PKCS#1), "EC PRIVATE KEY" (SEC1) and "PRIVATE KEY" (PKCS#8) texts in
// their plain form, read without an OpenSSL decoder.
//
// rsa_from_pkcs1 and ec_from_sec1 walk the DER (der_walk.ipp) and make the key
// from its numbers with EVP_PKEY_fromdata (key_from_params), an EC scalar
// checked against the curve's order (ec_curve_order); an Ed25519 or Ed448 key
// in PKCS#8 is made from its raw bytes (read_plain_raw_key).
// read_plain_private_key picks the form by the label and gives null for any
// other text, which then goes the general way (key_reading.ipp).
#ifndef JWT_IMPL_PEM_FAST_PRIVATE_IPP
#define JWT_IMPL_PEM_FAST_PRIVATE_IPP

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <jwt/impl/der_walk.ipp>
#include <jwt/impl/native_number.ipp>
#include <jwt/impl/pem_blocks.ipp>
#include <jwt/impl/pem_fast_public.ipp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// read_plain_private_key reads an RSA, EC, Ed25519 or Ed448 private key
/// from the plain form (plain_pem_der) of a "PRIVATE KEY" (PKCS#8 with the
/// rsaEncryption, id-Ed25519 or id-Ed448 identifier or id-ecPublicKey with a
/// curve of plain_ec_curves, no attributes), "RSA PRIVATE KEY" or "EC
/// PRIVATE KEY" text without an OpenSSL decoder: RSA and EC keys from their
/// numbers with EVP_PKEY_fromdata (rsa_from_pkcs1, ec_from_sec1), Edwards
/// keys from the raw key (read_plain_raw_key). Null for any other text; the caller then reads it
/// the general way, so this only ever takes texts that the general readers read as the same key.
JWT_DECL pkey_ptr read_plain_private_key(std::string_view text);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PEM_FAST_PRIVATE_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_PEM_FAST_PRIVATE_IPP_DEFINITIONS
#define JWT_IMPL_PEM_FAST_PRIVATE_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// key_from_params makes a key pair of type `type` ("RSA", "EC") from
/// `params` with EVP_PKEY_fromdata; null when OpenSSL refuses them.
///
/// The fromdata context of each type is made once per thread and kept for
/// the thread's later keys: finding the key manager by name costs about as
/// much as the import of an EC key, and a context may make many keys, one at
/// a time (it is not shared between threads). A context that failed is
/// dropped, so the next key starts from a fresh one.
JWT_DECL pkey_ptr key_from_params(const char* type, OSSL_PARAM* params) {
  thread_local pkey_ctx_ptr contexts[2]; // "RSA", "EC"
  pkey_ctx_ptr& ctx = contexts[std::strcmp(type, "RSA") == 0 ? 0 : 1];
  if (!ctx) {
    ctx.reset(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (ctx && EVP_PKEY_fromdata_init(ctx.get()) != 1) {
      ctx.reset();
    }
  }
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params) != 1) {
    ctx.reset();
    return pkey_ptr();
  }
  return pkey_ptr(key);
}

/// rsa_from_pkcs1 makes an RSA key from the DER of a two-prime RSAPrivateKey
/// (version 0, the eight numbers, each positive and minimal, and nothing
/// after them); null for any other DER.
JWT_DECL pkey_ptr rsa_from_pkcs1(std::string_view der) {
  der_reader outer{der};
  std::string_view body;
  if (!outer.next(0x30, body) || !outer.at_end()) {
    return pkey_ptr();
  }
  der_reader in{body};
  std::string_view version;
  if (!in.next(0x02, version) || version != std::string_view("\0", 1)) {
    return pkey_ptr();
  }
  static constexpr const char* names[8] = {
      OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,           OSSL_PKEY_PARAM_RSA_D,
      OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,     OSSL_PKEY_PARAM_RSA_EXPONENT1,
      OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  native_number numbers[8];
  OSSL_PARAM params[9];
  for (std::size_t i = 0; i < 8; ++i) {
    std::string_view content;
    std::string_view magnitude;
    if (!in.next(0x02, content) || !positive_magnitude(content, magnitude)) {
      return pkey_ptr();
    }
    numbers[i].assign(magnitude);
    params[i] = numbers[i].param(names[i]);
  }
  if (!in.at_end()) {
    return pkey_ptr();
  }
  params[8] = OSSL_PARAM_construct_end();
  return key_from_params("RSA", params);
}

/// ec_curve_order is the order of the i-th curve of plain_ec_curves,
/// big-endian and as wide as the curve's field, from its template (made
/// once); empty when OpenSSL could not give it.
JWT_DECL const std::string& ec_curve_order(std::size_t i) {
  struct orders {
    std::string bytes[plain_ec_curve_count];
    orders() {
      error_queue_guard guard;
      for (std::size_t k = 0; k < plain_ec_curve_count; ++k) {
        BIGNUM* raw = nullptr;
        const EVP_PKEY* tmpl = ec_group_template(k);
        const std::size_t width = (plain_ec_curves()[k].point_size - 1) / 2;
        const bool got =
            tmpl != nullptr && EVP_PKEY_get_bn_param(tmpl, OSSL_PKEY_PARAM_EC_ORDER, &raw) == 1;
        const bn_ptr order(raw);
        if (got) {
          bytes[k].assign(width, '\0');
          if (BN_bn2binpad(order.get(), reinterpret_cast<unsigned char*>(&bytes[k][0]),
                           static_cast<int>(width)) != static_cast<int>(width)) {
            bytes[k].clear();
          }
        }
      }
    }
  };
  static const orders made;
  return made.bytes[i];
}

/// ec_from_sec1 makes an EC key from the DER of an ECPrivateKey (version 1,
/// the private scalar as wide as the curve's field, the curve's OID, which
/// may be left out when `curve` already tells the curve, and the public key
/// as an uncompressed point). The scalar must lie in 1 ... order - 1; the
/// point is checked to be on the curve, and, as OpenSSL's own readers do,
/// it is taken as given rather than computed from the scalar. Null for any
/// other DER and for a key OpenSSL refuses.
JWT_DECL pkey_ptr ec_from_sec1(std::string_view der, std::size_t curve) {
  der_reader outer{der};
  std::string_view body;
  if (!outer.next(0x30, body) || !outer.at_end()) {
    return pkey_ptr();
  }
  der_reader in{body};
  std::string_view version;
  std::string_view scalar;
  if (!in.next(0x02, version) || version != std::string_view("\1", 1) || !in.next(0x04, scalar)) {
    return pkey_ptr();
  }
  std::string_view wrapped;
  if (in.next_is(0xa0)) {
    std::string_view oid;
    if (!in.next(0xa0, wrapped)) {
      return pkey_ptr();
    }
    der_reader params{wrapped};
    if (!params.next(0x06, oid) || !params.at_end()) {
      return pkey_ptr();
    }
    const std::size_t named = ec_curve_by_oid(oid);
    if (named == plain_ec_curve_count || (curve != plain_ec_curve_count && named != curve)) {
      return pkey_ptr();
    }
    curve = named;
  }
  std::string_view bits;
  if (curve == plain_ec_curve_count || !in.next(0xa1, wrapped) || !in.at_end()) {
    return pkey_ptr();
  }
  der_reader pub{wrapped};
  if (!pub.next(0x03, bits) || !pub.at_end()) {
    return pkey_ptr();
  }
  const plain_ec_curve& c = plain_ec_curves()[curve];
  const std::string& order = ec_curve_order(curve);
  if (bits.size() != 1 + c.point_size || bits[0] != 0 || bits[1] != 0x04 ||
      scalar.size() != order.size() || order.empty() ||
      scalar.find_first_not_of('\0') == std::string_view::npos ||
      !std::lexicographical_compare(
          scalar.begin(), scalar.end(), order.begin(), order.end(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
          })) {
    return pkey_ptr();
  }
  bits.remove_prefix(1);
  native_number d;
  d.assign(scalar);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(c.group), 0),
      d.param(OSSL_PKEY_PARAM_PRIV_KEY),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(bits.data()),
                                        bits.size()),
      OSSL_PARAM_construct_end()};
  return key_from_params("EC", params);
}

JWT_DECL pkey_ptr read_plain_private_key(std::string_view text) {
  std::string der;
  pkey_ptr key;
  if (plain_pem_der(text, "RSA PRIVATE KEY", der)) {
    key = rsa_from_pkcs1(der);
  } else if (plain_pem_der(text, "EC PRIVATE KEY", der)) {
    key = ec_from_sec1(der, plain_ec_curve_count);
  } else if (plain_pem_der(text, "PRIVATE KEY", der)) {
    // SEQUENCE { INTEGER 0, AlgorithmIdentifier, OCTET STRING { key } }
    der_reader outer{der};
    std::string_view body;
    std::string_view version;
    std::string_view algorithm;
    std::string_view inner;
    if (outer.next(0x30, body) && outer.at_end()) {
      der_reader in{body};
      if (in.next(0x02, version) && version == std::string_view("\0", 1) &&
          in.next(0x30, algorithm) && in.next(0x04, inner) && in.at_end()) {
        static constexpr unsigned char rsa_id[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                   0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
        der_reader alg{algorithm};
        std::string_view oid;
        std::string_view curve_oid;
        if (algorithm == der_view(rsa_id)) {
          key = rsa_from_pkcs1(inner);
        } else if (algorithm.size() == 5 &&
                   algorithm.substr(0, 4) == std::string_view("\x06\x03\x2b\x65", 4)) {
          key = read_plain_raw_key(der, key_use::sign); // id-Ed25519, id-Ed448
        } else if (alg.next(0x06, oid) && oid == der_view(ec_public_key_oid) &&
                   alg.next(0x06, curve_oid) && alg.at_end()) {
          const std::size_t curve = ec_curve_by_oid(curve_oid);
          if (curve != plain_ec_curve_count) {
            key = ec_from_sec1(inner, curve);
          }
        }
      }
    }
  }
  if (!der.empty()) {
    OPENSSL_cleanse(&der[0], der.size());
  }
  return key;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PEM_FAST_PRIVATE_IPP_DEFINITIONS
#endif
