// jwt/openssl.hpp - owning pointers for the OpenSSL objects the library uses,
// and the guard that keeps OpenSSL's error queue as the caller left it.
//
// Every OpenSSL object the library makes lives in one of these
// std::unique_ptr aliases, whose deleter releases it with the matching
// OpenSSL call and ignores null. They are public so that an object the
// library hands over (PEMSign<...>::load_key returns an EVP_PKEY the caller
// owns) has an owner type at once:
//
//   const jwt::pkey_ptr key(jwt::PEMSign<jwt::algo::RS256>::load_key(pem_text, ec));
#ifndef JWT_OPENSSL_HPP
#define JWT_OPENSSL_HPP

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <jwt/config.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// The deleters: each releases one kind of OpenSSL object and ignores null.
/// bio_deletor frees a whole BIO chain (BIO_free_all).
JWT_DECL void bio_deletor(BIO* ptr) noexcept;
/// ev_pkey_deletor releases an EVP_PKEY (EVP_PKEY_free).
JWT_DECL void ev_pkey_deletor(EVP_PKEY* ptr) noexcept;
/// evp_md_ctx_deletor releases a digest or digest-signing context (EVP_MD_CTX_free).
JWT_DECL void evp_md_ctx_deletor(EVP_MD_CTX* ptr) noexcept;
/// ec_sig_deletor releases an ECDSA_SIG and its two numbers (ECDSA_SIG_free).
JWT_DECL void ec_sig_deletor(ECDSA_SIG* ptr) noexcept;
/// evp_md_deletor releases a fetched digest (EVP_MD_free).
JWT_DECL void evp_md_deletor(EVP_MD* ptr) noexcept;
/// ossl_decoder_ctx_deletor releases a key decoder (OSSL_DECODER_CTX_free).
JWT_DECL void ossl_decoder_ctx_deletor(OSSL_DECODER_CTX* ptr) noexcept;
/// bn_deletor releases a big number (BN_free).
JWT_DECL void bn_deletor(BIGNUM* ptr) noexcept;
/// bn_clear_deletor wipes and releases a big number (BN_clear_free).
JWT_DECL void bn_clear_deletor(BIGNUM* ptr) noexcept;
/// bn_ctx_deletor releases a big-number work context (BN_CTX_free).
JWT_DECL void bn_ctx_deletor(BN_CTX* ptr) noexcept;
/// ossl_param_bld_deletor releases a parameter builder (OSSL_PARAM_BLD_free).
JWT_DECL void ossl_param_bld_deletor(OSSL_PARAM_BLD* ptr) noexcept;
/// ossl_param_deletor releases a built parameter array (OSSL_PARAM_free).
JWT_DECL void ossl_param_deletor(OSSL_PARAM* ptr) noexcept;
/// evp_pkey_ctx_deletor releases a key operation context (EVP_PKEY_CTX_free).
JWT_DECL void evp_pkey_ctx_deletor(EVP_PKEY_CTX* ptr) noexcept;
/// x509_deletor releases a certificate (X509_free).
JWT_DECL void x509_deletor(X509* ptr) noexcept;

/// deleter_for turns one of the deleter functions into a stateless deleter
/// type, so that an owning pointer is as small as a raw one.
template <typename T, void (*Free)(T*) noexcept>
struct deleter_for {
  /// The call operator releases `ptr` with the deleter function.
  void operator()(T* ptr) const noexcept { Free(ptr); }
};

/// bio_ptr owns a BIO chain.
using bio_ptr = std::unique_ptr<BIO, deleter_for<BIO, bio_deletor>>;
/// pkey_ptr owns a key (EVP_PKEY).
using pkey_ptr = std::unique_ptr<EVP_PKEY, deleter_for<EVP_PKEY, ev_pkey_deletor>>;
/// md_ctx_ptr owns a digest, digest-signing or digest-verifying context.
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, deleter_for<EVP_MD_CTX, evp_md_ctx_deletor>>;
/// ec_sig_ptr owns an ECDSA signature (r, s).
using ec_sig_ptr = std::unique_ptr<ECDSA_SIG, deleter_for<ECDSA_SIG, ec_sig_deletor>>;
/// md_ptr owns a fetched digest (EVP_MD_fetch).
using md_ptr = std::unique_ptr<EVP_MD, deleter_for<EVP_MD, evp_md_deletor>>;
/// decoder_ctx_ptr owns a key decoder context.
using decoder_ctx_ptr =
    std::unique_ptr<OSSL_DECODER_CTX, deleter_for<OSSL_DECODER_CTX, ossl_decoder_ctx_deletor>>;
/// bn_ptr owns a big number.
using bn_ptr = std::unique_ptr<BIGNUM, deleter_for<BIGNUM, bn_deletor>>;
/// secret_bn_ptr owns a big number that is part of a private key: wiped when freed.
using secret_bn_ptr = std::unique_ptr<BIGNUM, deleter_for<BIGNUM, bn_clear_deletor>>;
/// bn_ctx_ptr owns a big-number work context.
using bn_ctx_ptr = std::unique_ptr<BN_CTX, deleter_for<BN_CTX, bn_ctx_deletor>>;
/// param_bld_ptr owns a parameter builder.
using param_bld_ptr =
    std::unique_ptr<OSSL_PARAM_BLD, deleter_for<OSSL_PARAM_BLD, ossl_param_bld_deletor>>;
/// params_ptr owns a parameter array made by a builder.
using params_ptr = std::unique_ptr<OSSL_PARAM, deleter_for<OSSL_PARAM, ossl_param_deletor>>;
/// pkey_ctx_ptr owns a key operation context (key building, key checks).
using pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, deleter_for<EVP_PKEY_CTX, evp_pkey_ctx_deletor>>;
/// x509_ptr owns a certificate.
using x509_ptr = std::unique_ptr<X509, deleter_for<X509, x509_deletor>>;

namespace detail {

// The names the library's own code has always used for the owners.
using jwt::bio_ptr;
using jwt::bn_ctx_ptr;
using jwt::bn_ptr;
using jwt::decoder_ctx_ptr;
using jwt::deleter_for;
using jwt::ec_sig_ptr;
using jwt::md_ctx_ptr;
using jwt::md_ptr;
using jwt::param_bld_ptr;
using jwt::params_ptr;
using jwt::pkey_ctx_ptr;
using jwt::pkey_ptr;
using jwt::secret_bn_ptr;
using jwt::x509_ptr;

/// error_queue_guard keeps OpenSSL's per-thread error queue as it was found:
/// ERR_set_mark on construction, ERR_pop_to_mark on destruction.
class error_queue_guard {
 public:
  error_queue_guard() noexcept;
  ~error_queue_guard();
  error_queue_guard(const error_queue_guard&) = delete;
  error_queue_guard& operator=(const error_queue_guard&) = delete;
};

/// bytes views the characters of `text` as the unsigned bytes OpenSSL reads.
const unsigned char* bytes(string_view text) noexcept;

} // namespace detail
} // namespace jwt

#include <jwt/impl/openssl.ipp>

#endif // JWT_OPENSSL_HPP
