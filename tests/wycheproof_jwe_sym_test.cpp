// Project Wycheproof's AES-GCM and AES key wrap vectors through the
// symmetric primitives of encrypted tokens: content_encrypt and
// content_decrypt (A128GCM, A192GCM, A256GCM), aes_gcm_kw_wrap and
// aes_gcm_kw_unwrap (AxxxGCMKW: no additional data), aes_kw_wrap and
// aes_kw_unwrap (AxxxKW). Only AES-GCM groups of a 96-bit IV and a 128-bit
// tag apply (the only ones a token carries); the others are skipped and
// counted. Every valid case decrypts to its message and encrypts to its
// ciphertext and tag, every invalid case is refused, and an acceptable one
// decrypts to its message when it decrypts at all.
#include <jwt/jwe.hpp>
#include <jwt/openssl.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <string>

#include "support/encoding.hpp"
#include "support/wycheproof.hpp"

using jwt::content_encryption;
using jwt::content_encryption_info;
using nlohmann::json;

using jwt_test::unhex;

namespace {

struct counts {
  int valid = 0;
  int invalid = 0;
  int acceptable = 0;
  int skipped = 0;

  int total() const { return valid + invalid + acceptable + skipped; }
  void count(const std::string& result) {
    (result == "valid" ? valid : result == "invalid" ? invalid : acceptable) += 1;
  }
};

std::string hex_member(const json& test, const char* name) {
  return unhex(test.at(name).get<std::string>());
}

/// gcm_row gives the content encryption of a key of `bits`, or null.
const content_encryption_info* gcm_row(int bits) {
  switch (bits) {
  case 128:
    return jwt::content_encryption_row(content_encryption::A128GCM);
  case 192:
    return jwt::content_encryption_row(content_encryption::A192GCM);
  case 256:
    return jwt::content_encryption_row(content_encryption::A256GCM);
  default:
    return nullptr;
  }
}

/// One case through content_decrypt and content_encrypt.
void check_content(const content_encryption_info& enc, const json& test) {
  const std::string key = hex_member(test, "key");
  const std::string iv = hex_member(test, "iv");
  const std::string aad = hex_member(test, "aad");
  const std::string msg = hex_member(test, "msg");
  const std::string ct = hex_member(test, "ct");
  const std::string tag = hex_member(test, "tag");
  const std::string result = test.at("result").get<std::string>();
  std::string plaintext;
  const bool opened = jwt::detail::content_decrypt(enc, key, iv, aad, ct, tag, plaintext);
  if (result == "valid") {
    ASSERT_TRUE(opened);
    EXPECT_EQ(plaintext, msg);
    std::string ciphertext;
    std::string made_tag;
    ASSERT_TRUE(jwt::detail::content_encrypt(enc, key, iv, aad, msg, ciphertext, made_tag));
    EXPECT_EQ(ciphertext, ct);
    EXPECT_EQ(made_tag, tag);
  } else if (result == "invalid") {
    EXPECT_FALSE(opened);
  } else if (opened) {
    EXPECT_EQ(plaintext, msg);
  }
}

/// One case without additional data through the GCM key wrap, when its
/// message has the length of a content encryption key.
bool check_gcm_kw(const json& test) {
  const std::string msg = hex_member(test, "msg");
  bool cek_length = false;
  for (const content_encryption_info& row : jwt::content_encryption_algorithms()) {
    cek_length = cek_length || msg.size() == row.key_bytes;
  }
  if (!hex_member(test, "aad").empty() || !cek_length) {
    return false;
  }
  const std::string kek = hex_member(test, "key");
  const std::string iv = hex_member(test, "iv");
  const std::string ct = hex_member(test, "ct");
  const std::string tag = hex_member(test, "tag");
  const std::string result = test.at("result").get<std::string>();
  std::string cek;
  const bool opened = jwt::detail::aes_gcm_kw_unwrap(kek, iv, ct, tag, cek);
  if (result == "valid") {
    EXPECT_TRUE(opened);
    EXPECT_EQ(cek, msg);
    std::string wrapped;
    std::string made_tag;
    EXPECT_TRUE(jwt::detail::aes_gcm_kw_wrap(kek, iv, msg, wrapped, made_tag));
    EXPECT_EQ(wrapped, ct);
    EXPECT_EQ(made_tag, tag);
  } else if (result == "invalid") {
    EXPECT_FALSE(opened);
  }
  return true;
}

} // namespace

TEST(WycheproofJweSym, AesGcm) {
  const json doc = jwt_test::wycheproof_file("aes_gcm_test.json");
  counts n;
  int through_kw = 0;
  for (const json& group : doc.value("testGroups", json::array())) {
    const content_encryption_info* enc = gcm_row(group.at("keySize").get<int>());
    const std::size_t tests = group.at("tests").size();
    if (enc == nullptr || group.at("ivSize").get<int>() != enc->iv_bytes * 8 ||
        group.at("tagSize").get<int>() != enc->tag_bytes * 8) {
      n.skipped += static_cast<int>(tests);
      continue;
    }
    SCOPED_TRACE(enc->name);
    for (const json& test : group.at("tests")) {
      SCOPED_TRACE(jwt_test::wycheproof_trace(test));
      // The primitives leave OpenSSL's error queue to their callers, whose
      // guard restores it.
      const jwt::detail::error_queue_guard guard;
      n.count(test.at("result").get<std::string>());
      check_content(*enc, test);
      through_kw += check_gcm_kw(test) ? 1 : 0;
    }
  }
  std::printf("aes_gcm_test.json: %d valid, %d invalid, %d acceptable; %d in groups of other IV "
              "or tag sizes skipped; %d also through the GCM key wrap\n",
              n.valid, n.invalid, n.acceptable, n.skipped, through_kw);
  EXPECT_EQ(n.total(), doc.value("numberOfTests", -1));
  EXPECT_GT(n.valid, 0);
  EXPECT_GT(n.invalid, 0);
  EXPECT_GT(n.skipped, 0);
  EXPECT_GT(through_kw, 0);
}

TEST(WycheproofJweSym, AesKeyWrap) {
  const json doc = jwt_test::wycheproof_file("aes_wrap_test.json");
  counts n;
  for (const json& group : doc.value("testGroups", json::array())) {
    SCOPED_TRACE("keySize " + std::to_string(group.at("keySize").get<int>()));
    for (const json& test : group.at("tests")) {
      SCOPED_TRACE(jwt_test::wycheproof_trace(test));
      const jwt::detail::error_queue_guard guard;
      const std::string kek = hex_member(test, "key");
      const std::string msg = hex_member(test, "msg");
      const std::string ct = hex_member(test, "ct");
      const std::string result = test.at("result").get<std::string>();
      n.count(result);
      std::string cek;
      const bool opened = jwt::detail::aes_kw_unwrap(kek, ct, cek);
      std::string wrapped;
      const bool wraps = jwt::detail::aes_kw_wrap(kek, msg, wrapped);
      if (result == "valid") {
        EXPECT_TRUE(opened);
        EXPECT_EQ(cek, msg);
        EXPECT_TRUE(wraps);
        EXPECT_EQ(wrapped, ct);
      } else if (result == "invalid") {
        EXPECT_FALSE(opened);
        // The message either cannot be wrapped or wraps to something else.
        EXPECT_TRUE(!wraps || wrapped != ct);
      } else if (opened) {
        EXPECT_EQ(cek, msg);
      }
    }
  }
  std::printf("aes_wrap_test.json: %d valid, %d invalid, %d acceptable\n", n.valid, n.invalid,
              n.acceptable);
  EXPECT_EQ(n.total(), doc.value("numberOfTests", -1));
  EXPECT_GT(n.valid, 0);
  EXPECT_GT(n.invalid, 0);
}
