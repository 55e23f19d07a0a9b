// The signers and jwt::key with the n-th allocation inside OpenSSL failing.
#include <jwt/algorithm.hpp>

#include <jwt/key.hpp>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/algorithm_keys.hpp"
#include "support/encoding.hpp"
#include "support/openssl_alloc_failure.hpp"
#include "support/openssl_helpers.hpp"
#include "support/test_keys.hpp"

using jwt::AlgorithmErrc;
using jwt::HMACSign;
using jwt::PEMSign;
using jwt::signing_result;
using jwt::string_view;
using jwt::verification_result;
namespace algo = jwt::algo;

using jwt_test::b64url;
using jwt_test::expect_error_queue_empty;
using jwt_test::read_key;
using jwt_test::unhex;

namespace {

// The text all signer cases below sign and verify. It lies in an unnamed namespace, so a constant
// of the same name in another source file does not clash with it.
const std::string kInput = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0";

} // namespace

// --- Allocation failures -------------------------------------------------------
//
// Each operation runs with the n-th allocation inside OpenSSL failing, for
// n = 0, 1, ... until it succeeds (support/openssl_alloc_failure.hpp): every
// run must give a documented result or throw MemoryAllocationException with
// one of the documented messages, and leave nothing behind (LeakSanitizer
// checks every path).

namespace {

using jwt_test::alloc_countdown;

// One operation to repeat under failing allocations. run is called once for each n, so it must not
// depend on what an earlier, interrupted run left behind.
struct injection_case {
  const char* what;
  // Runs the operation; returns whether it succeeded, and reports a result
  // that is neither the success nor the documented failure.
  std::function<bool()> run;
  std::set<std::string> messages; // the MemoryAllocationException messages allowed
  std::set<std::string> required; // ... of which these must occur
};

} // namespace

TEST(Signers, AllocationFailuresGiveTheirCodeOrTheNamedException) {
  // OpenSSL lets a program replace its allocator only before its first allocation. If that came
  // too late, no failure can be injected and the test is skipped instead of passing without having
  // tested anything.
  if (!jwt_test::failing_allocator_installed) {
    GTEST_SKIP() << "OpenSSL allocated before its allocator could be replaced";
  }
  const std::string ec_priv = read_key("ec256_private.pem");
  const std::string ec_pub = read_key("ec256_public.pem");
  const std::string rsa_priv = read_key("rsa2048_private.pem");
  const std::string rsa_pub = read_key("rsa2048_public.pem");
  // The reference signatures are made here, before the runs with failing allocations begin, so
  // that they are complete and can be compared with later results.
  const std::string es_seg = b64url(PEMSign<algo::ES256>::sign(ec_priv, kInput).first);
  // 64 bytes of value 1 have the right length, and r and s are within the range ECDSA allows. The
  // signature is merely wrong, so the check runs to its end and meets all the allocations on that
  // path.
  const std::string es_bad = b64url(std::string(64, '\x01'));
  const std::string rs_sig = PEMSign<algo::RS256>::sign(rsa_priv, kInput).first;
  const std::string hs_mac = HMACSign<algo::HS256>::sign("k", kInput).first;

  const std::string ed_priv = read_key("ed25519_private.pem");
  const std::string ed_sig = PEMSign<algo::EdDSA>::sign(ed_priv, kInput).first;
  const std::string ed448_pub = read_key("ed448_public.pem");
  const std::string ed448_seg =
      b64url(PEMSign<algo::Ed448>::sign(read_key("ed448_private.pem"), kInput).first);

  const std::string bio = "BIO_new_mem_buf failed";
  const std::string ctx = "EVP_MD_CTX_create failed";
  const std::string sig = "ECDSA_SIG_new failed";
  // Tells a full success, true with a clear code, from the one failure allowed, false with
  // VerificationErr. Any other pair, such as true together with an error, is reported as a test
  // failure.
  const auto verified = [](const verification_result& r) {
    if (r == verification_result(true, {})) {
      return true;
    }
    EXPECT_EQ(r, verification_result(false, AlgorithmErrc::VerificationErr));
    return false;
  };
  // The lambdas hold references to the strings above, which is sound because they run only within
  // this test.
  const injection_case cases[] = {
      {"ES256 verify",
       [&] { return verified(PEMSign<algo::ES256>::verify(ec_pub, kInput, es_seg)); },
       {bio, ctx, sig},
       {bio, ctx, sig}},
      {"ES256 verify of a wrong signature never passes",
       [&] {
         // This operation gives the same result with and without a failed allocation, so the
         // result cannot tell when to stop; the countdown has to. The point of the case is that a
         // failure in the middle of the check must not turn into an acceptance.
         EXPECT_EQ(PEMSign<algo::ES256>::verify(ec_pub, kInput, es_bad),
                   verification_result(false, AlgorithmErrc::VerificationErr));
         return alloc_countdown != 0; // done once no allocation failed
       },
       {bio, ctx, sig},
       {bio, ctx, sig}},
      {"RS256 verify",
       [&] { return verified(PEMSign<algo::RS256>::verify(rsa_pub, kInput, b64url(rs_sig))); },
       {bio, ctx},
       {bio, ctx}},
      {"RS256 sign",
       [&] {
         const signing_result r = PEMSign<algo::RS256>::sign(rsa_priv, kInput);
         if (!r.second) {
           // RS256 signatures are repeatable, so a run that reports success has to give exactly
           // the reference bytes. A signature damaged by a failed allocation would be noticed
           // here.
           EXPECT_EQ(r.first, rs_sig);
           return true;
         }
         EXPECT_EQ(r, signing_result(std::string(), AlgorithmErrc::SigningErr));
         return false;
       },
       {bio, ctx},
       {bio, ctx}},
      {"ES256 sign",
       [&] {
         const signing_result r = PEMSign<algo::ES256>::sign(ec_priv, kInput);
         if (!r.second) {
           // An ECDSA signature is different each time, so only its length can be checked: 32
           // bytes each for r and s.
           EXPECT_EQ(r.first.size(), 64U);
           return true;
         }
         EXPECT_EQ(r, signing_result(std::string(), AlgorithmErrc::SigningErr));
         return false;
       },
       {bio, ctx},
       {bio, ctx}},
      {"PS256 sign and verify",
       [&] {
         // The PSS salt is random, so there is no reference signature to compare with. The fresh
         // signature is verified in the same run instead, and the run counts as a success only
         // when both halves worked.
         const signing_result r = PEMSign<algo::PS256>::sign(rsa_priv, kInput);
         if (r.second) {
           EXPECT_EQ(r, signing_result(std::string(), AlgorithmErrc::SigningErr));
           return false;
         }
         EXPECT_EQ(r.first.size(), 256U);
         return verified(PEMSign<algo::PS256>::verify(rsa_pub, kInput, b64url(r.first)));
       },
       {bio, ctx},
       {bio, ctx}},
      {"EdDSA sign",
       [&] {
         const signing_result r = PEMSign<algo::EdDSA>::sign(ed_priv, kInput);
         if (!r.second) {
           EXPECT_EQ(r.first, ed_sig);
           return true;
         }
         EXPECT_EQ(r, signing_result(std::string(), AlgorithmErrc::SigningErr));
         return false;
       },
       {bio, ctx},
       {bio, ctx}},
      {"Ed448 verify",
       [&] { return verified(PEMSign<algo::Ed448>::verify(ed448_pub, kInput, ed448_seg)); },
       {bio, ctx},
       {bio, ctx}},
      {"HS256 sign and verify",
       [&] {
         const signing_result r = HMACSign<algo::HS256>::sign("k", kInput);
         // Verifies the reference MAC and not the one just made, so verify is exercised with good
         // input even when sign has failed. Neither call may throw here: the case allows no
         // exception message.
         const verification_result v = HMACSign<algo::HS256>::verify("k", kInput, b64url(hs_mac));
         if (r.second) {
           EXPECT_EQ(r, signing_result(std::string(), AlgorithmErrc::SigningErr));
         } else {
           EXPECT_EQ(r.first, hs_mac);
         }
         return verified(v) && !r.second;
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const jwt_test::allocation_failure_runs runs =
        jwt_test::run_with_allocation_failures(c.run, c.messages);
    // Shows that the operation still works once no allocation fails. Without this check, an
    // operation that fails every time with the documented code would pass.
    EXPECT_TRUE(runs.succeeded);
    // Each required message must have been thrown at least once. That proves the failures did
    // reach those allocations, which the set of allowed messages cannot show.
    for (const auto& m : c.required) {
      EXPECT_EQ(runs.thrown.count(m), 1U) << "never thrown: " << m;
    }
  }
}

// --- jwt::key -------------------------------------------------------------------
// The same runs for the parsed key's factories, sign and verify.

namespace {

using jwt::algorithm;
using jwt::key;

// Needs a name of its own: unnamed namespaces within one source file are the same namespace, so a
// second kInput would be a redefinition.
const std::string kKeyInput = "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ0ZXN0In0";

} // namespace

TEST(Key, AllocationFailuresGiveTheirCodeOrTheNamedException) {
  if (!jwt_test::failing_allocator_installed) {
    GTEST_SKIP() << "OpenSSL allocated before its allocator could be replaced";
  }
  const std::string rsa_priv = read_key("rsa2048_private.pem");
  const std::string ec_pub = read_key("ec256_public.pem");
  // The references come from the text-key signers, so the comparisons below also show that
  // jwt::key gives the same RS256 and HS384 bytes for the same key.
  const std::string rs_sig = jwt::PEMSign<algo::RS256>::sign(rsa_priv, kKeyInput).first;
  const std::string es_seg =
      b64url(jwt::PEMSign<algo::ES256>::sign(read_key("ec256_private.pem"), kKeyInput).first);
  const std::string hs_mac = jwt::HMACSign<algo::HS384>::sign("k", kKeyInput).first;

  const struct {
    const char* what;
    std::function<bool()> run; // true once the whole operation succeeded
    // Both the messages allowed and those that must occur, unlike injection_case, which keeps two
    // sets; the check at the end compares for equality.
    std::set<std::string> messages;
  } cases[] = {
      {"private_pem, then RS256 sign",
       [&] {
         std::error_code ec;
         const key k = key::private_pem(rsa_priv, ec);
         // Reading the key can fail on its own. The code must then be the signing one and the key
         // empty, and the run stops here because there is nothing to sign with.
         if (ec) {
           EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
           EXPECT_TRUE(k.empty());
           return false;
         }
         const signing_result r = k.sign(algorithm::RS256, kKeyInput);
         if (r.second) {
           EXPECT_EQ(r, signing_result(std::string(), AlgorithmErrc::SigningErr));
           return false;
         }
         EXPECT_EQ(r.first, rs_sig);
         return true;
       },
       {"BIO_new_mem_buf failed", "EVP_MD_CTX_create failed"}},
      {"public_pem, then ES256 verify",
       [&] {
         std::error_code ec;
         const key k = key::public_pem(ec_pub, ec);
         // A public key that cannot be read gives VerificationErr, where private_pem gives
         // SigningErr: the code follows the use the key was meant for.
         if (ec) {
           EXPECT_EQ(ec, AlgorithmErrc::VerificationErr);
           return false;
         }
         const verification_result r = k.verify(algorithm::ES256, kKeyInput, es_seg);
         if (r.first) {
           EXPECT_FALSE(r.second);
           return true;
         }
         EXPECT_EQ(r.second, AlgorithmErrc::VerificationErr);
         return false;
       },
       {"BIO_new_mem_buf failed", "EVP_MD_CTX_create failed", "ECDSA_SIG_new failed"}},
      {"secret, then HS384 sign and verify",
       [&] {
         const key k = key::secret("k");
         // Both operations run on the same key even if the first one fails, so a failed sign must
         // not harm the verify that follows. In contrast to the HMACSign case above, the message
         // listed for this one has to be thrown.
         const signing_result s = k.sign(algorithm::HS384, kKeyInput);
         const verification_result v = k.verify(algorithm::HS384, kKeyInput, b64url(hs_mac));
         if (s.second) {
           EXPECT_EQ(s, signing_result(std::string(), AlgorithmErrc::SigningErr));
         } else {
           EXPECT_EQ(s.first, hs_mac);
         }
         if (!v.first) {
           EXPECT_EQ(v.second, AlgorithmErrc::VerificationErr);
         }
         // A success needs both halves. If only one were asked for, the runs could end before the
         // allocations of the other had been made to fail.
         return !s.second && v.first;
       },
       {"EVP_MD_CTX_create failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const jwt_test::allocation_failure_runs runs =
        jwt_test::run_with_allocation_failures(c.run, c.messages);
    EXPECT_TRUE(runs.succeeded);
    // Equality works both ways: a listed message that never occurs fails the test, and so does one
    // that is thrown but not listed.
    EXPECT_EQ(runs.thrown, c.messages);
  }
}
