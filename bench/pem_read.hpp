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

} // namespace bench

#endif // JWT_BENCH_PEM_READ_HPP
