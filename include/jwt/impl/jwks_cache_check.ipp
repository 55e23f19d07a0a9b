// jwt/impl/jwks_cache_check.ipp - one fetch of a jwks_cache, read and checked.
//
// A fetched set is read as public keys only (key_set::read_options::
// public_only): an "oct" entry or a private member refuses the whole set
// before any key arithmetic, so a hostile set costs one JSON parse and one
// pass over its members. A set that passes is read whole once (empty()), in
// the fetching thread: a set without a usable key is a failed fetch.
#ifndef JWT_IMPL_JWKS_CACHE_CHECK_IPP
#define JWT_IMPL_JWKS_CACHE_CHECK_IPP

#include <exception>
#include <string>

#include <jwt/config.hpp>

#endif // JWT_IMPL_JWKS_CACHE_CHECK_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWKS_CACHE_CHECK_IPP_DEFINITIONS
#define JWT_IMPL_JWKS_CACHE_CHECK_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL jwks_fetch_outcome run_jwks_fetch(const jwks_cache::conditional_fetch_function& fetch,
                                           const std::string& etag) noexcept {
  jwks_fetch_outcome out;
  try {
    if (!fetch) {
      out.ec = KeyErrc::KeySetUnavailable;
      out.error = "the cache has no fetch function";
      return out;
    }
    jwks_cache::fetch_result r = fetch(etag, out.ec);
    if (out.ec) {
      out.error = r.error.empty() ? out.ec.message() : std::move(r.error);
      return out;
    }
    out.max_age = r.max_age;
    out.etag = std::move(r.etag);
    if (r.status == 304) {
      out.not_modified = true;
      return out;
    }
    if (r.status != 200) {
      out.ec = KeyErrc::KeySetUnavailable;
      out.error = "HTTP status " + std::to_string(r.status);
      return out;
    }
    nlohmann::json jwks;
    if (!parse_jwk_json(r.body, jwks)) {
      out.ec = KeyErrc::MalformedJwk;
      out.error = "the fetched text is not JSON";
      return out;
    }
    key_set::read_options read;
    read.public_only = true;
    key_set set = key_set::from_jwks(jwks, out.ec, read);
    if (out.ec) {
      out.error = "the fetched set is refused: " + out.ec.message();
      return out;
    }
    if (set.empty()) {
      out.ec = KeyErrc::KeySetUnavailable;
      out.error = "the fetched set has no usable key (" + std::to_string(set.skipped()) +
                  " entries skipped)";
      return out;
    }
    out.set = std::make_shared<const key_set>(std::move(set));
  } catch (const std::exception& e) {
    out = jwks_fetch_outcome();
    out.ec = KeyErrc::KeySetUnavailable;
    out.error = std::string("the fetch failed: ") + e.what();
  } catch (...) {
    out = jwks_fetch_outcome();
    out.ec = KeyErrc::KeySetUnavailable;
    out.error = "the fetch failed with an exception";
  }
  return out;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWKS_CACHE_CHECK_IPP_DEFINITIONS
#endif
