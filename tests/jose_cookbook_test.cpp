// The JOSE cookbook's signature examples whose algorithms the library has,
// at the signature level (the payloads are text, not claims): RFC 7520 4.1
// (RS256, deterministic: byte for byte) and 4.2 (PS384, randomised: verify
// only), and RFC 8037's Ed25519 example (deterministic: byte for byte). The
// keys come as JWKs; a small fixture turns them into PEM text, through the
// DER of the key and OpenSSL's PEM writers.
#include <jwt/key.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/pem.h>

#include <fstream>
#include <string>
#include <utility>

#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"

using jwt::algorithm;
using jwt::AlgorithmErrc;
using jwt::key;
using jwt::signing_result;
using jwt::verification_result;
using nlohmann::json;
namespace algo = jwt::algo;

using jwt_test::b64url_decode;

namespace {

json load(const std::string& file) {
  std::ifstream in(std::string(JWT_JOSE_COOKBOOK_DIR) + "/" + file);
  if (!in) {
    ADD_FAILURE() << "cannot read " << file;
    return json::object();
  }
  return json::parse(in);
}

// --- JWK to PEM --------------------------------------------------------------

std::string der_length(std::size_t len) {
  if (len < 0x80) {
    return std::string(1, static_cast<char>(len));
  }
  std::string bytes;
  for (; len != 0; len >>= 8) {
    bytes.insert(bytes.begin(), static_cast<char>(len & 0xff));
  }
  return static_cast<char>(0x80 | bytes.size()) + bytes;
}

std::string der(unsigned char tag, const std::string& content) {
  return static_cast<char>(tag) + der_length(content.size()) + content;
}

// A JWK member (unsigned big-endian, Base64URL) as a DER INTEGER.
std::string der_integer(const json& jwk, const char* member) {
  std::string magnitude = b64url_decode(jwk.at(member).get<std::string>());
  if (magnitude.empty() || (static_cast<unsigned char>(magnitude[0]) & 0x80) != 0) {
    magnitude.insert(magnitude.begin(), '\0');
  }
  return der(0x02, magnitude);
}

std::string pem_of(EVP_PKEY* pkey, bool private_half) {
  jwt::detail::bio_ptr bio(BIO_new(BIO_s_mem()));
  EXPECT_TRUE(bio);
  const int ok = private_half ? PEM_write_bio_PrivateKey(bio.get(), pkey, nullptr, nullptr, 0,
                                                         nullptr, nullptr)
                              : PEM_write_bio_PUBKEY(bio.get(), pkey);
  EXPECT_EQ(ok, 1);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

struct pem_pair {
  std::string private_pem; // empty for a public JWK
  std::string public_pem;
};

// An "RSA" JWK: the public key from n and e, the private key (RFC 8017
// RSAPrivateKey) from all members when "d" is there.
pem_pair rsa_pems(const json& jwk) {
  pem_pair out;
  const bool with_private = jwk.contains("d");
  std::string fields = with_private ? der(0x02, std::string(1, '\0')) : std::string();
  for (const char* member : {"n", "e"}) {
    fields += der_integer(jwk, member);
  }
  if (with_private) {
    for (const char* member : {"d", "p", "q", "dp", "dq", "qi"}) {
      fields += der_integer(jwk, member);
    }
  }
  const std::string body = der(0x30, fields);
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  jwt::detail::pkey_ptr pkey(
      with_private ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(body.size()))
                   : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(body.size())));
  EXPECT_TRUE(pkey) << "the JWK is no RSA key";
  if (pkey) {
    out.public_pem = pem_of(pkey.get(), false);
    if (with_private) {
      out.private_pem = pem_of(pkey.get(), true);
    }
  }
  return out;
}

// An "OKP" JWK with "crv":"Ed25519" and "d"; the public half is derived
// from d, and must be the JWK's "x".
pem_pair ed25519_pems(const json& jwk) {
  pem_pair out;
  EXPECT_EQ(jwk.at("crv"), "Ed25519");
  const std::string d = b64url_decode(jwk.at("d").get<std::string>());
  jwt::detail::pkey_ptr pkey(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(d.data()), d.size()));
  EXPECT_TRUE(pkey);
  if (!pkey) {
    return out;
  }
  unsigned char x[32];
  std::size_t x_len = sizeof x;
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(pkey.get(), x, &x_len), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(x), x_len),
            b64url_decode(jwk.at("x").get<std::string>()));
  out.private_pem = pem_of(pkey.get(), true);
  out.public_pem = pem_of(pkey.get(), false);
  return out;
}

// The example's signing input and signature segment.
std::pair<std::string, std::string> signed_text(const json& example) {
  return {example.at("signing").at("sig-input").get<std::string>(),
          example.at("signing").at("sig").get<std::string>()};
}

// verify by the text path and the key path, which must agree.
verification_result verify_both(algorithm alg, const std::string& public_pem,
                                verification_result (*text_verify)(jwt::string_view,
                                                                   jwt::string_view,
                                                                   jwt::string_view),
                                const std::string& input, const std::string& segment) {
  std::error_code ec;
  const key k = key::public_pem(public_pem, ec);
  EXPECT_FALSE(ec) << ec.message();
  const verification_result by_text = text_verify(public_pem, input, segment);
  EXPECT_EQ(k.verify(alg, input, segment), by_text) << "the key path differs from the text path";
  jwt_test::expect_error_queue_empty();
  return by_text;
}

const verification_result valid{true, std::error_code()};

} // namespace

// RFC 7520 4.1: RS256 is deterministic, so the converted private key must
// reproduce the published signature; this proves the JWK fixture.
TEST(JoseCookbook, Rs256SignatureByteForByte) {
  const json example = load("jws/4_1.rsa_v15_signature.json");
  const pem_pair pems = rsa_pems(example.at("input").at("key"));
  const auto [input, segment] = signed_text(example);
  const signing_result by_text = jwt::PEMSign<algo::RS256>::sign(pems.private_pem, input);
  ASSERT_FALSE(by_text.second) << by_text.second.message();
  EXPECT_EQ(jwt_test::b64url(by_text.first), segment);
  EXPECT_EQ(verify_both(algorithm::RS256, pems.public_pem, &jwt::PEMSign<algo::RS256>::verify,
                        input, segment),
            valid);
}

// RFC 7520 4.2: the published PS384 signature verifies with the public JWK
// (3.3) and with the public half of the private one; it is no PS256 or
// PS512 signature, and a changed input fails. Signing is randomised: a fresh
// signature differs from the published one and verifies with the public JWK.
TEST(JoseCookbook, Ps384VerifiesAndSigns) {
  const json example = load("jws/4_2.rsa-pss_signature.json");
  EXPECT_EQ(example.at("input").at("alg"), "PS384");
  const pem_pair pems = rsa_pems(example.at("input").at("key"));
  const pem_pair published = rsa_pems(load("jwk/3_3.rsa_public_key.json"));
  EXPECT_EQ(published.public_pem, pems.public_pem);
  const auto [input, segment] = signed_text(example);

  EXPECT_EQ(verify_both(algorithm::PS384, published.public_pem, &jwt::PEMSign<algo::PS384>::verify,
                        input, segment),
            valid);
  const verification_result refused{false, AlgorithmErrc::VerificationErr};
  EXPECT_EQ(verify_both(algorithm::PS256, published.public_pem, &jwt::PEMSign<algo::PS256>::verify,
                        input, segment),
            refused);
  EXPECT_EQ(verify_both(algorithm::PS512, published.public_pem, &jwt::PEMSign<algo::PS512>::verify,
                        input, segment),
            refused);
  EXPECT_EQ(verify_both(algorithm::PS384, published.public_pem, &jwt::PEMSign<algo::PS384>::verify,
                        input + "x", segment),
            refused);

  std::error_code ec;
  const key signer = key::private_pem(pems.private_pem, ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const signing_result& fresh : {jwt::PEMSign<algo::PS384>::sign(pems.private_pem, input),
                                      signer.sign(algorithm::PS384, input)}) {
    ASSERT_FALSE(fresh.second) << fresh.second.message();
    EXPECT_EQ(fresh.first.size(), 256u);
    const std::string fresh_segment = jwt_test::b64url(fresh.first);
    EXPECT_NE(fresh_segment, segment);
    EXPECT_EQ(verify_both(algorithm::PS384, published.public_pem,
                          &jwt::PEMSign<algo::PS384>::verify, input, fresh_segment),
              valid);
  }
}

// RFC 8037 A.4/A.5: Ed25519 is deterministic; "EdDSA" and the fully
// specified "Ed25519" make the published signature byte for byte, by both
// paths, and verify it; "Ed448" refuses the Ed25519 key.
TEST(JoseCookbook, Ed25519ByteForByte) {
  const json example = load("curve25519/jws.json");
  EXPECT_EQ(example.at("input").at("alg"), "EdDSA");
  const pem_pair pems = ed25519_pems(example.at("input").at("key"));
  const auto [input, segment] = signed_text(example);
  EXPECT_EQ(example.at("output").at("compact"), input + "." + segment);

  std::error_code ec;
  const key signer = key::private_pem(pems.private_pem, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string expected = b64url_decode(segment);
  EXPECT_EQ(jwt::PEMSign<algo::EdDSA>::sign(pems.private_pem, input),
            signing_result(expected, std::error_code()));
  EXPECT_EQ(signer.sign(algorithm::EdDSA, input), signing_result(expected, std::error_code()));
  EXPECT_EQ(jwt::PEMSign<algo::Ed25519>::sign(pems.private_pem, input),
            signing_result(expected, std::error_code()));
  EXPECT_EQ(signer.sign(algorithm::Ed25519, input), signing_result(expected, std::error_code()));

  EXPECT_EQ(verify_both(algorithm::EdDSA, pems.public_pem, &jwt::PEMSign<algo::EdDSA>::verify,
                        input, segment),
            valid);
  EXPECT_EQ(verify_both(algorithm::Ed25519, pems.public_pem, &jwt::PEMSign<algo::Ed25519>::verify,
                        input, segment),
            valid);
  EXPECT_EQ(verify_both(algorithm::Ed448, pems.public_pem, &jwt::PEMSign<algo::Ed448>::verify,
                        input, segment),
            verification_result(false, AlgorithmErrc::InvalidKeyErr));
  EXPECT_EQ(signer.sign(algorithm::Ed448, input),
            signing_result(std::string(), AlgorithmErrc::InvalidKeyErr));
}
