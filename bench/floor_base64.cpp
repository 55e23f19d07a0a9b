// bench/floor_base64.cpp - the floor's Base64URL codec, written for speed
// as a hand-coded verifier would write it; see floor.hpp.
#include "floor.hpp"

#include <array>
#include <string>
#include <string_view>

namespace bench {
namespace {

constexpr char b64url_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

struct b64url_table {
  std::array<signed char, 256> v{};
  b64url_table() {
    v.fill(-1);
    for (int i = 0; i < 64; ++i) {
      v[static_cast<unsigned char>(b64url_alphabet[i])] = static_cast<signed char>(i);
    }
  }
};
const b64url_table b64url_decoding;

} // namespace

std::string b64url_encode(std::string_view in) {
  std::string out;
  out.resize((in.size() * 4 + 2) / 3);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t i = 0, o = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (unsigned{p[i]} << 16) | (unsigned{p[i + 1]} << 8) | p[i + 2];
    out[o++] = b64url_alphabet[(v >> 18) & 63];
    out[o++] = b64url_alphabet[(v >> 12) & 63];
    out[o++] = b64url_alphabet[(v >> 6) & 63];
    out[o++] = b64url_alphabet[v & 63];
  }
  if (in.size() - i == 1) {
    const unsigned v = unsigned{p[i]} << 16;
    out[o++] = b64url_alphabet[(v >> 18) & 63];
    out[o++] = b64url_alphabet[(v >> 12) & 63];
  } else if (in.size() - i == 2) {
    const unsigned v = (unsigned{p[i]} << 16) | (unsigned{p[i + 1]} << 8);
    out[o++] = b64url_alphabet[(v >> 18) & 63];
    out[o++] = b64url_alphabet[(v >> 12) & 63];
    out[o++] = b64url_alphabet[(v >> 6) & 63];
  }
  return out;
}

bool b64url_decode(std::string_view in, std::string& out) {
  const std::size_t rest = in.size() % 4;
  if (rest == 1) {
    return false;
  }
  out.resize(in.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1));
  const auto& v = b64url_decoding.v;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  auto* o = reinterpret_cast<unsigned char*>(&out[0]);
  std::size_t i = 0;
  for (; i + 4 <= in.size(); i += 4) {
    const int a = v[p[i]], b = v[p[i + 1]], c = v[p[i + 2]], d = v[p[i + 3]];
    if ((a | b | c | d) < 0) {
      return false;
    }
    const unsigned w = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
    *o++ = static_cast<unsigned char>(w >> 16);
    *o++ = static_cast<unsigned char>(w >> 8);
    *o++ = static_cast<unsigned char>(w);
  }
  if (rest != 0) {
    const int a = v[p[i]], b = v[p[i + 1]], c = rest == 3 ? v[p[i + 2]] : 0;
    if ((a | b | c) < 0) {
      return false;
    }
    const unsigned w = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
    *o++ = static_cast<unsigned char>(w >> 16);
    if (rest == 3) {
      *o++ = static_cast<unsigned char>(w >> 8);
    }
  }
  return true;
}

} // namespace bench
