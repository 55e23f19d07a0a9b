// jwt/impl/jwe_zip.ipp - raw DEFLATE and its bounded inflation over zlib.
#ifndef JWT_IMPL_JWE_ZIP_IPP
#define JWT_IMPL_JWE_ZIP_IPP

#include <algorithm>
#include <climits>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#include <openssl/crypto.h>
#include <zlib.h>

namespace jwt {
namespace detail {

/// zlib's window of 2^15 bytes; negative: a raw stream, no header or trailer.
constexpr int zip_raw_window_bits = -15;

struct zip_inflate_end {
  void operator()(z_stream* zs) const noexcept { inflateEnd(zs); }
};
struct zip_deflate_end {
  void operator()(z_stream* zs) const noexcept { deflateEnd(zs); }
};

/// zip_wiped clears what a refused inflation wrote, before its buffer is
/// freed: that text may be part of a plaintext.
struct zip_wiped {
  std::string& buf;
  bool keep = false;
  ~zip_wiped() {
    if (!keep && !buf.empty()) {
      OPENSSL_cleanse(&buf[0], buf.size());
    }
  }
};

/// zip_grow makes buf exactly `size` bytes long, keeping its bytes. A fresh
/// string reserves exactly what it is asked, where growing one in place may
/// double its capacity: the buffer stays within the bound its caller sets.
inline void zip_grow(std::string& buf, std::size_t size) {
  std::string bigger;
  bigger.reserve(size);
  bigger.append(buf);
  bigger.resize(size);
  buf.swap(bigger);
  zip_wiped old{bigger};
}

/// zip_feed gives zlib the next part of the input (zlib counts in uInt).
inline void zip_feed(z_stream& zs, string_view in, std::size_t& fed) noexcept {
  if (zs.avail_in == 0 && fed < in.size()) {
    const std::size_t part = std::min<std::size_t>(in.size() - fed, UINT_MAX);
    // zlib's next_in is not const; it never writes through it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
    zs.avail_in = static_cast<uInt>(part);
    fed += part;
  }
}

/// zip_room points zlib at the unused end of buf (at most UINT_MAX bytes).
inline void zip_room(z_stream& zs, std::string& buf, std::size_t used) noexcept {
  zs.next_out = reinterpret_cast<Bytef*>(&buf[0] + used);
  zs.avail_out = static_cast<uInt>(std::min<std::size_t>(buf.size() - used, UINT_MAX));
}

inline bool zip_deflate(string_view in, std::string& out) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, zip_raw_window_bits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  const std::unique_ptr<z_stream, zip_deflate_end> owner(&zs);
  std::string buf;
  buf.resize(std::max<std::size_t>(64, in.size() / 2 + 64));
  std::size_t fed = 0;
  std::size_t used = 0;
  for (;;) {
    zip_feed(zs, in, fed);
    if (used == buf.size()) {
      zip_grow(buf, buf.size() * 2);
    }
    zip_room(zs, buf, used);
    const uInt room = zs.avail_out;
    const int rc = deflate(&zs, fed == in.size() ? Z_FINISH : Z_NO_FLUSH);
    used += room - zs.avail_out;
    if (rc == Z_STREAM_END) {
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return false;
    }
  }
  buf.resize(used);
  out.swap(buf);
  return true;
}

inline bool zip_inflate(string_view in, std::size_t max_bytes, std::string& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit2(&zs, zip_raw_window_bits) != Z_OK) {
    return false;
  }
  const std::unique_ptr<z_stream, zip_inflate_end> owner(&zs);
  // One byte beyond the limit tells a stream of max_bytes from a longer one.
  const std::size_t cap =
      max_bytes < std::numeric_limits<std::size_t>::max() ? max_bytes + 1 : max_bytes;
  std::string buf;
  zip_wiped wiped{buf};
  buf.resize(std::min(cap, std::max<std::size_t>(256, in.size() < cap / 4 ? in.size() * 4 : cap)));
  std::size_t fed = 0;
  std::size_t used = 0;
  for (;;) {
    zip_feed(zs, in, fed);
    if (used == buf.size()) {
      if (buf.size() >= cap) {
        return false; // more than max_bytes
      }
      zip_grow(buf, buf.size() < cap / 2 ? buf.size() * 2 : cap);
    }
    zip_room(zs, buf, used);
    const uInt room = zs.avail_out;
    const uInt had = zs.avail_in;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    used += room - zs.avail_out;
    if (rc == Z_STREAM_END) {
      break;
    }
    // Z_BUF_ERROR with room left and nothing more to read: the stream is
    // truncated; any other code but Z_OK: corrupt (or zlib out of memory).
    const bool stalled =
        zs.avail_out != 0 && zs.avail_in == had && fed == in.size() && room == zs.avail_out;
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || stalled) {
      return false;
    }
  }
  if (used > max_bytes || zs.avail_in != 0 || fed != in.size()) {
    return false; // too long, or bytes after the end of the stream
  }
  buf.resize(used);
  out.swap(buf);
  wiped.keep = true;
  return true;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_ZIP_IPP
