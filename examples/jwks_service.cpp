// jwks_service: the service side of key rotation. A jwt::jwks_cache holds the
// identity provider's JWK Set and fetches it with libcurl when a token names
// a kid it does not know (at most once per minimum interval), when it is
// older than its time to live, and keeps the last good set while fetches
// fail. The library itself does no I/O: the fetch function is this file's.
//
//   jwks_service URL CACERT MIN_INTERVAL_SECONDS TOKEN...
//
// verifies each RS256 or ES256 token in turn and prints "valid SUB" or
// "refused REASON", then "fetches N". CACERT is a PEM file of the
// certificate authorities to trust ("-" for the system's).
#include <jwt/jwt.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include <curl/curl.h>

namespace {

constexpr std::size_t max_body = 1 << 20;

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() + size * count > max_body) {
    return 0; // too large: libcurl stops with an error
  }
  body->append(data, size * count);
  return size * count;
}

/// https_get fetches `url` with the server's certificate verified, https
/// only, no redirects, timeouts and a size cap; sets `ec` on any failure.
std::string https_get(const std::string& url, const std::string& cacert, std::error_code& ec) {
  const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  std::string body;
  if (!curl) {
    ec = std::make_error_code(std::errc::not_enough_memory);
    return body;
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (cacert != "-") {
    curl_easy_setopt(c, CURLOPT_CAINFO, cacert.c_str());
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(c) != CURLE_OK ||
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
    ec = std::make_error_code(std::errc::io_error);
  }
  return body;
}

} // namespace

int main(int argc, char* argv[]) {
  if (argc < 5) {
    std::cerr << "usage: jwks_service URL CACERT MIN_INTERVAL_SECONDS TOKEN...\n";
    return 2;
  }
  const std::string url = argv[1];
  const std::string cacert = argv[2];
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::size_t fetches = 0;
  jwt::jwks_cache::options opts;
  opts.ttl = std::chrono::minutes(10);
  opts.min_interval = std::chrono::seconds(std::atoi(argv[3]));
  opts.max_stale = std::chrono::hours(24);
  jwt::jwks_cache cache(
      [&](std::error_code& ec) {
        ++fetches;
        return https_get(url, cacert, ec);
      },
      opts);
  for (int i = 4; i < argc; ++i) {
    std::error_code ec;
    const jwt::jwt_object token = jwt::decode(argv[i], jwt::params::algorithms({"RS256", "ES256"}),
                                              ec, jwt::params::keys(cache));
    if (ec) {
      std::cout << "refused " << ec.message() << "\n";
    } else {
      std::cout << "valid " << token.payload().get_claim_value<std::string>("sub") << "\n";
    }
  }
  std::cout << "fetches " << fetches << "\n";
  curl_global_cleanup();
  return 0;
}
