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

using family = jwt::alg_family;

using sign_fn = signing_result (*)(string_view, string_view);
using verify_fn = verification_result (*)(string_view, string_view, string_view);

// One row per signing algorithm, with a matching key pair, a second key of
// the same kind and a key pair of the other type.
struct alg_row {
  const char* name;
  family fam;
  sign_fn sign;
  verify_fn verify;
  std::string priv;
  std::string pub;
  std::string other_pub;       // same type, another key
  std::string wrong_type_priv; // the other type (RSA for ES, EC for RS)
  std::string wrong_type_pub;
  std::size_t sig_len;
};

// A row of the test table for each row of the algorithm table: its text-path
// signer, its fixture keys and the length of its signature.
alg_row make_row(const jwt::algorithm_info& info) {
  const jwt::detail::text_signer* signer = jwt::detail::text_signer_for(info.alg);
  alg_row row{info.name, info.family, signer->sign, signer->verify, {}, {}, {}, {}, {}, 0};
  if (info.family == family::hmac) {
    row.priv = row.pub = "test secret";
    row.other_pub = "another secret";
    row.sig_len = info.digest == jwt::alg_digest::sha256   ? 32
                  : info.digest == jwt::alg_digest::sha384 ? 48
                                                           : 64;
    return row;
  }
  const jwt_test::algorithm_keys keys = jwt_test::fixture_keys(info.alg);
  row.priv = keys.sign;
  row.pub = keys.verify;
  // Another key the algorithm takes (on the row's curve), and a key of
  // another family: RSA for ECDSA and EdDSA, P-256 for RSA.
  const bool rsa_family = info.family == family::rsa || info.family == family::rsa_pss;
  switch (info.family) {
  case family::ecdsa:
    row.other_pub = read_key(info.curve_nid == NID_secp384r1   ? "ec384b_public.pem"
                             : info.curve_nid == NID_secp521r1 ? "ec521b_public.pem"
                             : info.curve_nid == NID_secp256k1 ? "secp256k1b_public.pem"
                                                               : "ec256b_public.pem");
    row.sig_len = 2u * info.ecdsa_width;
    break;
  case family::eddsa:
    row.other_pub =
        read_key(info.curve_nid == NID_ED448 ? "ed448b_public.pem" : "ed25519b_public.pem");
    row.sig_len = info.curve_nid == NID_ED448 ? 114u : 64u;
    break;
  default:
    row.other_pub = read_key("rsa2048b_public.pem");
    row.sig_len = 256u; // RSA-2048 fixtures
    break;
  }
  row.wrong_type_priv = read_key(rsa_family ? "ec256_private.pem" : "rsa2048_private.pem");
  row.wrong_type_pub = read_key(rsa_family ? "ec256_public.pem" : "rsa2048_public.pem");
  return row;
}

const std::vector<alg_row>& rows() {
  static const std::vector<alg_row> table = [] {
    std::vector<alg_row> made;
    for (const jwt::algorithm_info& info : jwt::signing_algorithms()) {
      made.push_back(make_row(info));
    }
    // EdDSA with the other curve, and PS* with an RSA-PSS key and with the
    // RSA key in its traditional and PKCS#1 forms.
    alg_row ed448 = make_row(*jwt::algorithm_row(jwt::algorithm::EdDSA));
    ed448.name = "EdDSA with Ed448";
    ed448.priv = read_key("ed448_private.pem");
    ed448.pub = read_key("ed448_public.pem");
    ed448.other_pub = read_key("ed448b_public.pem");
    ed448.sig_len = 114;
    made.push_back(ed448);
    alg_row pss = make_row(*jwt::algorithm_row(jwt::algorithm::PS512));
    pss.name = "PS512 with an RSA-PSS key";
    pss.priv = read_key("rsapss2048_private.pem");
    pss.pub = read_key("rsapss2048_public.pem");
    made.push_back(pss);
    alg_row forms = make_row(*jwt::algorithm_row(jwt::algorithm::PS384));
    forms.name = "PS384 with traditional and PKCS#1 keys";
    forms.priv = read_key("rsa2048_private_traditional.pem");
    forms.pub = read_key("rsa2048_public_pkcs1.pem");
    made.push_back(forms);
    return made;
  }();
  return table;
}

const std::string kInput = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0";

// A mismatch is reported with a clear code by HMAC, with VerificationErr by RSA and ECDSA.
std::error_code mismatch_code(family fam) {
  return fam == family::hmac ? std::error_code() : make_error_code(AlgorithmErrc::VerificationErr);
}

} // namespace

TEST(Signers, SignaturesHaveTheirLengthAndVerify) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    const signing_result signed_ = row.sign(row.priv, kInput);
    ASSERT_FALSE(signed_.second) << signed_.second.message();
    EXPECT_EQ(signed_.first.size(), row.sig_len);
    const std::string segment = b64url(signed_.first);
    EXPECT_EQ(segment.size(), (row.sig_len * 4 + 2) / 3);
    EXPECT_EQ(segment.find('='), std::string::npos);
    const verification_result checked = row.verify(row.pub, kInput, segment);
    EXPECT_TRUE(checked.first);
    EXPECT_FALSE(checked.second) << checked.second.message();
    expect_error_queue_empty();
  }
}

TEST(Signers, HmacRsaAndEdDsaAreDeterministicEcdsaAndPssSignaturesDifferAndVerify) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::string first = row.sign(row.priv, kInput).first;
    const std::string second = row.sign(row.priv, kInput).first;
    if (row.fam == family::ecdsa || row.fam == family::rsa_pss) {
      EXPECT_NE(first, second);
      EXPECT_TRUE(row.verify(row.pub, kInput, b64url(first)).first);
      EXPECT_TRUE(row.verify(row.pub, kInput, b64url(second)).first);
    } else {
      EXPECT_EQ(first, second);
    }
  }
}

// RFC 4231 test case 2, and a value computed with Python's hmac module for the empty key.
TEST(Signers, HmacKnownAnswers) {
  const struct {
    sign_fn sign;
    const char* key;
    const char* data;
    const char* mac_hex;
  } cases[] = {
      {&HMACSign<algo::HS256>::sign, "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {&HMACSign<algo::HS384>::sign, "Jefe", "what do ya want for nothing?",
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
       "8e2240ca5e69e2c78b3239ecfab21649"},
      {&HMACSign<algo::HS512>::sign, "Jefe", "what do ya want for nothing?",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const signing_result result = c.sign(c.key, c.data);
    EXPECT_FALSE(result.second);
    EXPECT_EQ(result.first, unhex(c.mac_hex));
  }
  // The empty key is refused: its MAC of "data" (below, computed with
  // Python's hmac module) can be made by anyone, so it must not verify.
  EXPECT_EQ(
      HMACSign<algo::HS256>::verify("", "data", "5SjE2Z5hd_WEH3EqFDuQhDKZpKoYGgZQFCLZyoYr0qU"),
      verification_result(false, AlgorithmErrc::KeyNotFoundErr));
  EXPECT_EQ(HMACSign<algo::HS384>::sign("", "data"),
            signing_result(std::string(), AlgorithmErrc::KeyNotFoundErr));
  EXPECT_EQ(HMACSign<algo::HS512>::verify("", "data", "AAAA"),
            verification_result(false, AlgorithmErrc::KeyNotFoundErr));
}

TEST(Signers, ChangedSegmentOrInputIsRefused) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::string segment = b64url(row.sign(row.priv, kInput).first);
    std::string first_changed = segment;
    first_changed[0] = first_changed[0] == 'A' ? 'B' : 'A';
    // The last character carries unused low bits: a lenient decoder would read
    // the same bytes from both spellings.
    std::string last_changed = segment;
    last_changed.back() = static_cast<char>(last_changed.back() + 1);
    std::string input_changed = kInput;
    input_changed[10] = input_changed[10] == 'x' ? 'y' : 'x';
    const struct {
      const char* what;
      std::string input;
      std::string segment;
    } cases[] = {
        {"first character changed", kInput, first_changed},
        {"last character changed", kInput, last_changed},
        {"trailing =", kInput, segment + "="},
        {"trailing ==", kInput, segment + "=="},
        {"one character more", kInput, segment + "A"},
        {"one character less", kInput, segment.substr(0, segment.size() - 1)},
        {"standard alphabet", kInput,
         [&] {
           std::string s = segment;
           for (char& c : s) {
             c = c == '-' ? '+' : c == '_' ? '/' : c;
           }
           return s == segment ? s + "+" : s;
         }()},
        {"empty segment", kInput, ""},
        {"signing input changed", input_changed, segment},
        {"empty signing input", "", segment},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const verification_result result = row.verify(row.pub, c.input, c.segment);
      EXPECT_FALSE(result.first);
      EXPECT_EQ(result.second, mismatch_code(row.fam));
      expect_error_queue_empty();
    }
  }
}

TEST(Signers, AnotherKeyOfTheSameTypeDoesNotVerify) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::string segment = b64url(row.sign(row.priv, kInput).first);
    const verification_result result = row.verify(row.other_pub, kInput, segment);
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second, mismatch_code(row.fam));
    expect_error_queue_empty();
  }
}

TEST(Signers, KeysOfTheWrongKindAreRefused) {
  for (const auto& row : rows()) {
    if (row.fam == family::hmac) {
      continue;
    }
    SCOPED_TRACE(row.name);
    const std::string segment = b64url(row.sign(row.priv, kInput).first);
    const struct {
      const char* what;
      std::string sign_key;
      std::string verify_key;
    } cases[] = {
        {"key of the other type", row.wrong_type_priv, row.wrong_type_pub},
        {"public key to sign, private key to verify", row.pub, row.priv},
        {"empty key", "", ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(row.sign(c.sign_key, kInput),
                signing_result(std::string(), AlgorithmErrc::SigningErr));
      expect_error_queue_empty();
      EXPECT_EQ(row.verify(c.verify_key, kInput, segment),
                verification_result(false, AlgorithmErrc::VerificationErr));
      expect_error_queue_empty();
    }
  }
}

TEST(Signers, TextsThatHoldNoUsableKeyAreRefused) {
  const std::string priv = read_key("rsa2048_private.pem");
  const std::string pub = read_key("rsa2048_public.pem");
  std::string damaged = pub;
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
  std::string with_nul = pub;
  with_nul[40] = '\0';
  const std::string body_only = pub.substr(pub.find('\n') + 1, 300);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"plain text", "not a key"},
      {"PEM armour around garbage", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"},
      {"one changed character in the body", damaged},
      {"first half of the block", pub.substr(0, pub.size() / 2)},
      {"no END line", pub.substr(0, pub.find("-----END"))},
      {"a NUL byte inside the block", with_nul},
      {"Base64 body without armour", body_only},
      {"a certificate only", read_key("rsa2048_cert.pem")},
      {"an encrypted private key (no pass phrase is asked for)",
       read_key("rsa2048_private_encrypted.pem")},
      {"the private key cut in half", priv.substr(0, priv.size() / 2)},
      {"armour only", "-----BEGIN -----\n-----END -----\n"},
      {"a megabyte of dashes", std::string(1 << 20, '-')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PEMSign<algo::RS256>::sign(c.text, kInput),
              signing_result(std::string(), AlgorithmErrc::SigningErr));
    EXPECT_EQ(PEMSign<algo::ES256>::sign(c.text, kInput),
              signing_result(std::string(), AlgorithmErrc::SigningErr));
    EXPECT_EQ(PEMSign<algo::RS256>::verify(c.text, kInput, "AAAA"),
              verification_result(false, AlgorithmErrc::VerificationErr));
    EXPECT_EQ(PEMSign<algo::ES256>::verify(c.text, kInput, "AAAA"),
              verification_result(false, AlgorithmErrc::VerificationErr));
    expect_error_queue_empty();
  }
}

// The forms of a key that are read. OpenSSL 3's PEM_read_bio_PUBKEY also reads
// a PKCS#1 "RSA PUBLIC KEY" block, and so does the library: it verifies RS*.
TEST(Signers, AcceptedKeyForms) {
  const std::string rsa_priv = read_key("rsa2048_private.pem");
  const std::string rsa_pub = read_key("rsa2048_public.pem");
  const std::string ec_priv = read_key("ec256_private.pem");
  const std::string ec_pub = read_key("ec256_public.pem");
  const std::string cert = read_key("rsa2048_cert.pem");
  const std::string rsa_sig = PEMSign<algo::RS256>::sign(rsa_priv, kInput).first;

  const struct {
    const char* what;
    std::string priv;
    std::string pub;
  } rsa_forms[] = {
      {"PKCS#8 and SubjectPublicKeyInfo", rsa_priv, rsa_pub},
      {"traditional private key and PKCS#1 public key", read_key("rsa2048_private_traditional.pem"),
       read_key("rsa2048_public_pkcs1.pem")},
      {"text before the block", "a comment line\n" + rsa_priv, "a comment line\n" + rsa_pub},
      {"a certificate before the key", cert + rsa_priv, cert + rsa_pub},
      {"CRLF line ends",
       [&] {
         std::string s;
         for (char c : rsa_priv) {
           s += c == '\n' ? std::string("\r\n") : std::string(1, c);
         }
         return s;
       }(),
       rsa_pub},
  };
  for (const auto& f : rsa_forms) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(PEMSign<algo::RS256>::sign(f.priv, kInput), signing_result(rsa_sig, {}));
    EXPECT_EQ(PEMSign<algo::RS256>::verify(f.pub, kInput, b64url(rsa_sig)),
              verification_result(true, {}));
  }

  const struct {
    const char* what;
    std::string priv;
  } ec_forms[] = {
      {"PKCS#8", ec_priv},
      {"traditional EC PRIVATE KEY", read_key("ec256_private_traditional.pem")},
      {"a certificate before the key", cert + ec_priv},
  };
  for (const auto& f : ec_forms) {
    SCOPED_TRACE(f.what);
    const signing_result result = PEMSign<algo::ES256>::sign(f.priv, kInput);
    ASSERT_FALSE(result.second);
    EXPECT_EQ(PEMSign<algo::ES256>::verify(ec_pub, kInput, b64url(result.first)),
              verification_result(true, {}));
  }

  // The PKCS#1 block is an RSA key: ES* refuses it like any RSA key.
  EXPECT_EQ(PEMSign<algo::ES256>::verify(read_key("rsa2048_public_pkcs1.pem"), kInput, "AAAA"),
            verification_result(false, AlgorithmErrc::VerificationErr));
  expect_error_queue_empty();
}

// An HMAC secret that is PEM text is refused: otherwise a token that names
// HS256 and is "signed" with the verifier's public key text would verify.
TEST(Signers, HmacRefusesPemTextAsTheSecret) {
  const std::string pub = read_key("rsa2048_public.pem");
  const struct {
    const char* what;
    std::string key;
  } cases[] = {
      {"RSA public key", pub},
      {"RSA public key, PKCS#1", read_key("rsa2048_public_pkcs1.pem")},
      {"EC public key", read_key("ec256_public.pem")},
      {"RSA private key", read_key("rsa2048_private.pem")},
      {"EC private key, traditional", read_key("ec256_private_traditional.pem")},
      {"certificate", read_key("rsa2048_cert.pem")},
      {"public key after other text", "key:\n" + pub},
      {"public key without its line ends",
       [&] {
         std::string s;
         for (char c : pub) {
           if (c != '\n') {
             s += c;
           }
         }
         return s;
       }()},
      {"only the opening line", "-----BEGIN PUBLIC KEY-----"},
  };
  for (const auto& h : rows()) {
    if (h.fam != family::hmac) {
      continue;
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(h.name) + ": " + c.what);
      EXPECT_EQ(h.sign(c.key, kInput), signing_result(std::string(), AlgorithmErrc::InvalidKeyErr));
      EXPECT_EQ(h.verify(c.key, kInput, "AAAA"),
                verification_result(false, AlgorithmErrc::InvalidKeyErr));
    }
  }
  // Dashes alone, or BEGIN without the space of an armour line, are secret bytes like any other.
  EXPECT_FALSE(HMACSign<algo::HS256>::sign("-----BEGIN", kInput).second);
  EXPECT_FALSE(HMACSign<algo::HS256>::sign("----- BEGIN PUBLIC KEY", kInput).second);
}

TEST(Signers, NoneSignsNothingAndReportsIt) {
  EXPECT_EQ(HMACSign<algo::NONE>::sign("key", kInput),
            signing_result(std::string(), AlgorithmErrc::NoneAlgorithmUsed));
  EXPECT_EQ(HMACSign<algo::NONE>::sign("", ""),
            signing_result(std::string(), AlgorithmErrc::NoneAlgorithmUsed));
  EXPECT_EQ(HMACSign<algo::NONE>::verify("", kInput, "anything"),
            verification_result(true, AlgorithmErrc::NoneAlgorithmUsed));
  EXPECT_EQ(HMACSign<algo::NONE>::verify("key", "", ""),
            verification_result(true, AlgorithmErrc::NoneAlgorithmUsed));
}

// The caller's own entries on OpenSSL's error queue stay; the library's are gone.
TEST(Signers, ErrorQueueIsLeftAsFound) {
  const std::string rsa_pub = read_key("rsa2048_public.pem");
  ERR_raise(ERR_LIB_USER, 42);
  const unsigned long callers = ERR_peek_last_error();
  ASSERT_NE(callers, 0UL);

  EXPECT_TRUE(PEMSign<algo::RS256>::sign("not a key", kInput).second);
  EXPECT_TRUE(PEMSign<algo::RS256>::verify("not a key", kInput, "AAAA").second);
  EXPECT_TRUE(PEMSign<algo::RS256>::verify(rsa_pub, kInput, "AAAA").second);
  EXPECT_TRUE(PEMSign<algo::ES256>::verify(read_key("ec256_public.pem"), kInput,
                                           b64url(std::string(64, '\0')))
                  .second);
  EXPECT_TRUE(PEMSign<algo::ES256>::sign(read_key("rsa2048_private_encrypted.pem"), kInput).second);
  EXPECT_FALSE(HMACSign<algo::HS256>::verify("k", kInput, "AAAA").first);

  EXPECT_EQ(ERR_get_error(), callers);
  EXPECT_EQ(ERR_get_error(), 0UL);
}

TEST(Signers, LowLevelStepsClearTheirErrorCode) {
  using ES = PEMSign<algo::ES256>;
  std::error_code ec = AlgorithmErrc::KeyNotFoundErr; // dirty on entry
  const jwt::detail::pkey_ptr pkey(ES::load_key(read_key("ec256_private.pem"), ec));
  ASSERT_TRUE(pkey);
  EXPECT_FALSE(ec);

  ec = AlgorithmErrc::KeyNotFoundErr;
  const std::string der = ES::evp_digest(pkey.get(), kInput, ec);
  EXPECT_FALSE(ec);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  const jwt::detail::ec_sig_ptr parsed(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  EXPECT_TRUE(parsed) << "evp_digest gives a DER signature for ECDSA";

  ec = AlgorithmErrc::KeyNotFoundErr;
  const std::string fixed = ES::public_key_ser(pkey.get(), der, ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(fixed.size(), 64U);
  EXPECT_TRUE(ES::verify(read_key("ec256_public.pem"), kInput, b64url(fixed)).first);

  EXPECT_EQ(ES::public_key_ser(pkey.get(), "not DER", ec), "");
  EXPECT_EQ(ec, AlgorithmErrc::SigningErr);

  EXPECT_EQ(ES::load_key(read_key("rsa2048_private.pem"), ec), nullptr);
  EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
  EXPECT_EQ(PEMSign<algo::RS256>::load_key(read_key("rsa2048_public.pem"), ec), nullptr);
  EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
  expect_error_queue_empty();
}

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

// --- Allocation failures -------------------------------------------------------
//
// Each operation runs with the n-th allocation inside OpenSSL failing, for
// n = 0, 1, ... until it succeeds (support/openssl_alloc_failure.hpp): every
// run must give a documented result or throw MemoryAllocationException with
// one of the documented messages, and leave nothing behind (LeakSanitizer
// checks every path).

namespace {

using jwt_test::alloc_countdown;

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
  if (!jwt_test::failing_allocator_installed) {
    GTEST_SKIP() << "OpenSSL allocated before its allocator could be replaced";
  }
  const std::string ec_priv = read_key("ec256_private.pem");
  const std::string ec_pub = read_key("ec256_public.pem");
  const std::string rsa_priv = read_key("rsa2048_private.pem");
  const std::string rsa_pub = read_key("rsa2048_public.pem");
  const std::string es_seg = b64url(PEMSign<algo::ES256>::sign(ec_priv, kInput).first);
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
  const auto verified = [](const verification_result& r) {
    if (r == verification_result(true, {})) {
      return true;
    }
    EXPECT_EQ(r, verification_result(false, AlgorithmErrc::VerificationErr));
    return false;
  };
  const injection_case cases[] = {
      {"ES256 verify",
       [&] { return verified(PEMSign<algo::ES256>::verify(ec_pub, kInput, es_seg)); },
       {bio, ctx, sig},
       {bio, ctx, sig}},
      {"ES256 verify of a wrong signature never passes",
       [&] {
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
    EXPECT_TRUE(runs.succeeded);
    for (const auto& m : c.required) {
      EXPECT_EQ(runs.thrown.count(m), 1U) << "never thrown: " << m;
    }
  }
}
