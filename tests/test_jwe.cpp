// jwt::encrypt and jwt::decrypt: every key management with every content
// encryption round trips bytes (a table); the protected header's members and
// their order; what encrypt refuses, with its code; the throwing forms.
#include <jwt/jwe.hpp>

#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"
#include "support/jwe_fixtures.hpp"
#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;
using jwt::content_encryption;
using jwt::JweErrc;
using jwt::key_management;
using jwt_test::header_text;
using jwt_test::segments;
using jwt_test::symmetric_key;

// The explicit length is needed because a plain C string constructor would stop at the first NUL,
// after five bytes. The 27 bytes are the 26 spelled out plus the literal's own terminating NUL, so
// the plaintext also ends in a zero byte. Change the text and the count must change with it, since
// a larger count would read past the literal.
const std::string binary_plaintext = std::string("bytes\0with NUL \xff\xfe and more", 27);

struct pair_case {
  key_management alg;
  content_encryption enc;
};

// GoogleTest accepts only letters, digits and underscores in a parameterized test's name, so "-"
// and "+" are replaced: PBES2-HS256+A128KW with A128GCM becomes PBES2_HS256_A128KW_A128GCM. Names
// must also be unique within a suite, which holds as long as no two rows differ in those two
// characters alone.
std::string pair_name(const ::testing::TestParamInfo<pair_case>& info) {
  std::string name = to_str(info.param.alg).to_string() + "_" + to_str(info.param.enc).to_string();
  for (char& c : name) {
    if (c == '-' || c == '+') {
      c = '_';
    }
  }
  return name;
}

// The rows come from the library's own algorithm tables, so an algorithm added there with an oct
// or password key is tested without an edit here. symmetric_key must then be able to make a key
// for it.
std::vector<pair_case> symmetric_pairs() {
  std::vector<pair_case> cases;
  for (const jwt::key_management_info& alg : jwt::key_management_algorithms()) {
    if (alg.key_type != jwt::jwe_key_type::oct && alg.key_type != jwt::jwe_key_type::password) {
      continue;
    }
    for (const jwt::content_encryption_info& enc : jwt::content_encryption_algorithms()) {
      cases.push_back({alg.alg, enc.enc});
    }
  }
  return cases;
}

class EveryPair : public ::testing::TestWithParam<pair_case> {};

TEST_P(EveryPair, RoundTripsBytesAndReportsItsAlgorithms) {
  const pair_case& c = GetParam();
  const jwt::key k = symmetric_key(c.alg, c.enc);
  // The empty plaintext and the 5000-byte one cover the two ends: no content at all, and content
  // that spans many cipher blocks and ends in a partial one.
  for (const std::string& plaintext : {binary_plaintext, std::string(), std::string(5000, 'z')}) {
    std::error_code ec;
    const std::string token = jwt::encrypt(plaintext, ec, params::key_management(c.alg),
                                           params::content_encryption(c.enc), params::key(k));
    ASSERT_FALSE(ec) << ec.message();
    const std::vector<std::string> parts = segments(token);
    ASSERT_EQ(parts.size(), 5u);
    // With dir the shared key is itself the content key, so nothing is wrapped and the second
    // segment is empty. It must be non-empty for the other algorithms, hence the equality of two
    // booleans.
    EXPECT_EQ(parts[1].empty(), c.alg == key_management::dir);
    const jwt::jwe got =
        jwt::decrypt(token, ec, params::key(k), params::key_managements({to_str(c.alg)}));
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got.plaintext(), plaintext);
    EXPECT_EQ(got.alg(), c.alg);
    EXPECT_EQ(got.enc(), c.enc);
    EXPECT_EQ(got.header().at("alg"), to_str(c.alg).to_string());
    EXPECT_EQ(got.header().at("enc"), to_str(c.enc).to_string());
    // A compact token has a protected header alone. The unprotected and per-recipient headers
    // belong to the JSON serialization, so both read as null here and the recipient index stays 0.
    EXPECT_TRUE(got.shared_unprotected().is_null());
    EXPECT_TRUE(got.recipient_header().is_null());
    EXPECT_EQ(got.recipient(), 0u);
  }
}

// The content key, the IV and the key management's random inputs are fresh
// for every token: the same plaintext never gives the same segments.
TEST_P(EveryPair, TwoEncryptionsShareNoRandomSegment) {
  const pair_case& c = GetParam();
  const jwt::key k = symmetric_key(c.alg, c.enc);
  // Both tokens are made with the one key k, so a difference between them cannot come from the key
  // given by the caller.
  const auto make = [&] {
    return segments(jwt::encrypt("same", params::key_management(c.alg),
                                 params::content_encryption(c.enc), params::key(k)));
  };
  const std::vector<std::string> a = make();
  const std::vector<std::string> b = make();
  // Segment 2 is the IV and segment 3 the ciphertext. Under dir the content key is the same in
  // both tokens, so there the ciphertexts differ through the IV alone.
  EXPECT_NE(a[2], b[2]);
  EXPECT_NE(a[3], b[3]);
  // dir leaves segment 1 empty in both tokens, so the comparison would fail for it.
  if (c.alg != key_management::dir) {
    EXPECT_NE(a[1], b[1]);
  }
  const jwt::key_management_family family = jwt::key_management_row(c.alg)->family;
  // These two families carry a random input in the protected header itself, so the whole first
  // segment changes. For the rest, such as A128KW, the header holds the same members both times
  // and is not compared.
  if (family == jwt::key_management_family::aes_gcm_kw ||
      family == jwt::key_management_family::pbes2) {
    EXPECT_NE(a[0], b[0]) << "the header's iv or p2s";
  }
}

INSTANTIATE_TEST_SUITE_P(Symmetric, EveryPair, ::testing::ValuesIn(symmetric_pairs()), pair_name);

// key_name is the stem of a PEM pair: "ec256" stands for ec256_public.pem and ec256_private.pem.
struct asymmetric_case {
  key_management alg;
  content_encryption enc;
  const char* key_name;
};

// Wraps the two algorithms in a pair_case so that pair_name does the character replacement. The
// key name is appended afterwards and unchanged, so it must itself hold just letters, digits or
// underscores.
std::string asymmetric_name(const ::testing::TestParamInfo<asymmetric_case>& info) {
  return pair_name(
             ::testing::TestParamInfo<pair_case>({info.param.alg, info.param.enc}, info.index)) +
         "_" + info.param.key_name;
}

// Every RSA-OAEP and ECDH-ES algorithm with every content encryption; the
// EC curves and X25519 and X448 take turns.
std::vector<asymmetric_case> asymmetric_pairs() {
  std::vector<asymmetric_case> cases;
  const char* curves[] = {"ec256", "ec384", "ec521", "x25519", "x448"};
  std::size_t turn = 0;
  for (const jwt::key_management_info& alg : jwt::key_management_algorithms()) {
    if (alg.key_type != jwt::jwe_key_type::rsa && alg.key_type != jwt::jwe_key_type::ec_or_okp) {
      continue;
    }
    for (const jwt::content_encryption_info& enc : jwt::content_encryption_algorithms()) {
      // turn advances only when the conditional takes its second branch, so RSA rows use up no
      // curve. The first ECDH row gets ec256, the fifth x448 and the sixth ec256 again. The 5 must
      // match the length of curves.
      cases.push_back({alg.alg, enc.enc,
                       alg.key_type == jwt::jwe_key_type::rsa ? "rsa2048" : curves[turn++ % 5]});
    }
  }
  return cases;
}

class EveryAsymmetricPair : public ::testing::TestWithParam<asymmetric_case> {};

TEST_P(EveryAsymmetricPair, EncryptsToThePublicKeyAndOpensWithThePrivateOne) {
  const asymmetric_case& c = GetParam();
  const jwt::key pub = jwt_test::public_key(std::string(c.key_name) + "_public.pem");
  const jwt::key priv = jwt_test::private_key(std::string(c.key_name) + "_private.pem");
  std::error_code ec;
  // The party names are passed for the RSA rows too, where encryption must still succeed. Their
  // effect on the header is checked for ECDH below.
  const std::string token = jwt::encrypt(binary_plaintext, ec, params::key_management(c.alg),
                                         params::content_encryption(c.enc), params::key(pub),
                                         params::apu("Alice"), params::apv("Bob"));
  ASSERT_FALSE(ec) << ec.message();
  const std::vector<std::string> parts = segments(token);
  ASSERT_EQ(parts.size(), 5u);
  // Plain ECDH-ES uses the agreed key directly as the content key, so there is no encrypted key to
  // send. The ECDH-ES variants with key wrap and RSA-OAEP fill the segment.
  EXPECT_EQ(parts[1].empty(), c.alg == key_management::ECDH_ES);
  const jwt::jwe got = jwt::decrypt(token, ec, params::key(priv));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.plaintext(), binary_plaintext);
  EXPECT_EQ(got.alg(), c.alg);
  EXPECT_EQ(got.enc(), c.enc);
  const bool ecdh = jwt::key_management_row(c.alg)->key_type == jwt::jwe_key_type::ec_or_okp;
  EXPECT_EQ(got.header().contains("epk"), ecdh);
  if (ecdh) {
    // The header holds the names in unpadded Base64URL: the five bytes of "Alice" give seven
    // characters and a dropped "=", while the three of "Bob" give exactly four.
    EXPECT_EQ(got.header().at("apu"), "QWxpY2U");
    EXPECT_EQ(got.header().at("apv"), "Qm9i");
  }
  // The public key cannot open it.
  (void)jwt::decrypt(token, ec, params::key(pub));
  // The result of the decrypt is discarded and its code read from ec, which held success from the
  // earlier call.
  EXPECT_EQ(ec, JweErrc::KeyUnfit);
}

INSTANTIATE_TEST_SUITE_P(Asymmetric, EveryAsymmetricPair, ::testing::ValuesIn(asymmetric_pairs()),
                         asymmetric_name);

// "alg" first, "kid" next, the key management's members, the other members
// in the holder's order (a std::map's: by name), "enc" last; compact JSON.
TEST(EncryptHeader, MembersComeInTheirOrder) {
  struct row {
    key_management alg;
    std::string expected;
  };
  // The fixed inputs make the rest of each header predictable: bytes 00 to 0b encode as
  // AAECAwQFBgcICQoL, and "saltsalt" as c2FsdHNhbHQ. The wrap's tag depends on the random content
  // key, so a placeholder stands in for it.
  const std::vector<row> rows = {
      {key_management::dir, R"({"alg":"dir","kid":"k1","cty":"JWT","zz":"z","enc":"A128GCM"})"},
      {key_management::A128GCMKW,
       R"({"alg":"A128GCMKW","kid":"k1","tag":"<tag>","iv":"AAECAwQFBgcICQoL","cty":"JWT","zz":"z","enc":"A128GCM"})"},
      {key_management::PBES2_HS256_A128KW,
       R"({"alg":"PBES2-HS256+A128KW","kid":"k1","p2s":"c2FsdHNhbHQ","p2c":2000,"cty":"JWT","zz":"z","enc":"A128GCM"})"},
  };
  for (const row& r : rows) {
    std::error_code ec;
    // One call serves the three rows, so inputs an algorithm has no use for, such as a salt with
    // dir, must not make it fail. The headers are given out of order on purpose: the map sorts
    // them as cty, kid, zz, and kid must still move up behind alg.
    const std::string token =
        jwt::encrypt("x", ec, params::key_management(r.alg),
                     params::content_encryption(content_encryption::A128GCM),
                     params::key(symmetric_key(r.alg, content_encryption::A128GCM)),
                     params::headers({{"zz", "z"}, {"kid", "k1"}, {"cty", "JWT"}}),
                     params::fixed_key_wrap_iv(jwt_test::unhex("000102030405060708090a0b")),
                     params::fixed_pbes2_salt("saltsalt"), params::pbes2_count(2000));
    ASSERT_FALSE(ec) << ec.message();
    std::string expected = r.expected;
    const std::size_t tag_at = expected.find("<tag>");
    if (tag_at != std::string::npos) {
      const jwt::jwe got =
          jwt::decrypt(token, params::key(symmetric_key(r.alg, content_encryption::A128GCM)));
      // The tag is taken from the token under test, so the comparison proves its place in the
      // header, not its value. The decrypt that supplies it does show that the tag verifies.
      expected.replace(tag_at, 5, got.header().at("tag").get<std::string>());
    }
    EXPECT_EQ(header_text(token), expected);
  }
}

TEST(EncryptHeader, JsonHeadersKeepTheirTypes) {
  const jwt::key k = symmetric_key(key_management::A256KW, content_encryption::A256GCM);
  const std::string token =
      jwt::encrypt("x", params::key_management("A256KW"), params::content_encryption("A256GCM"),
                   params::key(k), params::headers(nlohmann::json{{"n", 3}, {"o", {{"a", true}}}}));
  // The 3 must stay a number and the nested object an object, not become strings. The names n and
  // o come in the order nlohmann::json keeps, which is sorted by key.
  EXPECT_EQ(header_text(token), R"({"alg":"A256KW","n":3,"o":{"a":true},"enc":"A256GCM"})");
  const jwt::jwe got = jwt::decrypt(token, params::key(k));
  EXPECT_EQ(got.header().at("o").at("a"), true);
}

// The members the library writes are not the caller's to give: a caller's
// "iv" or "p2c" would otherwise sit beside (or replace) the real one.
TEST(EncryptRefuses, MembersTheLibraryWrites) {
  const jwt::key k = symmetric_key(key_management::A128KW, content_encryption::A128GCM);
  // The algorithm is A128KW, which has no use for epk, p2s or iv. The names are thus refused
  // whatever the key management, not just where they would collide.
  for (const char* name : {"alg", "enc", "zip", "epk", "apu", "apv", "p2s", "p2c", "iv", "tag"}) {
    std::error_code ec;
    const std::string token = jwt::encrypt("x", ec, params::key_management("A128KW"),
                                           params::content_encryption("A128GCM"), params::key(k),
                                           params::headers({{name, "mine"}}));
    EXPECT_EQ(ec, JweErrc::EncryptionFailed) << name;
    EXPECT_TRUE(token.empty()) << name;
  }
}

TEST(EncryptRefuses, WhatCannotMakeAToken) {
  const jwt::key kw16 = symmetric_key(key_management::A128KW, content_encryption::A128GCM);
  const jwt::key password =
      symmetric_key(key_management::PBES2_HS256_A128KW, content_encryption::A128GCM);
  std::error_code ec;
  const auto attempt = [&ec](auto&&... ps) {
    // Clearing first ties the code to this attempt, so a call that reported nothing could not pass
    // on the code of the one before it.
    ec.clear();
    return jwt::encrypt("x", ec, ps...);
  };
  // Taking the token as an argument forces the order: attempt has finished, and set ec, before the
  // body returns ec. The token must be empty on each refusal.
  const auto code_of = [&](const std::string& token) {
    EXPECT_TRUE(token.empty());
    return ec;
  };
  EXPECT_EQ(code_of(attempt(params::content_encryption("A128GCM"), params::key(kw16))),
            JweErrc::EncryptionFailed);
  EXPECT_EQ(code_of(attempt(params::key_management("A128KW"), params::key(kw16))),
            JweErrc::EncryptionFailed);
  // Algorithm names are matched with their case, so a lower-case spelling counts as unknown.
  EXPECT_EQ(code_of(attempt(params::key_management("a128kw"), params::content_encryption("A128GCM"),
                            params::key(kw16))),
            JweErrc::EncryptionFailed);
  // The key here would not suit RSA either, yet the answer is the code of the refused algorithm,
  // not KeyUnfit.
  EXPECT_EQ(code_of(attempt(params::key_management("RSA1_5"), params::content_encryption("A128GCM"),
                            params::key(kw16))),
            JweErrc::Rsa1_5Refused);
  EXPECT_EQ(
      code_of(attempt(params::key_management("A128KW"), params::content_encryption("A128GCM"))),
      jwt::AlgorithmErrc::KeyNotFoundErr);
  // A256KW needs a 32-byte key and A128KW's has 16. The next case is the same mismatch for dir,
  // where A256GCM sets the length.
  EXPECT_EQ(code_of(attempt(params::key_management("A256KW"), params::content_encryption("A128GCM"),
                            params::key(kw16))),
            JweErrc::KeyUnfit);
  EXPECT_EQ(code_of(attempt(params::key_management("dir"), params::content_encryption("A256GCM"),
                            params::key(kw16))),
            JweErrc::KeyUnfit);
  // A count of 999 lies just under the minimum of 1000. Likewise the salt below has seven bytes,
  // one fewer than the eight required and than the "saltsalt" accepted above.
  EXPECT_EQ(code_of(attempt(params::key_management("PBES2-HS256+A128KW"),
                            params::content_encryption("A128GCM"), params::key(password),
                            params::pbes2_count(999))),
            JweErrc::Pbes2CountOutOfRange);
  EXPECT_EQ(code_of(attempt(params::key_management("PBES2-HS256+A128KW"),
                            params::content_encryption("A128GCM"), params::key(password),
                            params::fixed_pbes2_salt("7 bytes"))),
            JweErrc::Pbes2SaltTooShort);
  // GCM takes a 12-byte IV and this text has 11. In the next case the content key has 9 bytes
  // where A128GCM needs 16.
  EXPECT_EQ(code_of(attempt(params::key_management("A128KW"), params::content_encryption("A128GCM"),
                            params::key(kw16), params::fixed_iv("eleven byte"))),
            JweErrc::EncryptionFailed);
  EXPECT_EQ(code_of(attempt(params::key_management("A128KW"), params::content_encryption("A128GCM"),
                            params::key(kw16), params::fixed_content_key("too short"))),
            JweErrc::EncryptionFailed);
  // The lone byte ff is not valid UTF-8, so the header cannot be written as JSON text. That must
  // come back as a code, not as a JSON library exception.
  EXPECT_EQ(code_of(attempt(params::key_management("A128KW"), params::content_encryption("A128GCM"),
                            params::key(kw16), params::headers(nlohmann::json{{"kid", "\xff"}}))),
            JweErrc::EncryptionFailed);
}

// With the fixed inputs a token is the same every time: what the published
// examples need, and why the inputs are for tests only.
TEST(EncryptFixedInputs, MakeTheSameTokenTwice) {
  const jwt::key k = symmetric_key(key_management::A128KW, content_encryption::A128CBC_HS256);
  const auto make = [&] {
    // AES Key Wrap has no random input of its own, so fixing the content key and the IV is enough.
    // A128CBC-HS256 takes 32 key bytes, half for the MAC and half for AES, and an IV of one
    // 16-byte block.
    return jwt::encrypt("fixed", params::key_management("A128KW"),
                        params::content_encryption("A128CBC-HS256"), params::key(k),
                        params::fixed_content_key(jwt_test::symmetric_bytes(32, 'c')),
                        params::fixed_iv(jwt_test::symmetric_bytes(16, 'i')));
  };
  EXPECT_EQ(make(), make());
}

TEST(ThrowingForms, CarryTheCodeOfTheErrorCodeForm) {
  const jwt::key k = symmetric_key(key_management::A128KW, content_encryption::A128GCM);
  try {
    (void)jwt::encrypt("x", params::key_management("A128KW"), params::content_encryption("nope"),
                       params::key(k));
    // Reached only if encrypt returns; without it a missing exception would pass unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const jwt::EncryptionError& e) {
    EXPECT_EQ(e.code(), JweErrc::EncryptionFailed);
    EXPECT_STREQ(e.what(), "encryption failed");
  }
  const std::string token = jwt::encrypt("x", params::key_management("A128KW"),
                                         params::content_encryption("A128GCM"), params::key(k));
  EXPECT_EQ(jwt::decrypt(token, params::key(k)).plaintext(), "x");
  // The other key has the right length for A128KW, so the failure comes from unwrapping and not
  // from a key that does not fit.
  const jwt::key other = jwt::key::secret(jwt_test::symmetric_bytes(16, 'o'));
  try {
    (void)jwt::decrypt(token, params::key(other));
    ADD_FAILURE() << "no exception";
  } catch (const jwt::DecryptionError& e) {
    EXPECT_EQ(e.code(), JweErrc::DecryptionFailed);
    // The same code also compares equal to the broader error condition, so a caller can test for
    // either.
    EXPECT_EQ(e.code(), jwt::condition::decryption_failed);
  }
  // Two segments where a compact token has five: a malformed token throws the same type as a
  // failed decryption.
  EXPECT_THROW((void)jwt::decrypt("a.b", params::key(k)), jwt::DecryptionError);
}

} // namespace
