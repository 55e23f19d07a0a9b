// jwt/impl/algorithm.ipp - inline definitions of the signers and verifiers.
#ifndef JWT_IMPL_ALGORITHM_IPP
#define JWT_IMPL_ALGORITHM_IPP

#include <openssl/err.h>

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
inline void evp_mac_deletor(EVP_MAC* ptr) noexcept {
  EVP_MAC_free(ptr);
}
inline void evp_mac_ctx_deletor(EVP_MAC_CTX* ptr) noexcept {
  EVP_MAC_CTX_free(ptr);
}
inline void ossl_decoder_ctx_deletor(OSSL_DECODER_CTX* ptr) noexcept {
  OSSL_DECODER_CTX_free(ptr);
}
inline void bn_deletor(BIGNUM* ptr) noexcept {
  BN_free(ptr);
}

namespace detail {

inline error_queue_guard::error_queue_guard() noexcept {
  ERR_set_mark();
}
inline error_queue_guard::~error_queue_guard() {
  ERR_pop_to_mark();
}

} // namespace detail

template <typename Hasher>
signing_result HMACSign<Hasher>::sign(string_view, string_view) {
  return {std::string(), AlgorithmErrc::SigningErr};
}

template <typename Hasher>
verification_result HMACSign<Hasher>::verify(string_view, string_view, string_view) {
  return {false, AlgorithmErrc::VerificationErr};
}

inline signing_result HMACSign<algo::NONE>::sign(string_view, string_view) {
  return {std::string(), AlgorithmErrc::NoneAlgorithmUsed};
}

inline verification_result HMACSign<algo::NONE>::verify(string_view, string_view, string_view) {
  return {true, AlgorithmErrc::NoneAlgorithmUsed};
}

template <typename Hasher>
signing_result PEMSign<Hasher>::sign(string_view, string_view) {
  return {std::string(), AlgorithmErrc::SigningErr};
}

template <typename Hasher>
verification_result PEMSign<Hasher>::verify(string_view, string_view, string_view) {
  return {false, AlgorithmErrc::VerificationErr};
}

template <typename Hasher>
EVP_PKEY* PEMSign<Hasher>::load_key(string_view, std::error_code& ec) {
  ec = AlgorithmErrc::SigningErr;
  return nullptr;
}

template <typename Hasher>
std::string PEMSign<Hasher>::evp_digest(EVP_PKEY*, string_view, std::error_code& ec) {
  ec = AlgorithmErrc::SigningErr;
  return std::string();
}

template <typename Hasher>
std::string PEMSign<Hasher>::public_key_ser(EVP_PKEY*, string_view, std::error_code& ec) {
  ec = AlgorithmErrc::SigningErr;
  return std::string();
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
