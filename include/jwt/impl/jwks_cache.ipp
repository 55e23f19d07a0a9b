// jwt/impl/jwks_cache.ipp - definitions of jwt::jwks_cache.
//
// One mutex guards the state; it is never held while the fetch function runs
// or a set is parsed. The thread that claims `fetching_` fetches; the others
// go on with the set they read (or, with no set yet, wait on `fetched_`).
#ifndef JWT_IMPL_JWKS_CACHE_IPP
#define JWT_IMPL_JWKS_CACHE_IPP

#include <utility>

#include <jwt/config.hpp>

#endif // JWT_IMPL_JWKS_CACHE_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWKS_CACHE_IPP_DEFINITIONS
#define JWT_IMPL_JWKS_CACHE_IPP_DEFINITIONS

namespace jwt {

JWT_DECL jwks_cache::jwks_cache(fetch_function fetch) : jwks_cache(std::move(fetch), options()) {}

JWT_DECL jwks_cache::jwks_cache(fetch_function fetch, options opts)
    : fetch_(std::move(fetch)), opts_(std::move(opts)) {}

JWT_DECL jwks_cache::clock::time_point jwks_cache::now() const {
  return opts_.now ? opts_.now() : clock::now();
}

JWT_DECL void jwks_cache::refresh(reason why) {
  std::unique_lock<std::mutex> lock(mutex_);
  const clock::time_point t = now();
  const bool wanted = why == reason::first     ? !set_
                      : why == reason::expired ? set_ && t - set_time_ >= opts_.ttl
                                               : true;
  if (!wanted) {
    return;
  }
  if (fetching_) {
    // Without a set there is nothing to go on with: wait for the fetch.
    while (!set_ && fetching_) {
      fetched_.wait(lock);
    }
    return;
  }
  if (attempted_ && t - last_attempt_ < opts_.min_interval) {
    return;
  }
  fetching_ = true;
  attempted_ = true;
  last_attempt_ = t;
  ++fetches_;
  lock.unlock();

  std::shared_ptr<const key_set> got;
  try {
    std::error_code ec;
    const std::string text = fetch_ ? fetch_(ec) : std::string();
    if (!ec && fetch_) {
      key_set::read_options read;
      read.allow_secrets = true;
      key_set set = key_set::from_jwks(text, ec, read);
      if (!ec) {
        got = std::make_shared<const key_set>(std::move(set));
      }
    }
  } catch (...) {
    // A failed fetch: the last good set stays.
  }

  lock.lock();
  if (got) {
    set_ = std::move(got);
    set_time_ = now();
  }
  fetching_ = false;
  fetched_.notify_all();
}

JWT_DECL std::shared_ptr<const key_set> jwks_cache::current(std::error_code& ec) {
  ec.clear();
  refresh(reason::first);
  refresh(reason::expired);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!set_ || now() - set_time_ > opts_.max_stale) {
    ec = KeyErrc::KeySetUnavailable;
    return nullptr;
  }
  return set_;
}

JWT_DECL key jwks_cache::find(string_view kid, algorithm alg, std::error_code& ec) {
  std::shared_ptr<const key_set> set = current(ec);
  if (!set) {
    return key();
  }
  const key* found = set->find(kid, alg, ec);
  if (found == nullptr && ec == KeyErrc::KidNotFound) {
    refresh(reason::unknown_kid);
    std::shared_ptr<const key_set> again = current(ec);
    if (!again) {
      return key();
    }
    found = again->find(kid, alg, ec);
    set = std::move(again);
  }
  return found != nullptr ? *found : key();
}

JWT_DECL std::size_t jwks_cache::fetches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fetches_;
}

} // namespace jwt

#endif // JWT_IMPL_JWKS_CACHE_IPP_DEFINITIONS
#endif
