// External signers (jwt::signer) through jwt_object::signature and
// sign_jws: in-process signers over the fixture keys for every algorithm,
// and misbehaving ones, each refused with its code.
#include <jwt/signer.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <jwt/jwt.hpp>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::AlgorithmErrc;
namespace params = jwt::params;

namespace {

// Holds the two halves a test needs: `sign` goes into a signer, `verify` into decode, verify_jws
// or verify_with. For HMAC both are the same secret.
struct pair_of_keys {
  jwt::key sign;
  jwt::key verify;
};

// Chooses by algorithm family how the fixture is loaded: an HMAC fixture is the secret itself and
// is wrapped unparsed, while the others are PEM text and go through the parsers, which report
// through `ec`.
pair_of_keys fixture_pair(algorithm alg) {
  const jwt_test::algorithm_keys k = jwt_test::fixture_keys(alg);
  std::error_code ec;
  if (jwt::algorithm_family(alg) == jwt::alg_family::hmac) {
    const jwt::key secret = jwt::key::secret(k.sign);
    return {secret, secret};
  }
  pair_of_keys p{jwt::key::private_pem(k.sign, ec), jwt::key::public_pem(k.verify, ec)};
  EXPECT_FALSE(ec);
  return p;
}

// A signer over a parsed key, answering in the given ECDSA form.
jwt::signer key_signer(const jwt::key& k, jwt::ecdsa_output form = jwt::ecdsa_output::jose) {
  // The lambda holds its own copy of `k`, so the signer stays usable after the caller's reference
  // is gone. `form` is used twice: inside, to shape the answer, and as the second argument, to
  // declare that shape to the library. The two must agree.
  return jwt::signer(
      [k, form](algorithm alg, jwt::string_view input, std::error_code& ec) {
        jwt::signing_result r = k.sign(alg, input);
        ec = r.second;
        // Only a successful signature is converted, so a signing failure keeps its own code. A
        // failed conversion reports through the same `ec`.
        if (!ec && form == jwt::ecdsa_output::der) {
          return jwt::ecdsa_jose_to_der(r.first, alg, ec);
        }
        return r.first;
      },
      form);
}

// A signer that answers `answer` whatever it is asked, counting its calls.
jwt::signer fixed_signer(std::string answer, int& calls,
                         jwt::ecdsa_output form = jwt::ecdsa_output::jose) {
  // `answer` is captured by value but `calls` by reference, so the caller's counter must outlive
  // the signer. The error code is left untouched, which makes the answer count as a success.
  return jwt::signer(
      [answer, &calls](algorithm, jwt::string_view, std::error_code&) {
        ++calls;
        return answer;
      },
      form);
}

// Carries no key or secret, so a signature made from this object can only come from the signer
// passed to it.
jwt::jwt_object claims_object(algorithm alg) {
  return jwt::jwt_object{params::algorithm(alg), params::payload({{"sub", "alice"}})};
}

} // namespace

// For every algorithm, a signer over the fixture key makes a token that
// decodes with the public key, from jwt_object and from sign_jws, with and
// without verify_with; ECDSA also from a signer answering DER.
TEST(Signer, InProcessSignerMakesVerifiableTokens) {
  for (const jwt::algorithm_info& row : jwt::algorithm_table) {
    if (row.alg == algorithm::NONE) {
      // "none" has no signature to make. Its refusal is covered in
      // RefusalsBeforeTheSignerAndTheSignersOwnCode.
      continue;
    }
    SCOPED_TRACE(row.name);
    const pair_of_keys keys = fixture_pair(row.alg);
    std::vector<jwt::signer> signers = {key_signer(keys.sign)};
    if (row.family == jwt::alg_family::ecdsa) {
      signers.push_back(key_signer(keys.sign, jwt::ecdsa_output::der));
    }
    // The length is given because the text holds a NUL: "any " is 4 bytes, the NUL 1 and " bytes"
    // 6, making 11. Without it the string would end after 4 bytes.
    const std::string payload("any \0 bytes", 11);
    for (const jwt::signer& s : signers) {
      for (const bool check : {false, true}) {
        std::error_code ec;
        // An empty key turns verify_with off, so one call expression serves both passes of the
        // loop.
        const jwt::key check_key = check ? keys.verify : jwt::key();
        const std::string token =
            claims_object(row.alg).signature(s, ec, params::verify_with(check_key));
        ASSERT_FALSE(ec) << ec.message();
        // Decoding uses the public key in both passes, so a bad signature is noticed even when
        // signing itself checked nothing.
        const auto obj =
            jwt::decode(token, params::algorithms({row.name}), ec, params::key(keys.verify));
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(obj.payload().get_claim_value<std::string>("sub"), "alice");

        // `check` also picks the JWS form: the unchecked pass makes an attached payload, the
        // checked pass a detached one.
        const std::string jws =
            jwt::sign_jws(payload, ec, params::algorithm(row.alg), params::signer(s),
                          params::verify_with(check_key), params::detached(check));
        ASSERT_FALSE(ec) << ec.message();
        // A detached JWS does not carry its payload, so the verifier has to be handed it. In both
        // forms the result must give back all 11 bytes.
        const jwt::jws got =
            check ? jwt::verify_jws(jws, ec, params::algorithms({row.name}),
                                    params::key(keys.verify), params::detached_payload(payload))
                  : jwt::verify_jws(jws, ec, params::algorithms({row.name}),
                                    params::key(keys.verify));
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(got.payload, payload);
      }
    }
  }
}

// The signer is asked once, with the token's algorithm and exactly the
// signing input that the token's signature covers.
TEST(Signer, SignerSeesTheAlgorithmAndTheSigningInput) {
  const pair_of_keys keys = fixture_pair(algorithm::ES384);
  std::vector<std::pair<algorithm, std::string>> asked;
  const jwt::signer s([&](algorithm alg, jwt::string_view input, std::error_code& ec) {
    // The input arrives as a view, so it is copied here to be compared after the call has
    // returned.
    asked.emplace_back(alg, input.to_string());
    jwt::signing_result r = keys.sign.sign(alg, input);
    ec = r.second;
    return r.first;
  });
  std::error_code ec;
  jwt::jwt_object obj = claims_object(algorithm::ES384);
  // Added before signing, so the recorded input has to cover the changed header too.
  obj.add_header("kid", "k1");
  const std::string token = obj.signature(s, ec);
  ASSERT_FALSE(ec);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, algorithm::ES384);
  // A token is header.payload.signature, so cutting at the last dot leaves exactly the bytes that
  // were signed.
  EXPECT_EQ(asked[0].second, token.substr(0, token.rfind('.')));
  const std::string thrown = obj.signature(s); // the throwing form asks it too
  EXPECT_EQ(asked.size(), 2u);
  // Each token is compared with the input recorded for its own call, not with the other token,
  // since ECDSA signatures of one input may differ.
  EXPECT_EQ(thrown.substr(0, thrown.rfind('.')), asked[1].second);
}

// A signer's answer is refused unless it is a signature of the algorithm
// that, with verify_with, verifies with the public key.
TEST(Signer, MisbehavingSignersRefused) {
  const pair_of_keys es256 = fixture_pair(algorithm::ES256);
  const jwt::key other = jwt_test::private_key("ec256b_private.pem");
  const jwt::key rsa_public = jwt_test::public_key("rsa2048_public.pem");
  jwt::jwt_object obj = claims_object(algorithm::ES256);
  std::error_code ec;
  // Signs once with a sound signer just to learn the signing input. The ES256 rows below rebuild
  // the same claims, so signatures made over this input fit their tokens.
  const std::string input = [&] {
    const std::string t = obj.signature(key_signer(es256.sign), ec);
    return t.substr(0, t.rfind('.'));
  }();
  const std::string good = es256.sign.sign(algorithm::ES256, input).first;
  // Well formed and valid, but under a different private key: only a check with the public key can
  // tell it from `good`.
  const std::string another = other.sign(algorithm::ES256, input).first;
  const std::string der = jwt::ecdsa_jose_to_der(good, algorithm::ES256, ec);
  // One scripted answer and its outcome. An empty `check` means that only the answer's shape is
  // examined, and an empty `expected` means success.
  struct row {
    const char* what;
    algorithm alg;
    std::string answer;
    jwt::ecdsa_output form;
    jwt::key check;
    std::error_code expected;
  };
  const auto jose = jwt::ecdsa_output::jose;
  const auto as_der = jwt::ecdsa_output::der;
  // ES256 in jose form is 32 bytes of r then 32 of s, so `good.substr(1)` has 63 bytes, and 32
  // bytes of 0xff make an s above the curve's order. HS256 needs 32 bytes, so 31 fail, while 64
  // arbitrary bytes pass for HS512 because no check key is given. An Ed448 signature has 114
  // bytes, a length that EdDSA accepts as well.
  const std::vector<row> rows = {
      {"the right signature", algorithm::ES256, good, jose, es256.verify, {}},
      {"the right signature as DER", algorithm::ES256, der, as_der, es256.verify, {}},
      {"another key's signature", algorithm::ES256, another, jose, es256.verify,
       AlgorithmErrc::SignerOutputUnverified},
      {"another key's signature, unchecked", algorithm::ES256, another, jose, jwt::key(), {}},
      {"bytes of the right length", algorithm::ES256, std::string(64, '\x33'), jose, es256.verify,
       AlgorithmErrc::SignerOutputUnverified},
      {"one byte short", algorithm::ES256, good.substr(1), jose, jwt::key(),
       AlgorithmErrc::SignerOutputInvalid},
      {"r zero", algorithm::ES256, std::string(32, '\0') + good.substr(32), jose, jwt::key(),
       AlgorithmErrc::SignerOutputInvalid},
      {"s not below the order", algorithm::ES256, good.substr(0, 32) + std::string(32, '\xff'),
       jose, jwt::key(), AlgorithmErrc::SignerOutputInvalid},
      {"DER from a signer declared jose", algorithm::ES256, der, jose, jwt::key(),
       AlgorithmErrc::SignerOutputInvalid},
      {"r || s from a signer declared DER", algorithm::ES256, good, as_der, jwt::key(),
       AlgorithmErrc::SignerOutputInvalid},
      {"DER with a byte after it", algorithm::ES256, der + '\0', as_der, jwt::key(),
       AlgorithmErrc::SignerOutputInvalid},
      {"nothing", algorithm::ES256, "", jose, jwt::key(), AlgorithmErrc::SignerOutputInvalid},
      {"a check key that cannot verify ES256", algorithm::ES256, good, jose, rsa_public,
       AlgorithmErrc::InvalidKeyErr},
      {"HS256: 31 bytes", algorithm::HS256, std::string(31, 'm'), jose, jwt::key(),
       AlgorithmErrc::SignerOutputInvalid},
      {"HS512: 64 bytes", algorithm::HS512, std::string(64, 'm'), jose, jwt::key(), {}},
      {"RS256: 255 bytes", algorithm::RS256, std::string(255, 'r'), jose, jwt::key(),
       AlgorithmErrc::SignerOutputInvalid},
      {"PS256: 2049 bytes", algorithm::PS256, std::string(2049, 'r'), jose, jwt::key(),
       AlgorithmErrc::SignerOutputInvalid},
      {"RS256: 256 bytes checked", algorithm::RS256, std::string(256, 'r'), jose,
       jwt_test::public_key("rsa2048_public.pem"), AlgorithmErrc::SignerOutputUnverified},
      {"Ed448: 64 bytes", algorithm::Ed448, std::string(64, 'e'), jose, jwt::key(),
       AlgorithmErrc::SignerOutputInvalid},
      {"EdDSA: 114 bytes", algorithm::EdDSA, std::string(114, 'e'), jose, jwt::key(), {}},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.what);
    // Fresh for each row, and declared before the signer that refers to it.
    int calls = 0;
    const jwt::signer s = fixed_signer(t.answer, calls, t.form);
    jwt::jwt_object o = claims_object(t.alg);
    // `ec` is shared by all rows, so a row expecting success also requires that the previous row's
    // error is cleared.
    const std::string token = o.signature(s, ec, params::verify_with(t.check));
    EXPECT_EQ(ec, t.expected) << ec.message();
    EXPECT_EQ(token.empty(), bool(t.expected));
    // The JWS has another signing input: a checked answer made for the
    // token's does not verify for it.
    const std::error_code jws_expected =
        !t.expected && !t.check.empty() ? AlgorithmErrc::SignerOutputUnverified : t.expected;
    // The first two rows change outcome here: `good` passes for the token but covers other bytes
    // than this JWS. Unchecked rows keep their result, since shape does not depend on the input.
    const std::string jws = jwt::sign_jws("p", ec, params::algorithm(t.alg), params::signer(s),
                                          params::verify_with(t.check));
    EXPECT_EQ(ec, jws_expected);
    EXPECT_EQ(jws.empty(), bool(jws_expected));
    // One call for the token and one for the JWS, in refused rows too: even an unsuitable check
    // key is reported only after the signer has been asked. The throwing call below comes after
    // this count.
    EXPECT_EQ(calls, 2);
    if (t.expected) {
      try {
        (void)o.signature(s, params::verify_with(t.check));
        // Reached only when signature() returned normally. An exception of another type is not
        // caught here and fails the test.
        ADD_FAILURE() << "no SigningError";
      } catch (const jwt::SigningError& e) {
        EXPECT_EQ(e.code(), t.expected);
      }
    }
  }
}

// What is refused before the signer is asked, and the signer's own
// failure, passed on as it is.
TEST(Signer, RefusalsBeforeTheSignerAndTheSignersOwnCode) {
  int calls = 0;
  const jwt::signer any = fixed_signer(std::string(32, 'm'), calls);
  // The second argument limits this signer to two algorithms. It shares `calls` with `any`, so a
  // single count covers both.
  const jwt::signer es256_only(
      [&calls](algorithm, jwt::string_view, std::error_code&) {
        ++calls;
        return std::string(32, 'm');
      },
      {algorithm::ES256, algorithm::HS256});
  // `alg` is text rather than the enum so that a row can name an algorithm that does not exist.
  struct row {
    const char* what;
    const char* alg;
    jwt::signer s;
    std::error_code expected;
  };
  const std::vector<row> rows = {
      {"none", "none", any, AlgorithmErrc::NoneAlgorithmUsed},
      {"an unknown algorithm", "HS999", any, AlgorithmErrc::UnsupportedAlgorithm},
      {"the empty signer", "HS256", jwt::signer(), AlgorithmErrc::KeyNotFoundErr},
      {"a signer of an empty function", "HS256", jwt::signer(jwt::signer::function()),
       AlgorithmErrc::KeyNotFoundErr},
      {"an algorithm outside the signer's list", "HS384", es256_only,
       AlgorithmErrc::UnsupportedAlgorithm},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.what);
    std::error_code ec;
    // The object has a usable secret on purpose: falling back to it when the signer is empty would
    // yield a token, and the empty result expected below rules that out.
    jwt::jwt_object obj{params::algorithm(t.alg), params::secret("a key the signer ignores")};
    EXPECT_EQ(obj.signature(t.s, ec), "");
    EXPECT_EQ(ec, t.expected);
    EXPECT_EQ(jwt::sign_jws("p", ec, params::algorithm(t.alg), params::signer(t.s)), "");
    EXPECT_EQ(ec, t.expected);
  }
  // Holds for all five rows through both entry points: each refusal came before any signer ran.
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(es256_only.serves(algorithm::HS256));
  EXPECT_FALSE(es256_only.serves(algorithm::RS256));

  const jwt::signer throttled([](algorithm, jwt::string_view, std::error_code& ec) {
    // The answer below has the right length for HS256, so only this code can cause the refusal,
    // and it must reach the caller unchanged.
    ec = std::make_error_code(std::errc::resource_unavailable_try_again);
    return std::string(32, 'm'); // ignored: the code says it failed
  });
  std::error_code ec;
  EXPECT_EQ(claims_object(algorithm::HS256).signature(throttled, ec), "");
  EXPECT_EQ(ec, std::errc::resource_unavailable_try_again);

  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit a function returning a string.
  const jwt::signer throwing([](algorithm, jwt::string_view, std::error_code&) -> std::string {
    throw std::runtime_error("key service down");
  });
  // Exceptions from the signer pass through even the error_code form; they are not turned into a
  // code.
  EXPECT_THROW(claims_object(algorithm::HS256).signature(throwing, ec), std::runtime_error);
}

// In sign_jws the signer is one kind with the key holders: the last wins.
TEST(Signer, SignJwsKeySourcesLastWins) {
  const pair_of_keys keys = fixture_pair(algorithm::HS256);
  int calls = 0;
  // 32 bytes is the right length for HS256, so without verify_with this answer is accepted
  // although it is no real HMAC.
  const jwt::signer wrong = fixed_signer(std::string(32, 'w'), calls);
  std::error_code ec;
  // The key comes last and replaces the signer, which is why the count stays at 0.
  const std::string by_key = jwt::sign_jws("p", ec, params::algorithm("HS256"),
                                           params::signer(wrong), params::key(keys.sign));
  EXPECT_FALSE(ec);
  EXPECT_EQ(calls, 0);
  const std::string by_signer = jwt::sign_jws("p", ec, params::algorithm("HS256"),
                                              params::key(keys.sign), params::signer(wrong));
  EXPECT_FALSE(ec);
  EXPECT_EQ(calls, 1);
  // The last segment is the signer's fixed answer in base64url, which proves that the signer, and
  // not the key, made this signature.
  EXPECT_EQ(by_signer.substr(by_signer.rfind('.') + 1), jwt_test::b64url(std::string(32, 'w')));
  // verify_with checks a key's signature as well as a signer's.
  EXPECT_EQ(jwt::sign_jws("p", ec, params::algorithm("HS256"), params::key(keys.sign),
                          params::verify_with(jwt::key::secret(std::string(32, 'x')))),
            "");
  // The key signs correctly, but the check uses another secret, so the HMACs differ and no JWS is
  // returned.
  EXPECT_EQ(ec, AlgorithmErrc::SignerOutputUnverified);
  EXPECT_FALSE(by_key.empty());
}
