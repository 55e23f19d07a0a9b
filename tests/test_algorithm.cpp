/*
 * Runs the signers that take their key as text, HMACSign and PEMSign, through one table that gives
 * each signing algorithm its fixture keys, a second key, a key of another type and the expected
 * signature length. Tests loop over that table for round trips, repeatability, altered segments
 * and wrong keys; fixed cases then cover known MACs, PEM forms, PEM text used as a secret, NONE
 * and the single steps of PEMSign. sign gives raw bytes and verify takes base64url text, so b64url
 * stands between the two. OpenSSL's error queue is shared by all tests on a thread, so many steps
 * end by checking that it is empty.
 */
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
  // Shown by SCOPED_TRACE. Only the pointer is kept, so the text must live as long as the table.
  const char* name;
  family fam;
  sign_fn sign;
  // Takes the key, the signing input and the base64url segment, in that order. All three are
  // string_view, so a swapped pair would still compile.
  verify_fn verify;
  // For HMAC, priv and pub hold the same secret; for the other families they are PEM text.
  std::string priv;
  std::string pub;
  std::string other_pub;       // same type, another key
  std::string wrong_type_priv; // the other type (RSA for ES, EC for RS)
  std::string wrong_type_pub;
  // Length of the raw signature in bytes, before base64url.
  std::size_t sig_len;
};

// A row of the test table for each row of the algorithm table: its text-path
// signer, its fixture keys and the length of its signature.
alg_row make_row(const jwt::algorithm_info& info) {
  // The pointer is used on the next line without a null test, so info must be an algorithm that
  // has a text-path signer.
  const jwt::detail::text_signer* signer = jwt::detail::text_signer_for(info.alg);
  // The braces follow the order of alg_row's fields: five empty strings for the keys and 0 for
  // sig_len, all filled in below. A field added in the middle of the struct has to be added here
  // too.
  alg_row row{info.name, info.family, signer->sign, signer->verify, {}, {}, {}, {}, {}, 0};
  if (info.family == family::hmac) {
    row.priv = row.pub = "test secret";
    row.other_pub = "another secret";
    // An HMAC is as long as its digest: 256 / 8 = 32 bytes for SHA-256, 384 / 8 = 48 for SHA-384
    // and otherwise 64.
    row.sig_len = info.digest == jwt::alg_digest::sha256   ? 32
                  : info.digest == jwt::alg_digest::sha384 ? 48
                                                           : 64;
    // The wrong_type keys stay empty for HMAC, which has no key type to mix up;
    // KeysOfTheWrongKindAreRefused skips these rows for that reason.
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
    // The second key has to lie on the row's own curve. With a key of another curve, the refusal
    // would only show that curves are compared, not that the signature was checked. Any NID not
    // named here gets the P-256 key.
    row.other_pub = read_key(info.curve_nid == NID_secp384r1   ? "ec384b_public.pem"
                             : info.curve_nid == NID_secp521r1 ? "ec521b_public.pem"
                             : info.curve_nid == NID_secp256k1 ? "secp256k1b_public.pem"
                                                               : "ec256b_public.pem");
    // r and s are stored side by side, each padded to ecdsa_width bytes: a width of 32 gives 64
    // bytes for P-256. The length is therefore fixed, unlike that of a DER signature.
    row.sig_len = 2u * info.ecdsa_width;
    break;
  case family::eddsa:
    row.other_pub =
        read_key(info.curve_nid == NID_ED448 ? "ed448b_public.pem" : "ed25519b_public.pem");
    // An EdDSA signature is two parts of equal size: 2 * 57 = 114 bytes for Ed448 and 2 * 32 = 64
    // for Ed25519.
    row.sig_len = info.curve_nid == NID_ED448 ? 114u : 64u;
    break;
  // Takes both RSA families, PKCS#1 v1.5 and PSS. Either signature is as long as the modulus, 2048
  // / 8 = 256 bytes, so a fixture of another size would need another sig_len.
  default:
    row.other_pub = read_key("rsa2048b_public.pem");
    row.sig_len = 256u; // RSA-2048 fixtures
    break;
  }
  // RSA and RSA-PSS rows get a P-256 key, ECDSA and EdDSA rows an RSA key. Both are sound keys, so
  // a refusal comes from their type and not from a parse error.
  row.wrong_type_priv = read_key(rsa_family ? "ec256_private.pem" : "rsa2048_private.pem");
  row.wrong_type_pub = read_key(rsa_family ? "ec256_public.pem" : "rsa2048_public.pem");
  return row;
}

// Builds the table on the first call and gives the same one afterwards. The key files are thus
// read while a test runs, not during static initialization, and references into the table stay
// valid to the end of the program.
const std::vector<alg_row>& rows() {
  static const std::vector<alg_row> table = [] {
    std::vector<alg_row> made;
    for (const jwt::algorithm_info& info : jwt::signing_algorithms()) {
      made.push_back(make_row(info));
    }
    // EdDSA with the other curve, and PS* with an RSA-PSS key and with the
    // RSA key in its traditional and PKCS#1 forms.
    alg_row ed448 = make_row(*jwt::algorithm_row(jwt::algorithm::EdDSA));
    // sign, verify and the wrong-type keys remain those of the EdDSA row, so this row shows that
    // the EdDSA signer also takes an Ed448 key. All key fields of the curve and the length have to
    // change together.
    ed448.name = "EdDSA with Ed448";
    ed448.priv = read_key("ed448_private.pem");
    ed448.pub = read_key("ed448_public.pem");
    ed448.other_pub = read_key("ed448b_public.pem");
    ed448.sig_len = 114;
    made.push_back(ed448);
    // Only the key pair is replaced. other_pub stays a plain RSA key and sig_len stays 256, as the
    // RSA-PSS key is 2048 bits long too.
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

// Two segments joined by a dot, the shape of a token's signing input. The signers take it as plain
// bytes. ChangedSegmentOrInputIsRefused alters the character at index 10, so the text must be
// longer than that.
const std::string kInput = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0";

// A mismatch is reported with a clear code by HMAC, with VerificationErr by RSA and ECDSA.
std::error_code mismatch_code(family fam) {
  // For HMAC a refusal shows only in the first member of the result, because the error code is
  // clear for a match and a mismatch alike.
  return fam == family::hmac ? std::error_code() : make_error_code(AlgorithmErrc::VerificationErr);
}

} // namespace

// The basic round trip of each row: sign, encode, verify. The ASSERT leaves the whole test at the
// first row that fails to sign, so later rows are not reported then.
TEST(Signers, SignaturesHaveTheirLengthAndVerify) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    const signing_result signed_ = row.sign(row.priv, kInput);
    ASSERT_FALSE(signed_.second) << signed_.second.message();
    EXPECT_EQ(signed_.first.size(), row.sig_len);
    const std::string segment = b64url(signed_.first);
    // Base64 without padding needs 4n / 3 characters rounded up, written here as (4n + 2) / 3: 32
    // bytes give 130 / 3 = 43, 64 bytes give 258 / 3 = 86 and 256 bytes give 1026 / 3 = 342.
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
    // ECDSA draws a fresh nonce and PSS a fresh salt for each signature, so two equal results
    // would mean that the random part is missing. Both signatures must still verify, since
    // verification does not depend on which random value was drawn.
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
  // The expected values are whole MACs in hex, 64, 96 and 128 digits for the three digests, so a
  // truncated result would not compare equal.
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
    // unhex turns the expected text into bytes, because sign gives the raw MAC and not its hex or
    // base64url form.
    EXPECT_EQ(result.first, unhex(c.mac_hex));
  }
  // The empty key is refused: its MAC of "data" (below, computed with
  // Python's hmac module) can be made by anyone, so it must not verify.
  EXPECT_EQ(
      HMACSign<algo::HS256>::verify("", "data", "5SjE2Z5hd_WEH3EqFDuQhDKZpKoYGgZQFCLZyoYr0qU"),
      verification_result(false, AlgorithmErrc::KeyNotFoundErr));
  // Signing refuses the empty key as well, with KeyNotFoundErr. That differs from an HMAC
  // mismatch, which has a clear code, so a caller can tell an absent key from a wrong signature.
  EXPECT_EQ(HMACSign<algo::HS384>::sign("", "data"),
            signing_result(std::string(), AlgorithmErrc::KeyNotFoundErr));
  EXPECT_EQ(HMACSign<algo::HS512>::verify("", "data", "AAAA"),
            verification_result(false, AlgorithmErrc::KeyNotFoundErr));
}

// Each case starts from a good signature and changes one thing, so the change alone can be the
// cause of the refusal.
TEST(Signers, ChangedSegmentOrInputIsRefused) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::string segment = b64url(row.sign(row.priv, kInput).first);
    std::string first_changed = segment;
    // Picks a letter that is sure to differ from the one in place; writing a fixed 'A' would
    // change nothing when the segment already starts with 'A'.
    first_changed[0] = first_changed[0] == 'A' ? 'B' : 'A';
    // The last character carries unused low bits: a lenient decoder would read
    // the same bytes from both spellings.
    std::string last_changed = segment;
    // A 32-byte signature leaves 2 unused bits in its last character and a 64-byte one leaves 4.
    // An encoder sets them to zero, so adding 1 changes only unused bits. When the length is a
    // multiple of 3, as with 48 bytes, no bits are spare: adding 1 then changes signature bits or
    // leaves the alphabet.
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
           // Rewrites the segment in the standard Base64 alphabet, '+' for '-' and '/' for '_'.
           // ECDSA and PSS signatures differ from run to run and may hold neither character; the
           // segment would then be unchanged and verify, so a '+' is appended to make the case
           // fail as intended.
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
      // Text that is not valid base64url gets the same answer as a well-formed but wrong
      // signature, so the result does not tell which of the two it was.
      EXPECT_EQ(result.second, mismatch_code(row.fam));
      expect_error_queue_empty();
    }
  }
}

TEST(Signers, AnotherKeyOfTheSameTypeDoesNotVerify) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::string segment = b64url(row.sign(row.priv, kInput).first);
    // The second key loads without trouble and fits the algorithm, so the refusal has to come from
    // the signature check itself.
    const verification_result result = row.verify(row.other_pub, kInput, segment);
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second, mismatch_code(row.fam));
    expect_error_queue_empty();
  }
}

TEST(Signers, KeysOfTheWrongKindAreRefused) {
  for (const auto& row : rows()) {
    if (row.fam == family::hmac) {
      // HMAC rows have no wrong-type keys, and their empty key gives KeyNotFoundErr instead of the
      // codes expected below.
      continue;
    }
    SCOPED_TRACE(row.name);
    // A valid segment is used, so that verify can fail only because of the key it is given.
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
      // The signature string must be empty when an error is set. Comparing the whole pair checks
      // both, where a look at the code alone would miss leftover bytes.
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
  // Swaps one character for another letter of the Base64 alphabet. The block still decodes, and
  // the damage shows only when the key inside is parsed or used.
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
  std::string with_nul = pub;
  // Index 40 lies behind the 27 characters of the opening line and its line end, so the NUL falls
  // into the Base64 body. The string keeps its full length, and the key text has to be judged by
  // that length rather than as a C string.
  with_nul[40] = '\0';
  // Starts behind the first line end, which drops the BEGIN line, and takes 300 characters of the
  // body.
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
  // Each text goes through RSA and ECDSA, to sign and to verify, so that both key checks see it.
  // "AAAA" is well-formed base64url for three bytes and serves only to fill the argument.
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
  // RS256 has no random part, so one key gives the same signature in whatever form it is read.
  // This one is the reference for all RSA forms below.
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
         // Writes each line end as CRLF, as a file saved on Windows would have it. Only the
         // private key is changed; the public key of this case stays as it was.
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
    // Equal bytes prove that the same private key was read, which a mere lack of an error would
    // not.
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
    // An ECDSA signature differs each time and cannot be compared with a stored one. It is
    // verified with the matching public key instead, which shows just as well that the right key
    // was read.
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
         // Drops the line ends, since a key pasted into a setting often loses them. The refusal
         // must therefore not depend on the armour standing on a line of its own.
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
      // InvalidKeyErr is reported on both sides: a signer set up with PEM text fails at once
      // instead of issuing tokens that the verifier would refuse.
      EXPECT_EQ(h.sign(c.key, kInput), signing_result(std::string(), AlgorithmErrc::InvalidKeyErr));
      EXPECT_EQ(h.verify(c.key, kInput, "AAAA"),
                verification_result(false, AlgorithmErrc::InvalidKeyErr));
    }
  }
  // Dashes alone, or BEGIN without the space of an armour line, are secret bytes like any other.
  EXPECT_FALSE(HMACSign<algo::HS256>::sign("-----BEGIN", kInput).second);
  // Here a space stands between the dashes and BEGIN, so the text does not contain the opening of
  // an armour line and is accepted as a secret.
  EXPECT_FALSE(HMACSign<algo::HS256>::sign("----- BEGIN PUBLIC KEY", kInput).second);
}

TEST(Signers, NoneSignsNothingAndReportsIt) {
  EXPECT_EQ(HMACSign<algo::NONE>::sign("key", kInput),
            signing_result(std::string(), AlgorithmErrc::NoneAlgorithmUsed));
  EXPECT_EQ(HMACSign<algo::NONE>::sign("", ""),
            signing_result(std::string(), AlgorithmErrc::NoneAlgorithmUsed));
  // verify answers true for NONE whatever the key, input or segment. NoneAlgorithmUsed in the
  // second member is the only sign that no signature was checked, so callers have to read both
  // members.
  EXPECT_EQ(HMACSign<algo::NONE>::verify("", kInput, "anything"),
            verification_result(true, AlgorithmErrc::NoneAlgorithmUsed));
  EXPECT_EQ(HMACSign<algo::NONE>::verify("key", "", ""),
            verification_result(true, AlgorithmErrc::NoneAlgorithmUsed));
}

// The caller's own entries on OpenSSL's error queue stay; the library's are gone.
TEST(Signers, ErrorQueueIsLeftAsFound) {
  const std::string rsa_pub = read_key("rsa2048_public.pem");
  // Puts an entry on the queue as a caller's own code might. The number 42 is arbitrary; the test
  // only needs a value to recognize later.
  ERR_raise(ERR_LIB_USER, 42);
  // Peeking leaves the entry in place, where ERR_get_error would take it off the queue and spoil
  // the check at the end.
  const unsigned long callers = ERR_peek_last_error();
  ASSERT_NE(callers, 0UL);

  // The calls below fail at different points: reading the key, checking the signature and refusing
  // an encrypted key. Each may put entries on the queue on its way, and each has to remove its
  // own.
  EXPECT_TRUE(PEMSign<algo::RS256>::sign("not a key", kInput).second);
  EXPECT_TRUE(PEMSign<algo::RS256>::verify("not a key", kInput, "AAAA").second);
  EXPECT_TRUE(PEMSign<algo::RS256>::verify(rsa_pub, kInput, "AAAA").second);
  // 64 zero bytes have the right length for ES256, so length alone does not rule them out. They
  // mean r = 0 and s = 0, which ECDSA does not allow.
  EXPECT_TRUE(PEMSign<algo::ES256>::verify(read_key("ec256_public.pem"), kInput,
                                           b64url(std::string(64, '\0')))
                  .second);
  EXPECT_TRUE(PEMSign<algo::ES256>::sign(read_key("rsa2048_private_encrypted.pem"), kInput).second);
  // An HMAC mismatch sets no error code, so this line reads the first member where the others read
  // the second.
  EXPECT_FALSE(HMACSign<algo::HS256>::verify("k", kInput, "AAAA").first);

  // ERR_get_error removes the oldest entry. The first call must give the caller's entry and the
  // second 0, which shows that nothing was lost and nothing added.
  EXPECT_EQ(ERR_get_error(), callers);
  EXPECT_EQ(ERR_get_error(), 0UL);
}

TEST(Signers, LowLevelStepsClearTheirErrorCode) {
  using ES = PEMSign<algo::ES256>;
  std::error_code ec = AlgorithmErrc::KeyNotFoundErr; // dirty on entry
  // load_key hands over ownership of the key; pkey_ptr frees it at the end of the test, also when
  // the ASSERT leaves early.
  const jwt::detail::pkey_ptr pkey(ES::load_key(read_key("ec256_private.pem"), ec));
  ASSERT_TRUE(pkey);
  EXPECT_FALSE(ec);

  ec = AlgorithmErrc::KeyNotFoundErr;
  const std::string der = ES::evp_digest(pkey.get(), kInput, ec);
  EXPECT_FALSE(ec);
  // d2i_ECDSA_SIG moves the pointer it is given past the bytes it has read, so it gets a pointer
  // variable of its own.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  const jwt::detail::ec_sig_ptr parsed(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  EXPECT_TRUE(parsed) << "evp_digest gives a DER signature for ECDSA";

  ec = AlgorithmErrc::KeyNotFoundErr;
  // Turns the DER signature, whose length varies, into the fixed form that tokens carry: r and s
  // of 32 bytes each, 64 in all. verify accepts only this form, as the next check but one shows.
  const std::string fixed = ES::public_key_ser(pkey.get(), der, ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(fixed.size(), 64U);
  EXPECT_TRUE(ES::verify(read_key("ec256_public.pem"), kInput, b64url(fixed)).first);

  EXPECT_EQ(ES::public_key_ser(pkey.get(), "not DER", ec), "");
  EXPECT_EQ(ec, AlgorithmErrc::SigningErr);

  // A well-formed key of another type gives a null pointer and SigningErr, so a caller may test
  // either one.
  EXPECT_EQ(ES::load_key(read_key("rsa2048_private.pem"), ec), nullptr);
  EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
  // load_key reads private keys: a public key block is refused even though its type fits the
  // algorithm.
  EXPECT_EQ(PEMSign<algo::RS256>::load_key(read_key("rsa2048_public.pem"), ec), nullptr);
  EXPECT_EQ(ec, AlgorithmErrc::SigningErr);
  expect_error_queue_empty();
}
