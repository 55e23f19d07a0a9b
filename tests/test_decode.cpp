// Unit tests of the pieces behind jwt::decode: the decode parameter record,
// the mapping of error codes to exceptions, the shape, header and segment
// checks, and texts that must never make decode throw. NumericDates and the
// claim checks: test_numeric_date.cpp, test_claim_checks.cpp; the scenario
// tests of decode itself are in programs/tokencheck.cpp.
#include <jwt/jwt.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/decode_exceptions.hpp"
#include "support/encoding.hpp"

namespace {

using jwt_test::b64url;
using nlohmann::json;

// verify's algorithm check on objects decode never produces: an unknown name
// in the allowed list matches nothing, not even a header holding UNKN.
TEST(Verify, AlgorithmCheck) {
  // Default parameters expect no claims, so the outcomes below depend on the algorithm list alone.
  const jwt::detail::decode_params dparams;
  const jwt::jwt_object unknown{jwt::params::algorithm("HS999")};
  EXPECT_EQ(unknown.header().algo(), jwt::algorithm::UNKN);
  // Both the header and the list entry hold a name that has no algorithm. If verify turned the
  // list entry into an enumerator and compared, UNKN would equal UNKN and the object would be
  // accepted.
  EXPECT_EQ(unknown.verify(dparams, jwt::params::algorithms({"HS999"})),
            jwt::VerificationErrc::InvalidAlgorithm);
  EXPECT_EQ(unknown.verify(dparams, jwt::params::algorithms({"UNKN", "TERM"})),
            jwt::VerificationErrc::InvalidAlgorithm);

  const jwt::jwt_object hs{jwt::params::algorithm("HS384")};
  // One matching entry is enough, and names are matched ignoring case: "hs384" admits an HS384
  // object.
  EXPECT_EQ(hs.verify(dparams, jwt::params::algorithms({"HS256", "hs384"})), std::error_code());
  EXPECT_EQ(hs.verify(dparams, jwt::params::algorithms(std::vector<std::string>{"HS256"})),
            jwt::VerificationErrc::InvalidAlgorithm);
  const jwt::jwt_object unsigned_obj;
  EXPECT_EQ(unsigned_obj.verify(dparams, jwt::params::algorithms({""})), std::error_code());
  EXPECT_EQ(unsigned_obj.verify(dparams, jwt::params::algorithms({"HS256"})),
            jwt::VerificationErrc::InvalidAlgorithm);
}

TEST(DecodeParams, HoldersApplyLeftToRightAndCopyTheirValues) {
  jwt::detail::decode_params p;
  EXPECT_FALSE(p.has_key_source);
  EXPECT_TRUE(p.verify);
  EXPECT_EQ(p.leeway, 0u);
  EXPECT_FALSE(p.has_issuer);
  EXPECT_FALSE(p.has_aud);

  std::string buffer = "first-secret";
  const auto issuer = jwt::params::issuer("iss-1"); // an lvalue holder stays usable
  jwt::jwt_object::set_decode_params(p, jwt::params::secret(buffer), jwt::params::verify(false),
                                     jwt::params::leeway(5), issuer, jwt::params::aud("a"),
                                     jwt::params::leeway(7), jwt::params::issuer("iss-2"));
  buffer.assign("overwritten!");
  EXPECT_TRUE(p.has_key_source);
  EXPECT_EQ(p.secret, "first-secret");
  EXPECT_FALSE(p.verify);
  EXPECT_EQ(p.leeway, 7u);
  EXPECT_TRUE(p.has_issuer);
  EXPECT_EQ(p.issuers, std::vector<std::string>{"iss-2"});
  EXPECT_TRUE(p.has_aud);
  EXPECT_EQ(p.audiences, std::vector<std::string>{"a"});
  EXPECT_EQ(issuer.get(), "iss-1");
}

TEST(DecodeParams, PolicyHoldersAndTheirKinds) {
  using namespace std::chrono_literals;
  namespace params = jwt::params;
  jwt::detail::decode_params p;
  EXPECT_FALSE(p.strict_aud);
  EXPECT_FALSE(p.has_sub);
  EXPECT_TRUE(p.required.empty());
  EXPECT_FALSE(p.check_iat);
  EXPECT_FALSE(p.has_now);
  // -1 converted to size_t is the largest value of that type, so no token is too long unless the
  // caller sets a limit.
  EXPECT_EQ(p.max_size, static_cast<std::size_t>(-1));

  // issuer and issuers are one kind, aud and audiences too: the last wins.
  jwt::jwt_object::set_decode_params(
      p, params::issuers({"a", "b"}), params::issuer("c"), params::aud("x"),
      params::audiences({"y", "z"}), params::strict_aud(true), params::sub("alice"),
      params::require({"exp", "sub"}), params::max_size(4096), params::leeway(90s));
  EXPECT_EQ(p.issuers, std::vector<std::string>{"c"});
  EXPECT_EQ(p.audiences, (std::vector<std::string>{"y", "z"}));
  EXPECT_TRUE(p.has_issuer && p.has_aud && p.strict_aud && p.has_sub);
  EXPECT_EQ(p.sub, "alice");
  EXPECT_EQ(p.required, (std::vector<std::string>{"exp", "sub"}));
  EXPECT_EQ(p.max_size, 4096u);
  // A leeway may be given as a duration as well as a plain number; it is stored as a count of
  // seconds.
  EXPECT_EQ(p.leeway, 90u);

  // check_iat and max_age are one kind: max_age implies the iat check, and
  // check_iat(false) after it switches both off.
  jwt::jwt_object::set_decode_params(p, params::max_age(5min));
  EXPECT_TRUE(p.check_iat && p.has_max_age);
  // The duration is converted to whole seconds on the way in: 5 minutes become 300.
  EXPECT_EQ(p.max_age, 300);
  jwt::jwt_object::set_decode_params(p, params::check_iat(true));
  EXPECT_TRUE(p.check_iat);
  // The same p is used throughout, so each call also has to undo what the previous one left.
  // check_iat(true) keeps the "iat" check but drops the age limit set before.
  EXPECT_FALSE(p.has_max_age);
  jwt::jwt_object::set_decode_params(p, params::max_age(1h), params::check_iat(false));
  EXPECT_FALSE(p.check_iat || p.has_max_age);

  // now and clock are one kind.
  const auto t = std::chrono::system_clock::time_point(1700000000s + 999ms);
  jwt::jwt_object::set_decode_params(
      p, params::clock([] { return std::chrono::system_clock::now(); }), params::now(t));
  EXPECT_TRUE(p.has_now);
  // The fraction of the time point is cut off, not rounded: 1700000000.999 gives 1700000000.
  EXPECT_EQ(p.now, 1700000000);
  // Setting a fixed time also removes the clock given earlier in the same call, so two time
  // sources are never set together.
  EXPECT_FALSE(p.clock);
  jwt::jwt_object::set_decode_params(p, params::clock([t] { return t + 1s; }));
  EXPECT_FALSE(p.has_now);
  // check_time takes its value from the stored clock here. t plus one second is 1700000001.999,
  // which is cut to 1700000001.
  EXPECT_EQ(jwt::detail::check_time(p), 1700000001);
}

TEST(DecodeParams, SecretAndKeyAreOneKindTheLastWins) {
  const jwt::key k = jwt::key::secret("key-bytes");
  {
    jwt::detail::decode_params p;
    jwt::jwt_object::set_decode_params(p, jwt::params::secret("text"), jwt::params::key(k));
    EXPECT_TRUE(p.has_key_source);
    EXPECT_FALSE(p.key.empty());
    EXPECT_TRUE(p.secret.empty());
  }
  {
    jwt::detail::decode_params p;
    jwt::jwt_object::set_decode_params(p, jwt::params::key(k), jwt::params::secret("text"));
    EXPECT_TRUE(p.has_key_source);
    EXPECT_TRUE(p.key.empty());
    EXPECT_EQ(p.secret, "text");
  }
  {
    // An empty key object is no key.
    jwt::detail::decode_params p;
    jwt::jwt_object::set_decode_params(p, jwt::params::secret("text"),
                                       jwt::params::key(jwt::key()));
    EXPECT_FALSE(p.has_key_source);
  }
}

TEST(DecodeErrors, ExceptionKindFollowsTheCategory) {
  // The last argument of expect_decode_exception names the expected kind: false for a DecodeError,
  // true for the verification kind.
  const std::error_code decode_codes[] = {jwt::DecodeErrc::EmptyAlgorithmList,
                                          jwt::DecodeErrc::KeyNotPresent,
                                          jwt::DecodeErrc::UnsupportedAlgorithm};
  for (const std::error_code& ec : decode_codes) {
    SCOPED_TRACE(ec.message());
    jwt_test::expect_decode_exception([&] { jwt::detail::throw_decode_error(ec); }, ec, false);
  }
  // AlgorithmErrc codes belong to the verification kind as well, so a handler for failed
  // verification also sees a refused unsigned token.
  const std::error_code verification_codes[] = {
      jwt::VerificationErrc::TokenExpired, jwt::VerificationErrc::InvalidSignature,
      jwt::AlgorithmErrc::VerificationErr, jwt::AlgorithmErrc::NoneAlgorithmUsed};
  for (const std::error_code& ec : verification_codes) {
    SCOPED_TRACE(ec.message());
    jwt_test::expect_decode_exception([&] { jwt::detail::throw_decode_error(ec); }, ec, true);
  }
  // A cleared code throws nothing, so the function can be called without testing the code first.
  EXPECT_NO_THROW(jwt::detail::throw_decode_error(std::error_code()));
}

// Where the dots lie decides the first error: fewer than two, then the
// header, then a third dot or an empty signature, then the signature; the
// payload is read only after the signature has been checked.
TEST(DecodeShape, DotsDecideTheFirstError) {
  // The header carries "typ" because decode asks for it by default; without it the rows would stop
  // at TypeHeaderMissing before reaching the signature.
  const std::string h = b64url(R"({"alg":"HS256","typ":"JWT"})");
  const std::string p = b64url(R"({"sub":"s"})");
  const std::string none = b64url(R"({"alg":"none"})");
  // 'A' is a valid base64url letter, so this signature is long but well formed. The rows show that
  // a third dot is noticed even behind 5000 characters and takes precedence over the wrong
  // signature.
  const std::string long_sig(5000, 'A');
  struct row {
    std::string token;
    std::error_code expected;
  };
  // The rows separate the stages. A single dot is too few. ".." has enough dots, but its empty
  // header is not JSON, and "..." fails the same way because the header is read before the third
  // dot counts. An empty or undecodable payload with a wrong signature gives InvalidSignature,
  // since the payload has not been looked at yet.
  const row rows[] = {
      {"", jwt::DecodeErrc::SignatureFormatError},
      {h, jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p, jwt::DecodeErrc::SignatureFormatError},
      {".", jwt::DecodeErrc::SignatureFormatError},
      {"..", jwt::DecodeErrc::JsonParseFailed},
      {"...", jwt::DecodeErrc::JsonParseFailed},
      {"." + p + ".sig", jwt::DecodeErrc::JsonParseFailed},
      {h + "..sig", jwt::VerificationErrc::InvalidSignature},
      {h + "." + p + ".", jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p + ".sig.", jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p + "..sig", jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p + "." + long_sig + ".", jwt::DecodeErrc::SignatureFormatError},
      {h + "." + p + "." + long_sig + "." + long_sig, jwt::DecodeErrc::SignatureFormatError},
      // The payload is read only after the dots and the signature are checked.
      {h + ".!!.sig.", jwt::DecodeErrc::SignatureFormatError},
      {h + ".!!.sig", jwt::VerificationErrc::InvalidSignature},
      {h + "." + p + "." + long_sig, jwt::VerificationErrc::InvalidSignature},
      // An unsigned token may have a third dot and an empty signature.
      {none + "." + p + ".", jwt::AlgorithmErrc::NoneAlgorithmUsed},
      {none + "." + p + ".x.y", jwt::AlgorithmErrc::NoneAlgorithmUsed},
      {none + "." + p, jwt::DecodeErrc::SignatureFormatError},
  };
  for (const auto& r : rows) {
    // The trace is cut short because the rows with the long signature run to thousands of
    // characters.
    SCOPED_TRACE(r.token.substr(0, 120));
    std::error_code ec;
    // Both algorithms are allowed and a secret is given, so neither the list nor a missing key can
    // decide the outcome.
    EXPECT_NO_THROW(jwt::decode(r.token, jwt::params::algorithms({"HS256", "none"}), ec,
                                jwt::params::secret("key")));
    EXPECT_EQ(ec, r.expected) << ec.message();
  }
}

// --- Header members, typ policy and crit through decode.

// hs256_token signs header and payload texts with HMAC-SHA256 under "key".
std::string hs256_token(const std::string& header, const std::string& payload) {
  // The signature covers the two encoded parts with the dot between them, exactly as they stand in
  // the token. The header text is signed as given, so tests can sign headers with a missing or
  // unusual "typ" or with "crit".
  const std::string input = b64url(header) + "." + b64url(payload);
  const auto made = jwt::key::secret("key").sign(jwt::algorithm::HS256, input);
  return input + "." + b64url(made.first);
}

TEST(DecodeHeader, MembersAreKeptAndReEncodeToTheSameToken) {
  jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret("key"),
                      jwt::params::headers(json{{"kid", "2024-06"}, {"x5c", {"MIIB"}}}),
                      jwt::params::payload({{"sub", "s"}})};
  const std::string token = obj.signature();
  // This is the throwing form of decode, so a refused token ends the test here with an exception.
  const jwt::jwt_object got =
      jwt::decode(token, jwt::params::algorithms({"HS256"}), jwt::params::secret("key"));
  EXPECT_EQ(got.header().get_header_value<std::string>("kid"), "2024-06");
  EXPECT_EQ(got.header().get_header_value<json>("x5c"), json({"MIIB"}));
  jwt::jwt_object again = got;
  again.secret("key");
  // HMAC gives the same signature for the same input, so whole tokens can be compared. A dropped
  // member or a changed member order would alter the header text and with it the signature.
  EXPECT_EQ(again.signature(), token);
}

TEST(DecodeHeader, TypParametersAndTheirDefault) {
  namespace params = jwt::params;
  const std::string payload = R"({"sub":"s"})";
  const std::string no_typ = hs256_token(R"({"alg":"HS256","kid":"k"})", payload);
  const std::string at_jwt = hs256_token(R"({"alg":"HS256","typ":"at+jwt"})", payload);
  const std::string jwt_typ = hs256_token(R"({"alg":"HS256","typ":"JWT"})", payload);
  // The holder is kept as a variable and passed to many calls, so decode must leave it usable.
  const auto algs = params::algorithms({"HS256"});
  std::error_code ec;

  jwt::decode(no_typ, algs, ec, params::secret("key"));
  EXPECT_EQ(ec, jwt::DecodeErrc::TypeHeaderMissing);
  // ec still holds the error of the call before, so the check below also shows that a successful
  // decode clears it.
  const auto got = jwt::decode(no_typ, algs, ec, params::secret("key"), params::typ_optional(true));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.header().get_header_value<std::string>("kid"), "k");
  EXPECT_FALSE(got.header().has_header("typ"));
  EXPECT_EQ(got.header().typ_text(), "");
  jwt::decode(no_typ, algs, ec, params::secret("key"), params::typ_optional(true),
              params::typ_optional(false));
  EXPECT_EQ(ec, jwt::DecodeErrc::TypeHeaderMissing);

  jwt::decode(at_jwt, algs, ec, params::secret("key"), params::typ_optional(true));
  // typ_optional only forgives a missing "typ". One that is present must still match, and "at+jwt"
  // is not the default "JWT".
  EXPECT_EQ(ec, jwt::DecodeErrc::TypeMismatch);
  // A listed "application/at+jwt" matches the short form "at+jwt" in the token. typ_text returns
  // the token's own spelling and not the one from the list.
  const auto access = jwt::decode(at_jwt, algs, ec, params::secret("key"),
                                  params::typ({"JWT", "application/at+jwt"}));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(access.header().typ_text(), "at+jwt");
  jwt::decode(jwt_typ, algs, ec, params::secret("key"),
              params::typ(std::vector<std::string>{"at+jwt"}));
  // A given list replaces the default and does not add to it, so "JWT" is no longer accepted here.
  EXPECT_EQ(ec, jwt::DecodeErrc::TypeMismatch);
  jwt::decode(jwt_typ, algs, ec, params::secret("key"), params::typ({"at+jwt"}), params::typ({}));
  EXPECT_FALSE(ec) << ec.message(); // an empty list is the default, "JWT"

  // Throwing form: a DecodeError with the code.
  jwt_test::expect_decode_exception(
      [&] { return jwt::decode(no_typ, algs, params::secret("key")); },
      jwt::DecodeErrc::TypeHeaderMissing, false);
}

TEST(DecodeHeader, CritIsRefusedBeforeTheSignatureIsLookedAt) {
  // Had the claims been checked first, the expired exp would give TokenExpired, so the expected
  // codes also prove that "crit" comes before the claims.
  const std::string payload = R"({"exp":1,"sub":"s"})"; // expired, too
  // This signature is valid, so the refusal can only come from "crit".
  const std::string good_sig =
      hs256_token(R"({"alg":"HS256","crit":["b64"],"typ":"JWT"})", payload);
  // Here the signature is wrong as well. The expected CritHeaderInvalid instead of
  // InvalidSignature shows which of the two is looked at first.
  const std::string bad_sig =
      b64url(R"({"alg":"HS256","crit":[],"typ":"JWT"})") + "." + b64url(payload) + ".AAAA";
  struct row {
    std::string token;
    jwt::DecodeErrc expected;
  };
  const row rows[] = {{good_sig, jwt::DecodeErrc::CritHeaderUnsupported},
                      {bad_sig, jwt::DecodeErrc::CritHeaderInvalid}};
  for (const auto& r : rows) {
    // Turning verification off does not turn this rule off: both settings must give the same code.
    for (const bool verify : {true, false}) {
      std::error_code ec;
      const auto obj = jwt::decode(r.token, jwt::params::algorithms({"HS256"}), ec,
                                   jwt::params::secret("key"), jwt::params::verify(verify));
      EXPECT_EQ(ec, r.expected) << ec.message();
      EXPECT_FALSE(obj.has_claim("sub")); // nothing of the token is returned
      jwt_test::expect_decode_exception(
          [&] {
            return jwt::decode(r.token, jwt::params::algorithms({"HS256"}),
                               jwt::params::secret("key"), jwt::params::verify(verify));
          },
          r.expected, false);
    }
  }
}

// --- Header and payload segments in canonical Base64URL only.

// Each other spelling of a segment reads, in the lenient codec, as the bytes
// of the canonical one, and is MACed as it stands: decode refuses it where
// its segment is read, the header's before anything the header says counts,
// the payload's after the signature.
TEST(DecodeSegments, OtherSpellingsAreRefusedWhereTheirSegmentIsRead) {
  namespace params = jwt::params;
  const std::string header = R"({"alg":"HS256","typ":"JWT","kid":"~~"})";
  const std::string payload = R"({"sub":"~~~"})";
  const std::string h = b64url(header);
  const std::string p = b64url(payload);
  const auto maced = [](const std::string& hseg, const std::string& pseg, const char* key = "key") {
    const std::string input = hseg + "." + pseg;
    return input + "." + b64url(jwt::key::secret(key).sign(jwt::algorithm::HS256, input).first);
  };
  const auto hs = params::algorithms({"HS256"});
  std::error_code ec;

  const auto good = jwt::decode(maced(h, p), hs, ec, params::secret("key"));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(good.header().get_header_value<std::string>("kid"), "~~");
  EXPECT_EQ(good.payload().get_claim_value<std::string>("sub"), "~~~");

  for (const auto& other : jwt_test::other_spellings(h)) {
    SCOPED_TRACE("header with " + other.name);
    ASSERT_EQ(jwt_test::b64url_decode(other.text), header);
    for (const bool verify : {true, false}) {
      const auto obj =
          jwt::decode(maced(other.text, p), hs, ec, params::secret("key"), params::verify(verify));
      EXPECT_EQ(ec, jwt::DecodeErrc::SegmentNotCanonical) << ec.message();
      EXPECT_FALSE(obj.header().has_header("kid"));
      EXPECT_FALSE(obj.has_claim("sub"));
    }
    jwt_test::expect_decode_exception(
        [&] { return jwt::decode(maced(other.text, p), hs, params::secret("key")); },
        jwt::DecodeErrc::SegmentNotCanonical, false);
  }
  // Before the allowed list: a padded none header is refused for its form.
  const std::string none = b64url(R"({"alg":"none"})");
  jwt::decode(none + "=." + p + ".", hs, ec, params::secret("key"));
  EXPECT_EQ(ec, jwt::DecodeErrc::SegmentNotCanonical) << ec.message();

  for (const auto& other : jwt_test::other_spellings(p)) {
    SCOPED_TRACE("payload with " + other.name);
    ASSERT_EQ(jwt_test::b64url_decode(other.text), payload);
    for (const bool verify : {true, false}) {
      const auto obj =
          jwt::decode(maced(h, other.text), hs, ec, params::secret("key"), params::verify(verify));
      EXPECT_EQ(ec, jwt::DecodeErrc::SegmentNotCanonical) << ec.message();
      EXPECT_EQ(obj.header().get_header_value<std::string>("kid"), "~~");
      EXPECT_FALSE(obj.has_claim("sub"));
    }
    jwt_test::expect_decode_exception(
        [&] { return jwt::decode(maced(h, other.text), hs, params::secret("key")); },
        jwt::DecodeErrc::SegmentNotCanonical, false);
    // A forgery fails its signature first; an unsigned token keeps no payload.
    jwt::decode(maced(h, other.text, "other key"), hs, ec, params::secret("key"));
    EXPECT_EQ(ec, jwt::VerificationErrc::InvalidSignature) << ec.message();
    const auto unsigned_obj =
        jwt::decode(none + "." + other.text + ".", params::algorithms({"none"}), ec);
    EXPECT_EQ(ec, jwt::AlgorithmErrc::NoneAlgorithmUsed) << ec.message();
    EXPECT_FALSE(unsigned_obj.has_claim("sub"));
  }
  const auto unsigned_obj = jwt::decode(none + "." + p + ".", params::algorithms({"none"}), ec);
  EXPECT_EQ(ec, jwt::AlgorithmErrc::NoneAlgorithmUsed) << ec.message();
  EXPECT_EQ(unsigned_obj.payload().get_claim_value<std::string>("sub"), "~~~");
}

} // namespace

// No token text makes decode throw: every one-byte change of a token's JSON
// texts and of the token text itself, and every prefix of it, gets an error
// code. The signature is never valid, so none of them may pass either.
class DecodeNeverThrows : public ::testing::Test {
 protected:
  // Runs one token with verification on and off and requires an error code both times, without an
  // exception. The token is printed on failure because the loops produce thousands of variants.
  static void expect_error_code(const std::string& token) {
    for (const bool verify : {true, false}) {
      std::error_code ec;
      EXPECT_NO_THROW(jwt::decode(token, jwt::params::algorithms({"HS256", "none"}), ec,
                                  jwt::params::secret("key"), jwt::params::verify(verify),
                                  jwt::params::issuer("iss"), jwt::params::aud("aud")))
          << token;
      EXPECT_TRUE(ec) << token;
    }
  }

  // The unchanged texts satisfy the issuer, audience and time expectations, so for an unchanged
  // token only the signature is left to fail. The payload mixes an array, an integer, a fraction
  // and strings, so the changes strike different kinds of JSON value.
  const std::string header = R"({"alg":"HS256","typ":"JWT"})";
  const std::string payload =
      R"({"aud":["a","aud"],"exp":99999999999,"iss":"iss","nbf":0.5,"sub":"s"})";
  const std::string signature = "c2lnbmF0dXJlX19fX19fX19fX19fX19fX19fX19fX19f";
};

TEST_F(DecodeNeverThrows, ChangedJsonTexts) {
  // These are characters that carry meaning in JSON: quotes, brackets, separators, digits, signs,
  // the exponent letters, a blank and the backslash, plus one control character. They are more
  // likely to change the structure than random letters.
  const std::string replacements = "\"[]{},:1-.eEn \\\x7f";
  // The change is made before encoding, so the token stays well-formed base64url and the damage is
  // confined to the JSON text. Where the replacement equals the original character, the token is
  // the unchanged one and still has to be refused.
  for (std::size_t i = 0; i < payload.size(); ++i) {
    for (const char c : replacements) {
      std::string changed = payload;
      changed[i] = c;
      expect_error_code(b64url(header) + "." + b64url(changed) + "." + signature);
    }
  }
  // Header and payload are changed in separate loops, so every failing token differs from the
  // original in one place only.
  for (std::size_t i = 0; i < header.size(); ++i) {
    for (const char c : replacements) {
      std::string changed = header;
      changed[i] = c;
      expect_error_code(b64url(changed) + "." + b64url(payload) + "." + signature);
    }
  }
}

TEST_F(DecodeNeverThrows, ChangedAndCutTokenTexts) {
  const std::string token = b64url(header) + "." + b64url(payload) + "." + signature;
  // The set covers the separator, letters, both special characters of base64url, the padding sign,
  // and '+' and '/', which belong to the standard alphabet only. The NUL is added as a counted
  // string because it would end a literal. \xff is negative where char is signed, so it would
  // expose a table lookup that uses the char directly as an index.
  const std::string replacements = std::string(".A_-=+/e", 8) + std::string(1, '\0') + "\xff";
  for (std::size_t i = 0; i < token.size(); ++i) {
    for (const char c : replacements) {
      std::string changed = token;
      changed[i] = c;
      expect_error_code(changed);
    }
    // Takes the prefixes from the empty text up to one character short of the whole token, so the
    // cut falls inside each part and on both dots.
    expect_error_code(token.substr(0, i));
  }
}
