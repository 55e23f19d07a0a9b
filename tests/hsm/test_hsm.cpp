// Keys generated inside a SoftHSM2 token, reached through the PKCS#11 engine
// that the test's OpenSSL configuration loads (hsm_test.sh makes the token,
// the configuration and the public halves in JWT_HSM_DIR): they sign through
// jwt::key::from_pkey, and the tokens verify with the exported public keys,
// here and (tokens.txt) by PyJWT. The engine calls are the test's own; the
// library sees only the EVP_PKEY handles.
#include <jwt/jwt.hpp>

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/engine.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

std::string hsm_dir() {
  const char* dir = std::getenv("JWT_HSM_DIR");
  return dir != nullptr ? dir : "";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct engine_release {
  void operator()(ENGINE* e) const noexcept {
    ENGINE_finish(e);
    ENGINE_free(e);
  }
};

/// The PKCS#11 engine, initialised once for the program.
ENGINE* pkcs11_engine() {
  static const std::unique_ptr<ENGINE, engine_release> engine = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    ENGINE* e = ENGINE_by_id("pkcs11");
    if (e != nullptr && ENGINE_init(e) != 1) {
      ENGINE_free(e);
      e = nullptr;
    }
    return std::unique_ptr<ENGINE, engine_release>(e);
  }();
  return engine.get();
}

/// token_key loads the private (or public) key `label` of the token.
jwt::pkey_ptr token_key(const std::string& label, bool private_half) {
  const std::string uri =
      "pkcs11:token=jwt-test;object=" + label + (private_half ? ";type=private" : ";type=public");
  return jwt::pkey_ptr(
      private_half ? ENGINE_load_private_key(pkcs11_engine(), uri.c_str(), nullptr, nullptr)
                   : ENGINE_load_public_key(pkcs11_engine(), uri.c_str(), nullptr, nullptr));
}

class Hsm : public testing::Test {
 protected:
  void SetUp() override {
    if (hsm_dir().empty()) {
      GTEST_SKIP() << "JWT_HSM_DIR is not set: run through hsm_test.sh";
    }
    ASSERT_NE(pkcs11_engine(), nullptr) << "the configuration did not load the pkcs11 engine";
  }
};

TEST_F(Hsm, KeysInTheTokenSignThroughTheirHandles) {
  const struct {
    jwt::algorithm alg;
    const char* label;
  } rows[] = {
      {jwt::algorithm::RS256, "rsa2048"},
      {jwt::algorithm::PS256, "rsa2048"},
      {jwt::algorithm::ES256, "p256"},
      {jwt::algorithm::ES384, "p384"},
  };
  std::ofstream tokens(hsm_dir() + "/tokens.txt");
  for (const auto& row : rows) {
    const std::string name = jwt::alg_to_str(row.alg).to_string();
    SCOPED_TRACE(name);
    const jwt::pkey_ptr handle = token_key(row.label, true);
    ASSERT_TRUE(handle);
    std::error_code ec;
    // The handle exports no private half: the key shows it has one by signing.
    const jwt::key signing = jwt::key::from_pkey(handle.get(), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(signing.kind(), jwt::key_kind::private_key);
    EXPECT_TRUE(signing.can_sign(row.alg));
    EXPECT_FALSE(signing.can_verify(row.alg));

    jwt::jwt_object obj{jwt::params::algorithm(row.alg),
                        jwt::params::payload({{"sub", "hsm"}, {"alg_used", name}})};
    obj.secret(signing);
    const std::string token = obj.signature(ec);
    ASSERT_FALSE(ec) << ec.message();

    // The exported public half, read from PEM, and the token's own public
    // object through the engine both verify it.
    const jwt::key exported =
        jwt::key::public_pem(read_file(hsm_dir() + "/" + row.label + "_public.pem"), ec);
    ASSERT_FALSE(ec);
    const jwt::pkey_ptr public_handle = token_key(row.label, false);
    ASSERT_TRUE(public_handle);
    const jwt::key in_token = jwt::key::from_pkey(public_handle.get(), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(in_token.kind(), jwt::key_kind::public_key);
    for (const jwt::key* verifying : {&exported, &in_token}) {
      const auto decoded =
          jwt::decode(token, jwt::params::algorithms({name}), ec, jwt::params::key(*verifying));
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_EQ(decoded.payload().get_claim_value<std::string>("sub"), "hsm");
    }
    // The signature is over this content only.
    const auto dot = token.rfind('.');
    const jwt::string_view segment(token.data() + dot + 1);
    EXPECT_TRUE(exported.verify(row.alg, token.substr(0, dot), segment).first);
    EXPECT_FALSE(exported.verify(row.alg, "x" + token.substr(0, dot), segment).first);
    tokens << name << " " << row.label << " " << token << "\n";
  }
}

TEST_F(Hsm, TokenKeysMeetTheChecksOfPemKeys) {
  std::error_code ec;
  // An RSA key under 2048 bits is refused as its PEM text is.
  const jwt::pkey_ptr small = token_key("rsa1024", true);
  ASSERT_TRUE(small);
  const jwt::key refused = jwt::key::from_pkey(small.get(), ec);
  EXPECT_EQ(ec, jwt::AlgorithmErrc::InvalidKeyErr);
  EXPECT_TRUE(refused.empty());
  // Each ES algorithm takes the key on its curve only.
  const jwt::pkey_ptr p256 = token_key("p256", true);
  ASSERT_TRUE(p256);
  const jwt::key k = jwt::key::from_pkey(p256.get(), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(k.sign(jwt::algorithm::ES384, "input").second, jwt::AlgorithmErrc::InvalidKeyErr);
  EXPECT_EQ(k.sign(jwt::algorithm::RS256, "input").second, jwt::AlgorithmErrc::SigningErr);
  EXPECT_EQ(k.sign(jwt::algorithm::HS256, "input").second, jwt::AlgorithmErrc::InvalidKeyErr);
}

} // namespace
