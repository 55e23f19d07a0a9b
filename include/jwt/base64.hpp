// jwt/base64.hpp - Base64 (RFC 4648 section 4) and Base64URL (section 5) codec.
//
// The encoder writes canonical padded Base64; base64_uri_encode rewrites that
// text in place into the unpadded URL-safe form that token segments use.
//
// The decoders are lenient by design and report nothing:
//  - characters outside the alphabet at the end of the input (padding, NULs,
//    anything else) are dropped;
//  - a foreign character at the start of a four-character group other than
//    the last ends decoding, keeping the bytes decoded so far;
//  - a foreign character anywhere else takes part in the arithmetic as -1
//    (all bits set), so "Zm!v" decodes to 0x66 0xFF 0xEF;
//  - a final lone character is ignored.
// Callers detect malformed input by what follows: a JSON parse that fails or
// a signature that does not match. Bytes 0x80..0xFF are foreign like any other.
//
// base64_uri_decode accepts both alphabets ("-_" and "+/"), padded or not.
// All functions are stateless and safe to call from any number of threads.
#ifndef JWT_BASE64_HPP
#define JWT_BASE64_HPP

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

#include <jwt/config.hpp>

namespace jwt {

/// EMap is the encoding table: the character for each 6-bit value.
class EMap {
 public:
  /// EMap() is the table of the standard alphabet.
  constexpr EMap() = default;

  /// at returns the character of the 6-bit value `pos` (below 64).
  constexpr char at(std::size_t pos) const noexcept {
    assert(pos < chars_.size());
    return chars_[pos];
  }

 private:
  std::array<char, 64> chars_ = {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
                                  'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
                                  'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm',
                                  'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z',
                                  '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/'}};
};

/// b64_alphabet names the characters a decoding table reads: the standard
/// alphabet ("+" and "/"), both ("-" and "_" beside "+" and "/"), or the URL
/// alphabet alone ("-" and "_").
enum class b64_alphabet : std::uint8_t { standard, url_or_standard, url };

/// DMap is the decoding table: the 6-bit value of each byte, or -1 for a foreign byte.
/// With `url_safe` set, "-" and "_" decode like "+" and "/".
class DMap {
 public:
  /// DMap(url_safe) is the standard table, or with `url_safe` the table of
  /// both alphabets.
  constexpr explicit DMap(bool url_safe = false)
      : DMap(url_safe ? b64_alphabet::url_or_standard : b64_alphabet::standard) {}

  /// DMap(alphabet) is the table of the characters `alphabet` names.
  constexpr explicit DMap(b64_alphabet alphabet) {
    for (auto& v : map_) {
      v = -1;
    }
    for (int i = 0; i < 26; ++i) {
      map_[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(i);
      map_[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) {
      map_[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(52 + i);
    }
    if (alphabet != b64_alphabet::url) {
      map_[static_cast<std::size_t>('+')] = 62;
      map_[static_cast<std::size_t>('/')] = 63;
    }
    if (alphabet != b64_alphabet::standard) {
      map_[static_cast<std::size_t>('-')] = 62;
      map_[static_cast<std::size_t>('_')] = 63;
    }
  }

  /// at returns the 6-bit value of the byte `pos`, or -1 for a foreign byte.
  constexpr std::int8_t at(std::size_t pos) const noexcept {
    assert(pos < map_.size());
    return map_[pos];
  }

 private:
  std::array<std::int8_t, 256> map_{};
};

/// encoding_size is the length of the padded encoding of `n` bytes.
constexpr std::size_t encoding_size(std::size_t n) noexcept {
  return 4 * ((n + 2) / 3);
}

/// decoding_size is the provisional decoded length of `n` characters.
constexpr std::size_t decoding_size(std::size_t n) noexcept {
  return (n / 4) * 3;
}

/// base64_encode returns standard Base64 with "=" padding; empty input gives "".
JWT_DECL std::string base64_encode(const char* in, std::size_t len);

/// base64_uri_encode rewrites padded Base64 in place into unpadded Base64URL
/// ("+" to "-", "/" to "_", "=" dropped) and returns the new length. The
/// characters at and after the returned length are left as they were.
JWT_DECL std::size_t base64_uri_encode(char* data, std::size_t len) noexcept;

/// base64_decode decodes standard Base64 leniently (see the file comment).
JWT_DECL std::string base64_decode(const char* in, std::size_t len);

/// base64_uri_decode decodes Base64URL (or standard Base64), padded or not.
JWT_DECL std::string base64_uri_decode(const char* in, std::size_t len);

/// is_base64url_text tells whether every one of the `len` characters is of
/// the URL alphabet (A-Z, a-z, 0-9, "-", "_"); "=" and "+" are not.
JWT_DECL bool is_base64url_text(const char* in, std::size_t len) noexcept;

/// is_canonical_base64url tells whether the `len` characters are the one
/// unpadded Base64URL text of the bytes they decode to: URL-alphabet
/// characters only, no lone final character, and the unused low bits of the
/// last character zero. Exactly these are the texts that base64_uri_decode
/// followed by the encoding gives back unchanged; the verifiers accept only
/// such header, payload and signature segments, so that one signed text has
/// one reading and a signature one spelling.
JWT_DECL bool is_canonical_base64url(const char* in, std::size_t len) noexcept;

} // namespace jwt

#include <jwt/impl/base64.ipp>

#endif // JWT_BASE64_HPP
