// JWKs: hostile texts and their codes, keys exported and read back, metadata
// (kid, alg, use, key_ops) and X.509 chains. ROCA: test_jwk_roca.cpp; RSA key
// checks: test_rsa_key_checks.cpp; key sets: test_key_set_find.cpp.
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

// text is a function, so a row's JWK is built only when the row runs. Building the table stays
// cheap even with the deeply nested entry, and a failing fixture shows up under its own row.
struct hostile_jwk {
  const char* name;
  std::function<std::string()> text;
  KeyErrc code;
};

// Turns a maker of JSON into a maker of text. The lambda keeps its own copy of make, and both the
// edit and dump() run when the row is used.
std::function<std::string()> as_text(std::function<json()> make) {
  return [make] { return make().dump(); };
}

// Nearly all rows take a good key and spoil one thing, so the code names that one fault.
// BaseKeysAreGood shows that the unspoiled keys load; without it a row could fail for an unrelated
// reason. Where a key breaks more than one rule, the expected code also fixes which check comes
// first. The table is built once, on the first call.
const std::vector<hostile_jwk>& hostile_jwks() {
  static const std::vector<hostile_jwk> rows = {
      // Not one JSON object.
      {"not JSON", [] { return std::string("{\"kty\":"); }, KeyErrc::MalformedJwk},
      {"an array", [] { return std::string("[]"); }, KeyErrc::MalformedJwk},
      {"a NUL byte", [] { return std::string("{\"kty\":\"oct\"}\0x", 15); }, KeyErrc::MalformedJwk},
      {"nested 100000 deep", [] { return "{\"kty\":\"oct\",\"x\":" + deep_array(100000) + "}"; },
       KeyErrc::MalformedJwk},
      // Members missing or of the wrong type.
      {"no kty", as_text([] { return without(rsa_public(), {"kty"}); }), KeyErrc::MissingMember},
      {"kty a number", as_text([] { return with(rsa_public(), "kty", 1); }),
       KeyErrc::InvalidMemberType},
      {"no e", as_text([] { return without(rsa_public(), {"e"}); }), KeyErrc::MissingMember},
      {"n a number", as_text([] { return with(rsa_public(), "n", 12345); }),
       KeyErrc::InvalidMemberType},
      {"no y", as_text([] { return without(ec_public(), {"y"}); }), KeyErrc::MissingMember},
      {"no crv", as_text([] { return without(ec_public(), {"crv"}); }), KeyErrc::MissingMember},
      {"no k", as_text([] { return without(oct_key, {"k"}); }), KeyErrc::MissingMember},
      {"kid a number", as_text([] { return with(rsa_public(), "kid", 7); }),
       KeyErrc::InvalidMemberType},
      {"use an array", as_text([] { return with(rsa_public(), "use", json::array({"sig"})); }),
       KeyErrc::InvalidMemberType},
      {"key_ops a string", as_text([] { return with(rsa_public(), "key_ops", "verify"); }),
       KeyErrc::InvalidMemberType},
      {"key_ops twice verify", as_text([] {
         // Each entry is valid by itself; the repetition is what gets refused, under the same code
         // as a wrong type.
         return with(rsa_public(), "key_ops", json::array({"verify", "verify"}));
       }),
       KeyErrc::InvalidMemberType},
      {"p without d", as_text([] { return without(rsa_private, {"d"}); }), KeyErrc::MissingMember},
      // Base64URL not in its canonical unpadded form.
      {"n padded", as_text([] { return with(rsa_public(), "e", "AQAB" + std::string("=")); }),
       KeyErrc::InvalidBase64},
      {"n in the standard alphabet",
       as_text([] { return with(rsa_public(), "n", standard_alphabet(rsa_public()["n"])); }),
       KeyErrc::InvalidBase64},
      {"x with a space",
       as_text([] { return with(ec_public(), "x", " " + ec_public()["x"].get<std::string>()); }),
       KeyErrc::InvalidBase64},
      {"k with unused bits set",
       as_text([] { return with(oct_key, "k", "hJtXIZ2uSN5kbQfbtTNWbpdmhkV8FJG-Onbc6mxCcYh"); }),
       KeyErrc::InvalidBase64},
      // Lengths.
      {"n with a leading zero byte", as_text([] {
         // The number is unchanged by a zero byte in front, but its encoding is no longer the
         // shortest. Accepting it would let one key have several JWK texts.
         return with(rsa_public(), "n", b64url('\0' + member_bytes(rsa_public(), "n")));
       }),
       KeyErrc::InvalidMemberLength},
      {"e with a leading zero byte", as_text([] { return with(rsa_public(), "e", "AAEAAQ"); }),
       KeyErrc::InvalidMemberLength},
      {"x one byte short", as_text([] {
         // EC coordinates have a fixed length set by the curve: 66 bytes for P-521, so this one
         // has 65. The length is reported before the point is tested against the curve.
         return with(ec_public(), "x", b64url(member_bytes(ec_public(), "x").substr(1)));
       }),
       KeyErrc::InvalidMemberLength},
      {"y with an extra zero byte", as_text([] {
         // Here the length is 67 in place of 66. Unlike the short case, the value itself is still
         // right, so only a strict length check refuses it.
         return with(ec_public(), "y", b64url('\0' + member_bytes(ec_public(), "y")));
       }),
       KeyErrc::InvalidMemberLength},
      {"secp256k1 x one byte short", as_text([] {
         // secp256k1 coordinates take 32 bytes, so dropping one leaves 31.
         return with(k1_public(), "x", b64url(member_bytes(k1_public(), "x").substr(1)));
       }),
       KeyErrc::InvalidMemberLength},
      {"secp256k1 x of P-384's length",
       as_text([] { return with(k1_public(), "x", b64url('\0' + std::string(47, '\x01'))); }),
       KeyErrc::InvalidMemberLength},
      {"OKP x one byte short", as_text([] {
         // d is removed first, so that the short x is judged as a public key and a mismatch with d
         // cannot be the cause.
         return with(without(ed_private, {"d"}), "x",
                     b64url(member_bytes(ed_private, "x").substr(1)));
       }),
       KeyErrc::InvalidMemberLength},
      {"n of 16392 bits",
       as_text([] { return with(rsa_public(), "n", b64url(std::string(2049, '\x7f'))); }),
       KeyErrc::InvalidMemberLength},
      // Types and curves.
      {"kty unknown", as_text([] { return with(rsa_public(), "kty", "XYZ"); }),
       KeyErrc::UnsupportedKeyType},
      {"kty in lower case", as_text([] { return with(rsa_public(), "kty", "rsa"); }),
       KeyErrc::UnsupportedKeyType},
      {"multi-prime RSA", as_text([] { return with(rsa_private, "oth", json::array()); }),
       KeyErrc::UnsupportedKeyType},
      {"EC with Ed25519", as_text([] { return with(ec_public(), "crv", "Ed25519"); }),
       KeyErrc::UnsupportedCurve},
      {"OKP with P-256", as_text([] { return with(ed_private, "crv", "P-256"); }),
       KeyErrc::UnsupportedCurve},
      {"X25519 under EC", as_text([] { return with(ec_public(), "crv", "X25519"); }),
       KeyErrc::UnsupportedCurve},
      {"crv unknown", as_text([] { return with(ec_public(), "crv", "P-512"); }),
       KeyErrc::UnsupportedCurve},
      // The key itself.
      {"x not on the curve", as_text([] { return flip_last(ec_public(), "y"); }),
       KeyErrc::PointNotOnCurve},
      {"secp256k1 point not on the curve", as_text([] { return flip_last(k1_public(), "y"); }),
       KeyErrc::PointNotOnCurve},
      {"P-256 point named secp256k1",
       as_text([] { return with(p256_public_jwk(), "crv", "secp256k1"); }),
       KeyErrc::PointNotOnCurve},
      {"d not matching x, y", as_text([] { return flip_last(ec_private, "d"); }),
       KeyErrc::PrivateKeyMismatch},
      {"OKP d not matching x", as_text([] { return flip_last(ed_private, "d"); }),
       KeyErrc::PrivateKeyMismatch},
      {"e = 1", as_text([] { return with(rsa_public(), "e", "AQ"); }), KeyErrc::WeakRsaExponent},
      {"e = 65536", as_text([] { return with(rsa_public(), "e", "AQAA"); }),
       KeyErrc::WeakRsaExponent},
      {"1024-bit n", as_text([] {
         // The first 128 bytes of the modulus make a number of 1024 bits, which tests the size
         // rule without needing another key file.
         return with(rsa_public(), "n", b64url(member_bytes(rsa_public(), "n").substr(0, 128)));
       }),
       KeyErrc::RsaModulusTooSmall},
      {"ROCA n", as_text([] { return with(rsa_public(), "n", b64url(roca_modulus())); }),
       KeyErrc::RocaVulnerableKey},
      {"d and p only", as_text([] {
         // RSA private keys are taken with all of the CRT members or with none of them.
         // BaseKeysAreGood loads the form with none; this row and the next leave some out.
         return without(rsa_private, {"q", "dp", "dq", "qi"});
       }),
       KeyErrc::IncompleteRsaPrivateKey},
      {"qi missing", as_text([] { return without(rsa_private, {"qi"}); }),
       KeyErrc::IncompleteRsaPrivateKey},
      {"d changed, CRT members kept", as_text([] { return flip_last(rsa_private, "d"); }),
       KeyErrc::PrivateKeyMismatch},
      {"dp changed", as_text([] { return flip_last(rsa_private, "dp"); }),
       KeyErrc::PrivateKeyMismatch},
      {"qi changed", as_text([] { return flip_last(rsa_private, "qi"); }),
       KeyErrc::PrivateKeyMismatch},
      {"d changed, no CRT members", as_text([] {
         // Without p, q, dp, dq and qi there are no factors to compare with, so the mismatch has
         // to be found from n, e and d alone.
         return flip_last(without(rsa_private, {"p", "q", "dp", "dq", "qi"}), "d");
       }),
       KeyErrc::PrivateKeyMismatch},
      {"n of another key with this d", as_text([] {
         // The same check from the other side: d is left as it was and the modulus no longer
         // belongs to it.
         return flip_last(without(rsa_private, {"p", "q", "dp", "dq", "qi"}), "n");
       }),
       KeyErrc::PrivateKeyMismatch},
      {"k empty", as_text([] { return with(oct_key, "k", ""); }), KeyErrc::SecretTooShort},
      {"k of 31 bytes", as_text([] { return with(oct_key, "k", b64url(std::string(31, 'k'))); }),
       KeyErrc::SecretTooShort},
      {"k of 32 bytes for HS384", as_text([] { return with(oct_key, "alg", "HS384"); }),
       KeyErrc::SecretTooShort},
      // "alg".
      {"alg of no algorithm of the library",
       as_text([] { return with(rsa_public(), "alg", "RSA-OAEP-384"); }),
       KeyErrc::UnsupportedKeyAlgorithm},
      {"alg none", as_text([] { return with(oct_key, "alg", "none"); }),
       KeyErrc::UnsupportedKeyAlgorithm},
      {"alg in lower case", as_text([] { return with(rsa_public(), "alg", "rs256"); }),
       KeyErrc::UnsupportedKeyAlgorithm},
      {"alg a number", as_text([] { return with(rsa_public(), "alg", 256); }),
       KeyErrc::InvalidMemberType},
      {"alg ES256 on P-521", as_text([] { return with(ec_public(), "alg", "ES256"); }),
       KeyErrc::AlgorithmMismatch},
      {"alg ES256 on secp256k1", as_text([] { return with(k1_public(), "alg", "ES256"); }),
       KeyErrc::AlgorithmMismatch},
      {"alg ES256K on P-521", as_text([] { return with(ec_public(), "alg", "ES256K"); }),
       KeyErrc::AlgorithmMismatch},
      {"alg RS256 on an oct key", as_text([] { return with(oct_key, "alg", "RS256"); }),
       KeyErrc::AlgorithmMismatch},
      // "x5c".
      {"x5c not an array", as_text([] { return with(rsa_public(), "x5c", "MIIB"); }),
       KeyErrc::InvalidMemberType},
      {"x5c empty", as_text([] { return with(rsa_public(), "x5c", json::array()); }),
       KeyErrc::InvalidMemberType},
      {"x5c in Base64URL", as_text([] { return with(rsa_public(), "x5c", json::array({"MII_"})); }),
       KeyErrc::InvalidBase64},
      {"x5c unpadded", as_text([] { return with(rsa_public(), "x5c", json::array({"MIIB1"})); }),
       KeyErrc::InvalidBase64},
      {"x5c not a certificate",
       as_text([] { return with(rsa_public(), "x5c", json::array({"MIIBAA=="})); }),
       KeyErrc::InvalidCertificate},
  };
  return rows;
}

// Runs each row through the overload that reports by error_code, and checks four things: no
// exception, the exact code, an empty key and a clean OpenSSL error queue.
TEST(JwkHostile, EveryEntryHasItsCodeAndNoException) {
  for (const auto& row : hostile_jwks()) {
    SCOPED_TRACE(row.name);
    // No row expects KidNotFound, so a from_jwk that forgot to set ec could not pass by chance.
    std::error_code ec = KeyErrc::KidNotFound; // dirty on entry
    key k;
    const std::string text = row.text();
    // The length is passed along with the pointer because one row holds a NUL. Its text is 15
    // bytes: 13 of JSON, the NUL and one more. Read as a C string it would end after 13 and look
    // like a well-formed object without k.
    EXPECT_NO_THROW(k = key::from_jwk(jwt::string_view(text.data(), text.size()), ec));
    EXPECT_EQ(ec, row.code) << ec.message();
    EXPECT_TRUE(k.empty());
    // OpenSSL keeps its errors in a queue for each thread. Anything left behind here could be
    // taken by a later, unrelated call for its own failure.
    expect_error_queue_empty();
  }
}

// The counterpart of the hostile table: the keys its rows start from load without an error, and so
// does the RSA private key stripped of its CRT members.
TEST(JwkHostile, BaseKeysAreGood) {
  for (const json& j :
       {rsa_private, rsa_public(), ec_private, ec_public(), oct_key, ed_private, k1_public(),
        p256_public_jwk(), without(rsa_private, {"p", "q", "dp", "dq", "qi"})}) {
    // Starting from an error shows that success clears the code; callers may pass in one that is
    // already set.
    std::error_code ec = KeyErrc::KidNotFound;
    const key k = key::from_jwk(j, ec);
    EXPECT_FALSE(ec) << j.dump() << ": " << ec.message();
    EXPECT_FALSE(k.empty());
  }
}

TEST(JwkCodes, HaveTheirOwnCategoryAndMessages) {
  const std::error_code a = KeyErrc::MalformedJwk;
  const std::error_code b = KeyErrc::KeySetUnavailable;
  EXPECT_STREQ(a.category().name(), "key");
  // std::error_category compares by address, so both codes must refer to the same object, not to
  // two alike.
  EXPECT_EQ(&a.category(), &b.category());
  EXPECT_NE(a.category(), jwt::get_algorithm_category());
  // The loop walks the numeric values between two enumerators, so it relies on them being
  // consecutive. A code added after KidAlgorithmMismatch is not covered until the upper bound is
  // moved. A value without a text of its own would show the fallback message and fail.
  for (int v = static_cast<int>(KeyErrc::MalformedJwk);
       v <= static_cast<int>(KeyErrc::KidAlgorithmMismatch); ++v) {
    EXPECT_NE(a.category().message(v), "unknown key error") << v;
  }
  EXPECT_EQ(b.message(), "key set unavailable");
}

// --- Keys made from JWKs sign and verify as PEM keys do -------------------------

struct pem_pair {
  // One key pair as two PEM files, with the algorithm to sign with and the kty its JWK must show.
  const char* private_file;
  const char* public_file;
  algorithm alg;
  const char* kty;
};

// One RSA pair and one pair for each EC curve, each with an algorithm that fits the key. A wrong
// pairing would fail at the signing step.
const pem_pair pem_pairs[] = {
    {"rsa2048_private.pem", "rsa2048_public.pem", algorithm::RS256, "RSA"},
    {"ec256_private.pem", "ec256_public.pem", algorithm::ES256, "EC"},
    {"ec384_private.pem", "ec384_public.pem", algorithm::ES384, "EC"},
    {"ec521_private.pem", "ec521_public.pem", algorithm::ES512, "EC"},
    {"secp256k1_private.pem", "secp256k1_public.pem", algorithm::ES256K, "EC"},
};

TEST(JwkExport, PemKeysGoThroughJwkAndBack) {
  for (const auto& pair : pem_pairs) {
    SCOPED_TRACE(pair.private_file);
    std::error_code ec;
    const key pem_priv = key::private_pem(read_key(pair.private_file), ec);
    const key pem_pub = key::public_pem(read_key(pair.public_file), ec);
    ASSERT_FALSE(ec);
    const json pub_jwk = pem_pub.to_jwk();
    EXPECT_EQ(pub_jwk["kty"], pair.kty);
    // Comparing the whole JSON shows that the default export of a private key is the same as that
    // of its public half, down to the last member.
    EXPECT_EQ(pem_priv.to_jwk(), pub_jwk) << "no private members unless asked";
    const json priv_jwk = pem_priv.to_jwk(true);
    EXPECT_TRUE(priv_jwk.contains("d"));
    // Asking for private members of a public key is no error; there is simply nothing to add.
    EXPECT_FALSE(pem_pub.to_jwk(true).contains("d"));

    const key jwk_pub = key::from_jwk(pub_jwk, ec);
    ASSERT_FALSE(ec) << ec.message();
    const key jwk_priv = key::from_jwk(priv_jwk, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(jwk_pub.kind(), key_kind::public_key);
    EXPECT_EQ(jwk_priv.kind(), key_kind::private_key);
    // A thumbprint is taken from the public members only, so the private and the public key of a
    // pair share one, whichever form they were loaded from.
    EXPECT_EQ(jwk_pub.thumbprint(), pem_pub.thumbprint());
    EXPECT_EQ(jwk_priv.thumbprint(), pem_pub.thumbprint());
    // A second export must repeat the first exactly, which shows that no private member was lost
    // or respelled on the way in.
    EXPECT_EQ(jwk_priv.to_jwk(true), priv_jwk);

    // Signed by either private key, verified by either public key.
    const std::string input = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJhIn0";
    // Two signers and two verifiers give four combinations per pair, so a JWK key that agreed only
    // with itself would be caught. The input is plain bytes to sign(), so its header need not
    // match the algorithm.
    for (const key* signer : {&pem_priv, &jwk_priv}) {
      const auto sig = signer->sign(pair.alg, input);
      ASSERT_FALSE(sig.second) << sig.second.message();
      for (const key* verifier : {&pem_pub, &jwk_pub}) {
        // sign() returns raw signature bytes while verify() expects Base64URL text, hence the
        // encoding in between.
        const auto ok = verifier->verify(pair.alg, input, b64url(sig.first));
        EXPECT_TRUE(ok.first && !ok.second) << ok.second.message();
        // One added character must make the signature fail; a verify() that accepted everything
        // would pass the line above.
        EXPECT_FALSE(verifier->verify(pair.alg, input + "x", b64url(sig.first)).first);
      }
    }
    expect_error_queue_empty();
  }
}

// The secp256k1 JWK holds the PEM key's own point: a key built by OpenSSL from
// its "x" and "y" equals the PEM key, and "crv" is RFC 8812's name.
TEST(JwkExport, Secp256k1MembersAreThePemKeysPoint) {
  const json jwk = k1_public();
  EXPECT_EQ(jwk["crv"], "secp256k1");
  EXPECT_EQ(jwk["kty"], "EC");
  const std::string x = member_bytes(jwk, "x");
  const std::string y = member_bytes(jwk, "y");
  // The lengths are checked before the point is put together. A coordinate without its leading
  // zeros would move the boundary between x and y.
  EXPECT_EQ(x.size(), 32u);
  EXPECT_EQ(y.size(), 32u);

  // 0x04 marks an uncompressed point, followed by x and y: 1 + 32 + 32 = 65 bytes.
  const std::string point = '\x04' + x + y;
  jwt::param_bld_ptr bld(OSSL_PARAM_BLD_new());
  ASSERT_TRUE(bld);
  OSSL_PARAM_BLD_push_utf8_string(bld.get(), "group", "secp256k1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld.get(), "pub", point.data(), point.size());
  jwt::params_ptr params(OSSL_PARAM_BLD_to_param(bld.get()));
  jwt::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  // The init call has to come before EVP_PKEY_fromdata, which needs a context prepared for
  // importing.
  ASSERT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()), 1);
  // Ownership of raw passes to the smart pointer here. The ASSERT above returns early on failure,
  // so this line is reached only with a key.
  const jwt::pkey_ptr from_members(raw);

  const std::string pem = read_key("secp256k1_public.pem");
  // The BIO reads from the string's memory and makes no copy, so pem must live until the key has
  // been parsed.
  jwt::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const jwt::pkey_ptr from_pem(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(from_pem);
  // EVP_PKEY_eq answers 1 for equal keys, 0 for different ones and a negative number when it
  // cannot compare. Testing for truth alone would count the negative answers as equal.
  EXPECT_EQ(EVP_PKEY_eq(from_members.get(), from_pem.get()), 1);

  // The other secp256k1 fixture is another point.
  std::error_code ec;
  // Export can be called before ec is checked, because an empty key exports as JSON null. The
  // ASSERT that follows stops the test before other["x"] is read.
  const json other = key::public_pem(read_key("secp256k1b_public.pem"), ec).to_jwk();
  ASSERT_FALSE(ec);
  EXPECT_NE(other["x"], jwk["x"]);
  expect_error_queue_empty();
}

TEST(JwkExport, SecretsAndEmptyKeys) {
  // The secret has to be at least 32 bytes long, since from_jwk below refuses shorter ones with
  // SecretTooShort.
  const key s = key::secret("a secret of some length, 32 bytes or more");
  // Unless asked, a secret exports nothing but its type. There is no public half to show, and k
  // would be the secret itself.
  EXPECT_EQ(s.to_jwk(), json({{"kty", "oct"}}));
  EXPECT_EQ(s.to_jwk(true)["k"], b64url("a secret of some length, 32 bytes or more"));
  std::error_code ec;
  const key back = key::from_jwk(s.to_jwk(true), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(back.thumbprint(), s.thumbprint());
  // HMAC gives the same result for the same key and input, so the two returned pairs, signature
  // and code, can be compared directly.
  EXPECT_EQ(back.sign(algorithm::HS256, "x"), s.sign(algorithm::HS256, "x"));

  const key empty;
  // An empty key answers each question with an empty value and raises no error: null, an empty
  // string or UNKN.
  EXPECT_TRUE(empty.to_jwk().is_null());
  EXPECT_EQ(empty.thumbprint(), "");
  EXPECT_EQ(empty.kid(), "");
  EXPECT_EQ(empty.alg(), algorithm::UNKN);
}

// --- Metadata ---------------------------------------------------------------

TEST(JwkMetadata, KidAndAlgAreKeptAndExported) {
  std::error_code ec;
  // Only alg is added here; the kid expected below already belongs to the fixture.
  const key k = key::from_jwk(with(rsa_public(), "alg", "RS256"), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(k.kid(), "bilbo.baggins@hobbiton.example");
  EXPECT_EQ(k.alg(), algorithm::RS256);
  EXPECT_EQ(k.to_jwk()["kid"], "bilbo.baggins@hobbiton.example");
  EXPECT_EQ(k.to_jwk()["alg"], "RS256");
}

TEST(JwkMetadata, UseKeyOpsAlgAndCurveDecideWhatAKeyMayDo) {
  const std::string input = "header.payload";
  std::error_code ec;
  const key signer = key::from_jwk(rsa_private, ec);
  // One good RS256 signature serves all the rows. Where a row is refused, the cause is therefore
  // the key's metadata or type and not the signature.
  const std::string sig = b64url(signer.sign(algorithm::RS256, input).first);
  struct row {
    const char* name;
    json jwk;
    algorithm alg;
    std::error_code verify_code; // clear: verifies
  };
  const row rows[] = {
      {"use sig", rsa_public(), algorithm::RS256, {}},
      {"no use", without(rsa_public(), {"use"}), algorithm::RS256, {}},
      {"use enc", with(rsa_public(), "use", "enc"), algorithm::RS256,
       KeyErrc::OperationNotPermitted},
      {"use unknown", with(rsa_public(), "use", "x-sig"), algorithm::RS256,
       KeyErrc::OperationNotPermitted},
      {"key_ops verify",
       with(rsa_public(), "key_ops", json::array({"verify"})),
       algorithm::RS256,
       {}},
      {"key_ops sign only", with(rsa_public(), "key_ops", json::array({"sign"})), algorithm::RS256,
       KeyErrc::OperationNotPermitted},
      {"key_ops empty", with(rsa_public(), "key_ops", json::array()), algorithm::RS256,
       KeyErrc::OperationNotPermitted},
      {"alg RS256 asked RS256", with(rsa_public(), "alg", "RS256"), algorithm::RS256, {}},
      {"alg RS384 asked RS256", with(rsa_public(), "alg", "RS384"), algorithm::RS256,
       KeyErrc::AlgorithmMismatch},
      {"RSA key for ES256", rsa_public(), algorithm::ES256, KeyErrc::AlgorithmMismatch},
      {"RSA key for HS256", rsa_public(), algorithm::HS256, KeyErrc::AlgorithmMismatch},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Loading must succeed for each row, even with an unknown use or an empty key_ops. These
    // limits are applied when the key is used, not when it is read.
    const key k = key::from_jwk(r.jwk, ec);
    ASSERT_FALSE(ec) << ec.message();
    const auto got = k.verify(r.alg, input, sig);
    EXPECT_EQ(got.second, r.verify_code) << got.second.message();
    // The two halves of the result must agree: true comes with a clear code, false with the
    // reason.
    EXPECT_EQ(got.first, !r.verify_code);
    // can_verify has to give the same answer without a signature. This comparison works because
    // sig is valid, so verify() has no other ground to refuse.
    EXPECT_EQ(k.can_verify(r.alg), !r.verify_code);
  }

  // A P-521 key verifies ES512 only; a 32-byte secret HS256 only.
  const key ec_pub = key::from_jwk(ec_public(), ec);
  EXPECT_TRUE(ec_pub.can_verify(algorithm::ES512));
  EXPECT_EQ(ec_pub.verify(algorithm::ES256, input, sig).second, KeyErrc::AlgorithmMismatch);
  // alg is removed so that the length rule is what answers. HS384 asks for 48 bytes and HS512 for
  // 64, and this secret has 32.
  const key secret = key::from_jwk(without(oct_key, {"alg"}), ec);
  EXPECT_TRUE(secret.can_sign(algorithm::HS256));
  EXPECT_EQ(secret.sign(algorithm::HS384, input).second, KeyErrc::SecretTooShort);
  EXPECT_EQ(secret.verify(algorithm::HS512, input, sig).second, KeyErrc::SecretTooShort);
  const key bound = key::from_jwk(oct_key, ec);
  // With alg kept, the same 32-byte secret is also too short for HS512, yet the mismatch is what
  // must be reported: the key's own algorithm is checked before its length.
  EXPECT_EQ(bound.sign(algorithm::HS512, input).second, KeyErrc::AlgorithmMismatch);
  // key_ops limits a private key too: one that lists only verify may not sign, although it holds
  // d.
  const key no_sign = key::from_jwk(with(rsa_private, "key_ops", json::array({"verify"})), ec);
  EXPECT_EQ(no_sign.sign(algorithm::RS256, input).second, KeyErrc::OperationNotPermitted);
  // Keys of the other constructors keep their codes.
  EXPECT_EQ(key::secret("short").sign(algorithm::HS512, input).second, std::error_code());
}

// --- X.509 ----------------------------------------------------------------------

std::string cert_base64() {
  // x5c wants the certificate's DER as one run of standard Base64, while PEM breaks it into lines
  // between two markers. This takes the text between the markers and drops the line breaks.
  const std::string pem = read_key("rsa2048_cert.pem");
  std::string b64;
  // The first line is taken to be the BEGIN marker, so the file must have no text before it. The
  // body starts just after that line's newline.
  const std::size_t start = pem.find('\n') + 1;
  const std::size_t end = pem.find("-----END");
  for (std::size_t i = start; i < end; ++i) {
    if (pem[i] != '\n' && pem[i] != '\r') {
      b64.push_back(pem[i]);
    }
  }
  return b64;
}

TEST(JwkX5c, FirstCertificateGivesOrMatchesTheKey) {
  std::error_code ec;
  const key pem = key::public_pem(read_key("rsa2048_public.pem"), ec);
  ASSERT_FALSE(ec);
  const json members = pem.to_jwk();

  // Without n and e, the key has to come from the certificate; the matching thumbprint shows that
  // it is the right one.
  const key only_cert = key::from_jwk(json{{"kty", "RSA"}, {"x5c", {cert_base64()}}}, ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(only_cert.thumbprint(), pem.thumbprint());

  // The second entry is valid Base64 but no certificate. The key still loads, since only the first
  // certificate is used for the key.
  const key both = key::from_jwk(with(members, "x5c", {cert_base64(), "AAAA"}), ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(both.thumbprint(), pem.thumbprint());

  // The certificate is sound but belongs to another RSA key than the one in n and e. Two different
  // keys in one JWK must be refused, not settled by preferring one.
  key other = key::from_jwk(with(rsa_public(), "x5c", {cert_base64()}), ec);
  EXPECT_EQ(ec, KeyErrc::CertificateKeyMismatch);
  // The type is compared as well: an RSA certificate cannot supply the key of a JWK that says EC.
  other = key::from_jwk(json{{"kty", "EC"}, {"crv", "P-256"}, {"x5c", {cert_base64()}}}, ec);
  EXPECT_EQ(ec, KeyErrc::CertificateKeyMismatch);
  // The four added characters decode to three zero bytes after the DER. This relies on a
  // certificate whose Base64 has no padding; with a padded one, the equals signs would land inside
  // the text and it would fail as Base64 instead.
  other = key::from_jwk(json{{"kty", "RSA"}, {"x5c", {cert_base64() + "AAAA"}}}, ec);
  EXPECT_EQ(ec, KeyErrc::InvalidCertificate) << "bytes after the certificate";
  expect_error_queue_empty();
}

} // namespace
