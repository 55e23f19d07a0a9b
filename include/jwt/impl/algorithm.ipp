// jwt/impl/algorithm.ipp - inline definitions of the signers and verifiers.
//
// Every signing and verification step is written once, in namespace detail,
// over OpenSSL objects that the caller already has: HMAC pads (two digest
// contexts keyed once), a parsed key, a prepared digest-signing context. HMACSign and PEMSign (the
// text path) parse the key and then run these steps; jwt::key (key.ipp) runs
// the same steps with the objects it prepared once.
#ifndef JWT_IMPL_ALGORITHM_IPP
#define JWT_IMPL_ALGORITHM_IPP

#include <cstring>
#include <string_view>
#include <type_traits>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/params.h>
#include <openssl/pem.h>

#include <jwt/base64.hpp>

namespace jwt {

inline void bio_deletor(BIO* ptr) noexcept {
  BIO_free_all(ptr);
}
inline void ev_pkey_deletor(EVP_PKEY* ptr) noexcept {
  EVP_PKEY_free(ptr);
}
inline void evp_md_ctx_deletor(EVP_MD_CTX* ptr) noexcept {
  EVP_MD_CTX_free(ptr);
}
inline void ec_sig_deletor(ECDSA_SIG* ptr) noexcept {
  ECDSA_SIG_free(ptr);
}
inline void evp_md_deletor(EVP_MD* ptr) noexcept {
  EVP_MD_free(ptr);
}
inline void ossl_decoder_ctx_deletor(OSSL_DECODER_CTX* ptr) noexcept {
  OSSL_DECODER_CTX_free(ptr);
}
inline void bn_deletor(BIGNUM* ptr) noexcept {
  BN_free(ptr);
}

namespace detail {

// ERR_set_mark on an empty queue sets no mark; ERR_pop_to_mark then empties
// the queue, which is again the state it was found in.
inline error_queue_guard::error_queue_guard() noexcept {
  ERR_set_mark();
}
inline error_queue_guard::~error_queue_guard() {
  ERR_pop_to_mark();
}

inline const unsigned char* bytes(string_view text) noexcept {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// --- Objects fetched once ----------------------------------------------------
// Function-local statics: made on first use (thread-safe), never changed, and
// released at exit (before OpenSSL's own exit handler, which was registered
// when the first of them initialised OpenSSL). Null when OpenSSL's default
// library context does not offer the algorithm; every operation then fails
// with its error code.

/// digest_index_of is the digest index (detail::digest_index) of a selector's algorithm.
template <typename Hasher>
constexpr std::size_t digest_index_of() noexcept {
  return digest_index(algorithm_row(Hasher::alg)->digest);
}

/// digest_name is the OpenSSL name of a digest by its index.
inline const char* digest_name(std::size_t index) noexcept {
  static constexpr const char* names[digest_count] = {"SHA256", "SHA384", "SHA512"};
  return names[index < digest_count ? index : digest_count - 1];
}

/// fetched_digest returns the digest of an index, fetched once.
inline const EVP_MD* fetched_digest(std::size_t index) noexcept {
  static const md_ptr digests[digest_count] = {
      md_ptr(EVP_MD_fetch(nullptr, digest_name(0), nullptr)),
      md_ptr(EVP_MD_fetch(nullptr, digest_name(1), nullptr)),
      md_ptr(EVP_MD_fetch(nullptr, digest_name(2), nullptr)),
  };
  return digests[index < digest_count ? index : digest_count - 1].get();
}

// --- HMAC --------------------------------------------------------------------

/// is_pem_armoured is true for a key that holds the opening line of a PEM
/// block anywhere ("-----BEGIN "), such as a public key's text.
inline bool is_pem_armoured(string_view key) noexcept {
  return std::string_view(key.data(), key.length()).find("-----BEGIN ") != std::string_view::npos;
}

/// hmac_max_block is the largest block of the digests in use (SHA-384 and
/// SHA-512: 128 bytes).
constexpr std::size_t hmac_max_block = 128;

/// hmac_key_block holds the key as HMAC uses it for one digest: the key
/// itself, or its digest when it is longer than the digest's block, padded
/// with zeros to the block size. Wiped when it goes.
struct hmac_key_block {
  unsigned char bytes[hmac_max_block] = {};
  std::size_t size = 0; // the digest's block size; 0 when OpenSSL failed

  hmac_key_block(const EVP_MD* md, string_view key) noexcept {
    const int block = md != nullptr ? EVP_MD_get_block_size(md) : 0;
    if (block <= 0 || static_cast<std::size_t>(block) > hmac_max_block) {
      return;
    }
    if (key.length() > static_cast<std::size_t>(block)) {
      unsigned int len = 0;
      if (EVP_Digest(key.data(), key.length(), bytes, &len, md, nullptr) != 1) {
        OPENSSL_cleanse(bytes, sizeof bytes);
        return;
      }
    } else if (key.length() != 0) {
      std::memcpy(bytes, key.data(), key.length());
    }
    size = static_cast<std::size_t>(block);
  }
  ~hmac_key_block() { OPENSSL_cleanse(bytes, sizeof bytes); }
  hmac_key_block(const hmac_key_block&) = delete;
  hmac_key_block& operator=(const hmac_key_block&) = delete;
};

constexpr unsigned char hmac_inner_pad = 0x36;
constexpr unsigned char hmac_outer_pad = 0x5c;

/// hmac_start makes `ctx` a digest context for `md` that has absorbed the
/// key block XORed with `pad`; false when OpenSSL fails.
inline bool hmac_start(EVP_MD_CTX* ctx, const EVP_MD* md, const hmac_key_block& key,
                       unsigned char pad) noexcept {
  if (key.size == 0) {
    return false;
  }
  unsigned char padded[hmac_max_block];
  for (std::size_t i = 0; i < key.size; ++i) {
    padded[i] = static_cast<unsigned char>(key.bytes[i] ^ pad);
  }
  const bool ok =
      EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, padded, key.size) == 1;
  OPENSSL_cleanse(padded, sizeof padded);
  return ok;
}

/// hmac_pads is an HMAC key prepared for one digest: a digest context that
/// has absorbed the key block XOR the inner pad and one that has absorbed it
/// XOR the outer pad. HMAC(key, data) = H(outer || H(inner || data)); each
/// MAC copies both (EVP_MD_CTX_copy_ex reads its source only, so any number
/// of threads may use one hmac_pads at once).
struct hmac_pads {
  md_ctx_ptr inner;
  md_ctx_ptr outer;
};

/// make_hmac_pads prepares `key` for `md`; both contexts null when OpenSSL
/// fails (no digest, or no memory).
inline hmac_pads make_hmac_pads(const EVP_MD* md, string_view key) noexcept {
  const hmac_key_block block(md, key);
  hmac_pads pads{md_ctx_ptr(EVP_MD_CTX_new()), md_ctx_ptr(EVP_MD_CTX_new())};
  if (!pads.inner || !pads.outer || !hmac_start(pads.inner.get(), md, block, hmac_inner_pad) ||
      !hmac_start(pads.outer.get(), md, block, hmac_outer_pad)) {
    pads.inner.reset();
    pads.outer.reset();
  }
  return pads;
}

/// hmac_take_inner ends the inner hash in `ctx` and absorbs it into `ctx`
/// started again by `start_outer`, then writes the MAC; false when OpenSSL
/// fails.
template <typename StartOuter>
bool hmac_take_inner(EVP_MD_CTX* ctx, StartOuter start_outer, std::string& mac) {
  unsigned char inner[EVP_MAX_MD_SIZE];
  unsigned int inner_len = 0;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, inner, &inner_len) != 1 || !start_outer() ||
      EVP_DigestUpdate(ctx, inner, inner_len) != 1 || EVP_DigestFinal_ex(ctx, out, &len) != 1) {
    return false;
  }
  mac.assign(reinterpret_cast<const char*>(out), len);
  return true;
}

/// hmac_with_pads computes the raw HMAC of `data` with prepared pads, copying
/// them; false when OpenSSL fails (pads that were not made, no memory).
inline bool hmac_with_pads(const hmac_pads& pads, string_view data, std::string& mac) {
  if (!pads.inner || !pads.outer) {
    return false;
  }
  md_ctx_ptr ctx(EVP_MD_CTX_new());
  EVP_MD_CTX* c = ctx.get();
  return c != nullptr && EVP_MD_CTX_copy_ex(c, pads.inner.get()) == 1 &&
         EVP_DigestUpdate(c, data.data(), data.length()) == 1 &&
         hmac_take_inner(
             c, [&] { return EVP_MD_CTX_copy_ex(c, pads.outer.get()) == 1; }, mac);
}

/// hmac_with_key computes the raw HMAC of `data` under `key` with `md` in one
/// context, keyed on the way; false when OpenSSL fails.
inline bool hmac_with_key(const EVP_MD* md, string_view key, string_view data, std::string& mac) {
  const hmac_key_block block(md, key);
  md_ctx_ptr ctx(EVP_MD_CTX_new());
  EVP_MD_CTX* c = ctx.get();
  return c != nullptr && hmac_start(c, md, block, hmac_inner_pad) &&
         EVP_DigestUpdate(c, data.data(), data.length()) == 1 &&
         hmac_take_inner(
             c, [&] { return hmac_start(c, md, block, hmac_outer_pad); }, mac);
}

/// hmac_signed turns the outcome of an HMAC into a signing result.
inline signing_result hmac_signed(bool computed, std::string& mac) {
  if (!computed) {
    return {std::string(), AlgorithmErrc::SigningErr};
  }
  return {std::move(mac), std::error_code()};
}

/// hmac_verified compares the signature segment with the computed MAC.
inline verification_result hmac_verified(bool computed, const std::string& mac,
                                         string_view segment) {
  if (!computed) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  // The segment is compared as text with the canonical encoding of the MAC,
  // never decoded. Its length is public (it follows from the digest), so only
  // the comparison of the characters must not depend on where they differ.
  const std::string encoded = b64url_encode(mac);
  const bool same = encoded.length() == segment.length() &&
                    CRYPTO_memcmp(encoded.data(), segment.data(), encoded.length()) == 0;
  return {same, std::error_code()};
}

// --- PEM keys ----------------------------------------------------------------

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
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '/' || c == '=';
      if (!ok) {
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
/// from PEM text, of EVP_PKEY type `type` (EVP_PKEY_RSA, EVP_PKEY_EC) or, with
/// `type` 0, of either. Null when the text holds no such key.
///
/// The result is that of OpenSSL's PEM_read_bio_PrivateKey / PEM_read_bio_PUBKEY
/// (with no pass phrase), which read the first block that decodes as a key of
/// any type. Those readers spend most of their time building decoders for
/// every key type, so the common case takes a shorter road: when the text has
/// exactly one block that may hold a key and its label is a key label of the
/// kind needed, a decoder made for the one expected key type reads it (and
/// an RSA public key in the plain SubjectPublicKeyInfo form is read without
/// a decoder, read_plain_rsa_spki). Any
/// other text, and any block that this decoder does not read (a key of
/// another type, a damaged or encrypted block), goes to the generic reader,
/// so the outcome is the generic reader's in every case.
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
      key_type = type == EVP_PKEY_RSA  ? "RSA"
                 : type == EVP_PKEY_EC ? "EC"
                                       : guess_key_type(label, text.substr(label_end + 5));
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
  if (pkey) {
    const int id = EVP_PKEY_get_id(pkey.get());
    const bool wanted = type != 0 ? id == type : id == EVP_PKEY_RSA || id == EVP_PKEY_EC;
    if (!wanted) {
      pkey.reset();
    }
  }
  return pkey;
}

// --- RSA and ECDSA -----------------------------------------------------------

/// ecdsa_width is the width in bytes of r and of s for an EC key: the byte
/// length of its group's order (the P1363 width; for P-256, P-384 and P-521
/// the same as that of the field, 32, 48 and 66). 0 for a key without a group.
inline std::size_t ecdsa_width(const EVP_PKEY* pkey) noexcept {
  const int bits = EVP_PKEY_get_bits(pkey);
  return bits > 0 ? (static_cast<std::size_t>(bits) + 7) / 8 : 0;
}

inline md_ctx_ptr new_md_ctx() {
  md_ctx_ptr ctx(EVP_MD_CTX_new());
  if (!ctx) {
    throw MemoryAllocationException("EVP_MD_CTX_create failed");
  }
  return ctx;
}

/// digest_init prepares a digest-signing (`use` sign) or -verifying context
/// for `pkey` and `md`; null with `ec` set (SigningErr / VerificationErr) when
/// OpenSSL refuses.
inline md_ctx_ptr digest_init(EVP_PKEY* pkey, const EVP_MD* md, key_use use, std::error_code& ec) {
  md_ctx_ptr ctx = new_md_ctx();
  const int ok = md == nullptr ? 0
                 : use == key_use::sign
                     ? EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, pkey)
                     : EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, pkey);
  if (ok != 1) {
    ec = use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
    ctx.reset();
  }
  return ctx;
}

/// digest_copy copies a prepared context for one operation; null with `ec`
/// set when OpenSSL cannot copy it.
inline md_ctx_ptr digest_copy(const EVP_MD_CTX* prepared, key_use use, std::error_code& ec) {
  md_ctx_ptr ctx = new_md_ctx();
  if (prepared == nullptr || EVP_MD_CTX_copy_ex(ctx.get(), prepared) != 1) {
    ec = use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
    ctx.reset();
  }
  return ctx;
}

/// digest_sign runs `data` through a prepared signing context for `pkey`
/// (used up) and returns the signature as OpenSSL makes it.
inline std::string digest_sign(EVP_MD_CTX* ctx, const EVP_PKEY* pkey, string_view data,
                               std::error_code& ec) {
  // The context serves this one signature: finalise it in place rather than
  // a copy of it.
  EVP_MD_CTX_set_flags(ctx, EVP_MD_CTX_FLAG_FINALISE);
  std::size_t len = 0;
  std::string sig;
  if (EVP_DigestUpdate(ctx, data.data(), data.length()) != 1 ||
      EVP_DigestSignFinal(ctx, nullptr, &len) != 1 || len == 0) {
    ec = AlgorithmErrc::SigningErr;
    return sig;
  }
  // Under memory exhaustion OpenSSL 3.0's ECDSA may answer the query with 0
  // (and then check the buffer against that 0 while writing the whole
  // signature), or report success with a length of 2^32 - 1. So the buffer is
  // never smaller than the key's largest signature, and a length beyond the
  // buffer is a failure.
  const int most = EVP_PKEY_get_size(pkey);
  if (most <= 0) {
    ec = AlgorithmErrc::SigningErr;
    return sig;
  }
  sig.resize(len > static_cast<std::size_t>(most) ? len : static_cast<std::size_t>(most));
  len = sig.size();
  if (EVP_DigestSignFinal(ctx, reinterpret_cast<unsigned char*>(&sig[0]), &len) != 1 ||
      len > sig.size()) {
    ec = AlgorithmErrc::SigningErr;
    sig.clear();
    return sig;
  }
  // For RSA len stays; for ECDSA the DER is usually shorter than announced.
  sig.resize(len);
  return sig;
}

/// der_to_fixed turns a DER ECDSA signature into r || s, each half as wide as
/// the key's order, numbers right-aligned.
inline std::string der_to_fixed(const EVP_PKEY* pkey, string_view der, std::error_code& ec) {
  std::string out;
  const std::size_t width = ecdsa_width(pkey);
  if (width == 0) {
    ec = AlgorithmErrc::SigningErr;
    return out;
  }
  const unsigned char* p = bytes(der);
  ec_sig_ptr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.length())));
  if (!sig) {
    ec = AlgorithmErrc::SigningErr;
    return out;
  }
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  const auto r_len = static_cast<std::size_t>(BN_num_bytes(r));
  const auto s_len = static_cast<std::size_t>(BN_num_bytes(s));
  if (r_len > width || s_len > width) {
    ec = AlgorithmErrc::SigningErr;
    return out;
  }
  out.assign(2 * width, '\0');
  auto* buf = reinterpret_cast<unsigned char*>(&out[0]);
  BN_bn2bin(r, buf + width - r_len);
  BN_bn2bin(s, buf + 2 * width - s_len);
  return out;
}

/// fixed_to_der turns r || s (as decoded from the token) into the DER form
/// that OpenSSL verifies, in place; false when `sig` is not exactly twice the
/// key's width or cannot be encoded.
inline bool fixed_to_der(const EVP_PKEY* pkey, std::string& sig) {
  ec_sig_ptr esig(ECDSA_SIG_new());
  if (!esig) {
    throw MemoryAllocationException("ECDSA_SIG_new failed");
  }
  const std::size_t width = ecdsa_width(pkey);
  if (width == 0) {
    throw MemoryAllocationException("EVP_PKEY_get1_EC_KEY failed");
  }
  if (sig.length() != 2 * width) {
    return false;
  }
  const auto w = static_cast<int>(width);
  bn_ptr r(BN_bin2bn(bytes(sig), w, nullptr));
  bn_ptr s(BN_bin2bn(bytes(sig) + width, w, nullptr));
  if (!r || !s || ECDSA_SIG_set0(esig.get(), r.get(), s.get()) != 1) {
    return false;
  }
  r.release(); // both numbers now belong to esig
  s.release();
  const int der_len = i2d_ECDSA_SIG(esig.get(), nullptr);
  if (der_len <= 0) {
    return false;
  }
  sig.resize(static_cast<std::size_t>(der_len));
  auto* p = reinterpret_cast<unsigned char*>(&sig[0]);
  if (i2d_ECDSA_SIG(esig.get(), &p) != der_len) {
    return false;
  }
  return true;
}

/// pem_sign_with makes the token's signature with a prepared signing context
/// for `pkey` (RSA bytes, or r || s for ECDSA).
inline signing_result pem_sign_with(EVP_MD_CTX* ctx, const EVP_PKEY* pkey, bool ecdsa,
                                    string_view data) {
  signing_result result;
  result.first = digest_sign(ctx, pkey, data, result.second);
  if (!result.second && ecdsa) {
    result.first = der_to_fixed(pkey, result.first, result.second);
  }
  if (result.second) {
    result.first.clear();
  }
  return result;
}

/// url_digit_value is the 6-bit value of a Base64URL character, -1 for any
/// other byte (independent of the locale and the character set's order).
inline int url_digit_value(char c) noexcept {
  const unsigned u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') {
    return static_cast<int>(u - 'A');
  }
  if (u >= 'a' && u <= 'z') {
    return static_cast<int>(u - 'a') + 26;
  }
  if (u >= '0' && u <= '9') {
    return static_cast<int>(u - '0') + 52;
  }
  return u == '-' ? 62 : u == '_' ? 63 : -1;
}

/// is_canonical_segment tells whether `segment` is the one unpadded Base64URL
/// text of the bytes it decodes to: URL-alphabet characters only, no lone
/// final character, and the unused low bits of the last character zero.
/// Exactly these are the texts that decoding and encoding again gives back.
inline bool is_canonical_segment(string_view segment) noexcept {
  const std::size_t len = segment.length();
  for (std::size_t i = 0; i < len; ++i) {
    if (url_digit_value(segment[i]) < 0) {
      return false;
    }
  }
  switch (len % 4) {
  case 1:
    return false;
  case 2:
    return (url_digit_value(segment[len - 1]) & 0x0f) == 0;
  case 3:
    return (url_digit_value(segment[len - 1]) & 0x03) == 0;
  default:
    return true;
  }
}

/// pem_signature decodes the signature segment into the bytes that OpenSSL
/// verifies (for ECDSA: r || s made DER); false when it cannot be.
inline bool pem_signature(const EVP_PKEY* pkey, bool ecdsa, string_view segment, std::string& sig) {
  // The Base64 decoder is lenient: it drops padding, skips foreign characters
  // at the end and ignores the unused low bits of the last character, so
  // several texts give the same bytes. Only the one canonical (unpadded
  // Base64URL) text of a signature is accepted, as for HMAC, so that a token
  // has exactly one valid spelling.
  if (!is_canonical_segment(segment)) {
    return false;
  }
  sig = base64_uri_decode(segment.data(), segment.length());
  return !ecdsa || fixed_to_der(pkey, sig);
}

/// pem_verify_with checks `sig` (from pem_signature) over `data` with a
/// prepared verifying context (used up).
inline verification_result pem_verify_with(EVP_MD_CTX* ctx, string_view data,
                                           const std::string& sig) {
  EVP_MD_CTX_set_flags(ctx, EVP_MD_CTX_FLAG_FINALISE);
  if (EVP_DigestUpdate(ctx, data.data(), data.length()) != 1 ||
      EVP_DigestVerifyFinal(ctx, bytes(sig), sig.length()) != 1) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  return {true, std::error_code()};
}

/// pem_traits gives the key type a PEMSign instantiation needs.
template <typename Hasher>
struct pem_traits {
  static constexpr bool ecdsa = algorithm_family(Hasher::alg) == alg_family::ecdsa;
  static constexpr int key_type = ecdsa ? EVP_PKEY_EC : EVP_PKEY_RSA;
};

} // namespace detail

// --- HMACSign ------------------------------------------------------------------

template <typename Hasher>
signing_result HMACSign<Hasher>::sign(string_view key, string_view data) {
  if (detail::is_pem_armoured(key)) {
    return {std::string(), AlgorithmErrc::InvalidKeyErr};
  }
  detail::error_queue_guard guard;
  std::string mac;
  const bool computed = detail::hmac_with_key(
      detail::fetched_digest(detail::digest_index_of<Hasher>()), key, data, mac);
  return detail::hmac_signed(computed, mac);
}

template <typename Hasher>
verification_result HMACSign<Hasher>::verify(string_view key, string_view head,
                                             string_view jwt_sign) {
  if (detail::is_pem_armoured(key)) {
    return {false, AlgorithmErrc::InvalidKeyErr};
  }
  detail::error_queue_guard guard;
  std::string mac;
  const bool computed = detail::hmac_with_key(
      detail::fetched_digest(detail::digest_index_of<Hasher>()), key, head, mac);
  return detail::hmac_verified(computed, mac, jwt_sign);
}

inline signing_result HMACSign<algo::NONE>::sign(string_view, string_view) {
  return {std::string(), AlgorithmErrc::NoneAlgorithmUsed};
}

inline verification_result HMACSign<algo::NONE>::verify(string_view, string_view, string_view) {
  return {true, AlgorithmErrc::NoneAlgorithmUsed};
}

// --- PEMSign -------------------------------------------------------------------

template <typename Hasher>
signing_result PEMSign<Hasher>::sign(string_view key, string_view data) {
  detail::error_queue_guard guard;
  std::error_code ec;
  detail::pkey_ptr pkey(load_key(key, ec));
  if (ec) {
    return {std::string(), ec};
  }
  detail::md_ctx_ptr ctx =
      detail::digest_init(pkey.get(), detail::fetched_digest(detail::digest_index_of<Hasher>()),
                          detail::key_use::sign, ec);
  if (ec) {
    return {std::string(), ec};
  }
  return detail::pem_sign_with(ctx.get(), pkey.get(), detail::pem_traits<Hasher>::ecdsa, data);
}

template <typename Hasher>
verification_result PEMSign<Hasher>::verify(string_view key, string_view data,
                                            string_view jwt_sign) {
  detail::error_queue_guard guard;
  detail::pkey_ptr pkey =
      detail::read_pem_key(key, detail::key_use::verify, detail::pem_traits<Hasher>::key_type);
  if (!pkey) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  std::string sig;
  if (!detail::pem_signature(pkey.get(), detail::pem_traits<Hasher>::ecdsa, jwt_sign, sig)) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  std::error_code ec;
  detail::md_ctx_ptr ctx =
      detail::digest_init(pkey.get(), detail::fetched_digest(detail::digest_index_of<Hasher>()),
                          detail::key_use::verify, ec);
  if (ec) {
    return {false, ec};
  }
  return detail::pem_verify_with(ctx.get(), data, sig);
}

template <typename Hasher>
EVP_PKEY* PEMSign<Hasher>::load_key(string_view key, std::error_code& ec) {
  ec.clear();
  detail::error_queue_guard guard;
  detail::pkey_ptr pkey =
      detail::read_pem_key(key, detail::key_use::sign, detail::pem_traits<Hasher>::key_type);
  if (!pkey) {
    ec = AlgorithmErrc::SigningErr;
  }
  return pkey.release();
}

template <typename Hasher>
std::string PEMSign<Hasher>::evp_digest(EVP_PKEY* pkey, string_view data, std::error_code& ec) {
  ec.clear();
  detail::error_queue_guard guard;
  detail::md_ctx_ptr ctx = detail::digest_init(
      pkey, detail::fetched_digest(detail::digest_index_of<Hasher>()), detail::key_use::sign, ec);
  if (ec) {
    return std::string();
  }
  return detail::digest_sign(ctx.get(), pkey, data, ec);
}

template <typename Hasher>
std::string PEMSign<Hasher>::public_key_ser(EVP_PKEY* pkey, string_view sign, std::error_code& ec) {
  ec.clear();
  detail::error_queue_guard guard;
  return detail::der_to_fixed(pkey, sign, ec);
}

template <typename Hasher>
void PEMSign<Hasher>::ECDSA_SIG_get0(const ECDSA_SIG* sig, const BIGNUM** pr, const BIGNUM** ps) {
  ::ECDSA_SIG_get0(sig, pr, ps);
}

template <typename Hasher>
int PEMSign<Hasher>::ECDSA_SIG_set0(ECDSA_SIG* sig, BIGNUM* r, BIGNUM* s) {
  return ::ECDSA_SIG_set0(sig, r, s);
}

} // namespace jwt

#endif // JWT_IMPL_ALGORITHM_IPP
