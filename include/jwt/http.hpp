// jwt/http.hpp - fetching JWK Sets over HTTPS with libcurl (opt-in).
//
// The core library does no I/O. This header, with the CMake target jwt::http
// (or pkg-config's jwt-http), adds a fetcher that a jwks_cache takes as it is,
// and jwks_cache::from_issuer:
//
//   auto cache = jwt::jwks_cache::from_issuer("https://idp.example.com", {});
//   jwt::jwks_cache same(jwt::http::fetcher("https://idp.example.com/jwks"), {});
//
// Every request: https only; the server's certificate and host name
// verified (against the CA file or directory of options when given, else
// libcurl's default store); no redirect followed (a 3xx is a failure naming
// the status); at most max_body_bytes of body (the transfer is cut when more
// comes); connect and total timeouts; no proxy unless options::proxy names
// one (the environment's proxy variables are ignored). A failure carries
// libcurl's own error text and the URL.
//
// libcurl needs curl_global_init once before any thread uses it; a program
// with threads calls it at start (curl_easy_init calls it otherwise, which
// libcurl before 7.84 does not make thread-safe). Definitions are always
// inline, also with JWT_SEPARATE_COMPILATION.
#ifndef JWT_HTTP_HPP
#define JWT_HTTP_HPP

#include <chrono>
#include <cstddef>
#include <string>
#include <system_error>
#include <type_traits>

#include <jwt/jwks_cache.hpp>

namespace jwt {
namespace http {

/// The most bytes of body a fetch reads: 1 MiB.
constexpr std::size_t max_body_bytes = std::size_t(1) << 20;

/// errc are the failures of a fetch, in the category named "http".
enum class errc {
  /// The URL is not https:// (nothing was sent).
  not_https = 1,
  /// libcurl failed: no connection, a certificate not trusted, a timeout...
  /// (its text is in the fetch's error).
  transfer_failed,
  /// The body is larger than max_body_bytes.
  body_too_large,
  /// The server answered with a redirect (3xx); it is not followed.
  redirect,
  /// The server answered with a status other than 200, 304 or a 3xx.
  bad_status,
  /// Issuer discovery failed: the metadata is not JSON, its "issuer" differs
  /// from the one asked for, or its "jwks_uri" is absent or not https.
  discovery_failed,
  /// The TLS handshake failed or the server's certificate is not trusted
  /// (options::ca_file / ca_path name the authorities to trust).
  tls_failed,
  /// The connection or the whole transfer took longer than its timeout.
  timed_out,
};

/// category is the error category of errc.
inline const std::error_category& category() noexcept;
/// make_error_code makes the std::error_code of an errc.
inline std::error_code make_error_code(errc e) noexcept;

/// options of the requests.
struct options {
  /// A PEM file of the certificate authorities to trust; "" for libcurl's
  /// default.
  std::string ca_file;
  /// A directory of hashed CA certificates (c_rehash); "" for none.
  std::string ca_path;
  /// The proxy to use (libcurl's syntax, "http://proxy:3128"); "" for none.
  std::string proxy;
  /// The longest the connection (TCP and TLS) may take.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(5)};
  /// The longest the whole request may take.
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
  /// The User-Agent header.
  std::string user_agent = "jwt-http";
};

/// get requests `url`, with If-None-Match: `etag` unless it is "". The
/// result has the body, status (200, or 304 when the server's copy has that
/// ETag), Cache-Control max-age ("no-cache" and "no-store" count as 0) and
/// ETag. Any other outcome sets `ec` (errc) and the result's error text,
/// which names the URL. Throws only std::bad_alloc.
inline jwks_cache::fetch_result get(const std::string& url, const options& opts,
                                    const std::string& etag, std::error_code& ec);

/// fetcher gives the conditional fetch function of a jwks_cache for `url`.
inline jwks_cache::conditional_fetch_function fetcher(std::string url, options opts = {});

/// issuer_fetcher gives the fetch function of jwks_cache::from_issuer, for a
/// cache made some other way (std::make_unique<jwt::jwks_cache>(...)): its
/// first fetch discovers the issuer's jwks_uri, later ones use it.
inline jwks_cache::conditional_fetch_function issuer_fetcher(std::string issuer, options opts = {});

} // namespace http
} // namespace jwt

namespace std {
template <>
struct is_error_code_enum<jwt::http::errc> : true_type {};
} // namespace std

#include <jwt/impl/http.ipp>
#include <jwt/impl/http_issuer.ipp>

#endif // JWT_HTTP_HPP
