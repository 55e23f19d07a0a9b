// jwt/impl/pem_key.ipp - reading RSA and EC keys from PEM text.
//
// read_pem_key gives what OpenSSL's generic readers (PEM_read_bio_PrivateKey,
// PEM_read_bio_PUBKEY) give for the same text, with no pass phrase, but
// takes a shorter road for the common texts: those readers build decoders
// for every key type and structure. An RSA public key in the plain
// SubjectPublicKeyInfo form is unwrapped and read with d2i_PublicKey; a text
// with one key block of the kind needed is read with a decoder made for the
// one key type expected; every other text goes to the generic reader.
#ifndef JWT_IMPL_PEM_KEY_IPP
#define JWT_IMPL_PEM_KEY_IPP

#include <cstring>
#include <string>
#include <string_view>

#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/key_checks.ipp>
#include <jwt/openssl.hpp>

namespace jwt {
namespace detail {

/// key_use tells which half of a key pair is read from PEM text.
enum class key_use { sign, verify };

/// refuse_pass_phrase is the pass-phrase callback for every PEM read: no pass
/// phrase is ever available, so an encrypted key is not read (OpenSSL's
/// default callback would prompt on the terminal).
inline int refuse_pass_phrase(char*, int, int, void*) {
  return -1;
}

/// pem_label_kind sorts the label of one PEM block.
enum class pem_label_kind { other_object, key_for_use, other_key };

/// classify_pem_label sorts a PEM label: a block that no key reader turns into
/// a key (certificates, CRLs, requests), a key block of the kind `use` reads,
/// or anything else that might hold a key.
inline pem_label_kind classify_pem_label(std::string_view label, key_use use) noexcept {
  static constexpr std::string_view objects[] = {
      "CERTIFICATE",
      "TRUSTED CERTIFICATE",
      "X509 CERTIFICATE",
      "X509 CRL",
      "CERTIFICATE REQUEST",
      "NEW CERTIFICATE REQUEST",
      "PKCS7",
      "CMS",
  };
  static constexpr std::string_view private_keys[] = {"PRIVATE KEY", "RSA PRIVATE KEY",
                                                      "EC PRIVATE KEY"};
  static constexpr std::string_view public_keys[] = {"PUBLIC KEY", "RSA PUBLIC KEY"};
  for (const auto name : objects) {
    if (label == name) {
      return pem_label_kind::other_object;
    }
  }
  if (use == key_use::sign) {
    for (const auto name : private_keys) {
      if (label == name) {
        return pem_label_kind::key_for_use;
      }
    }
  } else {
    for (const auto name : public_keys) {
      if (label == name) {
        return pem_label_kind::key_for_use;
      }
    }
  }
  return pem_label_kind::other_key;
}

/// decoder_key_type is the name OpenSSL's decoders give an OpenSSL key type
/// ("RSA", "EC"); null for a type the library reads with the generic reader
/// only.
inline const char* decoder_key_type(int type) noexcept {
  return type == EVP_PKEY_RSA ? "RSA" : type == EVP_PKEY_EC ? "EC" : nullptr;
}

/// guess_key_type names the key type of a key block from its label or, for
/// the PKCS#8 and SubjectPublicKeyInfo forms, from the algorithm identifier
/// near the start of its Base64 body; null when neither tells.
inline const char* guess_key_type(std::string_view label, std::string_view body) {
  if (label.substr(0, 4) == std::string_view("RSA ")) {
    return "RSA";
  }
  if (label.substr(0, 3) == std::string_view("EC ")) {
    return "EC";
  }
  std::string b64;
  for (std::size_t i = 0; i < body.size() && b64.size() < 64; ++i) {
    const char c = body[i];
    if (c == '-') {
      break;
    }
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') {
      b64.push_back(c);
    }
  }
  const std::string der = base64_decode(b64.data(), b64.size() / 4 * 4);
  static constexpr unsigned char rsa_oid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                              0xf7, 0x0d, 0x01, 0x01, 0x01};
  static constexpr unsigned char ec_oid[] = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
  const std::string_view d(der);
  if (d.find(std::string_view(reinterpret_cast<const char*>(rsa_oid), sizeof rsa_oid)) !=
      std::string_view::npos) {
    return "RSA";
  }
  if (d.find(std::string_view(reinterpret_cast<const char*>(ec_oid), sizeof ec_oid)) !=
      std::string_view::npos) {
    return "EC";
  }
  return nullptr;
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
/// `key_type` ("RSA", "EC") with the parts `use` needs, with an OpenSSL
/// decoder made for that key type alone; null when none does.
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

/// der_length reads a DER length at `pos` of `der` (the minimal form only:
/// short, or one or two length bytes) and moves `pos` past it; false for any
/// other form.
inline bool der_length(std::string_view der, std::size_t& pos, std::size_t& len) noexcept {
  if (pos >= der.size()) {
    return false;
  }
  const auto at = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(der[i]));
  };
  const std::size_t first = at(pos++);
  if (first < 0x80) {
    len = first;
    return true;
  }
  if (first == 0x81 && pos < der.size() && at(pos) >= 0x80) {
    len = at(pos++);
    return true;
  }
  if (first == 0x82 && pos + 1 < der.size() && at(pos) != 0) {
    len = at(pos) << 8 | at(pos + 1);
    pos += 2;
    return true;
  }
  return false;
}

/// read_plain_rsa_spki reads an RSA public key from the plain form of a
/// "PUBLIC KEY" text without an OpenSSL decoder: the text is exactly the
/// BEGIN line, Base64 lines of 64 characters (the last one up to 64), the
/// END line and nothing but line ends after it, and the Base64 is canonical
/// DER of a SubjectPublicKeyInfo with the rsaEncryption algorithm
/// identifier, whose bit string holds an RSAPublicKey and nothing more. Null
/// for any other text; the caller then reads it the general way, so this
/// only ever takes texts that the general readers read as the same key.
inline pkey_ptr read_plain_rsa_spki(std::string_view text) {
  static constexpr std::string_view head = "-----BEGIN PUBLIC KEY-----";
  static constexpr std::string_view tail = "-----END PUBLIC KEY-----";
  if (text.substr(0, head.size()) != head) {
    return pkey_ptr();
  }
  std::string b64;
  std::size_t pos = head.size();
  bool short_line = false; // a line shorter than 64 characters was read
  bool ended = false;
  for (std::size_t line_no = 0; !ended; ++line_no) {
    // A line end after the BEGIN line and after every body line.
    if (pos < text.size() && text[pos] == '\r') {
      ++pos;
    }
    if (pos >= text.size() || text[pos] != '\n') {
      return pkey_ptr();
    }
    ++pos;
    const std::size_t eol = text.find('\n', pos);
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line == tail) {
      ended = line_no != 0;
      if (!ended) {
        return pkey_ptr();
      }
      pos += tail.size();
      break;
    }
    if (short_line || line.empty() || line.size() > 64) {
      return pkey_ptr();
    }
    short_line = line.size() < 64;
    for (const char c : line) {
      static constexpr DMap standard{b64_alphabet::standard};
      if (c != '=' && standard.at(static_cast<unsigned char>(c)) < 0) {
        return pkey_ptr();
      }
    }
    b64.append(line.data(), line.size());
    pos += line.size();
  }
  for (; pos < text.size(); ++pos) {
    if (text[pos] != '\n' && text[pos] != '\r') {
      return pkey_ptr();
    }
  }
  if (b64.size() % 4 != 0) {
    return pkey_ptr();
  }
  const std::string der = base64_decode(b64.data(), b64.size());
  if (base64_encode(der.data(), der.size()) != b64) {
    return pkey_ptr(); // not canonical Base64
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
  return pkey;
}

/// read_pem_key reads the private (`use` sign) or public (`use` verify) key
/// from PEM text, of OpenSSL key type `type` (EVP_PKEY_RSA, EVP_PKEY_EC) or,
/// with `type` 0, of any type that a row of algorithm_table signs with. Null
/// when the text holds no such key.
///
/// The result is that of OpenSSL's PEM_read_bio_PrivateKey / PEM_read_bio_PUBKEY
/// (with no pass phrase), which read the first block that decodes as a key of
/// any type. Those readers spend most of their time building decoders for
/// every key type, so the common texts take a shorter road. When the text has
/// exactly one block that may hold a key and its label is a key label of the
/// kind needed, an RSA public key in the plain SubjectPublicKeyInfo form is
/// read without a decoder (read_plain_rsa_spki), and any other key with a
/// decoder made for the one expected key type (decode_typed). Any other text,
/// and any block that those roads do not read (a key of another type, a
/// damaged or encrypted block), goes to the generic reader, so the outcome is
/// the generic reader's in every case.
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

inline pkey_ptr read_pem_key(string_view pem, key_use use, int type) {
  error_queue_guard guard;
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
      key_type =
          type != 0 ? decoder_key_type(type) : guess_key_type(label, text.substr(label_end + 5));
      break;
    case pem_label_kind::other_key:
      key_blocks += 2; // never the short road
      break;
    }
  }
  pkey_ptr pkey;
  if (key_blocks == 1 && key_type != nullptr && use == key_use::verify &&
      std::strcmp(key_type, "RSA") == 0) {
    pkey = read_plain_rsa_spki(text);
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
  if (pkey) {
    const int id = EVP_PKEY_get_id(pkey.get());
    const bool wanted = type != 0 ? id == type : is_table_key_type(id);
    // An RSA modulus made by the ROCA-vulnerable generator is no key.
    if (!wanted || rsa_key_error(pkey.get()) == static_cast<int>(KeyErrc::RocaVulnerableKey)) {
      pkey.reset();
    }
  }
  return pkey;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PEM_KEY_IPP
