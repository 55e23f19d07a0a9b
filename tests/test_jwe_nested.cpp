#include <jwt/jwt.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#if defined(JWT_TEST_ZIP)
#include <jwt/jwe_zip.hpp>
#endif

#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"
#include "support/token_segments.hpp"

namespace {

namespace params = jwt::params;
using jwt::JweErrc;
using jwt_test::b64url;
using jwt_test::b64url_decode;
using jwt_test::joined;
using jwt_test::segments;

const std::string inner_secret = "nested-inner-secret-0123456789abcdef";
constexpr std::int64_t t0 = 1'700'000'000;

std::chrono::system_clock::time_point at(std::int64_t second) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(second));
}

/// claims_object is the object a nested token carries: HS256 over
/// inner_secret, issued by "auth.example", valid until t0 + 100.
jwt::jwt_object claims_object() {
  jwt::jwt_object obj{params::algorithm("HS256"), params::secret(inner_secret),
                      params::payload({{"iss", "auth.example"}, {"sub", "alice"}})};
  obj.add_claim("exp", t0 + 100);
  return obj;
}

/// hs256 is a compact HS256 token over the raw payload text, MACed with `key`.
std::string hs256(const std::string& payload_json, const std::string& key = inner_secret) {
  const std::string input = b64url(R"({"alg":"HS256","typ":"JWT"})") + "." + b64url(payload_json);
  return input + "." + b64url(jwt_test::openssl_hmac("SHA256", key, input));
}

const std::string valid_claims = R"({"iss":"auth.example","sub":"alice","exp":1700000100})";

/// The recipient of the A256KW rows: an AES key-wrap key.
const jwt::key& kw_key() {
  static const jwt::key k = jwt::key::secret("0123456789abcdef0123456789abcdef");
  return k;
}

/// wrap encrypts `content` for kw_key with the given protected headers.
std::string wrap(const std::string& content, const nlohmann::json& headers) {
  std::error_code ec;
  std::string token = jwt::encrypt(content, ec, params::key_management("A256KW"),
                                   params::content_encryption("A256GCM"), params::key(kw_key()),
                                   params::headers(headers));
  EXPECT_FALSE(ec) << ec.message();
  return token;
}

std::string nested(const std::string& content) {
  return wrap(content, {{"cty", "JWT"}});
}

/// open decodes `token` as a nested token for kw_key with the inner
/// token's usual parameters at t0.
jwt::jwt_object open(const std::string& token, std::error_code& ec) {
  return jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(inner_secret),
                     params::decryption_key(kw_key()), params::issuer("auth.example"),
                     params::now(at(t0)));
}

// jwt_object::encrypt signs, then encrypts for the recipient; decode opens
// and verifies with the recipient's private key, the verifier likewise,
// through one key of each family and each content encryption family.
TEST(NestedToken, RoundTripsThroughEachKeyManagementFamily) {
  const jwt::key rsa_private = jwt_test::private_key("rsa2048b_private.pem");
  const jwt::key ec_private = jwt_test::private_key("ec256_private.pem");
  const jwt::key dir_key = jwt::key::secret("0123456789abcdef");
  const struct {
    const char* alg;
    const char* enc;
    jwt::key encrypt_with;
    jwt::key decrypt_with;
  } rows[] = {
      {"dir", "A128GCM", dir_key, dir_key},
      {"A256KW", "A256CBC-HS512", kw_key(), kw_key()},
      {"RSA-OAEP-256", "A256GCM", jwt_test::public_key("rsa2048b_public.pem"), rsa_private},
      {"ECDH-ES+A128KW", "A128CBC-HS256", jwt_test::public_key("ec256_public.pem"), ec_private},
      {"ECDH-ES", "A256GCM", jwt_test::public_key("ec256_public.pem"), ec_private},
  };
  const jwt::jwt_object obj = claims_object();
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.alg) + " " + r.enc);
    std::error_code ec;
    const std::string token =
        obj.encrypt(ec, params::key_management(r.alg), params::content_encryption(r.enc),
                    params::key(r.encrypt_with), params::headers({{"kid", "enc-1"}}));
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(segments(token).size(), 5u);

    nlohmann::json header;
    const jwt::jwt_object got =
        jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(inner_secret),
                    params::decryption_key(r.decrypt_with), params::issuer("auth.example"),
                    params::now(at(t0)), params::decrypted_header(header));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.payload().create_json_obj(), obj.payload().create_json_obj());
    EXPECT_EQ(header["alg"], r.alg);
    EXPECT_EQ(header["enc"], r.enc);
    EXPECT_EQ(header["cty"], "JWT");
    EXPECT_EQ(header["kid"], "enc-1");

    const jwt::verifier v{params::algorithms({"HS256"}), params::secret(inner_secret),
                          params::decryption_key(r.decrypt_with), params::now(at(t0))};
    EXPECT_EQ(v.decode(token, ec).payload().create_json_obj(), obj.payload().create_json_obj());
    EXPECT_FALSE(ec) << ec.message();

    // The throwing forms give the same token and claims.
    const std::string thrown_token =
        obj.encrypt(params::key_management(r.alg), params::content_encryption(r.enc),
                    params::key(r.encrypt_with));
    EXPECT_EQ(jwt::decode(thrown_token, params::algorithms({"HS256"}), params::secret(inner_secret),
                          params::decryption_key(r.decrypt_with), params::now(at(t0)))
                  .payload()
                  .create_json_obj(),
              obj.payload().create_json_obj());
  }
}

// The protected header that encrypt writes: "cty" after the caller's
// members, before "enc"; a "cty" naming a JWT in the caller's headers is
// kept as given, any other is refused.
TEST(NestedToken, EncryptWritesTheContentTypeOfAJwt) {
  const jwt::jwt_object obj = claims_object();
  const struct {
    nlohmann::json headers;
    std::string header;
    std::error_code code;
  } rows[] = {
      {nlohmann::json::object(), R"({"alg":"A256KW","cty":"JWT","enc":"A256GCM"})", {}},
      {{{"kid", "k1"}}, R"({"alg":"A256KW","kid":"k1","cty":"JWT","enc":"A256GCM"})", {}},
      {{{"cty", "jwt"}}, R"({"alg":"A256KW","cty":"jwt","enc":"A256GCM"})", {}},
      {{{"cty", "application/JWT"}},
       R"({"alg":"A256KW","cty":"application/JWT","enc":"A256GCM"})",
       {}},
      {{{"cty", "json"}}, "", JweErrc::EncryptionFailed},
      {{{"cty", 1}}, "", JweErrc::EncryptionFailed},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.headers.dump());
    std::error_code ec;
    const std::string token =
        obj.encrypt(ec, params::key_management("A256KW"), params::content_encryption("A256GCM"),
                    params::key(kw_key()), params::headers(r.headers));
    EXPECT_EQ(ec, r.code) << ec.message();
    if (r.code) {
      EXPECT_EQ(token, "");
      continue;
    }
    EXPECT_EQ(b64url_decode(segments(token)[0]), r.header);
    open(token, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
}

// A failure to sign keeps the signing code (and SigningError); a failure to
// encrypt gives the encryption's code (and EncryptionError).
TEST(NestedToken, EncryptReportsSigningAndEncryptionFailuresApart) {
  const jwt::jwt_object unsigned_key{params::algorithm("HS256"), params::payload({{"sub", "a"}})};
  std::error_code ec;
  EXPECT_EQ(unsigned_key.encrypt(ec, params::key_management("A256KW"),
                                 params::content_encryption("A256GCM"), params::key(kw_key())),
            "");
  EXPECT_EQ(ec, jwt::AlgorithmErrc::KeyNotFoundErr);
  EXPECT_THROW(unsigned_key.encrypt(params::key_management("A256KW"),
                                    params::content_encryption("A256GCM"), params::key(kw_key())),
               jwt::SigningError);

  const jwt::jwt_object obj = claims_object();
  EXPECT_EQ(obj.encrypt(ec, params::content_encryption("A256GCM"), params::key(kw_key())), "");
  EXPECT_EQ(ec, JweErrc::EncryptionFailed);
  try {
    (void)obj.encrypt(params::key_management("A256KW"), params::content_encryption("A256GCM"),
                      params::key(kw_key()), params::headers({{"cty", "json"}}));
    ADD_FAILURE() << "nothing thrown";
  } catch (const jwt::EncryptionError& e) {
    EXPECT_EQ(e.code(), JweErrc::EncryptionFailed);
  }
}

// The content is decoded with the usual steps and parameters: its signature
// first, then its claims, whatever the encrypted layer says.
TEST(NestedToken, InnerTokenIsDecodedWithTheUsualSteps) {
  const std::string genuine = hs256(valid_claims);
  const auto parts = jwt::jwt_object::three_parts(genuine);
  const struct {
    const char* name;
    std::string content;
    std::error_code code;
  } rows[] = {
      {"genuine", genuine, {}},
      {"signed with another key", hs256(valid_claims, "another-secret-0123456789abcdefgh"),
       jwt::VerificationErrc::InvalidSignature},
      {"claims replaced under the signature",
       parts[0].to_string() + "." + b64url(R"({"iss":"auth.example","sub":"root"})") + "." +
           parts[2].to_string(),
       jwt::VerificationErrc::InvalidSignature},
      {"expired", hs256(R"({"iss":"auth.example","exp":1699999999})"),
       jwt::VerificationErrc::TokenExpired},
      {"another issuer", hs256(R"({"iss":"evil.example","exp":1700000100})"),
       jwt::VerificationErrc::InvalidIssuer},
      {"an algorithm not allowed",
       b64url(R"({"alg":"HS384","typ":"JWT"})") + "." + b64url(valid_claims) + "." +
           b64url(jwt_test::openssl_hmac("SHA384", inner_secret,
                                         b64url(R"({"alg":"HS384","typ":"JWT"})") + "." +
                                             b64url(valid_claims))),
       jwt::VerificationErrc::InvalidAlgorithm},
      {"unsigned", b64url(R"({"alg":"none","typ":"JWT"})") + "." + b64url(valid_claims) + ".",
       jwt::VerificationErrc::InvalidAlgorithm},
      {"encrypted twice", nested(genuine), jwt::DecodeErrc::UnsupportedAlgorithm},
      {"not a token", "{\"sub\":\"alice\"}", jwt::DecodeErrc::SignatureFormatError},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    const jwt::jwt_object got = open(nested(r.content), ec);
    EXPECT_EQ(ec, r.code) << ec.message();
    // A refused signature leaves the claims unread.
    if (r.code == jwt::VerificationErrc::InvalidSignature) {
      EXPECT_FALSE(got.has_claim("sub"));
    }
  }
}

// Any change to the encrypted token, or another key of the right kind,
// fails to decrypt, with the one code whatever was changed.
TEST(NestedToken, TamperedEncryptedTokenFailsToDecrypt) {
  const std::string token = nested(hs256(valid_claims));
  std::error_code ec;
  open(token, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::vector<std::string> parts = segments(token);
  for (std::size_t segment = 1; segment < parts.size(); ++segment) {
    SCOPED_TRACE(segment);
    std::vector<std::string> changed = parts;
    char& c = changed[segment][changed[segment].size() / 2];
    c = c == 'A' ? 'B' : 'A';
    open(joined(changed), ec);
    EXPECT_EQ(ec, JweErrc::DecryptionFailed) << ec.message();
  }
  // A protected header with one member more: the tag covers the header.
  std::vector<std::string> changed = parts;
  changed[0] = b64url(R"({"alg":"A256KW","cty":"JWT","enc":"A256GCM","kid":"x"})");
  open(joined(changed), ec);
  EXPECT_EQ(ec, JweErrc::DecryptionFailed) << ec.message();

  jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(inner_secret),
              params::decryption_key(jwt::key::secret("fedcba9876543210fedcba9876543210")));
  EXPECT_EQ(ec, JweErrc::DecryptionFailed) << ec.message();
}

// "cty" names a JWT ignoring case and "application/"; missing, another
// type or not a string is not a nested token, and the record says so.
TEST(NestedToken, ContentTypeMustNameAJwt) {
  const std::string content = hs256(valid_claims);
  const struct {
    nlohmann::json headers;
    std::error_code code;
    const char* found;
  } rows[] = {
      {{{"cty", "JWT"}}, {}, ""},
      {{{"cty", "jwt"}}, {}, ""},
      {{{"cty", "application/jwt"}}, {}, ""},
      {nlohmann::json::object(), JweErrc::NotNested, "absent"},
      {{{"typ", "JWT"}}, JweErrc::NotNested, "absent"},
      {{{"cty", "json"}}, JweErrc::NotNested, "\"json\""},
      {{{"cty", "JWT+x"}}, JweErrc::NotNested, "\"JWT+x\""},
      {{{"cty", nlohmann::json::array({"JWT"})}}, JweErrc::NotNested, "[\"JWT\"]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.headers.dump());
    std::error_code ec;
    jwt::failure why;
    nlohmann::json header;
    jwt::decode(wrap(content, r.headers), params::algorithms({"HS256"}), ec,
                params::secret(inner_secret), params::decryption_key(kw_key()),
                params::explain(why), params::decrypted_header(header), params::now(at(t0)));
    EXPECT_EQ(ec, r.code) << ec.message();
    // The header of a decrypted token is given whatever its content.
    EXPECT_EQ(header["alg"], "A256KW");
    if (r.code) {
      EXPECT_EQ(why.code, r.code);
      EXPECT_EQ(why.step, jwt::failure_step::decryption);
      EXPECT_EQ(why.member, "cty");
      EXPECT_EQ(why.found, r.found);
    }
  }
}

// The encrypted layer's allow-lists and the inner token's allowed list are
// applied each to its own layer.
TEST(NestedToken, AllowListsApplyToEachLayer) {
  const std::string token = nested(hs256(valid_claims));
  const auto decode_with = [&token](auto... extra) {
    std::error_code ec;
    jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(inner_secret),
                params::decryption_key(kw_key()), params::now(at(t0)), extra...);
    return ec;
  };
  EXPECT_EQ(
      decode_with(params::key_managements({"A256KW"}), params::content_encryptions({"A256GCM"})),
      std::error_code());
  EXPECT_EQ(decode_with(params::key_managements({"A128KW", "dir"})),
            JweErrc::KeyManagementNotAllowed);
  EXPECT_EQ(decode_with(params::key_managements({})), JweErrc::KeyManagementNotAllowed);
  EXPECT_EQ(decode_with(params::content_encryptions({"A128GCM", "A256CBC-HS512"})),
            JweErrc::ContentEncryptionNotAllowed);
  // The JWS names are not key management names, nor the other way round.
  EXPECT_EQ(decode_with(params::key_managements({"HS256"})), JweErrc::KeyManagementNotAllowed);

  std::error_code ec;
  jwt::decode(token, params::algorithms({"A256KW", "RS256"}), ec, params::secret(inner_secret),
              params::decryption_key(kw_key()), params::now(at(t0)));
  EXPECT_EQ(ec, jwt::VerificationErrc::InvalidAlgorithm);
  // An empty allowed list refuses before anything is decrypted.
  jwt::decode(token, params::algorithms(std::vector<std::string>{}), ec,
              params::decryption_key(kw_key()));
  EXPECT_EQ(ec, jwt::DecodeErrc::EmptyAlgorithmList);
}

// PBES2 opens only when listed, and its count is bounded by
// max_pbes2_count, passed on to the encrypted layer as given.
TEST(NestedToken, PasswordTokensNeedTheirAlgorithmListedAndABoundedCount) {
  const jwt::key password = jwt::key::password("correct horse battery staple");
  std::error_code ec;
  const std::string token = claims_object().encrypt(
      ec, params::key_management("PBES2-HS256+A128KW"), params::content_encryption("A128GCM"),
      params::key(password), params::pbes2_count(2000));
  ASSERT_FALSE(ec) << ec.message();
  const auto decode_with = [&token, &password](auto... extra) {
    std::error_code result;
    jwt::decode(token, params::algorithms({"HS256"}), result, params::secret(inner_secret),
                params::decryption_key(password), params::now(at(t0)), extra...);
    return result;
  };
  EXPECT_EQ(decode_with(), JweErrc::KeyManagementNotAllowed);
  EXPECT_EQ(decode_with(params::key_managements({"PBES2-HS256+A128KW"})), std::error_code());
  EXPECT_EQ(
      decode_with(params::key_managements({"PBES2-HS256+A128KW"}), params::max_pbes2_count(1999)),
      JweErrc::Pbes2CountOutOfRange);
}

// With decryption parameters a token must be encrypted, unless
// require_encryption(false); the form of what is not five segments is then
// judged as a signed token's.
TEST(NestedToken, UnencryptedTokenIsRefusedUnlessEncryptionIsOptional) {
  const std::string signed_token = hs256(valid_claims);
  const std::string encrypted = nested(signed_token);
  const struct {
    const char* name;
    std::string token;
    std::error_code required;
    std::error_code optional;
  } rows[] = {
      {"signed", signed_token, JweErrc::Malformed, {}},
      {"encrypted", encrypted, {}, {}},
      {"four segments", signed_token + ".x", JweErrc::Malformed,
       jwt::DecodeErrc::SignatureFormatError},
      {"six segments", encrypted + ".x", JweErrc::Malformed, jwt::DecodeErrc::UnsupportedAlgorithm},
      {"five segments of junk", "a.b.c.d.e", JweErrc::Malformed, JweErrc::Malformed},
      {"empty", "", JweErrc::Malformed, jwt::DecodeErrc::SignatureFormatError},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (const bool required : {true, false}) {
      std::error_code ec;
      nlohmann::json header = "untouched";
      jwt::decode(r.token, params::algorithms({"HS256"}), ec, params::secret(inner_secret),
                  params::decryption_key(kw_key()), params::require_encryption(required),
                  params::now(at(t0)), params::decrypted_header(header));
      EXPECT_EQ(ec, required ? r.required : r.optional) << required << " " << ec.message();
      // No encrypted token opened: no header.
      EXPECT_EQ(header.is_null(), r.token != encrypted) << header.dump();
    }
  }
}

// Without any decryption parameter an encrypted token is read as a signed
// one and refused by its header (an "alg" no signer has), or by its dots
// when its header reads as a signed token's.
TEST(NestedToken, WithoutDecryptionParametersAnEncryptedTokenKeepsItsSignedTokenCode) {
  const std::string encrypted = nested(hs256(valid_claims));
  std::vector<std::string> hs_header = segments(encrypted);
  hs_header[0] = b64url(R"({"alg":"HS256","typ":"JWT"})");
  const struct {
    const char* name;
    std::string token;
    std::error_code code;
  } rows[] = {
      {"nested", encrypted, jwt::DecodeErrc::UnsupportedAlgorithm},
      {"a signed token's header", joined(hs_header), jwt::DecodeErrc::SignatureFormatError},
  };
  const jwt::verifier v{params::algorithms({"HS256"}), params::secret(inner_secret)};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    jwt::decode(r.token, params::algorithms({"HS256"}), ec, params::secret(inner_secret));
    EXPECT_EQ(ec, r.code) << ec.message();
    v.decode(r.token, ec);
    EXPECT_EQ(ec, r.code) << ec.message();
  }
}

// A key set gives the key the encrypted token's "kid" names; the key codes
// are the set's, and a decode with allow-lists but no key has no key.
TEST(NestedToken, DecryptionKeyIsChosenFromASetByKid) {
  std::error_code ec;
  const jwt::key_set set = jwt::key_set::from_jwks(
      R"({"keys":[{"kty":"oct","kid":"a","k":")" + b64url("fedcba9876543210fedcba9876543210") +
          R"("},{"kty":"oct","kid":"b","k":")" + b64url("0123456789abcdef0123456789abcdef") +
          R"("}]})",
      ec, jwt::key_set::read_options{true, false});
  ASSERT_FALSE(ec) << ec.message();
  const std::string content = hs256(valid_claims);
  const struct {
    nlohmann::json headers;
    std::error_code code;
  } rows[] = {
      {{{"cty", "JWT"}, {"kid", "b"}}, {}},
      {{{"cty", "JWT"}, {"kid", "a"}}, JweErrc::DecryptionFailed},
      {{{"cty", "JWT"}, {"kid", "c"}}, jwt::KeyErrc::KidNotFound},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.headers.dump());
    jwt::decode(wrap(content, r.headers), params::algorithms({"HS256"}), ec,
                params::secret(inner_secret), params::decryption_keys(set), params::now(at(t0)));
    EXPECT_EQ(ec, r.code) << ec.message();
  }
  jwt::decode(nested(content), params::algorithms({"HS256"}), ec, params::secret(inner_secret),
              params::key_managements({"A256KW"}));
  EXPECT_EQ(ec, jwt::DecodeErrc::KeyNotPresent);
}

// The bounds of the decode hold for the encrypted token; the throwing
// decode throws DecodeError with the encrypted layer's code, and the record
// of a failure inside names the inner token's step.
TEST(NestedToken, BoundsExceptionsAndRecords) {
  const std::string token = nested(hs256(R"({"iss":"auth.example","exp":1699999999})"));
  std::error_code ec;
  jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(inner_secret),
              params::decryption_key(kw_key()), params::max_size(token.size() - 1));
  EXPECT_EQ(ec, jwt::DecodeErrc::TokenTooLarge);

  try {
    (void)jwt::decode(token, params::algorithms({"HS256"}), params::secret(inner_secret),
                      params::decryption_key(jwt::key::secret("fedcba9876543210fedcba9876543210")));
    ADD_FAILURE() << "nothing thrown";
  } catch (const jwt::VerificationError&) {
    ADD_FAILURE() << "VerificationError for a decryption failure";
  } catch (const jwt::DecodeError& e) {
    EXPECT_EQ(e.code(), JweErrc::DecryptionFailed);
    EXPECT_EQ(e.failure().step, jwt::failure_step::decryption);
    EXPECT_EQ(e.failure().describe().find("decryption:") != std::string::npos, true)
        << e.failure().describe();
  }

  jwt::failure why;
  jwt::decode(token, params::algorithms({"HS256"}), ec, params::secret(inner_secret),
              params::decryption_key(kw_key()), params::now(at(t0)), params::explain(why));
  EXPECT_EQ(ec, jwt::VerificationErrc::TokenExpired);
  EXPECT_EQ(why.step, jwt::failure_step::claims);
  EXPECT_EQ(why.member, "exp");
}

#if defined(JWT_TEST_ZIP)
// A compressed nested token opens with params::allow_zip only, within its
// bound; the inner token is then decoded as any other.
TEST(NestedToken, CompressedContentNeedsAllowZip) {
  std::error_code ec;
  const std::string token = claims_object().encrypt(ec, params::key_management("A256KW"),
                                                    params::content_encryption("A256GCM"),
                                                    params::key(kw_key()), params::zip());
  ASSERT_FALSE(ec) << ec.message();
  const auto decode_with = [&token](auto... extra) {
    std::error_code result;
    jwt::decode(token, params::algorithms({"HS256"}), result, params::secret(inner_secret),
                params::decryption_key(kw_key()), params::now(at(t0)), extra...);
    return result;
  };
  EXPECT_EQ(decode_with(), JweErrc::ZipNotAllowed);
  EXPECT_EQ(decode_with(params::allow_zip(1 << 16)), std::error_code());
  EXPECT_EQ(decode_with(params::allow_zip(16)), JweErrc::DecompressionFailed);
  EXPECT_EQ(decode_with(params::allow_zip(1 << 16), params::now(at(t0 + 101))),
            jwt::VerificationErrc::TokenExpired);
}
#endif

} // namespace
