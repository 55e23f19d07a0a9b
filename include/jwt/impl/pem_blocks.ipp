// jwt/impl/pem_blocks.ipp - PEM labels and armour: what the blocks of a text
// hold, and the DER of a text that is one block in its plain form.
//
// key_use names the half of a key pair that is read; classify_pem_label sorts
// a block's label into objects that hold no key, key blocks of that half and
// other keys; guess_key_type names the key type of a block from its label or
// its algorithm identifier; plain_pem_der unwraps a text that is exactly one
// block in the plain armour (lines of 64 characters of canonical Base64) and
// refuses every other text, so that the fast roads only see texts that
// OpenSSL's readers read the same way.
#ifndef JWT_IMPL_PEM_BLOCKS_IPP
#define JWT_IMPL_PEM_BLOCKS_IPP

#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/crypto.h>

#include <jwt/base64.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// key_use tells which half of a key pair is read from PEM text.
enum class key_use { sign, verify };

/// pem_label_kind sorts the label of one PEM block.
enum class pem_label_kind { other_object, key_for_use, other_key };

/// classify_pem_label sorts a PEM label: a block that no key reader turns into
/// a key (certificates, CRLs, requests), a key block of the kind `use` reads,
/// or anything else that might hold a key.
JWT_DECL pem_label_kind classify_pem_label(std::string_view label, key_use use) noexcept;

/// guess_key_type names the key type of a key block from its label or, for
/// the PKCS#8 and SubjectPublicKeyInfo forms, from the algorithm identifier
/// near the start of its Base64 body; null when neither tells.
JWT_DECL const char* guess_key_type(std::string_view label, std::string_view body);

/// plain_pem_der gives the DER of a text that is one PEM block labelled
/// `label` in its plain form: exactly the BEGIN line, Base64 lines of 64
/// characters (the last one up to 64), the END line and nothing but line
/// ends after it (each line end "\n" or "\r\n"), the Base64 canonical
/// (standard alphabet, padding only to end it, unused bits zero). False for
/// any other text.
JWT_DECL bool plain_pem_der(std::string_view text, std::string_view label, std::string& der);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PEM_BLOCKS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_PEM_BLOCKS_IPP_DEFINITIONS
#define JWT_IMPL_PEM_BLOCKS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL pem_label_kind classify_pem_label(std::string_view label, key_use use) noexcept {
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

JWT_DECL const char* guess_key_type(std::string_view label, std::string_view body) {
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
  static constexpr unsigned char rsa_pss_oid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                  0xf7, 0x0d, 0x01, 0x01, 0x0a};
  // id-Ed25519 and id-Ed448 (RFC 8410), followed by the end of the
  // AlgorithmIdentifier: no parameters.
  static constexpr unsigned char ed25519_oid[] = {0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70};
  static constexpr unsigned char ed448_oid[] = {0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x71};
  const std::string_view d(der);
  const auto holds = [&d](const unsigned char* oid, std::size_t len) {
    return d.find(std::string_view(reinterpret_cast<const char*>(oid), len)) !=
           std::string_view::npos;
  };
  if (holds(rsa_oid, sizeof rsa_oid)) {
    return "RSA";
  }
  if (holds(ec_oid, sizeof ec_oid)) {
    return "EC";
  }
  if (holds(rsa_pss_oid, sizeof rsa_pss_oid)) {
    return "RSA-PSS";
  }
  if (holds(ed25519_oid, sizeof ed25519_oid)) {
    return "ED25519";
  }
  if (holds(ed448_oid, sizeof ed448_oid)) {
    return "ED448";
  }
  return nullptr;
}

JWT_DECL bool plain_pem_der(std::string_view text, std::string_view label, std::string& der) {
  static constexpr std::string_view begin = "-----BEGIN ";
  static constexpr std::string_view end = "-----END ";
  static constexpr std::string_view dashes = "-----";
  if (text.substr(0, begin.size()) != begin || text.substr(begin.size(), label.size()) != label ||
      text.substr(begin.size() + label.size(), dashes.size()) != dashes) {
    return false;
  }
  const auto is_tail = [&](std::string_view line) {
    return line.size() == end.size() + label.size() + dashes.size() &&
           line.substr(0, end.size()) == end && line.substr(end.size(), label.size()) == label &&
           line.substr(end.size() + label.size()) == dashes;
  };
  std::string b64;
  std::size_t pos = begin.size() + label.size() + dashes.size();
  bool short_line = false; // a line shorter than 64 characters was read
  for (std::size_t line_no = 0;; ++line_no) {
    // A line end after the BEGIN line and after every body line.
    if (pos < text.size() && text[pos] == '\r') {
      ++pos;
    }
    if (pos >= text.size() || text[pos] != '\n') {
      return false;
    }
    ++pos;
    const std::size_t eol = text.find('\n', pos);
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (is_tail(line)) {
      if (line_no == 0) {
        return false;
      }
      pos += line.size();
      break;
    }
    if (short_line || line.empty() || line.size() > 64) {
      return false;
    }
    short_line = line.size() < 64;
    for (const char c : line) {
      static constexpr DMap standard{b64_alphabet::standard};
      if (c != '=' && standard.at(static_cast<unsigned char>(c)) < 0) {
        return false;
      }
    }
    b64.append(line.data(), line.size());
    pos += line.size();
  }
  for (; pos < text.size(); ++pos) {
    if (text[pos] != '\n' && text[pos] != '\r') {
      return false;
    }
  }
  if (b64.size() % 4 != 0) {
    return false;
  }
  der = base64_decode(b64.data(), b64.size());
  std::string again = base64_encode(der.data(), der.size());
  const bool canonical = again == b64;
  // The text may be a private key.
  OPENSSL_cleanse(&b64[0], b64.size());
  OPENSSL_cleanse(&again[0], again.size());
  return canonical;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_PEM_BLOCKS_IPP_DEFINITIONS
#endif
