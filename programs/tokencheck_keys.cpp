// tokencheck_keys.cpp - tokencheck scenarios of the allowed algorithms, keys
// and signatures, round trips of every algorithm, error-code hygiene, the
// throwing form and hostile token texts.
#include "tokencheck_fixture.hpp"

namespace {

using namespace tokencheck;

// --- Algorithms --------------------------------------------------------------

struct algorithm_case {
  std::string name;
  std::string token;
  std::vector<std::string> allowed;
  std::error_code expected;
  // Expected with params::verify(false), which leaves out the claim checks. In AllowedList it
  // equals the code above in every row: neither the allowed list nor the refusal of none tokens is
  // relaxed.
  std::error_code expected_without_claim_checks;
};

TEST(Algorithms, AllowedList) {
  const std::string hs = hs256(R"({"sub":"x"})");
  const std::string none_tok = unsigned_token(R"({"sub":"x"})");
  const std::string expired_none = unsigned_token(R"({"exp":)" + at(-3600) + "}");
  const std::error_code ok;
  const std::error_code invalid = VerificationErrc::InvalidAlgorithm;
  const std::error_code none_used = AlgorithmErrc::NoneAlgorithmUsed;
  // Allowed names match whole and in any letter case: "hS256" allows HS256, while "HS2" and
  // "HS256x" do not. An unknown name is passed over without spoiling the list, and it does not
  // count as none, so a none token with {"HS999"} gives InvalidAlgorithm. Allowing none does not
  // make such a token pass: it only changes the code from InvalidAlgorithm to NoneAlgorithmUsed.
  const std::vector<algorithm_case> cases = {
      {"HS256 among others", hs, {"RS256", "HS256"}, ok, ok},
      {"any letter case", hs, {"hS256"}, ok, ok},
      {"HS256 not allowed", hs, {"RS256"}, invalid, invalid},
      {"unknown names match nothing", hs, {"HS999", "HS256x", "HS2"}, invalid, invalid},
      {"an unknown name next to the right one", hs, {"HS999", "hs256"}, ok, ok},
      {"the empty name is none", hs, {""}, invalid, invalid},
      {"none only", hs, {"none"}, invalid, invalid},
      {"none token, none allowed", none_tok, {"none"}, none_used, none_used},
      {"none token, NONE allowed", none_tok, {"NONE"}, none_used, none_used},
      {"none token, the empty name allowed", none_tok, {""}, none_used, none_used},
      {"none token, HS256 allowed", none_tok, {"HS256"}, invalid, invalid},
      {"none token, unknown name allowed", none_tok, {"HS999"}, invalid, invalid},
      {"expired none token: refused as unsigned before its claims are looked at",
       expired_none,
       {"none"},
       none_used,
       none_used},
  };
  for (const algorithm_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool verify : {true, false}) {
      SCOPED_TRACE(verify ? "claims checked" : "verify(false)");
      std::error_code ec;
      jwt::jwt_object obj;
      EXPECT_NO_THROW(obj = decode_compared(c.token,
                                            params::algorithms(std::vector<std::string>(c.allowed)),
                                            ec, params::secret(kKey), params::verify(verify)));
      EXPECT_EQ(ec, verify ? c.expected : c.expected_without_claim_checks) << ec.message();
      // The payload is read for a valid signature, and kept for a none token.
      EXPECT_EQ(obj.has_claim("sub") || obj.has_claim("exp"), !ec || ec == none_used);
    }
  }
}

TEST(Algorithms, NoneTokenKeepsHeaderAndPayload) {
  jwt::jwt_object token{params::algorithm("none"), params::payload({{"sub", "nobody"}})};
  // signature() returns the whole token text, not just its third part; segments(text) below relies
  // on that.
  const std::string text = token.signature();
  std::error_code ec;
  // A key given for a none token is ignored.
  const auto obj = decode_compared(text, params::algorithms({"none"}), ec, params::secret(kKey));
  EXPECT_EQ(ec, AlgorithmErrc::NoneAlgorithmUsed);
  EXPECT_EQ(ec.message(), "none algorithm used");
  EXPECT_EQ(obj.header().algo(), jwt::algorithm::NONE);
  // The claims are readable although ec is set, so a filled object is no sign of acceptance; a
  // caller has to look at ec.
  EXPECT_EQ(obj.payload().get_claim_value<std::string>("sub"), "nobody");
  const auto parts = segments(text);
  EXPECT_EQ(obj.header().base64_encode(false), parts[0]);
  EXPECT_EQ(obj.payload().base64_encode(false), parts[1]);
  EXPECT_TRUE(obj.secret().empty());
}

// --- Keys and signatures -----------------------------------------------------

TEST(Signature, KeyRequirementAndMismatch) {
  // The two tokens differ only in exp, an hour ahead and an hour past. Where the expired one gives
  // an error other than TokenExpired, an earlier check has stopped the decoding.
  const std::string valid = hs256(R"({"sub":"x","exp":)" + at(3600) + "}");
  const std::string expired = hs256(R"({"sub":"x","exp":)" + at(-3600) + "}");
  const auto hs = [] { return params::algorithms({"HS256"}); };
  std::error_code ec;

  // ec is not cleared between the calls. This works because decoding replaces whatever it held,
  // which DirtyOnEntryIsReplaced tests.
  decode_compared(valid, hs(), ec);
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent);
  decode_compared(expired, hs(), ec);
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent) << "claims are checked only after the signature";
  decode_compared(expired, hs(), ec, params::secret("another key"));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature) << "an expired forgery is a forgery";
  decode_compared(expired, hs(), ec, params::secret(kKey));
  EXPECT_EQ(ec, VerificationErrc::TokenExpired);
  decode_compared(expired, hs(), ec, params::verify(false));
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent) << "verify(false) still needs a key";

  decode_compared(valid, hs(), ec, params::secret("another key"));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature);
  EXPECT_EQ(ec.message(), "invalid signature");

  // The token is expired, so success here shows that verify(false) drops the claim checks; the
  // next call, differing only in the key, shows that the signature check stays.
  decode_compared(expired, hs(), ec, params::secret(kKey), params::verify(false));
  EXPECT_FALSE(ec) << ec.message();
  decode_compared(expired, hs(), ec, params::secret("another key"), params::verify(false));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature) << "verify(false) still checks the signature";

  // A later key replaces an earlier one.
  decode_compared(valid, hs(), ec, params::secret("another key"), params::secret(kKey));
  EXPECT_FALSE(ec) << ec.message();
  decode_compared(valid, hs(), ec, params::secret(kKey), params::secret("another key"));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature);

  // Changing any segment breaks the signature.
  const auto parts = segments(valid);
  // A well-formed payload with its exp in the future, so that the signature, made for other text,
  // is the only thing that can fail.
  const std::string other_payload = b64url(R"({"sub":"y","exp":)" + at(3600) + "}");
  decode_compared(parts[0] + "." + other_payload + "." + parts[2], hs(), ec, params::secret(kKey));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature);
  std::string flipped = valid;
  // An HS256 signature is 32 bytes, or 256 bits, written as 43 characters of 6 bits each, 258 in
  // all, so the low two bits of the last character carry no data. Turning 'A' (0) into 'B' (1)
  // changes just such a bit, and the token must be refused even then. Choosing between two letters
  // guarantees that the character really changes.
  flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
  decode_compared(flipped, hs(), ec, params::secret(kKey));
  EXPECT_EQ(ec, VerificationErrc::InvalidSignature);
}

TEST(Signature, ChangedRsaPayloadIsAVerifierError) {
  jwt::jwt_object obj{params::algorithm("RS256"), params::secret(read_key("rsa2048_private.pem")),
                      params::payload({{"sub", "x"}})};
  const auto parts = segments(obj.signature());
  // Header and signature stay as signed and only the payload is exchanged, so key and algorithm
  // are right and the failure comes from the RSA verification itself. It is reported as
  // AlgorithmErrc::VerificationErr, where an HMAC mismatch gives
  // VerificationErrc::InvalidSignature.
  const std::string changed = parts[0] + "." + b64url(R"({"sub":"y"})") + "." + parts[2];
  const std::string pub = read_key("rsa2048_public.pem");
  std::error_code ec;
  decode_compared(changed, params::algorithms({"RS256"}), ec, params::secret(pub));
  EXPECT_EQ(ec, AlgorithmErrc::VerificationErr) << ec.message();
  const jwt::key pub_key = jwt::key::public_pem(pub, ec);
  ASSERT_FALSE(ec);
  decode_compared(changed, params::algorithms({"RS256"}), ec, params::key(pub_key));
  EXPECT_EQ(ec, AlgorithmErrc::VerificationErr) << ec.message();
}

// A token that names HS256 and was "signed" with the verifier's RSA public key
// text as the HMAC secret: the PEM text is refused as a secret.
TEST(Signature, AlgorithmConfusionIsRefused) {
  const std::string pub = read_key("rsa2048_public.pem");
  // Forged as an attacker would, with OpenSSL's HMAC directly: the library's
  // own signer refuses PEM text as a secret.
  const std::string input = b64url(kHs256Header) + "." + b64url(R"({"sub":"admin"})");
  const std::string mac = jwt_test::openssl_hmac("SHA256", pub, input);
  // SHA-256 gives 32 bytes. With an empty or shortened result the token would no longer carry a
  // matching HMAC, and the scenario would prove nothing.
  ASSERT_EQ(mac.size(), 32U);
  const std::string forged = input + "." + b64url(mac);
  std::error_code ec;
  // HS256 is in the allowed list, so the algorithm check lets the token through, and the HMAC was
  // made with the very text given here, so it would match. Only the refusal of the key stands in
  // the way, hence InvalidKeyErr and not InvalidSignature.
  decode_compared(forged, params::algorithms({"RS256", "HS256"}), ec, params::secret(pub));
  EXPECT_EQ(ec, AlgorithmErrc::InvalidKeyErr) << ec.message();
  const jwt::key pub_key = jwt::key::public_pem(pub, ec);
  ASSERT_FALSE(ec);
  decode_compared(forged, params::algorithms({"RS256", "HS256"}), ec, params::key(pub_key));
  EXPECT_EQ(ec, AlgorithmErrc::InvalidKeyErr) << ec.message();
}

// --- Round trips ---------------------------------------------------------------

/// wrong_verification_key is a key of the right kind for `row` that does not
/// verify what its fixture key signs: the secret with its last bit flipped,
/// another RSA key, another key on the row's curve (a key on another curve is
/// refused with InvalidKeyErr, not a mismatch), another Edwards key.
std::string wrong_verification_key(const jwt::algorithm_info& row, const std::string& right) {
  switch (row.family) {
  case jwt::alg_family::hmac: {
    std::string wrong = right;
    // Keeps the length, so the key differs in value only: a final '9' (0x39) becomes '8' (0x38).
    // back() needs a non-empty secret.
    wrong.back() = static_cast<char>(wrong.back() ^ 1);
    return wrong;
  }
  case jwt::alg_family::rsa:
  case jwt::alg_family::rsa_pss:
    return read_key("rsa2048b_public.pem");
  case jwt::alg_family::ecdsa:
    // A curve not named here falls through to ec256b_public.pem, so a new curve in the algorithm
    // table needs its own line, or its wrong-key check would meet InvalidKeyErr instead of a
    // mismatch.
    return read_key(row.curve_nid == NID_secp384r1   ? "ec384b_public.pem"
                    : row.curve_nid == NID_secp521r1 ? "ec521b_public.pem"
                    : row.curve_nid == NID_secp256k1 ? "secp256k1b_public.pem"
                                                     : "ec256b_public.pem");
  case jwt::alg_family::eddsa:
    return read_key(row.curve_nid == NID_ED448 ? "ed448b_public.pem" : "ed25519b_public.pem");
  default:
    ADD_FAILURE() << "no wrong key for the family of " << row.name;
    return right;
  }
}

/// Every signing algorithm of the table, with its fixture keys.
class RoundTrip : public ::testing::TestWithParam<jwt::algorithm_info> {
 protected:
  // Tells the algorithms whose fixture keys are PEM text from HMAC with its plain secrets. It
  // decides both how a key is parsed and which code a mismatch gives.
  bool pem() const { return GetParam().family != jwt::alg_family::hmac; }

  jwt::key parsed(const std::string& text) const {
    if (!pem()) {
      return jwt::key::secret(text);
    }
    std::error_code ec;
    jwt::key k = jwt::key::public_pem(text, ec);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so works only
    // in functions returning void.
    EXPECT_FALSE(ec) << ec.message();
    return k;
  }
};

TEST_P(RoundTrip, EncodesAndDecodes) {
  const jwt::algorithm_info& row = GetParam();
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(row.alg);
  const std::string& alg = keys.name;
  jwt::jwt_object obj{params::algorithm(alg), params::secret(keys.sign),
                      params::payload({{"iss", "tokencheck"}, {"aud", "tests"}, {"sub", alg}})};
  // exp and nbf lie an hour on either side of now, so both time checks have a claim to look at and
  // neither is near its boundary.
  obj.add_claim("exp", std::chrono::system_clock::now() + std::chrono::hours(1))
      .add_claim("nbf", std::chrono::system_clock::now() - std::chrono::hours(1));
  std::error_code ec;
  const std::string token = obj.signature(ec);
  ASSERT_FALSE(ec) << ec.message();
  const auto parts = segments(token);
  const std::string& verifying = keys.verify;

  const auto check = [&](const jwt::jwt_object& dec) {
    EXPECT_EQ(dec.header().algo(), row.alg);
    EXPECT_EQ(dec.header().base64_encode(false), parts[0]);
    // Encoding the decoded payload again must give the very segment that was signed, so no claim
    // was lost, added or altered on the way.
    EXPECT_EQ(dec.payload().base64_encode(false), parts[1]);
    EXPECT_EQ(dec.payload().get_claim_value<std::string>("sub"), alg);
    // The result never holds the key: signing it again needs one.
    EXPECT_TRUE(dec.secret().empty());
    EXPECT_TRUE(dec.secret_key().empty());
    std::error_code sign_ec;
    // Signing without a key gives an empty text and KeyNotFoundErr, not a token with an empty
    // signature.
    EXPECT_EQ(dec.signature(sign_ec), "");
    EXPECT_EQ(sign_ec, AlgorithmErrc::KeyNotFoundErr);
  };
  {
    SCOPED_TRACE("key text");
    ec = jwt::DecodeErrc::JsonParseFailed; // dirty on entry
    const auto dec =
        decode_compared(token, params::algorithms({alg}), ec, params::secret(verifying),
                        params::issuer("tokencheck"), params::aud("tests"));
    EXPECT_FALSE(ec) << ec.message();
    check(dec);
  }
  {
    SCOPED_TRACE("key object");
    ec = jwt::VerificationErrc::InvalidSignature; // dirty on entry
    // Having "none" in the list must not disturb a signed token. No audience is expected here
    // although the token has aud "tests", and it passes: aud is compared only on request.
    const auto dec = decode_compared(token, params::algorithms({"none", alg}), ec,
                                     params::key(parsed(verifying)), params::issuer("tokencheck"));
    EXPECT_FALSE(ec) << ec.message();
    check(dec);
  }
  {
    SCOPED_TRACE("throwing form");
    jwt::jwt_object dec;
    EXPECT_NO_THROW(
        dec = decode_compared(token, params::algorithms({alg}), params::secret(verifying)));
    check(dec);
  }
  {
    SCOPED_TRACE("wrong key");
    // A failed HMAC comparison gives InvalidSignature, a failed verification with a public key
    // gives VerificationErr. The wrong key is tried both as text and as a key object, and the two
    // must give the same code.
    const std::error_code mismatch = pem() ? std::error_code(AlgorithmErrc::VerificationErr)
                                           : std::error_code(VerificationErrc::InvalidSignature);
    const std::string wrong = wrong_verification_key(row, verifying);
    decode_compared(token, params::algorithms({alg}), ec, params::secret(wrong));
    EXPECT_EQ(ec, mismatch) << ec.message();
    decode_compared(token, params::algorithms({alg}), ec, params::key(parsed(wrong)));
    EXPECT_EQ(ec, mismatch) << ec.message();
  }
}

// The cases come from the library's own list of signing algorithms, so a new entry is tested
// without a change here, provided fixture_keys and wrong_verification_key can supply its keys.
INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, RoundTrip,
                         ::testing::ValuesIn(jwt::signing_algorithms().begin(),
                                             jwt::signing_algorithms().end()),
                         [](const ::testing::TestParamInfo<jwt::algorithm_info>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // suffixes and wants them unique within the suite, so each algorithm
                           // name has to meet both rules.
                           return std::string(info.param.name);
                         });

// --- Error-code hygiene and the throwing form ----------------------------------

TEST(ErrorCode, DirtyOnEntryIsReplaced) {
  const std::string valid = hs256(R"({"sub":"x"})");
  std::error_code ec = std::make_error_code(std::errc::io_error);
  decode_compared(valid, params::algorithms({"HS256"}), ec, params::secret(kKey));
  EXPECT_FALSE(ec) << ec.message();
  // EXPECT_FALSE looks only at the value. The category is checked too, because a zero left in the
  // generic category of io_error would not equal a default-constructed error_code, which has the
  // system category.
  EXPECT_EQ(ec.category(), std::system_category());

  ec = VerificationErrc::TokenExpired;
  decode_compared(valid, params::algorithms({"HS256"}), ec);
  EXPECT_EQ(ec, DecodeErrc::KeyNotPresent);
}

struct throw_case {
  std::string name;
  // Wrapped as a function so that the call is made inside expect_decode_exception and not while
  // the table is built. The lambdas capture the token strings by reference, so those must outlive
  // the loop over the cases.
  std::function<jwt::jwt_object()> call;
  std::error_code code;
  // True for the VerificationErrc rows and for the none token, whose code is an AlgorithmErrc;
  // false for the DecodeErrc rows.
  bool verification;
};

TEST(Throwing, DecodeErrorOrVerificationErrorWithTheCode) {
  const std::string valid = hs256(R"({"sub":"x"})");
  const std::string expired = hs256(R"({"exp":)" + at(-3600) + "}");
  const std::vector<throw_case> cases = {
      {"empty allowed list",
       [&] { return decode_compared(valid, params::algorithms({}), params::secret(kKey)); },
       DecodeErrc::EmptyAlgorithmList, false},
      {"bad shape", [&] { return decode_compared("a.b", params::algorithms({"HS256"})); },
       DecodeErrc::SignatureFormatError, false},
      {"no key", [&] { return decode_compared(valid, params::algorithms({"HS256"})); },
       DecodeErrc::KeyNotPresent, false},
      {"algorithm not allowed",
       [&] { return decode_compared(valid, params::algorithms({"RS256"}), params::secret(kKey)); },
       VerificationErrc::InvalidAlgorithm, true},
      {"expired",
       [&] {
         return decode_compared(expired, params::algorithms({"HS256"}), params::secret(kKey));
       },
       VerificationErrc::TokenExpired, true},
      {"wrong key",
       [&] { return decode_compared(valid, params::algorithms({"HS256"}), params::secret("k")); },
       VerificationErrc::InvalidSignature, true},
      {"none token",
       [&] { return decode_compared(unsigned_token("{}"), params::algorithms({"none"})); },
       AlgorithmErrc::NoneAlgorithmUsed, true},
  };
  for (const throw_case& c : cases) {
    SCOPED_TRACE(c.name);
    jwt_test::expect_decode_exception(c.call, c.code, c.verification);
  }
}

// --- Hostile token texts -----------------------------------------------------

// Whatever the text, decode answers with an error code: no exception, no
// assertion, no pass.
TEST(Hostile, EveryTextGetsAnErrorCode) {
  // A fixed text, not an HMAC made with kKey, so rows using it after a good header fail at the
  // signature, before their payload is read. Bad payloads under a matching signature are tried in
  // OrderOfChecksAndWhatTheResultHolds.
  const std::string sig = ".c2lnbmF0dXJl";
  const std::string head = b64url(kHs256Header);
  // 100000 arrays opened and not closed: a parser that recursed once per level without a limit
  // could run out of stack.
  const std::string deep(100000, '[');
  // The row of NUL characters states its length, 5, because construction from a plain char pointer
  // would end at the first NUL and yield an empty string.
  const std::vector<std::string> tokens = {
      b64url(R"({"alg":5,"typ":"JWT"})") + ".e30" + sig,
      b64url(R"({"alg":null})") + ".e30" + sig,
      b64url(R"({"alg":["HS256"],"typ":"JWT"})") + ".e30" + sig,
      b64url(R"({"alg":"HS256","typ":5})") + ".e30" + sig,
      b64url(R"({"alg":"HS256","typ":null})") + ".e30" + sig,
      b64url("null") + ".e30" + sig,
      b64url("5") + ".e30" + sig,
      b64url("\"HS256\"") + ".e30" + sig,
      b64url(deep) + ".e30" + sig,
      head + "." + b64url("5") + sig,
      head + "." + b64url("\"claims\"") + sig,
      head + "." + b64url("true") + sig,
      head + "." + b64url("null") + sig,
      head + "." + b64url("[]") + sig,
      head + "." + b64url(deep) + sig,
      head + "." + b64url("{\"sub\":\"\xff\xfe\"}") + sig,
      head + "." + b64url("{\"exp\":1e999}") + sig,
      head + "." + b64url(R"({"exp":"x","nbf":{},"iss":[],"aud":[1]})") + sig,
      head + "." + b64url(R"({"exp":1,"Exp":2})") + sig,
      head + ".e30.",
      head + ".e30.====",
      head + ".e30." + std::string(3, '\0'),
      std::string("\0.\0.\0", 5),
      "...",
      "....",
      std::string(10000, '.'),
      head + "." + std::string(5000, 'A') + sig,
  };
  for (const std::string& token : tokens) {
    // Cut to 120 characters because some texts run to more than 100000, which would flood the
    // failure output.
    SCOPED_TRACE(token.substr(0, 120));
    for (const bool verify : {true, false}) {
      std::error_code ec;
      EXPECT_NO_THROW(decode_compared(token, params::algorithms({"HS256", "none"}), ec,
                                      params::secret(kKey), params::verify(verify),
                                      params::issuer("i"), params::aud("a")));
      // Which code is returned is left open; only success is ruled out. For that to hold with
      // verify(false), no row may carry a valid HS256 signature over a readable payload.
      EXPECT_TRUE(ec);
    }
  }
}

} // namespace
