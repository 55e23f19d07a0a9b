// Hostile token texts, in one table: for each the exact error code that
// jwt::decode reports (the claim checks on unless the row says otherwise),
// and the exception that the throwing decode raises for it: DecodeError for
// a DecodeErrc, VerificationError for a VerificationErrc or AlgorithmErrc,
// both carrying the code. Each row that gives a key is decoded with the key
// text and with a parsed jwt::key, which must report the same code, and
// every decode is run through a jwt::verifier of the same parameters too,
// which must agree with jwt::decode (jwt_test::decode_compared).
//
// The tokens are built here from raw header and payload bytes, so a row
// states exactly the JSON (or non-JSON) that the token carries.
#include <jwt/jwt.hpp>

#include <cstdint>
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

namespace {

using jwt_test::b64url;
using jwt_test::read_key;
using jwt_test::seconds_from_now;

constexpr char secret[] = "hostile-test-secret-0123456789";

const std::string& rsa_public() {
  static const std::string k = read_key("rsa2048_public.pem");
  return k;
}
const std::string& rsa_private() {
  static const std::string k = read_key("rsa2048_private.pem");
  return k;
}
const std::string& ec_public() {
  static const std::string k = read_key("ec256_public.pem");
  return k;
}
const std::string& ec_private() {
  static const std::string k = read_key("ec256_private.pem");
  return k;
}

// The same bytes in a non-canonical Base64URL form: the unused low bits of
// the last character set. A lenient decoder reads the same signature from it.
std::string non_canonical(const std::string& segment) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out = segment;
  out.back() = alphabet[alphabet.find(out.back()) | 1];
  return out;
}

std::string head(const std::string& header, const std::string& payload) {
  return b64url(header) + "." + b64url(payload);
}

// HMAC-SHA256 straight from OpenSSL, so that a forger's MAC under any key
// (PEM text included, which the library refuses) can be made.
std::string hs256_mac(const std::string& input, const std::string& key = secret) {
  return jwt_test::openssl_hmac("SHA256", key, input);
}

// RSA and ECDSA signature bytes of a signing input, by the library's signers.
std::string rs256_sig(const std::string& input) {
  const auto sig = jwt::PEMSign<jwt::algo::RS256>::sign(rsa_private(), input);
  EXPECT_FALSE(sig.second) << sig.second.message();
  return sig.first;
}
std::string es256_sig(const std::string& input) {
  const auto sig = jwt::PEMSign<jwt::algo::ES256>::sign(ec_private(), input);
  EXPECT_FALSE(sig.second) << sig.second.message();
  return sig.first;
}

const std::string typ_hs256 = R"({"alg":"HS256","typ":"JWT"})";
const std::string typ_rs256 = R"({"alg":"RS256","typ":"JWT"})";
const std::string typ_es256 = R"({"alg":"ES256","typ":"JWT"})";
const std::string claims = R"({"sub":"x"})";

// An HS256 token over raw header and payload texts, MACed with `secret`.
std::string hs256(const std::string& payload, const std::string& header = typ_hs256) {
  const std::string h = head(header, payload);
  return h + "." + b64url(hs256_mac(h));
}

// r || s of a P-256 signature as DER (the form OpenSSL makes; tokens carry r || s).
std::string ecdsa_der(const std::string& fixed) {
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), &ECDSA_SIG_free);
  const auto* bytes = reinterpret_cast<const unsigned char*>(fixed.data());
  BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
  EXPECT_EQ(ECDSA_SIG_set0(sig.get(), r, s), 1);
  const int len = i2d_ECDSA_SIG(sig.get(), nullptr);
  std::string der(static_cast<std::size_t>(len), '\0');
  auto* out = reinterpret_cast<unsigned char*>(&der[0]);
  EXPECT_EQ(i2d_ECDSA_SIG(sig.get(), &out), len);
  return der;
}

// The order n of P-256, big-endian.
std::string p256_order() {
  const unsigned char n[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                             0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
  return std::string(reinterpret_cast<const char*>(n), sizeof n);
}

enum class key_use { none, secret, rsa_public, ec_public, ed25519_public, secp256k1_public };

struct row {
  std::string name;
  std::string token;
  std::vector<std::string> allowed;
  key_use key;
  std::error_code expected;
  bool verify = true;
  const char* issuer = nullptr;
  const char* audience = nullptr;
};

std::string key_text(key_use use) {
  switch (use) {
  case key_use::secret:
    return secret;
  case key_use::rsa_public:
    return rsa_public();
  case key_use::ec_public:
    return ec_public();
  case key_use::ed25519_public:
    return read_key("ed25519_public.pem");
  case key_use::secp256k1_public:
    return read_key("secp256k1_public.pem");
  case key_use::none:
    break;
  }
  return {};
}

jwt::key parsed_key(key_use use) {
  if (use == key_use::secret) {
    return jwt::key::secret(secret);
  }
  std::error_code ec;
  jwt::key k = jwt::key::public_pem(key_text(use), ec);
  EXPECT_FALSE(ec) << ec.message();
  return k;
}

// Runs `f` with the row's optional expectation holders appended to `holders`.
template <typename F, typename... H>
auto with_expectations(const row& r, F&& f, H&&... holders) {
  using namespace jwt::params;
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
  std::error_code ec = jwt::AlgorithmErrc::SigningErr; // must be cleared or replaced
  auto run = [&](auto&&... holders) {
    (void)jwt_test::decode_compared(r.token, jwt::params::algorithms(r.allowed), ec, holders...);
    return ec;
  };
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
  using jwt::AlgorithmErrc;
  using jwt::DecodeErrc;
  using jwt::VerificationErrc;
  const std::error_code ok;
  const std::vector<std::string> hs = {"HS256"};
  std::vector<row> rows;
  auto add = [&](row r) { rows.push_back(std::move(r)); };

  // --- alg none in any letter case, with and without a signature. A none token
  // is never a pass: NoneAlgorithmUsed when the list admits none, otherwise
  // InvalidAlgorithm, whatever key is given and whether the claims are checked.
  for (const char* none : {"none", "None", "nOnE", "NONE", ""}) {
    const std::string h = head(std::string(R"({"alg":")") + none + R"("})", claims);
    const std::string n = std::string("alg \"") + none + "\" ";
    add({n + "unsigned, allowed none",
         h + ".",
         {"none"},
         key_use::none,
         AlgorithmErrc::NoneAlgorithmUsed});
    add({n + "with a signature, allowed none",
         h + "." + b64url(hs256_mac(h)),
         {"none"},
         key_use::secret,
         AlgorithmErrc::NoneAlgorithmUsed});
    add({n + "unsigned, allowed HS256", h + ".", hs, key_use::secret,
         VerificationErrc::InvalidAlgorithm});
    add({n + "with a signature, allowed HS256", h + "." + b64url(hs256_mac(h)), hs, key_use::secret,
         VerificationErrc::InvalidAlgorithm});
    add({n + "with a signature, allowed RS256 and HS256, unverified claims",
         h + "." + b64url(hs256_mac(h)),
         {"RS256", "HS256"},
         key_use::secret,
         VerificationErrc::InvalidAlgorithm,
         false});
  }
  add({"none with a typ header that is not JWT",
       head(R"({"alg":"none","typ":1})", claims) + ".",
       {"none"},
       key_use::none,
       AlgorithmErrc::NoneAlgorithmUsed});

  // --- Algorithm confusion: an HS256 token whose MAC key is the verifier's own
  // public key text. The library never takes PEM text as an HMAC secret.
  for (const auto& pem : {std::make_pair("RS256", key_use::rsa_public),
                          std::make_pair("ES256", key_use::ec_public)}) {
    const std::string h = head(typ_hs256, claims);
    const std::string forged = h + "." + b64url(hs256_mac(h, key_text(pem.second)));
    const std::string n = std::string("HS256 MACed with the ") + pem.first + " public key PEM, ";
    add({n + "allowed only " + pem.first,
         forged,
         {pem.first},
         pem.second,
         VerificationErrc::InvalidAlgorithm});
    add({n + "allowed " + pem.first + " and HS256",
         forged,
         {pem.first, "HS256"},
         pem.second,
         AlgorithmErrc::InvalidKeyErr});
    add({n + "allowed " + pem.first + " and HS256, unverified claims",
         forged,
         {pem.first, "HS256"},
         pem.second,
         AlgorithmErrc::InvalidKeyErr,
         false});
  }

  // --- ECDSA signatures that are not the r || s form of a valid signature.
  {
    const std::string h = head(typ_es256, claims);
    const std::string good = es256_sig(h);
    const std::string n = p256_order();
    const std::vector<std::string> es = {"ES256"};
    add({"ES256 valid", h + "." + b64url(good), es, key_use::ec_public, ok});
    add({"ES256 r = s = 0", h + "." + b64url(std::string(64, '\0')), es, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
    add({"ES256 r = s = n", h + "." + b64url(n + n), es, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
    add({"ES256 r = 0, s valid", h + "." + b64url(std::string(32, '\0') + good.substr(32)), es,
         key_use::ec_public, AlgorithmErrc::VerificationErr});
    add({"ES256 DER-form signature", h + "." + b64url(ecdsa_der(good)), es, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
    add({"ES256 signature cut by one byte", h + "." + b64url(good.substr(0, 63)), es,
         key_use::ec_public, AlgorithmErrc::VerificationErr});
    add({"ES256 signature extended by one byte", h + "." + b64url(good + '\0'), es,
         key_use::ec_public, AlgorithmErrc::VerificationErr});
    add({"ES256 signature segment in a non-canonical form", h + "." + non_canonical(b64url(good)),
         es, key_use::ec_public, AlgorithmErrc::VerificationErr});
    add({"ES256 signature with a leading zero byte", h + "." + b64url('\0' + good), es,
         key_use::ec_public, AlgorithmErrc::VerificationErr});
  }

  // --- EdDSA: the analogues of the psychic signature (all zero, S not
  // reduced: S + L verifies in a lenient verifier), exact lengths, and the
  // names bound to one curve.
  {
    const std::string h = head(R"({"alg":"EdDSA","typ":"JWT"})", claims);
    const auto signed_ = jwt::PEMSign<jwt::algo::EdDSA>::sign(read_key("ed25519_private.pem"), h);
    const std::string good = signed_.first;
    // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
    static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                            0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    std::string s_plus_l = good;
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
      const unsigned sum = static_cast<unsigned char>(s_plus_l[32 + i]) + order[i] + carry;
      s_plus_l[32 + i] = static_cast<char>(sum & 0xff);
      carry = sum >> 8;
    }
    const std::vector<std::string> ed = {"EdDSA"};
    add({"EdDSA valid", h + "." + b64url(good), ed, key_use::ed25519_public, ok});
    add({"EdDSA all-zero signature", h + "." + b64url(std::string(64, '\0')), ed,
         key_use::ed25519_public, AlgorithmErrc::VerificationErr});
    add({"EdDSA S + L instead of S", h + "." + b64url(s_plus_l), ed, key_use::ed25519_public,
         AlgorithmErrc::VerificationErr});
    add({"EdDSA signature cut by one byte", h + "." + b64url(good.substr(0, 63)), ed,
         key_use::ed25519_public, AlgorithmErrc::VerificationErr});
    add({"EdDSA signature extended by one byte", h + "." + b64url(good + '\0'), ed,
         key_use::ed25519_public, AlgorithmErrc::VerificationErr});
    add({"EdDSA token, only Ed25519 allowed",
         h + "." + b64url(good),
         {"Ed25519"},
         key_use::ed25519_public,
         VerificationErrc::InvalidAlgorithm});
    const std::string h448 = head(R"({"alg":"Ed448","typ":"JWT"})", claims);
    add({"Ed448 token checked with an Ed25519 key",
         h448 + "." + b64url(std::string(114, 'x')),
         {"Ed448"},
         key_use::ed25519_public,
         AlgorithmErrc::InvalidKeyErr});
    add({"EdDSA token checked with an RSA key", h + "." + b64url(good), ed, key_use::rsa_public,
         AlgorithmErrc::VerificationErr});
  }

  // --- RSASSA-PSS: exact length, and no PKCS#1 v1.5 signature in its place.
  {
    const std::string h = head(R"({"alg":"PS256","typ":"JWT"})", claims);
    const auto signed_ = jwt::PEMSign<jwt::algo::PS256>::sign(rsa_private(), h);
    const std::string good = signed_.first;
    const std::vector<std::string> ps = {"PS256"};
    add({"PS256 valid", h + "." + b64url(good), ps, key_use::rsa_public, ok});
    add({"PS256 signature cut by one byte", h + "." + b64url(good.substr(1)), ps,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"PS256 signature with a leading zero byte", h + "." + b64url('\0' + good), ps,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"PS256 header over an RS256 signature", h + "." + b64url(rs256_sig(h)), ps,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"PS256 token checked with an EC key", h + "." + b64url(good), ps, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
  }

  // --- ES256K: the psychic signature, and the curves kept apart.
  {
    const std::string h = head(R"({"alg":"ES256K","typ":"JWT"})", claims);
    const auto signed_ =
        jwt::PEMSign<jwt::algo::ES256K>::sign(read_key("secp256k1_private.pem"), h);
    const std::vector<std::string> k1 = {"ES256K"};
    add({"ES256K valid", h + "." + b64url(signed_.first), k1, key_use::secp256k1_public, ok});
    add({"ES256K r = s = 0", h + "." + b64url(std::string(64, '\0')), k1, key_use::secp256k1_public,
         AlgorithmErrc::VerificationErr});
    add({"ES256K token checked with a P-256 key", h + "." + b64url(signed_.first), k1,
         key_use::ec_public, AlgorithmErrc::InvalidKeyErr});
    const std::string h256 = head(typ_es256, claims);
    add({"ES256 token checked with a secp256k1 key",
         h256 + "." + b64url(es256_sig(h256)),
         {"ES256"},
         key_use::secp256k1_public,
         AlgorithmErrc::InvalidKeyErr});
  }

  // --- HMAC and RSA signatures cut or extended by one byte, or one character.
  {
    const std::string h = head(typ_hs256, claims);
    const std::string mac = hs256_mac(h);
    add({"HS256 valid", h + "." + b64url(mac), hs, key_use::secret, ok});
    add({"HS256 MAC cut by one byte", h + "." + b64url(mac.substr(0, 31)), hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    add({"HS256 MAC extended by one byte", h + "." + b64url(mac + '\0'), hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    const std::string seg = b64url(mac);
    add({"HS256 segment cut by one character", h + "." + seg.substr(0, seg.size() - 1), hs,
         key_use::secret, VerificationErrc::InvalidSignature});
    add({"HS256 segment extended by one character", h + "." + seg + "A", hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    add({"HS256 segment in a non-canonical form", h + "." + non_canonical(seg), hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    add({"HS256 segment with padding", h + "." + seg + "=", hs, key_use::secret,
         VerificationErrc::InvalidSignature});

    const std::string rh = head(typ_rs256, claims);
    const std::string sig = rs256_sig(rh);
    const std::vector<std::string> rs = {"RS256"};
    add({"RS256 valid", rh + "." + b64url(sig), rs, key_use::rsa_public, ok});
    add({"RS256 signature cut by one byte", rh + "." + b64url(sig.substr(0, sig.size() - 1)), rs,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"RS256 signature extended by one byte", rh + "." + b64url(sig + '\0'), rs,
         key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"RS256 signature segment in a non-canonical form", rh + "." + non_canonical(b64url(sig)),
         rs, key_use::rsa_public, AlgorithmErrc::VerificationErr});
    add({"RS256 token decoded with the EC key", rh + "." + b64url(sig), rs, key_use::ec_public,
         AlgorithmErrc::VerificationErr});
  }

  // --- exp and nbf of every JSON shape. Time claims are NumericDates: any
  // JSON number, compared exactly; anything else fails its check.
  struct date_case {
    const char* name;
    std::string value;
    std::error_code exp;
    std::error_code nbf;
  };
  const date_case dates[] = {
      {"a string", R"("1300819380")", VerificationErrc::TokenExpired,
       VerificationErrc::ImmatureSignature},
      {"a numeric string in the future", "\"" + seconds_from_now(3600) + "\"",
       VerificationErrc::TokenExpired, VerificationErrc::ImmatureSignature},
      {"negative", "-1", VerificationErrc::TokenExpired, ok},
      {"fractional, past", "1.5", VerificationErrc::TokenExpired, ok},
      {"fractional, future", seconds_from_now(3600) + ".5", ok,
       VerificationErrc::ImmatureSignature},
      {"1e300", "1e300", ok, VerificationErrc::ImmatureSignature},
      {"-1e300", "-1e300", VerificationErrc::TokenExpired, ok},
      {"2^64", "18446744073709551616", ok, VerificationErrc::ImmatureSignature},
      {"2^64 - 1", "18446744073709551615", ok, VerificationErrc::ImmatureSignature},
      {"2^63", "9223372036854775808", ok, VerificationErrc::ImmatureSignature},
      {"-2^63", "-9223372036854775808", VerificationErrc::TokenExpired, ok},
      {"null", "null", VerificationErrc::TokenExpired, VerificationErrc::ImmatureSignature},
      {"true", "true", VerificationErrc::TokenExpired, VerificationErrc::ImmatureSignature},
      {"an array", "[1]", VerificationErrc::TokenExpired, VerificationErrc::ImmatureSignature},
      {"an object", R"({"t":1})", VerificationErrc::TokenExpired,
       VerificationErrc::ImmatureSignature},
  };
  for (const auto& d : dates) {
    add({std::string("exp ") + d.name, hs256(R"({"exp":)" + d.value + "}"), hs, key_use::secret,
         d.exp});
    add({std::string("nbf ") + d.name, hs256(R"({"nbf":)" + d.value + "}"), hs, key_use::secret,
         d.nbf});
  }
  add({"exp a string, unverified claims", hs256(R"({"exp":"soon"})"), hs, key_use::secret, ok,
       false});

  // --- iss and aud of other types than string, with an expected issuer or
  // audience "x"; unexpected, they are not looked at.
  struct text_case {
    const char* name;
    const char* value;
    std::error_code iss;
    std::error_code aud;
  };
  const text_case texts[] = {
      {"a number", "7", VerificationErrc::InvalidIssuer, VerificationErrc::InvalidAudience},
      {"an object", R"({"x":"x"})", VerificationErrc::InvalidIssuer,
       VerificationErrc::InvalidAudience},
      {"an array holding it", R"(["x"])", VerificationErrc::InvalidIssuer, ok},
      {"an array of others", R"(["y","z"])", VerificationErrc::InvalidIssuer,
       VerificationErrc::InvalidAudience},
      {"an empty array", "[]", VerificationErrc::InvalidIssuer, VerificationErrc::InvalidAudience},
      {"an array with a number", R"(["x",7])", VerificationErrc::InvalidIssuer,
       VerificationErrc::InvalidAudience},
      {"null", "null", VerificationErrc::InvalidIssuer, VerificationErrc::InvalidAudience},
      {"the string with a NUL after it", R"("x\u0000")", VerificationErrc::InvalidIssuer,
       VerificationErrc::InvalidAudience},
  };
  for (const auto& t : texts) {
    add({std::string("iss ") + t.name, hs256(std::string(R"({"iss":)") + t.value + "}"), hs,
         key_use::secret, t.iss, true, "x"});
    add({std::string("aud ") + t.name, hs256(std::string(R"({"aud":)") + t.value + "}"), hs,
         key_use::secret, t.aud, true, nullptr, "x"});
  }
  add({"iss a number, no issuer expected", hs256(R"({"iss":7,"aud":{}})"), hs, key_use::secret,
       ok});

  // --- Payloads and headers that are not objects, or name no usable algorithm.
  for (const char* payload : {"[]", "[1,2]", "null", "42", "-1.5", R"("x")", "true"}) {
    add({std::string("payload ") + payload, hs256(payload), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
  }
  for (const char* header :
       {"[]", R"(["HS256"])", R"("HS256")", "1", "null", "{}", R"({"alg":256,"typ":"JWT"})",
        R"({"alg":null,"typ":"JWT"})", R"({"alg":["HS256"],"typ":"JWT"})",
        R"({"ALG":"HS256","typ":"JWT"})"}) {
    add({std::string("header ") + header, hs256(claims, header), hs, key_use::secret,
         DecodeErrc::AlgorithmHeaderMissing});
  }
  add({"header not JSON", hs256(claims, "{alg:HS256}"), hs, key_use::secret,
       DecodeErrc::JsonParseFailed});
  add({"alg HS999",
       hs256(claims, R"({"alg":"HS999","typ":"JWT"})"),
       {"HS999", "HS256"},
       key_use::secret,
       DecodeErrc::UnsupportedAlgorithm});
  add({"alg \"HS256 \"", hs256(claims, R"({"alg":"HS256 ","typ":"JWT"})"), hs, key_use::secret,
       DecodeErrc::UnsupportedAlgorithm});
  add({"alg with an escaped NUL after the name",
       hs256(claims, R"({"alg":"HS256\u0000","typ":"JWT"})"), hs, key_use::secret,
       DecodeErrc::UnsupportedAlgorithm});
  add({"typ with an escaped NUL after the name",
       hs256(claims, R"({"alg":"HS256","typ":"JWT\u0000"})"), hs, key_use::secret,
       DecodeErrc::TypeMismatch});
  add({"typ a number", hs256(claims, R"({"alg":"HS256","typ":1})"), hs, key_use::secret,
       DecodeErrc::TypeMismatch});
  add({"typ missing", hs256(claims, R"({"alg":"HS256"})"), hs, key_use::secret,
       DecodeErrc::TypeHeaderMissing});

  // --- Claim names that differ only in letter case.
  add({"exp and EXP both present", hs256(R"({"EXP":)" + seconds_from_now(3600) + R"(,"exp":1})"),
       hs, key_use::secret, DecodeErrc::DuplicateClaims});
  add({"EXP alone, in the past, is the expiry", hs256(R"({"EXP":1})"), hs, key_use::secret,
       VerificationErrc::TokenExpired});
  add({"the same name twice keeps the last value",
       hs256(R"({"exp":1,"exp":)" + seconds_from_now(3600) + "}"), hs, key_use::secret, ok});

  // --- The shape of the compact text.
  {
    const std::string valid = hs256(claims);
    const std::string h = head(typ_hs256, claims);
    add({"empty text", "", hs, key_use::secret, DecodeErrc::SignatureFormatError});
    add({"empty text, empty allowed list",
         "",
         {},
         key_use::secret,
         DecodeErrc::EmptyAlgorithmList});
    add({"one dot", h, hs, key_use::secret, DecodeErrc::SignatureFormatError});
    add({"three dots", valid + ".x", hs, key_use::secret, DecodeErrc::SignatureFormatError});
    add({"four dots", valid + ".x.y", hs, key_use::secret, DecodeErrc::SignatureFormatError});
    add({"two dots only", "..", hs, key_use::secret, DecodeErrc::JsonParseFailed});
    add({"empty signature segment", h + ".", hs, key_use::secret,
         DecodeErrc::SignatureFormatError});
    add({"none token with three dots",
         head(R"({"alg":"none"})", claims) + "..x",
         {"none"},
         key_use::none,
         AlgorithmErrc::NoneAlgorithmUsed});
    add({"signed token without a key", valid, hs, key_use::none, DecodeErrc::KeyNotPresent});
  }

  // --- Size and depth.
  {
    const std::string big = R"({"pad":")" + std::string(1 << 20, 'a') + R"("})";
    add({"1 MB payload", hs256(big), hs, key_use::secret, ok});
    const std::size_t depth = 100000;
    const std::string deep = R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    add({"payload nested 100,000 deep", hs256(deep), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
    const std::string deep_objects = [&] {
      std::string s;
      for (std::size_t i = 0; i < depth; ++i) {
        s += R"({"a":)";
      }
      return s + "1" + std::string(depth, '}');
    }();
    add({"payload of objects nested 100,000 deep", hs256(deep_objects), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
    add({"header nested 100,000 deep",
         hs256(claims, R"({"alg":"HS256","typ":"JWT","x":)" + std::string(depth, '[') +
                           std::string(depth, ']') + "}"),
         hs, key_use::secret, DecodeErrc::JsonParseFailed});
    // An escaped backslash before a string's closing quote: a bracket count
    // that took the quote for escaped would miss the nesting that follows.
    add({"nesting 100,000 deep after an escaped backslash",
         hs256(R"({"a":["\\",)" + std::string(depth, '[') + std::string(depth, ']') + "]}"), hs,
         key_use::secret, DecodeErrc::JsonParseFailed});
    add({"brackets inside strings do not count as nesting",
         hs256(R"({"a":")" + std::string(1000, '[') + R"(\"{{{{"})"), hs, key_use::secret, ok});
    add({"payload nested 200 deep decodes",
         hs256(R"({"a":)" + std::string(200, '[') + std::string(200, ']') + "}"), hs,
         key_use::secret, ok});
  }

  // --- Header members: every member is kept now, so hostile ones must keep
  // the guarantees (an error code, or a valid token kept as it came).
  {
    const std::size_t depth = 100000;
    const std::string big(1 << 20, 'k');
    add({"kid nested 100,000 deep",
         hs256(claims, R"({"alg":"HS256","kid":)" + std::string(depth, '[') +
                           std::string(depth, ']') + R"(,"typ":"JWT"})"),
         hs, key_use::secret, DecodeErrc::JsonParseFailed});
    add({"header member nested 255 deep decodes",
         hs256(claims, R"({"alg":"HS256","typ":"JWT","x":)" + std::string(255, '[') +
                           std::string(255, ']') + "}"),
         hs, key_use::secret, ok});
    add({"kid of 1 MiB", hs256(claims, R"({"alg":"HS256","kid":")" + big + R"(","typ":"JWT"})"), hs,
         key_use::secret, ok});
    add({"10,000 header members",
         hs256(claims,
               [] {
                 std::string h = R"({"alg":"HS256","typ":"JWT")";
                 for (int i = 0; i < 10000; ++i) {
                   h += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
                 }
                 return h + "}";
               }()),
         hs, key_use::secret, ok});
    add({"escaped NUL in a header member name",
         hs256(claims, R"({"alg":"HS256","kid\u0000":"x","typ":"JWT"})"), hs, key_use::secret, ok});
    add({"escaped NUL in typ's name is another member: typ missing",
         hs256(claims, R"({"alg":"HS256","typ\u0000":"JWT"})"), hs, key_use::secret,
         DecodeErrc::TypeHeaderMissing});
    add({"raw NUL in a header member name",
         hs256(claims, R"({"alg":"HS256","k)" + std::string(1, '\0') + R"(id":1,"typ":"JWT"})"), hs,
         key_use::secret, DecodeErrc::JsonParseFailed});
    add({"repeated kid keeps the last value",
         hs256(claims, R"({"alg":"HS256","kid":"a","kid":"b","typ":"JWT"})"), hs, key_use::secret,
         ok});
    add({"repeated alg: the last one is the algorithm",
         hs256(claims, R"({"alg":"none","alg":"HS256","typ":"JWT"})"), hs, key_use::secret, ok});
    add({"repeated alg ending in none",
         hs256(claims, R"({"alg":"HS256","alg":"none","typ":"JWT"})"), hs, key_use::secret,
         VerificationErrc::InvalidAlgorithm});
    add({"repeated typ ending in another type",
         hs256(claims, R"({"alg":"HS256","typ":"JWT","typ":"jose"})"), hs, key_use::secret,
         DecodeErrc::TypeMismatch});
    add({"repeated crit, the last one well-formed",
         hs256(claims, R"({"alg":"HS256","crit":[],"crit":["b64"],"typ":"JWT"})"), hs,
         key_use::secret, DecodeErrc::CritHeaderUnsupported});
    add({"crit of 100,000 names",
         hs256(claims,
               [] {
                 std::string h = R"({"alg":"HS256","typ":"JWT","crit":[)";
                 for (int i = 0; i < 100000; ++i) {
                   h += (i ? ",\"x" : "\"x") + std::to_string(i) + "\"";
                 }
                 return h + "]}";
               }()),
         hs, key_use::secret, DecodeErrc::CritHeaderUnsupported});
    add({"crit with a registered name among 100,000",
         hs256(claims,
               [] {
                 std::string h = R"({"alg":"HS256","typ":"JWT","crit":[)";
                 for (int i = 0; i < 100000; ++i) {
                   h += "\"x" + std::to_string(i) + "\",";
                 }
                 return h + "\"kid\"]}";
               }()),
         hs, key_use::secret, DecodeErrc::CritHeaderInvalid});
  }

  // --- Bytes that have no place in a segment.
  {
    const std::string h = head(typ_hs256, claims);
    const std::string seg = b64url(hs256_mac(h));
    const std::string hseg = b64url(typ_hs256);
    const std::string pseg = b64url(claims);
    add({"foreign character in the header segment",
         hseg.substr(0, 4) + "*" + hseg.substr(5) + "." + pseg + "." + seg, hs, key_use::secret,
         DecodeErrc::SegmentNotCanonical});
    add({"foreign character in the signature segment",
         h + "." + seg.substr(0, 10) + "!" + seg.substr(11), hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    add({"standard alphabet in the signature segment", h + ".+/" + seg.substr(2), hs,
         key_use::secret, VerificationErrc::InvalidSignature});
    add({"non-UTF-8 byte in a claim", hs256("{\"sub\":\"\xff\xfe\"}"), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
    add({"overlong UTF-8 in a claim", hs256("{\"sub\":\"\xc0\xaf\"}"), hs, key_use::secret,
         DecodeErrc::JsonParseFailed});
    add({"non-UTF-8 byte in the header", hs256(claims, "{\"alg\":\"HS256\xe9\",\"typ\":\"JWT\"}"),
         hs, key_use::secret, DecodeErrc::JsonParseFailed});
    add({"non-UTF-8 byte in the token text", "\xe9" + h + "." + seg, hs, key_use::secret,
         DecodeErrc::SegmentNotCanonical});
    add({"non-UTF-8 byte in the signature segment", h + "." + seg + "\xff", hs, key_use::secret,
         VerificationErrc::InvalidSignature});
    add({"NUL byte in the header segment",
         hseg.substr(0, 8) + std::string(1, '\0') + hseg.substr(8) + "." + pseg + "." + seg, hs,
         key_use::secret, DecodeErrc::SegmentNotCanonical});
    add({"NUL byte inside the header JSON",
         hs256(claims, std::string("{\"alg\":\"HS256\0\",\"typ\":\"JWT\"}", 27)), hs,
         key_use::secret, DecodeErrc::JsonParseFailed});
    add({"NUL byte after the payload JSON", hs256(claims + std::string(1, '\0')), hs,
         key_use::secret, DecodeErrc::JsonParseFailed});
    add({"NUL byte in the signature segment", h + "." + seg + std::string(1, '\0'), hs,
         key_use::secret, VerificationErrc::InvalidSignature});
    add({"escaped NUL in a claim name is a distinct name",
         hs256(R"({"exp\u0000":1,"exp":)" + seconds_from_now(3600) + "}"), hs, key_use::secret,
         ok});
  }

  // --- Header and payload segments in another spelling of their bytes, under
  // a valid MAC over that very text: a lenient reader takes the same header
  // and claims from each, so only the canonical spelling is read.
  {
    const std::string h = b64url(R"({"alg":"HS256","typ":"JWT","kid":"~~"})");
    const std::string p = b64url(R"({"sub":"~~~"})");
    const auto maced = [](const std::string& header, const std::string& payload) {
      const std::string input = header + "." + payload;
      return input + "." + b64url(hs256_mac(input));
    };
    add({"canonical header and payload segments", maced(h, p), hs, key_use::secret, ok});
    for (const auto& other : jwt_test::other_spellings(h)) {
      add({"header segment with " + other.name, maced(other.text, p), hs, key_use::secret,
           DecodeErrc::SegmentNotCanonical});
    }
    for (const auto& other : jwt_test::other_spellings(p)) {
      add({"payload segment with " + other.name, maced(h, other.text), hs, key_use::secret,
           DecodeErrc::SegmentNotCanonical});
      add({"payload segment with " + other.name + ", unverified claims", maced(h, other.text), hs,
           key_use::secret, DecodeErrc::SegmentNotCanonical, false});
    }
  }
  return rows;
}

class Hostile : public ::testing::Test {};

TEST_F(Hostile, EveryRowGetsItsErrorCodeAndDocumentedException) {
  for (const row& r : hostile_rows()) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    ASSERT_NO_THROW(ec = decode_ec(r, false));
    EXPECT_EQ(ec, r.expected) << "got " << ec.category().name() << ":" << ec.value() << " ("
                              << ec.message() << ")";
    if (r.key != key_use::none) {
      std::error_code by_key;
      ASSERT_NO_THROW(by_key = decode_ec(r, true));
      EXPECT_EQ(by_key, r.expected) << "with a parsed jwt::key: " << by_key.message();
    }
    expect_throwing_form(r);
  }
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
    EXPECT_EQ(jwt::HMACSign<jwt::algo::HS512>::verify(pem, input, "x"),
              jwt::verification_result(false, jwt::AlgorithmErrc::InvalidKeyErr));
    EXPECT_EQ(jwt::key::secret(pem).sign(jwt::algorithm::HS384, input).second,
              jwt::AlgorithmErrc::InvalidKeyErr);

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
    const jwt::jwt_object obj =
        jwt::decode(r.token, jwt::params::algorithms({"HS256", "none"}), ec,
                    jwt::params::secret(secret), jwt::params::verify(false));
    jwt::jwt_object copy = obj;
    EXPECT_EQ(copy.payload().create_json_obj(), obj.payload().create_json_obj());
    EXPECT_NO_THROW((void)jwt::to_json_str(copy.payload()));
    copy.secret(secret);
    EXPECT_NO_THROW((void)copy.signature(ec));
  }
}

} // namespace
