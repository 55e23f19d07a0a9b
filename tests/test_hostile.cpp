// Hostile token texts, in one table: for each the exact error code that
// jwt::decode reports (the claim checks on unless the row says otherwise),
// and the exception that the throwing decode raises for it: DecodeError for
// a DecodeErrc, VerificationError for a VerificationErrc or AlgorithmErrc,
// both carrying the code. Each row that gives a key is decoded with the key
// text and with a parsed jwt::key, which must report the same code, and
// every decode is run through a jwt::verifier of the same parameters too,
// which must agree with jwt::decode (jwt_test::decode_compared) when given
// jwt::decode's bounds; a default verifier's bounds are a test of their own.
//
// The tokens are built here from raw header and payload bytes, so a row
// states exactly the JSON (or non-JSON) that the token carries.
#include <jwt/jwt.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <gtest/gtest.h>

#include "support/decode_compare.hpp"
#include "support/encoding.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"
#include "support/token_text.hpp"

#include "hostile/hostile_rows.hpp"

namespace {

using namespace hostile;

// Runs `f` with the row's optional expectation holders appended to `holders`.
template <typename F, typename... H>
auto with_expectations(const row& r, F&& f, H&&... holders) {
  using namespace jwt::params;
  // The expectations are separate arguments of a variadic call, so an absent one has to be left
  // out of the call altogether, hence one branch for each combination. The row's verify flag is
  // passed in all of them.
  if (r.issuer != nullptr && r.audience != nullptr) {
    return f(holders..., issuer(r.issuer), aud(r.audience), verify(r.verify));
  }
  if (r.issuer != nullptr) {
    return f(holders..., issuer(r.issuer), verify(r.verify));
  }
  if (r.audience != nullptr) {
    return f(holders..., aud(r.audience), verify(r.verify));
  }
  return f(holders..., verify(r.verify));
}

std::error_code decode_ec(const row& r, bool parsed) {
  // Starting from a real error shows that decode resets the code on success: a stale SigningErr
  // would fail the rows that expect an empty code.
  std::error_code ec = jwt::AlgorithmErrc::SigningErr; // must be cleared or replaced
  auto run = [&](auto&&... holders) {
    (void)jwt_test::decode_compared(r.token, jwt::params::algorithms(r.allowed), ec, holders...);
    return ec;
  };
  // The key is handed over in one of three ways: not at all, parsed, or as text. The last two must
  // give the same code for a row, which the main test checks by calling this twice.
  if (r.key == key_use::none) {
    return with_expectations(r, run);
  }
  if (parsed) {
    return with_expectations(r, run, jwt::params::key(parsed_key(r.key)));
  }
  const std::string text = key_text(r.key);
  return with_expectations(r, run, jwt::params::secret(text));
}

void expect_throwing_form(const row& r) {
  const std::string text = key_text(r.key);
  auto run = [&](auto&&... holders) {
    (void)jwt_test::decode_compared(r.token, jwt::params::algorithms(r.allowed), holders...);
    return 0;
  };
  const bool verification = r.expected.category() == jwt::get_verification_category() ||
                            r.expected.category() == jwt::get_algorithm_category();
  try {
    if (r.key == key_use::none) {
      with_expectations(r, run);
    } else {
      with_expectations(r, run, jwt::params::secret(text));
    }
    EXPECT_FALSE(r.expected) << "the throwing decode returned";
  } catch (const jwt::VerificationError& e) {
    EXPECT_TRUE(verification) << "VerificationError for " << e.code().message();
    EXPECT_EQ(e.code(), r.expected) << e.code().message();
  } catch (const jwt::DecodeError& e) {
    EXPECT_FALSE(verification) << "DecodeError for " << e.code().message();
    EXPECT_EQ(e.code(), r.expected) << e.code().message();
  }
}

std::vector<row> hostile_rows() {
  std::vector<row> rows;
  add_signature_rows(rows);
  add_claim_rows(rows);
  add_shape_rows(rows);
  return rows;
}

class Hostile : public ::testing::Test {};

TEST_F(Hostile, EveryRowGetsItsErrorCodeAndDocumentedException) {
  for (const row& r : hostile_rows()) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    // The form with an error code must report through it and not throw. An exception ends the test
    // at this row, since there would be no code left to compare.
    ASSERT_NO_THROW(ec = decode_ec(r, false));
    EXPECT_EQ(ec, r.expected) << "got " << ec.category().name() << ":" << ec.value() << " ("
                              << ec.message() << ")";
    if (r.key != key_use::none) {
      // The second pass gives a parsed key instead of text and starts from a fresh code, so
      // agreement cannot be left over from the first pass.
      std::error_code by_key;
      ASSERT_NO_THROW(by_key = decode_ec(r, true));
      EXPECT_EQ(by_key, r.expected) << "with a parsed jwt::key: " << by_key.message();
    }
    expect_throwing_form(r);
  }
}

// Every row again through a verifier with the default limits: the rows over
// them (a token over 1 MiB, a header over 64 KiB, JSON nested deeper than 64
// levels) are refused before they are read, with the code of the bound; every
// other row gets its own code, so the defaults refuse nothing else.
TEST_F(Hostile, DefaultVerifierRefusesTheRowsOverItsLimits) {
  using jwt::DecodeErrc;
  const std::map<std::string, std::error_code> over_the_limits = {
      {"1 MB payload", DecodeErrc::TokenTooLarge},
      {"header nested 100,000 deep", DecodeErrc::TokenTooLarge},
      {"kid nested 100,000 deep", DecodeErrc::TokenTooLarge},
      {"kid of 1 MiB", DecodeErrc::TokenTooLarge},
      {"10,000 header members", DecodeErrc::TokenTooLarge},
      {"crit of 100,000 names", DecodeErrc::TokenTooLarge},
      {"crit with a registered name among 100,000", DecodeErrc::TokenTooLarge},
      {"payload nested 200 deep decodes", DecodeErrc::JsonParseFailed},
      {"header member nested 255 deep decodes", DecodeErrc::JsonParseFailed},
  };
  std::size_t seen = 0;
  for (const row& r : hostile_rows()) {
    SCOPED_TRACE(r.name);
    const auto bound = over_the_limits.find(r.name);
    seen += bound != over_the_limits.end() ? 1 : 0;
    const std::error_code expected = bound != over_the_limits.end() ? bound->second : r.expected;
    std::error_code ec = jwt::AlgorithmErrc::SigningErr; // must be cleared or replaced
    auto run = [&](auto&&... holders) {
      const jwt::verifier v{jwt::params::algorithms(r.allowed), holders...};
      (void)v.decode(r.token, ec);
      return 0;
    };
    const std::string text = key_text(r.key);
    if (r.key == key_use::none) {
      with_expectations(r, run);
    } else {
      with_expectations(r, run, jwt::params::secret(text));
    }
    EXPECT_EQ(ec, expected) << ec.message();
  }
  EXPECT_EQ(seen, over_the_limits.size()) << "a row of the table was renamed";
}

TEST_F(Hostile, PemArmouredTextIsNoHmacSecret) {
  // Signing with PEM text (a public key, a private key, a certificate) as the
  // secret is refused as well, through the text path and the parsed key.
  const std::string input = head(typ_hs256, claims);
  for (const char* name : {"rsa2048_public.pem", "rsa2048_private.pem", "ec256_public.pem",
                           "rsa2048_cert.pem", "rsa2048_public_pkcs1.pem"}) {
    SCOPED_TRACE(name);
    const std::string pem = read_key(name);
    EXPECT_EQ(jwt::HMACSign<jwt::algo::HS256>::sign(pem, input).second,
              jwt::AlgorithmErrc::InvalidKeyErr);
    // The MAC "x" is wrong too, so InvalidKeyErr instead of InvalidSignature shows that the key is
    // refused before any MAC is compared.
    EXPECT_EQ(jwt::HMACSign<jwt::algo::HS512>::verify(pem, input, "x"),
              jwt::verification_result(false, jwt::AlgorithmErrc::InvalidKeyErr));
    // key::secret has no error argument, so the refusal shows only when the key is used to sign.
    EXPECT_EQ(jwt::key::secret(pem).sign(jwt::algorithm::HS384, input).second,
              jwt::AlgorithmErrc::InvalidKeyErr);

    // The object is given the same PEM text as its secret. Asking for the signature then yields an
    // empty string and the code, so a caller has to look at ec before sending the text on.
    jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret(pem)};
    std::error_code ec;
    EXPECT_EQ(obj.signature(ec), "");
    EXPECT_EQ(ec, jwt::AlgorithmErrc::InvalidKeyErr);
  }
  // A parsed public key used for HS256 is refused the same way.
  std::error_code ec;
  const jwt::key pub = jwt::key::public_pem(rsa_public(), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(pub.verify(jwt::algorithm::HS256, input, "x"),
            jwt::verification_result(false, jwt::AlgorithmErrc::InvalidKeyErr));
}

TEST_F(Hostile, DecodedObjectsOfHostileTokensRenderAndCopy) {
  // Whatever decode left in the result must be usable: copied, rendered and
  // signed again without a crash (a depth limit keeps the recursion bounded).
  for (const row& r : hostile_rows()) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    // The row's own key and list are ignored here: each token is decoded with the shared secret
    // and the claim checks off, and many fail. The code is not tested, because the object left
    // after a failure is what the test is about.
    const jwt::jwt_object obj =
        jwt::decode(r.token, jwt::params::algorithms({"HS256", "none"}), ec,
                    jwt::params::secret(secret), jwt::params::verify(false));
    jwt::jwt_object copy = obj;
    // The copy must hold the same claims as the source, also when decode stopped early and filled
    // in only part of them.
    EXPECT_EQ(copy.payload().create_json_obj(), obj.payload().create_json_obj());
    EXPECT_NO_THROW((void)jwt::to_json_str(copy.payload()));
    copy.secret(secret);
    // Signing may fail for what the header holds, and ec is not looked at; the requirement is only
    // that nothing is thrown.
    EXPECT_NO_THROW((void)copy.signature(ec));
  }
}

} // namespace
