// jwt/impl/jwk_rsa.ipp - an RSA JWK: its public numbers checked like every
// RSA key's, and its private members checked against n and e.
#ifndef JWT_IMPL_JWK_RSA_IPP
#define JWT_IMPL_JWK_RSA_IPP

#include <cstddef>
#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <jwt/error_codes.hpp>
#include <jwt/impl/jwk_build.ipp>
#include <jwt/impl/jwk_members.ipp>
#include <jwt/impl/jwk_parts.ipp>
#include <jwt/impl/key_checks.ipp>
#include <jwt/impl/native_number.ipp>
#include <jwt/openssl.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// parse_rsa builds an RSA key from n, e and the private members.
JWT_DECL void parse_rsa(jwk_reader& r, jwk_parts& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_RSA_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_RSA_IPP_DEFINITIONS
#define JWT_IMPL_JWK_RSA_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// rsa_private_matches checks that the private members belong to n and e:
/// with the CRT members n = p * q, dp = d mod (p - 1), dq = d mod (q - 1),
/// e * dp = 1 mod (p - 1), e * dq = 1 mod (q - 1) and qi * q = 1 mod p;
/// without them, (2^d)^e = 2 mod n.
JWT_DECL bool rsa_private_matches(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d,
                                  const BIGNUM* p, const BIGNUM* q, const BIGNUM* dp,
                                  const BIGNUM* dq, const BIGNUM* qi) {
  bn_ctx_ptr ctx(BN_CTX_secure_new());
  secret_bn_ptr t(BN_secure_new());
  secret_bn_ptr u(BN_secure_new());
  secret_bn_ptr m1(BN_secure_new());
  if (!ctx || !t || !u || !m1) {
    throw MemoryAllocationException("BN_CTX_new failed");
  }
  if (BN_cmp(d, n) >= 0 || BN_is_zero(d)) {
    return false;
  }
  if (p == nullptr) {
    secret_bn_ptr two(BN_new());
    if (!two || BN_set_word(two.get(), 2) != 1) {
      throw MemoryAllocationException("BN_new failed");
    }
    secret_bn_ptr dc(BN_dup(d));
    if (!dc) {
      throw MemoryAllocationException("BN_dup failed");
    }
    BN_set_flags(dc.get(), BN_FLG_CONSTTIME);
    return BN_mod_exp(t.get(), two.get(), dc.get(), n, ctx.get()) == 1 &&
           BN_mod_exp(u.get(), t.get(), e, n, ctx.get()) == 1 && BN_cmp(u.get(), two.get()) == 0;
  }
  // n = p * q
  if (BN_mul(t.get(), p, q, ctx.get()) != 1 || BN_cmp(t.get(), n) != 0) {
    return false;
  }
  const auto crt_half = [&](const BIGNUM* prime, const BIGNUM* exponent) {
    // exponent = d mod (prime - 1), e * exponent = 1 mod (prime - 1)
    return BN_copy(m1.get(), prime) != nullptr && BN_sub_word(m1.get(), 1) == 1 &&
           BN_mod(t.get(), d, m1.get(), ctx.get()) == 1 && BN_cmp(t.get(), exponent) == 0 &&
           BN_mod_mul(u.get(), e, exponent, m1.get(), ctx.get()) == 1 && BN_is_one(u.get());
  };
  if (!crt_half(p, dp) || !crt_half(q, dq)) {
    return false;
  }
  // qi * q = 1 mod p, qi < p
  return BN_cmp(qi, p) < 0 && BN_mod_mul(u.get(), qi, q, p, ctx.get()) == 1 && BN_is_one(u.get());
}

JWT_DECL void parse_rsa(jwk_reader& r, jwk_parts& out) {
  if (r.member("oth") != nullptr) {
    r.fail(KeyErrc::UnsupportedKeyType);
    return;
  }
  // A modulus of up to 16384 bits (OpenSSL's limit for RSA operations) and an
  // exponent of up to 64 bits.
  std::string n_bytes;
  std::string e_bytes;
  r.magnitude("n", true, 2048, n_bytes);
  r.magnitude("e", true, 8, e_bytes);
  const secret_bn_ptr d = r.number<secret_bn_ptr>("d", false, 2048);
  static constexpr const char* crt_names[] = {"p", "q", "dp", "dq", "qi"};
  secret_bn_ptr crt[5];
  std::size_t crt_count = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    crt[i] = r.number<secret_bn_ptr>(crt_names[i], false, 1024);
    crt_count += crt[i] ? 1 : 0;
  }
  if (r.failed()) {
    return;
  }
  if (!d && crt_count != 0) {
    r.fail(KeyErrc::MissingMember);
    return;
  }
  if (crt_count != 0 && crt_count != 5) {
    r.fail(KeyErrc::IncompleteRsaPrivateKey);
    return;
  }
  const auto* n_at = reinterpret_cast<const unsigned char*>(n_bytes.data());
  const auto* e_at = reinterpret_cast<const unsigned char*>(e_bytes.data());
  const int err = rsa_public_error(n_at, n_bytes.size(), e_at, e_bytes.size());
  if (err != 0) {
    r.fail(static_cast<KeyErrc>(err));
    return;
  }
  if (!d) {
    // A public key from the bytes, in the host's byte order as
    // OSSL_PARAM_construct_BN takes them: no BIGNUMs, no parameter builder.
    native_number n_native;
    native_number e_native;
    n_native.assign(n_bytes);
    e_native.assign(e_bytes);
    OSSL_PARAM params[] = {n_native.param(OSSL_PKEY_PARAM_RSA_N),
                           e_native.param(OSSL_PKEY_PARAM_RSA_E), OSSL_PARAM_construct_end()};
    out.pkey = pkey_from_params("RSA", params, false);
    if (!out.pkey) {
      r.fail(KeyErrc::UnsupportedKeyType);
    }
    return;
  }
  const bn_ptr n(BN_bin2bn(n_at, static_cast<int>(n_bytes.size()), nullptr));
  const bn_ptr e(BN_bin2bn(e_at, static_cast<int>(e_bytes.size()), nullptr));
  if (!n || !e) {
    throw MemoryAllocationException("BN_bin2bn failed");
  }
  if (!rsa_private_matches(n.get(), e.get(), d.get(), crt[0].get(), crt[1].get(), crt[2].get(),
                           crt[3].get(), crt[4].get())) {
    r.fail(KeyErrc::PrivateKeyMismatch);
    return;
  }
  param_builder bld;
  bld.bn(OSSL_PKEY_PARAM_RSA_N, n.get());
  bld.bn(OSSL_PKEY_PARAM_RSA_E, e.get());
  bld.bn(OSSL_PKEY_PARAM_RSA_D, d.get());
  bld.bn(OSSL_PKEY_PARAM_RSA_FACTOR1, crt[0].get());
  bld.bn(OSSL_PKEY_PARAM_RSA_FACTOR2, crt[1].get());
  bld.bn(OSSL_PKEY_PARAM_RSA_EXPONENT1, crt[2].get());
  bld.bn(OSSL_PKEY_PARAM_RSA_EXPONENT2, crt[3].get());
  bld.bn(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, crt[4].get());
  const params_ptr params = bld.build();
  out.is_private = true;
  out.pkey = pkey_from_params("RSA", params.get(), true);
  if (!out.pkey) {
    r.fail(KeyErrc::UnsupportedKeyType);
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_RSA_IPP_DEFINITIONS
#endif
