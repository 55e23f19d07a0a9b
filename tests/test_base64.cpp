#include <jwt/base64.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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

std::string random_bytes(std::mt19937& rng, std::size_t len) {
  std::string bytes(len, '\0');
  for (auto& b : bytes) {
    b = static_cast<char>(rng() & 0xFF);
  }
  return bytes;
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
    const std::string bytes = random_bytes(rng, len);
    const std::string url = b64url(bytes);
    ASSERT_EQ(url.find_first_of("=+/"), std::string::npos);
    ASSERT_EQ(b64url_decode(url), bytes) << "length " << len;
    ASSERT_EQ(dec(enc(bytes)), bytes) << "length " << len;
  }
}

TEST(Base64, UrlEncoderGivesThePaddedEncodingTranslated) {
  // Token segments are written in one pass; the text must be the padded
  // standard encoding with "+/" translated and "=" dropped, for every length
  // and every byte, and appending must leave what is before untouched.
  std::mt19937 rng(20261223);
  for (std::size_t len = 0; len < 300; ++len) {
    const std::string bytes = random_bytes(rng, len);
    const std::string expected = b64url(bytes);
    ASSERT_EQ(jwt::detail::b64url_encode(bytes), expected) << "length " << len;
    ASSERT_EQ(jwt::detail::b64url_size(len), expected.size()) << "length " << len;
    std::string appended = "head.";
    jwt::detail::b64url_append(appended, bytes.data(), bytes.size());
    ASSERT_EQ(appended, "head." + expected) << "length " << len;
  }
  // Every 6-bit value in every place of a group.
  std::string all;
  for (int v = 0; v < 64; ++v) {
    all += static_cast<char>(v << 2);
    all += static_cast<char>(v << 4);
    all += static_cast<char>(v << 6 | v);
  }
  EXPECT_EQ(jwt::detail::b64url_encode(all), b64url(all));
}

namespace {

// The definition of a canonical text: decoding leniently and encoding the
// bytes again gives it back.
bool canonical_by_round_trip(const std::string& segment) {
  const std::string bytes = jwt::base64_uri_decode(segment.data(), segment.length());
  std::string again = jwt::base64_encode(bytes.data(), bytes.length());
  again.resize(jwt::base64_uri_encode(&again[0], again.length()));
  return again == segment;
}

// The lenient rules of base64.hpp applied one character at a time: the
// reference that the decoders, which decode a group of four per step from
// prepared tables, must match on every input.
std::string lenient_reference(const std::string& in, bool url) {
  const auto value = [url](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') {
      return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
      return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
      return c - '0' + 52;
    }
    if (c == '+' || (url && c == '-')) {
      return 62;
    }
    if (c == '/' || (url && c == '_')) {
      return 63;
    }
    return -1;
  };
  // A foreign character is -1, all bits set: shifted right it gives all ones.
  const auto bits = [](int v) { return static_cast<unsigned>(v); };
  const auto shr = [](int v, unsigned n) { return v < 0 ? ~0u : static_cast<unsigned>(v) >> n; };
  const auto byte = [](unsigned v) { return static_cast<char>(v & 0xFFu); };
  std::size_t len = in.size();
  while (len > 0 && value(in[len - 1]) < 0) {
    --len;
  }
  std::string out;
  std::size_t pos = 0;
  for (; len - pos > 4; pos += 4) {
    const int d0 = value(in[pos]), d1 = value(in[pos + 1]), d2 = value(in[pos + 2]),
              d3 = value(in[pos + 3]);
    if (d0 < 0) {
      return out;
    }
    out += byte(bits(d0) << 2 | shr(d1, 4));
    out += byte(bits(d1) << 4 | shr(d2, 2));
    out += byte(bits(d2) << 6 | bits(d3));
  }
  const std::size_t rest = len - pos;
  if (rest >= 2) {
    const int d0 = value(in[pos]), d1 = value(in[pos + 1]);
    out += byte(bits(d0) << 2 | shr(d1, 4));
    if (rest >= 3) {
      const int d2 = value(in[pos + 2]);
      out += byte(bits(d1) << 4 | shr(d2, 2));
      if (rest == 4) {
        out += byte(bits(d2) << 6 | bits(value(in[pos + 3])));
      }
    }
  }
  return out;
}

} // namespace

TEST(Base64, CanonicalCheckAgreesWithDecodingAndEncodingAgain) {
  // Segments as long as an RSA-2048 signature's (342 characters) and a P-521
  // one's (176); their prefixes give every length up to 342, so every length
  // class.
  std::mt19937 rng(7515);
  std::vector<std::string> segments;
  for (const std::size_t len : {256u, 132u}) {
    const std::string bytes = random_bytes(rng, len);
    segments.push_back(b64url(bytes));
  }
  std::size_t accepted = 0;
  std::size_t checked = 0;
  auto agree = [&](const std::string& text) {
    const bool expected = canonical_by_round_trip(text);
    ASSERT_EQ(jwt::is_canonical_base64url(text.data(), text.size()), expected)
        << "segment of length " << text.size() << ": " << text;
    accepted += expected ? 1 : 0;
    ++checked;
  };
  for (const std::string& seg : segments) {
    SCOPED_TRACE(seg);
    // Every one-byte change at every position.
    for (std::size_t pos = 0; pos < seg.size(); ++pos) {
      std::string text = seg;
      for (int b = 0; b < 256; ++b) {
        text[pos] = static_cast<char>(b);
        agree(text);
      }
    }
    // Every prefix, with every byte as its last character, and with padding
    // or a foreign character appended.
    for (std::size_t len = 0; len <= seg.size(); ++len) {
      const std::string prefix = seg.substr(0, len);
      agree(prefix);
      for (const char* tail : {"=", "==", "===", "A", "AA", "+", "/", " ", "\n", "."}) {
        agree(prefix + tail);
      }
      agree(prefix + std::string(1, '\0'));
      if (len > 0) {
        std::string text = prefix;
        for (int b = 0; b < 256; ++b) {
          text[len - 1] = static_cast<char>(b);
          agree(text);
        }
      }
    }
    // Both alphabets' specials, each in every position.
    for (std::size_t pos = 0; pos < seg.size(); ++pos) {
      for (const char c : {'+', '/', '-', '_', '='}) {
        std::string text = seg;
        text.insert(pos, 1, c);
        agree(text);
      }
    }
  }
  // The table exercised both verdicts in quantity.
  EXPECT_GT(accepted, 1000u);
  EXPECT_GT(checked - accepted, 100000u);
}

// The URL alphabet test: the 64 URL characters and nothing else, padding included.
TEST(Base64, UrlAlphabetTest) {
  std::string url_alphabet;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (jwt::is_base64url_text(&c, 1)) {
      url_alphabet += c;
    }
  }
  EXPECT_EQ(url_alphabet, "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
  EXPECT_TRUE(jwt::is_base64url_text("", 0));
  const std::string with_nul("ab\0c", 4);
  EXPECT_FALSE(jwt::is_base64url_text(with_nul.data(), with_nul.size()));
  EXPECT_TRUE(jwt::is_base64url_text(with_nul.data(), 2));
  EXPECT_FALSE(jwt::is_base64url_text("Zm9v=", 5));
}

// The decoding tables by alphabet: the URL table reads neither "+" nor "/".
TEST(Base64, DecodingTablesByAlphabet) {
  constexpr jwt::DMap standard{jwt::b64_alphabet::standard};
  constexpr jwt::DMap both{jwt::b64_alphabet::url_or_standard};
  constexpr jwt::DMap url{jwt::b64_alphabet::url};
  static_assert(standard.at('+') == 62 && standard.at('-') == -1, "");
  static_assert(both.at('+') == 62 && both.at('-') == 62 && both.at('_') == 63, "");
  static_assert(url.at('+') == -1 && url.at('/') == -1 && url.at('_') == 63, "");
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<std::size_t>(b);
    EXPECT_EQ(jwt::DMap(false).at(i), standard.at(i));
    EXPECT_EQ(jwt::DMap(true).at(i), both.at(i));
  }
}

TEST(Base64, DecodersMatchTheRulesOnRandomTextsWithForeignCharacters) {
  // Mostly alphabet characters, and now and then a foreign one in any place
  // of a group, the other alphabet's characters, padding and NUL included.
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_";
  static const std::string foreign("=!.\0 \x80\xff\n", 8);
  std::mt19937 rng(16);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 24, '\0');
    for (char& c : text) {
      c = rng() % 6 == 0 ? foreign[rng() % foreign.size()] : alphabet[rng() % alphabet.size()];
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    ASSERT_EQ(dec(text), lenient_reference(text, false));
    ASSERT_EQ(b64url_decode(text), lenient_reference(text, true));
  }
}
