// fetch.cpp - the HTTPS fetcher of `jwt verify --jwks https://...`: the
// library's jwt::http::get (certificate verification on, https only, no
// redirects, connect and total timeouts, at most 1 MiB of body) with the
// tool's options.
#include "tool.hpp"

#include <chrono>
#include <system_error>

#include <jwt/http.hpp>

namespace jwt_tool {

static_assert(max_jwks_bytes == jwt::http::max_body_bytes, "the tool's cap is the library's");

std::string fetch_https(const fetch_options& o, std::string& error) {
  error.clear();
  jwt::http::options opts;
  opts.ca_file = o.cacert;
  opts.connect_timeout = std::chrono::milliseconds(o.connect_timeout_ms);
  opts.timeout = std::chrono::milliseconds(o.timeout_ms);
  opts.user_agent = "jwt-tool";
  std::error_code ec;
  jwt::jwks_cache::fetch_result r = jwt::http::get(o.url, opts, std::string(), ec);
  if (ec) {
    // The caller names the URL already.
    const std::string prefix = o.url + ": ";
    error =
        r.error.compare(0, prefix.size(), prefix) == 0 ? r.error.substr(prefix.size()) : r.error;
    if (ec == jwt::http::errc::tls_failed) {
      error += " (a TLS failure: --cacert FILE names the certificate authorities to trust)";
    } else if (ec == jwt::http::errc::timed_out) {
      error += " (longer than --timeout or --connect-timeout allows)";
    }
    return std::string();
  }
  return std::move(r.body);
}

} // namespace jwt_tool
