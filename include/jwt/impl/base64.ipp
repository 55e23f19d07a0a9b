// jwt/impl/base64.ipp - inline definitions of the Base64 codec.
#ifndef JWT_IMPL_BASE64_IPP
#define JWT_IMPL_BASE64_IPP

namespace jwt {
namespace detail {

// The decoded bits of one character: its 6-bit value, or all bits set for a
// foreign character (-1 read in two's complement). Working in unsigned
// arithmetic keeps the shifts well defined while giving the bytes that signed
// arithmetic shifts would give.
inline unsigned b64_bits(std::int8_t v) noexcept {
  return static_cast<unsigned>(static_cast<int>(v));
}

inline unsigned b64_shr(std::int8_t v, unsigned n) noexcept {
  return v < 0 ? ~0u : static_cast<unsigned>(v) >> n;
}

inline char b64_byte(unsigned v) noexcept {
  return static_cast<char>(static_cast<unsigned char>(v & 0xFFu));
}

inline std::string b64_decode_with(const DMap& map, const char* in, std::size_t len) {
  auto value = [&](std::size_t i) { return map.at(static_cast<unsigned char>(in[i])); };

  // Characters outside the alphabet at the end (padding, NULs, ...) are dropped.
  while (len > 0 && value(len - 1) < 0) {
    --len;
  }

  std::string out;
  out.resize(decoding_size(len) + 3);
  std::size_t w = 0;
  std::size_t pos = 0;

  while (len - pos > 4) {
    const std::int8_t d0 = value(pos);
    if (d0 < 0) {
      out.resize(w);
      return out;
    }
    const std::int8_t d1 = value(pos + 1);
    const std::int8_t d2 = value(pos + 2);
    const std::int8_t d3 = value(pos + 3);
    out[w++] = b64_byte((b64_bits(d0) << 2) | b64_shr(d1, 4));
    out[w++] = b64_byte((b64_bits(d1) << 4) | b64_shr(d2, 2));
    out[w++] = b64_byte((b64_bits(d2) << 6) | b64_bits(d3));
    pos += 4;
  }

  // The last group of one to four characters is used without a check.
  const std::size_t rest = len - pos;
  if (rest >= 2) {
    const std::int8_t d0 = value(pos);
    const std::int8_t d1 = value(pos + 1);
    out[w++] = b64_byte((b64_bits(d0) << 2) | b64_shr(d1, 4));
    if (rest >= 3) {
      const std::int8_t d2 = value(pos + 2);
      out[w++] = b64_byte((b64_bits(d1) << 4) | b64_shr(d2, 2));
      if (rest == 4) {
        const std::int8_t d3 = value(pos + 3);
        out[w++] = b64_byte((b64_bits(d2) << 6) | b64_bits(d3));
      }
    }
  }
  out.resize(w);
  return out;
}

} // namespace detail

inline std::string base64_encode(const char* in, std::size_t len) {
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

inline std::size_t base64_uri_encode(char* data, std::size_t len) noexcept {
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

namespace detail {

/// b64url_encode turns bytes into unpadded Base64URL: the encoder followed by
/// the in-place conversion, as every token segment is made.
inline std::string b64url_encode(const std::string& bytes) {
  std::string out = base64_encode(bytes.data(), bytes.length());
  out.resize(base64_uri_encode(&out[0], out.length()));
  return out;
}

} // namespace detail

inline std::string base64_decode(const char* in, std::size_t len) {
  static constexpr DMap dmap{};
  return detail::b64_decode_with(dmap, in, len);
}

// Decoding with a table in which "-" and "_" stand beside "+" and "/" gives
// the same bytes as translating the URL alphabet, padding to a multiple of
// four and decoding the standard form, without the work string.
inline std::string base64_uri_decode(const char* in, std::size_t len) {
  static constexpr DMap dmap{true};
  return detail::b64_decode_with(dmap, in, len);
}

namespace detail {

/// url_only_map is the decoding table of the URL alphabet alone.
inline constexpr DMap url_only_map{b64_alphabet::url};

} // namespace detail

inline bool is_base64url_text(const char* in, std::size_t len) noexcept {
  for (std::size_t i = 0; i < len; ++i) {
    if (detail::url_only_map.at(static_cast<unsigned char>(in[i])) < 0) {
      return false;
    }
  }
  return true;
}

inline bool is_canonical_base64url(const char* in, std::size_t len) noexcept {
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

#endif // JWT_IMPL_BASE64_IPP
