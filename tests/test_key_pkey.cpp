#include <jwt/key.hpp>

#include <gtest/gtest.h>

#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::AlgorithmErrc;
using jwt::key;
using jwt::key_kind;
using jwt::key_object;
using jwt::key_uri_options;

using jwt_test::expect_error_queue_empty;
using jwt_test::read_key;

namespace {

const std::string keys_dir = JWT_TEST_KEYS_DIR;

/// pem_handle reads the fixture tests/keys/<name> into an EVP_PKEY with
/// OpenSSL's own readers: the private key, or with `public_only` the public one.
jwt::pkey_ptr pem_handle(const std::string& name, bool public_only = false) {
  const std::string text = read_key(name);
  jwt::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  EVP_PKEY* raw = public_only ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
                              : PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  EXPECT_NE(raw, nullptr) << name;
  return jwt::pkey_ptr(raw);
}

/// generated makes a new key of OpenSSL type `type` ("X25519", "DSA" ...).
jwt::pkey_ptr generated(const char* type) {
  return jwt::pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, type));
}

const std::string signing_input = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJwa2V5In0";

std::string b64url_of(const std::string& raw) {
  return jwt_test::b64url(raw);
}

// The key pairs of the fixtures: the handle of each must make the key that
// the PEM text makes, algorithm by algorithm.
const char* const key_pairs[][2] = {
    {"rsa2048_private.pem", "rsa2048_public.pem"},
    {"rsapss2048_sha256_private.pem", "rsapss2048_sha256_public.pem"},
    {"ec256_private.pem", "ec256_public.pem"},
    {"ec384_private.pem", "ec384_public.pem"},
    {"ec521_private.pem", "ec521_public.pem"},
    {"secp256k1_private.pem", "secp256k1_public.pem"},
    {"ed25519_private.pem", "ed25519_public.pem"},
    {"ed448_private.pem", "ed448_public.pem"},
    {"p224_private.pem", "p224_public.pem"},
    {"brainpoolp256r1_private.pem", "brainpoolp256r1_public.pem"},
    {"rsa1024_private.pem", "rsa1024_public.pem"},
};

/// expect_like_pem checks that `made` (of a handle or a URI) signs and
/// verifies as the keys of the PEM texts do, with every algorithm: the same
/// codes, and signatures that the other key verifies.
void expect_like_pem(const key& made_private, const key& made_public,
                     const std::string& private_file, const std::string& public_file,
                     const std::error_code& made_ec, const std::error_code& made_public_ec) {
  std::error_code pem_ec;
  const key pem_private = key::private_pem(read_key(private_file), pem_ec);
  EXPECT_EQ(made_ec, pem_ec) << private_file;
  std::error_code pem_public_ec;
  const key pem_public = key::public_pem(read_key(public_file), pem_public_ec);
  EXPECT_EQ(made_public_ec, pem_public_ec) << public_file;
  EXPECT_EQ(made_private.kind(), pem_private.kind()) << private_file;
  EXPECT_EQ(made_public.kind(), pem_public.kind()) << public_file;
  for (const jwt::algorithm_info& row : jwt::algorithm_table) {
    SCOPED_TRACE(std::string(private_file) + " " + row.name);
    const auto made_sig = made_private.sign(row.alg, signing_input);
    const auto pem_sig = pem_private.sign(row.alg, signing_input);
    EXPECT_EQ(made_sig.second, pem_sig.second);
    EXPECT_EQ(made_private.can_sign(row.alg), pem_private.can_sign(row.alg));
    EXPECT_EQ(made_public.can_verify(row.alg), pem_public.can_verify(row.alg));
    if (made_sig.second || pem_sig.second) {
      continue;
    }
    // Each signature verifies with the other road's public key.
    const auto by_pem = pem_public.verify(row.alg, signing_input, b64url_of(made_sig.first));
    const auto by_made = made_public.verify(row.alg, signing_input, b64url_of(pem_sig.first));
    EXPECT_TRUE(by_pem.first) << by_pem.second.message();
    EXPECT_TRUE(by_made.first) << by_made.second.message();
    // A signature of other content fails with the same verdict on both.
    const auto other = made_public.verify(row.alg, signing_input + "x", b64url_of(pem_sig.first));
    const auto other_pem =
        pem_public.verify(row.alg, signing_input + "x", b64url_of(pem_sig.first));
    EXPECT_EQ(other.first, other_pem.first);
    EXPECT_EQ(other.second, other_pem.second);
  }
  expect_error_queue_empty();
}

TEST(KeyFromPkey, SignsAndVerifiesAsThePemKeyWithEveryAlgorithm) {
  for (const auto& pair : key_pairs) {
    const jwt::pkey_ptr priv = pem_handle(pair[0]);
    const jwt::pkey_ptr pub = pem_handle(pair[1], true);
    std::error_code ec;
    std::error_code public_ec;
    const key made_private = key::from_pkey(priv.get(), ec);
    const key made_public = key::from_pkey(pub.get(), public_ec);
    expect_like_pem(made_private, made_public, pair[0], pair[1], ec, public_ec);
  }
}

TEST(KeyFromPkey, HoldsAReferenceOfItsOwn) {
  jwt::pkey_ptr priv = pem_handle("ec256_private.pem");
  std::error_code ec;
  const key k = key::from_pkey(priv.get(), ec);
  ASSERT_FALSE(ec);
  priv.reset(); // the caller's reference goes; the key's stays
  const auto sig = k.sign(algorithm::ES256, signing_input);
  ASSERT_FALSE(sig.second);
  EXPECT_TRUE(jwt_test::public_key("ec256_public.pem")
                  .verify(algorithm::ES256, signing_input, b64url_of(sig.first))
                  .first);
}

TEST(KeyFromPkey, RefusesHandlesItCannotUse) {
  const jwt::pkey_ptr x25519 = generated("X25519");
  const jwt::pkey_ptr dsa = [] {
    // A DSA key needs parameters first; a generated one is enough here.
    jwt::pkey_ctx_ptr pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* params = nullptr;
    EVP_PKEY* made = nullptr;
    if (pctx && EVP_PKEY_paramgen_init(pctx.get()) == 1 &&
        EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 1024) == 1 &&
        EVP_PKEY_paramgen(pctx.get(), &params) == 1) {
      const jwt::pkey_ptr owned_params(params);
      jwt::pkey_ctx_ptr kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
      if (kctx && EVP_PKEY_keygen_init(kctx.get()) == 1) {
        EVP_PKEY_keygen(kctx.get(), &made);
      }
    }
    return jwt::pkey_ptr(made);
  }();
  ASSERT_TRUE(x25519);
  ASSERT_TRUE(dsa);
  const jwt::pkey_ptr x25519_public = [&] {
    unsigned char raw[32];
    std::size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(x25519.get(), raw, &len);
    return jwt::pkey_ptr(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, raw, len));
  }();
  const struct {
    const char* name;
    EVP_PKEY* handle;
    std::error_code code;
  } cases[] = {
      {"null", nullptr, AlgorithmErrc::KeyNotFoundErr},
      {"DSA private", dsa.get(), AlgorithmErrc::SigningErr},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    const key k = key::from_pkey(c.handle, ec);
    EXPECT_EQ(ec, c.code) << c.name;
    EXPECT_TRUE(k.empty()) << c.name;
    expect_error_queue_empty();
  }
  // X25519 handles are taken for ECDH-ES; they sign and verify nothing, with
  // the codes of a key of another family.
  for (EVP_PKEY* handle : {x25519.get(), x25519_public.get()}) {
    std::error_code ec;
    const key k = key::from_pkey(handle, ec);
    ASSERT_FALSE(ec);
    const bool is_private = handle == x25519.get();
    EXPECT_EQ(k.kind(), is_private ? key_kind::private_key : key_kind::public_key);
    EXPECT_EQ(k.can_decrypt(jwt::key_management::ECDH_ES), is_private);
    EXPECT_TRUE(k.can_encrypt(jwt::key_management::ECDH_ES));
    EXPECT_EQ(k.sign(algorithm::EdDSA, "x").second, AlgorithmErrc::SigningErr);
    EXPECT_EQ(k.verify(algorithm::EdDSA, "x", "AAAA").second, AlgorithmErrc::VerificationErr);
    expect_error_queue_empty();
  }
}

/// temp_file is a file of the test's own, removed when it goes.
struct temp_file {
  std::string path;
  temp_file(const std::string& name, const std::string& bytes)
      : path(testing::TempDir() + "jwt_pkey_" + name) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~temp_file() { std::remove(path.c_str()); }
};

TEST(KeyFromUri, FileUrisAndPathsGiveThePemKeys) {
  key_uri_options public_options;
  public_options.object = key_object::public_key;
  for (const auto& pair : key_pairs) {
    for (const std::string scheme : {"file:", ""}) {
      std::error_code ec;
      std::error_code public_ec;
      const key made_private = key::from_uri(scheme + keys_dir + "/" + pair[0], ec);
      const key made_public =
          key::from_uri(scheme + keys_dir + "/" + pair[1], public_ec, public_options);
      expect_like_pem(made_private, made_public, pair[0], pair[1], ec, public_ec);
    }
  }
}

TEST(KeyFromUri, TakesTheObjectAskedFor) {
  key_uri_options public_options;
  public_options.object = key_object::public_key;
  // DER, which no PEM reader takes, comes through the store as well.
  const jwt::pkey_ptr ec_key = pem_handle("ec256_private.pem");
  unsigned char* der = nullptr;
  const int der_len = i2d_PUBKEY(ec_key.get(), &der);
  ASSERT_GT(der_len, 0);
  const temp_file der_public("ec256_public.der", std::string(reinterpret_cast<char*>(der),
                                                             static_cast<std::size_t>(der_len)));
  OPENSSL_free(der);
  const struct {
    const char* name;
    std::string uri;
    key_object object;
    std::error_code code;
    algorithm works_with;
  } cases[] = {
      {"certificate for its key",
       keys_dir + "/rsa2048_cert.pem",
       key_object::public_key,
       {},
       algorithm::RS256},
      {"DER public key", "file:" + der_public.path, key_object::public_key, {}, algorithm::ES256},
      {"public key asked of a private key file", keys_dir + "/ec256_private.pem",
       key_object::public_key, AlgorithmErrc::VerificationErr, algorithm::ES256},
      {"private key asked of a public key file", keys_dir + "/ec256_public.pem",
       key_object::private_key, AlgorithmErrc::SigningErr, algorithm::ES256},
      {"private key asked of a certificate", keys_dir + "/rsa2048_cert.pem",
       key_object::private_key, AlgorithmErrc::SigningErr, algorithm::RS256},
      {"no such file", keys_dir + "/no_such_key.pem", key_object::private_key,
       AlgorithmErrc::SigningErr, algorithm::RS256},
      {"no such file, public", "file:" + keys_dir + "/no_such_key.pem", key_object::public_key,
       AlgorithmErrc::VerificationErr, algorithm::RS256},
      {"a scheme nothing registers", "nothing-registers-this:key", key_object::private_key,
       AlgorithmErrc::SigningErr, algorithm::RS256},
      {"a NUL inside the URI", keys_dir + "/ec256_private.pem" + std::string(1, '\0') + "x",
       key_object::private_key, AlgorithmErrc::SigningErr, algorithm::ES256},
      {"empty", "", key_object::public_key, AlgorithmErrc::VerificationErr, algorithm::ES256},
  };
  for (const auto& c : cases) {
    key_uri_options options;
    options.object = c.object;
    std::error_code ec;
    const key k = key::from_uri(c.uri, ec, options);
    EXPECT_EQ(ec, c.code) << c.name;
    if (!c.code) {
      EXPECT_EQ(k.kind(), key_kind::public_key) << c.name;
      EXPECT_TRUE(k.can_verify(c.works_with)) << c.name;
    } else {
      EXPECT_TRUE(k.empty()) << c.name;
    }
    expect_error_queue_empty();
  }
}

TEST(KeyFromUri, AsksThePassPhraseOfAnEncryptedKey) {
  const std::string uri = "file:" + keys_dir + "/rsa2048_private_encrypted.pem";
  int asked = 0;
  const struct {
    const char* name;
    std::function<std::string()> pass_phrase;
    std::error_code code;
  } cases[] = {
      {"the pass phrase",
       [&] {
         ++asked;
         return std::string("test");
       },
       {}},
      {"a wrong pass phrase",
       [&] {
         ++asked;
         return std::string("tset");
       },
       AlgorithmErrc::SigningErr},
      {"no function", nullptr, AlgorithmErrc::SigningErr},
      {"a function that throws",
       [&]() -> std::string {
         ++asked;
         throw std::runtime_error("no pass phrase here");
       },
       AlgorithmErrc::SigningErr},
      {"a pass phrase longer than any buffer",
       [&] {
         ++asked;
         return std::string(100000, 't');
       },
       AlgorithmErrc::SigningErr},
  };
  for (const auto& c : cases) {
    key_uri_options options;
    options.pass_phrase = c.pass_phrase;
    asked = 0;
    std::error_code ec;
    const key k = key::from_uri(uri, ec, options);
    EXPECT_EQ(ec, c.code) << c.name;
    EXPECT_EQ(asked > 0, static_cast<bool>(c.pass_phrase)) << c.name;
    if (!c.code) {
      const auto sig = k.sign(algorithm::PS256, signing_input);
      ASSERT_FALSE(sig.second) << c.name;
      EXPECT_TRUE(jwt_test::public_key("rsa2048_public.pem")
                      .verify(algorithm::PS256, signing_input, b64url_of(sig.first))
                      .first);
    }
    expect_error_queue_empty();
  }
}

} // namespace
