// jwt/impl/http.ipp - jwt::http::get over libcurl's easy interface.
#ifndef JWT_IMPL_HTTP_IPP
#define JWT_IMPL_HTTP_IPP

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <curl/curl.h>

namespace jwt {
namespace http {
namespace detail {

class http_category_impl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "http"; }
  std::string message(int ev) const override {
    switch (static_cast<errc>(ev)) {
    case errc::not_https:
      return "URL is not https";
    case errc::transfer_failed:
      return "HTTPS transfer failed";
    case errc::body_too_large:
      return "response body too large";
    case errc::redirect:
      return "redirect not followed";
    case errc::bad_status:
      return "unexpected HTTP status";
    case errc::discovery_failed:
      return "issuer discovery failed";
    case errc::tls_failed:
      return "TLS failure";
    case errc::timed_out:
      return "HTTPS transfer timed out";
    }
    return "unknown http error";
  }
};

inline const http_category_impl the_http_category{};

struct curl_deleter {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

/// transfer is what the callbacks of one request fill.
struct transfer {
  std::string body;
  bool too_big = false;
  std::optional<std::chrono::seconds> max_age;
  std::string etag;
};

inline std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  const std::size_t len = size * count;
  if (len > max_body_bytes - t->body.size()) {
    t->too_big = true;
    return 0; // libcurl stops with CURLE_WRITE_ERROR
  }
  t->body.append(data, len);
  return len;
}

inline std::string lower(std::string s) {
  for (char& c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

inline std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) {
    return std::string();
  }
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

/// cache_max_age reads a Cache-Control value: max-age=N, or 0 for no-cache
/// and no-store; none when it has neither.
inline std::optional<std::chrono::seconds> cache_max_age(const std::string& value) {
  std::optional<std::chrono::seconds> found;
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t end = value.find(',', at);
    if (end == std::string::npos) {
      end = value.size();
    }
    const std::string directive = lower(trim(value.substr(at, end - at)));
    if (directive == "no-cache" || directive == "no-store") {
      return std::chrono::seconds(0);
    }
    if (directive.compare(0, 8, "max-age=") == 0 && directive.size() > 8 &&
        directive.find_first_not_of("0123456789", 8) == std::string::npos) {
      // Past ten digits the value is clamped by the cache's ttl anyway.
      const std::string digits = directive.substr(8, 10);
      found = std::chrono::seconds(std::stoll(digits));
    }
    at = end + 1;
  }
  return found;
}

inline std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  const std::size_t len = size * count;
  const std::string line(data, len);
  if (line.compare(0, 5, "HTTP/") == 0) {
    t->max_age.reset(); // a new response (after 100 Continue)
    t->etag.clear();
    return len;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) {
    return len;
  }
  const std::string name = lower(trim(line.substr(0, colon)));
  const std::string value = trim(line.substr(colon + 1));
  if (name == "cache-control") {
    const auto age = cache_max_age(value);
    if (age) {
      t->max_age = age;
    }
  } else if (name == "etag") {
    t->etag = value;
  }
  return len;
}

inline bool is_https(const std::string& url) {
  return lower(url.substr(0, 8)) == "https://";
}

} // namespace detail

inline const std::error_category& category() noexcept {
  return detail::the_http_category;
}

inline std::error_code make_error_code(errc e) noexcept {
  return std::error_code(static_cast<int>(e), category());
}

inline jwks_cache::fetch_result get(const std::string& url, const options& opts,
                                    const std::string& etag, std::error_code& ec) {
  ec.clear();
  jwks_cache::fetch_result result;
  result.status = 0;
  const auto failed = [&](errc e, const std::string& why) {
    ec = e;
    result.error = url + ": " + why;
    return std::move(result);
  };
  if (!detail::is_https(url)) {
    return failed(errc::not_https, "only https URLs are fetched");
  }
  const std::unique_ptr<CURL, detail::curl_deleter> curl(curl_easy_init());
  if (!curl) {
    return failed(errc::transfer_failed, "libcurl could not start");
  }
  std::unique_ptr<curl_slist, detail::curl_deleter> headers;
  if (!etag.empty()) {
    headers.reset(curl_slist_append(nullptr, ("If-None-Match: " + etag).c_str()));
    if (!headers) {
      throw std::bad_alloc();
    }
  }
  CURL* c = curl.get();
  detail::transfer t;
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // A libcurl that cannot restrict the protocols is not used.
  if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK) {
    return failed(errc::transfer_failed, "libcurl cannot restrict the protocols to https");
  }
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!opts.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, opts.ca_file.c_str());
  }
  if (!opts.ca_path.empty()) {
    curl_easy_setopt(c, CURLOPT_CAPATH, opts.ca_path.c_str());
  }
  curl_easy_setopt(c, CURLOPT_PROXY, opts.proxy.c_str()); // "" uses no proxy
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opts.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, detail::on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, detail::on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_USERAGENT, opts.user_agent.c_str());
  if (headers) {
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  const CURLcode res = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  result.status = status;
  if (t.too_big || res == CURLE_FILESIZE_EXCEEDED) {
    return failed(errc::body_too_large,
                  "the response is larger than " + std::to_string(max_body_bytes >> 20) + " MiB");
  }
  if (res != CURLE_OK) {
    const bool tls = res == CURLE_PEER_FAILED_VERIFICATION || res == CURLE_SSL_CONNECT_ERROR ||
                     res == CURLE_SSL_CACERT_BADFILE || res == CURLE_SSL_CERTPROBLEM ||
                     res == CURLE_SSL_ISSUER_ERROR;
    const errc code = tls                               ? errc::tls_failed
                      : res == CURLE_OPERATION_TIMEDOUT ? errc::timed_out
                                                        : errc::transfer_failed;
    return failed(code,
                  message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(res)));
  }
  if (status >= 300 && status < 400 && status != 304) {
    return failed(errc::redirect,
                  "HTTP status " + std::to_string(status) + ": redirects are not followed");
  }
  if (status != 200 && status != 304) {
    return failed(errc::bad_status, "HTTP status " + std::to_string(status));
  }
  result.body = std::move(t.body);
  result.max_age = t.max_age;
  result.etag = std::move(t.etag);
  return result;
}

inline jwks_cache::conditional_fetch_function fetcher(std::string url, options opts) {
  return [url = std::move(url), opts = std::move(opts)](
             const std::string& etag, std::error_code& ec) { return get(url, opts, etag, ec); };
}

} // namespace http
} // namespace jwt

#endif // JWT_IMPL_HTTP_IPP
