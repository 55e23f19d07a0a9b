// jwt_signature's dispatch and the parts of jwt_object that the encoding
// scenarios (programs/tokenmint.cpp) do not reach: algorithms without a
// signer, copies, setters and the object's state after a failure.
#include <jwt/signature.hpp>
#include <jwt/token.hpp>

#include <string>

#include <gtest/gtest.h>

namespace {

namespace params = jwt::params;
using jwt::algorithm;
using jwt::AlgorithmErrc;

const algorithm kWithoutSigner[] = {algorithm::TERM, algorithm::UNKN, static_cast<algorithm>(1000)};

TEST(SignatureDispatch, EveryAlgorithmHasASignerAndVerifier) {
  const jwt::jwt_signature sgn(jwt::string_view("k"));
  for (const jwt::algorithm_info& row : jwt::algorithm_table) {
    SCOPED_TRACE(row.name);
    const jwt::jwt_header hdr(row.alg);
    EXPECT_NE(sgn.get_sign_algorithm_impl(hdr), nullptr);
    EXPECT_NE(sgn.get_verify_algorithm_impl(hdr), nullptr);
  }
  const jwt::jwt_header hs(algorithm::HS384);
  EXPECT_EQ(sgn.get_sign_algorithm_impl(hs), &jwt::HMACSign<jwt::algo::HS384>::sign);
  const jwt::jwt_header es(algorithm::ES512);
  EXPECT_EQ(sgn.get_verify_algorithm_impl(es), &jwt::PEMSign<jwt::algo::ES512>::verify);
}

// An algorithm without a signer gets an error code on every path; nothing asserts.
TEST(SignatureDispatch, AlgorithmsWithoutSignerAreUnsupported) {
  for (const algorithm alg : kWithoutSigner) {
    SCOPED_TRACE(static_cast<unsigned>(alg));
    const jwt::jwt_header hdr(alg);
    jwt::jwt_signature text(jwt::string_view("k"));
    jwt::jwt_signature parsed(jwt::key::secret("k"));
    EXPECT_EQ(text.get_sign_algorithm_impl(hdr), nullptr);
    EXPECT_EQ(text.get_verify_algorithm_impl(hdr), nullptr);
    for (jwt::jwt_signature* sgn : {&text, &parsed}) {
      std::error_code ec;
      EXPECT_EQ(sgn->encode(hdr, jwt::jwt_payload(), ec), "");
      EXPECT_EQ(ec, AlgorithmErrc::UnsupportedAlgorithm);
      const jwt::verification_result res = sgn->verify(hdr, "a.b", "c");
      EXPECT_FALSE(res.first);
      EXPECT_EQ(res.second, AlgorithmErrc::UnsupportedAlgorithm);
    }

    jwt::jwt_object obj{params::secret("k")};
    obj.header().algo(alg);
    std::error_code ec;
    EXPECT_EQ(obj.signature(ec), "");
    EXPECT_EQ(ec, AlgorithmErrc::UnsupportedAlgorithm);
    EXPECT_THROW((void)obj.signature(), jwt::SigningError);
  }
}

TEST(SignatureDispatch, NoneEncodesWithoutSignatureWhateverTheKey) {
  jwt::jwt_payload pld;
  pld.add_claim("sub", "x");
  for (const char* key : {"", "some key", "-----BEGIN PUBLIC KEY-----"}) {
    SCOPED_TRACE(key);
    jwt::jwt_signature sgn{jwt::string_view(key)};
    std::error_code ec = AlgorithmErrc::SigningErr;
    EXPECT_EQ(sgn.encode(jwt::jwt_header(), pld, ec),
              "eyJhbGciOiJOT05FIiwidHlwIjoiSldUIn0.eyJzdWIiOiJ4In0.");
    EXPECT_FALSE(ec);
    const jwt::verification_result res = sgn.verify(jwt::jwt_header(), "x", "y");
    EXPECT_TRUE(res.first);
    EXPECT_EQ(res.second, AlgorithmErrc::NoneAlgorithmUsed);
  }
}

TEST(TokenObject, CopiesAreIndependentAndNotTakenForHolders) {
  jwt::jwt_object a{params::algorithm("HS256"), params::secret("k"),
                    params::payload({{"sub", "a"}})};
  jwt::jwt_object b(a); // a non-const lvalue: the copy constructor, not the holder one
  b.add_claim("iss", "b");
  b.header().algo(algorithm::HS512);
  b.secret("other");
  EXPECT_FALSE(a.has_claim("iss"));
  EXPECT_EQ(a.header().algo(), algorithm::HS256);
  EXPECT_EQ(a.secret(), "k");
  const jwt::jwt_object c(std::move(b));
  EXPECT_TRUE(c.has_claim("iss"));
  EXPECT_EQ(c.secret(), "other");
}

TEST(TokenObject, SettersReplaceHeaderPayloadAndKey) {
  jwt::jwt_object obj;
  jwt::jwt_payload pld;
  pld.add_claim("aud", "x");
  obj.payload(std::move(pld));
  obj.header(jwt::jwt_header(algorithm::HS256));
  EXPECT_EQ(obj.header().algo(), algorithm::HS256);
  EXPECT_TRUE(obj.has_claim("aud"));

  obj.secret(jwt::key::secret("parsed"));
  EXPECT_TRUE(obj.secret().empty());
  EXPECT_EQ(obj.secret_key().kind(), jwt::key_kind::secret);
  obj.secret(jwt::string_view("text\0with NUL", 13)); // exactly the view's bytes
  EXPECT_EQ(obj.secret().length(), 13u);
  EXPECT_TRUE(obj.secret_key().empty());
}

TEST(TokenObject, FailedSigningLeavesTheObjectAsItWas) {
  jwt::jwt_object obj{params::algorithm("RS256"), params::secret("not a pem key"),
                      params::payload({{"sub", "x"}})};
  const std::string before = jwt::to_json_str(obj.payload());
  std::error_code ec;
  EXPECT_EQ(obj.signature(ec), "");
  EXPECT_TRUE(ec);
  EXPECT_EQ(jwt::to_json_str(obj.payload()), before);
  EXPECT_EQ(obj.header().algo(), algorithm::RS256);
  EXPECT_EQ(obj.secret(), "not a pem key");
}

} // namespace
