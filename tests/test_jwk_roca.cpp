// The ROCA fingerprint: found only in vulnerable moduli, the fast test against
// a reference, and PEM keys and certificates with the fingerprint refused.
#include <jwt/jwk.hpp>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/encoding.hpp"
#include "support/jwk_fixtures.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::key;
using jwt::key_kind;
using jwt::key_set;
using jwt::KeyErrc;
using nlohmann::json;

using jwt_test::b64url;
using jwt_test::b64url_decode;
using jwt_test::expect_error_queue_empty;
using jwt_test::read_key;

namespace {

using namespace jwt_test::jwk;

// --- ROCA -------------------------------------------------------------------------

TEST(Roca, FingerprintFoundOnlyInVulnerableModuli) {
  const std::string roca = roca_modulus();
  jwt::detail::bn_ptr n(BN_bin2bn(reinterpret_cast<const unsigned char*>(roca.data()),
                                  static_cast<int>(roca.size()), nullptr));
  EXPECT_TRUE(jwt::detail::has_roca_fingerprint(n.get()));
  // Changing the residue mod one small prime (adding a multiple of the
  // other primes) removes the fingerprint.
  BN_add_word(n.get(), 2);
  EXPECT_FALSE(jwt::detail::has_roca_fingerprint(n.get()));
  // The moduli of real keys do not carry it.
  const std::string cookbook = member_bytes(rsa_public(), "n");
  n.reset(BN_bin2bn(reinterpret_cast<const unsigned char*>(cookbook.data()),
                    static_cast<int>(cookbook.size()), nullptr));
  EXPECT_FALSE(jwt::detail::has_roca_fingerprint(n.get()));
}

// The fast test (residues from the bytes by groups of primes, subgroup
// tables) against the reference: random moduli of many sizes, moduli whose
// residues lie in the subgroups for the first k primes and outside at the
// next (k up to the last prime, there by a zero residue), moduli with the
// fingerprint, each as bytes with and without leading zero bytes and as a
// BIGNUM.
TEST(Roca, FastTestAgreesWithTheReference) {
  const roca_reference ref;
  const std::vector<unsigned>& primes = ref.primes();
  std::mt19937_64 rng(20171016);
  const auto random_bn = [&](int bits) {
    std::string bytes(static_cast<std::size_t>((bits + 7) / 8), '\0');
    for (char& c : bytes) {
      c = static_cast<char>(rng());
    }
    jwt::detail::bn_ptr n(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()), nullptr));
    BN_mask_bits(n.get(), bits);
    BN_set_bit(n.get(), bits - 1);
    return n;
  };
  // with_residues turns n into a number that has residue r[i] mod primes[i]
  // for i < r.size() (adding multiples of the product of the earlier primes).
  const auto with_residues = [&](jwt::detail::bn_ptr n, const std::vector<unsigned long>& r) {
    jwt::detail::bn_ptr m(BN_new());
    jwt::detail::bn_ptr step(BN_new());
    BN_one(m.get());
    for (std::size_t i = 0; i < r.size(); ++i) {
      const unsigned long p = primes[i];
      const unsigned long have = BN_mod_word(n.get(), p);
      const unsigned long m_mod = BN_mod_word(m.get(), p);
      unsigned long inverse = 1; // m_mod^(p-2) mod p
      for (unsigned long k = 0; k < p - 2; ++k) {
        inverse = inverse * m_mod % p;
      }
      const unsigned long t = (r[i] + p - have) % p * inverse % p;
      BN_copy(step.get(), m.get());
      BN_mul_word(step.get(), t);
      BN_add(n.get(), n.get(), step.get());
      BN_mul_word(m.get(), p);
    }
    return n;
  };
  const auto in_subgroup = [&](std::size_t i) {
    unsigned long x = 1;
    for (std::uint64_t a = rng() % primes[i]; a != 0; --a) {
      x = x * 65537 % primes[i];
    }
    return x;
  };
  const auto outside = [&](std::size_t i) {
    if (ref.full(i) || rng() % 4 == 0) {
      return 0UL;
    }
    for (;;) {
      const unsigned long r = 1 + rng() % (primes[i] - 1);
      if (!ref.in_subgroup(i, r)) {
        return r;
      }
    }
  };

  struct modulus {
    jwt::detail::bn_ptr n;
    int expected; // -1: whatever the reference says
  };
  std::vector<modulus> moduli;
  for (const int bits : {1,    2,    7,    8,    9,    31,   32,   33,   63,   64,   65,
                         1023, 2047, 2048, 2049, 2056, 3072, 4095, 4096, 8192, 16384}) {
    for (int i = 0; i < (bits < 100 ? 20 : 100); ++i) {
      moduli.push_back({random_bn(bits), -1});
    }
  }
  for (std::size_t k = 0; k <= primes.size(); ++k) {
    for (int round = 0; round < 4; ++round) {
      std::vector<unsigned long> r;
      for (std::size_t i = 0; i < k; ++i) {
        r.push_back(in_subgroup(i));
      }
      if (k < primes.size()) {
        r.push_back(outside(k));
      }
      const int bits = round == 0 ? 2048 : round == 1 ? 3072 : round == 2 ? 2051 : 4096;
      moduli.push_back({with_residues(random_bn(bits), r), k == primes.size() ? 1 : 0});
    }
  }
  std::size_t with_fingerprint = 0;
  for (const modulus& m : moduli) {
    SCOPED_TRACE(std::to_string(BN_num_bits(m.n.get())) + " bits");
    const bool expected = ref.fingerprint(m.n.get());
    if (m.expected >= 0) {
      ASSERT_EQ(expected, m.expected == 1) << "the construction";
    }
    // Small numbers such as 1 lie in every subgroup; among moduli of 64 bits
    // or more only the four made with the fingerprint carry it.
    with_fingerprint += expected && BN_num_bits(m.n.get()) >= 64 ? 1 : 0;
    EXPECT_EQ(jwt::detail::has_roca_fingerprint(m.n.get()), expected);
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(m.n.get())), '\0');
    BN_bn2bin(m.n.get(), reinterpret_cast<unsigned char*>(&bytes[0]));
    for (const std::size_t zeros :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}}) {
      const std::string padded = std::string(zeros, '\0') + bytes;
      EXPECT_EQ(jwt::detail::has_roca_fingerprint(
                    reinterpret_cast<const unsigned char*>(padded.data()), padded.size()),
                expected)
          << zeros << " leading zero bytes";
    }
  }
  EXPECT_EQ(with_fingerprint, 4U);
  EXPECT_FALSE(jwt::detail::has_roca_fingerprint(nullptr, 0)) << "zero";
}

// A certificate's PEM text is a verification key: its subject public key,
// nothing else of it checked. A key text still wins over a certificate.
TEST(PemCertificate, VerifiesWithItsSubjectPublicKey) {
  const std::string cert = read_key("rsa2048_cert.pem");
  std::error_code ec;
  const key signer = key::private_pem(read_key("rsa2048_private.pem"), ec);
  const std::string input = "header.payload";
  const std::string sig = b64url(signer.sign(algorithm::RS256, input).first);

  const key from_cert = key::public_pem(cert, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(from_cert.kind(), key_kind::public_key);
  EXPECT_EQ(from_cert.thumbprint(),
            key::public_pem(read_key("rsa2048_public.pem"), ec).thumbprint());
  EXPECT_TRUE(from_cert.verify(algorithm::RS256, input, sig).first);
  EXPECT_EQ(jwt::PEMSign<jwt::algo::RS256>::verify(cert, input, sig),
            jwt::verification_result(true, {}));
  EXPECT_EQ(jwt::PEMSign<jwt::algo::ES256>::verify(cert, input, sig).second,
            jwt::AlgorithmErrc::VerificationErr)
      << "an RSA certificate is no EC key";
  EXPECT_TRUE(key::private_pem(cert, ec).empty()) << "a certificate signs nothing";
  EXPECT_EQ(ec, jwt::AlgorithmErrc::SigningErr);
  const key other_first = key::public_pem(cert + read_key("rsa2048b_public.pem"), ec);
  EXPECT_FALSE(other_first.verify(algorithm::RS256, input, sig).first);
  std::string damaged = cert;
  damaged[100] = damaged[100] == 'A' ? 'B' : 'A';
  EXPECT_TRUE(key::public_pem(damaged, ec).empty());
  expect_error_queue_empty();
}

// The ROCA fingerprint is refused in PEM keys too.
TEST(Roca, PemKeysWithTheFingerprintAreRefused) {
  const std::string n_bytes = roca_modulus();
  jwt::bn_ptr n(BN_bin2bn(reinterpret_cast<const unsigned char*>(n_bytes.data()),
                          static_cast<int>(n_bytes.size()), nullptr));
  jwt::bn_ptr e(BN_new());
  BN_set_word(e.get(), 65537);
  jwt::param_bld_ptr bld(OSSL_PARAM_BLD_new());
  OSSL_PARAM_BLD_push_BN(bld.get(), "n", n.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), "e", e.get());
  jwt::params_ptr params(OSSL_PARAM_BLD_to_param(bld.get()));
  jwt::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  ASSERT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()), 1);
  jwt::pkey_ptr pkey(raw);
  jwt::bio_ptr bio(BIO_new(BIO_s_mem()));
  ASSERT_EQ(PEM_write_bio_PUBKEY(bio.get(), pkey.get()), 1);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  const std::string pem(data, static_cast<std::size_t>(len));

  std::error_code ec;
  EXPECT_TRUE(key::public_pem(pem, ec).empty());
  EXPECT_EQ(ec, jwt::AlgorithmErrc::VerificationErr);
  EXPECT_EQ(jwt::PEMSign<jwt::algo::RS256>::verify(pem, "x", "AAAA"),
            jwt::verification_result(false, jwt::AlgorithmErrc::VerificationErr));
  // The same text with an ordinary modulus is read.
  const key ordinary = key::public_pem(read_key("rsa2048_public.pem"), ec);
  EXPECT_FALSE(ec);
  expect_error_queue_empty();
}

} // namespace
