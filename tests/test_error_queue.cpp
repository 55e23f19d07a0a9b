// The caller's OpenSSL error queue across the library's first use in a
// process: an entry the caller queued before reading a key, signing and
// verifying is still there afterwards, alone, whatever the road and whether
// the read succeeds. The one-time initialisers (fetched digests, curve
// templates, OpenSSL's own first-use set-up) run inside the first call, so
// CMake runs every case in a process of its own (gtest_discover_tests); the
// whole program run at once checks the same with them made.
#include <jwt/jwt.hpp>

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"
#include "support/test_keys.hpp"

namespace params = jwt::params;
using jwt::algorithm;
using jwt::key;
using jwt::string_view;

namespace {

// --- The caller's entry ------------------------------------------------------

constexpr int caller_reason = 42;
constexpr char caller_data[] = "queued by the caller";

void queue_caller_entry() {
  ERR_raise_data(ERR_LIB_USER, caller_reason, "%s", caller_data);
}

/// caller_entry_alone empties the queue and tells whether it held exactly the
/// caller's entry; it queues the entry again for the next step.
::testing::AssertionResult caller_entry_alone() {
  const char* data = nullptr;
  int flags = 0;
  const unsigned long first = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
  const bool ours = ERR_GET_LIB(first) == ERR_LIB_USER && ERR_GET_REASON(first) == caller_reason &&
                    (flags & ERR_TXT_STRING) != 0 && data != nullptr &&
                    std::strcmp(data, caller_data) == 0;
  std::string others;
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    others += std::string(" [") + text + "]";
  }
  queue_caller_entry();
  if (ours && others.empty()) {
    return ::testing::AssertionSuccess();
  }
  char text[256];
  ERR_error_string_n(first, text, sizeof text);
  return ::testing::AssertionFailure()
         << "the queue holds " << (first == 0 ? "nothing" : text)
         << (ours ? " (the caller's entry)" : " instead of the caller's entry") << " and"
         << (others.empty() ? " nothing else" : others);
}

// --- Keys --------------------------------------------------------------------

using sign_fn = jwt::signing_result (*)(string_view, string_view);
using verify_fn = jwt::verification_result (*)(string_view, string_view, string_view);

/// key_row is a kind of key: the algorithm it signs with, its text-path signer
/// and its private JWK (the fixture pair of tests/keys as JWK).
struct key_row {
  const char* name;
  algorithm alg;
  sign_fn text_sign;
  verify_fn text_verify;
  const char* private_jwk;
};

const key_row key_rows[] = {
    {"ES256", algorithm::ES256, &jwt::PEMSign<jwt::algo::ES256>::sign,
     &jwt::PEMSign<jwt::algo::ES256>::verify,
     R"({"kty":"EC","crv":"P-256","d":"jaV2rKmZmnYfEbj6MzYE0r7BwQv2DhTLjtfuZ3z891c",)"
     R"("x":"JplQSxrrj_vSX7K42EJOR8swVea2iVzfd7hyVQwimts",)"
     R"("y":"jvscQqCeonk4gdeEO4NUf7xfGlPmXl9IjtsqMGvIEYk"})"},
    {"ES256K", algorithm::ES256K, &jwt::PEMSign<jwt::algo::ES256K>::sign,
     &jwt::PEMSign<jwt::algo::ES256K>::verify,
     R"({"kty":"EC","crv":"secp256k1","d":"_SrvigD1NkVqjMop34KminKUenJwb6ORNYxQ86BxUZE",)"
     R"("x":"757g02C-frw8HGE9l3dDShfKNHZDoIZnsrTxBe-cPQE",)"
     R"("y":"shDW29TMyV5xyEN0bTWKlOk2dg2RiZ0BM7qu-VBhIAM"})"},
    {"EdDSA", algorithm::EdDSA, &jwt::PEMSign<jwt::algo::EdDSA>::sign,
     &jwt::PEMSign<jwt::algo::EdDSA>::verify,
     R"({"kty":"OKP","crv":"Ed25519","d":"jcf5PL2ytleR9bwoooPxyOu-OjzY1TPOKY39eGRTL8o",)"
     R"("x":"Wwx11CLskQSt1KD4Q8W1umox9uhpSCMwULsJHCV8lMM"})"},
    {"RS256", algorithm::RS256, &jwt::PEMSign<jwt::algo::RS256>::sign,
     &jwt::PEMSign<jwt::algo::RS256>::verify,
     R"({"kty":"RSA","e":"AQAB",)"
     R"("n":"1YL9qEk_0vz0srVjJDshcqDBd5ajg0yiHaVLOg4dWv6CsfTKWtz8vdJUW9BwC6Q1Z6UHVZNChMuGgSltuCKwi88M)"
     R"(c1C58v4Juok9D88yTYwRut_hLhEl4TWjGmuzI4fhT3l17Q_oAz0ePUWhg7ZUyx8UnnaPjEoR8YA6IAbjYvo6ZnT9I7_x)"
     R"(VOBhpL8v7CIQyeWMzu4cV-Roly1HRfphWFVNY7b6XfDVHiIPZ6o7qhs8Y2nJVw2k_UAHR5JqUqLubNV9J0z5p01VtLzY)"
     R"(pzSGL-h96Z4kIuLrqq1bR-tfa3nxvJvM1M7mT3qcHFPaG4FvjxFiPmVTxs2OfcgoWPnV0Q",)"
     R"("d":"Aycex0YjoOI228-1YdLUtNxeVv18tyLhzvXCpV4RfWc-N1IBzfMu8T-imsN6cBWR61Ciydb1l7_ooc4ijmJGwJ3D)"
     R"(VY2W3Vl2e9BsfCgHWmFL3rpRGSzMJiX0XV7DQ65NO67zuJcwSiH0KRv23VrLKD-yfn-KMZxjZPFLim8Hmw3HcerBqx3T)"
     R"(ian25dTsz-6fRBw1cLZw8lwWtXeyzf_r6PtssM1kv2_uRpM9MgUWAIhno6Tdmtynury29ke1At2YrqP-aux0DPEEcfLG)"
     R"(rvmtR3pVEifLjbih4KilvvlyEO4qrgBYTK_DZxt2Naj9TaIlIcU3mtEyZIo35xr4uwV0pQ",)"
     R"("p":"_4BT72XRAOISjsML0lu1N1tQUwliWi4-05C2r7-KTMG2MgtLSLeKSKhHQlUywYwDr3kobC1rdFfvkas_il8xkZw8)"
     R"(jIHWmj2JSEVfKE1h9r7wEQxKPep00LVzNqUyFOCNj4hCseJq4eLYnA06DQxvhqUXgdNB7SF3jzFZNxt1HsU",)"
     R"("q":"1e2uW1lptP9m1rSDP7W9z0CPqDv0eHov6ezDGgTS6BtC8CqzXl4R-YMC30GccH8zFRHNKz0B_gQ6yANyNfhwwTU0)"
     R"(eAq-7VynUJGhX7wRDfp_QdC7V4BmRodOzT3z8LN3oVEb_C_PuVTtTsp36usbfroix5wQGc2U1qxs3pe9i50",)"
     R"("dp":"1dRQasqLYHHTlicmfabCwtFpKBVyeoa5jdZPDkb_N73m_Xr2RqVU1fn_qUQkdlb3vqNncSGSDIyLsx3ez69bjMF0)"
     R"(6yK-t9dITXPBb7lTg23I_HuMpsTRftpc0h7vCwnjb3xaVQVo7iMrpW5sZv9BVy5TvhNP2WVo6i4ivDv-iQE",)"
     R"("dq":"ZmBXV2oDt1WeXlOGl_-edUddOFJw3RMESPtAJvx1_hPFxe95ZUi5a2GyByt79S46QPQC7pVElc5qXvufNYrOUvfm)"
     R"(QyhJVIhJnboDsy_qLXlaWyHL9cUBrPDl2jyyt9b7Ah0xuk8bJoMpCdLE7oxS3SOwrzvVTLPgbZeYhjGxyNU",)"
     R"("qi":"HrJdVkh9Lfw01xxVPXLH2ZWPsDvrqBDDXiHcAUlQY4jjRfhtP8gK99rckMP50DZHWLNSz8B3NX7pU8otQvIp-qOf)"
     R"(fGWQ86zLf-dr6OuO5K-e0OXShPdWV8aZn0HZfix6GRLhKZNoS1MFr6rXhOathBrZNbIEmBoFw1syQ5cVtKE"})"},
    // The secret of jwt_test::fixture_keys(HS256) as an "oct" JWK.
    {"HS256", algorithm::HS256, &jwt::HMACSign<jwt::algo::HS256>::sign,
     &jwt::HMACSign<jwt::algo::HS256>::verify,
     R"({"kty":"oct","k":"YSBzaGFyZWQgc2VjcmV0IG9mIHRoaXJ0eS10d28gYnk"})"},
};

/// public_jwk is a private JWK without its private members.
std::string public_jwk(const char* private_jwk) {
  nlohmann::json jwk = nlohmann::json::parse(private_jwk);
  for (const char* member : {"d", "p", "q", "dp", "dq", "qi"}) {
    jwk.erase(member);
  }
  return jwk.dump();
}

/// damaged changes one character of the last Base64 line of a PEM text: in an
/// EC key it falls in the point's y, which is then off the curve.
std::string damaged(std::string pem) {
  const std::size_t end = pem.rfind("\n-----END");
  char& c = pem[pem.rfind('\n', end - 1) + 8];
  c = c == 'A' ? 'B' : 'A';
  return pem;
}

// --- Roads -------------------------------------------------------------------

constexpr char signing_input[] = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJhbGljZSJ9";

/// sign_and_verify signs with `signer`, verifies the signature with `verifier`
/// and refuses an altered one, checking the queue after each step; gives the
/// code of the first step that failed.
template <typename Signer, typename Verifier>
std::error_code sign_and_verify(Signer&& signer, Verifier&& verifier) {
  const jwt::signing_result sig = signer(signing_input);
  EXPECT_TRUE(caller_entry_alone()) << "after signing";
  if (sig.second) {
    return sig.second;
  }
  const jwt::verification_result good = verifier(signing_input, jwt_test::b64url(sig.first));
  EXPECT_TRUE(caller_entry_alone()) << "after verifying";
  if (good.second) {
    return good.second;
  }
  EXPECT_TRUE(good.first);
  const std::string altered = jwt_test::b64url(std::string(sig.first.size(), '\x5a'));
  EXPECT_FALSE(verifier(signing_input, altered).first);
  EXPECT_TRUE(caller_entry_alone()) << "after refusing an altered signature";
  return {};
}

/// road is one way from key text to signatures: it reads the keys of a row
/// (`keys` holds its texts from tests/keys), signs and verifies, and gives the
/// code of the first step that failed.
struct road {
  const char* name;
  std::error_code (*run)(const key_row& row, const jwt_test::algorithm_keys& keys);
};

const road roads[] = {
    {"text",
     [](const key_row& row, const jwt_test::algorithm_keys& keys) {
       return sign_and_verify(
           [&](string_view in) { return row.text_sign(keys.sign, in); },
           [&](string_view in, string_view seg) { return row.text_verify(keys.verify, in, seg); });
     }},
    {"token",
     [](const key_row&, const jwt_test::algorithm_keys& keys) {
       std::error_code ec;
       const jwt::jwt_object obj{params::algorithm(keys.name), params::secret(keys.sign),
                                 params::payload({{"sub", "alice"}})};
       const std::string token = obj.signature(ec);
       EXPECT_TRUE(caller_entry_alone()) << "after signing";
       if (ec) {
         return ec;
       }
       jwt::decode(token, params::algorithms({keys.name}), ec, params::secret(keys.verify));
       EXPECT_TRUE(caller_entry_alone()) << "after decoding";
       if (ec) {
         return ec;
       }
       std::error_code altered;
       jwt::decode(token.substr(0, token.rfind('.') + 1) + "AAAA", params::algorithms({keys.name}),
                   altered, params::secret(keys.verify));
       EXPECT_TRUE(altered);
       EXPECT_TRUE(caller_entry_alone()) << "after refusing an altered token";
       return ec;
     }},
    {"pem_key",
     [](const key_row& row, const jwt_test::algorithm_keys& keys) {
       std::error_code ec;
       const bool hmac = row.alg == algorithm::HS256;
       const key priv = hmac ? key::secret(keys.sign) : key::private_pem(keys.sign, ec);
       EXPECT_TRUE(caller_entry_alone()) << "after reading the private key";
       if (ec) {
         return ec;
       }
       const key pub = hmac ? key::secret(keys.verify) : key::public_pem(keys.verify, ec);
       EXPECT_TRUE(caller_entry_alone()) << "after reading the public key";
       if (ec) {
         return ec;
       }
       return sign_and_verify(
           [&](string_view in) { return priv.sign(row.alg, in); },
           [&](string_view in, string_view seg) { return pub.verify(row.alg, in, seg); });
     }},
    {"jwk",
     [](const key_row& row, const jwt_test::algorithm_keys&) {
       std::error_code ec;
       const key priv = key::from_jwk(row.private_jwk, ec);
       EXPECT_TRUE(caller_entry_alone()) << "after reading the private JWK";
       if (ec) {
         return ec;
       }
       const key pub = key::from_jwk(public_jwk(row.private_jwk), ec);
       EXPECT_TRUE(caller_entry_alone()) << "after reading the public JWK";
       if (ec) {
         return ec;
       }
       return sign_and_verify(
           [&](string_view in) { return priv.sign(row.alg, in); },
           [&](string_view in, string_view seg) { return pub.verify(row.alg, in, seg); });
     }},
};

struct first_use_case {
  const key_row* row;
  const road* way;
};

std::vector<first_use_case> first_use_cases() {
  std::vector<first_use_case> cases;
  for (const key_row& row : key_rows) {
    for (const road& way : roads) {
      cases.push_back({&row, &way});
    }
  }
  return cases;
}

std::string first_use_name(const ::testing::TestParamInfo<first_use_case>& info) {
  return std::string(info.param.row->name) + "_" + info.param.way->name;
}

class FirstUse : public ::testing::TestWithParam<first_use_case> {};

TEST_P(FirstUse, KeepsTheCallersEntry) {
  const first_use_case& c = GetParam();
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(c.row->alg);
  queue_caller_entry();
  const std::error_code ec = c.way->run(*c.row, keys);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_TRUE(caller_entry_alone()) << "at the end";
  ERR_clear_error();
}

INSTANTIATE_TEST_SUITE_P(ErrorQueue, FirstUse, ::testing::ValuesIn(first_use_cases()),
                         first_use_name);

// The same roads when OpenSSL offers none of the algorithms: tests/CMakeLists.txt
// runs these cases a second time with OPENSSL_CONF naming a configuration that
// loads the base provider only (and sets JWT_TEST_BASE_PROVIDER_ONLY). Then the
// one-time digest fetches and curve templates fail inside the first call and
// push their reasons; every road fails (an error code, or
// MemoryAllocationException where OpenSSL cannot make an object), and none of
// those reasons may stay.
class WithoutAlgorithms : public ::testing::TestWithParam<first_use_case> {};

TEST_P(WithoutAlgorithms, FailsAndKeepsTheCallersEntry) {
  if (std::getenv("JWT_TEST_BASE_PROVIDER_ONLY") == nullptr) {
    GTEST_SKIP() << "needs OpenSSL with the base provider only";
  }
  const first_use_case& c = GetParam();
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(c.row->alg);
  queue_caller_entry();
  bool failed = false;
  try {
    failed = static_cast<bool>(c.way->run(*c.row, keys));
  } catch (const jwt::MemoryAllocationException&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(caller_entry_alone()) << "at the end";
  ERR_clear_error();
}

INSTANTIATE_TEST_SUITE_P(ErrorQueue, WithoutAlgorithms, ::testing::ValuesIn(first_use_cases()),
                         first_use_name);

// --- Failing reads -------------------------------------------------------------

/// bad_key is key text that does not read as an ES256 key, in each form.
struct bad_key {
  const char* name;
  std::string private_pem;
  std::string public_pem;
  std::string jwk;
};

std::vector<bad_key> bad_keys() {
  const std::string ec_jwk = key_rows[0].private_jwk;
  std::string off_curve_jwk = public_jwk(ec_jwk.c_str());
  const std::size_t x = off_curve_jwk.find(R"("x":")") + 10;
  off_curve_jwk[x] = off_curve_jwk[x] == 'A' ? 'B' : 'A';
  return {
      {"not_a_key", "not a key", "not a key", "not a key"},
      // Armour around bytes that are no DER: OpenSSL's decoders fail.
      {"bad_armour", "-----BEGIN PRIVATE KEY-----\nMIIBIjANBgkq\n-----END PRIVATE KEY-----\n",
       "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkq\n-----END PUBLIC KEY-----\n",
       R"({"kty":"RSA","n":"AQAB","e":"AQAB"})"},
      {"off_curve", damaged(jwt_test::read_key("ec256_private.pem")),
       damaged(jwt_test::read_key("ec256_public.pem")), off_curve_jwk},
  };
}

/// A token of ES256 with a signature of the right length.
const std::string es256_token = std::string("eyJhbGciOiJFUzI1NiIsInR5cCI6IkpXVCJ9.e30.") +
                                jwt_test::b64url(std::string(64, '\x01'));

/// failing_read is one road of reading a bad key; every read must fail.
struct failing_read {
  const char* name;
  void (*run)(const bad_key& bad);
};

const failing_read failing_reads[] = {
    {"text",
     [](const bad_key& bad) {
       using signer = jwt::PEMSign<jwt::algo::ES256>;
       EXPECT_TRUE(signer::sign(bad.private_pem, signing_input).second);
       EXPECT_TRUE(caller_entry_alone()) << "after signing";
       EXPECT_EQ(signer::verify(bad.public_pem, signing_input, "AAAA").first, false);
     }},
    {"token",
     [](const bad_key& bad) {
       std::error_code ec;
       const jwt::jwt_object obj{params::algorithm("ES256"), params::secret(bad.private_pem)};
       EXPECT_EQ(obj.signature(ec), "");
       EXPECT_TRUE(ec);
       EXPECT_TRUE(caller_entry_alone()) << "after signing";
       jwt::decode(es256_token, params::algorithms({"ES256"}), ec, params::secret(bad.public_pem));
       EXPECT_TRUE(ec);
     }},
    {"pem_key",
     [](const bad_key& bad) {
       std::error_code ec;
       EXPECT_TRUE(key::private_pem(bad.private_pem, ec).empty());
       EXPECT_TRUE(ec);
       EXPECT_TRUE(caller_entry_alone()) << "after reading the private key";
       EXPECT_TRUE(key::public_pem(bad.public_pem, ec).empty());
       EXPECT_TRUE(ec);
     }},
    {"jwk",
     [](const bad_key& bad) {
       std::error_code ec;
       EXPECT_TRUE(key::from_jwk(bad.jwk, ec).empty());
       EXPECT_TRUE(ec);
     }},
};

struct failing_case {
  const failing_read* way;
  bad_key bad;
};

std::vector<failing_case> failing_cases() {
  std::vector<failing_case> cases;
  for (const failing_read& way : failing_reads) {
    for (const bad_key& bad : bad_keys()) {
      cases.push_back({&way, bad});
    }
  }
  return cases;
}

class FailingRead : public ::testing::TestWithParam<failing_case> {};

TEST_P(FailingRead, KeepsTheCallersEntryAndNoOther) {
  const failing_case& c = GetParam();
  queue_caller_entry();
  c.way->run(c.bad);
  EXPECT_TRUE(caller_entry_alone()) << "at the end";
  ERR_clear_error();
}

INSTANTIATE_TEST_SUITE_P(ErrorQueue, FailingRead, ::testing::ValuesIn(failing_cases()),
                         [](const ::testing::TestParamInfo<failing_case>& info) {
                           return std::string(info.param.way->name) + "_" + info.param.bad.name;
                         });

} // namespace
