// jwt/impl/signers.ipp - definitions of HMACSign and PEMSign, and the
// table of text signers by algorithm.
//
// A text signer makes the one-algorithm key of its key text (detail::key_for,
// impl/key.ipp) and signs or verifies with it: jwt::key is the one object
// that signs and verifies, and the shims here only give it the function
// pointer form that the table (detail::text_signers) holds. Included at the
// end of jwt/key.hpp, after the key.
#ifndef JWT_IMPL_SIGNERS_IPP
#define JWT_IMPL_SIGNERS_IPP

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// row_of is the table row of a selector's algorithm.
template <typename Hasher>
constexpr const algorithm_info& row_of() noexcept {
  return *algorithm_row(Hasher::alg);
}

/// sign_with_text signs `data` with the one-algorithm key of `text` for `row`.
JWT_DECL signing_result sign_with_text(const algorithm_info& row, string_view text,
                                       string_view data);

/// verify_with_text checks `segment` over `data` with the one-algorithm key
/// of `text` for `row`.
JWT_DECL verification_result verify_with_text(const algorithm_info& row, string_view text,
                                              string_view data, string_view segment);

} // namespace detail

// --- HMACSign ------------------------------------------------------------------

template <typename Hasher>
signing_result HMACSign<Hasher>::sign(string_view key, string_view data) {
  return detail::sign_with_text(detail::row_of<Hasher>(), key, data);
}

template <typename Hasher>
verification_result HMACSign<Hasher>::verify(string_view key, string_view head,
                                             string_view jwt_sign) {
  return detail::verify_with_text(detail::row_of<Hasher>(), key, head, jwt_sign);
}

// --- PEMSign -------------------------------------------------------------------

template <typename Hasher>
signing_result PEMSign<Hasher>::sign(string_view key, string_view data) {
  return detail::sign_with_text(detail::row_of<Hasher>(), key, data);
}

template <typename Hasher>
verification_result PEMSign<Hasher>::verify(string_view key, string_view data,
                                            string_view jwt_sign) {
  return detail::verify_with_text(detail::row_of<Hasher>(), key, data, jwt_sign);
}

template <typename Hasher>
EVP_PKEY* PEMSign<Hasher>::load_key(string_view key, std::error_code& ec) {
  ec.clear();
  detail::error_queue_guard guard;
  return detail::read_key_for(detail::row_of<Hasher>(), key, detail::key_use::sign, ec).release();
}

template <typename Hasher>
std::string PEMSign<Hasher>::evp_digest(EVP_PKEY* pkey, string_view data, std::error_code& ec) {
  ec.clear();
  detail::error_queue_guard guard;
  detail::md_ctx_ptr ctx =
      detail::digest_init_for(pkey, detail::row_of<Hasher>(), detail::key_use::sign, ec);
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

/// text_signer_for returns the text-path signer of `alg`; null for UNKN, TERM
/// and any value outside the enumeration.
JWT_DECL const text_signer* text_signer_for(algorithm alg) noexcept;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_SIGNERS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_SIGNERS_IPP_DEFINITIONS
#define JWT_IMPL_SIGNERS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL signing_result sign_with_text(const algorithm_info& row, string_view text,
                                       string_view data) {
  std::error_code ec;
  const text_key key = key_for(row, text, key_use::sign, ec);
  return ec ? signing_result{std::string(), ec} : key.get().sign(row.alg, data);
}

JWT_DECL verification_result verify_with_text(const algorithm_info& row, string_view text,
                                              string_view data, string_view segment) {
  std::error_code ec;
  const text_key key = key_for(row, text, key_use::verify, ec);
  return ec ? verification_result{false, ec} : key.get().verify(row.alg, data, segment);
}

} // namespace detail

JWT_DECL signing_result HMACSign<algo::NONE>::sign(string_view, string_view) {
  return {std::string(), AlgorithmErrc::NoneAlgorithmUsed};
}

JWT_DECL verification_result HMACSign<algo::NONE>::verify(string_view, string_view, string_view) {
  return {true, AlgorithmErrc::NoneAlgorithmUsed};
}

namespace detail {

/// text_signer_of<A> picks the signer class of A's family.
template <algorithm A>
constexpr text_signer text_signer_of() noexcept {
  using selector = digest_selector<A>;
  constexpr alg_family family = algorithm_family(A);
  static_assert(family == alg_family::none || family == alg_family::hmac ||
                    family == alg_family::rsa || family == alg_family::ecdsa ||
                    family == alg_family::rsa_pss || family == alg_family::eddsa,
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

JWT_DECL const text_signer* text_signer_for(algorithm alg) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  return row != nullptr ? &text_signers[static_cast<std::size_t>(row - algorithm_table)] : nullptr;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_SIGNERS_IPP_DEFINITIONS
#endif
