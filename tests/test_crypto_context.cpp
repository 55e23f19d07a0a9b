/*
 * Runs keys, decoding and verification through a crypto_context, which pairs an OpenSSL library
 * context with a property query, and checks that the work is done there and not in the default
 * context. The fixture owns a separate library context with its own default provider, and
 * keys_through makes the keys of one algorithm in it by several factories. One test crosses the
 * signing keys with the verifying keys and expects success. The other uses queries that no
 * provider meets and expects refusals, even where the default context could have done the work.
 */
#include <jwt/crypto_context.hpp>

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jwt/jws.hpp>
#include <jwt/jwt.hpp>
#include <jwt/verifier.hpp>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"

using jwt::algorithm;
using jwt::AlgorithmErrc;
using jwt::crypto_context;
using jwt::key;

namespace {

const std::string keys_dir = JWT_TEST_KEYS_DIR;
// Signed directly as bytes by the key tests; it is never passed to decode, so its content has no
// bearing on the results.
const std::string signing_input = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJjb250ZXh0In0";

// Deleters as function objects let unique_ptr call the C release functions without storing a
// function pointer in each object.
struct libctx_release {
  void operator()(OSSL_LIB_CTX* ctx) const noexcept { OSSL_LIB_CTX_free(ctx); }
};
struct provider_release {
  void operator()(OSSL_PROVIDER* p) const noexcept { OSSL_PROVIDER_unload(p); }
};

/// A library context of the test's own with the default provider loaded;
/// the keys made in it are gone before it (each test's keys are locals).
class CryptoContext : public testing::Test {
 protected:
  // The context has to exist first, because the provider is loaded into it. Both are made once for
  // the suite and shared by its tests.
  static void SetUpTestSuite() {
    libctx_.reset(OSSL_LIB_CTX_new());
    provider_.reset(OSSL_PROVIDER_load(libctx_.get(), "default"));
  }
  // Reverse order of the setup: the provider belongs to the context and has to be unloaded while
  // that still exists.
  static void TearDownTestSuite() {
    provider_.reset();
    libctx_.reset();
  }
  // A failed assertion here keeps the test body from running. That matters because OpenSSL takes a
  // null library context as the default one, so the tests would otherwise run against the very
  // context they are meant to avoid.
  void SetUp() override {
    ASSERT_TRUE(libctx_);
    ASSERT_TRUE(provider_);
  }
  // Lends the pointer; the suite keeps ownership until TearDownTestSuite.
  static OSSL_LIB_CTX* libctx() { return libctx_.get(); }

  static std::unique_ptr<OSSL_LIB_CTX, libctx_release> libctx_;
  static std::unique_ptr<OSSL_PROVIDER, provider_release> provider_;
};
std::unique_ptr<OSSL_LIB_CTX, libctx_release> CryptoContext::libctx_;
std::unique_ptr<OSSL_PROVIDER, provider_release> CryptoContext::provider_;

/// The keys of one algorithm made through `crypto` by every factory, signing
/// and verifying ones; `codes` collects each factory's code.
struct made_keys {
  // Each key carries the name of its factory. An HMAC key is entered in both lists under the same
  // name, so its name occurs twice in codes, first for signing and then for verifying.
  std::vector<std::pair<std::string, key>> signing, verifying;
  std::vector<std::pair<std::string, std::error_code>> codes;
};

// The BIO reads from the string without copying it, so pem has to outlive the call, which it does
// here. The caller owns the returned handle, which is null if the text can't be read. These PEM
// readers take no library context and so work in the default one.
jwt::pkey_ptr handle_of(const std::string& pem, bool private_key) {
  jwt::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return jwt::pkey_ptr(private_key ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                   : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

/// base_provider_only: the default library context has the base provider
/// only (ctest's crypto_context_base_provider), so that anything read or
/// fetched there fails. The handles of from_pkey and the JWK checks need it.
bool base_provider_only() {
  // Only the presence of the variable counts; setting it to an empty value or to 0 switches the
  // mode on as well.
  return std::getenv("JWT_TEST_BASE_PROVIDER_ONLY") != nullptr;
}

made_keys keys_through(const jwt::algorithm_info& row, const crypto_context& crypto) {
  const jwt_test::algorithm_keys texts = jwt_test::fixture_keys(row.alg);
  made_keys made;
  // Enters the key under its name in codes and in the chosen list, whether or not it is usable.
  // The tests rely on this when they look a key's name up in codes and use the result without
  // checking for the end.
  auto add = [&](std::vector<std::pair<std::string, key>>& into, const char* name, key k,
                 std::error_code ec) {
    made.codes.emplace_back(name, ec);
    into.emplace_back(name, std::move(k));
  };
  std::error_code ec;
  if (row.family == jwt::alg_family::hmac) {
    // This factory reports no error code, so an empty one is entered for it. The same key serves
    // both lists because an HMAC is verified by computing it again.
    const key k = key::secret(texts.sign, crypto);
    add(made.signing, "secret", k, {});
    add(made.verifying, "secret", k, {});
    const std::string jwk = R"({"kty":"oct","k":")" + jwt_test::b64url(texts.sign) + R"("})";
    const key from_jwk = key::from_jwk(jwk, ec, crypto);
    add(made.signing, "from_jwk", from_jwk, ec);
    add(made.verifying, "from_jwk", from_jwk, ec);
    return made;
  }
  add(made.signing, "private_pem", key::private_pem(texts.sign, ec, crypto), ec);
  add(made.verifying, "public_pem", key::public_pem(texts.verify, ec, crypto), ec);
  const jwt_test::key_files files = jwt_test::fixture_key_files(row.alg);
  jwt::key_uri_options options;
  options.crypto = crypto;
  add(made.signing, "from_uri private",
      key::from_uri("file:" + keys_dir + "/" + files.private_pem, ec, options), ec);
  // The options are reused for the second file; only the kind of object to look for changes, while
  // the crypto context stays set.
  options.object = jwt::key_object::public_key;
  add(made.verifying, "from_uri public",
      key::from_uri("file:" + keys_dir + "/" + files.public_pem, ec, options), ec);
  // What follows reads keys in the default context first, which can't work with the base provider
  // alone. Up to here everything goes through crypto.
  if (base_provider_only()) {
    return made;
  }
  // Made without crypto on purpose: these two only supply the JWK forms that are then read back
  // through crypto.
  const key pem_private = key::private_pem(texts.sign, ec);
  const key pem_public = key::public_pem(texts.verify, ec);
  add(made.signing, "from_jwk private", key::from_jwk(pem_private.to_jwk(true).dump(), ec, crypto),
      ec);
  add(made.verifying, "from_jwk public", key::from_jwk(pem_public.to_jwk().dump(), ec, crypto), ec);
  // Passes the JSON value itself and not its text, to cover that overload too.
  add(made.verifying, "from_jwk public value", key::from_jwk(pem_public.to_jwk(), ec, crypto), ec);
  // The handle is a temporary that is released at the end of this statement, while the key made
  // from it is used long after.
  add(made.signing, "from_pkey private",
      key::from_pkey(handle_of(texts.sign, true).get(), ec, crypto), ec);
  add(made.verifying, "from_pkey public",
      key::from_pkey(handle_of(texts.verify, false).get(), ec, crypto), ec);
  return made;
}

TEST_F(CryptoContext, KeysOfAnotherLibraryContextWorkAsTheDefaultOnes) {
  const crypto_context crypto(libctx(), "provider=default");
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    SCOPED_TRACE(row.name);
    const jwt_test::algorithm_keys texts = jwt_test::fixture_keys(row.alg);
    std::error_code ec;
    const bool hmac = row.family == jwt::alg_family::hmac;
    const bool with_default = !base_provider_only();
    // The reference key in the default context. A signature it accepts was not merely agreed on
    // among the keys of the other context.
    const key default_verifying =
        hmac ? key::secret(texts.verify) : key::public_pem(texts.verify, ec);
    const made_keys made = keys_through(row, crypto);
    for (const auto& code : made.codes) {
      EXPECT_FALSE(code.second) << code.first << ": " << code.second.message();
    }
    for (const auto& s : made.signing) {
      const auto sig = s.second.sign(row.alg, signing_input);
      ASSERT_FALSE(sig.second) << s.first << ": " << sig.second.message();
      const std::string segment = jwt_test::b64url(sig.first);
      // One expectation for both modes: normally the default context accepts the signature, and
      // with the base provider alone it must fail. In that mode the successes below can't have
      // come from the default context.
      EXPECT_EQ(default_verifying.verify(row.alg, signing_input, segment).first, with_default)
          << s.first;
      // Crosses every signing key with every verifying key. For an RSA or EC algorithm in the
      // normal mode that is four by five, so twenty pairs; for HMAC it is two by two.
      for (const auto& v : made.verifying) {
        EXPECT_TRUE(v.second.verify(row.alg, signing_input, segment).first)
            << s.first << " by " << v.first;
        // One more byte in the input has to break the signature, so a verify that accepts
        // everything would not pass.
        EXPECT_FALSE(v.second.verify(row.alg, signing_input + ".", segment).first)
            << s.first << " by " << v.first;
      }
    }
    // Decoding with the key text read in the context, and the verifier.
    jwt::jwt_object obj{jwt::params::algorithm(row.alg), jwt::params::payload({{"sub", "ctx"}}),
                        jwt::params::key(made.signing.front().second)};
    const std::string token = obj.signature(ec);
    ASSERT_FALSE(ec);
    // Here decode gets the key as text and reads it itself, so the context has to be passed along
    // as a parameter. The verifier and verify_jws below are given it in the same way.
    const auto decoded =
        jwt::decode(token, jwt::params::algorithms({row.name}), ec,
                    jwt::params::secret(texts.verify), jwt::params::crypto(crypto));
    EXPECT_FALSE(ec) << ec.message();
    const jwt::verifier check(jwt::params::algorithms({row.name}),
                              jwt::params::secret(texts.verify), jwt::params::crypto(crypto));
    check.decode(token, ec);
    EXPECT_FALSE(ec) << ec.message();
    (void)jwt::verify_jws(token, ec, jwt::params::algorithms({row.name}),
                          jwt::params::secret(texts.verify), jwt::params::crypto(crypto));
    EXPECT_FALSE(ec) << "verify_jws: " << ec.message();
    jwt_test::expect_error_queue_empty();
  }
}

TEST_F(CryptoContext, AQueryNoProviderMeetsRefusesEveryAlgorithmWithoutFallingBack) {
  // No FIPS module is loaded into the context: nothing there answers
  // "fips=yes", and the default provider must not be taken instead.
  for (const char* query : {"fips=yes", "provider=nothing-of-the-kind"}) {
    const crypto_context crypto(libctx(), query);
    for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
      SCOPED_TRACE(std::string(query) + " " + row.name);
      const jwt_test::algorithm_keys texts = jwt_test::fixture_keys(row.alg);
      const made_keys made = keys_through(row, crypto);
      // A factory either refuses the key with the code of a key that does
      // not sign or verify, or makes a key that refuses every operation so.
      for (const auto& s : made.signing) {
        // Searches from the front, where the signing entry of an HMAC name comes first.
        const auto code = std::find_if(made.codes.begin(), made.codes.end(),
                                       [&](const auto& c) { return c.first == s.first; });
        if (code->second) {
          EXPECT_EQ(code->second, AlgorithmErrc::SigningErr) << s.first;
        }
        EXPECT_EQ(s.second.sign(row.alg, signing_input).second,
                  code->second ? AlgorithmErrc::KeyNotFoundErr : AlgorithmErrc::SigningErr)
            << s.first;
      }
      // No key of this context can sign, so the signature is made up. It is proper Base64URL, and
      // the test is about the code returned, not about these bytes.
      const std::string segment = jwt_test::b64url(std::string(64, 'x'));
      for (const auto& v : made.verifying) {
        // Searches from the back to find the verifying entry of a name that HMAC keys enter twice.
        const auto code = std::find_if(made.codes.rbegin(), made.codes.rend(),
                                       [&](const auto& c) { return c.first == v.first; });
        if (code->second) {
          EXPECT_EQ(code->second, AlgorithmErrc::VerificationErr) << v.first;
        }
        const auto verdict = v.second.verify(row.alg, signing_input, segment);
        EXPECT_FALSE(verdict.first) << v.first;
        EXPECT_EQ(verdict.second,
                  code->second ? AlgorithmErrc::KeyNotFoundErr : AlgorithmErrc::VerificationErr)
            << v.first;
      }
      std::error_code ec;
      // The token is signed in the default context and is valid, so this test needs the algorithms
      // to be available there.
      const key default_signing = row.family == jwt::alg_family::hmac
                                      ? key::secret(texts.sign)
                                      : key::private_pem(texts.sign, ec);
      jwt::jwt_object obj{jwt::params::algorithm(row.alg), jwt::params::payload({{"sub", "ctx"}}),
                          jwt::params::key(default_signing)};
      const std::string token = obj.signature(ec);
      ASSERT_FALSE(ec);
      (void)jwt::decode(token, jwt::params::algorithms({row.name}), ec,
                        jwt::params::secret(texts.verify), jwt::params::crypto(crypto));
      // The default context could verify this token, so success here would mean that decode had
      // left the given context. The error has to be the one for a verification that could not be
      // done.
      EXPECT_EQ(ec, AlgorithmErrc::VerificationErr) << ec.message();
      (void)jwt::verify_jws(token, ec, jwt::params::algorithms({row.name}),
                            jwt::params::secret(texts.verify), jwt::params::crypto(crypto));
      EXPECT_EQ(ec, AlgorithmErrc::VerificationErr) << "verify_jws: " << ec.message();
      jwt_test::expect_error_queue_empty();
    }
  }
}

} // namespace
