// jwt/impl/rsa_ecdsa.ipp - the signing and verifying steps of the asymmetric
// algorithms (RSASSA-PKCS1-v1_5, RSASSA-PSS, ECDSA, EdDSA) over a parsed key
// and a prepared digest-signing or -verifying context, and the conversion
// between OpenSSL's DER ECDSA signatures and the fixed-width r || s of a
// token.
#ifndef JWT_IMPL_RSA_ECDSA_IPP
#define JWT_IMPL_RSA_ECDSA_IPP

#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// ecdsa_width is the width in bytes of r and of s for an EC key: the byte
/// length of its group's order (the P1363 width; for P-256, P-384 and P-521
/// the same as that of the field, 32, 48 and 66). 0 for a key without a group.
JWT_DECL std::size_t ecdsa_width(const EVP_PKEY* pkey) noexcept;

/// digest_init prepares a digest-signing (`use` sign) or -verifying context
/// for `pkey` and `md`; null with `ec` set (SigningErr / VerificationErr) when
/// OpenSSL refuses. With `pss`, RSASSA-PSS with MGF1 over `md` and a salt as
/// long as `md`; with a null `md` and not `pss`, a context for EdDSA, which
/// hashes nothing beforehand.
JWT_DECL md_ctx_ptr digest_init(EVP_PKEY* pkey, const EVP_MD* md, key_use use, std::error_code& ec,
                                bool pss = false);

/// digest_init_in prepares the context of digest_init through a library
/// context and property query (EVP_DigestSignInit_ex / EVP_DigestVerifyInit_ex),
/// the digest named by `md_name` (null for EdDSA) and fetched there.
JWT_DECL md_ctx_ptr digest_init_in(EVP_PKEY* pkey, const char* md_name, OSSL_LIB_CTX* libctx,
                                   const char* properties, key_use use, std::error_code& ec,
                                   bool pss = false);

/// digest_copy copies a prepared context for one operation; null with `ec`
/// set when OpenSSL cannot copy it.
JWT_DECL md_ctx_ptr digest_copy(const EVP_MD_CTX* prepared, key_use use, std::error_code& ec);

/// digest_sign runs `data` through a prepared signing context for `pkey`
/// (used up) and returns the signature as OpenSSL makes it.
JWT_DECL std::string digest_sign(EVP_MD_CTX* ctx, const EVP_PKEY* pkey, string_view data,
                                 std::error_code& ec);

/// der_to_fixed turns a DER ECDSA signature into r || s, each half as wide as
/// the key's order, numbers right-aligned.
JWT_DECL std::string der_to_fixed(const EVP_PKEY* pkey, string_view der, std::error_code& ec);

/// fixed_to_der turns r || s (as decoded from the token) into the DER form
/// that OpenSSL verifies, in place; false when `sig` is not exactly twice the
/// key's width or cannot be encoded.
JWT_DECL bool fixed_to_der(const EVP_PKEY* pkey, std::string& sig);

/// pem_sign_with makes the token's signature with a prepared signing context
/// for `pkey` (RSA and EdDSA bytes, or r || s for ECDSA).
JWT_DECL signing_result pem_sign_with(EVP_MD_CTX* ctx, const EVP_PKEY* pkey, alg_family family,
                                      string_view data);

/// pem_signature decodes the signature segment into the bytes that OpenSSL
/// verifies (for ECDSA: r || s made DER); false when it cannot be, or when an
/// RSA or EdDSA signature is not exactly as long as the key's signatures
/// (OpenSSL's RSASSA-PSS verifier would take a shorter one as if it had
/// leading zero bytes).
JWT_DECL bool pem_signature(const EVP_PKEY* pkey, alg_family family, string_view segment,
                            std::string& sig);

/// pem_verify_with checks `sig` (from pem_signature) over `data` with a
/// prepared verifying context (used up).
JWT_DECL verification_result pem_verify_with(EVP_MD_CTX* ctx, alg_family family, string_view data,
                                             const std::string& sig);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_RSA_ECDSA_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_RSA_ECDSA_IPP_DEFINITIONS
#define JWT_IMPL_RSA_ECDSA_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL std::size_t ecdsa_width(const EVP_PKEY* pkey) noexcept {
  const int bits = EVP_PKEY_get_bits(pkey);
  return bits > 0 ? (static_cast<std::size_t>(bits) + 7) / 8 : 0;
}

JWT_DECL md_ctx_ptr new_md_ctx() {
  md_ctx_ptr ctx(EVP_MD_CTX_new());
  if (!ctx) {
    throw MemoryAllocationException("EVP_MD_CTX_create failed");
  }
  return ctx;
}

/// set_pss_params makes the context of `pctx` RSASSA-PSS with MGF1 over the
/// digest `md_name` and a salt as long as the digest.
JWT_DECL bool set_pss_params(EVP_PKEY_CTX* pctx, const char* md_name) noexcept {
  // One call with the provider's parameters: each EVP_PKEY_CTX_set_rsa_*
  // call goes through OpenSSL's control-to-parameter translation, which
  // cost about 10k instructions per context (a tenth of making a jwt::key
  // of an RSA key, which prepares three PS* contexts); the verdicts for
  // RSA-PSS keys with their own restrictions are the same.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_SIGNATURE_PARAM_PAD_MODE,
                                       const_cast<char*>(OSSL_PKEY_RSA_PAD_MODE_PSS), 0),
      OSSL_PARAM_construct_utf8_string(OSSL_SIGNATURE_PARAM_MGF1_DIGEST, const_cast<char*>(md_name),
                                       0),
      OSSL_PARAM_construct_utf8_string(OSSL_SIGNATURE_PARAM_PSS_SALTLEN,
                                       const_cast<char*>(OSSL_PKEY_RSA_PSS_SALT_LEN_DIGEST), 0),
      OSSL_PARAM_construct_end()};
  if (md_name == nullptr) {
    return false;
  }
  if (EVP_PKEY_CTX_set_params(pctx, params) == 1) {
    return true;
  }
  // A key of an engine has a context of the engine's methods, which takes the
  // settings through the controls only, the MGF1 digest as a digest object.
  const EVP_MD* mgf1 = EVP_get_digestbyname(md_name);
  return mgf1 != nullptr && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, mgf1) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1;
}

/// is_eddsa_key is true for an Ed25519 or Ed448 key.
JWT_DECL bool is_eddsa_key(const EVP_PKEY* pkey) noexcept {
  return EVP_PKEY_get_id(pkey) == EVP_PKEY_ED25519 || EVP_PKEY_get_id(pkey) == EVP_PKEY_ED448;
}

JWT_DECL md_ctx_ptr digest_init(EVP_PKEY* pkey, const EVP_MD* md, key_use use, std::error_code& ec,
                                bool pss) {
  md_ctx_ptr ctx = new_md_ctx();
  EVP_PKEY_CTX* pctx = nullptr; // owned by ctx
  const bool eddsa = md == nullptr && !pss && is_eddsa_key(pkey);
  int ok = md == nullptr && !eddsa ? 0
           : use == key_use::sign  ? EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, pkey)
                                   : EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, pkey);
  if (ok == 1 && pss) {
    ok = set_pss_params(pctx, EVP_MD_get0_name(md)) ? 1 : 0;
  }
  if (ok != 1) {
    ec = use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
    ctx.reset();
  }
  return ctx;
}

JWT_DECL md_ctx_ptr digest_init_in(EVP_PKEY* pkey, const char* md_name, OSSL_LIB_CTX* libctx,
                                   const char* properties, key_use use, std::error_code& ec,
                                   bool pss) {
  md_ctx_ptr ctx = new_md_ctx();
  EVP_PKEY_CTX* pctx = nullptr; // owned by ctx
  const bool eddsa = md_name == nullptr && !pss && is_eddsa_key(pkey);
  int ok =
      md_name == nullptr && !eddsa ? 0
      : use == key_use::sign
          ? EVP_DigestSignInit_ex(ctx.get(), &pctx, md_name, libctx, properties, pkey, nullptr)
          : EVP_DigestVerifyInit_ex(ctx.get(), &pctx, md_name, libctx, properties, pkey, nullptr);
  if (ok == 1 && pss) {
    ok = set_pss_params(pctx, md_name) ? 1 : 0;
  }
  if (ok != 1) {
    ec = use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
    ctx.reset();
  }
  return ctx;
}

JWT_DECL md_ctx_ptr digest_copy(const EVP_MD_CTX* prepared, key_use use, std::error_code& ec) {
  md_ctx_ptr ctx = new_md_ctx();
  if (prepared == nullptr || EVP_MD_CTX_copy_ex(ctx.get(), prepared) != 1) {
    ec = use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
    ctx.reset();
  }
  return ctx;
}

/// eddsa_sign signs `data` with a prepared EdDSA context (one pass: EdDSA
/// takes the whole message at once).
JWT_DECL std::string eddsa_sign(EVP_MD_CTX* ctx, const EVP_PKEY* pkey, string_view data,
                                std::error_code& ec) {
  std::string sig;
  const int most = EVP_PKEY_get_size(pkey);
  if (most <= 0) {
    ec = AlgorithmErrc::SigningErr;
    return sig;
  }
  sig.resize(static_cast<std::size_t>(most));
  std::size_t len = sig.size();
  if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(&sig[0]), &len, bytes(data),
                     data.length()) != 1 ||
      len != sig.size()) {
    ec = AlgorithmErrc::SigningErr;
    sig.clear();
  }
  return sig;
}

JWT_DECL std::string digest_sign(EVP_MD_CTX* ctx, const EVP_PKEY* pkey, string_view data,
                                 std::error_code& ec) {
  if (is_eddsa_key(pkey)) {
    return eddsa_sign(ctx, pkey, data, ec);
  }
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

JWT_DECL std::string der_to_fixed(const EVP_PKEY* pkey, string_view der, std::error_code& ec) {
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

JWT_DECL bool fixed_to_der(const EVP_PKEY* pkey, std::string& sig) {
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

JWT_DECL signing_result pem_sign_with(EVP_MD_CTX* ctx, const EVP_PKEY* pkey, alg_family family,
                                      string_view data) {
  signing_result result;
  result.first = digest_sign(ctx, pkey, data, result.second);
  if (!result.second && family == alg_family::ecdsa) {
    result.first = der_to_fixed(pkey, result.first, result.second);
  }
  if (result.second) {
    result.first.clear();
  }
  return result;
}

JWT_DECL bool pem_signature(const EVP_PKEY* pkey, alg_family family, string_view segment,
                            std::string& sig) {
  // The Base64 decoder is lenient: it drops padding, skips foreign characters
  // at the end and ignores the unused low bits of the last character, so
  // several texts give the same bytes. Only the one canonical (unpadded
  // Base64URL) text of a signature is accepted, as for HMAC, so that a token
  // has exactly one valid spelling.
  if (!is_canonical_base64url(segment.data(), segment.length())) {
    return false;
  }
  sig = base64_uri_decode(segment.data(), segment.length());
  if (family == alg_family::ecdsa) {
    return fixed_to_der(pkey, sig);
  }
  const int size = EVP_PKEY_get_size(pkey);
  return size > 0 && sig.length() == static_cast<std::size_t>(size);
}

JWT_DECL verification_result pem_verify_with(EVP_MD_CTX* ctx, alg_family family, string_view data,
                                             const std::string& sig) {
  if (family == alg_family::eddsa) {
    if (EVP_DigestVerify(ctx, bytes(sig), sig.length(), bytes(data), data.length()) != 1) {
      return {false, AlgorithmErrc::VerificationErr};
    }
    return {true, std::error_code()};
  }
  EVP_MD_CTX_set_flags(ctx, EVP_MD_CTX_FLAG_FINALISE);
  if (EVP_DigestUpdate(ctx, data.data(), data.length()) != 1 ||
      EVP_DigestVerifyFinal(ctx, bytes(sig), sig.length()) != 1) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  return {true, std::error_code()};
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_RSA_ECDSA_IPP_DEFINITIONS
#endif
