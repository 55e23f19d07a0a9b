// bench/pem_read.hpp - the ways of reading one PEM key that the key-reading
// rows compare.
#ifndef JWT_BENCH_PEM_READ_HPP
#define JWT_BENCH_PEM_READ_HPP

#include <string>

namespace bench {

/// PEM_read_bio_PrivateKey or PEM_read_bio_PUBKEY: the generic reader,
/// which tries every decoder it knows.
bool pem_read_generic(const std::string& pem, bool is_private);

/// An OSSL_DECODER_CTX made for PEM input of one structure (PKCS#8
/// "PrivateKeyInfo" or "SubjectPublicKeyInfo") and one key type ("RSA",
/// "EC"), made afresh for each key.
bool pem_read_typed(const std::string& pem, bool is_private, const char* keytype);

/// The same decoder context made once and used for one key after another
/// (not shareable between threads): what is left when the context's set-up,
/// which finds and chains the decoders, is not paid per key.
class reused_decoder {
 public:
  reused_decoder(bool is_private, const char* keytype);
  ~reused_decoder();
  reused_decoder(const reused_decoder&) = delete;
  reused_decoder& operator=(const reused_decoder&) = delete;
  bool read(const std::string& pem);

 private:
  struct impl;
  impl* impl_;
};

} // namespace bench

#endif // JWT_BENCH_PEM_READ_HPP
