// jwt/impl/hmac.ipp - HMAC from OpenSSL's SHA-2 digest contexts.
//
// HMAC(K, m) = H((K ^ opad) || H((K ^ ipad) || m)), with K the key padded with
// zeros to the digest's block (or the key's digest, padded, when the key is
// longer than the block). A parsed secret (jwt::key) keeps per digest the two
// contexts that have absorbed the padded key and copies them for each MAC;
// the text path (HMACSign) keys one context on the way.
#ifndef JWT_IMPL_HMAC_IPP
#define JWT_IMPL_HMAC_IPP

#include <cstring>
#include <string>
#include <string_view>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// is_pem_armoured is true for a key that holds the opening line of a PEM
/// block anywhere ("-----BEGIN "), such as a public key's text.
JWT_DECL bool is_pem_armoured(string_view key) noexcept;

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
JWT_DECL hmac_pads make_hmac_pads(const EVP_MD* md, string_view key) noexcept;

/// hmac_mac holds one computed MAC (at most EVP_MAX_MD_SIZE bytes), so that
/// neither signing nor verifying needs the heap for it.
struct hmac_mac {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
};

/// hmac_with_pads computes the raw HMAC of `data` with prepared pads, copying
/// them; false when OpenSSL fails (pads that were not made, no memory).
JWT_DECL bool hmac_with_pads(const hmac_pads& pads, string_view data, hmac_mac& mac);

/// hmac_with_key computes the raw HMAC of `data` under `key` with `md` in one
/// context, keyed on the way; false when OpenSSL fails.
JWT_DECL bool hmac_with_key(const EVP_MD* md, string_view key, string_view data, hmac_mac& mac);

/// hmac_signed turns the outcome of an HMAC into a signing result.
JWT_DECL signing_result hmac_signed(bool computed, const hmac_mac& mac);

/// hmac_verified compares the signature segment with the computed MAC.
JWT_DECL verification_result hmac_verified(bool computed, const hmac_mac& mac, string_view segment);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_HMAC_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_HMAC_IPP_DEFINITIONS
#define JWT_IMPL_HMAC_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool is_pem_armoured(string_view key) noexcept {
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
  // Only the block can hold key bytes (a longer key's digest is shorter than
  // the block); the rest stayed zero. Before OpenSSL answered, size is 0.
  ~hmac_key_block() { OPENSSL_cleanse(bytes, size != 0 ? size : sizeof bytes); }
  hmac_key_block(const hmac_key_block&) = delete;
  hmac_key_block& operator=(const hmac_key_block&) = delete;
};

constexpr unsigned char hmac_inner_pad = 0x36;

constexpr unsigned char hmac_outer_pad = 0x5c;

/// hmac_start makes `ctx` a digest context for `md` that has absorbed the
/// key block XORed with `pad`; false when OpenSSL fails.
JWT_DECL bool hmac_start(EVP_MD_CTX* ctx, const EVP_MD* md, const hmac_key_block& key,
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
  OPENSSL_cleanse(padded, key.size);
  return ok;
}

JWT_DECL hmac_pads make_hmac_pads(const EVP_MD* md, string_view key) noexcept {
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
bool hmac_take_inner(EVP_MD_CTX* ctx, StartOuter start_outer, hmac_mac& mac) {
  unsigned char inner[EVP_MAX_MD_SIZE];
  unsigned int inner_len = 0;
  return EVP_DigestFinal_ex(ctx, inner, &inner_len) == 1 && start_outer() &&
         EVP_DigestUpdate(ctx, inner, inner_len) == 1 &&
         EVP_DigestFinal_ex(ctx, mac.bytes, &mac.size) == 1;
}

JWT_DECL bool hmac_with_pads(const hmac_pads& pads, string_view data, hmac_mac& mac) {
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

JWT_DECL bool hmac_with_key(const EVP_MD* md, string_view key, string_view data, hmac_mac& mac) {
  const hmac_key_block block(md, key);
  md_ctx_ptr ctx(EVP_MD_CTX_new());
  EVP_MD_CTX* c = ctx.get();
  return c != nullptr && hmac_start(c, md, block, hmac_inner_pad) &&
         EVP_DigestUpdate(c, data.data(), data.length()) == 1 &&
         hmac_take_inner(
             c, [&] { return hmac_start(c, md, block, hmac_outer_pad); }, mac);
}

JWT_DECL signing_result hmac_signed(bool computed, const hmac_mac& mac) {
  if (!computed) {
    return {std::string(), AlgorithmErrc::SigningErr};
  }
  return {std::string(reinterpret_cast<const char*>(mac.bytes), mac.size), std::error_code()};
}

JWT_DECL verification_result hmac_verified(bool computed, const hmac_mac& mac,
                                           string_view segment) {
  if (!computed) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  // The segment is compared as text with the canonical encoding of the MAC
  // (written on the stack), never decoded: any other spelling of the same
  // bytes (padding, low bits set in the last character, the standard
  // alphabet) is a different text and fails. Its length is public (it
  // follows from the digest), so only the comparison of the characters must
  // not depend on where they differ.
  char encoded[b64url_size(EVP_MAX_MD_SIZE)];
  const std::size_t length =
      static_cast<std::size_t>(b64url_write(mac.bytes, mac.size, encoded) - encoded);
  const bool same =
      length == segment.length() && CRYPTO_memcmp(encoded, segment.data(), length) == 0;
  return {same, std::error_code()};
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_HMAC_IPP_DEFINITIONS
#endif
