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

// --- Key and algorithm -------------------------------------------------------

/// key_fit tells how a key that was read fits an algorithm: it is a key of
/// the algorithm's family that the algorithm takes; a key of another family,
/// or one whose curve or parameters OpenSSL does not tell (an EC key with
/// explicit parameters, or memory ran out), refused as no key (SigningErr /
/// VerificationErr); or a key of the family that the algorithm does not take
/// (InvalidKeyErr): an EC key on another named curve, an Edwards key on the
/// other curve, an RSA-PSS key whose parameter restrictions exclude the
/// algorithm.
enum class key_fit { fits, other_family, invalid };

/// ec_curve_nid is the NID of an EC key's named curve; NID_undef for a key
/// with explicit parameters.
inline int ec_curve_nid(const EVP_PKEY* pkey) noexcept {
  char name[64];
  std::size_t len = 0;
  if (EVP_PKEY_get_group_name(pkey, name, sizeof name, &len) != 1 || len >= sizeof name) {
    return NID_undef;
  }
  name[len] = '\0';
  return OBJ_sn2nid(name);
}

/// pss_fit tells whether an RSA-PSS key allows RSASSA-PSS with digest `md`,
/// MGF1 with `md` and a salt as long as `md`: a key without restrictions
/// allows everything, a restricted one must name `md` as its digest and its
/// MGF1 digest, and a least salt length no longer than `md`.
inline key_fit pss_fit(const EVP_PKEY* pkey, const EVP_MD* md) noexcept {
  if (EVP_PKEY_get_id(pkey) != EVP_PKEY_RSA_PSS) {
    return key_fit::fits;
  }
  char digest[64] = "";
  char mgf1_digest[64] = "";
  int salt = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_RSA_DIGEST, digest, sizeof digest),
      OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_RSA_MGF1_DIGEST, mgf1_digest, sizeof mgf1_digest),
      OSSL_PARAM_int(OSSL_PKEY_PARAM_RSA_PSS_SALTLEN, &salt),
      OSSL_PARAM_END,
  };
  if (md == nullptr || EVP_PKEY_get_params(pkey, params) != 1) {
    return key_fit::other_family;
  }
  if (!OSSL_PARAM_modified(&params[0])) {
    return key_fit::fits; // no restrictions
  }
  const bool mgf1_ok = OSSL_PARAM_modified(&params[1]) ? EVP_MD_is_a(md, mgf1_digest) == 1
                                                       : EVP_MD_is_a(md, digest) == 1;
  return EVP_MD_is_a(md, digest) == 1 && mgf1_ok &&
                 (!OSSL_PARAM_modified(&params[2]) || salt <= EVP_MD_get_size(md))
             ? key_fit::fits
             : key_fit::invalid;
}

/// row_digest is the digest of an algorithm's row, fetched once; null for
/// the algorithms without one (none, EdDSA).
inline const EVP_MD* row_digest(const algorithm_info& row) noexcept {
  return row.digest == alg_digest::none ? nullptr : fetched_digest(row.digest);
}

/// fit_of tells how `pkey` fits the algorithm of `row` (see key_fit).
inline key_fit fit_of(const algorithm_info& row, const EVP_PKEY* pkey) noexcept {
  const int id = EVP_PKEY_get_id(pkey);
  if (!key_in_family(id, row.family)) {
    return key_fit::other_family;
  }
  switch (row.family) {
  case alg_family::rsa_pss:
    return pss_fit(pkey, row_digest(row));
  case alg_family::ecdsa: {
    const int nid = ec_curve_nid(pkey);
    return nid == NID_undef       ? key_fit::other_family
           : nid == row.curve_nid ? key_fit::fits
                                  : key_fit::invalid;
  }
  case alg_family::eddsa:
    return row.curve_nid == 0 || row.curve_nid == id ? key_fit::fits : key_fit::invalid;
  default:
    return key_fit::fits;
  }
}

/// unfit_code is the error code for a key that does not fit (key_fit).
inline std::error_code unfit_code(key_fit fit, key_use use) noexcept {
  if (fit == key_fit::invalid) {
    return AlgorithmErrc::InvalidKeyErr;
  }
  return use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
}

/// digest_init_for prepares a context for the algorithm of `row` (see
/// digest_init); null with `ec` set as there.
inline md_ctx_ptr digest_init_for(EVP_PKEY* pkey, const algorithm_info& row, key_use use,
                                  std::error_code& ec) {
  const EVP_MD* md = row_digest(row);
  if (md == nullptr && row.family != alg_family::eddsa) {
    ec = use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
    return md_ctx_ptr();
  }
  return digest_init(pkey, md, use, ec, row.family == alg_family::rsa_pss);
}

/// read_key_for reads the key of `use` for the algorithm of `row` from PEM
/// text and checks that it fits; null with `ec` set (unfit_code, or
/// InvalidKeyErr for an unsound key) otherwise.
inline pkey_ptr read_key_for(const algorithm_info& row, string_view pem, key_use use,
                             std::error_code& ec) {
  key_read outcome = key_read::none;
  pkey_ptr pkey = read_pem_key(pem, use, row.family, outcome);
  if (!pkey) {
    ec = outcome == key_read::unsound ? AlgorithmErrc::InvalidKeyErr
                                      : unfit_code(key_fit::other_family, use);
    return pkey;
  }
  const key_fit fit = fit_of(row, pkey.get());
  if (fit != key_fit::fits) {
    ec = unfit_code(fit, use);
    pkey.reset();
  }
  return pkey;
}

/// row_of is the table row of a selector's algorithm.
template <typename Hasher>
constexpr const algorithm_info& row_of() noexcept {
  return *algorithm_row(Hasher::alg);
}

/// signer_traits gives what a signer instantiation selects on, from its row.
template <typename Hasher>
struct signer_traits {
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
  detail::hmac_mac mac;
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
  detail::hmac_mac mac;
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
  constexpr const algorithm_info& row = detail::row_of<Hasher>();
  std::error_code ec;
  detail::pkey_ptr pkey(load_key(key, ec));
  if (ec) {
    return {std::string(), ec};
  }
  detail::md_ctx_ptr ctx = detail::digest_init_for(pkey.get(), row, detail::key_use::sign, ec);
  if (ec) {
    return {std::string(), ec};
  }
  return detail::pem_sign_with(ctx.get(), pkey.get(), row.family, data);
}

template <typename Hasher>
verification_result PEMSign<Hasher>::verify(string_view key, string_view data,
                                            string_view jwt_sign) {
  detail::error_queue_guard guard;
  constexpr const algorithm_info& row = detail::row_of<Hasher>();
  std::error_code ec;
  detail::pkey_ptr pkey = detail::read_key_for(row, key, detail::key_use::verify, ec);
  if (ec) {
    return {false, ec};
  }
  std::string sig;
  if (!detail::pem_signature(pkey.get(), row.family, jwt_sign, sig)) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  detail::md_ctx_ptr ctx = detail::digest_init_for(pkey.get(), row, detail::key_use::verify, ec);
  if (ec) {
    return {false, ec};
  }
  return detail::pem_verify_with(ctx.get(), row.family, data, sig);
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

/// text_signer_for returns the text-path signer of `alg`; null for UNKN, TERM
/// and any value outside the enumeration.
inline const text_signer* text_signer_for(algorithm alg) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  return row != nullptr ? &text_signers[static_cast<std::size_t>(row - algorithm_table)] : nullptr;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_SIGNERS_IPP
