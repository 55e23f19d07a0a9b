// The ECDSA converters between DER and a token's r || s: against OpenSSL's
// own encoder and verifier, over hostile DER, and over Project Wycheproof's
// fixed-width vectors where they exist.
#include <jwt/ecdsa_der.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <jwt/key.hpp>
#include <jwt/openssl.hpp>

#include "support/encoding.hpp"
#include "support/test_keys.hpp"

using jwt::algorithm;
using jwt::AlgorithmErrc;

namespace {

// Ties an algorithm to its OpenSSL curve, key files and digest, so one loop can run the same
// checks on each of them.
struct curve {
  algorithm alg;
  int nid;
  const char* private_file;
  const char* public_file;
  // A pointer to the function, called at the point of use, so building the table during static
  // initialisation does not call into OpenSSL.
  const EVP_MD* (*md)();
  // Bytes in each of r and s; a token's signature is twice this. For the 521-bit curve it is 66,
  // as 65 bytes hold only 520 bits.
  std::size_t width;
};

// The order of the rows matters: the Wycheproof test pairs them by index with its list of files.
const std::vector<curve> curves = {
    {algorithm::ES256, NID_X9_62_prime256v1, "ec256_private.pem", "ec256_public.pem", EVP_sha256,
     32},
    {algorithm::ES384, NID_secp384r1, "ec384_private.pem", "ec384_public.pem", EVP_sha384, 48},
    {algorithm::ES512, NID_secp521r1, "ec521_private.pem", "ec521_public.pem", EVP_sha512, 66},
    {algorithm::ES256K, NID_secp256k1, "secp256k1_private.pem", "secp256k1_public.pem", EVP_sha256,
     32},
};

// The order of a curve from OpenSSL's group, big-endian, `width` bytes.
std::string openssl_order(int nid, std::size_t width) {
  // The group is null when OpenSSL does not offer the curve. The condition below tests that before
  // the group is used.
  std::unique_ptr<EC_GROUP, void (*)(EC_GROUP*)> group(EC_GROUP_new_by_curve_name(nid),
                                                       EC_GROUP_free);
  std::string out(width, '\0');
  // BN_bn2binpad fills up with zeros on the left and returns the width, or -1 when the number does
  // not fit, so comparing with the width catches both failures.
  if (!group ||
      BN_bn2binpad(EC_GROUP_get0_order(group.get()), reinterpret_cast<unsigned char*>(&out[0]),
                   static_cast<int>(width)) != static_cast<int>(width)) {
    ADD_FAILURE() << "no order for curve " << nid;
  }
  return out;
}

// `number` (big-endian) plus `delta` (-1, 0 or 1), same width.
std::string add(std::string number, int delta) {
  // Works from the last byte towards the first and stops once nothing is carried. For 01 ff plus
  // 1, ff turns to 00 and carries, then 01 turns to 02 and delta becomes 0. Going down, 01 00
  // minus 1 gives 00 ff. A carry out of the first byte is lost, which keeps the width.
  for (std::size_t i = number.size(); delta != 0 && i-- > 0;) {
    auto byte = static_cast<unsigned char>(number[i]);
    const bool carry = delta > 0 ? byte == 0xff : byte == 0;
    byte = static_cast<unsigned char>(delta > 0 ? byte + 1 : byte - 1);
    number[i] = static_cast<char>(byte);
    delta = carry ? delta : 0;
  }
  return number;
}

// Returns an empty string if the setup or the length query fails, and the conversion that follows
// then fails its assertion.
std::string openssl_sign(EVP_PKEY* pkey, const EVP_MD* md, const std::string& msg) {
  jwt::md_ctx_ptr ctx(EVP_MD_CTX_new());
  std::size_t len = 0;
  std::string der;
  if (EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, pkey) == 1 &&
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(msg.data()),
                     msg.size()) == 1) {
    // The first call, with no buffer, gives the greatest length a signature can take, and the
    // buffer is made that large.
    der.resize(len);
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(&der[0]), &len,
                   reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
    // A DER signature is often shorter than that maximum, since its integers vary in length.
    // Without this cut, the bytes left over would count as trailing data and the converter would
    // refuse them.
    der.resize(len);
  }
  return der;
}

// Used by the Wycheproof cross-check, built only when the vectors are found.
[[maybe_unused]] bool openssl_verify(EVP_PKEY* pkey, const EVP_MD* md, const std::string& msg,
                                     const std::string& der) {
  jwt::md_ctx_ptr ctx(EVP_MD_CTX_new());
  // Both calls are compared with 1 because OpenSSL can also report an error as a negative number,
  // which would be true as a condition.
  return EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, pkey) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
}

jwt::pkey_ptr read_pem(const std::string& text, bool is_private) {
  // The BIO reads from the string's own memory without copying it, so text has to live until the
  // PEM reader is done, as it does here. Unreadable text gives a null key, which the callers
  // assert on.
  jwt::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  return jwt::pkey_ptr(is_private ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                  : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// Takes int values because a value such as 0x88 in braces would be a narrowing error where char is
// signed. Appending one by one also keeps zero bytes, which a string literal would end at.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) {
    out += static_cast<char>(v);
  }
  return out;
}

} // namespace

// OpenSSL's DER signatures convert to r || s that the library verifies, and
// back to the very same DER (OpenSSL writes the one minimal form); the
// orders the converters hold are those of OpenSSL's groups: n - 1 is the
// largest r or s taken, n is refused.
TEST(EcdsaDer, AgreesWithOpenSSLOnEveryCurve) {
  for (const curve& c : curves) {
    SCOPED_TRACE(jwt::alg_to_str(c.alg).to_string());
    const jwt::pkey_ptr priv = read_pem(jwt_test::read_key(c.private_file), true);
    const jwt::key pub = jwt_test::public_key(c.public_file);
    ASSERT_TRUE(priv);
    // Repeated because r and s differ from one signature to the next, so the runs can meet
    // integers with and without a sign byte.
    for (int i = 0; i < 16; ++i) {
      const std::string msg = "signing input " + std::to_string(i);
      const std::string der = openssl_sign(priv.get(), c.md(), msg);
      std::error_code ec;
      const std::string jose = jwt::ecdsa_der_to_jose(der, c.alg, ec);
      ASSERT_FALSE(ec) << jwt_test::b64url(der);
      ASSERT_EQ(jose.size(), 2 * c.width);
      // The library's verifier takes the signature as a token carries it, in Base64URL, so the raw
      // bytes are encoded first.
      EXPECT_TRUE(pub.verify(c.alg, msg, jwt_test::b64url(jose)).first);
      EXPECT_EQ(jwt::ecdsa_jose_to_der(jose, c.alg, ec), der);
      EXPECT_FALSE(ec);
    }
    const std::string n = openssl_order(c.nid, c.width);
    // The number 1 in full width: the smallest value allowed, paired below with the largest.
    const std::string one = add(std::string(c.width, '\0'), 1);
    std::error_code ec;
    const std::string der = jwt::ecdsa_jose_to_der(add(n, -1) + one, c.alg, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(jwt::ecdsa_der_to_jose(der, c.alg, ec), add(n, -1) + one);
    EXPECT_FALSE(ec);
    // Puts the order in r, then in s, then a value just above it in r, so a range check missing on
    // either half would show.
    for (const std::string& jose : {n + one, one + n, add(n, 1) + one}) {
      EXPECT_EQ(jwt::ecdsa_jose_to_der(jose, c.alg, ec), "");
      EXPECT_EQ(ec, AlgorithmErrc::EcdsaSignatureMalformed);
    }
    // The width form bounds r and s by the width alone.
    EXPECT_FALSE(jwt::ecdsa_jose_to_der(n + one, c.width, ec).empty());
    EXPECT_FALSE(ec);
  }
}

// Every DER text but the one minimal encoding of a pair in range is refused.
TEST(EcdsaDer, HostileDerRefused) {
  const std::string r(32, '\x11');
  const std::string s(32, '\x22');
  const std::string high(32, '\x88'); // needs a sign byte
  // Writes the length as a single byte, which is valid DER up to 127. The longest body built here,
  // three integers of 34 bytes, is 102.
  const auto integer = [](const std::string& v) { return bytes({0x02, int(v.size())}) + v; };
  const auto seq = [](const std::string& body) { return bytes({0x30, int(body.size())}) + body; };
  // Each integer takes 34 bytes with its tag and length, so the body is 68 bytes, the 0x44 that
  // some rows write by hand, and the whole text is 70.
  const std::string good = seq(integer(r) + integer(s));
  // The order of this curve has its top bit set, so the zero byte in front belongs to its minimal
  // form. The row that uses it is therefore refused for the value and not for the encoding.
  const std::string n = bytes({0x00}) + openssl_order(NID_X9_62_prime256v1, 32);
  struct row {
    const char* what;
    std::string der;
    bool accepted;
  };
  // Each refused row breaks one rule of form or range and keeps the rest intact. The value 0x88...
  // appears twice: with a sign byte it is accepted, and without one it reads as negative. The
  // one-byte r is accepted as well, since a short integer is filled with zeros up to the width.
  const std::vector<row> rows = {
      {"the minimal form", good, true},
      {"r with its needed sign byte", seq(integer(bytes({0x00}) + high) + integer(s)), true},
      {"a one-byte r", seq(integer(bytes({0x01})) + integer(s)), true},
      {"empty", "", false},
      {"a leading zero byte in r", seq(integer(bytes({0x00}) + r) + integer(s)), false},
      {"a leading zero byte in s", seq(integer(r) + integer(bytes({0x00}) + s)), false},
      {"long-form length of a short SEQUENCE", bytes({0x30, 0x81, 0x44}) + integer(r) + integer(s),
       false},
      {"long-form length of a short INTEGER", seq(bytes({0x02, 0x81, 0x20}) + r + integer(s)),
       false},
      {"indefinite length", bytes({0x30, 0x80}) + integer(r) + integer(s) + bytes({0, 0}), false},
      {"a byte after the SEQUENCE", good + bytes({0x00}), false},
      {"a byte inside the SEQUENCE after s", seq(integer(r) + integer(s) + bytes({0x00})), false},
      {"negative r", seq(integer(high) + integer(s)), false},
      {"r zero", seq(integer(bytes({0x00})) + integer(s)), false},
      {"s zero", seq(integer(r) + integer(bytes({0x00}))), false},
      {"an empty INTEGER", seq(bytes({0x02, 0x00}) + integer(s)), false},
      {"r equal to the order", seq(integer(n) + integer(s)), false},
      {"r wider than the curve", seq(integer(bytes({0x01}) + r) + integer(s)), false},
      {"s missing", seq(integer(r)), false},
      {"a SET instead of a SEQUENCE", bytes({0x31, 0x44}) + integer(r) + integer(s), false},
      {"a BIT STRING for r", seq(bytes({0x03, 0x20}) + r + integer(s)), false},
      {"SEQUENCE longer than the text", good.substr(0, good.size() - 1), false},
      {"three INTEGERs", seq(integer(r) + integer(s) + integer(s)), false},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.what);
    std::error_code ec;
    const std::string jose = jwt::ecdsa_der_to_jose(t.der, algorithm::ES256, ec);
    EXPECT_EQ(!ec, t.accepted);
    // A refusal leaves no partial output, and an accepted text gives two halves of 32 bytes,
    // however short its integers were.
    EXPECT_EQ(jose.size(), t.accepted ? 64u : 0u);
    if (t.accepted) {
      // Going back has to strip the padding and put the sign byte back exactly where it was
      // needed.
      EXPECT_EQ(jwt::ecdsa_jose_to_der(jose, algorithm::ES256, ec), t.der);
    } else {
      EXPECT_EQ(ec, AlgorithmErrc::EcdsaSignatureMalformed);
    }
  }
  // Every cut of a valid signature is refused.
  for (std::size_t len = 0; len < good.size(); ++len) {
    std::error_code ec;
    EXPECT_EQ(jwt::ecdsa_der_to_jose(good.substr(0, len), algorithm::ES256, ec), "") << len;
    EXPECT_EQ(ec, AlgorithmErrc::EcdsaSignatureMalformed);
  }
}

// r || s of the wrong length, and forms the converters do not serve.
TEST(EcdsaDer, WrongLengthsAndAlgorithmsRefused) {
  const std::string half(32, '\x11');
  struct row {
    std::string jose;
    algorithm alg;
    std::error_code expected;
  };
  // Here the length follows from the algorithm: 64 bytes fit ES256 but not ES384, which takes 96.
  // The 132 bytes of 0xff have the right length for ES512 and are refused because r and s exceed
  // the order. A value outside the enumeration is handled like an algorithm that is not ECDSA.
  const std::vector<row> rows = {
      {half + half, algorithm::ES256, {}},
      {half + half.substr(1), algorithm::ES256, AlgorithmErrc::EcdsaSignatureMalformed},
      {half + half + "\x11", algorithm::ES256, AlgorithmErrc::EcdsaSignatureMalformed},
      {"", algorithm::ES256, AlgorithmErrc::EcdsaSignatureMalformed},
      {half + half, algorithm::ES384, AlgorithmErrc::EcdsaSignatureMalformed},
      {std::string(32, '\0') + half, algorithm::ES256, AlgorithmErrc::EcdsaSignatureMalformed},
      {half + std::string(32, '\0'), algorithm::ES256, AlgorithmErrc::EcdsaSignatureMalformed},
      {std::string(132, '\xff'), algorithm::ES512, AlgorithmErrc::EcdsaSignatureMalformed},
      {half + half, algorithm::HS256, AlgorithmErrc::UnsupportedAlgorithm},
      {half + half, algorithm::RS256, AlgorithmErrc::UnsupportedAlgorithm},
      {half + half, algorithm::EdDSA, AlgorithmErrc::UnsupportedAlgorithm},
      {half + half, algorithm::UNKN, AlgorithmErrc::UnsupportedAlgorithm},
      {half + half, static_cast<algorithm>(999), AlgorithmErrc::UnsupportedAlgorithm},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(std::to_string(static_cast<unsigned>(t.alg)) + " " +
                 std::to_string(t.jose.size()));
    std::error_code ec = AlgorithmErrc::SigningErr; // cleared on success
    const std::string der = jwt::ecdsa_jose_to_der(t.jose, t.alg, ec);
    EXPECT_EQ(ec, t.expected);
    EXPECT_EQ(der.empty(), bool(t.expected));
    // The other direction is given a text that is not DER, and the code still names the algorithm,
    // so the algorithm is judged before the text.
    if (t.expected == AlgorithmErrc::UnsupportedAlgorithm) {
      EXPECT_EQ(jwt::ecdsa_der_to_jose("0", t.alg, ec), "");
      EXPECT_EQ(ec, AlgorithmErrc::UnsupportedAlgorithm);
    }
  }
  // Zero and one above 66, the widest curve here. The text has the matching length of twice the
  // width, so the width itself is what gets refused.
  for (const std::size_t width : {std::size_t{0}, std::size_t{67}}) {
    std::error_code ec;
    EXPECT_EQ(jwt::ecdsa_jose_to_der(std::string(2 * width, '\x11'), width, ec), "");
    EXPECT_EQ(ec, AlgorithmErrc::UnsupportedAlgorithm);
    EXPECT_EQ(jwt::ecdsa_der_to_jose("0", width, ec), "");
    EXPECT_EQ(ec, AlgorithmErrc::UnsupportedAlgorithm);
  }
  // A width of 66 takes DER lengths in the two-byte form (0x81).
  std::error_code ec;
  // These same bytes are refused for ES512 above; given a width, the converter knows no order to
  // compare them with. Each integer takes a sign byte and becomes 69 bytes in all, so the body is
  // 138 bytes, more than the 127 that a one-byte length can state.
  const std::string wide(132, '\xff');
  const std::string der = jwt::ecdsa_jose_to_der(wide, 66, ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(static_cast<unsigned char>(der[1]), 0x81);
  EXPECT_EQ(jwt::ecdsa_der_to_jose(der, 66, ec), wide);
}

#ifdef JWT_WYCHEPROOF_DIR
// Wycheproof's fixed-width vectors: a signature the converter takes
// verifies with OpenSSL as DER exactly when it verifies with the library as
// it stands, every valid one converts, and DER converts back to the same
// bytes. One it refuses is refused by the library's verifier too.
TEST(EcdsaDer, WycheproofVectorsAgreeWithOpenSSL) {
  // Must stay in the order of curves, because the loop uses one index for both.
  const char* files[] = {
      "ecdsa_secp256r1_sha256_p1363_test.json", "ecdsa_secp384r1_sha384_p1363_test.json",
      "ecdsa_secp521r1_sha512_p1363_test.json", "ecdsa_secp256k1_sha256_p1363_test.json"};
  for (std::size_t f = 0; f < curves.size(); ++f) {
    SCOPED_TRACE(files[f]);
    std::ifstream in(std::string(JWT_WYCHEPROOF_DIR) + "/" + files[f]);
    ASSERT_TRUE(in);
    const nlohmann::json doc = nlohmann::json::parse(in);
    const curve& c = curves[f];
    // The two counters guard against a run that proves nothing, for instance one in which the
    // converter refuses each vector.
    int converted = 0;
    int refused = 0;
    for (const nlohmann::json& group : doc.at("testGroups")) {
      const std::string pem = group.at("publicKeyPem").get<std::string>();
      const jwt::pkey_ptr pkey = read_pem(pem, false);
      std::error_code ec;
      const jwt::key pub = jwt::key::public_pem(pem, ec);
      // The key is parsed once for OpenSSL and once for the library. Both have to succeed, or
      // comparing their verdicts would mean nothing.
      ASSERT_TRUE(pkey && !ec);
      for (const nlohmann::json& test : group.at("tests")) {
        SCOPED_TRACE(test.at("tcId").get<int>());
        const std::string msg = jwt_test::unhex(test.at("msg").get<std::string>());
        const std::string jose = jwt_test::unhex(test.at("sig").get<std::string>());
        // The library judges the signature as it stands in the vector, before any conversion, so
        // its verdict does not depend on the converter under test.
        const bool by_library = pub.verify(c.alg, msg, jwt_test::b64url(jose)).first;
        const std::string der = jwt::ecdsa_jose_to_der(jose, c.alg, ec);
        if (ec) {
          ++refused;
          EXPECT_FALSE(by_library);
          // Refusing is allowed for any result other than "valid", so the converter may be strict
          // but may not lose a good signature.
          EXPECT_NE(test.at("result"), "valid");
          continue;
        }
        ++converted;
        // Compares the two verdicts with each other and not with the vector's result: a signature
        // that converts but is wrong has to fail on both sides.
        EXPECT_EQ(openssl_verify(pkey.get(), c.md(), msg, der), by_library);
        EXPECT_EQ(jwt::ecdsa_der_to_jose(der, c.alg, ec), jose);
        EXPECT_FALSE(ec);
      }
    }
    EXPECT_GT(converted, 0);
    EXPECT_GT(refused, 0);
  }
}
#endif
