#include <jwt/base64.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/encoding.hpp"

namespace {

using jwt_test::b64url;
using jwt_test::b64url_decode;

std::string enc(const std::string& s) {
  return jwt::base64_encode(s.data(), s.size());
}
std::string dec(const std::string& s) {
  return jwt::base64_decode(s.data(), s.size());
}

struct Vector {
  const char* plain;
  const char* encoded;
};

// RFC 4648 section 10.
const Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

} // namespace

TEST(Base64, Rfc4648Vectors) {
  for (const auto& v : kRfc4648) {
    SCOPED_TRACE(v.plain);
    EXPECT_EQ(enc(v.plain), v.encoded);
    EXPECT_EQ(dec(v.encoded), v.plain);
    EXPECT_EQ(b64url_decode(v.encoded), v.plain);
    EXPECT_EQ(jwt::encoding_size(std::string(v.plain).size()), std::string(v.encoded).size());
  }
}

TEST(Base64, SizeFormulas) {
  EXPECT_EQ(jwt::encoding_size(0), 0u);
  EXPECT_EQ(jwt::encoding_size(1), 4u);
  EXPECT_EQ(jwt::encoding_size(4), 8u);
  EXPECT_EQ(jwt::decoding_size(7), 3u);
  EXPECT_EQ(jwt::decoding_size(8), 6u);
}

TEST(Base64, UriEncodeInPlace) {
  std::string padded = "Zg==";
  EXPECT_EQ(jwt::base64_uri_encode(&padded[0], padded.size()), 2u);
  EXPECT_EQ(padded.substr(0, 2), "Zg");
  std::string alphabet = "a+b/c+/d";
  EXPECT_EQ(jwt::base64_uri_encode(&alphabet[0], alphabet.size()), 8u);
  EXPECT_EQ(alphabet, "a-b_c-_d");
  // Bytes that encode to "+" and "/" in the standard alphabet.
  EXPECT_EQ(b64url("\xfb\xff"), "-_8");
}

TEST(Base64, UriDecodeAcceptsBothFormsAndPadding) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"Zg", "f"},         {"Zg==", "f"},       {"Zm8", "fo"},
      {"Zm8=", "fo"},      {"Zm9vYg", "foob"},  {"Zm9vYg==", "foob"},
      {"-_8", "\xfb\xff"}, {"+/8", "\xfb\xff"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(b64url_decode(c.in), c.out);
  }
}

TEST(Base64, LenientDecoderResults) {
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"trailing foreign characters are dropped", "Zm9v!!", "foo"},
      {"a final lone character is ignored", "Zm9vZ", "foo"},
      {"a foreign first character of a non-final group stops decoding", "!m9vZm9v", ""},
      {"a foreign character inside counts as -1", "Zm!v", "\x66\xff\xef"},
      {"only foreign characters", "!!==\0", ""},
      {"a byte above 0x7F is foreign like any other", "Zm9v\x80\xff", "foo"},
      {"a byte above 0x7F inside a group", "Z\xc3v", "\xff\xfb"},
      {"NULs at the end are dropped", std::string("Zm9v\0\0", 6), "foo"},
      {"decoding stops at a foreign group start after good groups", "Zm9v=m9vZm9v", "foo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dec(c.in), c.out);
  }
}

TEST(Base64, UriDecoderIsAsLenientAsTheStandardOne) {
  // The URL decoder treats the URL alphabet like the standard one and behaves
  // the same on foreign characters.
  for (const char* in : {"Zm9v!!", "Zm9vZ", "!m9vZm9v", "Zm!v", "Zm9v\x80\xff"}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(b64url_decode(in), dec(in));
  }
  EXPECT_EQ(b64url_decode("Zm-v"), dec("Zm+v"));
}

TEST(Base64, RoundTripsRandomBytes) {
  std::mt19937 rng(20261222);
  for (std::size_t len = 0; len < 300; ++len) {
    std::string bytes(len, '\0');
    for (auto& b : bytes) {
      b = static_cast<char>(rng() & 0xFF);
    }
    const std::string url = b64url(bytes);
    ASSERT_EQ(url.find_first_of("=+/"), std::string::npos);
    ASSERT_EQ(b64url_decode(url), bytes) << "length " << len;
    ASSERT_EQ(dec(enc(bytes)), bytes) << "length " << len;
  }
}
