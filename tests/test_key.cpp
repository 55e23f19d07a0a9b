#include <jwt/key.hpp>

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::AlgorithmErrc;
using jwt::key;
using jwt::key_kind;
using jwt::signing_result;
using jwt::string_view;
using jwt::verification_result;
namespace algo = jwt::algo;

using jwt_test::b64url;
using jwt_test::expect_error_queue_empty;
using jwt_test::private_key;
using jwt_test::public_key;
using jwt_test::read_key;

namespace {

using sign_fn = signing_result (*)(string_view, string_view);
using verify_fn = verification_result (*)(string_view, string_view, string_view);

// Each algorithm with its text-path signer and the key texts it works with.
struct alg_row {
  algorithm alg;
  sign_fn text_sign;
  verify_fn text_verify;
  std::string sign_text;
  std::string verify_text;
  bool deterministic;
};

// Every signing algorithm of the table with its fixture keys; the RSA row
// with SHA-384 reads its keys in the traditional "RSA PRIVATE KEY" and the
// PKCS#1 "RSA PUBLIC KEY" forms.
const std::vector<alg_row>& rows() {
  static const std::string secret = "a shared secret of some length";
  static const std::vector<alg_row> table = [] {
    std::vector<alg_row> made;
    for (const jwt::algorithm_info& info : jwt::signing_algorithms()) {
      const jwt::detail::text_signer* signer = jwt::detail::text_signer_for(info.alg);
      alg_row row{info.alg,
                  signer->sign,
                  signer->verify,
                  secret,
                  secret,
                  info.family != jwt::alg_family::ecdsa && info.family != jwt::alg_family::rsa_pss};
      if (info.family == jwt::alg_family::rsa && info.digest == jwt::alg_digest::sha384) {
        row.sign_text = read_key("rsa2048_private_traditional.pem");
        row.verify_text = read_key("rsa2048_public_pkcs1.pem");
      } else if (info.family != jwt::alg_family::hmac) {
        const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(info.alg);
        row.sign_text = keys.sign;
        row.verify_text = keys.verify;
      }
      made.push_back(std::move(row));
    }
    return made;
  }();
  return table;
}

bool is_hmac(algorithm alg) {
  return jwt::algorithm_family(alg) == jwt::alg_family::hmac;
}

key signing_key(const alg_row& row) {
  std::error_code ec;
  key k = is_hmac(row.alg) ? key::secret(row.sign_text) : key::private_pem(row.sign_text, ec);
  EXPECT_FALSE(ec);
  return k;
}

key verifying_key(const alg_row& row) {
  std::error_code ec;
  key k = is_hmac(row.alg) ? key::secret(row.verify_text) : key::public_pem(row.verify_text, ec);
  EXPECT_FALSE(ec);
  return k;
}

const std::string kInput = "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ0ZXN0In0";

} // namespace

// Signatures made through a key object are those of the text path (the same
// bytes for HS and RS), and each path verifies the other's.
TEST(Key, RoundTripsMatchTheTextPath) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(jwt::alg_to_str(row.alg).data());
    const key signer = signing_key(row);
    const key verifier = verifying_key(row);
    const signing_result by_key = signer.sign(row.alg, kInput);
    ASSERT_FALSE(by_key.second) << by_key.second.message();
    const signing_result by_text = row.text_sign(row.sign_text, kInput);
    ASSERT_FALSE(by_text.second);
    if (row.deterministic) {
      EXPECT_EQ(by_key.first, by_text.first);
    } else {
      EXPECT_EQ(by_key.first.size(), by_text.first.size());
    }
    const verification_result ok(true, std::error_code());
    EXPECT_EQ(verifier.verify(row.alg, kInput, b64url(by_key.first)), ok);
    EXPECT_EQ(verifier.verify(row.alg, kInput, b64url(by_text.first)), ok);
    EXPECT_EQ(row.text_verify(row.verify_text, kInput, b64url(by_key.first)), ok);

    // A changed input: the text path's verdict and code.
    const std::string other_input = kInput + "x";
    EXPECT_EQ(verifier.verify(row.alg, other_input, b64url(by_key.first)),
              row.text_verify(row.verify_text, other_input, b64url(by_key.first)));
    expect_error_queue_empty();
  }
}

// Every failure gives what the text path gives for the same key text.
TEST(Key, FailuresGiveTheCodesOfTheTextPath) {
  const std::string rsa_priv = read_key("rsa2048_private.pem");
  const std::string rsa_pub = read_key("rsa2048_public.pem");
  const std::string ec_priv = read_key("ec256_private.pem");
  const std::string ec_pub = read_key("ec256_public.pem");
  const std::string rs_seg = b64url(jwt::PEMSign<algo::RS256>::sign(rsa_priv, kInput).first);
  const std::string es_seg = b64url(jwt::PEMSign<algo::ES256>::sign(ec_priv, kInput).first);
  const std::string hs_seg = b64url(jwt::HMACSign<algo::HS256>::sign("s", kInput).first);
  const std::string pem_secret = read_key("rsa2048_public.pem");

  std::error_code ec;
  const struct {
    const char* what;
    key k;
    std::string text; // the same key as text
    algorithm alg;
    std::string segment;
  } cases[] = {
      {"RS256 signing with an EC key", key::private_pem(ec_priv, ec), ec_priv, algorithm::RS256,
       rs_seg},
      {"ES256 signing with an RSA key", key::private_pem(rsa_priv, ec), rsa_priv, algorithm::ES256,
       es_seg},
      {"RS256 verifying with an EC key", key::public_pem(ec_pub, ec), ec_pub, algorithm::RS256,
       rs_seg},
      {"ES256 verifying with an RSA key", key::public_pem(rsa_pub, ec), rsa_pub, algorithm::ES256,
       es_seg},
      {"RS256 with a secret", key::secret("some secret"), "some secret", algorithm::RS256, rs_seg},
      {"ES512 with a secret", key::secret("some secret"), "some secret", algorithm::ES512, es_seg},
      {"HS256 with PEM text as a secret", key::secret(pem_secret), pem_secret, algorithm::HS256,
       hs_seg},
      {"HS384 with PEM text as a secret", key::secret(pem_secret), pem_secret, algorithm::HS384,
       hs_seg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const jwt::detail::text_signer* text = jwt::detail::text_signer_for(c.alg);
    const signing_result text_sign = text->sign(c.text, kInput);
    const verification_result text_verify = text->verify(c.text, kInput, c.segment);
    EXPECT_TRUE(text_sign.second);
    EXPECT_EQ(c.k.sign(c.alg, kInput), text_sign);
    EXPECT_EQ(c.k.verify(c.alg, kInput, c.segment), text_verify);
    expect_error_queue_empty();
  }
}

// A key made from PEM text is of one kind: the key of the other half, or a
// PEM key used for HMAC, is refused like the text path refuses it.
namespace {

// OpenSSL's own HMAC (EVP_MAC) of `data` under `secret` with `digest`.
std::string openssl_hmac(const char* digest, const std::string& secret, const std::string& data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_end()};
  static const unsigned char empty = 0;
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  const bool ok =
      ctx != nullptr &&
      EVP_MAC_init(ctx,
                   secret.empty() ? &empty : reinterpret_cast<const unsigned char*>(secret.data()),
                   secret.size(), params) == 1 &&
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
      EVP_MAC_final(ctx, out, &len, sizeof out) == 1;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  EXPECT_TRUE(ok);
  return std::string(reinterpret_cast<const char*>(out), ok ? len : 0);
}

std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = static_cast<char>((i * 131u + seed * 7u + (i >> 3)) & 0xffu);
  }
  return s;
}

} // namespace

// Both HMAC paths (the text path and a parsed secret) against OpenSSL's own
// HMAC, for keys around the digest's block size (hashed above it) and
// messages around the block and padding boundaries.
TEST(Key, HmacAgreesWithOpenSSLsMacForKeyAndMessageLengths) {
  struct digest_row {
    algorithm alg;
    std::string name;
    std::size_t block;
    signing_result (*text_sign)(string_view, string_view);
    verification_result (*text_verify)(string_view, string_view, string_view);
  };
  // Every HMAC algorithm of the table; OpenSSL's EVP_MAC with the same
  // digest is the reference.
  std::vector<digest_row> digests;
  for (const jwt::algorithm_info& info : jwt::signing_algorithms()) {
    if (info.family == jwt::alg_family::hmac) {
      const EVP_MD* md = jwt::detail::fetched_digest(info.digest);
      ASSERT_NE(md, nullptr);
      const jwt::detail::text_signer* text = jwt::detail::text_signer_for(info.alg);
      digests.push_back({info.alg, EVP_MD_get0_name(md),
                         static_cast<std::size_t>(EVP_MD_get_block_size(md)), text->sign,
                         text->verify});
    }
  }
  ASSERT_EQ(digests.size(), 3u);
  for (const digest_row& d : digests) {
    const std::size_t b = d.block;
    for (const std::size_t key_len : {std::size_t{0}, std::size_t{1}, std::size_t{32}, b - 1, b,
                                      b + 1, 2 * b, std::size_t{1000}}) {
      const std::string secret = pattern(key_len, 1);
      const key k = key::secret(secret);
      for (const std::size_t msg_len :
           {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{56}, b - 17, b - 16, b - 1,
            b, b + 1, 2 * b, std::size_t{300}, std::size_t{1000}, std::size_t{4099}}) {
        SCOPED_TRACE(d.name + ", key of " + std::to_string(key_len) + " bytes, message of " +
                     std::to_string(msg_len));
        const std::string msg = pattern(msg_len, 2);
        const std::string expected = openssl_hmac(d.name.c_str(), secret, msg);
        ASSERT_FALSE(expected.empty());
        const std::string segment = b64url(expected);
        if (key_len == 0) {
          // Both paths refuse the zero-byte key, whose MACs anyone can make.
          const signing_result refused(std::string(), AlgorithmErrc::KeyNotFoundErr);
          EXPECT_EQ(d.text_sign(secret, msg), refused);
          EXPECT_EQ(k.sign(d.alg, msg), refused);
          EXPECT_EQ(d.text_verify(secret, msg, segment).second, AlgorithmErrc::KeyNotFoundErr);
          EXPECT_EQ(k.verify(d.alg, msg, segment).second, AlgorithmErrc::KeyNotFoundErr);
          continue;
        }
        EXPECT_EQ(d.text_sign(secret, msg), signing_result(expected, std::error_code()));
        EXPECT_EQ(k.sign(d.alg, msg), signing_result(expected, std::error_code()));
        EXPECT_EQ(d.text_verify(secret, msg, segment), verification_result(true, {}));
        EXPECT_EQ(k.verify(d.alg, msg, segment), verification_result(true, {}));
        // A key differing only in its last byte, or one zero byte longer
        // (the same key block below the block size, but not above it, where
        // the key is hashed), gives another MAC or the same, as OpenSSL says.
        for (std::string other : {secret + std::string(1, '\0'),
                                  key_len != 0 ? secret.substr(0, key_len - 1) + "x" : "x"}) {
          const bool same = openssl_hmac(d.name.c_str(), other, msg) == expected;
          EXPECT_EQ(key::secret(other).verify(d.alg, msg, segment).first, same);
          EXPECT_EQ(d.text_verify(other, msg, segment).first, same);
        }
      }
    }
  }
  expect_error_queue_empty();
}

TEST(Key, KeyOfTheWrongKindForTheOperation) {
  const key priv = private_key("rsa2048_private.pem");
  const key pub = public_key("rsa2048_public.pem");
  const key ec_priv = private_key("ec256_private.pem");
  const key ec_pub = public_key("ec256_public.pem");
  const std::string rs_seg = b64url(priv.sign(algorithm::RS256, kInput).first);
  const std::string es_seg = b64url(ec_priv.sign(algorithm::ES256, kInput).first);

  const signing_result sign_err(std::string(), AlgorithmErrc::SigningErr);
  const verification_result verify_err(false, AlgorithmErrc::VerificationErr);
  EXPECT_EQ(pub.sign(algorithm::RS256, kInput), sign_err);
  EXPECT_EQ(ec_pub.sign(algorithm::ES256, kInput), sign_err);
  EXPECT_EQ(priv.verify(algorithm::RS256, kInput, rs_seg), verify_err);
  EXPECT_EQ(ec_priv.verify(algorithm::ES256, kInput, es_seg), verify_err);

  const signing_result invalid_sign(std::string(), AlgorithmErrc::InvalidKeyErr);
  const verification_result invalid_verify(false, AlgorithmErrc::InvalidKeyErr);
  for (const key* k : {&priv, &pub, &ec_priv, &ec_pub}) {
    for (algorithm alg : {algorithm::HS256, algorithm::HS384, algorithm::HS512}) {
      EXPECT_EQ(k->sign(alg, kInput), invalid_sign);
      EXPECT_EQ(k->verify(alg, kInput, "AAAA"), invalid_verify);
    }
  }
  expect_error_queue_empty();
}

// NONE gives the none results with any key, the empty key included; UNKN,
// TERM and values outside the enumeration have no signer.
TEST(Key, NoneUnknownAndEmpty) {
  const key keys[] = {key(), key::secret("s"), private_key("ec256_private.pem"),
                      public_key("rsa2048_public.pem")};
  const algorithm unsupported[] = {algorithm::UNKN, algorithm::TERM, static_cast<algorithm>(42)};
  for (const key& k : keys) {
    EXPECT_EQ(k.sign(algorithm::NONE, kInput),
              signing_result(std::string(), AlgorithmErrc::NoneAlgorithmUsed));
    EXPECT_EQ(k.verify(algorithm::NONE, kInput, "x"),
              verification_result(true, AlgorithmErrc::NoneAlgorithmUsed));
    for (algorithm alg : unsupported) {
      EXPECT_EQ(k.sign(alg, kInput),
                signing_result(std::string(), AlgorithmErrc::UnsupportedAlgorithm));
      EXPECT_EQ(k.verify(alg, kInput, "x"),
                verification_result(false, AlgorithmErrc::UnsupportedAlgorithm));
    }
  }
  const key empty;
  EXPECT_TRUE(empty.empty());
  for (const auto& row : rows()) {
    EXPECT_EQ(empty.sign(row.alg, kInput),
              signing_result(std::string(), AlgorithmErrc::KeyNotFoundErr));
    EXPECT_EQ(empty.verify(row.alg, kInput, "x"),
              verification_result(false, AlgorithmErrc::KeyNotFoundErr));
  }
}

TEST(Key, KindsCopiesAndTheEmptySecret) {
  EXPECT_EQ(key().kind(), key_kind::none);
  EXPECT_EQ(key::secret("s").kind(), key_kind::secret);
  EXPECT_EQ(private_key("rsa2048_private.pem").kind(), key_kind::private_key);
  EXPECT_EQ(public_key("ec521_public.pem").kind(), key_kind::public_key);

  // A zero-byte secret is a secret, not the empty key, but it never signs or
  // verifies an HMAC: anyone can make the MACs of the empty key.
  const key zero = key::secret("");
  EXPECT_FALSE(zero.empty());
  EXPECT_EQ(zero.kind(), key_kind::secret);
  for (const algorithm alg : {algorithm::HS256, algorithm::HS384, algorithm::HS512}) {
    EXPECT_EQ(zero.sign(alg, "data"), signing_result(std::string(), AlgorithmErrc::KeyNotFoundErr));
    EXPECT_EQ(zero.verify(alg, "data", "5SjE2Z5hd_WEH3EqFDuQhDKZpKoYGgZQFCLZyoYr0qU"),
              verification_result(false, AlgorithmErrc::KeyNotFoundErr));
  }
  // For RSA and ECDSA it is a key of the wrong kind, as before.
  EXPECT_EQ(zero.verify(algorithm::RS256, "data", "AAAA").second, AlgorithmErrc::VerificationErr);

  // Copies share the parsed key and sign alike; the source may go away.
  key copy;
  {
    const key original = private_key("rsa2048_private.pem");
    copy = original;
    EXPECT_EQ(copy.sign(algorithm::RS256, kInput), original.sign(algorithm::RS256, kInput));
  }
  EXPECT_FALSE(copy.sign(algorithm::RS256, kInput).second);
}

TEST(Key, TextsThatHoldNoKeyAreRefused) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"plain text", "no key here"},
      {"an encrypted private key", read_key("rsa2048_private_encrypted.pem")},
      {"damaged armour", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec = AlgorithmErrc::KeyNotFoundErr;
    EXPECT_TRUE(key::private_pem(c.text, ec).empty());
    EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
    EXPECT_TRUE(key::public_pem(c.text, ec).empty());
    EXPECT_EQ(ec, AlgorithmErrc::VerificationErr);
    expect_error_queue_empty();
  }
  // A public key is no private key and the other way round.
  std::error_code ec;
  EXPECT_TRUE(key::private_pem(read_key("rsa2048_public.pem"), ec).empty());
  EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
  EXPECT_TRUE(key::public_pem(read_key("ec256_private.pem"), ec).empty());
  EXPECT_EQ(ec, AlgorithmErrc::VerificationErr);
  // Success clears a dirty code.
  ec = AlgorithmErrc::SigningErr;
  EXPECT_FALSE(key::public_pem(read_key("rsa2048_public_pkcs1.pem"), ec).empty());
  EXPECT_FALSE(ec);
  expect_error_queue_empty();
}

// One key object (and copies of it) used by 8 threads at once.
TEST(Key, SharedAcrossEightThreads) {
  struct shared_pair {
    algorithm alg;
    key signer;
    key verifier;
  };
  const std::vector<shared_pair> pairs = {
      {algorithm::HS256, key::secret("thread secret"), key::secret("thread secret")},
      {algorithm::HS512, key::secret("thread secret"), key::secret("thread secret")},
      {algorithm::RS256, private_key("rsa2048_private.pem"), public_key("rsa2048_public.pem")},
      {algorithm::ES256, private_key("ec256_private.pem"), public_key("ec256_public.pem")},
      {algorithm::ES384, private_key("ec384_private.pem"), public_key("ec384_public.pem")},
  };
  const std::string expected_hs256 = pairs[0].signer.sign(algorithm::HS256, kInput).first;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const key own_copy = pairs[static_cast<std::size_t>(t) % pairs.size()].verifier;
      for (int i = 0; i < 40; ++i) {
        for (const auto& p : pairs) {
          const std::string input = kInput + std::to_string(t * 1000 + i);
          const signing_result s = p.signer.sign(p.alg, input);
          const verification_result v = p.verifier.verify(p.alg, input, b64url(s.first));
          const verification_result bad = p.verifier.verify(p.alg, input + "x", b64url(s.first));
          if (s.second || !v.first || v.second || bad.first) {
            ++failures;
          }
        }
        if (pairs[0].signer.sign(algorithm::HS256, kInput).first != expected_hs256) {
          ++failures;
        }
        (void)own_copy.kind();
      }
      if (ERR_peek_error() != 0) {
        ++failures;
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(failures.load(), 0);
}
