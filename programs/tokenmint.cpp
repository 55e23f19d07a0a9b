// tokenmint - the encoding scenarios of jwt_object: segment texts, claim
// order, signature lengths per algorithm with the test keys, equality of
// tokens built in different ways, unsigned tokens and key handling; claims,
// time points and three_parts: tokenmint_claims.cpp.
//
// HMAC signatures are checked against OpenSSL's own HMAC (EVP_Q_mac), RSA and
// ECDSA signatures by verifying them with the public halves of the test keys.
#include <jwt/jwt.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

namespace {

namespace params = jwt::params;
using jwt::algorithm;
using jwt::AlgorithmErrc;
using jwt_test::b64url;
using jwt_test::b64url_decode;
using jwt_test::read_key;

// Expected header segments as complete literals, so a change in member order, spacing or letter
// case of the header JSON shows up as a failed comparison. The row table of
// HeaderSegmentPerAlgorithmName pairs each one with the JSON it encodes.
const char* const kNoneHeader = "eyJhbGciOiJOT05FIiwidHlwIjoiSldUIn0";
const char* const kHs256Header = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
const char* const kHs384Header = "eyJhbGciOiJIUzM4NCIsInR5cCI6IkpXVCJ9";
const char* const kHs512Header = "eyJhbGciOiJIUzUxMiIsInR5cCI6IkpXVCJ9";
const std::string kSecret = "tokenmint-secret";

/// hmac_segment computes the signature segment with OpenSSL directly.
std::string hmac_segment(const char* digest, const std::string& key, const std::string& data) {
  // The result must be comparable with a token's third part as it stands, so the raw MAC gets the
  // same unpadded Base64URL form. A 32-byte SHA256 MAC becomes 43 characters.
  return b64url(jwt_test::openssl_hmac(digest, key, data));
}

/// Parts of a token, checked to be exactly three.
std::array<jwt::string_view, 3> split(const std::string& token) {
  // The count is a non-fatal check: a token with the wrong number of dots is reported and still
  // split. The returned parts are views into `token`, so the string must outlive them; callers
  // keep it in a local or use the part within the same expression.
  EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << token;
  return jwt::jwt_object::three_parts(token);
}

std::string signing_input(const std::string& token) {
  // Cuts at the last dot, leaving header and payload with the dot between them, which is exactly
  // the text the signature covers. An unsigned "h.p." gives "h.p".
  return token.substr(0, token.rfind('.'));
}

// Decodes the middle segment without parsing it as JSON, so comparisons also pin the order of the
// members and the absence of spaces.
std::string payload_json(const std::string& token) {
  return b64url_decode(split(token)[1]);
}

/// verify_token checks a token's signature with the verifier of its header.
bool verify_token(const std::string& token, const std::string& public_key) {
  // The algorithm comes from the token's own header rather than from the caller, so a header
  // naming the wrong algorithm makes verification fail too. The result is a pair: the verdict
  // first, then an error code, which is expected to be clear even when the verdict is false.
  const auto parts = split(token);
  jwt::jwt_header hdr;
  hdr.decode(parts[0]);
  const jwt::verification_result res =
      jwt::jwt_signature(public_key).verify(hdr, signing_input(token), parts[2]);
  EXPECT_FALSE(res.second) << res.second.message();
  return res.first;
}

// --- Segments and claim order ------------------------------------------------

TEST(Segments, HeaderSegmentPerAlgorithmName) {
  struct row {
    const char* name;
    const char* segment;
    const char* json;
  };
  // Names are matched whatever their case, while the header carries the canonical upper-case
  // spelling: "hs384" and "Hs512" come out as HS384 and HS512. An empty name selects NONE, just as
  // "none" does.
  const row rows[] = {
      {"HS256", kHs256Header, R"({"alg":"HS256","typ":"JWT"})"},
      {"hs384", kHs384Header, R"({"alg":"HS384","typ":"JWT"})"},
      {"Hs512", kHs512Header, R"({"alg":"HS512","typ":"JWT"})"},
      {"none", kNoneHeader, R"({"alg":"NONE","typ":"JWT"})"},
      {"", kNoneHeader, R"({"alg":"NONE","typ":"JWT"})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const jwt::jwt_object obj{params::algorithm(r.name), params::secret(kSecret)};
    const std::string token = obj.signature();
    const auto parts = split(token);
    EXPECT_EQ(parts[0], r.segment);
    EXPECT_EQ(b64url_decode(parts[0]), r.json);
  }
  // The NONE header is 26 bytes of JSON: 24 bytes give 32 characters and the remaining 2 give 3
  // more, 35 without padding.
  EXPECT_EQ(std::string(kNoneHeader).size(), 35u);
}

TEST(Segments, ClaimsComeInByteOrderWhateverTheOrderOfAdding) {
  jwt::jwt_object obj{params::algorithm("HS256"), params::secret(kSecret)};
  // Added as sub, iat, exp but expected as exp, iat, sub: the payload is written sorted by claim
  // name, not in order of insertion.
  obj.add_claim("sub", "admin").add_claim("iat", 1513862371).add_claim("exp", 1513863371);
  EXPECT_EQ(payload_json(obj.signature()), R"({"exp":1513863371,"iat":1513862371,"sub":"admin"})");

  jwt::jwt_object mixed;
  // Byte order puts upper case before lower case, so "EXP" (E is 0x45) precedes "a" (0x61), and a
  // name precedes longer names it begins, so "a" comes before "aud". No algorithm is set here; the
  // payload segment is encoded the same way in an unsigned token.
  mixed.add_claim("sub", "x").add_claim("EXP", 1).add_claim("aud", "y").add_claim("a", 2);
  EXPECT_EQ(payload_json(mixed.signature()), R"({"EXP":1,"a":2,"aud":"y","sub":"x"})");
}

TEST(Segments, NoClaimsGiveAnEmptyObject) {
  const jwt::jwt_object obj{params::algorithm("HS256"), params::secret(kSecret)};
  // The payload is the two bytes of an empty JSON object, hence three characters; a token without
  // claims still has a non-empty middle segment.
  EXPECT_EQ(split(obj.signature())[1], "e30");
}

// --- Tokens built in different ways ------------------------------------------

TEST(Equality, TheSameClaimsGiveTheSameTokenHoweverBuilt) {
  jwt::jwt_object added{params::algorithm("HS256"), params::secret(kSecret)};
  added.add_claim("iss", "arun.muralidharan")
      .add_claim("sub", "admin")
      .add_claim("id", "a-b-c-d-e-f-1-2-3")
      .add_claim("iat", 1513862371);

  // Three claims come from a payload holder and the fourth through add_claim, so both sources must
  // end up in one sorted payload.
  jwt::jwt_object held{
      params::algorithm("HS256"), params::secret(kSecret),
      params::payload(
          {{"iss", "arun.muralidharan"}, {"sub", "admin"}, {"id", "a-b-c-d-e-f-1-2-3"}})};
  held.add_claim("iat", 1513862371);

  // Varies three things at once: the holders come in reverse order, the algorithm name is lower
  // case, and iat is named by its enum value instead of a string.
  jwt::jwt_object lower{
      params::payload(
          {{"id", "a-b-c-d-e-f-1-2-3"}, {"sub", "admin"}, {"iss", "arun.muralidharan"}}),
      params::secret(kSecret), params::algorithm("hs256")};
  lower.add_claim(jwt::registered_claims::issued_at, 1513862371);

  // Starts from a default-constructed object and sets the algorithm through the header and the key
  // through secret(), so nothing may depend on values being given to the constructor.
  jwt::jwt_object by_setters;
  by_setters.header().algo(algorithm::HS256);
  by_setters.secret(kSecret);
  by_setters.add_claim("iat", 1513862371).add_claim("id", "a-b-c-d-e-f-1-2-3");
  by_setters.add_claim("sub", "admin").add_claim("iss", "arun.muralidharan");

  // Passes the secret as a jwt::key object instead of text; the MAC has to be the same for both
  // forms of the same bytes.
  jwt::jwt_object by_key{params::algorithm(algorithm::HS256),
                         params::key(jwt::key::secret(kSecret))};
  by_key.add_claim("iss", "arun.muralidharan").add_claim("sub", "admin");
  by_key.add_claim("id", "a-b-c-d-e-f-1-2-3").add_claim("iat", 1513862371);

  const std::string token = added.signature();
  EXPECT_EQ(held.signature(), token);
  EXPECT_EQ(lower.signature(), token);
  EXPECT_EQ(by_setters.signature(), token);
  EXPECT_EQ(by_key.signature(), token);

  const auto parts = split(token);
  EXPECT_EQ(parts[0], kHs256Header);
  EXPECT_EQ(
      b64url_decode(parts[1]),
      R"({"iat":1513862371,"id":"a-b-c-d-e-f-1-2-3","iss":"arun.muralidharan","sub":"admin"})");
  // HS256 yields 32 bytes, and (32 * 4 + 2) / 3 = 43 characters unpadded.
  EXPECT_EQ(parts[2].length(), 43u);
  // The comparisons above only show that the five objects agree with each other. This one ties
  // them to a MAC computed outside the library, so an error common to all five would still be
  // caught.
  EXPECT_EQ(parts[2], hmac_segment("SHA256", kSecret, signing_input(token)));
}

TEST(Equality, HmacFamilyFromEveryKindOfPayloadHolder) {
  struct row {
    const char* name;
    algorithm alg;
    const char* header;
    const char* digest;
    std::size_t sig_len;
  };
  // The lengths follow from the digest sizes: 32 bytes give 43 characters, 48 give 64 and 64 give
  // 86.
  const row rows[] = {
      {"HS256", algorithm::HS256, kHs256Header, "SHA256", 43},
      {"HS384", algorithm::HS384, kHs384Header, "SHA384", 64},
      {"HS512", algorithm::HS512, kHs512Header, "SHA512", 86},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The containers are rebuilt in each pass because they are moved into the holders below. An
    // unordered_map iterates in no defined order, so equal tokens also show that the payload does
    // its own sorting. The exp value is a string here and must stay quoted in the JSON.
    std::unordered_map<std::string, std::string> strings{
        {"aud", "rift.io"}, {"exp", "1513863371"}, {"sub", "nothing much"}};
    std::map<jwt::string_view, jwt::string_view> views{
        {"aud", "rift.io"}, {"exp", "1513863371"}, {"sub", "nothing much"}};
    std::map<std::string, jwt::string_view> mixed{
        {"aud", "rift.io"}, {"exp", "1513863371"}, {"sub", "nothing much"}};

    const jwt::jwt_object a{params::algorithm(r.name), params::secret(kSecret),
                            params::payload(std::move(strings))};
    // Besides the container type, this object takes the algorithm as an enum value and puts the
    // payload holder first; neither may change the token.
    const jwt::jwt_object b{params::payload(std::move(views)), params::algorithm(r.alg),
                            params::secret(kSecret)};
    const jwt::jwt_object c{params::algorithm(r.name), params::payload(std::move(mixed)),
                            params::secret(kSecret)};
    const std::string token = a.signature();
    EXPECT_EQ(b.signature(), token);
    EXPECT_EQ(c.signature(), token);

    const auto parts = split(token);
    EXPECT_EQ(parts[0], r.header);
    EXPECT_EQ(b64url_decode(parts[1]),
              R"({"aud":"rift.io","exp":"1513863371","sub":"nothing much"})");
    EXPECT_EQ(parts[2].length(), r.sig_len);
    EXPECT_EQ(token.find('='), std::string::npos);
    EXPECT_EQ(parts[2], hmac_segment(r.digest, kSecret, signing_input(token)));
  }
}

// --- Public-key algorithms ---------------------------------------------------

// Every asymmetric algorithm of the table with its fixture keys: RSA-2048
// signatures are 256 bytes, a function of key and input for RS* and salted
// afresh for PS*; an ECDSA signature is r || s, each as wide as the order of
// the row's curve, with a fresh nonce each time; EdDSA signatures are 64
// bytes with Ed25519 and 114 with Ed448, a function of key and input.
TEST(PublicKey, SignatureLengthsAndVerificationPerAlgorithm) {
  // Counts the rows that were really checked, so that a table with missing rows cannot let the
  // loop pass with little or no work done.
  std::size_t tested = 0;
  for (const jwt::algorithm_info& row : jwt::signing_algorithms()) {
    // HMAC rows have no key pair to verify with; HmacFamilyFromEveryKindOfPayloadHolder covers
    // them.
    if (row.family == jwt::alg_family::hmac) {
      continue;
    }
    SCOPED_TRACE(row.name);
    std::size_t sig_bytes = 0;
    bool deterministic = false;
    switch (row.family) {
    case jwt::alg_family::rsa:
      sig_bytes = 256;
      deterministic = true;
      break;
    case jwt::alg_family::rsa_pss:
      sig_bytes = 256;
      deterministic = false;
      break;
    case jwt::alg_family::ecdsa:
      // r and s are padded to a fixed width, so the length depends on the curve alone: a width of
      // 32 bytes gives 64.
      sig_bytes = 2u * row.ecdsa_width;
      deterministic = false;
      break;
    case jwt::alg_family::eddsa:
      sig_bytes = row.curve_nid == NID_ED448 ? 114 : 64;
      deterministic = true;
      break;
    default:
      ADD_FAILURE() << "no expectation for the family of " << row.name;
      // Inside the switch this continues the loop over the algorithms, so a family without an
      // expectation is reported as a failure and not counted as tested.
      continue;
    }
    ++tested;
    const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(row.alg);
    const std::string& priv = keys.sign;
    const std::string& pub = keys.verify;
    jwt::jwt_object obj{params::algorithm(row.alg), params::secret(priv)};
    obj.add_claim("sub", "pk").add_claim("iat", 1513862371);

    std::error_code ec;
    const std::string token = obj.signature(ec);
    // A fatal check: it ends the whole test, including the rows still to come, because the lines
    // below need a real token.
    ASSERT_FALSE(ec) << ec.message();
    const auto parts = split(token);
    EXPECT_EQ(b64url_decode(parts[0]),
              R"({"alg":")" + jwt::alg_to_str(row.alg).to_string() + R"(","typ":"JWT"})");
    EXPECT_EQ(b64url_decode(parts[2]).size(), sig_bytes);
    // Rounds up to whole characters without padding: 256 bytes give 1026 / 3 = 342, 64 give 86 and
    // 114 give 152.
    EXPECT_EQ(parts[2].length(), (sig_bytes * 4 + 2) / 3); // unpadded Base64URL
    EXPECT_TRUE(verify_token(token, pub));

    // The parsed key gives the same segments; RS* and EdDSA even the same
    // signature.
    std::error_code kec;
    const jwt::key k = jwt::key::private_pem(priv, kec);
    ASSERT_FALSE(kec) << kec.message();
    const jwt::jwt_object by_key{params::algorithm(row.alg), params::key(k),
                                 params::payload({{"sub", "pk"}})};
    // by_key is const, so iat is added to a copy. The copy must carry the parsed key along with
    // the claims, or the signing below would fail.
    jwt::jwt_object with_iat = by_key;
    with_iat.add_claim("iat", 1513862371);
    const std::string again = with_iat.signature();
    EXPECT_EQ(signing_input(again), signing_input(token));
    EXPECT_TRUE(verify_token(again, pub));
    // Checked in both directions: equal where the signature depends only on key and input,
    // different where salt or nonce is fresh. A repeated signature from a randomised algorithm
    // would therefore fail.
    EXPECT_EQ(again == token, deterministic);
    // Signs the first object a second time, which shows the same property for one object and one
    // key text.
    EXPECT_EQ(obj.signature() == token, deterministic);
  }
  // A lower bound, so the table may gain algorithms without a change here, while losing one of
  // those listed fails.
  EXPECT_GE(tested, 13u); // RS*, ES*, PS*, ES256K, EdDSA, Ed25519, Ed448
}

// --- Unsigned tokens ---------------------------------------------------------

TEST(NoneTokens, EndWithTheSecondDot) {
  const jwt::jwt_object obj{params::algorithm("none"),
                            params::payload({{"aud", "rift.io"}, {"exp", "1"}, {"sub", "x"}})};
  const std::string token = obj.signature();
  // rfind with start position 0 can match only at the beginning, so this is a prefix test that
  // does not search the rest of the token.
  EXPECT_EQ(token.rfind(std::string(kNoneHeader) + ".", 0), 0u) << token;
  // Fatal, because back() on an empty string is undefined.
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(token.back(), '.');
  EXPECT_TRUE(split(token)[2].empty());
}

TEST(NoneTokens, TheKeyIsIgnored) {
  jwt::jwt_object hs{params::algorithm("HS512"), params::secret("00112233445566778899"),
                     params::payload({{"sub", "x"}, {"aud", "y"}})};
  // The algorithm changes after the key was stored. The key stays in the object, and signing must
  // neither use it nor object to it.
  hs.header().algo("none");
  const jwt::jwt_object plain{params::payload({{"aud", "y"}, {"sub", "x"}})};
  std::error_code ec;
  EXPECT_EQ(hs.signature(ec), plain.signature());
  EXPECT_FALSE(ec);

  jwt::jwt_object none{params::algorithm("NONE"), params::payload({{"sub", "x"}}),
                       params::secret("first key")};
  const std::string first = none.signature(ec);
  EXPECT_FALSE(ec);
  // Replacing the key, and then setting an empty one, leaves the token as it was and raises no
  // error: NONE needs no key, where HS512 without one gives KeyNotFoundErr.
  none.secret("another key");
  EXPECT_EQ(none.signature(ec), first);
  EXPECT_FALSE(ec);
  none.secret(jwt::key());
  EXPECT_EQ(none.signature(ec), first);
  EXPECT_FALSE(ec);
}

// --- Key handling ------------------------------------------------------------

TEST(Keys, SigningFailuresGiveCodesOrSigningError) {
  const std::string rsa_priv = read_key("rsa2048_private.pem");
  const std::string rsa_pub = read_key("rsa2048_public.pem");
  const std::string ec_priv = read_key("ec256_private.pem");
  std::error_code kec;
  const jwt::key rsa_key = jwt::key::private_pem(rsa_priv, kec);
  ASSERT_FALSE(kec);
  const jwt::key ec_key = jwt::key::private_pem(ec_priv, kec);
  ASSERT_FALSE(kec);
  struct row {
    const char* what;
    jwt::jwt_object obj;
    AlgorithmErrc expected;
  };
  // A missing or empty key gives KeyNotFoundErr. For public-key algorithms, text that does not
  // parse as a private key and keys of another type give SigningErr, while an EC key on the wrong
  // curve gives InvalidKeyErr. HMAC answers InvalidKeyErr to PEM text or a parsed RSA key. The
  // PS1024 row has no key and still expects UnsupportedAlgorithm, so the algorithm is judged
  // before the key.
  const row rows[] = {
      {"HS512 without key", jwt::jwt_object{params::algorithm("HS512")},
       AlgorithmErrc::KeyNotFoundErr},
      {"RS256 with an empty key text",
       jwt::jwt_object{params::algorithm("RS256"), params::secret("")},
       AlgorithmErrc::KeyNotFoundErr},
      {"ES256 with the empty key",
       jwt::jwt_object{params::algorithm("ES256"), params::key(jwt::key())},
       AlgorithmErrc::KeyNotFoundErr},
      {"RS256 with text that is not PEM",
       jwt::jwt_object{params::algorithm("RS256"), params::secret("not a key")},
       AlgorithmErrc::SigningErr},
      {"RS256 with a public key",
       jwt::jwt_object{params::algorithm("RS256"), params::secret(rsa_pub)},
       AlgorithmErrc::SigningErr},
      {"ES256 with an RSA key",
       jwt::jwt_object{params::algorithm("ES256"), params::secret(rsa_priv)},
       AlgorithmErrc::SigningErr},
      {"RS256 with an EC key", jwt::jwt_object{params::algorithm("RS256"), params::secret(ec_priv)},
       AlgorithmErrc::SigningErr},
      {"HS256 with PEM text as the secret",
       jwt::jwt_object{params::algorithm("HS256"), params::secret(rsa_pub)},
       AlgorithmErrc::InvalidKeyErr},
      {"HS256 with a parsed RSA key",
       jwt::jwt_object{params::algorithm("HS256"), params::key(rsa_key)},
       AlgorithmErrc::InvalidKeyErr},
      {"an unknown algorithm name with a key",
       jwt::jwt_object{params::algorithm("HS999"), params::secret(kSecret)},
       AlgorithmErrc::UnsupportedAlgorithm},
      {"an unknown algorithm name without key", jwt::jwt_object{params::algorithm("PS1024")},
       AlgorithmErrc::UnsupportedAlgorithm},
      {"PS256 with an EC key", jwt::jwt_object{params::algorithm("PS256"), params::secret(ec_priv)},
       AlgorithmErrc::SigningErr},
      {"EdDSA with an RSA key",
       jwt::jwt_object{params::algorithm("EdDSA"), params::secret(rsa_priv)},
       AlgorithmErrc::SigningErr},
      {"ES384 with a P-256 key",
       jwt::jwt_object{params::algorithm("ES384"), params::secret(ec_priv)},
       AlgorithmErrc::InvalidKeyErr},
      {"ES256K with a parsed P-256 key",
       jwt::jwt_object{params::algorithm("ES256K"), params::key(ec_key)},
       AlgorithmErrc::InvalidKeyErr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Starting from an unrelated error shows that signature(ec) overwrites the code rather than
    // leaving what was there.
    std::error_code ec = jwt::DecodeErrc::JsonParseFailed; // dirty on entry
    EXPECT_EQ(r.obj.signature(ec), "");
    EXPECT_EQ(ec, r.expected) << ec.message();
    try {
      (void)r.obj.signature();
      ADD_FAILURE() << "no exception";
    } catch (const jwt::SigningError& e) {
      EXPECT_EQ(e.code(), r.expected);
      // Both forms of signature() must report alike: the exception carries the code that the other
      // overload sets, and its text is that code's message.
      EXPECT_EQ(std::string(e.what()), make_error_code(r.expected).message());
    }
  }
  const jwt::jwt_object no_key{params::algorithm("HS512")};
  try {
    (void)no_key.signature();
    ADD_FAILURE() << "no exception";
  } catch (const jwt::SigningError& e) {
    // The loop compares what() with the library's own message, so a reworded message would pass
    // there; this pins the wording itself.
    EXPECT_STREQ(e.what(), "key not provided");
  }
}

TEST(Keys, TheKeyIsCopiedAndTheLastOneSetWins) {
  std::string text = "short-lived key text";
  jwt::jwt_object obj{params::algorithm("HS256"), params::secret(text)};
  // Overwrites the characters at the same length, so the string has no need to reallocate. Had obj
  // kept a view of `text`, it would now sign with the X's and differ from `fresh`.
  text.assign(text.size(), 'X');
  const jwt::jwt_object fresh{params::algorithm("HS256"), params::secret("short-lived key text")};
  EXPECT_EQ(obj.signature(), fresh.signature());

  // The key can be held as text or as a jwt::key. Both orders are tried, each ending with "b", so
  // the later holder must win whichever form it has.
  const jwt::jwt_object text_then_key{params::algorithm("HS256"), params::secret("a"),
                                      params::key(jwt::key::secret("b"))};
  const jwt::jwt_object key_then_text{params::algorithm("HS256"),
                                      params::key(jwt::key::secret("a")), params::secret("b")};
  const jwt::jwt_object plain_b{params::algorithm("HS256"), params::secret("b")};
  EXPECT_EQ(text_then_key.signature(), plain_b.signature());
  EXPECT_EQ(key_then_text.signature(), plain_b.signature());
  // Setting one form clears the other, so an object never holds two keys at once: secret() is
  // empty after a later jwt::key, and secret_key() is empty after a later text.
  EXPECT_TRUE(text_then_key.secret().empty());
  EXPECT_TRUE(key_then_text.secret_key().empty());

  // A later algorithm holder replaces an earlier one.
  const jwt::jwt_object twice{params::algorithm("HS512"), params::secret("b"),
                              params::algorithm("HS256")};
  EXPECT_EQ(twice.signature(), plain_b.signature());
}

} // namespace
