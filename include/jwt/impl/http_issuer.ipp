// jwt/impl/http_issuer.ipp - jwks_cache::from_issuer: the JWK Set of an
// issuer found through its metadata (OpenID Connect Discovery, RFC 8414).
#ifndef JWT_IMPL_HTTP_ISSUER_IPP
#define JWT_IMPL_HTTP_ISSUER_IPP

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace jwt {
namespace http {
namespace detail {

/// metadata_urls gives the two places of an issuer's metadata: the OpenID
/// Connect one (the issuer, then /.well-known/openid-configuration) and the
/// RFC 8414 one (/.well-known/oauth-authorization-server between the host
/// and the issuer's path).
inline std::pair<std::string, std::string> metadata_urls(const std::string& issuer) {
  std::string base = issuer;
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  const std::size_t path = base.find('/', std::string("https://").size());
  const std::string host = path == std::string::npos ? base : base.substr(0, path);
  const std::string rest = path == std::string::npos ? std::string() : base.substr(path);
  return {base + "/.well-known/openid-configuration",
          host + "/.well-known/oauth-authorization-server" + rest};
}

/// discover reads the issuer's metadata and gives its "jwks_uri", or ""
/// with `ec` and `error` set.
inline std::string discover(const std::string& issuer, const options& opts, std::error_code& ec,
                            std::string& error) {
  if (!is_https(issuer)) {
    ec = errc::not_https;
    error = issuer + ": the issuer is not an https URL";
    return std::string();
  }
  const auto urls = metadata_urls(issuer);
  std::string url = urls.first;
  jwks_cache::fetch_result r = get(url, opts, std::string(), ec);
  if (ec && r.status == 404) {
    url = urls.second;
    r = get(url, opts, std::string(), ec);
  }
  if (ec) {
    error = std::move(r.error);
    return std::string();
  }
  const nlohmann::json meta = nlohmann::json::parse(r.body, nullptr, false);
  const auto member = [&](const char* name) {
    const auto it = meta.is_object() ? meta.find(name) : meta.end();
    return it != meta.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto refuse = [&](const std::string& why) {
    ec = errc::discovery_failed;
    error = url + ": " + why;
    return std::string();
  };
  if (!meta.is_object()) {
    return refuse("the metadata is not a JSON object");
  }
  const std::string named = member("issuer");
  if (named != issuer) {
    return refuse("the metadata names the issuer \"" + named.substr(0, 200) + "\", not \"" +
                  issuer + "\"");
  }
  const std::string jwks_uri = member("jwks_uri");
  if (!is_https(jwks_uri)) {
    return refuse("the metadata's jwks_uri \"" + jwks_uri.substr(0, 200) + "\" is not https");
  }
  return jwks_uri;
}

} // namespace detail

inline jwks_cache::conditional_fetch_function issuer_fetcher(std::string issuer, options opts) {
  // A cache runs one fetch at a time, so the discovered URL needs no lock.
  struct state {
    std::string issuer;
    options fetching;
    std::string jwks_uri;
  };
  auto s = std::make_shared<state>(state{std::move(issuer), std::move(opts), std::string()});
  return [s](const std::string& etag, std::error_code& ec) {
    if (s->jwks_uri.empty()) {
      std::string error;
      s->jwks_uri = detail::discover(s->issuer, s->fetching, ec, error);
      if (ec) {
        jwks_cache::fetch_result failed;
        failed.status = 0;
        failed.error = std::move(error);
        return failed;
      }
    }
    return get(s->jwks_uri, s->fetching, etag, ec);
  };
}

} // namespace http

inline jwks_cache jwks_cache::from_issuer(const std::string& issuer,
                                          const http::options& fetching) {
  return jwks_cache(http::issuer_fetcher(issuer, fetching), options());
}

inline jwks_cache jwks_cache::from_issuer(const std::string& issuer, const http::options& fetching,
                                          options opts) {
  return jwks_cache(http::issuer_fetcher(issuer, fetching), std::move(opts));
}

} // namespace jwt

#endif // JWT_IMPL_HTTP_ISSUER_IPP
