#include <jwt/algorithm.hpp>

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <utility>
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

// The library reads keys with decoders made for the key type it expects;
// whatever the text, the outcome must be that of OpenSSL's generic readers
// (PEM_read_bio_PrivateKey / PEM_read_bio_PUBKEY without a pass phrase).
TEST(Signers, PemReadingAgreesWithOpenSSLsGenericReaders) {
  const char* files[] = {
      "rsa2048_private.pem",
      "rsa2048_private_traditional.pem",
      "rsa2048_private_encrypted.pem",
      "rsa2048_public.pem",
      "rsa2048_public_pkcs1.pem",
      "rsa2048_cert.pem",
      "ec256_private.pem",
      "ec256_private_traditional.pem",
      "ec256_public.pem",
      "ec521_private.pem",
      "ec384_public.pem",
  };
  std::vector<std::string> texts;
  for (const char* f : files) {
    texts.push_back(read_key(f));
  }
  const std::size_t singles = texts.size();
  // Pairs in both orders: keys of two types, a damaged block before a good one.
  for (std::size_t i = 0; i < singles; ++i) {
    for (std::size_t j = 0; j < singles; ++j) {
      if (i != j) {
        texts.push_back(texts[i] + texts[j]);
      }
    }
  }
  // Labels swapped between the forms, and a damaged block.
  const auto relabel = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
      text.replace(pos, from.size(), to);
    }
    return text;
  };
  texts.push_back(relabel(read_key("rsa2048_public.pem"), "PUBLIC KEY", "RSA PUBLIC KEY"));
  texts.push_back(relabel(read_key("rsa2048_public_pkcs1.pem"), "RSA PUBLIC KEY", "PUBLIC KEY"));
  texts.push_back(relabel(read_key("rsa2048_private.pem"), "PRIVATE KEY", "RSA PRIVATE KEY"));
  texts.push_back(relabel(read_key("rsa2048_private.pem"), "PRIVATE KEY", "EC PRIVATE KEY"));
  texts.push_back(relabel(read_key("ec256_private.pem"), "PRIVATE KEY", "RSA PRIVATE KEY"));
  texts.push_back(
      relabel(read_key("rsa2048_private_traditional.pem"), "RSA PRIVATE KEY", "PRIVATE KEY"));
  texts.push_back(relabel(read_key("rsa2048_public.pem"), "PUBLIC KEY", "SOMETHING ELSE"));
  std::string damaged = read_key("rsa2048_public.pem");
  damaged[60] = damaged[60] == 'A' ? 'B' : 'A';
  texts.push_back(damaged + read_key("rsa2048_public.pem"));
  texts.push_back(damaged + read_key("ec256_public.pem"));

  // RSA public keys in and just outside the plain SubjectPublicKeyInfo form
  // that is read without a decoder: line ends, line lengths, text around the
  // block, non-canonical Base64 and DER.
  const std::string spki = read_key("rsa2048_public.pem");
  const auto body_of = [](const std::string& pem) {
    std::string b64;
    const std::size_t start = pem.find('\n') + 1;
    for (std::size_t i = start; i < pem.find("-----END"); ++i) {
      if (pem[i] != '\n' && pem[i] != '\r') {
        b64.push_back(pem[i]);
      }
    }
    return b64;
  };
  const auto pem_of = [](const std::string& b64, std::size_t width, const std::string& eol) {
    std::string pem = "-----BEGIN PUBLIC KEY-----" + eol;
    for (std::size_t i = 0; i < b64.size(); i += width) {
      pem += b64.substr(i, width) + eol;
    }
    return pem + "-----END PUBLIC KEY-----" + eol;
  };
  const std::string b64 = body_of(spki);
  const std::string der = jwt::base64_decode(b64.data(), b64.size());
  const auto pem_of_der = [&](const std::string& bytes) {
    return pem_of(jwt::base64_encode(bytes.data(), bytes.size()), 64, "\n");
  };
  for (const std::size_t width : {64U, 76U, 63U, 4U, 1000U}) {
    texts.push_back(pem_of(b64, width, "\n"));
    texts.push_back(pem_of(b64, width, "\r\n"));
  }
  texts.push_back(pem_of(body_of(read_key("rsa2048b_public.pem")), 64, "\n"));
  texts.push_back(pem_of(body_of(read_key("ec256_public.pem")), 64, "\n"));
  texts.push_back(spki.substr(0, spki.size() - 1)); // no final line end
  texts.push_back(spki + "\n\n");
  texts.push_back(spki + " ");
  texts.push_back(spki + "trailing text\n");
  texts.push_back("\n" + spki);
  texts.push_back("leading text\n" + spki);
  texts.push_back(relabel(spki, "-----\n", "----- \n"));
  texts.push_back(relabel(spki, "\n", "\n\n"));
  texts.push_back(relabel(spki, "\n", " \n"));
  texts.push_back(relabel(spki, "\n", "\n\r"));
  {
    std::string inner = spki;
    inner.insert(inner.find('\n') + 10, " ");
    texts.push_back(inner);
    inner = spki;
    inner.erase(inner.find('\n') + 10, 1);
    texts.push_back(inner);
  }
  texts.push_back(pem_of(b64 + "====", 64, "\n"));
  texts.push_back(pem_of(b64.substr(0, b64.size() - 4), 64, "\n"));
  texts.push_back(pem_of_der(der + std::string(1, '\0')));    // bytes after the SPKI
  texts.push_back(pem_of_der(der.substr(0, der.size() - 1))); // cut short
  texts.push_back(pem_of_der(std::string(1, '\x30') + "\x83\x00" + der.substr(1))); // long form
  for (const std::size_t at : {std::size_t{16}, std::size_t{18}, std::size_t{19}, std::size_t{23},
                               std::size_t{24}, der.size() - 1}) {
    // rsaEncryption -> another OID, NULL parameters, BIT STRING tag, unused
    // bits, RSAPublicKey tag, exponent's last byte
    for (const char delta : {'\x01', '\x0b'}) {
      std::string changed = der;
      changed[at] = static_cast<char>(changed[at] ^ delta);
      texts.push_back(pem_of_der(changed));
    }
  }
  {
    // One byte more inside the bit string, every enclosing length adjusted.
    std::string longer = der + std::string(1, '\0');
    ASSERT_EQ(static_cast<unsigned char>(longer[1]), 0x82u);
    ASSERT_EQ(static_cast<unsigned char>(longer[20]), 0x82u);
    longer[3] = static_cast<char>(longer[3] + 1);
    longer[22] = static_cast<char>(longer[22] + 1);
    texts.push_back(pem_of_der(longer));
  }
  {
    // A non-canonical last Base64 character (padding bits set), when the
    // body ends in padding.
    std::string odd = b64;
    const std::size_t last =
        odd.find('=') == std::string::npos ? odd.size() - 1 : odd.find('=') - 1;
    odd[last] = static_cast<char>(odd[last] + 1);
    texts.push_back(pem_of(odd, 64, "\n"));
  }

  // EC public keys in and just outside the plain form read without a decoder
  // (a fixed SubjectPublicKeyInfo start per curve and an uncompressed point):
  // line lengths, text around the block, non-canonical Base64 and DER,
  // compressed and hybrid points, points off the curve, other curve OIDs.
  const auto spki_with_format = [](const std::string& pem, const char* format) {
    jwt::detail::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    jwt::detail::pkey_ptr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    std::string out;
    if (key && EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                              format) == 1) {
      unsigned char* der = nullptr;
      const int len = i2d_PUBKEY(key.get(), &der);
      if (len > 0) {
        out.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
      }
      OPENSSL_free(der);
    }
    return out;
  };
  std::vector<std::string> plain_ec; // texts the plain EC reader must take
  std::string p256_point;
  for (const char* file :
       {"ec256_public.pem", "ec256b_public.pem", "ec384_public.pem", "ec521_public.pem"}) {
    SCOPED_TRACE(file);
    const std::string pem = read_key(file);
    const std::string ec_b64 = body_of(pem);
    const std::string ec_der = jwt::base64_decode(ec_b64.data(), ec_b64.size());
    plain_ec.push_back(pem);
    plain_ec.push_back(pem_of(ec_b64, 64, "\r\n"));
    texts.push_back(pem);
    for (const std::size_t width : {76U, 63U, 4U, 1000U}) {
      texts.push_back(pem_of(ec_b64, width, "\n"));
    }
    texts.push_back(pem_of(ec_b64, 64, "\r\n"));
    texts.push_back(pem + "trailing text\n");
    texts.push_back("leading text\n" + pem);
    texts.push_back(pem.substr(0, pem.size() - 1));
    texts.push_back(pem_of(ec_b64 + "====", 64, "\n"));
    const std::string compressed = spki_with_format(pem, "compressed");
    const std::string hybrid = spki_with_format(pem, "hybrid");
    ASSERT_LT(compressed.size(), ec_der.size());
    ASSERT_EQ(hybrid.size(), ec_der.size());
    texts.push_back(pem_of_der(compressed));
    texts.push_back(pem_of_der(hybrid));
    texts.push_back(pem_of_der(ec_der + std::string(1, '\0')));       // bytes after the SPKI
    texts.push_back(pem_of_der(ec_der.substr(0, ec_der.size() - 1))); // cut short
    // The point's last byte (off the curve), its first (0x04 -> 0x05, 0x00),
    // the id-ecPublicKey OID, the curve OID's last byte.
    // Where the point starts: after the fixed start of P-256's, P-384's or
    // P-521's form (the last with a two-byte length of the bit string).
    const std::size_t point = ec_der.size() == 91 ? 26 : ec_der.size() == 120 ? 23 : 25;
    const std::size_t curve_oid_end = point - (ec_der.size() > 128 ? 5 : 4);
    ASSERT_EQ(ec_der[point], '\x04');
    for (const std::size_t at : {ec_der.size() - 1, point, std::size_t{10}, curve_oid_end}) {
      for (const char delta : {'\x01', '\x04'}) {
        std::string changed = ec_der;
        changed[at] = static_cast<char>(changed[at] ^ delta);
        texts.push_back(pem_of_der(changed));
      }
    }
    if (ec_der.size() == 91) {
      p256_point = ec_der.substr(26);
    }
  }
  {
    // A P-256 point under the secp256k1 OID: the same sizes, another curve.
    static const unsigned char k1_prefix[] = {0x30, 0x56, 0x30, 0x10, 0x06, 0x07, 0x2a, 0x86,
                                              0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x05, 0x2b,
                                              0x81, 0x04, 0x00, 0x0a, 0x03, 0x42, 0x00};
    ASSERT_EQ(p256_point.size(), 65U);
    texts.push_back(pem_of_der(
        std::string(reinterpret_cast<const char*>(k1_prefix), sizeof k1_prefix) + p256_point));
  }
  // The plain EC form is read without a decoder, as the same key, and
  // verifies a real signature.
  for (const std::string& text : plain_ec) {
    const jwt::detail::pkey_ptr plain = jwt::detail::read_plain_ec_spki(text);
    ASSERT_NE(plain, nullptr) << text;
    jwt::detail::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    const jwt::detail::pkey_ptr general(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(plain.get(), general.get()), 1);
  }
  for (const auto& pair : {std::make_pair("ec256_private.pem", "ec256_public.pem"),
                           std::make_pair("ec384_private.pem", "ec384_public.pem"),
                           std::make_pair("ec521_private.pem", "ec521_public.pem")}) {
    const std::string priv = read_key(pair.first);
    jwt::detail::bio_ptr bio(BIO_new_mem_buf(priv.data(), static_cast<int>(priv.size())));
    const jwt::detail::pkey_ptr signer(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    const jwt::detail::pkey_ptr verifier = jwt::detail::read_plain_ec_spki(read_key(pair.second));
    ASSERT_NE(signer, nullptr);
    ASSERT_NE(verifier, nullptr);
    jwt::detail::md_ctx_ptr sctx(EVP_MD_CTX_new());
    jwt::detail::md_ctx_ptr vctx(EVP_MD_CTX_new());
    unsigned char sig[160];
    std::size_t sig_len = sizeof sig;
    ASSERT_EQ(EVP_DigestSignInit(sctx.get(), nullptr, EVP_sha256(), nullptr, signer.get()), 1);
    ASSERT_EQ(EVP_DigestSign(sctx.get(), sig, &sig_len,
                             reinterpret_cast<const unsigned char*>(kInput.data()), kInput.size()),
              1);
    ASSERT_EQ(EVP_DigestVerifyInit(vctx.get(), nullptr, EVP_sha256(), nullptr, verifier.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(vctx.get(), sig, sig_len,
                               reinterpret_cast<const unsigned char*>(kInput.data()),
                               kInput.size()),
              1)
        << pair.second;
  }
  EXPECT_EQ(jwt::detail::read_plain_ec_spki(spki), nullptr); // an RSA key
  ERR_clear_error();

  // Private keys in and just outside the plain PKCS#8, "RSA PRIVATE KEY" and
  // "EC PRIVATE KEY" forms read without a decoder: line lengths, text around
  // the block, changed versions and lengths, numbers out of range,
  // compressed and mismatched public points, a curve left out.
  const auto private_pem_of = [](const std::string& label, const std::string& bytes,
                                 std::size_t width, const std::string& eol) {
    const std::string b64 = jwt::base64_encode(bytes.data(), bytes.size());
    std::string pem = "-----BEGIN " + label + "-----" + eol;
    for (std::size_t i = 0; i < b64.size(); i += width) {
      pem += b64.substr(i, width) + eol;
    }
    return pem + "-----END " + label + "-----" + eol;
  };
  const auto der_of_pem = [&](const std::string& pem) {
    const std::string b = body_of(pem);
    return jwt::base64_decode(b.data(), b.size());
  };
  std::vector<std::string> plain_private; // texts the plain reader must take
  for (const char* file :
       {"rsa2048_private.pem", "rsa2048b_private.pem", "rsa2048_private_traditional.pem",
        "ec256_private.pem", "ec256b_private.pem", "ec256_private_traditional.pem",
        "ec384_private.pem", "ec521_private.pem"}) {
    SCOPED_TRACE(file);
    const std::string pem = read_key(file);
    const std::string label = pem.substr(11, pem.find("-----", 11) - 11);
    const std::string key_der = der_of_pem(pem);
    plain_private.push_back(pem);
    plain_private.push_back(private_pem_of(label, key_der, 64, "\r\n"));
    texts.push_back(pem);
    texts.push_back(private_pem_of(label, key_der, 76, "\n"));
    texts.push_back(private_pem_of(label, key_der, 64, "\r\n"));
    texts.push_back(pem + "trailing text\n");
    texts.push_back("leading text\n" + pem);
    texts.push_back(private_pem_of(label, key_der + std::string(1, '\0'), 64, "\n"));
    texts.push_back(private_pem_of(label, key_der.substr(0, key_der.size() - 1), 64, "\n"));
    // Every byte of the first 40 changed (versions, lengths, identifiers,
    // the first numbers), and the last one.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string changed = key_der;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      texts.push_back(private_pem_of(label, changed, 64, "\n"));
    }
    std::string last = key_der;
    last.back() = static_cast<char>(last.back() ^ 0x01);
    texts.push_back(private_pem_of(label, last, 64, "\n"));
  }
  {
    // EC keys: P-256's scalar set to zero and to the order, the public
    // point of another key (taken as given, like OpenSSL does), and the
    // point compressed.
    const std::string a = der_of_pem(read_key("ec256_private.pem"));
    const std::string b = der_of_pem(read_key("ec256b_private.pem"));
    ASSERT_EQ(a.size(), 138U); // PKCS#8: the scalar at 36, the point at 73
    std::string zero = a;
    std::fill(zero.begin() + 36, zero.begin() + 68, '\0');
    texts.push_back(private_pem_of("PRIVATE KEY", zero, 64, "\n"));
    static const unsigned char order[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00,
                                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                          0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84,
                                          0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};
    std::string at_order = a;
    at_order.replace(36, 32, reinterpret_cast<const char*>(order), sizeof order);
    texts.push_back(private_pem_of("PRIVATE KEY", at_order, 64, "\n"));
    std::string mixed = a;
    mixed.replace(73, 65, b.substr(73, 65));
    texts.push_back(private_pem_of("PRIVATE KEY", mixed, 64, "\n"));
    const jwt::detail::pkey_ptr taken = jwt::detail::read_plain_private_key(texts.back());
    EXPECT_NE(taken, nullptr);

    const std::string pem = read_key("ec256_private_traditional.pem");
    jwt::detail::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    jwt::detail::pkey_ptr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                             "compressed"),
              1);
    unsigned char* der = nullptr;
    const int len = i2d_PrivateKey(key.get(), &der);
    ASSERT_GT(len, 0);
    texts.push_back(private_pem_of(
        "EC PRIVATE KEY",
        std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len)), 64, "\n"));
    OPENSSL_free(der);
    // The traditional form without its curve ([0] left out).
    const std::string t = der_of_pem(pem);
    ASSERT_EQ(static_cast<unsigned char>(t[39]), 0xa0u);
    std::string no_curve = t.substr(0, 39) + t.substr(51);
    no_curve[1] = static_cast<char>(no_curve[1] - 12);
    texts.push_back(private_pem_of("EC PRIVATE KEY", no_curve, 64, "\n"));
  }
  // The plain private forms are read without a decoder, as the decoder's
  // key, and make signatures that verify.
  for (const std::string& text : plain_private) {
    const jwt::detail::pkey_ptr plain = jwt::detail::read_plain_private_key(text);
    ASSERT_NE(plain, nullptr) << text;
    jwt::detail::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    const jwt::detail::pkey_ptr general(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(plain.get(), general.get()), 1);
    const auto sign_with = [](EVP_PKEY* key) {
      jwt::detail::md_ctx_ptr ctx(EVP_MD_CTX_new());
      std::string sig(1024, '\0');
      std::size_t sig_len = sig.size();
      if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
          EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(&sig[0]), &sig_len,
                         reinterpret_cast<const unsigned char*>(kInput.data()),
                         kInput.size()) != 1) {
        return std::string();
      }
      sig.resize(sig_len);
      return sig;
    };
    const std::string sig = sign_with(plain.get());
    ASSERT_FALSE(sig.empty());
    if (EVP_PKEY_get_id(plain.get()) == EVP_PKEY_RSA) {
      EXPECT_EQ(sig, sign_with(general.get())); // PKCS #1 v1.5 signatures are fixed
    } else {
      jwt::detail::md_ctx_ptr ctx(EVP_MD_CTX_new());
      ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, general.get()), 1);
      EXPECT_EQ(EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                                 sig.size(), reinterpret_cast<const unsigned char*>(kInput.data()),
                                 kInput.size()),
                1);
    }
  }
  ERR_clear_error();

  // Ed25519 and Ed448 keys in and just outside their plain forms (the fixed
  // start of the SubjectPublicKeyInfo or PKCS#8 and the raw key).
  std::vector<std::pair<std::string, jwt::detail::key_use>> plain_raw;
  for (const char* file : {"ed25519_public.pem", "ed25519b_public.pem", "ed448_public.pem",
                           "ed25519_private.pem", "ed448_private.pem", "ed448b_private.pem"}) {
    SCOPED_TRACE(file);
    const std::string pem = read_key(file);
    const std::string label = pem.substr(11, pem.find("-----", 11) - 11);
    const std::string key_der = der_of_pem(pem);
    const auto use =
        label == "PUBLIC KEY" ? jwt::detail::key_use::verify : jwt::detail::key_use::sign;
    plain_raw.emplace_back(pem, use);
    plain_raw.emplace_back(private_pem_of(label, key_der, 64, "\r\n"), use);
    texts.push_back(pem);
    texts.push_back(private_pem_of(label, key_der, 76, "\n"));
    texts.push_back(pem + "trailing text\n");
    texts.push_back(private_pem_of(label, key_der + std::string(1, '\0'), 64, "\n"));
    texts.push_back(private_pem_of(label, key_der.substr(0, key_der.size() - 1), 64, "\n"));
    for (std::size_t at = 0; at < 16; ++at) {
      std::string changed = key_der;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      texts.push_back(private_pem_of(label, changed, 64, "\n"));
    }
  }
  for (const auto& entry : plain_raw) {
    jwt::detail::pkey_ptr plain;
    if (entry.second == jwt::detail::key_use::verify) {
      plain = jwt::detail::read_plain_raw_public(entry.first);
    } else {
      plain = jwt::detail::read_plain_private_key(entry.first);
    }
    ASSERT_NE(plain, nullptr) << entry.first;
    jwt::detail::bio_ptr bio(
        BIO_new_mem_buf(entry.first.data(), static_cast<int>(entry.first.size())));
    const jwt::detail::pkey_ptr general(
        entry.second == jwt::detail::key_use::verify
            ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
            : PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(plain.get(), general.get()), 1);
  }
  ERR_clear_error();

  // The plain form is read without a decoder, its numbers checked as read
  // (0: rsa_public_error found nothing); the forms around it are not.
  {
    const auto plain_rsa = [](const std::string& text) {
      int rsa_error = -1;
      jwt::detail::pkey_ptr key = jwt::detail::read_plain_rsa_spki(text, rsa_error);
      EXPECT_EQ(rsa_error, key ? 0 : -1);
      return key;
    };
    const jwt::detail::pkey_ptr plain = plain_rsa(spki);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(EVP_PKEY_get_id(plain.get()), EVP_PKEY_RSA);
    EXPECT_NE(plain_rsa(pem_of(b64, 64, "\r\n")), nullptr);
    EXPECT_EQ(plain_rsa(pem_of(b64, 76, "\n")), nullptr);
    EXPECT_EQ(plain_rsa(" " + spki), nullptr);
    EXPECT_EQ(plain_rsa(read_key("ec256_public.pem")), nullptr);
    EXPECT_EQ(plain_rsa(pem_of_der(der + std::string(1, '\0'))), nullptr);
    ERR_clear_error();
  }

  using jwt::detail::key_use;
  const struct {
    const char* what;
    key_use use;
    int type;
  } readers[] = {
      {"private RSA", key_use::sign, EVP_PKEY_RSA},
      {"private EC", key_use::sign, EVP_PKEY_EC},
      {"private any", key_use::sign, 0},
      {"public RSA", key_use::verify, EVP_PKEY_RSA},
      {"public EC", key_use::verify, EVP_PKEY_EC},
      {"public any", key_use::verify, 0},
      {"private Ed25519", key_use::sign, EVP_PKEY_ED25519},
      {"public Ed25519", key_use::verify, EVP_PKEY_ED25519},
      {"private Ed448", key_use::sign, EVP_PKEY_ED448},
      {"public Ed448", key_use::verify, EVP_PKEY_ED448},
  };
  std::size_t read = 0;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    for (const auto& r : readers) {
      SCOPED_TRACE(std::string(r.what) + ", text " + std::to_string(t));
      jwt::detail::bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
      jwt::detail::pkey_ptr expected(
          r.use == key_use::sign
              ? PEM_read_bio_PrivateKey(bio.get(), nullptr, jwt::detail::refuse_pass_phrase,
                                        nullptr)
              : PEM_read_bio_PUBKEY(bio.get(), nullptr, jwt::detail::refuse_pass_phrase, nullptr));
      if (!expected && r.use == key_use::verify) {
        // Without a public key block, the first certificate's key verifies.
        jwt::detail::bio_ptr again(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        const jwt::x509_ptr cert(
            PEM_read_bio_X509(again.get(), nullptr, jwt::detail::refuse_pass_phrase, nullptr));
        expected.reset(cert ? X509_get_pubkey(cert.get()) : nullptr);
      }
      ERR_clear_error();
      if (expected) {
        const int id = EVP_PKEY_get_id(expected.get());
        const bool asymmetric = id == EVP_PKEY_RSA || id == EVP_PKEY_EC || id == EVP_PKEY_ED25519 ||
                                id == EVP_PKEY_ED448;
        if (r.type != 0 ? id != r.type : !asymmetric) {
          expected.reset();
        } else if (id == EVP_PKEY_RSA) {
          // The library also refuses RSA keys that no algorithm may use (an
          // even exponent, as a changed last byte of e gives): test_key_agreement.
          BIGNUM* e = nullptr;
          ASSERT_EQ(EVP_PKEY_get_bn_param(expected.get(), "e", &e), 1);
          const jwt::detail::bn_ptr owned(e);
          if (!BN_is_odd(e) || BN_is_one(e)) {
            expected.reset();
          }
        }
      }
      const jwt::detail::pkey_ptr got = jwt::detail::read_pem_key(text, r.use, r.type);
      expect_error_queue_empty();
      ASSERT_EQ(got != nullptr, expected != nullptr);
      if (got) {
        EXPECT_EQ(EVP_PKEY_eq(got.get(), expected.get()), 1);
        ++read;
      }
    }
  }
  EXPECT_GT(read, 130U); // the corpus is not all refusals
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
