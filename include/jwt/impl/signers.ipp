// jwt/impl/signers.ipp - inline definitions of HMACSign and PEMSign, the
// digests they fetch, and the table of text-path signers by algorithm.
//
// The signing and verifying steps live in hmac.ipp and rsa_ecdsa.ipp, written
// once over OpenSSL objects the caller already has; the signers here read
// the key text (pem_key.ipp) and then run those steps. jwt::key (key.ipp)
// runs the same steps with the objects it prepared once.
#ifndef JWT_IMPL_SIGNERS_IPP
#define JWT_IMPL_SIGNERS_IPP

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace jwt {
namespace detail {

// --- Digests fetched once ----------------------------------------------------
// Function-local statics: made on first use (thread-safe), never changed, and
// released at exit (before OpenSSL's own exit handler, which was registered
// when the first of them initialised OpenSSL). Null when OpenSSL's default
// library context does not offer the digest; every operation then fails
// with its error code.

/// digest_name is the OpenSSL name of a digest by its index (digest_index).
inline const char* digest_name(std::size_t index) noexcept {
  static constexpr const char* names[digest_count] = {"SHA256", "SHA384", "SHA512"};
  return names[index < digest_count ? index : digest_count - 1];
}

/// fetched_digest returns the digest of an index (digest_index), fetched once.
inline const EVP_MD* fetched_digest(std::size_t index) noexcept {
  static const md_ptr digests[digest_count] = {
      md_ptr(EVP_MD_fetch(nullptr, digest_name(0), nullptr)),
      md_ptr(EVP_MD_fetch(nullptr, digest_name(1), nullptr)),
      md_ptr(EVP_MD_fetch(nullptr, digest_name(2), nullptr)),
  };
  return digests[index < digest_count ? index : digest_count - 1].get();
}

/// fetched_digest returns the digest of an algorithm's row, fetched once.
inline const EVP_MD* fetched_digest(alg_digest digest) noexcept {
  return fetched_digest(digest_index(digest));
}

/// row_of is the table row of a selector's algorithm.
template <typename Hasher>
constexpr const algorithm_info& row_of() noexcept {
  return *algorithm_row(Hasher::alg);
}

/// signer_traits gives what a signer instantiation selects on, from its row.
template <typename Hasher>
struct signer_traits {
  static constexpr bool ecdsa = row_of<Hasher>().family == alg_family::ecdsa;
  static constexpr int key_type = row_of<Hasher>().key_type;
  static const EVP_MD* digest() noexcept { return fetched_digest(row_of<Hasher>().digest); }
};

} // namespace detail

// --- HMACSign ------------------------------------------------------------------

template <typename Hasher>
signing_result HMACSign<Hasher>::sign(string_view key, string_view data) {
  if (detail::is_pem_armoured(key)) {
    return {std::string(), AlgorithmErrc::InvalidKeyErr};
  }
  if (key.length() == 0) {
    return {std::string(), AlgorithmErrc::KeyNotFoundErr};
  }
  detail::error_queue_guard guard;
  std::string mac;
  const bool computed =
      detail::hmac_with_key(detail::signer_traits<Hasher>::digest(), key, data, mac);
  return detail::hmac_signed(computed, mac);
}

template <typename Hasher>
verification_result HMACSign<Hasher>::verify(string_view key, string_view head,
                                             string_view jwt_sign) {
  if (detail::is_pem_armoured(key)) {
    return {false, AlgorithmErrc::InvalidKeyErr};
  }
  if (key.length() == 0) {
    return {false, AlgorithmErrc::KeyNotFoundErr};
  }
  detail::error_queue_guard guard;
  std::string mac;
  const bool computed =
      detail::hmac_with_key(detail::signer_traits<Hasher>::digest(), key, head, mac);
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
  detail::md_ctx_ptr ctx = detail::digest_init(pkey.get(), detail::signer_traits<Hasher>::digest(),
                                               detail::key_use::sign, ec);
  if (ec) {
    return {std::string(), ec};
  }
  return detail::pem_sign_with(ctx.get(), pkey.get(), detail::signer_traits<Hasher>::ecdsa, data);
}

template <typename Hasher>
verification_result PEMSign<Hasher>::verify(string_view key, string_view data,
                                            string_view jwt_sign) {
  detail::error_queue_guard guard;
  detail::pkey_ptr pkey =
      detail::read_pem_key(key, detail::key_use::verify, detail::signer_traits<Hasher>::key_type);
  if (!pkey) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  std::string sig;
  if (!detail::pem_signature(pkey.get(), detail::signer_traits<Hasher>::ecdsa, jwt_sign, sig)) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  std::error_code ec;
  detail::md_ctx_ptr ctx = detail::digest_init(pkey.get(), detail::signer_traits<Hasher>::digest(),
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
      detail::read_pem_key(key, detail::key_use::sign, detail::signer_traits<Hasher>::key_type);
  if (!pkey) {
    ec = AlgorithmErrc::SigningErr;
  }
  return pkey.release();
}

template <typename Hasher>
std::string PEMSign<Hasher>::evp_digest(EVP_PKEY* pkey, string_view data, std::error_code& ec) {
  ec.clear();
  detail::error_queue_guard guard;
  detail::md_ctx_ptr ctx =
      detail::digest_init(pkey, detail::signer_traits<Hasher>::digest(), detail::key_use::sign, ec);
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

// --- The text-path signers by algorithm ----------------------------------------

namespace detail {

/// text_signer is the text-path signer and verifier of one algorithm.
struct text_signer {
  signing_result (*sign)(string_view key, string_view data);
  verification_result (*verify)(string_view key, string_view head, string_view jwt_sign);
};

/// text_signer_of<A> picks the signer class of A's family.
template <algorithm A>
constexpr text_signer text_signer_of() noexcept {
  using selector = digest_selector<A>;
  constexpr alg_family family = algorithm_family(A);
  static_assert(family == alg_family::none || family == alg_family::hmac ||
                    family == alg_family::rsa || family == alg_family::ecdsa,
                "a new family needs its signer class here");
  if constexpr (family == alg_family::none) {
    return {&HMACSign<algo::NONE>::sign, &HMACSign<algo::NONE>::verify};
  } else if constexpr (family == alg_family::hmac) {
    return {&HMACSign<selector>::sign, &HMACSign<selector>::verify};
  } else {
    return {&PEMSign<selector>::sign, &PEMSign<selector>::verify};
  }
}

template <std::size_t... I>
constexpr std::array<text_signer, sizeof...(I)> make_text_signers(std::index_sequence<I...>) {
  return {{text_signer_of<algorithm_table[I].alg>()...}};
}

/// text_signers holds the text-path signer of every row of algorithm_table,
/// in the table's order.
inline constexpr std::array<text_signer, sizeof algorithm_table / sizeof algorithm_table[0]>
    text_signers = make_text_signers(
        std::make_index_sequence<sizeof algorithm_table / sizeof algorithm_table[0]>{});

/// text_signer_for returns the text-path signer of `alg`; null for UNKN, TERM
/// and any value outside the enumeration.
inline const text_signer* text_signer_for(algorithm alg) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  return row != nullptr ? &text_signers[static_cast<std::size_t>(row - algorithm_table)] : nullptr;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_SIGNERS_IPP
