// The symmetric steps of encrypted tokens against published answers:
// AES-CBC-HMAC-SHA-2 (RFC 7518 appendix B), AES-GCM (the GCM paper's test
// case 16), AES Key Wrap (RFC 3394 section 4), PBES2's PBKDF2 (RFC 7517
// appendix C); and their refusals: every altered byte of a tag or a
// ciphertext, and every length that does not fit, give false. The segments'
// one-pass decoder against the canonical check and the decoder it replaces.
#include <jwt/jwe.hpp>

#include <cstddef>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/encoding.hpp"

namespace {

using jwt::content_encryption;
using jwt::content_encryption_row;
using jwt_test::unhex;

// The byte at index i has the value i, so counting_bytes(3) is 00 01 02. The tests use it for keys
// and IVs of a chosen length; the lengths asked for here stay far below 256, where the values
// would start again at 00.
std::string counting_bytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(static_cast<char>(i));
  }
  return s;
}

// The text is 128 bytes, exactly eight AES blocks, so CBC padding has to add a whole ninth block.
const std::string kerckhoffs_plaintext =
    "A cipher system must not be required to be secret, and it must be able to fall into the "
    "hands of the enemy without inconvenience";
const std::string kerckhoffs_aad = "The second principle of Auguste Kerckhoffs";
// Sixteen bytes, one AES block, as CBC needs; the GCM tests below use a 12-byte IV instead.
const std::string kerckhoffs_iv = unhex("1af38c2dc2b96ffdd86694092341bc04");

// Only the algorithm and its tag vary between the rows; the key is built from the row's key_bytes,
// and the plaintext, IV and additional data are the shared constants above.
struct cbc_case {
  content_encryption enc;
  std::string tag_hex;
};

// The fixture only carries the parameter: each TEST_P body runs once for each cbc_case. The plain
// TESTs that share the suite name take no parameter and run once.
class CbcHmac : public ::testing::TestWithParam<cbc_case> {};

// The key is 00 01 02 ... of the algorithm's length; the tag covers the
// ciphertext, so a matching tag shows the ciphertext matches too.
TEST_P(CbcHmac, MakesThePublishedTagAndDecryptsBack) {
  // The lookup result is dereferenced at once, so an enumerator put in a cbc_case must have a row
  // in the library's table.
  const jwt::content_encryption_info& row = *content_encryption_row(GetParam().enc);
  const std::string cek = counting_bytes(row.key_bytes);
  std::string ciphertext;
  std::string tag;
  ASSERT_TRUE(jwt::detail::content_encrypt(row, cek, kerckhoffs_iv, kerckhoffs_aad,
                                           kerckhoffs_plaintext, ciphertext, tag));
  EXPECT_EQ(tag, unhex(GetParam().tag_hex));
  // 128 bytes of plaintext plus a full 16-byte block of padding make 144.
  EXPECT_EQ(ciphertext.size(), 144u);
  std::string plaintext;
  ASSERT_TRUE(jwt::detail::content_decrypt(row, cek, kerckhoffs_iv, kerckhoffs_aad, ciphertext, tag,
                                           plaintext));
  EXPECT_EQ(plaintext, kerckhoffs_plaintext);
}

// Every byte of the tag, the ciphertext, the IV and the additional data
// counts, and the tag is exactly its length.
TEST_P(CbcHmac, RefusesEveryAlteredByteAndEveryOtherTagLength) {
  const jwt::content_encryption_info& row = *content_encryption_row(GetParam().enc);
  const std::string cek = counting_bytes(row.key_bytes);
  std::string ciphertext;
  std::string tag;
  ASSERT_TRUE(jwt::detail::content_encrypt(row, cek, kerckhoffs_iv, kerckhoffs_aad,
                                           kerckhoffs_plaintext, ciphertext, tag));
  std::string out;
  // All calls share out, and a refused one must leave it empty: no plaintext may be handed over
  // from a token that failed its check.
  const auto opens = [&](const std::string& iv, const std::string& aad, const std::string& c,
                         const std::string& t) {
    const bool ok = jwt::detail::content_decrypt(row, cek, iv, aad, c, t, out);
    EXPECT_TRUE(ok || out.empty());
    return ok;
  };
  for (std::size_t i = 0; i < tag.size(); ++i) {
    std::string t = tag;
    // XOR with a non-zero mask changes the byte whatever its value, so no round can pass the
    // genuine tag by accident. The cast is needed because ^ works on int.
    t[i] = static_cast<char>(t[i] ^ 1);
    EXPECT_FALSE(opens(kerckhoffs_iv, kerckhoffs_aad, ciphertext, t)) << "tag byte " << i;
  }
  for (std::size_t i = 0; i < ciphertext.size(); ++i) {
    std::string c = ciphertext;
    c[i] = static_cast<char>(c[i] ^ 0x80);
    EXPECT_FALSE(opens(kerckhoffs_iv, kerckhoffs_aad, c, tag)) << "ciphertext byte " << i;
  }
  // In CBC a changed IV bit only flips the same bit of the first plaintext block and leaves the
  // padding intact, so nothing but the tag can reveal this change.
  std::string iv = kerckhoffs_iv;
  iv[0] = static_cast<char>(iv[0] ^ 1);
  EXPECT_FALSE(opens(iv, kerckhoffs_aad, ciphertext, tag));
  EXPECT_FALSE(opens(kerckhoffs_iv, kerckhoffs_aad + "x", ciphertext, tag));
  EXPECT_FALSE(opens(kerckhoffs_iv, kerckhoffs_aad, ciphertext, tag.substr(1)));
  EXPECT_FALSE(opens(kerckhoffs_iv, kerckhoffs_aad, ciphertext, tag + "x"));
  // Dropping the first 16 bytes leaves 128, still whole blocks, so a check of the block length
  // alone would let this through; the tag has to catch it.
  EXPECT_FALSE(opens(kerckhoffs_iv, kerckhoffs_aad, ciphertext.substr(16), tag));
  EXPECT_FALSE(opens(kerckhoffs_iv.substr(1), kerckhoffs_aad, ciphertext, tag));
  // Padding gives even an empty plaintext one block, so an empty ciphertext is never genuine.
  EXPECT_FALSE(opens(kerckhoffs_iv, kerckhoffs_aad, "", tag));
}

// Three rows and two TEST_P bodies give six tests. The tags are 16, 24 and 32 bytes long, growing
// with the algorithm.
INSTANTIATE_TEST_SUITE_P(
    Rfc7518AppendixB, CbcHmac,
    ::testing::Values(
        cbc_case{content_encryption::A128CBC_HS256, "652c3fa36b0a7c5b3219fab3a30bc1c4"},
        cbc_case{content_encryption::A192CBC_HS384,
                 "8490ac0e58949bfe51875d733f93ac2075168039ccc733d7"},
        cbc_case{content_encryption::A256CBC_HS512,
                 "4dd3b4c088a7f45c216839645b2012bf2e6269a8c56a816dbc1b267761955bc5"}));

// The parameterized test compares only tags and the ciphertext's size; this one compares all 144
// bytes for one algorithm, so a mismatch shows up in the ciphertext itself.
TEST(CbcHmac, TheFirstAnswerCiphertextIsThePublishedOne) {
  const jwt::content_encryption_info& row =
      *content_encryption_row(content_encryption::A128CBC_HS256);
  std::string ciphertext;
  std::string tag;
  ASSERT_TRUE(jwt::detail::content_encrypt(row, counting_bytes(32), kerckhoffs_iv, kerckhoffs_aad,
                                           kerckhoffs_plaintext, ciphertext, tag));
  EXPECT_EQ(ciphertext,
            unhex("c80edfa32ddf39d5ef00c0b468834279a2e46a1b8049f792f76bfe54b903a9c9a94ac9b47ad26"
                  "55c5f10f9aef71427e2fc6f9b3f399a221489f16362c703233609d45ac69864e3321cf82935ac"
                  "4096c86e133314c54019e8ca7980dfa4b9cf1b384c486f3a54c51078158ee5d79de59fbd34d84"
                  "8b3d69550a67646344427ade54b8851ffb598f7f80074b9473c82e2db"));
}

// 31 bytes is one short of the 32 this algorithm takes, and 48 is too long. The last call has a
// good key but a 12-byte IV, the GCM length, where CBC needs 16.
TEST(CbcHmac, KeysAndIvsOfTheWrongLengthAreRefused) {
  const jwt::content_encryption_info& row =
      *content_encryption_row(content_encryption::A128CBC_HS256);
  std::string c;
  std::string t;
  EXPECT_FALSE(jwt::detail::content_encrypt(row, counting_bytes(31), kerckhoffs_iv, "", "p", c, t));
  EXPECT_FALSE(jwt::detail::content_encrypt(row, counting_bytes(48), kerckhoffs_iv, "", "p", c, t));
  EXPECT_FALSE(
      jwt::detail::content_encrypt(row, counting_bytes(32), counting_bytes(12), "", "p", c, t));
}

// The 32 bytes are one 16-byte pattern twice over, so either half alone is a well-formed AES-128
// key; the refusal test relies on this.
const std::string gcm_key =
    unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const std::string gcm_iv = unhex("cafebabefacedbaddecaf888");
// Sixty bytes, so the last block is partial. GCM does not pad, and the expected ciphertext is
// sixty bytes too.
const std::string gcm_plaintext =
    unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fc"
          "f0e2449a6b525b16aedf5aa0de657ba637b39");
const std::string gcm_aad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
const std::string gcm_ciphertext =
    unhex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b"
          "08b1056828838c5f61e6393ba7a0abcc9f662");
const std::string gcm_tag = unhex("76fc6ece0f4e1768cddf8853bb2d551b");

TEST(AesGcm, MakesThePublishedAnswerAndDecryptsBack) {
  const jwt::content_encryption_info& row = *content_encryption_row(content_encryption::A256GCM);
  std::string ciphertext;
  std::string tag;
  ASSERT_TRUE(
      jwt::detail::content_encrypt(row, gcm_key, gcm_iv, gcm_aad, gcm_plaintext, ciphertext, tag));
  EXPECT_EQ(ciphertext, gcm_ciphertext);
  EXPECT_EQ(tag, gcm_tag);
  std::string plaintext;
  // Decryption starts from the published ciphertext and tag, not from the output above, so the two
  // directions are checked independently.
  ASSERT_TRUE(jwt::detail::content_decrypt(row, gcm_key, gcm_iv, gcm_aad, gcm_ciphertext, gcm_tag,
                                           plaintext));
  EXPECT_EQ(plaintext, gcm_plaintext);
}

// A tag of 15 or 17 bytes is refused even when its first 15 or 16 bytes are
// right (a truncated tag would take 2^120 instead of 2^128 forgeries).
TEST(AesGcm, RefusesAlteredBytesAndTagsOfAnyOtherLength) {
  const jwt::content_encryption_info& row = *content_encryption_row(content_encryption::A256GCM);
  std::string out;
  const auto opens = [&](const std::string& key, const std::string& iv, const std::string& c,
                         const std::string& t) {
    const bool ok = jwt::detail::content_decrypt(row, key, iv, gcm_aad, c, t, out);
    EXPECT_TRUE(ok || out.empty());
    return ok;
  };
  // The unchanged input must open first, or the refusals below would prove nothing. It also fills
  // out, so the next refusal has to clear it to pass the check in opens.
  ASSERT_TRUE(opens(gcm_key, gcm_iv, gcm_ciphertext, gcm_tag));
  EXPECT_FALSE(opens(gcm_key, gcm_iv, gcm_ciphertext, gcm_tag.substr(0, 15)));
  // Appending a char keeps the NUL, which gives a 17-byte tag whose first 16 bytes are right.
  EXPECT_FALSE(opens(gcm_key, gcm_iv, gcm_ciphertext, gcm_tag + '\0'));
  EXPECT_FALSE(opens(gcm_key, gcm_iv, gcm_ciphertext, ""));
  // GCM as such is defined for other IV lengths, so the 11-byte IV here and the 13-byte one below
  // test the 12-byte rule as well as the tag.
  EXPECT_FALSE(opens(gcm_key, gcm_iv.substr(1), gcm_ciphertext, gcm_tag));
  EXPECT_FALSE(opens(gcm_key, gcm_iv + '\0', gcm_ciphertext, gcm_tag));
  // The remaining 16 bytes are a valid AES key size but not the 32 bytes this row requires.
  EXPECT_FALSE(opens(gcm_key.substr(16), gcm_iv, gcm_ciphertext, gcm_tag));
  for (std::size_t i = 0; i < gcm_tag.size(); ++i) {
    std::string t = gcm_tag;
    t[i] = static_cast<char>(t[i] ^ 1);
    EXPECT_FALSE(opens(gcm_key, gcm_iv, gcm_ciphertext, t)) << "tag byte " << i;
  }
  std::string c = gcm_ciphertext;
  c.back() = static_cast<char>(c.back() ^ 1);
  EXPECT_FALSE(opens(gcm_key, gcm_iv, c, gcm_tag));
}

TEST(AesGcm, EveryKeySizeRoundTripsTheEmptyAndALongPlaintext) {
  for (const content_encryption enc :
       {content_encryption::A128GCM, content_encryption::A192GCM, content_encryption::A256GCM}) {
    const jwt::content_encryption_info& row = *content_encryption_row(enc);
    for (const std::string& plaintext : {std::string(), std::string(100000, '\x5a')}) {
      std::string c;
      std::string t;
      // The old value shows that decrypting an empty plaintext really writes an empty result; with
      // p empty from the start, a decrypt that never touched it would pass.
      std::string p = "stale";
      ASSERT_TRUE(jwt::detail::content_encrypt(row, counting_bytes(row.key_bytes), gcm_iv, "a",
                                               plaintext, c, t));
      ASSERT_TRUE(
          jwt::detail::content_decrypt(row, counting_bytes(row.key_bytes), gcm_iv, "a", c, t, p));
      EXPECT_EQ(p, plaintext);
    }
  }
}

// All fields are hex, in upper case here and lower case elsewhere, so unhex must read both. The
// wrapped form is 8 bytes longer than the key: 16 becomes 24, and 32 becomes 40.
struct kw_case {
  std::string kek_hex;
  std::string key_hex;
  std::string wrapped_hex;
};

class AesKeyWrap : public ::testing::TestWithParam<kw_case> {};

TEST_P(AesKeyWrap, WrapsToThePublishedAnswerAndUnwrapsBack) {
  const std::string kek = unhex(GetParam().kek_hex);
  std::string wrapped;
  // AES Key Wrap takes no random input, so the same two keys give the same bytes each time and can
  // be compared with a fixed answer.
  ASSERT_TRUE(jwt::detail::aes_kw_wrap(kek, unhex(GetParam().key_hex), wrapped));
  EXPECT_EQ(wrapped, unhex(GetParam().wrapped_hex));
  std::string key;
  ASSERT_TRUE(jwt::detail::aes_kw_unwrap(kek, wrapped, key));
  EXPECT_EQ(key, unhex(GetParam().key_hex));
}

// The integrity check catches every altered byte, another key, and a
// wrapped key cut or lengthened by a block.
TEST_P(AesKeyWrap, UnwrapChecksIntegrity) {
  const std::string kek = unhex(GetParam().kek_hex);
  const std::string wrapped = unhex(GetParam().wrapped_hex);
  std::string key;
  for (std::size_t i = 0; i < wrapped.size(); ++i) {
    std::string w = wrapped;
    w[i] = static_cast<char>(w[i] ^ 4);
    EXPECT_FALSE(jwt::detail::aes_kw_unwrap(kek, w, key)) << "byte " << i;
    EXPECT_TRUE(key.empty());
  }
  std::string other = kek;
  other[0] = static_cast<char>(other[0] ^ 1);
  EXPECT_FALSE(jwt::detail::aes_kw_unwrap(other, wrapped, key));
  EXPECT_FALSE(jwt::detail::aes_kw_unwrap(kek, wrapped.substr(8), key));
  // The longer input is still a whole number of 8-byte blocks, unlike the one below, which is a
  // byte short.
  EXPECT_FALSE(jwt::detail::aes_kw_unwrap(kek, wrapped + std::string(8, 'x'), key));
  EXPECT_FALSE(jwt::detail::aes_kw_unwrap(kek, wrapped.substr(1), key));
  EXPECT_FALSE(jwt::detail::aes_kw_unwrap(kek, std::string(16, '\0'), key));
  // Without its first byte the key-encryption key has 15, 23 or 31 bytes, none of them an AES key
  // size.
  EXPECT_FALSE(jwt::detail::aes_kw_unwrap(kek.substr(1), wrapped, key));
}

// One row for each AES key size: 16, 24 and 32 bytes. The last also wraps a 32-byte key, so more
// than one content length is covered.
INSTANTIATE_TEST_SUITE_P(
    Rfc3394, AesKeyWrap,
    ::testing::Values(kw_case{"000102030405060708090A0B0C0D0E0F",
                              "00112233445566778899AABBCCDDEEFF",
                              "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
                      kw_case{"000102030405060708090A0B0C0D0E0F1011121314151617",
                              "00112233445566778899AABBCCDDEEFF",
                              "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
                      kw_case{"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
                              "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
                              "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BF"
                              "B988B9B7A02DD21"}));

// The algorithm works on at least two 8-byte blocks: 8 bytes is only one, and 20 is not a multiple
// of 8. In the third call the key would fit, but 20 bytes is no AES key size.
TEST(AesKeyWrap, RefusesKeysItCannotWrap) {
  std::string wrapped;
  EXPECT_FALSE(jwt::detail::aes_kw_wrap(counting_bytes(16), counting_bytes(8), wrapped));
  EXPECT_FALSE(jwt::detail::aes_kw_wrap(counting_bytes(16), counting_bytes(20), wrapped));
  EXPECT_FALSE(jwt::detail::aes_kw_wrap(counting_bytes(20), counting_bytes(16), wrapped));
  EXPECT_TRUE(wrapped.empty());
}

TEST(AesGcmKeyWrap, RoundTripsAndRefusesAnAlteredTagOrIv) {
  const std::string kek = counting_bytes(24);
  const std::string iv = counting_bytes(12);
  const std::string cek = counting_bytes(32);
  std::string wrapped;
  std::string tag;
  ASSERT_TRUE(jwt::detail::aes_gcm_kw_wrap(kek, iv, cek, wrapped, tag));
  // GCM keeps the length of the key and returns its tag separately, where aes_kw_wrap puts its 8
  // check bytes into the wrapped key.
  EXPECT_EQ(wrapped.size(), 32u);
  EXPECT_EQ(tag.size(), 16u);
  std::string out;
  ASSERT_TRUE(jwt::detail::aes_gcm_kw_unwrap(kek, iv, wrapped, tag, out));
  EXPECT_EQ(out, cek);
  std::string bad_tag = tag;
  bad_tag[3] = static_cast<char>(bad_tag[3] ^ 1);
  EXPECT_FALSE(jwt::detail::aes_gcm_kw_unwrap(kek, iv, wrapped, bad_tag, out));
  // counting_bytes(13).substr(1) is 01 to 0c: twelve bytes, the right length, but different from
  // iv at each position. The refusal therefore comes from the tag, not from a length check.
  EXPECT_FALSE(
      jwt::detail::aes_gcm_kw_unwrap(kek, counting_bytes(13).substr(1), wrapped, tag, out));
  // out held the unwrapped key after the successful call, so being empty here means a refusal
  // cleared it.
  EXPECT_TRUE(out.empty());
}

// RFC 7517 appendix C.4: the key derived from the example's password.
TEST(Pbes2, DerivesThePublishedKey) {
  // The 22 characters decode to a 16-byte salt input. The algorithm name is passed separately
  // because PBES2 puts it, followed by a zero byte, in front of this input to form the PBKDF2
  // salt.
  const std::string p2s = jwt_test::b64url_decode("2WCTcJZ1Rvd_CJuJripQ1w");
  std::string kek;
  ASSERT_TRUE(jwt::detail::pbes2_derive(jwt::jwe_digest::sha256,
                                        "Thus from my lips, by yours, my sin is purged.",
                                        "PBES2-HS256+A128KW", p2s, 4096, 16, kek));
  EXPECT_EQ(kek, unhex("6eaba95c815c6d75e9f274e9aa0e184b"));
}

TEST(Pbes2, TheSaltSeparatesTheAlgorithmsAndACountOfZeroFails) {
  std::string a;
  std::string b;
  ASSERT_TRUE(jwt::detail::pbes2_derive(jwt::jwe_digest::sha256, "pw", "PBES2-HS256+A128KW",
                                        "saltsalt", 1000, 16, a));
  // The digest stays sha256 although the name says HS384, so the name is the only difference
  // between the two calls and alone must make the keys differ.
  ASSERT_TRUE(jwt::detail::pbes2_derive(jwt::jwe_digest::sha256, "pw", "PBES2-HS384+A192KW",
                                        "saltsalt", 1000, 16, b));
  EXPECT_NE(a, b);
  // a still holds the first derived key, so the check after this call shows that a failure clears
  // it.
  EXPECT_FALSE(jwt::detail::pbes2_derive(jwt::jwe_digest::sha256, "pw", "PBES2-HS256+A128KW",
                                         "saltsalt", 0, 16, a));
  EXPECT_TRUE(a.empty());
  // The count of 1 is valid here, leaving the missing digest as the reason for the refusal.
  EXPECT_FALSE(jwt::detail::pbes2_derive(jwt::jwe_digest::none, "pw", "x", "saltsalt", 1, 16, a));
}

// Two equal draws of 32 random bytes are practically impossible, so a match means the output is
// constant. This does not measure the quality of the randomness.
TEST(RandomBytes, GivesTheLengthAskedAndFreshBytes) {
  std::string a;
  std::string b;
  ASSERT_TRUE(jwt::detail::random_bytes(32, a));
  ASSERT_TRUE(jwt::detail::random_bytes(32, b));
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

// The one-pass decoder of the token segments judges a text as
// is_canonical_base64url does and gives base64_uri_decode's bytes: random
// texts over the URL alphabet and its neighbours, of every length mod 4.
TEST(CanonicalDecode, AgreesWithTheCanonicalCheckAndTheDecoder) {
  // The first 64 characters are the URL alphabet, and the drawing below relies on that order.
  // After them, A, Q, g and w appear again, followed by five characters that a canonical text
  // cannot contain.
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_AQgw=+/ .";
  // The fixed seed lets a failing text come up again on the next run.
  std::mt19937 rng(7);
  std::size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 11, so each remainder mod 4 occurs with three lengths. A remainder of
    // 1 is never canonical, since one character carries 6 bits and a byte needs 8.
    std::string text(rng() % 12, 'A');
    for (char& c : text) {
      // Mostly the alphabet, so that many texts are canonical.
      c = alphabet[rng() % (rng() % 8 == 0 ? alphabet.size() : 64)];
    }
    // A refused text must clear this value and an accepted one must replace it; appending to it
    // would fail the comparison.
    std::string bytes = "stale";
    const bool canonical = jwt::is_canonical_base64url(text.data(), text.size());
    EXPECT_EQ(jwt::detail::canonical_b64url_decode(text, bytes), canonical) << text;
    if (canonical) {
      ++accepted;
      EXPECT_EQ(bytes, jwt::base64_uri_decode(text.data(), text.size())) << text;
    } else {
      EXPECT_TRUE(bytes.empty()) << text;
    }
  }
  // Without this floor the loop could pass on refusals alone and never compare any decoded bytes.
  EXPECT_GT(accepted, 1000u);
  std::string bytes;
  EXPECT_TRUE(jwt::detail::canonical_b64url_decode("", bytes));
  EXPECT_TRUE(bytes.empty());
  // The explicit length keeps the NUL inside the text. Built without it, the string would end at
  // "QQ", which is accepted below.
  EXPECT_FALSE(jwt::detail::canonical_b64url_decode(std::string("QQ\0A", 4), bytes));
  // Two characters carry 12 bits, of which 8 make the byte and 4 are left over. Q is 010000 and R
  // is 010001, so QQ gives 01000001, "A", with 0000 left, while QR leaves 0001 and would be a
  // second spelling of the same byte.
  EXPECT_FALSE(jwt::detail::canonical_b64url_decode("QR", bytes)); // unused bits set
  EXPECT_TRUE(jwt::detail::canonical_b64url_decode("QQ", bytes));
  EXPECT_EQ(bytes, "A");
}

} // namespace
