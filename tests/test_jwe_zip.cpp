// jwt/jwe_zip.hpp: raw DEFLATE both ways, the inflation limit kept while
// inflating (a compression bomb never grows the output buffer beyond it), and
// every stream that is not exactly one raw DEFLATE stream refused; then the
// same through jwt::encrypt with params::zip and jwt::decrypt with and without
// params::allow_zip.
#include <jwt/jwe_zip.hpp>

#include <jwt/jwe.hpp>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "support/encoding.hpp"
#include "support/largest_allocation.hpp"

using jwt::detail::zip_deflate;
using jwt::detail::zip_inflate;
using jwt_test::largest_allocation_of;
using jwt_test::unhex;

namespace {

/// bomb gives a raw DEFLATE stream of `megabytes` MiB of zero bytes: one
/// MiB compressed once, closed with a full flush (byte-aligned, no history),
/// repeated, and an empty final block.
std::string bomb(std::size_t megabytes) {
  // The zeros are compressed one MiB at a time, so a stream of 100 MiB is built without holding
  // 100 MiB in memory.
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string chunk(zeros.size(), '\0');
  z_stream zs{};
  // Negative window bits ask zlib for raw DEFLATE, without zlib's header and checksum; 15 stands
  // for the 32 KiB window.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  zs.avail_in = static_cast<uInt>(zeros.size());
  zs.next_out = reinterpret_cast<Bytef*>(&chunk[0]);
  zs.avail_out = static_cast<uInt>(chunk.size());
  // The full flush ends on a byte boundary and drops the history, so no copy of the chunk refers
  // back to bytes before it. With a plain flush, the repeated copies would not be sure to inflate
  // correctly.
  EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
  EXPECT_EQ(zs.avail_in, 0u);
  // avail_out counts the bytes deflate left unused, so taking it off leaves the compressed bytes
  // alone.
  chunk.resize(chunk.size() - zs.avail_out);
  // The chunk was never finished with Z_FINISH, so deflateEnd reports a data error here. That is
  // expected, and its result is not checked.
  deflateEnd(&zs);
  std::string stream;
  for (std::size_t i = 0; i < megabytes; ++i) {
    stream += chunk;
  }
  // The chunks hold no final block. These two bytes close the stream, and without them inflate
  // would run out of input before reaching its end.
  return stream + unhex("0300");
}

/// inflated_size counts what zlib itself inflates the stream to, through a
/// small buffer; -1 when it is not one whole raw DEFLATE stream.
long long inflated_size(const std::string& stream) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  zs.avail_in = static_cast<uInt>(stream.size());
  std::vector<unsigned char> buf(1 << 16);
  long long total = 0;
  int rc = Z_OK;
  // Each pass reuses the 64 KiB buffer and only counts what arrived, so even 100 MiB needs no
  // large buffer. A truncated stream ends the loop too: with no input left, inflate returns
  // Z_BUF_ERROR.
  while (rc == Z_OK) {
    zs.next_out = buf.data();
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    total += static_cast<long long>(buf.size() - zs.avail_out);
  }
  // Both halves are needed: Z_STREAM_END alone would also accept a good stream with further bytes
  // behind it.
  const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  return whole ? total : -1;
}

// Gives exactly n characters of repetitive text that compresses well, the same on each call. The
// loop overshoots by up to one phrase and resize cuts it back; n of 0 gives an empty string.
std::string text_of(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) {
    s += "claim " + std::to_string(i % 97) + " of the token; ";
  }
  s.resize(n);
  return s;
}

/// Bytes that do not compress: a linear congruential sequence.
std::string noise_of(std::size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (char& c : s) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each run. The next
    // line takes the high byte because the low bits of such a sequence repeat after short periods.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) {
    s.push_back(static_cast<char>(i));
  }
  return s;
}

// The tables use the two fields differently. In the round trips they are a label and the text, in
// the next test name is the stream itself in hex, and in the refusal test plaintext holds the
// stream to refuse.
struct round_trip_case {
  const char* name;
  std::string plaintext;
};

TEST(JweZip, DeflatedTextInflatesBackWithinItsOwnSize) {
  const std::vector<round_trip_case> cases = {
      {"empty", ""},
      {"one byte", "x"},
      {"every byte value", all_bytes()},
      {"JSON claims", R"({"sub":"alice","aud":["a","b"],"exp":1767225600})"},
      {"64 KiB of text", text_of(std::size_t{1} << 16)},
      {"300 KiB of noise", noise_of(300 * 1024)},
      {"a megabyte of one byte", std::string(std::size_t{1} << 20, 'A')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string packed;
    ASSERT_TRUE(zip_deflate(c.plaintext, packed));
    // zlib itself judges the output first. Otherwise zip_deflate and zip_inflate could share one
    // mistake and still agree with each other.
    EXPECT_EQ(inflated_size(packed), static_cast<long long>(c.plaintext.size()))
        << "not one raw DEFLATE stream";
    // Old content in the output string shows that zip_inflate replaces it and does not append. The
    // limit passed is the exact plaintext size, which for the empty case is 0.
    std::string back = "stale";
    ASSERT_TRUE(zip_inflate(packed, c.plaintext.size(), back));
    EXPECT_EQ(back, c.plaintext);
  }
  std::string packed;
  ASSERT_TRUE(zip_deflate(text_of(std::size_t{1} << 16), packed));
  // 64 KiB of text must shrink to under 4 KiB, a sixteenth. The round trips alone would also pass
  // with stored, uncompressed blocks.
  EXPECT_LT(packed.size(), std::size_t{1} << 12) << "the text was not compressed";
}

TEST(JweZip, StreamsOfOtherEncodersInflate) {
  // A stored block written by hand, and fixed-Huffman "hello" from zlib.
  const std::vector<round_trip_case> streams = {
      {"0105 00faff 68656c6c6f", "hello"},
      {"cb48cdc9c90700", "hello"},
      {"0300", ""},
      {"0000 00ffff 0105 00faff 68656c6c6f", "hello"}, // an empty stored block first
  };
  for (const auto& s : streams) {
    SCOPED_TRACE(s.name);
    std::string hex = s.name;
    // The spaces only group the bytes for the reader, and they go before unhex sees the text.
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    std::string out;
    // The limit of 5 is exactly the length of the longest expected output, so reaching it must not
    // count as exceeding it.
    ASSERT_TRUE(zip_inflate(unhex(hex), 5, out));
    EXPECT_EQ(out, s.plaintext);
  }
}

TEST(JweZip, TheLimitHoldsAtEveryBoundary) {
  struct limit_case {
    const char* name;
    std::string plaintext;
    std::size_t max_bytes;
    bool opens;
  };
  const std::string kib = text_of(1024);
  // The limit is inclusive: 1024 bytes open under 1024 and fail under 1023. The largest size_t is
  // in the table because a sum such as max_bytes + 1 would wrap to 0 there and refuse everything.
  const std::vector<limit_case> cases = {
      {"exactly the limit", kib, 1024, true},
      {"one byte over", kib, 1023, false},
      {"far under", kib, std::size_t{1} << 30, true},
      {"no limit at all", kib, std::numeric_limits<std::size_t>::max(), true},
      {"empty under a zero limit", "", 0, true},
      {"one byte under a zero limit", "x", 0, false},
      {"a megabyte one byte over", std::string(std::size_t{1} << 20, 'q'),
       (std::size_t{1} << 20) - 1, false},
      {"a megabyte exactly", std::string(std::size_t{1} << 20, 'q'), std::size_t{1} << 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string packed;
    ASSERT_TRUE(zip_deflate(c.plaintext, packed));
    std::string out = "stale";
    EXPECT_EQ(zip_inflate(packed, c.max_bytes, out), c.opens);
    // A refused stream must leave the output empty, with neither the old text nor the part
    // inflated before the limit was hit.
    EXPECT_EQ(out, c.opens ? c.plaintext : "");
  }
}

TEST(JweZip, ABombIsRefusedWithinTheLimitsMemory) {
  const std::string hundred = bomb(100);
  // The fixture is checked before it is used. If it were a broken stream, zip_inflate would refuse
  // it for that reason and the limit would go untested.
  ASSERT_EQ(inflated_size(hundred), 100ll << 20) << "the fixture is no 100 MiB stream";
  EXPECT_LT(hundred.size(), std::size_t{200} << 10);
  const std::string one = bomb(1);
  ASSERT_LT(one.size(), std::size_t{2} << 10);

  struct bomb_case {
    const char* name;
    // The rows refer to hundred and one without copying them, so both strings must outlive the
    // table.
    const std::string& stream;
    std::size_t max_bytes;
  };
  const std::vector<bomb_case> cases = {
      {"100 MiB under 1 MiB", hundred, std::size_t{1} << 20},
      {"100 MiB under 4 KiB", hundred, 4096},
      {"100 MiB under 100 MiB less one", hundred, (std::size_t{100} << 20) - 1},
      {"1 MiB from a kilobyte under 64 KiB", one, std::size_t{1} << 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // Starting from true means that the EXPECT_FALSE below passes only if the call really returned
    // false.
    bool opened = true;
    const std::size_t grew =
        largest_allocation_of([&] { opened = zip_inflate(c.stream, c.max_bytes, out); });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(out.empty());
    // max_bytes + 1 bytes of output and the string's terminator.
    EXPECT_LE(grew, c.max_bytes + 2);
  }
}

TEST(JweZip, TheBufferFollowsTheOutputNotTheLimit) {
  std::string packed;
  ASSERT_TRUE(zip_deflate(text_of(std::size_t{1} << 20), packed));
  std::string out;
  bool opened = false;
  // The limit is 1 TiB and the output 1 MiB, so code that reserved the limit up front would stand
  // out at once.
  const std::size_t grew =
      largest_allocation_of([&] { opened = zip_inflate(packed, std::size_t{1} << 40, out); });
  ASSERT_TRUE(opened);
  EXPECT_EQ(out.size(), std::size_t{1} << 20);
  // A buffer that doubles as it grows may reach twice the output, here 2 MiB, plus one byte for
  // the terminator.
  EXPECT_LE(grew, (std::size_t{2} << 20) + 1);
}

TEST(JweZip, AnythingButOneWholeRawStreamIsRefused) {
  std::string good;
  ASSERT_TRUE(zip_deflate(text_of(5000), good));
  const std::vector<round_trip_case> cases = {
      {"no bytes", ""},
      {"block type 3", unhex("07")},
      {"a distance before the first byte", unhex("030200")},
      {"stored length and its complement disagree", unhex("010500fbff68656c6c6f")},
      {"a stored block longer than the stream", unhex("010a00f5ff68656c6c6f")},
      {"no final block", unhex("000500faff68656c6c6f")},
      {"zlib's wrapper", unhex("789ccb48cdc9c90700062c0215")},
      {"gzip", unhex("1f8b0800000000000203cb48cdc9c9070086a6103605000000")},
      {"a byte after the end", unhex("cb48cdc9c90700") + "x"},
      {"a second stream after the first", good + good},
      {"noise", noise_of(4096)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "stale";
    EXPECT_FALSE(zip_inflate(c.plaintext, std::size_t{1} << 20, out));
    EXPECT_TRUE(out.empty());
  }
  // Every proper prefix is a truncated stream.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::string out;
    ASSERT_FALSE(zip_inflate(good.substr(0, n), std::size_t{1} << 20, out)) << n << " bytes";
  }
  // Every flipped bit either fails or gives some other text within the limit.
  for (std::size_t bit = 0; bit < good.size() * 8; bit += 7) {
    std::string bad = good;
    bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
    std::string out;
    // Raw DEFLATE carries no checksum, so a damaged stream may still inflate to other text. The
    // limit of 6000 leaves room above the original 5000 bytes, and only staying within it is
    // required.
    if (zip_inflate(bad, 6000, out)) {
      EXPECT_LE(out.size(), 6000u);
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
}

} // namespace

namespace {

// With dir the secret itself is the content key, and A256GCM needs exactly 32 bytes. hand_made
// encrypts with this string and zip_key() wraps the same one, so the two must stay equal.
const std::string zip_secret = "zip-test-key-of-thirty-two-bytes";

const jwt::key& zip_key() {
  static const jwt::key k = jwt::key::secret(zip_secret);
  return k;
}

/// hand_made gives a dir + A256GCM token of `header_text` over the content
/// bytes `content` (already compressed as the header says), to zip_key().
std::string hand_made(const std::string& header_text, const std::string& content) {
  // The encoded header is both the first segment and the additional data under the tag, so the
  // same string has to go into both places.
  const std::string protected_segment = jwt_test::b64url(header_text);
  // A fixed IV of 12 bytes, the length used with GCM in JWE, makes each hand-made token the same
  // on every run.
  const std::string iv(12, '\x07');
  std::string ciphertext;
  std::string tag;
  EXPECT_TRUE(
      jwt::detail::content_encrypt(*jwt::content_encryption_row(jwt::content_encryption::A256GCM),
                                   zip_secret, iv, protected_segment, content, ciphertext, tag));
  // The two dots in a row enclose an empty encrypted key, as dir requires.
  return protected_segment + ".." + jwt_test::b64url(iv) + "." + jwt_test::b64url(ciphertext) +
         "." + jwt_test::b64url(tag);
}

std::string deflated(const std::string& text) {
  std::string packed;
  EXPECT_TRUE(zip_deflate(text, packed));
  return packed;
}

TEST(JweZipDecrypt, ZipCompressesAndAllowZipOpensWithinItsLimit) {
  const std::string text = text_of(20000);
  std::error_code ec;
  const std::string packed = jwt::encrypt(text, ec, jwt::params::key_management("dir"),
                                          jwt::params::content_encryption("A256GCM"),
                                          jwt::params::key(zip_key()), jwt::params::zip());
  ASSERT_FALSE(ec) << ec.message();
  const std::string plain =
      jwt::encrypt(text, ec, jwt::params::key_management("dir"),
                   jwt::params::content_encryption("A256GCM"), jwt::params::key(zip_key()));
  ASSERT_FALSE(ec) << ec.message();
  // Both tokens are Base64URL text, so their lengths compare fairly: the zipped one must be under
  // a quarter of the plain one.
  EXPECT_LT(packed.size() * 4, plain.size()) << "params::zip did not compress";

  jwt::jwe got =
      jwt::decrypt(packed, ec, jwt::params::key(zip_key()), jwt::params::allow_zip(text.size()));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.plaintext(), text);
  EXPECT_EQ(got.header().value("zip", ""), "DEF");

  struct refusal {
    const char* name;
    std::error_code want;
    std::error_code got;
  };
  // Each call below gets its own error code, so that the table can compare them all afterwards
  // without one overwriting another.
  std::error_code without;
  (void)jwt::decrypt(packed, without, jwt::params::key(zip_key()));
  std::error_code under;
  (void)jwt::decrypt(packed, under, jwt::params::key(zip_key()),
                     jwt::params::allow_zip(text.size() - 1));
  // "zip" is refused before the key is used: a wrong key changes nothing.
  std::error_code wrong_key;
  (void)jwt::decrypt(packed, wrong_key, jwt::params::key(jwt::key::secret(std::string(32, 'w'))));
  std::error_code no_key;
  (void)jwt::decrypt(packed, no_key);
  const std::vector<refusal> refusals = {
      {"without allow_zip", jwt::JweErrc::ZipNotAllowed, without},
      {"one byte under the limit", jwt::JweErrc::DecompressionFailed, under},
      {"a wrong key, no allow_zip", jwt::JweErrc::ZipNotAllowed, wrong_key},
      {"no key, no allow_zip", jwt::JweErrc::ZipNotAllowed, no_key},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(r.got, r.want) << r.name << ": " << r.got.message();
  }
  // The overload without an error_code must report the same failure as an exception. The limit of
  // 100 bytes is far below the 20000 of the text.
  try {
    (void)jwt::decrypt(packed, jwt::params::key(zip_key()), jwt::params::allow_zip(100));
    ADD_FAILURE() << "the throwing form passed";
  } catch (const jwt::DecryptionError& e) {
    EXPECT_EQ(e.code(), jwt::JweErrc::DecompressionFailed);
  }
}

TEST(JweZipDecrypt, HandMadeZipTokens) {
  const std::string text = "the plaintext of a hand-made token";
  struct row {
    const char* name;
    std::string token;
    std::error_code want;
  };
  // hand_made seals each row with the right key, so authentication passes and the zip member or
  // the compressed bytes alone decide the result. An unknown zip value is refused although
  // allow_zip is given.
  const std::vector<row> rows = {
      {"DEF", hand_made(R"({"alg":"dir","enc":"A256GCM","zip":"DEF"})", deflated(text)), {}},
      {"zlib's wrapper, not raw DEFLATE",
       hand_made(R"({"alg":"dir","enc":"A256GCM","zip":"DEF"})",
                 unhex("789ccb48cdc9c90700062c0215")),
       jwt::JweErrc::DecompressionFailed},
      {"bytes after the stream",
       hand_made(R"({"alg":"dir","enc":"A256GCM","zip":"DEF"})", deflated(text) + "x"),
       jwt::JweErrc::DecompressionFailed},
      {"an empty content", hand_made(R"({"alg":"dir","enc":"A256GCM","zip":"DEF"})", ""),
       jwt::JweErrc::DecompressionFailed},
      {"GZIP", hand_made(R"({"alg":"dir","enc":"A256GCM","zip":"GZIP"})", deflated(text)),
       jwt::JweErrc::UnsupportedZip},
      {"lower case", hand_made(R"({"alg":"dir","enc":"A256GCM","zip":"def"})", deflated(text)),
       jwt::JweErrc::UnsupportedZip},
      {"not a string", hand_made(R"({"alg":"dir","enc":"A256GCM","zip":1})", deflated(text)),
       jwt::JweErrc::UnsupportedZip},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    const jwt::jwe got =
        jwt::decrypt(r.token, ec, jwt::params::key(zip_key()), jwt::params::allow_zip(1 << 20));
    EXPECT_EQ(ec, r.want) << ec.message();
    // The plaintext is handed out only on success; each refused row must give an empty one.
    EXPECT_EQ(got.plaintext(), r.want ? "" : text);
  }
}

TEST(JweZipDecrypt, ABombTokenIsRefusedWithinTheLimitsMemory) {
  const std::string token = hand_made(R"({"alg":"dir","enc":"A256GCM","zip":"DEF"})", bomb(100));
  std::error_code ec;
  jwt::jwe got;
  const std::size_t limit = std::size_t{1} << 20;
  // The measurement spans the whole decryption, not just inflation. The bomb is under 200 KiB, or
  // about 267 KiB as Base64URL, so the token's own strings stay well below the 1 MiB limit and do
  // not disturb the bound.
  const std::size_t grew = largest_allocation_of([&] {
    got = jwt::decrypt(token, ec, jwt::params::key(zip_key()), jwt::params::allow_zip(limit));
  });
  EXPECT_EQ(ec, jwt::JweErrc::DecompressionFailed) << ec.message();
  EXPECT_TRUE(got.plaintext().empty());
  EXPECT_LE(grew, limit + 2);
}

} // namespace
