// ECDH-ES: ephemeral keys and their epk on every curve, the epk of a header
// read back (each refusal a row), the agreement and its refusals, and the
// Concat KDF, against RFC 7518 appendix C, RFC 8037 appendix A.6 and values
// from an independent Concat KDF.
#include <jwt/impl/jwe_ecdh.ipp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <openssl/err.h>

#include <functional>
#include <set>
#include <string>

#include "support/encoding.hpp"
#include "support/jwe_asym_keys.hpp"
#include "support/openssl_alloc_failure.hpp"

using jwt::pkey_ptr;
using jwt::detail::concat_kdf;
using jwt::detail::ecdh_agree;
using jwt::detail::ecdh_epk_from_jwk;
using jwt::detail::ecdh_epk_jwk;
using jwt::detail::ecdh_epk_text;
using jwt::detail::ecdh_generate_ephemeral;
using jwt_test::b64url;
using jwt_test::b64url_decode;
using jwt_test::caller_entry_alone;
using jwt_test::curve_row;
using jwt_test::generate;
using jwt_test::public_half;
using jwt_test::queue_caller_entry;
using jwt_test::unhex;
using nlohmann::json;

namespace {

/// ec_key_pair builds a P-256 key pair from the Base64URL members of its JWK.
pkey_ptr ec_key_pair(const std::string& d, const std::string& x, const std::string& y) {
  return jwt_test::ec_private_pkey("P-256", b64url_decode(d),
                                   "\x04" + b64url_decode(x) + b64url_decode(y));
}

// RFC 7518 appendix C: Alice's ephemeral key pair and Bob's public key.
const char alice_d[] = "0_NxaRPUMQoAJt50Gz8YiTr8gRTwyEaCumd-MToTmIo";
const char alice_x[] = "gI0GAILBdu7T53akrFmMyGcsF3n5dO7MmwNBHKW5SV0";
const char alice_y[] = "SLW_xSffzlPWrHEVI30DHM_4egVwt3NQqeUD7nMFpps";
const json bob_public = {{"kty", "EC"},
                         {"crv", "P-256"},
                         {"x", "weNJy2HscCSM6AEDTDg04biOvhFhyyWvOHQfeF_PxMQ"},
                         {"y", "e8lnCO-AlStT-NJVX-crhB7QRYhiix03illJOVAOyck"}};

} // namespace

// On every curve: the ephemeral key is on the recipient's curve, its epk has
// the members in order at full width, reads back, and both sides agree.
TEST(EcdhEs, EphemeralKeyRoundTripsOnEveryCurve) {
  for (const curve_row& c : jwt_test::ecdh_curve_rows) {
    SCOPED_TRACE(c.crv);
    const pkey_ptr recipient = generate(c);
    const pkey_ptr recipient_public = public_half(recipient.get());
    const pkey_ptr eph = ecdh_generate_ephemeral(recipient_public.get());
    ASSERT_TRUE(eph);
    const json jwk = ecdh_epk_jwk(eph.get());
    const std::string text = ecdh_epk_text(eph.get());
    const bool ec = c.group != nullptr;
    const std::string expected_text =
        std::string(R"({"kty":")") + (ec ? "EC" : "OKP") + R"(","crv":")" + c.crv + R"(","x":")" +
        jwk.value("x", "") + (ec ? R"(","y":")" + jwk.value("y", "") : std::string()) + "\"}";
    EXPECT_EQ(text, expected_text);
    EXPECT_EQ(json::parse(text), jwk);
    EXPECT_EQ(jwk.size(), ec ? 4U : 3U);
    EXPECT_EQ(b64url_decode(jwk.value("x", "")).size(), c.width);
    if (ec) {
      EXPECT_EQ(b64url_decode(jwk.value("y", "")).size(), c.width);
    }
    const pkey_ptr epk = ecdh_epk_from_jwk(jwk, recipient.get());
    ASSERT_TRUE(epk);
    std::string z_sender;
    std::string z_recipient;
    ASSERT_TRUE(ecdh_agree(eph.get(), recipient_public.get(), z_sender));
    ASSERT_TRUE(ecdh_agree(recipient.get(), epk.get(), z_recipient));
    EXPECT_EQ(z_sender, z_recipient);
    EXPECT_EQ(z_sender.size(), c.width);
    // The private key serves as well as its public half.
    EXPECT_TRUE(ecdh_generate_ephemeral(recipient.get()));
    EXPECT_EQ(ERR_peek_error(), 0UL);
  }
}

// A coordinate whose first byte is zero keeps it: the epk carries the full
// width. About one P-256 key in 128 has one such coordinate.
TEST(EcdhEs, CoordinatesKeepTheirLeadingZeroBytes) {
  const pkey_ptr recipient = generate(jwt_test::ecdh_curve_rows[0]);
  for (int i = 0; i < 4096; ++i) {
    const pkey_ptr eph = ecdh_generate_ephemeral(recipient.get());
    const json jwk = ecdh_epk_jwk(eph.get());
    const std::string x = b64url_decode(jwk.at("x").get<std::string>());
    const std::string y = b64url_decode(jwk.at("y").get<std::string>());
    if (x[0] == '\0' || y[0] == '\0') {
      EXPECT_EQ(x.size(), 32U);
      EXPECT_EQ(y.size(), 32U);
      EXPECT_TRUE(ecdh_epk_from_jwk(jwk, recipient.get()));
      return;
    }
  }
  ADD_FAILURE() << "no coordinate with a leading zero byte in 4096 keys";
}

TEST(EcdhEs, NoEphemeralKeyForKeysOnOtherCurves) {
  const pkey_ptr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  const pkey_ptr ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  const pkey_ptr k1(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp256k1"));
  for (EVP_PKEY* k : {rsa.get(), ed.get(), k1.get(), static_cast<EVP_PKEY*>(nullptr)}) {
    queue_caller_entry();
    EXPECT_FALSE(ecdh_generate_ephemeral(k));
    EXPECT_TRUE(ecdh_epk_jwk(k).is_null());
    EXPECT_EQ(ecdh_epk_text(k), "");
    EXPECT_FALSE(ecdh_epk_from_jwk(bob_public, k));
    EXPECT_TRUE(caller_entry_alone());
  }
}

// Every epk the reader refuses, against a P-256 recipient unless the row
// names X25519 or P-521. Each row changes one thing of a good epk.
TEST(EcdhEs, EpkRefusals) {
  const pkey_ptr p256 = ec_key_pair(alice_d, alice_x, alice_y);
  const pkey_ptr p521 = generate(jwt_test::ecdh_curve_rows[2]);
  const pkey_ptr x25519 = generate(jwt_test::ecdh_curve_rows[3]);
  const json good = bob_public;
  const json good_okp = {
      {"kty", "OKP"}, {"crv", "X25519"}, {"x", "3p7bfXt9wbTTW2HC7OQ1Nz-DQ8hbeGdNrfx-FG-IK08"}};
  const auto with = [](json j, const char* name, json value) {
    j[name] = std::move(value);
    return j;
  };
  const auto without = [](json j, const char* name) {
    j.erase(name);
    return j;
  };
  const std::string x = b64url_decode(good["x"].get<std::string>());
  const std::string y = b64url_decode(good["y"].get<std::string>());
  std::string y_plus_one = y;
  y_plus_one[31] = static_cast<char>(y_plus_one[31] + 1);
  // A P-384 point named P-256, and a P-521 epk one byte short per coordinate.
  const json p384_point = ecdh_epk_jwk(generate(jwt_test::ecdh_curve_rows[1]).get());
  const json p521_epk = ecdh_epk_jwk(generate(jwt_test::ecdh_curve_rows[2]).get());
  const auto shorter = [](const json& j, const char* name) {
    return b64url(b64url_decode(j[name].get<std::string>()).substr(1));
  };
  // "x" with its last character's unused low bits set: decodes to the same
  // bytes, but is not the canonical text.
  std::string loose_x = good["x"].get<std::string>();
  loose_x.back() = static_cast<char>(loose_x.back() + 1);
  ASSERT_EQ(b64url_decode(loose_x), x);
  // Bob's "x" holds a "_": its standard-alphabet spelling has a "/".
  std::string standard_x = good["x"].get<std::string>();
  for (char& ch : standard_x) {
    ch = ch == '_' ? '/' : ch == '-' ? '+' : ch;
  }
  ASSERT_NE(standard_x, good["x"]);
  // P-521's prime is 2^521 - 1: a coordinate plus the prime still fits in 66
  // bytes, and names the same point to a reader that reduces it.
  const auto plus_prime = [](const json& j, const char* name) {
    const std::string c = b64url_decode(j[name].get<std::string>());
    const jwt::bn_ptr v(BN_bin2bn(reinterpret_cast<const unsigned char*>(c.data()),
                                  static_cast<int>(c.size()), nullptr));
    const jwt::bn_ptr p(BN_new());
    BN_set_bit(p.get(), 521);
    BN_sub_word(p.get(), 1);
    BN_add(v.get(), v.get(), p.get());
    std::string out(66, '\0');
    EXPECT_EQ(BN_bn2binpad(v.get(), reinterpret_cast<unsigned char*>(&out[0]), 66), 66);
    return b64url(out);
  };
  const struct {
    const char* name;
    json epk;
    EVP_PKEY* recipient;
  } rows[] = {
      // Not a JWK object.
      {"null", json(), p256.get()},
      {"array", json::array({good}), p256.get()},
      {"text", good.dump(), p256.get()},
      // kty and crv other than the recipient key's.
      {"no kty", without(good, "kty"), p256.get()},
      {"kty OKP", with(good, "kty", "OKP"), p256.get()},
      {"kty lower case", with(good, "kty", "ec"), p256.get()},
      {"kty a number", with(good, "kty", 2), p256.get()},
      {"no crv", without(good, "crv"), p256.get()},
      {"crv P-384", with(good, "crv", "P-384"), p256.get()},
      {"crv as OpenSSL names it", with(good, "crv", "prime256v1"), p256.get()},
      {"kty EC for X25519", with(good_okp, "kty", "EC"), x25519.get()},
      {"crv X448 for X25519", with(good_okp, "crv", "X448"), x25519.get()},
      {"crv Ed25519 for X25519", with(good_okp, "crv", "Ed25519"), x25519.get()},
      {"P-256 epk for X25519", good, x25519.get()},
      {"X25519 epk for P-256", good_okp, p256.get()},
      // Coordinates missing, of the wrong type or length, not canonical.
      {"no x", without(good, "x"), p256.get()},
      {"no y", without(good, "y"), p256.get()},
      {"x a number", with(good, "x", 1), p256.get()},
      {"x empty", with(good, "x", ""), p256.get()},
      {"x one byte short", with(good, "x", b64url(x.substr(1))), p256.get()},
      {"x one byte long", with(good, "x", b64url(std::string(1, '\0') + x)), p256.get()},
      {"y one byte short", with(good, "y", b64url(y.substr(1))), p256.get()},
      {"P-384 point as P-256", with(p384_point, "crv", "P-256"), p256.get()},
      {"P-521 x of 65 bytes", with(p521_epk, "x", shorter(p521_epk, "x")), p521.get()},
      {"P-521 y of 65 bytes", with(p521_epk, "y", shorter(p521_epk, "y")), p521.get()},
      {"x padded", with(good, "x", good["x"].get<std::string>() + "="), p256.get()},
      {"x in the standard alphabet", with(good, "x", standard_x), p256.get()},
      {"x with loose last bits", with(good, "x", loose_x), p256.get()},
      {"X25519 x of 31 bytes", with(good_okp, "x", shorter(good_okp, "x")), x25519.get()},
      {"X25519 x of 33 bytes", with(good_okp, "x", b64url(std::string(33, '\x09'))), x25519.get()},
      // A private member.
      {"d present", with(good, "d", alice_d), p256.get()},
      {"d present on X25519", with(good_okp, "d", good_okp["x"]), x25519.get()},
      {"d null", with(good, "d", nullptr), p256.get()},
      // Points OpenSSL refuses.
      {"off the curve", with(good, "y", b64url(y_plus_one)), p256.get()},
      {"(0, 0)",
       with(with(good, "x", b64url(std::string(32, '\0'))), "y", b64url(std::string(32, '\0'))),
       p256.get()},
      {"P-521 x plus the prime", with(p521_epk, "x", plus_prime(p521_epk, "x")), p521.get()},
      {"P-521 y plus the prime", with(p521_epk, "y", plus_prime(p521_epk, "y")), p521.get()},
  };
  ASSERT_TRUE(ecdh_epk_from_jwk(good, p256.get()));
  ASSERT_TRUE(ecdh_epk_from_jwk(good_okp, x25519.get()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    queue_caller_entry();
    EXPECT_FALSE(ecdh_epk_from_jwk(row.epk, row.recipient));
    EXPECT_TRUE(caller_entry_alone());
  }
}

// Members a JWK may carry beside the key are ignored.
TEST(EcdhEs, EpkOtherMembersIgnored) {
  const pkey_ptr p256 = ec_key_pair(alice_d, alice_x, alice_y);
  json epk = bob_public;
  epk["kid"] = "bob";
  epk["use"] = "enc";
  epk["ext"] = json::object();
  EXPECT_TRUE(ecdh_epk_from_jwk(epk, p256.get()));
}

// RFC 7518 appendix C: Alice's ephemeral key and Bob's public key give the
// listed Z, and the Concat KDF of A128GCM with "Alice" and "Bob" the listed
// content key.
TEST(EcdhEs, Rfc7518AppendixC) {
  const pkey_ptr alice = ec_key_pair(alice_d, alice_x, alice_y);
  const pkey_ptr bob = ecdh_epk_from_jwk(bob_public, alice.get());
  ASSERT_TRUE(bob);
  std::string z;
  ASSERT_TRUE(ecdh_agree(alice.get(), bob.get(), z));
  const unsigned char expected_z[] = {158, 86,  217, 29,  129, 113, 53,  211, 114, 131, 66,
                                      131, 191, 132, 38,  156, 251, 49,  110, 163, 218, 128,
                                      106, 72,  246, 218, 167, 121, 140, 254, 144, 196};
  EXPECT_EQ(z, std::string(reinterpret_cast<const char*>(expected_z), sizeof expected_z));
  std::string cek;
  ASSERT_TRUE(concat_kdf(z, 16, "A128GCM", "Alice", "Bob", cek));
  EXPECT_EQ(b64url(cek), "VqqN6vgjbSBcIijNcacQGg");
  // Alice's epk as the sender writes it is the appendix's, without "d".
  EXPECT_EQ(ecdh_epk_text(alice.get()), std::string(R"({"kty":"EC","crv":"P-256","x":")") +
                                            alice_x + R"(","y":")" + alice_y + "\"}");
}

// RFC 8037 appendix A.6: the ephemeral X25519 secret and Bob's public key,
// and Bob's secret (RFC 7748 section 6.1) with the ephemeral public key,
// give the same listed Z.
TEST(EcdhEs, Rfc8037AppendixA6) {
  const pkey_ptr eph = jwt_test::raw_private_pkey(
      "X25519", unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  const pkey_ptr bob = jwt_test::raw_private_pkey(
      "X25519", unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
  const json bob_jwk = {{"kty", "OKP"},
                        {"crv", "X25519"},
                        {"kid", "Bob"},
                        {"x", "3p7bfXt9wbTTW2HC7OQ1Nz-DQ8hbeGdNrfx-FG-IK08"}};
  EXPECT_EQ(ecdh_epk_text(eph.get()),
            R"({"kty":"OKP","crv":"X25519","x":"hSDwCYkwp1R0i33ctD73Wg2_Og0mOBr066SpjqqbTmo"})");
  const pkey_ptr bob_public = ecdh_epk_from_jwk(bob_jwk, eph.get());
  const pkey_ptr eph_public = ecdh_epk_from_jwk(ecdh_epk_jwk(eph.get()), bob.get());
  ASSERT_TRUE(bob_public);
  ASSERT_TRUE(eph_public);
  const std::string expected =
      unhex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  std::string z;
  ASSERT_TRUE(ecdh_agree(eph.get(), bob_public.get(), z));
  EXPECT_EQ(z, expected);
  ASSERT_TRUE(ecdh_agree(bob.get(), eph_public.get(), z));
  EXPECT_EQ(z, expected);
}

// The agreement refuses keys of two curves, a public key as its own side,
// and the all-zero secret of the low-order X25519 / X448 points.
TEST(EcdhEs, AgreementRefusals) {
  const pkey_ptr p256 = generate(jwt_test::ecdh_curve_rows[0]);
  const pkey_ptr p384 = generate(jwt_test::ecdh_curve_rows[1]);
  const pkey_ptr x25519 = generate(jwt_test::ecdh_curve_rows[3]);
  const pkey_ptr x448 = generate(jwt_test::ecdh_curve_rows[4]);
  const pkey_ptr p256_public = public_half(p256.get());
  const pkey_ptr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  const auto okp = [](const char* crv, const std::string& x) {
    return json{{"kty", "OKP"}, {"crv", crv}, {"x", b64url(x)}};
  };
  // u = 0 and u = 1 are of low order on both curves: X25519 / X448 of them is 0.
  const pkey_ptr x25519_zero =
      ecdh_epk_from_jwk(okp("X25519", std::string(32, '\0')), x25519.get());
  const pkey_ptr x25519_one = ecdh_epk_from_jwk(
      okp("X25519", std::string(1, '\x01') + std::string(31, '\0')), x25519.get());
  const pkey_ptr x448_zero = ecdh_epk_from_jwk(okp("X448", std::string(56, '\0')), x448.get());
  const pkey_ptr x448_one =
      ecdh_epk_from_jwk(okp("X448", std::string(1, '\x01') + std::string(55, '\0')), x448.get());
  ASSERT_TRUE(x25519_zero && x25519_one && x448_zero && x448_one);
  const struct {
    const char* name;
    EVP_PKEY* priv;
    EVP_PKEY* peer;
  } rows[] = {
      {"P-256 with P-384", p256.get(), p384.get()},
      {"P-384 with P-256", p384.get(), p256_public.get()},
      {"P-256 with X25519", p256.get(), x25519.get()},
      {"X25519 with X448", x25519.get(), x448.get()},
      {"a public key as the private side", p256_public.get(), p256.get()},
      {"RSA", rsa.get(), rsa.get()},
      {"no peer", p256.get(), nullptr},
      {"no private key", nullptr, p256.get()},
      {"X25519 u = 0", x25519.get(), x25519_zero.get()},
      {"X25519 u = 1", x25519.get(), x25519_one.get()},
      {"X448 u = 0", x448.get(), x448_zero.get()},
      {"X448 u = 1", x448.get(), x448_one.get()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string z = "stale";
    queue_caller_entry();
    EXPECT_FALSE(ecdh_agree(row.priv, row.peer, z));
    EXPECT_TRUE(z.empty());
    EXPECT_TRUE(caller_entry_alone());
  }
}

// On P-256 a shared point whose x is 0 is of full order: its all-zero Z is a
// secret like any other (Wycheproof's ECDH case 3 on secp256r1), unlike the
// all-zero X25519 / X448 output.
TEST(EcdhEs, ZeroCoordinateOfAnEcSecretIsAccepted) {
  const std::string scalar =
      unhex("0a0d622a47e48f6bc1038ace438c6f528aa00ad2bd1da5f13ee46bf5f633d71a");
  const std::string point = unhex(
      "0458fd4168a87795603e2b04390285bdca6e57de6027fe211dd9d25e2212d29e62080d36bd224d7405509295eed0"
      "2a17150e03b314f96da37445b0d1d29377d12c");
  const pkey_ptr priv = jwt_test::ec_private_pkey("P-256", scalar);
  ASSERT_TRUE(priv);
  const json epk = {{"kty", "EC"},
                    {"crv", "P-256"},
                    {"x", b64url(point.substr(1, 32))},
                    {"y", b64url(point.substr(33))}};
  const pkey_ptr peer = ecdh_epk_from_jwk(epk, priv.get());
  ASSERT_TRUE(peer);
  std::string z;
  ASSERT_TRUE(ecdh_agree(priv.get(), peer.get(), z));
  EXPECT_EQ(z, std::string(32, '\0'));
}

// Known answers of an independent Concat KDF (SHA-256) over Z = 01 02 .. 42:
// one round, a round and a half, two whole rounds; empty and binary parties.
TEST(ConcatKdf, KnownAnswers) {
  std::string z;
  for (int i = 1; i <= 66; ++i) {
    z += static_cast<char>(i);
  }
  const struct {
    std::size_t bytes;
    const char* alg;
    std::string apu;
    std::string apv;
    const char* hex;
  } rows[] = {
      {16, "ECDH-ES+A128KW", "", "", "95af8e75a447d2260d44f3e3c9fab112"},
      {24, "ECDH-ES+A192KW", std::string("\x00\xff", 2), "v",
       "b69fe2f95d6579bf0caaf7f92cf3373948e5816ce49331d2"},
      {32, "A256GCM", "Alice", "Bob",
       "27dc6c75e7863385863f298048be3954febb47224110bb611d469f94f1e27f00"},
      {48, "A192CBC-HS384", "", "Bob",
       "95f0ef7bfd6782011d2e4f748051cb55d47710352a64b8290a67848311176037"
       "119a22ff5b6617ac2b9c4e7683ccc35d"},
      {64, "A256CBC-HS512", "Alice", "",
       "9d2f3e0cbeb3b6ced83366aa8d5dd63f143841a293c0774cd564ea9ac1f29d8e"
       "0ffe8f64d580b32442ef9b688fd5a6a47c8a8780156f3a059627857d6852b5e2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.alg);
    std::string out = "stale";
    ASSERT_TRUE(concat_kdf(z, row.bytes, row.alg, row.apu, row.apv, out));
    EXPECT_EQ(out, unhex(row.hex));
  }
}

// The length prefixes keep the parties apart: moving a byte from one to the
// next changes the key.
TEST(ConcatKdf, PartiesAreLengthPrefixed) {
  std::string a;
  std::string b;
  ASSERT_TRUE(concat_kdf("z", 16, "A128GCM", "ab", "c", a));
  ASSERT_TRUE(concat_kdf("z", 16, "A128GCM", "a", "bc", b));
  EXPECT_NE(a, b);
  ASSERT_TRUE(concat_kdf("z", 16, "A128GCMa", "", "", a));
  ASSERT_TRUE(concat_kdf("z", 16, "A128GCM", "a", "", b));
  EXPECT_NE(a, b);
}

TEST(ConcatKdf, RefusesLengthsWithoutABitCount) {
  for (const std::size_t bytes : {std::size_t{0}, std::size_t{0x20000000}}) {
    std::string out = "stale";
    EXPECT_FALSE(concat_kdf("z", bytes, "A128GCM", "", "", out));
    EXPECT_TRUE(out.empty());
  }
}

// With the n-th allocation inside OpenSSL failing, for every n until the step
// succeeds, each step answers its failure or throws MemoryAllocationException
// with one of its messages, and never gives a wrong result.
TEST(EcdhEs, AllocationFailuresGiveTheFailureOrTheNamedException) {
  if (!jwt_test::failing_allocator_installed) {
    GTEST_SKIP() << "OpenSSL allocated before its allocator could be replaced";
  }
  const pkey_ptr alice = ec_key_pair(alice_d, alice_x, alice_y);
  const pkey_ptr bob = ecdh_epk_from_jwk(bob_public, alice.get());
  const pkey_ptr x25519 = generate(jwt_test::ecdh_curve_rows[3]);
  // Each step runs once first: OpenSSL's one-time set-up (a digest's first
  // fetch) that fails for want of memory stays failed for the process.
  std::string z;
  std::string warm;
  ASSERT_TRUE(ecdh_agree(alice.get(), bob.get(), z));
  ASSERT_TRUE(concat_kdf(z, 16, "A128GCM", "", "", warm));
  ASSERT_TRUE(ecdh_generate_ephemeral(alice.get()));
  const std::string bld = "OSSL_PARAM_BLD_new failed";
  const std::string utf8 = "OSSL_PARAM_BLD_push_utf8_string failed";
  const std::string octets = "OSSL_PARAM_BLD_push_octet_string failed";
  const std::string to_param = "OSSL_PARAM_BLD_to_param failed";
  const std::string by_name = "EVP_PKEY_CTX_new_from_name failed";
  const std::string by_key = "EVP_PKEY_CTX_new_from_pkey failed";
  const struct {
    const char* what;
    std::function<bool()> run;
    std::set<std::string> messages;
  } cases[] = {
      {"ephemeral P-256 key",
       [&] { return ecdh_generate_ephemeral(alice.get()) != nullptr; },
       {by_name}},
      {"ephemeral X25519 key",
       [&] { return ecdh_generate_ephemeral(x25519.get()) != nullptr; },
       {by_name}},
      {"epk text",
       [&] {
         const std::string text = ecdh_epk_text(alice.get());
         if (text.empty()) {
           return false;
         }
         EXPECT_EQ(json::parse(text)["x"], alice_x);
         return true;
       },
       {}},
      {"epk read",
       [&] { return ecdh_epk_from_jwk(bob_public, alice.get()) != nullptr; },
       {bld, utf8, octets, to_param, by_name, by_key}},
      {"agreement",
       [&] {
         std::string out;
         return ecdh_agree(alice.get(), bob.get(), out) && out == z;
       },
       {by_key}},
      {"Concat KDF",
       [&] {
         std::string cek;
         return concat_kdf(z, 16, "A128GCM", "Alice", "Bob", cek) &&
                b64url(cek) == "VqqN6vgjbSBcIijNcacQGg";
       },
       {"EVP_MD_CTX_new failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const jwt_test::allocation_failure_runs runs =
        jwt_test::run_with_allocation_failures(c.run, c.messages);
    EXPECT_TRUE(runs.succeeded);
    // Every step makes an OpenSSL context that can fail, but the text's.
    EXPECT_EQ(runs.thrown.empty(), c.messages.empty());
  }
}
