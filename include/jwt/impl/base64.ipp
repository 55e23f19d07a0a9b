// jwt/impl/base64.ipp - definitions of the Base64 codec.
#ifndef JWT_IMPL_BASE64_IPP
#define JWT_IMPL_BASE64_IPP

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// b64_group_table holds, for each place of a character in a group of four
/// and each byte, the bits the byte adds to the group's 24-bit value: its
/// 6-bit value shifted into place. A foreign byte adds what the lenient rules
/// give it (see base64.hpp): it counts as -1, all bits set, so it sets its
/// own six bits and those of the byte that its upper bits end, 0xFC0000,
/// 0xFFF000, 0x00FFC0 and 0x0000FF for the four places. In the first place
/// it also sets bit 31, which tells that a group begins with a foreign byte.
struct b64_group_table {
  std::uint32_t place[4][256];
};

constexpr std::uint32_t b64_foreign_start = 0x80000000u;

constexpr b64_group_table make_b64_group_table(const DMap& map) {
  b64_group_table t{};
  constexpr std::uint32_t foreign[4] = {b64_foreign_start | 0xFC0000u, 0xFFF000u, 0x00FFC0u,
                                        0x0000FFu};
  for (std::size_t c = 0; c < 256; ++c) {
    const std::int8_t v = map.at(c);
    for (std::size_t k = 0; k < 4; ++k) {
      t.place[k][c] = v < 0 ? foreign[k] : static_cast<std::uint32_t>(v) << (18 - 6 * k);
    }
  }
  return t;
}

/// b64url_chars is the URL alphabet: the character of each 6-bit value.
inline constexpr char b64url_chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

/// b64url_size is the length of the unpadded Base64URL text of `n` bytes.
constexpr std::size_t b64url_size(std::size_t n) noexcept {
  return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
}

/// url_only_map is the decoding table of the URL alphabet alone.
inline constexpr DMap url_only_map{b64_alphabet::url};

/// b64url_write writes the unpadded Base64URL text of the `len` bytes at
/// `in` to `out` (b64url_size(len) characters) and returns the end. The same
/// text as base64_encode followed by base64_uri_encode, in one pass.
JWT_DECL char* b64url_write(const unsigned char* in, std::size_t len, char* out) noexcept;

/// b64url_append appends the unpadded Base64URL text of `len` bytes to `out`.
/// `in` must not point into `out`.
JWT_DECL void b64url_append(std::string& out, const char* in, std::size_t len);

/// b64url_encode turns bytes into unpadded Base64URL, as every token segment
/// is made.
JWT_DECL std::string b64url_encode(const std::string& bytes);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_BASE64_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_BASE64_IPP_DEFINITIONS
#define JWT_IMPL_BASE64_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// b64_decode_with decodes with the rules of base64.hpp, one group of four
/// characters to three bytes per step.
JWT_DECL std::string b64_decode_with(const DMap& map, const b64_group_table& table, const char* in,
                                     std::size_t len) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);

  // Characters outside the alphabet at the end (padding, NULs, ...) are dropped.
  while (len > 0 && map.at(p[len - 1]) < 0) {
    --len;
  }

  std::string out;
  out.resize(decoding_size(len) + 3);
  char* const o = &out[0];
  std::size_t w = 0;
  std::size_t pos = 0;

  while (len - pos > 4) {
    const std::uint32_t first = table.place[0][p[pos]];
    if ((first & b64_foreign_start) != 0) {
      out.resize(w);
      return out;
    }
    const std::uint32_t v = first | table.place[1][p[pos + 1]] | table.place[2][p[pos + 2]] |
                            table.place[3][p[pos + 3]];
    o[w] = static_cast<char>(static_cast<unsigned char>(v >> 16));
    o[w + 1] = static_cast<char>(static_cast<unsigned char>(v >> 8));
    o[w + 2] = static_cast<char>(static_cast<unsigned char>(v));
    w += 3;
    pos += 4;
  }

  // The last group of one to four characters is used without a check; a
  // lone character gives nothing.
  const std::size_t rest = len - pos;
  if (rest >= 2) {
    std::uint32_t v = table.place[0][p[pos]] | table.place[1][p[pos + 1]];
    if (rest >= 3) {
      v |= table.place[2][p[pos + 2]];
    }
    if (rest == 4) {
      v |= table.place[3][p[pos + 3]];
    }
    o[w++] = static_cast<char>(static_cast<unsigned char>(v >> 16));
    if (rest >= 3) {
      o[w++] = static_cast<char>(static_cast<unsigned char>(v >> 8));
    }
    if (rest == 4) {
      o[w++] = static_cast<char>(static_cast<unsigned char>(v));
    }
  }
  out.resize(w);
  return out;
}

JWT_DECL char* b64url_write(const unsigned char* in, std::size_t len, char* out) noexcept {
  std::size_t i = 0;
  for (; len - i >= 3; i += 3) {
    const std::uint32_t v =
        (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | std::uint32_t{in[i + 2]};
    out[0] = b64url_chars[v >> 18];
    out[1] = b64url_chars[(v >> 12) & 63u];
    out[2] = b64url_chars[(v >> 6) & 63u];
    out[3] = b64url_chars[v & 63u];
    out += 4;
  }
  if (len - i == 1) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16;
    out[0] = b64url_chars[v >> 18];
    out[1] = b64url_chars[(v >> 12) & 63u];
    out += 2;
  } else if (len - i == 2) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    out[0] = b64url_chars[v >> 18];
    out[1] = b64url_chars[(v >> 12) & 63u];
    out[2] = b64url_chars[(v >> 6) & 63u];
    out += 3;
  }
  return out;
}

JWT_DECL void b64url_append(std::string& out, const char* in, std::size_t len) {
  const std::size_t at = out.length();
  out.resize(at + b64url_size(len));
  b64url_write(reinterpret_cast<const unsigned char*>(in), len, &out[0] + at);
}

JWT_DECL std::string b64url_encode(const std::string& bytes) {
  std::string out;
  b64url_append(out, bytes.data(), bytes.length());
  return out;
}

} // namespace detail

JWT_DECL std::string base64_encode(const char* in, std::size_t len) {
  constexpr EMap emap{};
  std::string out(encoding_size(len), '\0');
  std::size_t w = 0;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(in[k]));
  };

  for (; len - i >= 3; i += 3) {
    const unsigned b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2);
    out[w++] = emap.at(b0 >> 2);
    out[w++] = emap.at(((b0 & 3u) << 4) | (b1 >> 4));
    out[w++] = emap.at(((b1 & 15u) << 2) | (b2 >> 6));
    out[w++] = emap.at(b2 & 63u);
  }
  if (len - i == 1) {
    const unsigned b0 = byte(i);
    out[w++] = emap.at(b0 >> 2);
    out[w++] = emap.at((b0 & 3u) << 4);
    out[w++] = '=';
    out[w++] = '=';
  } else if (len - i == 2) {
    const unsigned b0 = byte(i), b1 = byte(i + 1);
    out[w++] = emap.at(b0 >> 2);
    out[w++] = emap.at(((b0 & 3u) << 4) | (b1 >> 4));
    out[w++] = emap.at((b1 & 15u) << 2);
    out[w++] = '=';
  }
  out.resize(w);
  return out;
}

JWT_DECL std::size_t base64_uri_encode(char* data, std::size_t len) noexcept {
  std::size_t w = 0;
  for (std::size_t r = 0; r < len; ++r) {
    const char c = data[r];
    if (c == '=') {
      continue;
    }
    data[w++] = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return w;
}

JWT_DECL std::string base64_decode(const char* in, std::size_t len) {
  static constexpr DMap dmap{};
  static constexpr detail::b64_group_table table = detail::make_b64_group_table(dmap);
  return detail::b64_decode_with(dmap, table, in, len);
}

// Decoding with a table in which "-" and "_" stand beside "+" and "/" gives
// the same bytes as translating the URL alphabet, padding to a multiple of
// four and decoding the standard form, without the work string.
JWT_DECL std::string base64_uri_decode(const char* in, std::size_t len) {
  static constexpr DMap dmap{true};
  static constexpr detail::b64_group_table table = detail::make_b64_group_table(dmap);
  return detail::b64_decode_with(dmap, table, in, len);
}

JWT_DECL bool is_base64url_text(const char* in, std::size_t len) noexcept {
  for (std::size_t i = 0; i < len; ++i) {
    if (detail::url_only_map.at(static_cast<unsigned char>(in[i])) < 0) {
      return false;
    }
  }
  return true;
}

JWT_DECL bool is_canonical_base64url(const char* in, std::size_t len) noexcept {
  if (!is_base64url_text(in, len)) {
    return false;
  }
  const auto last = [&] {
    return static_cast<unsigned>(detail::url_only_map.at(static_cast<unsigned char>(in[len - 1])));
  };
  switch (len % 4) {
  case 1:
    return false; // a lone character carries less than a byte
  case 2:
    return (last() & 0x0fu) == 0; // 12 bits for one byte
  case 3:
    return (last() & 0x03u) == 0; // 18 bits for two bytes
  default:
    return true;
  }
}

} // namespace jwt

#endif // JWT_IMPL_BASE64_IPP_DEFINITIONS
#endif
