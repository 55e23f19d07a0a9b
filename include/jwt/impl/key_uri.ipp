// jwt/impl/key_uri.ipp - jwt::key::from_uri: keys loaded through OpenSSL's
// store (OSSL_STORE), by URI.
//
// The store is opened in the key's library context with its property query,
// with a UI method that asks the caller's pass-phrase function (or refuses,
// never prompting); the first object of the kind asked for becomes the key as
// a handle does (make_handle_state).
#ifndef JWT_IMPL_KEY_URI_IPP
#define JWT_IMPL_KEY_URI_IPP

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <openssl/crypto.h>
#include <openssl/store.h>
#include <openssl/ui.h>
#include <openssl/x509.h>

#include <jwt/config.hpp>

namespace jwt {

/// store_ctx_deletor closes a store (OSSL_STORE_close).
JWT_DECL void store_ctx_deletor(OSSL_STORE_CTX* ptr) noexcept;
/// store_info_deletor releases a loaded store object (OSSL_STORE_INFO_free).
JWT_DECL void store_info_deletor(OSSL_STORE_INFO* ptr) noexcept;
/// ui_method_deletor releases a UI method (UI_destroy_method).
JWT_DECL void ui_method_deletor(UI_METHOD* ptr) noexcept;

/// store_ctx_ptr owns an open store.
using store_ctx_ptr =
    std::unique_ptr<OSSL_STORE_CTX, deleter_for<OSSL_STORE_CTX, store_ctx_deletor>>;
/// store_info_ptr owns an object loaded from a store.
using store_info_ptr =
    std::unique_ptr<OSSL_STORE_INFO, deleter_for<OSSL_STORE_INFO, store_info_deletor>>;
/// ui_method_ptr owns a UI method.
using ui_method_ptr = std::unique_ptr<UI_METHOD, deleter_for<UI_METHOD, ui_method_deletor>>;

namespace detail {

/// store_pass_phrase is the pass-phrase callback behind the store's UI
/// method: it copies what the caller's function (`data`, a
/// std::function<std::string()>, or null) returns into OpenSSL's buffer and
/// wipes its own copy; -1 (no pass phrase) without a function, when the
/// function throws, or when the pass phrase does not fit.
JWT_DECL int store_pass_phrase(char* buf, int size, int rwflag, void* data);

/// load_store_key returns the first object of `object`'s kind in the store
/// at `uri` (a private key; a public key, or a certificate's subject key);
/// null when the URI does not open or holds none.
JWT_DECL pkey_ptr load_store_key(const std::string& uri, const key_uri_options& options);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_URI_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_URI_IPP_DEFINITIONS
#define JWT_IMPL_KEY_URI_IPP_DEFINITIONS

namespace jwt {

JWT_DECL void store_ctx_deletor(OSSL_STORE_CTX* ptr) noexcept {
  if (ptr != nullptr) {
    OSSL_STORE_close(ptr);
  }
}

JWT_DECL void store_info_deletor(OSSL_STORE_INFO* ptr) noexcept {
  OSSL_STORE_INFO_free(ptr);
}

JWT_DECL void ui_method_deletor(UI_METHOD* ptr) noexcept {
  if (ptr != nullptr) {
    UI_destroy_method(ptr);
  }
}

namespace detail {

JWT_DECL int store_pass_phrase(char* buf, int size, int, void* data) {
  const auto* get = static_cast<const std::function<std::string()>*>(data);
  if (get == nullptr || !*get || buf == nullptr || size <= 0) {
    return -1;
  }
  std::string phrase;
  try {
    phrase = (*get)();
  } catch (...) {
    return -1;
  }
  const bool fits = phrase.size() <= static_cast<std::size_t>(size);
  if (fits && !phrase.empty()) {
    std::memcpy(buf, phrase.data(), phrase.size());
  }
  const int len = fits ? static_cast<int>(phrase.size()) : -1;
  if (!phrase.empty()) {
    OPENSSL_cleanse(&phrase[0], phrase.size());
  }
  return len;
}

/// store_object_key is the key of `info` when it is of `object`'s kind.
JWT_DECL pkey_ptr store_object_key(const OSSL_STORE_INFO* info, key_object object) {
  const int type = OSSL_STORE_INFO_get_type(info);
  if (object == key_object::private_key) {
    return pkey_ptr(type == OSSL_STORE_INFO_PKEY ? OSSL_STORE_INFO_get1_PKEY(info) : nullptr);
  }
  if (type == OSSL_STORE_INFO_PUBKEY) {
    return pkey_ptr(OSSL_STORE_INFO_get1_PUBKEY(info));
  }
  if (type == OSSL_STORE_INFO_CERT) {
    const X509* cert = OSSL_STORE_INFO_get0_CERT(info);
    // X509_get_pubkey gives a reference of its own.
    return pkey_ptr(cert != nullptr ? X509_get_pubkey(const_cast<X509*>(cert)) : nullptr);
  }
  return pkey_ptr();
}

JWT_DECL pkey_ptr load_store_key(const std::string& uri, const key_uri_options& options) {
  const ui_method_ptr ui(UI_UTIL_wrap_read_pem_callback(store_pass_phrase, 0));
  if (!ui) {
    throw MemoryAllocationException("UI_UTIL_wrap_read_pem_callback failed");
  }
  // The callback gets the function as its data; without one, the callback
  // refuses (null data).
  void* data = options.pass_phrase ? const_cast<std::function<std::string()>*>(&options.pass_phrase)
                                   : nullptr;
  const store_ctx_ptr store(OSSL_STORE_open_ex(uri.c_str(), options.crypto.library_context(),
                                               options.crypto.properties(), ui.get(), data, nullptr,
                                               nullptr, nullptr));
  if (!store) {
    return pkey_ptr();
  }
  if (options.object == key_object::private_key) {
    // A hint only: a store that cannot narrow its search still returns
    // every object.
    (void)OSSL_STORE_expect(store.get(), OSSL_STORE_INFO_PKEY);
  }
  while (OSSL_STORE_eof(store.get()) == 0) {
    const store_info_ptr info(OSSL_STORE_load(store.get()));
    if (!info) {
      if (OSSL_STORE_error(store.get()) != 0) {
        return pkey_ptr();
      }
      continue; // nothing this round: the store goes on
    }
    pkey_ptr pkey = store_object_key(info.get(), options.object);
    if (pkey) {
      return pkey;
    }
  }
  return pkey_ptr();
}

} // namespace detail

JWT_DECL key key::from_uri(string_view uri, std::error_code& ec, const key_uri_options& options) {
  ec.clear();
  const detail::key_use use =
      options.object == key_object::private_key ? detail::key_use::sign : detail::key_use::verify;
  const std::string text(uri.data(), uri.length());
  detail::pkey_ptr pkey;
  if (text.find('\0') == std::string::npos) {
    detail::error_queue_guard guard;
    pkey = detail::load_store_key(text, options);
  }
  if (!pkey) {
    ec = detail::unfit_code(detail::key_fit::other_family, use);
    return key();
  }
  auto st = detail::make_handle_state<state>(std::move(pkey), use, options.crypto, ec);
  if (!st) {
    return key();
  }
  return key(std::move(st));
}

} // namespace jwt

#endif // JWT_IMPL_KEY_URI_IPP_DEFINITIONS
#endif
