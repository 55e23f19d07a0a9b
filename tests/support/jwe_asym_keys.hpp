// The keys of the asymmetric key management tests, made with OpenSSL beside
// the library (PEM fixtures, fresh keys, EC keys from their numbers, raw
// X25519 / X448 keys), and the check that a refusal left the caller's entry
// in OpenSSL's error queue alone.
#ifndef JWT_TESTS_SUPPORT_JWE_ASYM_KEYS_HPP
#define JWT_TESTS_SUPPORT_JWE_ASYM_KEYS_HPP

#include <cstddef>
#include <string>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <jwt/openssl.hpp>

#include "test_keys.hpp"

namespace jwt_test {

/// read_private_pkey and read_public_pkey read the PEM fixture tests/keys/<name>.
inline jwt::pkey_ptr read_private_pkey(const std::string& name) {
  const std::string pem = read_key(name);
  const jwt::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  jwt::pkey_ptr k(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(k) << name;
  return k;
}
inline jwt::pkey_ptr read_public_pkey(const std::string& name) {
  const std::string pem = read_key(name);
  const jwt::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  jwt::pkey_ptr k(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(k) << name;
  return k;
}

/// generate_pkey makes a fresh key of OpenSSL's `type`, on `group` for "EC".
inline jwt::pkey_ptr generate_pkey(const char* type, const char* group = nullptr) {
  jwt::pkey_ptr k(group != nullptr ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, group)
                                   : EVP_PKEY_Q_keygen(nullptr, nullptr, type));
  EXPECT_TRUE(k) << type;
  return k;
}

/// public_half copies the public key of `k` through its SubjectPublicKeyInfo.
inline jwt::pkey_ptr public_half(EVP_PKEY* k) {
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(k, &der);
  EXPECT_GT(len, 0);
  const unsigned char* p = der;
  jwt::pkey_ptr pub(d2i_PUBKEY(nullptr, &p, len));
  OPENSSL_free(der);
  EXPECT_TRUE(pub);
  return pub;
}

/// curve_row is a curve of ECDH-ES: its JWK "crv", OpenSSL's key type and EC
/// group (null for X25519 / X448), and the byte width of a coordinate.
struct curve_row {
  const char* crv;
  const char* type;
  const char* group;
  std::size_t width;
};

/// ecdh_curve_rows are the curves ECDH-ES agrees on.
inline const curve_row ecdh_curve_rows[] = {
    {"P-256", "EC", "P-256", 32},      {"P-384", "EC", "P-384", 48},  {"P-521", "EC", "P-521", 66},
    {"X25519", "X25519", nullptr, 32}, {"X448", "X448", nullptr, 56},
};

/// generate makes a fresh key on the curve of `c`.
inline jwt::pkey_ptr generate(const curve_row& c) {
  return generate_pkey(c.type, c.group);
}

/// ec_private_pkey builds an EC key on `group` from its private scalar (big
/// endian) and, when given, its uncompressed point.
inline jwt::pkey_ptr ec_private_pkey(const char* group, const std::string& scalar,
                                     const std::string& point = std::string()) {
  const jwt::bn_ptr priv(BN_bin2bn(reinterpret_cast<const unsigned char*>(scalar.data()),
                                   static_cast<int>(scalar.size()), nullptr));
  const jwt::param_bld_ptr bld(OSSL_PARAM_BLD_new());
  OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
  if (!point.empty()) {
    OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                     point.size());
  }
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
  const jwt::params_ptr params(OSSL_PARAM_BLD_to_param(bld.get()));
  const jwt::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  EXPECT_EQ(EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()), 1);
  return jwt::pkey_ptr(raw);
}

/// raw_private_pkey builds an X25519 / X448 key (`type`) from its raw bytes.
inline jwt::pkey_ptr raw_private_pkey(const char* type, const std::string& bytes) {
  return jwt::pkey_ptr(EVP_PKEY_new_raw_private_key_ex(
      nullptr, type, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

/// The reason code of the entry a test queues before a call that must fail.
constexpr int caller_reason = 78;

/// queue_caller_entry queues the caller's entry.
inline void queue_caller_entry() {
  ERR_raise(ERR_LIB_USER, caller_reason);
}

/// caller_entry_alone tells whether the error queue holds exactly the
/// caller's entry, and empties it.
inline ::testing::AssertionResult caller_entry_alone() {
  const unsigned long first = ERR_get_error();
  const unsigned long next = ERR_get_error();
  ERR_clear_error();
  if (ERR_GET_LIB(first) == ERR_LIB_USER && ERR_GET_REASON(first) == caller_reason && next == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "queue: " << ERR_error_string(first, nullptr) << ", "
                                       << ERR_error_string(next, nullptr);
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_JWE_ASYM_KEYS_HPP
