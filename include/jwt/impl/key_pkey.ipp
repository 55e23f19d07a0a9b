// jwt/impl/key_pkey.ipp - jwt::key::from_pkey: keys of OpenSSL key handles.
//
// A handle is taken with a reference of the key's own and goes through the
// checks and the preparation of a PEM key (make_pkey_state), so a key held by
// a provider or an engine signs and verifies as a key read from text does:
// the prepared contexts belong to the handle's provider, which does the work.
#ifndef JWT_IMPL_KEY_PKEY_IPP
#define JWT_IMPL_KEY_PKEY_IPP

#include <cstddef>
#include <memory>
#include <system_error>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <jwt/crypto_context.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// exports_private tells whether `pkey` gives its private half among its
/// parameters: "d" of an RSA key, "priv" of an EC (or DSA, DH) key, the raw
/// private key of an Edwards (or X25519, X448) key; a zero number is none.
JWT_DECL bool exports_private(const EVP_PKEY* pkey) noexcept;

/// signs_once tells whether `pkey` makes a signature for the first
/// algorithm it fits: how a key whose private half stays in its token shows
/// that it has one.
JWT_DECL bool signs_once(EVP_PKEY* pkey, const crypto_context& crypto);

/// handle_use is what a handle is for: key_use::sign when it has a private
/// half (exports_private, or signs_once), key_use::verify otherwise.
JWT_DECL key_use handle_use(EVP_PKEY* pkey, const crypto_context& crypto);

/// make_handle_state prepares the key of the handle `pkey` (owned) for
/// `use` as a PEM key of the same key is prepared, through `crypto`; null
/// with `ec` set to the code of the same key read from PEM text otherwise.
template <typename State>
std::shared_ptr<State> make_handle_state(pkey_ptr pkey, key_use use, const crypto_context& crypto,
                                         std::error_code& ec) {
  error_queue_guard guard;
  if (!key_in_family(EVP_PKEY_get_id(pkey.get()), alg_family::unknown) ||
      rsa_key_error(pkey.get()) == static_cast<int>(KeyErrc::RocaVulnerableKey)) {
    // read_pem_key finds no key in either case.
    ec = unfit_code(key_fit::other_family, use);
    return nullptr;
  }
  std::error_code why;
  std::shared_ptr<State> st = make_pkey_state<State>(std::move(pkey), use, &why, false, crypto);
  if (!st) {
    ec = why ? why : unfit_code(key_fit::other_family, use);
  }
  return st;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_PKEY_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_PKEY_IPP_DEFINITIONS
#define JWT_IMPL_KEY_PKEY_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool exports_private(const EVP_PKEY* pkey) noexcept {
  const int id = EVP_PKEY_get_id(pkey);
  BIGNUM* raw = nullptr;
  const char* name = id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS ? OSSL_PKEY_PARAM_RSA_D
                                                                  : OSSL_PKEY_PARAM_PRIV_KEY;
  if (EVP_PKEY_get_bn_param(pkey, name, &raw) == 1 && raw != nullptr) {
    // A legacy EC key without its private half answers with zero.
    const secret_bn_ptr wiped(raw);
    if (!BN_is_zero(raw)) {
      return true;
    }
  }
  std::size_t len = 0;
  return EVP_PKEY_get_raw_private_key(pkey, nullptr, &len) == 1 && len > 0;
}

JWT_DECL bool signs_once(EVP_PKEY* pkey, const crypto_context& crypto) {
  for (const algorithm_info& row : algorithm_table) {
    if (row.family == alg_family::none || row.family == alg_family::hmac ||
        fit_of(row, pkey) != key_fit::fits) {
      continue;
    }
    std::error_code ec;
    md_ctx_ptr ctx = digest_init_for(pkey, row, key_use::sign, ec, &crypto);
    return !ec && !pem_sign_with(ctx.get(), pkey, row.family, string_view("jwt")).second;
  }
  return false;
}

JWT_DECL key_use handle_use(EVP_PKEY* pkey, const crypto_context& crypto) {
  error_queue_guard guard;
  return exports_private(pkey) || signs_once(pkey, crypto) ? key_use::sign : key_use::verify;
}

} // namespace detail

JWT_DECL key key::from_pkey(EVP_PKEY* pkey, std::error_code& ec, const crypto_context& crypto) {
  ec.clear();
  if (pkey == nullptr) {
    ec = AlgorithmErrc::KeyNotFoundErr;
    return key();
  }
  const detail::key_use use = detail::handle_use(pkey, crypto);
  // EVP_PKEY_up_ref only counts; it cannot fail.
  EVP_PKEY_up_ref(pkey);
  auto st = detail::make_handle_state<state>(detail::pkey_ptr(pkey), use, crypto, ec);
  if (!st) {
    return key();
  }
  return key(std::move(st));
}

} // namespace jwt

#endif // JWT_IMPL_KEY_PKEY_IPP_DEFINITIONS
#endif
