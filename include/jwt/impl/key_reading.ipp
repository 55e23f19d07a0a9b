// jwt/impl/key_reading.ipp - read_pem_key, which picks the road for a key
// text, and the OpenSSL readers behind the fast roads.
//
// read_pem_key sorts the blocks of the text by their labels (pem_blocks.ipp),
// tries the fast roads (pem_fast_public.ipp, pem_fast_private.ipp), then a
// decoder made for the one expected key type (decode_typed), then OpenSSL's
// generic readers (decode_generic) and, for verify, the key of the first
// certificate (read_certificate_key), and checks the key it found
// (key_soundness.ipp, key_checks.ipp). No PEM read takes a pass phrase
// (refuse_pass_phrase).
#ifndef JWT_IMPL_KEY_READING_IPP
#define JWT_IMPL_KEY_READING_IPP

#include <cstring>
#include <string_view>

#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <jwt/crypto_context.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/key_checks.ipp>
#include <jwt/impl/key_soundness.ipp>
#include <jwt/impl/pem_blocks.ipp>
#include <jwt/impl/pem_fast_private.ipp>
#include <jwt/impl/pem_fast_public.ipp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// refuse_pass_phrase is the pass-phrase callback for every PEM read: no pass
/// phrase is ever available, so an encrypted key is not read (OpenSSL's
/// default callback would prompt on the terminal).
JWT_DECL int refuse_pass_phrase(char*, int, int, void*);

/// key_read tells what read_pem_key found: a key of the family asked for, no
/// such key, or such a key that no algorithm may use (check_key).
enum class key_read { found, none, unsound };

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
///
/// With a `crypto` that is not the default, the text is read in its library
/// context with its property query: no fast road (they make keys in the
/// default context), the decoders, the generic readers and the certificate
/// all made there (OSSL_DECODER_CTX_new_for_pkey, PEM_read_bio_PrivateKey_ex,
/// PEM_read_bio_PUBKEY_ex, X509_new_ex).
JWT_DECL pkey_ptr read_pem_key(string_view pem, key_use use, alg_family family, key_read& outcome,
                               const crypto_context* crypto = nullptr);

/// read_pem_key reads a key of OpenSSL type `type` (EVP_PKEY_RSA, EVP_PKEY_EC,
/// EVP_PKEY_ED25519, EVP_PKEY_ED448: the family of a row with that key type)
/// or, with `type` 0, any asymmetric key; null when there is no such key or
/// check_key refuses it.
JWT_DECL pkey_ptr read_pem_key(string_view pem, key_use use, int type);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_READING_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_READING_IPP_DEFINITIONS
#define JWT_IMPL_KEY_READING_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL int refuse_pass_phrase(char*, int, int, void*) {
  return -1;
}

/// new_key_bio wraps the key text in a read-only memory BIO.
JWT_DECL bio_ptr new_key_bio(string_view pem) {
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
JWT_DECL pkey_ptr decode_typed(string_view pem, key_use use, const char* key_type,
                               OSSL_LIB_CTX* libctx = nullptr, const char* properties = nullptr) {
  EVP_PKEY* raw = nullptr;
  const int selection = use == key_use::sign ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
  decoder_ctx_ptr dctx(
      OSSL_DECODER_CTX_new_for_pkey(&raw, "PEM", nullptr, key_type, selection, libctx, properties));
  if (!dctx || OSSL_DECODER_CTX_set_pem_password_cb(dctx.get(), refuse_pass_phrase, nullptr) != 1) {
    return pkey_ptr();
  }
  bio_ptr bio = new_key_bio(pem);
  // One block per round, as OpenSSL's own PEM key readers go: a block that
  // does not decode is skipped, until the text ends.
  for (;;) {
    const long start = BIO_tell(bio.get());
    const bool decoded = OSSL_DECODER_from_bio(dctx.get(), bio.get()) == 1;
    pkey_ptr pkey(raw); // the decoder writes each key it makes to `raw`
    raw = nullptr;
    if (decoded && pkey) {
      return pkey;
    }
    const long next = BIO_tell(bio.get());
    if (BIO_eof(bio.get()) || start < 0 || next <= start) {
      return pkey_ptr();
    }
  }
}

/// decode_generic reads a key with OpenSSL's generic PEM readers, which try
/// every decoder for every key type.
JWT_DECL pkey_ptr decode_generic(string_view pem, key_use use, OSSL_LIB_CTX* libctx = nullptr,
                                 const char* properties = nullptr) {
  bio_ptr bio = new_key_bio(pem);
  if (libctx == nullptr && properties == nullptr) {
    return pkey_ptr(use == key_use::sign
                        ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_pass_phrase, nullptr)
                        : PEM_read_bio_PUBKEY(bio.get(), nullptr, refuse_pass_phrase, nullptr));
  }
  return pkey_ptr(use == key_use::sign
                      ? PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, refuse_pass_phrase, nullptr,
                                                   libctx, properties)
                      : PEM_read_bio_PUBKEY_ex(bio.get(), nullptr, refuse_pass_phrase, nullptr,
                                               libctx, properties));
}

/// read_certificate_key returns the subject public key of the first
/// "CERTIFICATE" block of `pem` that OpenSSL reads as an X.509 certificate;
/// null when there is none. Nothing else of the certificate is looked at: not
/// its signature, issuer, validity dates or extensions.
JWT_DECL pkey_ptr read_certificate_key(string_view pem, OSSL_LIB_CTX* libctx = nullptr,
                                       const char* properties = nullptr) {
  if (std::string_view(pem.data(), pem.length()).find("-----BEGIN CERTIFICATE-----") ==
      std::string_view::npos) {
    return pkey_ptr();
  }
  bio_ptr bio = new_key_bio(pem);
  x509_ptr cert;
  if (libctx != nullptr || properties != nullptr) {
    // The certificate, and so its key, belongs to the library context.
    cert.reset(X509_new_ex(libctx, properties));
    X509* into = cert.get();
    const bool read =
        cert && PEM_read_bio_X509(bio.get(), &into, refuse_pass_phrase, nullptr) != nullptr;
    if (into == nullptr) {
      (void)cert.release(); // a failed decode freed the certificate it was given
    }
    if (!read) {
      return pkey_ptr();
    }
  } else {
    cert.reset(PEM_read_bio_X509(bio.get(), nullptr, refuse_pass_phrase, nullptr));
  }
  return pkey_ptr(cert ? X509_get_pubkey(cert.get()) : nullptr); // a reference of its own
}

JWT_DECL pkey_ptr read_pem_key(string_view pem, key_use use, alg_family family, key_read& outcome,
                               const crypto_context* crypto) {
  error_queue_guard guard;
  const bool own_context = crypto != nullptr && !crypto->is_default();
  OSSL_LIB_CTX* libctx = own_context ? crypto->library_context() : nullptr;
  const char* properties = own_context ? crypto->properties() : nullptr;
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
  if (own_context) {
    // No fast road: each makes its keys in the default library context.
  } else if (key_blocks == 1 && key_type != nullptr && use == key_use::verify) {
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
    pkey = decode_typed(pem, use, key_type, libctx, properties);
  }
  if (!pkey) {
    pkey = decode_generic(pem, use, libctx, properties);
  }
  if (!pkey && use == key_use::verify) {
    pkey = read_certificate_key(pem, libctx, properties);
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

JWT_DECL pkey_ptr read_pem_key(string_view pem, key_use use, int type) {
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

#endif // JWT_IMPL_KEY_READING_IPP_DEFINITIONS
#endif
