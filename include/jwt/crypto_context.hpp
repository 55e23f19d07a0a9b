// jwt/crypto_context.hpp - the OpenSSL library context and property query
// that a key's operations go through.
//
// OpenSSL 3 finds every algorithm (digests, signatures, key managers,
// decoders) in a library context (OSSL_LIB_CTX), among the providers loaded
// into it, and a property query ("fips=yes", "provider=pkcs11") chooses among
// the implementations there. A crypto_context names both:
//
//   OSSL_LIB_CTX* libctx = OSSL_LIB_CTX_new();   // the application's
//   OSSL_PROVIDER_load(libctx, "default");
//   const jwt::crypto_context crypto(libctx, "provider=default");
//   jwt::key_uri_options options;
//   options.crypto = crypto;
//   const jwt::key k = jwt::key::from_uri("file:/etc/keys/signing.pem", ec, options);
//
// It does not own the library context: the application makes it, loads its
// providers, and frees it only after the last key made with the context is
// gone. The default crypto_context is OpenSSL's default library context with
// no property query, which is what every key uses unless it is given another.
#ifndef JWT_CRYPTO_CONTEXT_HPP
#define JWT_CRYPTO_CONTEXT_HPP

#include <string>
#include <utility>

#include <openssl/crypto.h>

namespace jwt {

/// crypto_context is a library context (not owned) and a property query.
class crypto_context {
 public:
  /// crypto_context() is OpenSSL's default library context, no property query.
  crypto_context() = default;

  /// crypto_context(libctx, properties) names `libctx` (null: the default
  /// library context) and the property query `properties` ("" for none). The
  /// library context must outlive every key made with it.
  explicit crypto_context(OSSL_LIB_CTX* libctx, std::string properties = std::string())
      : libctx_(libctx), properties_(std::move(properties)) {}

  /// library_context is the library context; null for the default one.
  OSSL_LIB_CTX* library_context() const noexcept { return libctx_; }

  /// properties is the property query as OpenSSL takes it: null for none.
  const char* properties() const noexcept {
    return properties_.empty() ? nullptr : properties_.c_str();
  }

  /// is_default is true for the default library context without a query.
  bool is_default() const noexcept { return libctx_ == nullptr && properties_.empty(); }

 private:
  OSSL_LIB_CTX* libctx_ = nullptr;
  std::string properties_;
};

} // namespace jwt

#endif // JWT_CRYPTO_CONTEXT_HPP
