// Every tampering of a token after its header is admitted gives the one
// code DecryptionFailed, for each family of key management and content
// encryption; AxxxGCMKW's header "iv" and "tag" count as much as the
// segments; random edits of real tokens give codes, never an exception.
#include <jwt/jwe.hpp>

#include <cstddef>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <jwt/jwt.hpp>

#include "support/encoding.hpp"
#include "support/jwe_fixtures.hpp"

namespace {

namespace params = jwt::params;
using jwt::content_encryption;
using jwt::JweErrc;
using jwt::key_management;
using jwt_test::b64url;
using jwt_test::b64url_decode;
using jwt_test::joined;
using jwt_test::segments;
using jwt_test::symmetric_key;
using jwt_test::with_header;

using jwt_test::kw_token;
const jwt::key& kw16 = jwt_test::kw_key();

// A row holds a plain function pointer, so the lambdas in the table cannot capture anything. apply
// takes the segments by value and edits its own copy, which leaves the caller's token whole for
// the next row.
struct tampering {
  const char* name;
  std::vector<std::string> (*apply)(std::vector<std::string>);
};

std::string flip_middle(const std::string& segment) {
  std::string bytes = b64url_decode(segment);
  // A dir token has an empty encrypted key, so there is no bit to flip. One byte is put in
  // instead, and the segment still changes.
  if (bytes.empty()) {
    return b64url("\x01");
  }
  // One flipped bit keeps the length, so a length check alone cannot catch it. In a 16-byte tag,
  // byte 8 changes by 0x10.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
  return b64url(bytes);
}

// Only the sign of by counts: a negative value drops the last byte, any other appends one zero
// byte. A segment to be shortened must not be empty, since size() - 1 would wrap round.
std::string resized(const std::string& segment, int by) {
  std::string bytes = b64url_decode(segment);
  if (by < 0) {
    bytes.resize(bytes.size() - 1);
  } else {
    bytes.push_back('\0');
  }
  return b64url(bytes);
}

using parts_t = std::vector<std::string>;
// The indexes follow the compact form: 0 header, 1 encrypted key, 2 IV, 3 ciphertext, 4 tag. Each
// short lambda assigns and then yields p through the comma operator. A new row must really change
// the token for every pair of the suite, or decryption would rightly succeed and the row would
// fail.
const std::vector<tampering> tamperings = {
    {"encrypted key bit", [](parts_t p) { return p[1] = flip_middle(p[1]), p; }},
    {"iv bit", [](parts_t p) { return p[2] = flip_middle(p[2]), p; }},
    {"ciphertext bit", [](parts_t p) { return p[3] = flip_middle(p[3]), p; }},
    {"tag bit", [](parts_t p) { return p[4] = flip_middle(p[4]), p; }},
    {"tag a byte short", [](parts_t p) { return p[4] = resized(p[4], -1), p; }},
    {"tag a byte long", [](parts_t p) { return p[4] = resized(p[4], 1), p; }},
    {"iv a byte short", [](parts_t p) { return p[2] = resized(p[2], -1), p; }},
    {"iv a byte long", [](parts_t p) { return p[2] = resized(p[2], 1), p; }},
    {"no tag", [](parts_t p) { return p[4].clear(), p; }},
    {"no iv", [](parts_t p) { return p[2].clear(), p; }},
    {"no ciphertext", [](parts_t p) { return p[3].clear(), p; }},
    {"encrypted key added or removed",
     [](parts_t p) { return p[1] = p[1].empty() ? b64url(std::string(40, 'k')) : "", p; }},
    {"iv and tag swapped", [](parts_t p) { return std::swap(p[2], p[4]), p; }},
    {"key and ciphertext swapped", [](parts_t p) { return std::swap(p[1], p[3]), p; }},
    {"header spelled again",
     [](parts_t p) {
       std::string text = b64url_decode(p[0]);
       // JSON ignores a space after the brace, so the header means the same while its segment
       // differs. The tag covers the segment as it is spelled, so this must fail too.
       text.insert(1, " ");
       return p[0] = b64url(text), p;
     }},
    {"header member added",
     [](parts_t p) {
       std::string text = b64url_decode(p[0]);
       // The inserted text ends in a comma, so the header needs at least one member after it to
       // stay valid JSON.
       text.insert(1, "\"x\":1,");
       return p[0] = b64url(text), p;
     }},
};

struct pair_case {
  key_management alg;
  content_encryption enc;
};

class Tampered : public ::testing::TestWithParam<pair_case> {};

// After the header is admitted every failure is the one code: no answer
// tells an attacker which step a forgery broke.
TEST_P(Tampered, EveryTamperingGivesDecryptionFailed) {
  const jwt::key k = symmetric_key(GetParam().alg, GetParam().enc);
  const std::string token = jwt::encrypt(
      "the content of the token", params::key_management(GetParam().alg),
      params::content_encryption(GetParam().enc), params::key(k), params::pbes2_count(1000));
  // The list admits the algorithm of this pair, so a refusal below comes from a step after the
  // allow list.
  const auto lists = params::key_managements({to_str(GetParam().alg)});
  for (const tampering& t : tamperings) {
    std::error_code ec;
    const jwt::jwe got = jwt::decrypt(joined(t.apply(segments(token))), ec, params::key(k), lists);
    EXPECT_EQ(ec, JweErrc::DecryptionFailed) << t.name << ": " << ec.message();
    EXPECT_TRUE(got.plaintext().empty()) << t.name;
  }
  // Every byte of the tag counts, wherever it is.
  const std::string tag = b64url_decode(segments(token)[4]);
  // Each token has the top bit of one tag byte flipped. A comparison that covered only part of the
  // tag would let one of them through.
  for (std::size_t i = 0; i < tag.size(); ++i) {
    parts_t p = segments(token);
    std::string t = tag;
    t[i] = static_cast<char>(t[i] ^ 0x80);
    p[4] = b64url(t);
    std::error_code ec;
    (void)jwt::decrypt(joined(p), ec, params::key(k), lists);
    EXPECT_EQ(ec, JweErrc::DecryptionFailed) << "tag byte " << i;
  }
  // This is the control: the unaltered token opens with the same key and list. Without it, a wrong
  // key or list would let the checks above pass for nothing.
  std::error_code ec;
  (void)jwt::decrypt(token, ec, params::key(k), lists);
  EXPECT_FALSE(ec);
}

// dir is paired with both GCM and CBC-HMAC. Its empty encrypted key takes the special branches in
// flip_middle and in the row that adds or removes a key.
INSTANTIATE_TEST_SUITE_P(
    Pairs, Tampered,
    ::testing::Values(pair_case{key_management::A128KW, content_encryption::A128CBC_HS256},
                      pair_case{key_management::dir, content_encryption::A256GCM},
                      pair_case{key_management::dir, content_encryption::A192CBC_HS384},
                      pair_case{key_management::A192GCMKW, content_encryption::A256CBC_HS512},
                      pair_case{key_management::A256KW, content_encryption::A128GCM},
                      pair_case{key_management::PBES2_HS256_A128KW, content_encryption::A192GCM}));

// AxxxGCMKW's "iv" and "tag" are header members: altered or missing, the
// content key does not unwrap.
TEST(TamperedGcmKw, HeaderIvAndTagAreChecked) {
  const jwt::key k = symmetric_key(key_management::A128GCMKW, content_encryption::A128GCM);
  const std::string token = jwt::encrypt("x", params::key_management("A128GCMKW"),
                                         params::content_encryption("A128GCM"), params::key(k));
  const jwt::jwe good = jwt::decrypt(token, params::key(k));
  for (const char* member : {"iv", "tag"}) {
    nlohmann::json altered = good.header();
    // The replacement has the right length, 12 bytes for the IV and 16 for the tag, so a length
    // check cannot be what refuses it.
    altered[member] = b64url(std::string(member == std::string("iv") ? 12 : 16, 'x'));
    nlohmann::json missing = good.header();
    missing.erase(member);
    nlohmann::json number = good.header();
    number[member] = 7;
    for (const nlohmann::json& h : {altered, missing, number}) {
      std::error_code ec;
      (void)jwt::decrypt(with_header(token, h.dump()), ec, params::key(k));
      EXPECT_EQ(ec, JweErrc::DecryptionFailed) << h.dump();
    }
  }
}

// Random edits of real tokens: every result is a code, never an exception
// nor a plaintext.
TEST(DecryptHostile, RandomEditsGiveCodesNotExceptions) {
  const jwt::key gcmkw = symmetric_key(key_management::A128GCMKW, content_encryption::A128GCM);
  const std::vector<std::string> tokens = {
      kw_token(),
      jwt::encrypt("content", params::key_management("A128GCMKW"),
                   params::content_encryption("A128CBC-HS256"), params::key(gcmkw)),
  };
  const std::string alphabet = "ABCabc012-_.=+/ {}\"\x00\xff";
  std::mt19937 rng(20261231);
  for (const std::string& token : tokens) {
    for (int round = 0; round < 1500; ++round) {
      std::string edited = token;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = rng() % edited.size();
        const char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 3) {
        case 0:
          edited[at] = c;
          break;
        case 1:
          edited.insert(at, 1, c);
          break;
        default:
          // erase stops at the end of the string by itself, so removing one to eight characters
          // needs no bounds check.
          edited.erase(at, 1 + rng() % 8);
          break;
        }
        // Erasing can remove the whole text, and the next rng() % edited.size() would then divide
        // by zero. The dot leaves one character to edit.
        if (edited.empty()) {
          edited = ".";
        }
      }
      // Edits can cancel out, for example when a character is replaced by itself. The token is
      // then a real one that may open, so it is skipped.
      if (edited == token) {
        continue;
      }
      std::error_code ec;
      jwt::jwe got;
      EXPECT_NO_THROW(got = jwt::decrypt(edited, ec, params::key(kw16),
                                         params::key_managements({"A128KW", "A128GCMKW"})))
          << edited;
      if (!ec) {
        // An edit that only respells the same bytes cannot happen: every
        // segment must be canonical.
        ADD_FAILURE() << "accepted " << edited;
      }
      EXPECT_TRUE(got.plaintext().empty());
    }
  }
}

} // namespace
