// Which key each algorithm takes, through the token object and decode, by
// the text path (params::secret with the PEM text) and the parsed-key path
// (params::key), which must give the same codes:
//  - a key of another family: AlgorithmErrc::SigningErr / VerificationErr;
//  - a key of the family that the algorithm does not take (an EC key on
//    another curve, an Edwards key of the other curve for Ed25519/Ed448, an
//    RSA-PSS key whose parameters name another digest or salt): InvalidKeyErr;
//  - an RSA key under 2048 bits, or with an even public exponent or one
//    below 3: InvalidKeyErr, already when the key is read.
#include <jwt/jwt.hpp>

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <set>
#include <string>
#include <vector>

#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::AlgorithmErrc;
using jwt::key;

using jwt_test::b64url;
using jwt_test::read_key;

namespace {

// Every asymmetric algorithm.
std::vector<algorithm> asymmetric_algorithms() {
  std::vector<algorithm> out;
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    if (row.family != jwt::alg_family::hmac) {
      out.push_back(row.alg);
    }
  }
  return out;
}

// A fixture pair, the algorithms it signs and verifies, and those that
// refuse it with InvalidKeyErr; every other asymmetric algorithm refuses it
// as a key of another family.
// A key refused when it is read is refused by jwt::key's construction too.
struct fixture_case {
  const char* name; // tests/keys/<name>_private.pem and _public.pem
  std::set<algorithm> works;
  std::set<algorithm> invalid;
  bool refused_when_read = false;
};

const std::vector<fixture_case>& fixture_cases() {
  using A = algorithm;
  static const std::vector<fixture_case> cases = {
      {"rsa2048", {A::RS256, A::RS384, A::RS512, A::PS256, A::PS384, A::PS512}, {}},
      {"rsa1024", {}, {A::RS256, A::RS384, A::RS512, A::PS256, A::PS384, A::PS512}, true},
      // An RSA-PSS key never makes PKCS#1 v1.5 signatures: RS* is another family.
      {"rsapss2048", {A::PS256, A::PS384, A::PS512}, {}},
      {"rsapss2048_sha256", {A::PS256}, {A::PS384, A::PS512}},
      {"rsapss2048_sha256_mgf1sha384", {}, {A::PS256, A::PS384, A::PS512}},
      {"rsapss2048_sha256_salt64", {}, {A::PS256, A::PS384, A::PS512}},
      {"ec256", {A::ES256}, {A::ES384, A::ES512, A::ES256K}},
      {"ec384", {A::ES384}, {A::ES256, A::ES512, A::ES256K}},
      {"ec521", {A::ES512}, {A::ES256, A::ES384, A::ES256K}},
      {"secp256k1", {A::ES256K}, {A::ES256, A::ES384, A::ES512}},
      {"p192", {}, {A::ES256, A::ES384, A::ES512, A::ES256K}},
      {"p224", {}, {A::ES256, A::ES384, A::ES512, A::ES256K}},
      {"brainpoolp256r1", {}, {A::ES256, A::ES384, A::ES512, A::ES256K}},
      {"ed25519", {A::EdDSA, A::Ed25519}, {A::Ed448}},
      {"ed448", {A::EdDSA, A::Ed448}, {A::Ed25519}},
  };
  return cases;
}

// sign_token signs claims under `alg` with the key text and returns the
// token (empty on failure) and the code.
std::string sign_token(algorithm alg, const std::string& pem, std::error_code& ec) {
  jwt::jwt_object obj{jwt::params::algorithm(alg), jwt::params::secret(pem)};
  obj.add_claim("sub", "agreement");
  return obj.signature(ec);
}

std::string sign_token(algorithm alg, const key& k, std::error_code& ec) {
  jwt::jwt_object obj{jwt::params::algorithm(alg), jwt::params::key(k)};
  obj.add_claim("sub", "agreement");
  return obj.signature(ec);
}

// A token that names `alg` with a signature segment of the right shape but
// no valid signature: what a refused key is checked against.
std::string unsigned_looking_token(algorithm alg) {
  const std::string header =
      std::string(R"({"alg":")") + jwt::alg_to_str(alg).to_string() + R"(","typ":"JWT"})";
  return b64url(header) + "." + b64url(R"({"sub":"agreement"})") + "." +
         b64url(std::string(64, 'x'));
}

std::error_code decode_code(const std::string& token, algorithm alg, const std::string& pem) {
  std::error_code ec;
  jwt::decode(token, jwt::params::algorithms({jwt::alg_to_str(alg).to_string()}), ec,
              jwt::params::secret(pem));
  return ec;
}

std::error_code decode_code(const std::string& token, algorithm alg, const key& k) {
  std::error_code ec;
  jwt::decode(token, jwt::params::algorithms({jwt::alg_to_str(alg).to_string()}), ec,
              jwt::params::key(k));
  return ec;
}

// Checks one key pair under `alg`: both paths sign and verify, or both give
// `sign_code` and `verify_code`; with `read_code` set, jwt::key refuses both
// halves with it when they are read.
void check_pair(algorithm alg, const std::string& priv, const std::string& pub,
                std::error_code sign_code, std::error_code verify_code, std::error_code read_code) {
  SCOPED_TRACE(jwt::alg_to_str(alg).to_string());
  std::error_code private_read;
  const key private_key = key::private_pem(priv, private_read);
  EXPECT_EQ(private_read, read_code);
  std::error_code public_read;
  const key public_key = key::public_pem(pub, public_read);
  EXPECT_EQ(public_read, read_code);

  std::error_code ec;
  const std::string token = sign_token(alg, priv, ec);
  EXPECT_EQ(ec, sign_code);
  if (!read_code) {
    const std::string token2 = sign_token(alg, private_key, ec);
    EXPECT_EQ(ec, sign_code) << "the key path differs from the text path";
    if (!sign_code && jwt::algorithm_family(alg) == jwt::alg_family::eddsa) {
      EXPECT_EQ(token2, token) << "EdDSA is deterministic";
    }
  }

  if (!read_code) {
    EXPECT_EQ(private_key.can_sign(alg), !sign_code);
    EXPECT_EQ(public_key.can_verify(alg), !verify_code);
  }

  const std::string to_check = sign_code ? unsigned_looking_token(alg) : token;
  EXPECT_EQ(decode_code(to_check, alg, pub), verify_code);
  if (!read_code) {
    EXPECT_EQ(decode_code(to_check, alg, public_key), verify_code)
        << "the key path differs from the text path";
  }
  jwt_test::expect_error_queue_empty();
}

} // namespace

TEST(KeyAgreement, EveryAlgorithmTakesTheKeysOfItsFamilyAndCurve) {
  const std::vector<algorithm> algs = asymmetric_algorithms();
  for (const fixture_case& c : fixture_cases()) {
    SCOPED_TRACE(c.name);
    const std::string priv = read_key(std::string(c.name) + "_private.pem");
    const std::string pub = read_key(std::string(c.name) + "_public.pem");
    const std::error_code read_code =
        c.refused_when_read ? std::error_code(AlgorithmErrc::InvalidKeyErr) : std::error_code();
    for (const algorithm alg : algs) {
      if (c.works.count(alg) != 0) {
        check_pair(alg, priv, pub, {}, {}, read_code);
      } else if (c.invalid.count(alg) != 0) {
        check_pair(alg, priv, pub, AlgorithmErrc::InvalidKeyErr, AlgorithmErrc::InvalidKeyErr,
                   read_code);
      } else {
        check_pair(alg, priv, pub, AlgorithmErrc::SigningErr, AlgorithmErrc::VerificationErr,
                   read_code);
      }
    }
  }
}

// An HMAC secret is no key for an asymmetric algorithm (another family), and
// PEM text of any kind is no HMAC secret.
TEST(KeyAgreement, SecretsAndPemKeysDoNotCross) {
  for (const algorithm alg : asymmetric_algorithms()) {
    SCOPED_TRACE(jwt::alg_to_str(alg).to_string());
    std::error_code ec;
    sign_token(alg, std::string("a shared secret"), ec);
    EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
    sign_token(alg, key::secret("a shared secret"), ec);
    EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
    const std::string token = unsigned_looking_token(alg);
    EXPECT_EQ(decode_code(token, alg, std::string("a shared secret")),
              AlgorithmErrc::VerificationErr);
    EXPECT_EQ(decode_code(token, alg, key::secret("a shared secret")),
              AlgorithmErrc::VerificationErr);
  }
  for (const char* name : {"ed25519", "ed448", "secp256k1", "rsapss2048"}) {
    SCOPED_TRACE(name);
    const std::string pub = read_key(std::string(name) + "_public.pem");
    std::error_code ec;
    sign_token(algorithm::HS256, pub, ec);
    EXPECT_EQ(ec, AlgorithmErrc::InvalidKeyErr);
    EXPECT_EQ(decode_code(unsigned_looking_token(algorithm::HS256), algorithm::HS256, pub),
              AlgorithmErrc::InvalidKeyErr);
  }
}

namespace {

// rsa_with_exponent gives the PEM texts of rsa2048_private.pem's key with
// its public exponent replaced by `e` (the other numbers kept: OpenSSL does
// not check that they agree when it reads a key).
jwt::detail::pkey_ptr rsa_with_exponent(unsigned long e_value, bool private_half) {
  const std::string pem = read_key("rsa2048_private.pem");
  jwt::detail::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  jwt::detail::pkey_ptr original(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(original);
  const char* names[] = {OSSL_PKEY_PARAM_RSA_N,           OSSL_PKEY_PARAM_RSA_D,
                         OSSL_PKEY_PARAM_RSA_FACTOR1,     OSSL_PKEY_PARAM_RSA_FACTOR2,
                         OSSL_PKEY_PARAM_RSA_EXPONENT1,   OSSL_PKEY_PARAM_RSA_EXPONENT2,
                         OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  std::vector<jwt::detail::bn_ptr> numbers;
  std::vector<std::string> bytes;
  for (const char* name : names) {
    BIGNUM* raw = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(original.get(), name, &raw), 1) << name;
    numbers.emplace_back(raw);
  }
  // RSAPrivateKey / RSAPublicKey DER, written by hand: the numbers as
  // INTEGERs, e in its place.
  const auto integer = [](const BIGNUM* n) {
    std::string mag(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(&mag[0]));
    if (mag.empty() || (static_cast<unsigned char>(mag[0]) & 0x80) != 0) {
      mag.insert(mag.begin(), '\0');
    }
    return mag;
  };
  const auto der = [](unsigned char tag, const std::string& content) {
    std::string len;
    if (content.size() < 0x80) {
      len.push_back(static_cast<char>(content.size()));
    } else {
      for (std::size_t n = content.size(); n != 0; n >>= 8) {
        len.insert(len.begin(), static_cast<char>(n & 0xff));
      }
      len.insert(len.begin(), static_cast<char>(0x80 | len.size()));
    }
    return static_cast<char>(tag) + len + content;
  };
  jwt::detail::bn_ptr e(BN_new());
  EXPECT_EQ(BN_set_word(e.get(), e_value), 1);
  std::string fields;
  if (private_half) {
    fields += der(0x02, std::string(1, '\0'));
  }
  fields += der(0x02, integer(numbers[0].get())) + der(0x02, integer(e.get()));
  if (private_half) {
    for (std::size_t i = 1; i < numbers.size(); ++i) {
      fields += der(0x02, integer(numbers[i].get()));
    }
  }
  const std::string body = der(0x30, fields);
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  jwt::detail::pkey_ptr made(
      private_half ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(body.size()))
                   : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(body.size())));
  EXPECT_TRUE(made) << "e = " << e_value;
  return made;
}

std::string pem_of(EVP_PKEY* pkey, bool private_half) {
  jwt::detail::bio_ptr bio(BIO_new(BIO_s_mem()));
  if (pkey == nullptr || (private_half ? PEM_write_bio_PrivateKey(bio.get(), pkey, nullptr, nullptr,
                                                                  0, nullptr, nullptr)
                                       : PEM_write_bio_PUBKEY(bio.get(), pkey)) != 1) {
    ADD_FAILURE() << "cannot write the key";
    return std::string();
  }
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

} // namespace

// With e = 1 the "signature" of a message is its encoded form, which anyone
// can compute; an even e is no RSA key at all. Both are refused when read,
// by every RSA algorithm and by jwt::key; e = 3 and 65537 are taken.
TEST(KeyAgreement, RsaPublicExponentMustBeOddAndAtLeastThree) {
  const struct {
    unsigned long e;
    bool refused;
  } cases[] = {{1, true}, {2, true}, {4, true}, {65536, true}, {3, false}, {65537, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("e = " + std::to_string(c.e));
    const std::string priv = pem_of(rsa_with_exponent(c.e, true).get(), true);
    const std::string pub = pem_of(rsa_with_exponent(c.e, false).get(), false);
    std::error_code ec;
    key::public_pem(pub, ec);
    EXPECT_EQ(ec, c.refused ? std::error_code(AlgorithmErrc::InvalidKeyErr) : std::error_code());
    key::private_pem(priv, ec);
    EXPECT_EQ(ec, c.refused ? std::error_code(AlgorithmErrc::InvalidKeyErr) : std::error_code());
    for (const algorithm alg : {algorithm::RS256, algorithm::PS384}) {
      SCOPED_TRACE(jwt::alg_to_str(alg).to_string());
      if (c.refused) {
        std::error_code sign_ec;
        sign_token(alg, priv, sign_ec);
        EXPECT_EQ(sign_ec, AlgorithmErrc::InvalidKeyErr);
        EXPECT_EQ(decode_code(unsigned_looking_token(alg), alg, pub), AlgorithmErrc::InvalidKeyErr);
      } else {
        // Only the public operation uses e; the numbers of the private key
        // no longer agree with e = 3, so nothing is signed with it here.
        EXPECT_EQ(decode_code(unsigned_looking_token(alg), alg, pub),
                  AlgorithmErrc::VerificationErr);
      }
    }
    jwt_test::expect_error_queue_empty();
  }
}

// The forgery that e = 1 allows: the encoded message itself as the
// signature, which OpenSSL's own verifier accepts with that key.
TEST(KeyAgreement, ExponentOneForgeryIsRefused) {
  const jwt::detail::pkey_ptr weak = rsa_with_exponent(1, false);
  const std::string pub = pem_of(weak.get(), false);
  const std::string head =
      b64url(R"({"alg":"RS256","typ":"JWT"})") + "." + b64url(R"({"sub":"admin"})");
  // EMSA-PKCS1-v1_5 of the SHA-256 digest, 256 bytes: 00 01 FF.. 00 DigestInfo.
  unsigned char digest[32];
  unsigned int len = 0;
  ASSERT_EQ(EVP_Digest(head.data(), head.size(), digest, &len, EVP_sha256(), nullptr), 1);
  static const unsigned char info[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                       0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  std::string em(256, '\xff');
  em[0] = '\0';
  em[1] = '\x01';
  const std::size_t tail = sizeof info + 32;
  em[256 - tail - 1] = '\0';
  em.replace(256 - tail, sizeof info, reinterpret_cast<const char*>(info), sizeof info);
  em.replace(256 - 32, 32, reinterpret_cast<const char*>(digest), 32);
  jwt::detail::md_ctx_ptr ctx(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, weak.get()), 1);
  EXPECT_EQ(EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(em.data()),
                             em.size(), reinterpret_cast<const unsigned char*>(head.data()),
                             head.size()),
            1)
      << "the forgery is no forgery";
  ERR_clear_error();
  const std::string token = head + "." + b64url(em);
  EXPECT_EQ(decode_code(token, algorithm::RS256, pub), AlgorithmErrc::InvalidKeyErr);
  std::error_code ec;
  key::public_pem(pub, ec);
  EXPECT_EQ(ec, AlgorithmErrc::InvalidKeyErr);
}

// Edwards public keys of small order: with the neutral point as the key, R =
// the neutral point and S = 0 verify for every message in OpenSSL 3.0. Every
// encoding of a point of order 1, 2, 4 or 8 (Ed25519) or 1, 2, 4 (Ed448),
// with y reduced or not, is refused when the key is read.
TEST(KeyAgreement, EdwardsPublicKeysOfSmallOrderAreRefused) {
  const struct {
    const char* what;
    int type;
    std::string hex;
  } cases[] = {
      {"Ed25519 neutral point", EVP_PKEY_ED25519,
       "0100000000000000000000000000000000000000000000000000000000000000"},
      {"Ed25519 neutral point, y = p + 1", EVP_PKEY_ED25519,
       "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"Ed25519 neutral point, sign bit set", EVP_PKEY_ED25519,
       "0100000000000000000000000000000000000000000000000000000000000080"},
      {"Ed25519 order 2", EVP_PKEY_ED25519,
       "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"Ed25519 order 4", EVP_PKEY_ED25519,
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"Ed25519 order 4, y = p", EVP_PKEY_ED25519,
       "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"Ed25519 order 8", EVP_PKEY_ED25519,
       "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"},
      {"Ed25519 order 8, the other", EVP_PKEY_ED25519,
       "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"},
      {"Ed448 neutral point", EVP_PKEY_ED448, "01" + std::string(112, '0')},
      {"Ed448 order 4", EVP_PKEY_ED448, std::string(114, '0')},
      {"Ed448 order 2", EVP_PKEY_ED448,
       "fe" + std::string(54, 'f') + "fe" + std::string(54, 'f') + "00"},
      {"Ed448 neutral point, y = p + 1", EVP_PKEY_ED448,
       std::string(56, '0') + std::string(56, 'f') + "00"},
  };
  const std::string input = "any signing input";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string raw = jwt_test::unhex(c.hex);
    jwt::detail::pkey_ptr pkey(EVP_PKEY_new_raw_public_key(
        c.type, nullptr, reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
    ASSERT_TRUE(pkey);
    const std::string pub = pem_of(pkey.get(), false);
    std::error_code ec;
    key::public_pem(pub, ec);
    EXPECT_EQ(ec, AlgorithmErrc::InvalidKeyErr);
    const algorithm bound = c.type == EVP_PKEY_ED25519 ? algorithm::Ed25519 : algorithm::Ed448;
    const std::size_t half = c.type == EVP_PKEY_ED25519 ? 32 : 57;
    // R = the neutral point, S = 0.
    const std::string forged = b64url(jwt_test::unhex("01") + std::string(2 * half - 1, '\0'));
    EXPECT_EQ(jwt::PEMSign<jwt::algo::EdDSA>::verify(pub, input, forged),
              jwt::verification_result(false, AlgorithmErrc::InvalidKeyErr));
    const std::string token = b64url(std::string(R"({"alg":")") +
                                     jwt::alg_to_str(bound).to_string() + R"(","typ":"JWT"})") +
                              "." + b64url(R"({"sub":"x"})") + "." + forged;
    EXPECT_EQ(decode_code(token, bound, pub), AlgorithmErrc::InvalidKeyErr);
    jwt_test::expect_error_queue_empty();
  }
  // The forgery is real: OpenSSL itself accepts it with the neutral point.
  const std::string neutral = jwt_test::unhex(cases[0].hex);
  jwt::detail::pkey_ptr pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(neutral.data()), 32));
  jwt::detail::md_ctx_ptr ctx(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()), 1);
  const std::string sig = jwt_test::unhex("01") + std::string(63, '\0');
  EXPECT_EQ(EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                             sig.size(), reinterpret_cast<const unsigned char*>(input.data()),
                             input.size()),
            1);
  ERR_clear_error();
  // Sound keys are read as before.
  for (const char* name : {"ed25519_public.pem", "ed448_public.pem"}) {
    std::error_code ec;
    key::public_pem(read_key(name), ec);
    EXPECT_FALSE(ec) << name;
  }
}

// OpenSSL's RSASSA-PSS verifier takes a signature one byte short as if it
// began with a zero byte; the library wants exactly the modulus length.
TEST(KeyAgreement, PssSignatureWithoutItsLeadingZeroByteIsRefused) {
  std::error_code ec;
  const key signer = key::private_pem(read_key("rsa2048_private.pem"), ec);
  ASSERT_FALSE(ec);
  const std::string pub = read_key("rsa2048_public.pem");
  const key checker = key::public_pem(pub, ec);
  ASSERT_FALSE(ec);
  const std::string input = "signing input";
  std::string sig;
  for (int i = 0; i < 4000 && (sig.empty() || sig[0] != '\0'); ++i) {
    sig = signer.sign(algorithm::PS256, input).first; // a fresh salt each time
  }
  ASSERT_EQ(sig.size(), 256u);
  ASSERT_EQ(sig[0], '\0') << "no signature with a leading zero byte in 4000 tries";
  const jwt::verification_result valid{true, std::error_code()};
  const jwt::verification_result refused{false, AlgorithmErrc::VerificationErr};
  EXPECT_EQ(checker.verify(algorithm::PS256, input, b64url(sig)), valid);
  EXPECT_EQ(checker.verify(algorithm::PS256, input, b64url(sig.substr(1))), refused);
  EXPECT_EQ(jwt::PEMSign<jwt::algo::PS256>::verify(pub, input, b64url(sig.substr(1))), refused);
  jwt_test::expect_error_queue_empty();

  // OpenSSL's own verifier, with the same parameters, takes the short one.
  const jwt::detail::pkey_ptr pkey =
      jwt::detail::read_pem_key(pub, jwt::detail::key_use::verify, EVP_PKEY_RSA);
  ASSERT_TRUE(pkey);
  jwt::detail::md_ctx_ptr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, pkey.get()), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST), 1);
  const std::string shorter = sig.substr(1);
  EXPECT_EQ(EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(shorter.data()),
                             shorter.size(), reinterpret_cast<const unsigned char*>(input.data()),
                             input.size()),
            1);
  ERR_clear_error();
}
