// bench/pem_read.cpp - see pem_read.hpp.
#include "pem_read.hpp"

#include <memory>

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace bench {
namespace {
// Reads a PEM key with OpenSSL in three ways that differ in how much decoder set-up each call pays
// for. The two free functions build their reader, parse, and drop the key, reporting only whether
// one came out. reused_decoder keeps its context in impl between calls, together with the key slot
// that the context writes to. The deleters here tie the OpenSSL objects to unique_ptr, so that the
// early returns release them.
struct pkey_free {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct bio_free {
  void operator()(BIO* p) const noexcept { BIO_free_all(p); }
};
struct decoder_free {
  void operator()(OSSL_DECODER_CTX* p) const noexcept { OSSL_DECODER_CTX_free(p); }
};
} // namespace

bool pem_read_generic(const std::string& pem, bool is_private) {
  std::unique_ptr<BIO, bio_free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, pkey_free> key(
      is_private ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                 : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  return key != nullptr;
}

bool pem_read_typed(const std::string& pem, bool is_private, const char* keytype) {
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<OSSL_DECODER_CTX, decoder_free> ctx(OSSL_DECODER_CTX_new_for_pkey(
      &raw, "PEM", is_private ? "PrivateKeyInfo" : "SubjectPublicKeyInfo", keytype,
      is_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
  if (!ctx) {
    return false;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
  std::size_t len = pem.size();
  const int ok = OSSL_DECODER_from_data(ctx.get(), &data, &len);
  // Ownership is taken before the result is looked at, so a key left in raw is freed on failure as
  // well.
  std::unique_ptr<EVP_PKEY, pkey_free> key(raw);
  return ok == 1 && key != nullptr;
}

struct reused_decoder::impl {
  EVP_PKEY* key = nullptr;
  std::unique_ptr<OSSL_DECODER_CTX, decoder_free> ctx;
};

// The context keeps the address of impl_->key, so the slot must stay where it is for the context's
// whole life.
reused_decoder::reused_decoder(bool is_private, const char* keytype) : impl_(new impl) {
  impl_->ctx.reset(OSSL_DECODER_CTX_new_for_pkey(
      &impl_->key, "PEM", is_private ? "PrivateKeyInfo" : "SubjectPublicKeyInfo", keytype,
      is_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
}

reused_decoder::~reused_decoder() {
  EVP_PKEY_free(impl_->key);
  delete impl_;
}

bool reused_decoder::read(const std::string& pem) {
  if (!impl_->ctx) {
    return false;
  }
  // Drops the previous key; without the reset to null, a later read could mistake the old pointer
  // for a new key.
  EVP_PKEY_free(impl_->key);
  impl_->key = nullptr;
  const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
  std::size_t len = pem.size();
  return OSSL_DECODER_from_data(impl_->ctx.get(), &data, &len) == 1 && impl_->key != nullptr;
}

} // namespace bench
