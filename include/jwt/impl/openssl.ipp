// jwt/impl/openssl.ipp - definitions of the deleters and the error-queue guard.
#ifndef JWT_IMPL_OPENSSL_IPP
#define JWT_IMPL_OPENSSL_IPP

#include <openssl/err.h>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

// bytes is a cast: inline in both modes.
inline const unsigned char* bytes(string_view text) noexcept {
  return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_OPENSSL_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_OPENSSL_IPP_DEFINITIONS
#define JWT_IMPL_OPENSSL_IPP_DEFINITIONS

namespace jwt {

JWT_DECL void bio_deletor(BIO* ptr) noexcept {
  BIO_free_all(ptr);
}

JWT_DECL void ev_pkey_deletor(EVP_PKEY* ptr) noexcept {
  EVP_PKEY_free(ptr);
}

JWT_DECL void evp_md_ctx_deletor(EVP_MD_CTX* ptr) noexcept {
  EVP_MD_CTX_free(ptr);
}

JWT_DECL void ec_sig_deletor(ECDSA_SIG* ptr) noexcept {
  ECDSA_SIG_free(ptr);
}

JWT_DECL void evp_md_deletor(EVP_MD* ptr) noexcept {
  EVP_MD_free(ptr);
}

JWT_DECL void ossl_decoder_ctx_deletor(OSSL_DECODER_CTX* ptr) noexcept {
  OSSL_DECODER_CTX_free(ptr);
}

JWT_DECL void bn_deletor(BIGNUM* ptr) noexcept {
  BN_free(ptr);
}

JWT_DECL void bn_clear_deletor(BIGNUM* ptr) noexcept {
  BN_clear_free(ptr);
}

JWT_DECL void bn_ctx_deletor(BN_CTX* ptr) noexcept {
  BN_CTX_free(ptr);
}

JWT_DECL void ossl_param_bld_deletor(OSSL_PARAM_BLD* ptr) noexcept {
  OSSL_PARAM_BLD_free(ptr);
}

JWT_DECL void ossl_param_deletor(OSSL_PARAM* ptr) noexcept {
  OSSL_PARAM_free(ptr);
}

JWT_DECL void evp_pkey_ctx_deletor(EVP_PKEY_CTX* ptr) noexcept {
  EVP_PKEY_CTX_free(ptr);
}

JWT_DECL void x509_deletor(X509* ptr) noexcept {
  X509_free(ptr);
}

namespace detail {

// ERR_set_mark on an empty queue sets no mark; ERR_pop_to_mark then empties
// the queue, which is again the state it was found in.
JWT_DECL error_queue_guard::error_queue_guard() noexcept {
  ERR_set_mark();
}

JWT_DECL error_queue_guard::~error_queue_guard() {
  ERR_pop_to_mark();
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_OPENSSL_IPP_DEFINITIONS
#endif
