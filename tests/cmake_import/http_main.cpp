// A consumer of jwt::http: a jwks_cache over the library's HTTPS fetcher,
// and one from an issuer. Nothing reaches the network: the URLs are plain
// http, which the fetcher refuses before sending anything. Exit status 0
// when everything behaved.
#include <jwt/http.hpp>

#include <cstdio>
#include <string>

int main() {
  std::error_code ec;
  const jwt::jwks_cache::fetch_result r =
      jwt::http::get("http://127.0.0.1:9/jwks", jwt::http::options(), "", ec);
  const bool refused =
      ec == jwt::http::errc::not_https && r.error.find("127.0.0.1") != std::string::npos;

  jwt::jwks_cache cache(jwt::http::fetcher("http://127.0.0.1:9/jwks"), jwt::jwks_cache::options());
  const bool unavailable = cache.current(ec) == nullptr && ec == jwt::KeyErrc::KeySetUnavailable &&
                           cache.stats().last_error_code == jwt::http::errc::not_https;

  jwt::jwks_cache issuer = jwt::jwks_cache::from_issuer("http://127.0.0.1:9", jwt::http::options());
  const bool discovered =
      issuer.current(ec) == nullptr && issuer.stats().last_error_code == jwt::http::errc::not_https;
  if (!refused || !unavailable || !discovered) {
    std::fprintf(stderr, "http consumer: %d %d %d\n", refused, unavailable, discovered);
    return 1;
  }
  return 0;
}
