// ECDSA signatures in their JOSE form: malformed and twin signatures, leading
// zero bytes, keys on another curve, and the ECDSA_SIG accessors.
#include <jwt/algorithm.hpp>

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

using sign_fn = signing_result (*)(string_view, string_view);
using verify_fn = verification_result (*)(string_view, string_view, string_view);

const std::string kInput = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0";

} // namespace

// --- ECDSA signature form -----------------------------------------------------

namespace {

struct ec_row {
  std::string name;
  verify_fn verify;
  sign_fn sign;
  std::string priv;
  std::string pub;
  std::size_t width;
  const char* order_hex; // n of the curve
};

// The curves of the ECDSA rows: the width of r and s and the group order.
const struct {
  int nid;
  std::size_t width;
  const char* order_hex;
} kCurveData[] = {
    {NID_X9_62_prime256v1, 32, "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"},
    {NID_secp384r1, 48,
     "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf"
     "581a0db248b0a77aecec196accc52973"},
    {NID_secp521r1, 66,
     "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409"},
    {NID_secp256k1, 32, "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"},
};

// Every ECDSA algorithm of the table on its own curve.
const std::vector<ec_row>& curves() {
  static const std::vector<ec_row> made = [] {
    std::vector<ec_row> rows;
    for (const jwt::algorithm_info& info : jwt::signing_algorithms()) {
      if (info.family != jwt::alg_family::ecdsa) {
        continue;
      }
      const jwt::detail::text_signer* signer = jwt::detail::text_signer_for(info.alg);
      const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(info.alg);
      for (const auto& c : kCurveData) {
        if (c.nid == info.curve_nid) {
          rows.push_back({std::string(info.name) + " on " + info.curve_name, signer->verify,
                          signer->sign, keys.sign, keys.verify, c.width, c.order_hex});
        }
      }
    }
    EXPECT_EQ(rows.size(), 4u) << "an ECDSA row whose curve has no data here";
    return rows;
  }();
  return made;
}

std::string left_pad(const std::string& bytes, std::size_t width) {
  return std::string(width - bytes.size(), '\0') + bytes;
}

} // namespace

TEST(Ecdsa, MalformedSignaturesAreRefused) {
  for (const auto& c : curves()) {
    SCOPED_TRACE(c.name);
    const std::string& pub = c.pub;
    const std::string good = c.sign(c.priv, kInput).first;
    ASSERT_EQ(good.size(), 2 * c.width);
    const std::string n = left_pad(unhex(c.order_hex), c.width);

    // The DER form of the same signature, as OpenSSL makes it.
    const jwt::pkey_ptr key =
        jwt::detail::read_pem_key(c.priv, jwt::detail::key_use::sign, EVP_PKEY_EC);
    std::string der = good;
    ASSERT_TRUE(jwt::detail::fixed_to_der(key.get(), der));

    const struct {
      const char* what;
      std::string sig;
    } cases[] = {
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte long", good + '\0'},
        {"empty", ""},
        {"DER form", der},
        {"r = s = 0 (psychic signature)", std::string(2 * c.width, '\0')},
        {"r = s = n", n + n},
        {"r = 0", std::string(c.width, '\0') + good.substr(c.width)},
        {"s = n", good.substr(0, c.width) + n},
        {"halves swapped", good.substr(c.width) + good.substr(0, c.width)},
        {"all bits set", std::string(2 * c.width, '\xff')},
    };
    for (const auto& m : cases) {
      SCOPED_TRACE(m.what);
      EXPECT_EQ(c.verify(pub, kInput, b64url(m.sig)),
                verification_result(false, AlgorithmErrc::VerificationErr));
      expect_error_queue_empty();
    }
  }
}

// (r, s) and (r, n - s) both verify: there is no low-s rule, so the text of
// an ECDSA token is not the only valid one for its header and claims (the
// README says to key replay caches on "jti", not on the token text).
TEST(Ecdsa, TheTwinSignatureVerifiesToo) {
  for (const auto& c : curves()) {
    SCOPED_TRACE(c.name);
    const std::string& pub = c.pub;
    const std::string sig = c.sign(c.priv, kInput).first;
    ASSERT_EQ(sig.size(), 2 * c.width);
    const std::string n = left_pad(unhex(c.order_hex), c.width);
    // n - s, big-endian, over the fixed width (0 < s < n, so no borrow is left).
    std::string twin_s(c.width, '\0');
    int borrow = 0;
    for (std::size_t i = c.width; i-- > 0;) {
      int d =
          static_cast<unsigned char>(n[i]) - static_cast<unsigned char>(sig[c.width + i]) - borrow;
      borrow = d < 0 ? 1 : 0;
      twin_s[i] = static_cast<char>(d + 256 * borrow);
    }
    ASSERT_EQ(borrow, 0);
    const std::string twin = sig.substr(0, c.width) + twin_s;
    ASSERT_NE(twin, sig);
    EXPECT_EQ(c.verify(pub, kInput, b64url(sig)), verification_result(true, {}));
    EXPECT_EQ(c.verify(pub, kInput, b64url(twin)), verification_result(true, {}));
  }
}

// A number shorter than the width is right-aligned behind zero bytes, and the
// signature still verifies. About 1 in 128 signatures has such an r or s.
TEST(Ecdsa, LeadingZeroBytesAreKeptAndVerify) {
  const std::string priv = read_key("ec256_private.pem");
  const std::string pub = read_key("ec256_public.pem");
  std::error_code ec;
  const jwt::detail::pkey_ptr key(PEMSign<algo::ES256>::load_key(priv, ec));
  bool short_r = false;
  bool short_s = false;
  for (int i = 0; i < 5000 && !(short_r && short_s); ++i) {
    const std::string sig = PEMSign<algo::ES256>::sign(priv, kInput).first;
    ASSERT_EQ(sig.size(), 64U);
    const bool r0 = sig[0] == '\0';
    const bool s0 = sig[32] == '\0';
    if ((r0 && !short_r) || (s0 && !short_s)) {
      SCOPED_TRACE(r0 ? "r with a leading zero byte" : "s with a leading zero byte");
      short_r = short_r || r0;
      short_s = short_s || s0;
      EXPECT_EQ(PEMSign<algo::ES256>::verify(pub, kInput, b64url(sig)),
                verification_result(true, {}));
      // r || s -> DER -> r || s gives the same bytes; the DER numbers are shorter.
      std::string der = sig;
      ASSERT_TRUE(jwt::detail::fixed_to_der(key.get(), der));
      EXPECT_EQ(PEMSign<algo::ES256>::public_key_ser(key.get(), der, ec), sig);
      EXPECT_FALSE(ec);
    }
  }
  EXPECT_TRUE(short_r);
  EXPECT_TRUE(short_s);
}

// Each ES* algorithm is bound to its curve (RFC 7518 section 3.4): a key on
// another curve is refused with InvalidKeyErr when signing and when
// verifying, whatever the segment, where the width used to follow the key's
// curve (ES512 made 64-byte signatures with a P-256 key).
TEST(Ecdsa, KeysOnAnotherCurveAreRefused) {
  const struct {
    const char* what;
    sign_fn sign;
    verify_fn verify;
    const char* priv;
    const char* pub;
  } cases[] = {
      {"ES256 with a P-384 key", &PEMSign<algo::ES256>::sign, &PEMSign<algo::ES256>::verify,
       "ec384_private.pem", "ec384_public.pem"},
      {"ES512 with a P-256 key", &PEMSign<algo::ES512>::sign, &PEMSign<algo::ES512>::verify,
       "ec256_private.pem", "ec256_public.pem"},
      {"ES384 with a P-521 key", &PEMSign<algo::ES384>::sign, &PEMSign<algo::ES384>::verify,
       "ec521_private.pem", "ec521_public.pem"},
      {"ES256 with a secp256k1 key", &PEMSign<algo::ES256>::sign, &PEMSign<algo::ES256>::verify,
       "secp256k1_private.pem", "secp256k1_public.pem"},
      {"ES256 with a brainpoolP256r1 key", &PEMSign<algo::ES256>::sign,
       &PEMSign<algo::ES256>::verify, "brainpoolp256r1_private.pem", "brainpoolp256r1_public.pem"},
      {"ES256K with a P-256 key", &PEMSign<algo::ES256K>::sign, &PEMSign<algo::ES256K>::verify,
       "ec256_private.pem", "ec256_public.pem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.sign(read_key(c.priv), kInput),
              signing_result(std::string(), AlgorithmErrc::InvalidKeyErr));
    for (const std::string& segment :
         {std::string(), std::string(86, 'A'), std::string(176, 'A')}) {
      EXPECT_EQ(c.verify(read_key(c.pub), kInput, segment),
                verification_result(false, AlgorithmErrc::InvalidKeyErr));
    }
    expect_error_queue_empty();
  }
}

TEST(Ecdsa, SignatureAccessorsForwardToOpenSSL) {
  using ES = PEMSign<algo::ES384>;
  const jwt::detail::ec_sig_ptr sig(ECDSA_SIG_new());
  ASSERT_TRUE(sig);
  BIGNUM* r = BN_new();
  BIGNUM* s = BN_new();
  ASSERT_TRUE(r != nullptr && s != nullptr);
  BN_set_word(r, 7);
  BN_set_word(s, 9);
  ASSERT_EQ(ES::ECDSA_SIG_set0(sig.get(), r, s), 1); // sig owns both now

  const jwt::detail::bn_ptr other(BN_new());
  EXPECT_EQ(ES::ECDSA_SIG_set0(sig.get(), other.get(), nullptr), 0);
  EXPECT_EQ(ES::ECDSA_SIG_set0(sig.get(), nullptr, other.get()), 0);

  const BIGNUM* got_r = nullptr;
  const BIGNUM* got_s = nullptr;
  ES::ECDSA_SIG_get0(sig.get(), &got_r, &got_s);
  EXPECT_EQ(got_r, r);
  EXPECT_EQ(got_s, s);
  got_r = nullptr;
  ES::ECDSA_SIG_get0(sig.get(), &got_r, nullptr);
  EXPECT_EQ(got_r, r);
  ES::ECDSA_SIG_get0(sig.get(), nullptr, &got_s);
  EXPECT_EQ(got_s, s);
}
