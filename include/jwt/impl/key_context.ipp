// jwt/impl/key_context.ipp - jwt::key::from_jwk through a crypto_context: the
// JWK read and checked as from_jwk reads it, and the key made again in the
// given library context.
//
// An asymmetric key's parameters are exported (EVP_PKEY_todata) and imported
// with the key manager of the context (EVP_PKEY_fromdata with
// EVP_PKEY_CTX_new_from_name(libctx, type, properties)), so that the key and
// every operation with it belong to that context; an "oct" key is made by
// key::secret(bytes, crypto). The JWK's metadata (kid, alg, use, key_ops)
// comes along.
#ifndef JWT_IMPL_KEY_CONTEXT_IPP
#define JWT_IMPL_KEY_CONTEXT_IPP

#include <memory>
#include <system_error>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <jwt/crypto_context.hpp>

#include <jwt/config.hpp>

namespace jwt {

/// secret_params_deletor wipes the data of every parameter of an array made
/// by OpenSSL (key parameters, private ones included) and frees it.
JWT_DECL void secret_params_deletor(OSSL_PARAM* ptr) noexcept;

/// secret_params_ptr owns a parameter array that may hold a private key.
using secret_params_ptr =
    std::unique_ptr<OSSL_PARAM, deleter_for<OSSL_PARAM, secret_params_deletor>>;

namespace detail {

/// import_into makes `pkey` (its private and public half with `with_private`,
/// else its public half) again in crypto's library context with its
/// property query; null when the context cannot take it.
JWT_DECL pkey_ptr import_into(const EVP_PKEY* pkey, bool with_private,
                              const crypto_context& crypto);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_CONTEXT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_CONTEXT_IPP_DEFINITIONS
#define JWT_IMPL_KEY_CONTEXT_IPP_DEFINITIONS

namespace jwt {

JWT_DECL void secret_params_deletor(OSSL_PARAM* ptr) noexcept {
  for (OSSL_PARAM* p = ptr; p != nullptr && p->key != nullptr; ++p) {
    if (p->data != nullptr && p->data_size != 0) {
      OPENSSL_cleanse(p->data, p->data_size);
    }
  }
  OSSL_PARAM_free(ptr);
}

namespace detail {

JWT_DECL pkey_ptr import_into(const EVP_PKEY* pkey, bool with_private,
                              const crypto_context& crypto) {
  const int selection = with_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
  OSSL_PARAM* raw = nullptr;
  if (EVP_PKEY_todata(pkey, selection, &raw) != 1) {
    return pkey_ptr();
  }
  const secret_params_ptr params(raw);
  const pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(
      crypto.library_context(), EVP_PKEY_get0_type_name(pkey), crypto.properties()));
  EVP_PKEY* made = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &made, selection, params.get()) != 1) {
    return pkey_ptr();
  }
  return pkey_ptr(made);
}

} // namespace detail

JWT_DECL key key::from_jwk(string_view text, std::error_code& ec, const crypto_context& crypto) {
  return jwk_in_context(from_jwk(text, ec), ec, crypto);
}

JWT_DECL key key::jwk_in_context(key parsed, std::error_code& ec, const crypto_context& crypto) {
  if (ec || crypto.is_default()) {
    return parsed;
  }
  using access = detail::key_access;
  const state& from = *access::state_of(parsed);
  std::shared_ptr<state> st;
  if (from.kind == key_kind::secret) {
    st = access::fresh_state(key::secret(from.secret_bytes.str(), crypto));
  } else if (from.kind == key_kind::password) {
    st = access::fresh_state(key::password(from.secret_bytes.str()));
    st->crypto = crypto;
  } else {
    const detail::key_use use =
        from.kind == key_kind::private_key ? detail::key_use::sign : detail::key_use::verify;
    detail::error_queue_guard guard;
    detail::pkey_ptr moved =
        detail::import_into(from.pkey.get(), use == detail::key_use::sign, crypto);
    std::error_code why;
    if (moved) {
      st = detail::make_pkey_state<state>(std::move(moved), use, &why, false, crypto);
    }
    if (!st) {
      ec = why ? why : detail::unfit_code(detail::key_fit::other_family, use);
      return key();
    }
  }
  st->from_jwk = true;
  st->type = from.type;
  st->curve = from.curve;
  st->kid = from.kid;
  st->alg = from.alg;
  st->km_alg = from.km_alg;
  st->enc = from.enc;
  st->ops = from.ops;
  return key(std::move(st));
}

} // namespace jwt

#endif // JWT_IMPL_KEY_CONTEXT_IPP_DEFINITIONS
#endif
