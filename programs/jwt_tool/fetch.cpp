// fetch.cpp - the HTTPS fetcher of `jwt verify --jwks https://...` (libcurl):
// certificate verification on, https only, no redirects, connect and total
// timeouts, at most max_jwks_bytes of body. The library does no I/O; this is
// the tool's fetch function for jwt::jwks_cache.
#include "tool.hpp"

#include <memory>

#include <curl/curl.h>

namespace jwt_tool {

namespace {

struct body {
  std::string text;
  bool too_big = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* b = static_cast<body*>(user);
  const std::size_t len = size * count;
  if (b->text.size() + len > max_jwks_bytes) {
    b->too_big = true;
    return 0; // libcurl stops with CURLE_WRITE_ERROR
  }
  b->text.append(data, len);
  return len;
}

struct curl_cleanup {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};

} // namespace

std::string fetch_https(const fetch_options& o, std::string& error) {
  error.clear();
  const std::unique_ptr<CURL, curl_cleanup> curl(curl_easy_init());
  if (!curl) {
    error = "libcurl could not start";
    return std::string();
  }
  CURL* c = curl.get();
  body b;
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, o.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.cacert.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, o.cacert.c_str());
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout_ms));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeout_ms));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_jwks_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &b);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "jwt-tool");
  const CURLcode res = curl_easy_perform(c);
  if (b.too_big || res == CURLE_FILESIZE_EXCEEDED) {
    error = "the response is larger than " + std::to_string(max_jwks_bytes >> 20) + " MiB";
    return std::string();
  }
  if (res != CURLE_OK) {
    error = message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(res));
    if (res == CURLE_PEER_FAILED_VERIFICATION || res == CURLE_SSL_CONNECT_ERROR ||
        res == CURLE_SSL_CACERT_BADFILE || res == CURLE_SSL_CERTPROBLEM ||
        res == CURLE_SSL_ISSUER_ERROR) {
      error += " (a TLS failure: --cacert FILE names the certificate authorities to trust)";
    } else if (res == CURLE_OPERATION_TIMEDOUT) {
      error += " (longer than --timeout or --connect-timeout allows)";
    }
    return std::string();
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status < 400) {
    error = "HTTP status " + std::to_string(status) + ": redirects are not followed";
    return std::string();
  }
  if (status != 200) {
    error = "HTTP status " + std::to_string(status);
    return std::string();
  }
  return b.text;
}

} // namespace jwt_tool
