// jwt/impl/dpop_uri.ipp - the URI form that DPoP proofs compare "htu" in
// (jwt::dpop::normalise_uri).
#ifndef JWT_IMPL_DPOP_URI_IPP
#define JWT_IMPL_DPOP_URI_IPP

#include <algorithm>
#include <string>
#include <string_view>

#include <jwt/config.hpp>
#include <jwt/string_view.hpp>

#endif // JWT_IMPL_DPOP_URI_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_DPOP_URI_IPP_DEFINITIONS
#define JWT_IMPL_DPOP_URI_IPP_DEFINITIONS

namespace jwt {
namespace detail {

inline char uri_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline int uri_hex(char c) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  const char l = uri_lower(c);
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

inline bool uri_unreserved(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

/// percent_normalised decodes the percent-encoded unreserved characters of
/// `part` and writes the other escapes with upper-case hex digits; false
/// for a "%" without two hex digits after it.
inline bool percent_normalised(std::string_view part, std::string& out) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      out += part[i];
      continue;
    }
    if (i + 2 >= part.size()) {
      return false;
    }
    const int hi = uri_hex(part[i + 1]);
    const int lo = uri_hex(part[i + 2]);
    if (hi < 0 || lo < 0) {
      return false;
    }
    const char c = static_cast<char>(hi * 16 + lo);
    if (uri_unreserved(c)) {
      out += c;
    } else {
      static constexpr char digits[] = "0123456789ABCDEF";
      out += '%';
      out += digits[hi];
      out += digits[lo];
    }
    i += 2;
  }
  return true;
}

/// without_dot_segments removes the "." and ".." segments of an absolute
/// path (RFC 3986 section 5.2.4).
inline std::string without_dot_segments(std::string in) {
  std::string out;
  std::string_view rest(in);
  auto starts = [&rest](const char* prefix) {
    const std::string_view p(prefix);
    return rest.size() >= p.size() && rest.substr(0, p.size()) == p;
  };
  auto drop_last_segment = [&out]() {
    const auto slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  std::string scratch;
  while (!rest.empty()) {
    if (starts("../")) {
      rest = rest.substr(3);
    } else if (starts("./")) {
      rest = rest.substr(2);
    } else if (starts("/./")) {
      rest = rest.substr(2);
    } else if (rest == std::string_view("/.")) {
      rest = std::string_view("/");
    } else if (starts("/../")) {
      rest = rest.substr(3);
      drop_last_segment();
    } else if (rest == std::string_view("/..")) {
      rest = std::string_view("/");
      drop_last_segment();
    } else if (rest == std::string_view(".") || rest == std::string_view("..")) {
      rest = std::string_view();
    } else {
      const auto next = rest.find('/', 1);
      const auto len = next == std::string_view::npos ? rest.size() : next;
      out.append(rest.data(), len);
      rest = rest.substr(len);
    }
  }
  return out;
}

} // namespace detail

namespace dpop {

JWT_DECL std::string normalise_uri(string_view text) {
  const std::string_view uri(text.data(), text.size());
  for (const char c : uri) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      return std::string();
    }
  }
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || uri.size() < colon + 3 || uri[colon + 1] != '/' ||
      uri[colon + 2] != '/') {
    return std::string();
  }
  std::string out;
  for (std::size_t i = 0; i < colon; ++i) {
    out += detail::uri_lower(uri[i]);
  }
  const bool https = out == "https";
  if (!https && out != "http") {
    return std::string();
  }
  out += "://";
  std::string_view rest = uri.substr(colon + 3);
  rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    out.append(authority.data(), at + 1);
    authority = authority.substr(at + 1);
  }
  // The host ends at the port's ":", after an IP literal's "]".
  const auto literal_end = authority.size() > 0 && authority[0] == '[' ? authority.find(']') : 0;
  if (literal_end == std::string_view::npos) {
    return std::string();
  }
  const auto port_colon = authority.find(':', literal_end);
  const std::string_view host = authority.substr(0, port_colon);
  if (host.empty()) {
    return std::string();
  }
  std::string host_text;
  if (!detail::percent_normalised(host, host_text)) {
    return std::string();
  }
  for (const char c : host_text) {
    out += detail::uri_lower(c);
  }
  if (port_colon != std::string_view::npos) {
    const std::string_view port = authority.substr(port_colon + 1);
    unsigned long value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9' || value > 65535) {
        return std::string();
      }
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > 65535) {
      return std::string();
    }
    if (!port.empty() && value != (https ? 443u : 80u)) {
      out += ':';
      out += std::to_string(value);
    }
  }
  std::string path_text;
  if (!detail::percent_normalised(path, path_text)) {
    return std::string();
  }
  path_text = detail::without_dot_segments(std::move(path_text));
  out += path_text.empty() ? std::string("/") : path_text;
  return out;
}

} // namespace dpop
} // namespace jwt

#endif // JWT_IMPL_DPOP_URI_IPP_DEFINITIONS
#endif
