// jwt/impl/pem_key.ipp - reading RSA, RSA-PSS, EC, Ed25519 and Ed448 keys from PEM
// text, and refusing the keys that no algorithm may use.
//
// read_pem_key gives what OpenSSL's generic readers (PEM_read_bio_PrivateKey,
// PEM_read_bio_PUBKEY) give for the same text, with no pass phrase, but
// takes a shorter road for the common texts: those readers build decoders
// for every key type and structure. An RSA public key in the plain
// SubjectPublicKeyInfo form is unwrapped and read with d2i_PublicKey, an EC
// one is made from a per-curve template key and its point, and RSA and EC
// private keys in their plain PKCS#8 and traditional forms are made from
// their numbers with EVP_PKEY_fromdata; a text
// with one key block of the kind needed is read with a decoder made for the
// one key type expected; every other text goes to the generic reader.
#ifndef JWT_IMPL_PEM_KEY_IPP
#define JWT_IMPL_PEM_KEY_IPP

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/key_checks.ipp>
#include <jwt/openssl.hpp>
#include <jwt/impl/pem_fast_public.ipp>
#include <jwt/impl/native_number.ipp>
#include <jwt/impl/key_soundness.ipp>
#include <jwt/impl/pem_blocks.ipp>
#include <jwt/impl/der_walk.ipp>

namespace jwt {
namespace detail {

/// refuse_pass_phrase is the pass-phrase callback for every PEM read: no pass
/// phrase is ever available, so an encrypted key is not read (OpenSSL's
/// default callback would prompt on the terminal).
inline int refuse_pass_phrase(char*, int, int, void*) {
  return -1;
}

/// new_key_bio wraps the key text in a read-only memory BIO.
inline bio_ptr new_key_bio(string_view pem) {
  // BIO_new_mem_buf takes an int length; a longer text is no key anyway and
  // is cut to a length that cannot hold one.
  const int len = pem.length() > 0x7fffffff ? 0x7fffffff : static_cast<int>(pem.length());
  bio_ptr bio(BIO_new_mem_buf(pem.data(), len));
  if (!bio) {
    throw MemoryAllocationException("BIO_new_mem_buf failed");
  }
  return bio;
}

/// decode_typed reads the first PEM block of `pem` that decodes as a key of
/// `key_type` ("RSA", "EC", "RSA-PSS", "ED25519", "ED448") with the parts `use` needs, with an
/// OpenSSL decoder made for that key type alone; null when none does.
inline pkey_ptr decode_typed(string_view pem, key_use use, const char* key_type) {
  EVP_PKEY* raw = nullptr;
  const int selection = use == key_use::sign ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
  decoder_ctx_ptr dctx(
      OSSL_DECODER_CTX_new_for_pkey(&raw, "PEM", nullptr, key_type, selection, nullptr, nullptr));
  if (!dctx || OSSL_DECODER_CTX_set_pem_password_cb(dctx.get(), refuse_pass_phrase, nullptr) != 1) {
    return pkey_ptr();
  }
  bio_ptr bio = new_key_bio(pem);
  // One block per round, as OpenSSL's own PEM key readers go: a block that
  // does not decode is skipped, until the text ends.
  for (;;) {
    const long start = BIO_tell(bio.get());
    if (OSSL_DECODER_from_bio(dctx.get(), bio.get()) == 1 && raw != nullptr) {
      return pkey_ptr(raw);
    }
    ev_pkey_deletor(raw);
    raw = nullptr;
    const long next = BIO_tell(bio.get());
    if (BIO_eof(bio.get()) || start < 0 || next <= start) {
      return pkey_ptr();
    }
  }
}

/// decode_generic reads a key with OpenSSL's generic PEM readers, which try
/// every decoder for every key type.
inline pkey_ptr decode_generic(string_view pem, key_use use) {
  bio_ptr bio = new_key_bio(pem);
  return pkey_ptr(use == key_use::sign
                      ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_pass_phrase, nullptr)
                      : PEM_read_bio_PUBKEY(bio.get(), nullptr, refuse_pass_phrase, nullptr));
}

/// key_read tells what read_pem_key found: a key of the family asked for, no
/// such key, or such a key that no algorithm may use (check_key).
enum class key_read { found, none, unsound };

/// key_from_params makes a key pair of type `type` ("RSA", "EC") from
/// `params` with EVP_PKEY_fromdata; null when OpenSSL refuses them.
inline pkey_ptr key_from_params(const char* type, OSSL_PARAM* params) {
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params) != 1) {
    return pkey_ptr();
  }
  return pkey_ptr(key);
}

/// rsa_from_pkcs1 makes an RSA key from the DER of a two-prime RSAPrivateKey
/// (version 0, the eight numbers, each positive and minimal, and nothing
/// after them); null for any other DER.
inline pkey_ptr rsa_from_pkcs1(std::string_view der) {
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
inline const std::string& ec_curve_order(std::size_t i) {
  struct orders {
    std::string bytes[plain_ec_curve_count];
    orders() {
      error_queue_guard guard;
      for (std::size_t k = 0; k < plain_ec_curve_count; ++k) {
        BIGNUM* order = nullptr;
        const EVP_PKEY* tmpl = ec_group_template(k);
        const std::size_t width = (plain_ec_curves()[k].point_size - 1) / 2;
        if (tmpl != nullptr && EVP_PKEY_get_bn_param(tmpl, OSSL_PKEY_PARAM_EC_ORDER, &order) == 1) {
          bytes[k].assign(width, '\0');
          if (BN_bn2binpad(order, reinterpret_cast<unsigned char*>(&bytes[k][0]),
                           static_cast<int>(width)) != static_cast<int>(width)) {
            bytes[k].clear();
          }
        }
        BN_free(order);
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
inline pkey_ptr ec_from_sec1(std::string_view der, std::size_t curve) {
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

/// read_plain_private_key reads an RSA, EC, Ed25519 or Ed448 private key
/// from the plain form (plain_pem_der) of a "PRIVATE KEY" (PKCS#8 with the
/// rsaEncryption, id-Ed25519 or id-Ed448 identifier or id-ecPublicKey with a
/// curve of plain_ec_curves, no attributes), "RSA PRIVATE KEY" or "EC
/// PRIVATE KEY" text without an OpenSSL decoder: RSA and EC keys from their
/// numbers with EVP_PKEY_fromdata (rsa_from_pkcs1, ec_from_sec1), Edwards
/// keys from the raw key (read_plain_raw_key). Null for any other text; the caller then reads it
/// the general way, so this only ever takes texts that the general readers read as the same key.
inline pkey_ptr read_plain_private_key(std::string_view text) {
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

/// read_certificate_key returns the subject public key of the first
/// "CERTIFICATE" block of `pem` that OpenSSL reads as an X.509 certificate;
/// null when there is none. Nothing else of the certificate is looked at: not
/// its signature, issuer, validity dates or extensions.
inline pkey_ptr read_certificate_key(string_view pem) {
  if (std::string_view(pem.data(), pem.length()).find("-----BEGIN CERTIFICATE-----") ==
      std::string_view::npos) {
    return pkey_ptr();
  }
  bio_ptr bio = new_key_bio(pem);
  const x509_ptr cert(PEM_read_bio_X509(bio.get(), nullptr, refuse_pass_phrase, nullptr));
  return pkey_ptr(cert ? X509_get_pubkey(cert.get()) : nullptr); // a reference of its own
}

/// read_pem_key reads the private (`use` sign) or public (`use` verify) key
/// from PEM text, of a type of `family` (key_in_family; alg_family::unknown
/// for any asymmetric key). Null with `outcome` none when the text holds no
/// such key (or OpenSSL failed), null with `outcome` unsound when it holds
/// one that check_key refuses.
///
/// The result is that of OpenSSL's PEM_read_bio_PrivateKey / PEM_read_bio_PUBKEY
/// (with no pass phrase), which read the first block that decodes as a key of
/// any type. Those readers spend most of their time building decoders for
/// every key type, so the common texts take a shorter road. When the text has
/// exactly one block that may hold a key and its label is a key label of the
/// kind needed, an RSA, EC, Ed25519 or Ed448 key in a plain form is read
/// without a decoder (read_plain_rsa_spki, read_plain_ec_spki,
/// read_plain_raw_public, read_plain_private_key), and
/// any other key with a decoder made for the one expected key type
/// (decode_typed). Any other text,
/// and any block that those roads do not read (a key of another type, a
/// damaged or encrypted block), goes to the generic reader, so the outcome is
/// the generic reader's in every case. A text for verify without any key
/// block gives the subject public key of its first certificate
/// (read_certificate_key). The RSA checks run on the numbers where the
/// plain reader parsed them (read_plain_rsa_spki) and on the key otherwise
/// (check_key, rsa_key_error), with the same verdicts.
inline pkey_ptr read_pem_key(string_view pem, key_use use, alg_family family, key_read& outcome) {
  error_queue_guard guard;
  outcome = key_read::none;
  const std::string_view text(pem.data(), pem.length());
  const char* key_type = nullptr;
  std::size_t key_blocks = 0;
  static constexpr std::string_view begin = "-----BEGIN ";
  for (std::size_t pos = text.find(begin); pos != std::string_view::npos;
       pos = text.find(begin, pos + 1)) {
    const std::size_t label_start = pos + begin.size();
    const std::size_t label_end = text.find("-----", label_start);
    if (label_end == std::string_view::npos) {
      break;
    }
    const std::string_view label = text.substr(label_start, label_end - label_start);
    switch (classify_pem_label(label, use)) {
    case pem_label_kind::other_object:
      break;
    case pem_label_kind::key_for_use:
      ++key_blocks;
      key_type = family == alg_family::rsa     ? "RSA"
                 : family == alg_family::ecdsa ? "EC"
                                               : guess_key_type(label, text.substr(label_end + 5));
      break;
    case pem_label_kind::other_key:
      key_blocks += 2; // never the short road
      break;
    }
  }
  pkey_ptr pkey;
  int rsa_error = -1; // rsa_public_error, when the reader had the numbers
  if (key_blocks == 1 && key_type != nullptr && use == key_use::verify) {
    if (std::strcmp(key_type, "RSA") == 0) {
      pkey = read_plain_rsa_spki(text, rsa_error);
    } else if (std::strcmp(key_type, "EC") == 0) {
      pkey = read_plain_ec_spki(text);
    } else if (std::strcmp(key_type, "ED25519") == 0 || std::strcmp(key_type, "ED448") == 0) {
      pkey = read_plain_raw_public(text);
    }
  } else if (key_blocks == 1 && key_type != nullptr) {
    pkey = read_plain_private_key(text);
  }
  if (!pkey && key_blocks == 1 && key_type != nullptr) {
    pkey = decode_typed(pem, use, key_type);
  }
  if (!pkey) {
    pkey = decode_generic(pem, use);
  }
  if (!pkey && use == key_use::verify) {
    pkey = read_certificate_key(pem);
  }
  if (pkey && !key_in_family(EVP_PKEY_get_id(pkey.get()), family)) {
    pkey.reset();
  }
  if (pkey && rsa_error >= 0) {
    // The checks of check_key and rsa_key_error, done on the numbers.
    outcome = rsa_error == 0                                              ? key_read::found
              : rsa_error == static_cast<int>(KeyErrc::RocaVulnerableKey) ? key_read::none
                                                                          : key_read::unsound;
  } else if (pkey) {
    const key_verdict check = check_key(pkey.get(), use);
    outcome = check == key_verdict::sound     ? key_read::found
              : check == key_verdict::unsound ? key_read::unsound
                                              : key_read::none;
    // An RSA modulus made by the ROCA-vulnerable generator is no key.
    if (outcome == key_read::found &&
        rsa_key_error(pkey.get()) == static_cast<int>(KeyErrc::RocaVulnerableKey)) {
      outcome = key_read::none;
    }
  }
  if (outcome != key_read::found) {
    pkey.reset();
  }
  return pkey;
}

/// read_pem_key reads a key of OpenSSL type `type` (EVP_PKEY_RSA, EVP_PKEY_EC,
/// EVP_PKEY_ED25519, EVP_PKEY_ED448: the family of a row with that key type)
/// or, with `type` 0, any asymmetric key; null when there is no such key or
/// check_key refuses it.
inline pkey_ptr read_pem_key(string_view pem, key_use use, int type) {
  alg_family family = alg_family::unknown;
  for (const algorithm_info& row : algorithm_table) {
    if (type != 0 && row.key_type == type) {
      family = row.family;
      break;
    }
  }
  key_read outcome = key_read::none;
  pkey_ptr pkey = read_pem_key(pem, use, family, outcome);
  if (pkey && type != 0 && EVP_PKEY_get_id(pkey.get()) != type) {
    pkey.reset();
  }
  return pkey;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PEM_KEY_IPP
