// jwt/impl/key_fit.ipp - what the signing steps need of an algorithm's row:
// its digest (fetched once), how a key that was read fits the algorithm, the
// signing or verifying context for it, and a PEM key read for one algorithm.
// jwt::key (key.ipp) and the text signers (signers.ipp) both use them.
#ifndef JWT_IMPL_KEY_FIT_IPP
#define JWT_IMPL_KEY_FIT_IPP

#include <cstddef>
#include <cstdint>
#include <system_error>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <jwt/crypto_context.hpp>
#include <jwt/impl/pem_key.ipp>
#include <jwt/impl/rsa_ecdsa.ipp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

// --- Digests fetched once ----------------------------------------------------
// Function-local statics: made on first use (thread-safe), never changed, and
// released at exit (before OpenSSL's own exit handler, which was registered
// when the first of them initialised OpenSSL). Null when OpenSSL's default
// library context does not offer the digest; every operation then fails
// with its error code.

/// digest_name is the OpenSSL name of a digest by its index (digest_index).
JWT_DECL const char* digest_name(std::size_t index) noexcept;

/// fetched_digest returns the digest of an index (digest_index), fetched once.
JWT_DECL const EVP_MD* fetched_digest(std::size_t index) noexcept;

/// fetched_digest returns the digest of an algorithm's row, fetched once.
JWT_DECL const EVP_MD* fetched_digest(alg_digest digest) noexcept;

/// digest_in is the digest of an algorithm's row for a key of `crypto`: the
/// one fetched once for the default context (not owned, `owner` left
/// null), else fetched in crypto's library context with its property query
/// into `owner`. Null when the context offers no such digest.
JWT_DECL const EVP_MD* digest_in(alg_digest digest, const crypto_context* crypto, md_ptr& owner);

// --- Key and algorithm -------------------------------------------------------

/// key_fit tells how a key that was read fits an algorithm (the "fit" of
/// the glossary in jwt/key.hpp):
///  - other_family: a key of another family, or one whose curve or
///    parameters OpenSSL does not tell (an EC key with explicit parameters,
///    or memory ran out), refused as no key (SigningErr / VerificationErr).
///    The zero value, so a key's rows start refused;
///  - fits: a key of the algorithm's family that the algorithm takes;
///  - invalid: a key of the family that the algorithm does not take
///    (InvalidKeyErr): an EC key on another named curve, an Edwards key on
///    the other curve, an RSA-PSS key whose parameter restrictions exclude
///    the algorithm.
enum class key_fit : std::uint8_t { other_family, fits, invalid };

/// fit_of tells how `pkey` fits the algorithm of `row` (see key_fit).
JWT_DECL key_fit fit_of(const algorithm_info& row, const EVP_PKEY* pkey) noexcept;

/// unfit_code is the error code for a key that does not fit (key_fit).
JWT_DECL std::error_code unfit_code(key_fit fit, key_use use) noexcept;

/// digest_init_for prepares a context for the algorithm of `row` (see
/// digest_init); null with `ec` set as there. With a `crypto` that is not
/// the default, through its library context and property query
/// (digest_init_in), the digest fetched there.
JWT_DECL md_ctx_ptr digest_init_for(EVP_PKEY* pkey, const algorithm_info& row, key_use use,
                                    std::error_code& ec, const crypto_context* crypto = nullptr);

/// read_key_for reads the key of `use` for the algorithm of `row` from PEM
/// text (through `crypto`, read_pem_key) and checks that it fits; null with
/// `ec` set (unfit_code, or InvalidKeyErr for an unsound key) otherwise.
JWT_DECL pkey_ptr read_key_for(const algorithm_info& row, string_view pem, key_use use,
                               std::error_code& ec, const crypto_context* crypto = nullptr);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_FIT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_FIT_IPP_DEFINITIONS
#define JWT_IMPL_KEY_FIT_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL const char* digest_name(std::size_t index) noexcept {
  static constexpr const char* names[digest_count] = {"SHA256", "SHA384", "SHA512"};
  return names[index < digest_count ? index : digest_count - 1];
}

JWT_DECL const EVP_MD* fetched_digest(std::size_t index) noexcept {
  static const md_ptr digests[digest_count] = {
      md_ptr(EVP_MD_fetch(nullptr, digest_name(0), nullptr)),
      md_ptr(EVP_MD_fetch(nullptr, digest_name(1), nullptr)),
      md_ptr(EVP_MD_fetch(nullptr, digest_name(2), nullptr)),
  };
  return digests[index < digest_count ? index : digest_count - 1].get();
}

JWT_DECL const EVP_MD* fetched_digest(alg_digest digest) noexcept {
  return fetched_digest(digest_index(digest));
}

JWT_DECL const EVP_MD* digest_in(alg_digest digest, const crypto_context* crypto, md_ptr& owner) {
  if (crypto == nullptr || crypto->is_default()) {
    return fetched_digest(digest);
  }
  owner.reset(EVP_MD_fetch(crypto->library_context(), digest_name(digest_index(digest)),
                           crypto->properties()));
  return owner.get();
}

/// ec_curve_nid is the NID of an EC key's named curve; NID_undef for a key
/// with explicit parameters.
JWT_DECL int ec_curve_nid(const EVP_PKEY* pkey) noexcept {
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
JWT_DECL key_fit pss_fit(const EVP_PKEY* pkey, const EVP_MD* md) noexcept {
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
JWT_DECL const EVP_MD* row_digest(const algorithm_info& row) noexcept {
  return row.digest == alg_digest::none ? nullptr : fetched_digest(row.digest);
}

JWT_DECL key_fit fit_of(const algorithm_info& row, const EVP_PKEY* pkey) noexcept {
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

JWT_DECL std::error_code unfit_code(key_fit fit, key_use use) noexcept {
  if (fit == key_fit::invalid) {
    return AlgorithmErrc::InvalidKeyErr;
  }
  return use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
}

JWT_DECL md_ctx_ptr digest_init_for(EVP_PKEY* pkey, const algorithm_info& row, key_use use,
                                    std::error_code& ec, const crypto_context* crypto) {
  if (crypto != nullptr && !crypto->is_default()) {
    const char* md_name =
        row.digest == alg_digest::none ? nullptr : digest_name(digest_index(row.digest));
    return digest_init_in(pkey, md_name, crypto->library_context(), crypto->properties(), use, ec,
                          row.family == alg_family::rsa_pss);
  }
  const EVP_MD* md = row_digest(row);
  if (md == nullptr && row.family != alg_family::eddsa) {
    ec = use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
    return md_ctx_ptr();
  }
  return digest_init(pkey, md, use, ec, row.family == alg_family::rsa_pss);
}

JWT_DECL pkey_ptr read_key_for(const algorithm_info& row, string_view pem, key_use use,
                               std::error_code& ec, const crypto_context* crypto) {
  key_read outcome = key_read::none;
  pkey_ptr pkey = read_pem_key(pem, use, row.family, outcome, crypto);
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

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_FIT_IPP_DEFINITIONS
#endif
