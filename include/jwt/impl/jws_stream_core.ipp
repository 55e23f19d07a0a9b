// jwt/impl/jws_stream_core.ipp - what jws_sign_stream and jws_verify_stream
// (jwt/jws_stream.hpp) share: their settings records, filled from the named
// parameters, and the content feed, which passes each chunk to the
// signature's digest as it is or as Base64URL text.
#ifndef JWT_IMPL_JWS_STREAM_CORE_IPP
#define JWT_IMPL_JWS_STREAM_CORE_IPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include <jwt/impl/jws.ipp>
#include <jwt/impl/stream_digest.ipp>
#include <jwt/parameters.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// jws_stream_sign_params: sign_jws's settings without params::detached
/// (a stream's token is always detached).
struct jws_stream_sign_params {
  jws_sign_params base;

  template <typename H>
  void take(H&& h) {
    static_assert(!std::is_same<std::decay_t<H>, holders::detached_param>::value,
                  "jws_sign_stream always makes a detached token: params::detached is not taken");
    base.take(std::forward<H>(h));
  }
};

/// jws_stream_verify_params: verify_jws's settings without
/// params::detached_payload (the content comes through update).
struct jws_stream_verify_params {
  jws_verify_params base;

  template <typename H>
  void take(H&& h) {
    static_assert(!std::is_same<std::decay_t<H>, holders::detached_payload_param>::value,
                  "jws_verify_stream takes the content through update: "
                  "params::detached_payload is not taken");
    base.take(std::forward<H>(h));
  }
};

/// stream_block_bytes is how many content bytes one encoding step takes:
/// 48 KiB, whose 64 KiB of text stay in the cache while the digest reads
/// them.
constexpr std::size_t stream_block_bytes = 48 * 1024;

/// b64url_pairs holds the two URL-alphabet characters of every 12-bit value.
struct b64url_pairs {
  char text[4096][2];
};

constexpr b64url_pairs make_b64url_pairs() noexcept {
  b64url_pairs pairs{};
  for (std::size_t i = 0; i < 4096; ++i) {
    pairs.text[i][0] = b64url_chars[i >> 6];
    pairs.text[i][1] = b64url_chars[i & 63u];
  }
  return pairs;
}

/// b64url_pair_table: 8 KiB, which stay in the first-level cache.
inline constexpr b64url_pairs b64url_pair_table = make_b64url_pairs();

/// b64url_write_block writes the Base64URL text of `length` bytes at `in`
/// to `out`, as b64url_write does, six bytes (eight characters, four table
/// reads) per step; the end of the text.
JWT_DECL char* b64url_write_block(const unsigned char* in, std::size_t length, char* out) noexcept;

/// jws_stream_core is the content feed of a stream and its signature: the
/// chunks go to the digest as they are or, with `encode`, as the Base64URL
/// text of the content, encoded block by block into one buffer made at
/// begin; the last 0 to 2 bytes of a chunk that do not fill a 3-byte group
/// wait for the next chunk or for end. The first failure is kept in
/// `error`; after it, and after end, update does nothing.
class jws_stream_core {
 public:
  /// The signature's digest, started by the stream before begin.
  stream_digest digest;
  /// The first failure, kept.
  std::error_code error;
  /// end has run (the result is the stream's to keep).
  bool finished = false;

  /// begin makes the feed take content; `failure` is the code of an
  /// OpenSSL failure on the way (SigningErr or VerificationErr).
  void begin(bool encode, std::error_code failure);

  /// update feeds `chunk` unless the feed has failed or ended.
  void update(string_view chunk) {
    if (!active_) {
      return;
    }
    if (encode_) {
      feed_encoded(chunk.data(), chunk.length());
    } else if (!digest.absorb(chunk.data(), chunk.length())) {
      fail();
    }
  }

  /// end feeds the bytes still waiting and stops the feed; false (with
  /// `error` set) when the feed failed or never began.
  bool end();

 private:
  void feed_encoded(const char* data, std::size_t length);
  void fail() noexcept {
    error = failure_;
    active_ = false;
  }

  bool active_ = false;
  bool encode_ = false;
  std::error_code failure_ = AlgorithmErrc::SigningErr;
  unsigned char carry_[3] = {};
  std::size_t carried_ = 0;
  /// The text of one block: b64url_size(stream_block_bytes) characters.
  std::unique_ptr<char[]> block_;
};

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_STREAM_CORE_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWS_STREAM_CORE_IPP_DEFINITIONS
#define JWT_IMPL_JWS_STREAM_CORE_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL char* b64url_write_block(const unsigned char* in, std::size_t length, char* out) noexcept {
  for (; length >= 6; length -= 6, in += 6, out += 8) {
    const std::uint64_t v = (std::uint64_t{in[0]} << 40) | (std::uint64_t{in[1]} << 32) |
                            (std::uint64_t{in[2]} << 24) | (std::uint64_t{in[3]} << 16) |
                            (std::uint64_t{in[4]} << 8) | std::uint64_t{in[5]};
    std::memcpy(out, b64url_pair_table.text[(v >> 36) & 4095u], 2);
    std::memcpy(out + 2, b64url_pair_table.text[(v >> 24) & 4095u], 2);
    std::memcpy(out + 4, b64url_pair_table.text[(v >> 12) & 4095u], 2);
    std::memcpy(out + 6, b64url_pair_table.text[v & 4095u], 2);
  }
  return b64url_write(in, length, out);
}

JWT_DECL void jws_stream_core::begin(bool encode, std::error_code failure) {
  encode_ = encode;
  failure_ = failure;
  carried_ = 0;
  if (encode) {
    block_.reset(new char[b64url_size(stream_block_bytes)]);
  }
  active_ = true;
}

JWT_DECL void jws_stream_core::feed_encoded(const char* data, std::size_t length) {
  const auto* in = reinterpret_cast<const unsigned char*>(data);
  char* const text = block_.get();
  if (carried_ != 0) {
    while (carried_ < 3 && length != 0) {
      carry_[carried_++] = *in++;
      --length;
    }
    if (carried_ < 3) {
      return;
    }
    carried_ = 0;
    if (!digest.absorb(text, static_cast<std::size_t>(b64url_write(carry_, 3, text) - text))) {
      fail();
      return;
    }
  }
  std::size_t whole = length - length % 3;
  while (whole != 0) {
    const std::size_t take = whole < stream_block_bytes ? whole : stream_block_bytes;
    if (!digest.absorb(text, static_cast<std::size_t>(b64url_write_block(in, take, text) - text))) {
      fail();
      return;
    }
    in += take;
    length -= take;
    whole -= take;
  }
  for (; length != 0; --length) {
    carry_[carried_++] = *in++;
  }
}

JWT_DECL bool jws_stream_core::end() {
  if (!active_) {
    if (!error) {
      error = failure_;
    }
    return false;
  }
  active_ = false;
  if (encode_ && carried_ != 0) {
    char* const text = block_.get();
    const auto written = static_cast<std::size_t>(b64url_write(carry_, carried_, text) - text);
    carried_ = 0;
    if (!digest.absorb(text, written)) {
      error = failure_;
      return false;
    }
  }
  return true;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_STREAM_CORE_IPP_DEFINITIONS
#endif
