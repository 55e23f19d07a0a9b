// What jwt::decrypt refuses before it unwraps anything, and with which
// code: the order of checks of jwt/jwe.hpp as tables of crafted headers;
// PBES2's bounds, checked before any key is looked for; the allow-lists;
// keys that do not fit or are bound elsewhere; "zip" without its inflater.
// Tampered and hostile tokens: test_jwe_tamper.cpp.
#include <jwt/jwe.hpp>

#include <algorithm>
#include <cstddef>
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
using jwt::DecodeErrc;
using jwt::JweErrc;
using jwt::key_management;
using jwt_test::b64url;
using jwt_test::joined;
using jwt_test::segments;
using jwt_test::symmetric_key;
using jwt_test::with_header;

using jwt_test::kw_token;
// The key that opens kw_token(), bound once for the tests below. The tests change the token, the
// limits or the allow-lists around it, so a refusal there is not the key's doing.
const jwt::key& kw16 = jwt_test::kw_key();

// The expected code is a std::error_code and not one of the enums, because one table mixes JweErrc
// and DecodeErrc. The comparison then covers the category as well as the number.
struct header_case {
  const char* name;
  std::string token;
  std::error_code expected;
};

// The text is handed on as it stands, without being parsed, so a row can carry a header that is
// not JSON at all, such as the bare word alg.
std::string header(const std::string& json) {
  return with_header(kw_token(), json);
}

// Each row breaks one step and passes the ones before it, so its code shows
// where that step stands in the order.
TEST(DecryptOrder, EachStepHasItsCode) {
  const std::string token = kw_token();
  // In the compact form the segments are header, encrypted key, iv, ciphertext and tag, at index 0
  // to 4. The rows rebuild the token from them with a single segment dropped, padded or emptied.
  const std::vector<std::string> parts = segments(token);
  // 70 arrays inside one another, closed properly, and one level more for the object around them.
  // The text is valid JSON, so the refusal comes from the depth and not from the syntax.
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  // Some rows lean on details. The NUL row gives its length, 32 characters of JSON and the NUL,
  // since a plain literal would end before that byte. "RSA1_5 before enc" has two faults, and the
  // code tells which is seen first. The unlisted PBES2 row has a good count and salt, so that only
  // the missing allow-list refuses it. In "crit of iv" the unsupported "x" stands first, yet the
  // answer is CritHeaderInvalid: a name that may not be listed outweighs an extension that is
  // merely unknown.
  const std::vector<header_case> rows = {
      {"four segments", joined({parts[0], parts[1], parts[2], parts[3]}), JweErrc::Malformed},
      {"six segments", token + ".AAAA", JweErrc::Malformed},
      {"padded header", joined({parts[0] + "=", parts[1], parts[2], parts[3], parts[4]}),
       JweErrc::Malformed},
      {"padded tag", token + "==", JweErrc::Malformed},
      {"space in the iv", joined({parts[0], parts[1], parts[2] + " ", parts[3], parts[4]}),
       JweErrc::Malformed},
      {"empty header", joined({"", parts[1], parts[2], parts[3], parts[4]}), JweErrc::Malformed},
      {"not JSON", header("alg"), JweErrc::Malformed},
      {"an array", header(R"(["A128KW","A128GCM"])"), JweErrc::Malformed},
      {"a NUL byte", header(std::string("{\"alg\":\"A128KW\",\"enc\":\"A128GCM\"}\0", 33)),
       JweErrc::Malformed},
      {"too deep", header(R"({"alg":"A128KW","enc":"A128GCM","x":)" + deep + "}"),
       JweErrc::Malformed},
      {"no alg", header(R"({"enc":"A128GCM"})"), JweErrc::Malformed},
      {"no enc", header(R"({"alg":"A128KW"})"), JweErrc::Malformed},
      {"alg a number", header(R"({"alg":1,"enc":"A128GCM"})"), JweErrc::Malformed},
      {"enc null", header(R"({"alg":"A128KW","enc":null})"), JweErrc::Malformed},
      {"RSA1_5 before enc", header(R"({"alg":"RSA1_5","enc":"A999GCM"})"), JweErrc::Rsa1_5Refused},
      {"RSA1_5", header(R"({"alg":"RSA1_5","enc":"A128GCM"})"), JweErrc::Rsa1_5Refused},
      {"unknown alg", header(R"({"alg":"A128KW2","enc":"A128GCM"})"),
       JweErrc::UnsupportedKeyManagement},
      {"alg in lower case", header(R"({"alg":"a128kw","enc":"A128GCM"})"),
       JweErrc::UnsupportedKeyManagement},
      {"a signing alg", header(R"({"alg":"HS256","enc":"A128GCM"})"),
       JweErrc::UnsupportedKeyManagement},
      {"none", header(R"({"alg":"none","enc":"A128GCM"})"), JweErrc::UnsupportedKeyManagement},
      {"unknown enc", header(R"({"alg":"A128KW","enc":"A128GCM2"})"),
       JweErrc::UnsupportedContentEncryption},
      {"PBES2 unlisted",
       header(R"({"alg":"PBES2-HS256+A128KW","enc":"A128GCM","p2c":1000,"p2s":"c2FsdHNhbHQ"})"),
       JweErrc::KeyManagementNotAllowed},
      {"crit of an extension", header(R"({"alg":"A128KW","enc":"A128GCM","crit":["x"],"x":1})"),
       DecodeErrc::CritHeaderUnsupported},
      {"crit empty", header(R"({"alg":"A128KW","enc":"A128GCM","crit":[]})"),
       DecodeErrc::CritHeaderInvalid},
      {"crit not an array", header(R"({"alg":"A128KW","enc":"A128GCM","crit":"x","x":1})"),
       DecodeErrc::CritHeaderInvalid},
      {"crit of alg", header(R"({"alg":"A128KW","enc":"A128GCM","crit":["alg"]})"),
       DecodeErrc::CritHeaderInvalid},
      {"crit of enc", header(R"({"alg":"A128KW","enc":"A128GCM","crit":["enc"]})"),
       DecodeErrc::CritHeaderInvalid},
      {"crit of iv", header(R"({"alg":"A128KW","enc":"A128GCM","crit":["x","iv"],"x":1})"),
       DecodeErrc::CritHeaderInvalid},
      {"zip", header(R"({"alg":"A128KW","enc":"A128GCM","zip":"DEF"})"), JweErrc::ZipNotAllowed},
      {"zip unknown", header(R"({"alg":"A128KW","enc":"A128GCM","zip":"GZ"})"),
       JweErrc::ZipNotAllowed},
  };
  for (const header_case& row : rows) {
    std::error_code ec;
    const jwt::jwe got = jwt::decrypt(row.token, ec, params::key(kw16));
    EXPECT_EQ(ec, row.expected) << row.name << ": " << ec.message();
    // A refusal must hand over nothing, not even the header, although in the later rows the header
    // was well-formed JSON and had been read by then.
    EXPECT_TRUE(got.plaintext().empty()) << row.name;
    EXPECT_TRUE(got.header().is_null()) << row.name;
  }
}

// The size limit is inclusive: the token is refused at one byte less than its size and accepted,
// by the last call, at exactly its size.
TEST(DecryptOrder, TheBoundsComeFirst) {
  const std::string token = kw_token();
  std::error_code ec;
  (void)jwt::decrypt(token, ec, params::key(kw16), params::max_size(token.size() - 1));
  EXPECT_EQ(ec, DecodeErrc::TokenTooLarge);
  (void)jwt::decrypt(token + std::string(2u << 20, 'A'), ec, params::key(kw16));
  // No max_size is given here, so the default limit has to catch the 2 MiB of extra characters.
  // They are all valid Base64URL, so the alphabet is no ground for refusal.
  EXPECT_EQ(ec, DecodeErrc::TokenTooLarge);
  // A header naming A128KW and A128GCM takes at least 32 bytes of JSON, which is over 20. Unlike
  // the limit on the whole token, this one answers Malformed.
  jwt::limits small = jwt::limits::defaults();
  small.header_bytes = 20;
  (void)jwt::decrypt(token, ec, params::key(kw16), params::limits(small));
  EXPECT_EQ(ec, JweErrc::Malformed);
  (void)jwt::decrypt(token, ec, params::key(kw16), params::max_size(token.size()));
  // ec still holds Malformed from the call before, so this also shows that a successful decrypt
  // clears the code.
  EXPECT_FALSE(ec);
}

// PBES2's inputs are judged before any derivation and before a key is
// looked for: these tokens carry no key at all, and still get the PBES2
// code, not KeyNotPresent. A "p2c" of 2^31 would cost minutes per token.
TEST(DecryptPbes2, CountAndSaltAreCheckedBeforeTheKey) {
  // The opening text ends in a comma, so members must hold at least one member or the header is no
  // longer JSON.
  const auto pbes2 = [](const std::string& members) {
    return header(R"({"alg":"PBES2-HS256+A128KW","enc":"A128GCM",)" + members + "}");
  };
  // The default maximum is 10000: 10001 is refused and 10000 passes. A count that is missing or of
  // the wrong type gets the range code too, whereas a missing or mistyped salt is Malformed. The
  // salt of 11 characters carries 66 bits, which is 8 bytes and enough; the one of 10 characters
  // carries 60 bits, 7 bytes, and is too short. The last row passes both checks and so reaches the
  // search for a key.
  const std::vector<header_case> rows = {
      {"2^31", pbes2(R"("p2c":2147483648,"p2s":"c2FsdHNhbHQ")"), JweErrc::Pbes2CountOutOfRange},
      {"2^64", pbes2(R"("p2c":18446744073709551616,"p2s":"c2FsdHNhbHQ")"),
       JweErrc::Pbes2CountOutOfRange},
      {"one above", pbes2(R"("p2c":10001,"p2s":"c2FsdHNhbHQ")"), JweErrc::Pbes2CountOutOfRange},
      {"zero", pbes2(R"("p2c":0,"p2s":"c2FsdHNhbHQ")"), JweErrc::Pbes2CountOutOfRange},
      {"negative", pbes2(R"("p2c":-1000,"p2s":"c2FsdHNhbHQ")"), JweErrc::Pbes2CountOutOfRange},
      {"fraction", pbes2(R"("p2c":1000.5,"p2s":"c2FsdHNhbHQ")"), JweErrc::Pbes2CountOutOfRange},
      {"text", pbes2(R"("p2c":"1000","p2s":"c2FsdHNhbHQ")"), JweErrc::Pbes2CountOutOfRange},
      {"no count", pbes2(R"("p2s":"c2FsdHNhbHQ")"), JweErrc::Pbes2CountOutOfRange},
      {"7-byte salt", pbes2(R"("p2c":10000,"p2s":"c2FsdHNhbA")"), JweErrc::Pbes2SaltTooShort},
      {"empty salt", pbes2(R"("p2c":10000,"p2s":"")"), JweErrc::Pbes2SaltTooShort},
      {"no salt", pbes2(R"("p2c":10000)"), JweErrc::Malformed},
      {"salt a number", pbes2(R"("p2c":10000,"p2s":12345678)"), JweErrc::Malformed},
      {"salt padded", pbes2(R"("p2c":10000,"p2s":"c2FsdHNhbHQ=")"), JweErrc::Malformed},
      {"both fine", pbes2(R"("p2c":10000,"p2s":"c2FsdHNhbHQ")"), DecodeErrc::KeyNotPresent},
  };
  for (const header_case& row : rows) {
    std::error_code ec;
    (void)jwt::decrypt(row.token, ec, params::key_managements({"PBES2-HS256+A128KW"}));
    EXPECT_EQ(ec, row.expected) << row.name << ": " << ec.message();
  }
  // Raising the maximum to 2^31 admits the first row, and the next obstacle is the missing key. Do
  // not pass a password here: the derivation would then really run 2^31 rounds.
  std::error_code ec;
  (void)jwt::decrypt(rows[0].token, ec, params::key_managements({"PBES2-HS256+A128KW"}),
                     params::max_pbes2_count(2147483648u));
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent);

  // The segments after the header are read only once it is admitted: a
  // refused header is refused before its ciphertext is decoded, and a
  // ciphertext that is not Base64URL is found after the header passes.
  std::vector<std::string> parts = segments(rows[0].token);
  // Both '+' and '=' are outside unpadded Base64URL. The same broken token is tried twice: under
  // the default maximum its count is reported, and only with the count admitted does the
  // ciphertext come to light.
  parts[3] = "not+base64url=";
  const std::string broken = joined(parts);
  (void)jwt::decrypt(broken, ec, params::key_managements({"PBES2-HS256+A128KW"}));
  EXPECT_EQ(ec, JweErrc::Pbes2CountOutOfRange);
  (void)jwt::decrypt(broken, ec, params::key_managements({"PBES2-HS256+A128KW"}),
                     params::max_pbes2_count(2147483648u));
  EXPECT_EQ(ec, JweErrc::Malformed);
}

TEST(DecryptPbes2, ALowerMaximumRefusesTheDefaultCount) {
  const jwt::key pw =
      symmetric_key(key_management::PBES2_HS256_A128KW, content_encryption::A128GCM);
  // No pbes2_count is given, so the token carries the default count. The password is the right
  // one, which leaves the maximum of 9999 as the only ground for refusal.
  const std::string token = jwt::encrypt("x", params::key_management("PBES2-HS256+A128KW"),
                                         params::content_encryption("A128GCM"), params::key(pw));
  std::error_code ec;
  (void)jwt::decrypt(token, ec, params::key(pw), params::key_managements({"PBES2-HS256+A128KW"}),
                     params::max_pbes2_count(9999));
  EXPECT_EQ(ec, JweErrc::Pbes2CountOutOfRange);
}

TEST(DecryptAllowLists, EmptyAcceptsNothingAbsentAcceptsAllButPbes2) {
  const std::string token = kw_token();
  const jwt::key pw =
      symmetric_key(key_management::PBES2_HS256_A128KW, content_encryption::A128GCM);
  // A count of 1000 is within the default maximum, so the allow-list alone decides about this
  // token, and the derivations stay short.
  const std::string pbes2 = jwt::encrypt("x", params::key_management("PBES2-HS256+A128KW"),
                                         params::content_encryption("A128GCM"), params::key(pw),
                                         params::pbes2_count(1000));
  std::error_code ec;
  (void)jwt::decrypt(token, ec, params::key(kw16), params::key_managements({}));
  EXPECT_EQ(ec, JweErrc::KeyManagementNotAllowed);
  (void)jwt::decrypt(token, ec, params::key(kw16), params::content_encryptions({}));
  EXPECT_EQ(ec, JweErrc::ContentEncryptionNotAllowed);
  (void)jwt::decrypt(token, ec, params::key(kw16), params::key_managements({"A128KW2", "dir"}));
  // An unknown name in the list is no error in itself. It matches nothing, and "A128KW2" does not
  // let in "A128KW", so names are compared whole.
  EXPECT_EQ(ec, JweErrc::KeyManagementNotAllowed);
  (void)jwt::decrypt(token, ec, params::key(kw16), params::content_encryptions({"A256GCM"}));
  EXPECT_EQ(ec, JweErrc::ContentEncryptionNotAllowed);
  (void)jwt::decrypt(token, ec, params::key(kw16));
  EXPECT_FALSE(ec);
  (void)jwt::decrypt(pbes2, ec, params::key(pw));
  // The password is right and the count is fine, but without a list PBES2 stays shut; the next
  // call names it and succeeds.
  EXPECT_EQ(ec, JweErrc::KeyManagementNotAllowed);
  (void)jwt::decrypt(pbes2, ec, params::key(pw), params::key_managements({"PBES2-HS256+A128KW"}));
  EXPECT_FALSE(ec);
  // The lists can also be given as vectors, and the matching name need not come first.
  const std::vector<std::string> names = {"A192KW", "A128KW"};
  (void)jwt::decrypt(token, ec, params::key(kw16), params::key_managements(names),
                     params::content_encryptions(std::vector<std::string>{"A128GCM"}));
  EXPECT_FALSE(ec);
}

TEST(DecryptKeys, KeysThatDoNotFit) {
  // With "dir" the shared key is itself the content key, so A256GCM needs exactly 32 bytes.
  const std::string dir_token =
      jwt::encrypt("x", params::key_management("dir"), params::content_encryption("A256GCM"),
                   params::key(jwt::key::secret(jwt_test::symmetric_bytes(32))));
  std::error_code ec;
  // One byte off on either side, half and double: a longer key is refused rather than cut to size.
  for (const std::size_t n : {16u, 31u, 33u, 64u}) {
    (void)jwt::decrypt(dir_token, ec, params::key(jwt::key::secret(jwt_test::symmetric_bytes(n))));
    EXPECT_EQ(ec, JweErrc::KeyUnfit) << n << " bytes";
  }
  (void)jwt::decrypt(kw_token(), ec, params::key(jwt::key::secret(jwt_test::symmetric_bytes(32))));
  EXPECT_EQ(ec, JweErrc::KeyUnfit);
  (void)jwt::decrypt(kw_token(), ec);
  // No key argument and a default-constructed key get the same code.
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent);
  (void)jwt::decrypt(kw_token(), ec, params::key(jwt::key()));
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent);
  (void)jwt::decrypt(kw_token(), ec,
                     params::key(jwt::key::secret(jwt_test::symmetric_bytes(16, 'w'))));
  // The length fits and only the bytes are wrong, which shows only when the cryptography runs. Key
  // wrap and "dir" then answer with the same code.
  EXPECT_EQ(ec, JweErrc::DecryptionFailed);
  (void)jwt::decrypt(dir_token, ec,
                     params::key(jwt::key::secret(jwt_test::symmetric_bytes(32, 'w'))));
  EXPECT_EQ(ec, JweErrc::DecryptionFailed);
}

// The check is an EXPECT because GoogleTest's ASSERT macros work only in functions returning void.
// After a failed import the test goes on with whatever key came back.
jwt::key jwk_key(const nlohmann::json& jwk) {
  std::error_code ec;
  jwt::key k = jwt::key::from_jwk(jwk, ec);
  EXPECT_FALSE(ec) << jwk.dump() << ": " << ec.message();
  return k;
}

// A JWK's "use", "key_ops" and "alg" bind it, and a key of the wrong kind
// never serves: each refusal comes before any unwrapping, with its code.
TEST(DecryptKeys, JwkBindingsAndKeyKindsHaveTheirCodes) {
  const std::string k = b64url(jwt_test::symmetric_bytes(16));
  // members is taken by value, so each row gets its own copy, to which the key type and the same
  // 16 bytes are added.
  const auto oct = [&k](nlohmann::json members) {
    members["kty"] = "oct";
    members["k"] = k;
    return jwk_key(members);
  };
  struct row {
    const char* name;
    jwt::key key;
    std::error_code expected;
  };
  // The first row is the control: these bytes do open the token, and its empty code means success.
  // The others refuse for the binding or the kind alone. A128GCMKW also takes 16 bytes, and the
  // password has the same 16, so length is not the cause in either.
  const std::vector<row> rows = {
      {"bound to A128KW for encryption", oct({{"alg", "A128KW"}, {"use", "enc"}}), {}},
      {"use sig", oct({{"alg", "A128KW"}, {"use", "sig"}}), jwt::KeyErrc::OperationNotPermitted},
      {"key_ops wrap only", oct({{"alg", "A128KW"}, {"key_ops", {"wrapKey"}}}),
       jwt::KeyErrc::OperationNotPermitted},
      {"alg of another wrap", oct({{"alg", "A128GCMKW"}}), jwt::KeyErrc::AlgorithmMismatch},
      {"a password", jwt::key::password(jwt_test::symmetric_bytes(16)), JweErrc::KeyUnfit},
      {"a public key", jwt_test::public_key("ec256_public.pem"), JweErrc::KeyUnfit},
  };
  const std::string token = kw_token();
  for (const row& r : rows) {
    std::error_code ec;
    const jwt::jwe got = jwt::decrypt(token, ec, params::key(r.key));
    EXPECT_EQ(ec, r.expected) << r.name << ": " << ec.message();
    // An error_code counts as true when it holds an error, so a refused row expects no plaintext
    // and the control expects the token's "content".
    EXPECT_EQ(got.plaintext(), r.expected ? "" : "content") << r.name;
  }
  // PBES2 takes a password and nothing else, both ways.
  const jwt::key secret = jwt::key::secret(jwt_test::symmetric_bytes(32));
  std::error_code ec;
  (void)jwt::encrypt("x", ec, params::key_management("PBES2-HS256+A128KW"),
                     params::content_encryption("A128GCM"), params::key(secret));
  EXPECT_EQ(ec, JweErrc::KeyUnfit);
  // Two bytes would not fit A128KW as a secret either; the password row above, with 16 bytes, is
  // the one that separates kind from length.
  const jwt::key pw = jwt::key::password("pw");
  (void)jwt::encrypt("x", ec, params::key_management("A128KW"),
                     params::content_encryption("A128GCM"), params::key(pw));
  EXPECT_EQ(ec, JweErrc::KeyUnfit);
}

// A key set gives the key of the header's "kid" that decrypts "alg".
TEST(DecryptKeys, AKeySetChoosesByKid) {
  const std::string a = jwt_test::symmetric_bytes(16, 'a');
  const std::string b = jwt_test::symmetric_bytes(16, 'b');
  const nlohmann::json jwks = {
      {"keys",
       {{{"kty", "oct"}, {"kid", "a"}, {"alg", "A128KW"}, {"k", b64url(a)}},
        {{"kty", "oct"}, {"kid", "b"}, {"alg", "A128KW"}, {"k", b64url(b)}}}}};
  jwt::key_set::read_options opts;
  // Both keys of the set are symmetric, so reading it has to opt in to secrets.
  opts.allow_secrets = true;
  std::error_code ec;
  const jwt::key_set set = jwt::key_set::from_jwks(jwks.dump(), ec, opts);
  ASSERT_FALSE(ec) << ec.message();
  // kid is a JSON value and not a string so that a number can be passed too. The plaintext names
  // the key by its first byte, which ties the result to the key that was chosen.
  const auto token_for = [](const std::string& bytes, const nlohmann::json& kid) {
    return jwt::encrypt("for " + bytes.substr(0, 1), params::key_management("A128KW"),
                        params::content_encryption("A128GCM"), params::key(jwt::key::secret(bytes)),
                        params::headers(nlohmann::json{{"kid", kid}}));
  };
  const jwt::jwe got = jwt::decrypt(token_for(b, "b"), ec, params::keys(set));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.plaintext(), "for " + b.substr(0, 1));
  (void)jwt::decrypt(token_for(b, "a"), ec, params::keys(set));
  // The kid picks key a for a token made with key b. The set does not go on to try its other key.
  EXPECT_EQ(ec, JweErrc::DecryptionFailed);
  (void)jwt::decrypt(token_for(b, "zz"), ec, params::keys(set));
  EXPECT_EQ(ec, jwt::KeyErrc::KidNotFound);
  (void)jwt::decrypt(token_for(b, 7), ec, params::keys(set));
  // A kid that is a number matches no key and is reported like an unknown one, not as a malformed
  // header.
  EXPECT_EQ(ec, jwt::KeyErrc::KidNotFound);
}

TEST(DecryptKeys, AResolverSeesTheHeaderAndAnEmptyKeyIsRefused) {
  const std::string token =
      jwt::encrypt("x", params::key_management("A128KW"), params::content_encryption("A128GCM"),
                   params::key(kw16), params::headers({{"kid", "k7"}}));
  // Filled only inside the resolver, so the comparison below fails if the resolver was not called.
  std::string seen_kid;
  std::error_code ec;
  const jwt::jwe got =
      jwt::decrypt(token, ec, params::key_resolver([&](const jwt::jwt_header& h) {
                     seen_kid = h.find_header("kid")->get<std::string>();
                     EXPECT_EQ(h.find_header("enc")->get<std::string>(), "A128GCM");
                     return kw16;
                   }));
  EXPECT_FALSE(ec);
  EXPECT_EQ(seen_kid, "k7");
  EXPECT_EQ(got.plaintext(), "x");
  (void)jwt::decrypt(token, ec,
                     params::key_resolver([](const jwt::jwt_header&) { return jwt::key(); }));
  // An empty key from a resolver has a code of its own; the same empty key given directly is
  // KeyNotPresent.
  EXPECT_EQ(ec, jwt::KeyErrc::KeyNotResolved);
}

// A stand-in compressor: the plumbing of "zip" without zlib.
bool reverse_deflate(jwt::string_view in, std::string& out) {
  // Reversing is its own inverse and keeps the length, so the inflated size is known to the byte
  // and the cap can be tested exactly.
  out.assign(in.data(), in.length());
  std::reverse(out.begin(), out.end());
  return true;
}
bool reverse_inflate(jwt::string_view in, std::size_t max, std::string& out) {
  out.assign(in.data(), in.length());
  std::reverse(out.begin(), out.end());
  // The cap is inclusive: the 6 bytes of "abcdef" pass with a maximum of 6 and fail with 5. The
  // false is what decrypt reports as DecompressionFailed.
  return out.size() <= max;
}

TEST(DecryptZip, CompressedContentNeedsTheInflaterAndItsCap) {
  const std::string token = jwt::encrypt("abcdef", params::key_management("A128KW"),
                                         params::content_encryption("A128GCM"), params::key(kw16),
                                         params::detail::zip_param{reverse_deflate});
  // The closing brace is part of the search, so "zip" must be the last member, right after "enc".
  // It reads "DEF" whatever function did the compressing.
  EXPECT_NE(jwt_test::header_text(token).find(R"("enc":"A128GCM","zip":"DEF"})"),
            std::string::npos);
  std::error_code ec;
  (void)jwt::decrypt(token, ec, params::key(kw16));
  EXPECT_EQ(ec, JweErrc::ZipNotAllowed);
  const jwt::jwe got = jwt::decrypt(token, ec, params::key(kw16),
                                    params::detail::allow_zip_param{6, reverse_inflate});
  EXPECT_FALSE(ec);
  EXPECT_EQ(got.plaintext(), "abcdef");
  (void)jwt::decrypt(token, ec, params::key(kw16),
                     params::detail::allow_zip_param{5, reverse_inflate});
  EXPECT_EQ(ec, JweErrc::DecompressionFailed);
  (void)jwt::decrypt(header(R"({"alg":"A128KW","enc":"A128GCM","zip":"GZ"})"), ec,
                     params::key(kw16), params::detail::allow_zip_param{6, reverse_inflate});
  // Once an inflater is given, an unknown "zip" is told apart from a forbidden one. The same
  // header without it gets ZipNotAllowed in the table of DecryptOrder.
  EXPECT_EQ(ec, JweErrc::UnsupportedZip);
}

} // namespace
