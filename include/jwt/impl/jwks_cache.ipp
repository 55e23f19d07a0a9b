// jwt/impl/jwks_cache.ipp - definitions of jwt::jwks_cache.
//
// One mutex guards the state; it is never held while the fetch function runs
// or a set is parsed. The thread that claims `fetching_` fetches; the others
// go on with the set they read, or wait on `fetched_` (at most max_wait) for
// the fetch to complete when they need its outcome.
#ifndef JWT_IMPL_JWKS_CACHE_IPP
#define JWT_IMPL_JWKS_CACHE_IPP

#include <algorithm>
#include <utility>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// jwks_fetch_outcome is one fetch's result, read and checked.
struct jwks_fetch_outcome {
  std::shared_ptr<const key_set> set;
  bool not_modified = false;
  std::optional<std::chrono::seconds> max_age;
  std::string etag;
  std::error_code ec;
  std::string error;
};

/// run_jwks_fetch calls the fetch function and reads its set; any failure
/// (an exception of the function included) is in the outcome's ec and error.
JWT_DECL jwks_fetch_outcome run_jwks_fetch(const jwks_cache::conditional_fetch_function& fetch,
                                           const std::string& etag) noexcept;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWKS_CACHE_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWKS_CACHE_IPP_DEFINITIONS
#define JWT_IMPL_JWKS_CACHE_IPP_DEFINITIONS

namespace jwt {

JWT_DECL jwks_cache::jwks_cache(fetch_function fetch) : jwks_cache(std::move(fetch), options()) {}

JWT_DECL jwks_cache::jwks_cache(fetch_function fetch, options opts) : opts_(std::move(opts)) {
  if (fetch) {
    fetch_ = [f = std::move(fetch)](const std::string&, std::error_code& ec) {
      fetch_result r;
      r.body = f(ec);
      return r;
    };
  }
}

JWT_DECL jwks_cache::jwks_cache(conditional_fetch_function fetch, options opts)
    : fetch_(std::move(fetch)), opts_(std::move(opts)) {}

JWT_DECL jwks_cache::clock::time_point jwks_cache::now() const {
  return opts_.now ? opts_.now() : clock::now();
}

JWT_DECL bool jwks_cache::due(clock::time_point t) const {
  // A clock that stepped back to before the set's fetch cannot tell its age:
  // the set is refreshed.
  return set_ && (t < set_time_ || t - set_time_ >= lifetime_ - lifetime_ / 10);
}

JWT_DECL bool jwks_cache::rate_allows(clock::time_point t) const {
  return !attempted_ || t < last_attempt_ || t - last_attempt_ >= opts_.min_interval;
}

JWT_DECL bool jwks_cache::refresh(reason why) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (fetching_ && fetcher_ == std::this_thread::get_id()) {
    return false;
  }
  const clock::time_point t = now();
  const bool wanted = why == reason::first ? !set_ : why == reason::due ? due(t) : true;
  if (!wanted) {
    return true;
  }
  if (fetching_) {
    // A due refresh goes on with the current set; the others need the
    // fetch's outcome and wait for it, for a bounded time.
    if (why != reason::due) {
      const std::size_t generation = generation_;
      fetched_.wait_for(lock, opts_.max_wait, [&] { return generation_ != generation; });
    }
    return true;
  }
  if (rate_allows(t)) {
    run_fetch(lock);
  }
  return true;
}

JWT_DECL void jwks_cache::run_fetch(std::unique_lock<std::mutex>& lock) {
  fetching_ = true;
  fetcher_ = std::this_thread::get_id();
  attempted_ = true;
  last_attempt_ = now();
  ++stats_.fetches;
  unknown_.clear();
  const std::string etag = set_ ? etag_ : std::string();
  lock.unlock();
  detail::jwks_fetch_outcome got = detail::run_jwks_fetch(fetch_, etag);
  lock.lock();
  if (got.set || (got.not_modified && set_)) {
    if (got.set) {
      set_ = std::move(got.set);
      etag_ = std::move(got.etag);
    } else if (!got.etag.empty()) {
      etag_ = std::move(got.etag);
    }
    set_time_ = now();
    const clock::duration wanted = got.max_age ? clock::duration(*got.max_age) : opts_.ttl;
    lifetime_ =
        std::max<clock::duration>(opts_.min_interval, std::min<clock::duration>(wanted, opts_.ttl));
    stats_.last_error_code.clear();
    stats_.last_error.clear();
  } else {
    if (got.not_modified) {
      got.ec = KeyErrc::KeySetUnavailable;
      got.error = "the fetch answered 304 (not modified) with no set held";
    }
    ++stats_.failures;
    stats_.last_error_code = got.ec;
    stats_.last_error = std::move(got.error);
  }
  fetching_ = false;
  fetcher_ = std::thread::id();
  ++generation_;
  fetched_.notify_all();
}

JWT_DECL std::shared_ptr<const key_set> jwks_cache::usable(clock::time_point t,
                                                           std::error_code& ec) {
  const bool aged = set_ && t >= set_time_;
  if (!set_ || (aged && t - set_time_ > opts_.max_stale)) {
    ec = KeyErrc::KeySetUnavailable;
    return nullptr;
  }
  if (aged && t - set_time_ >= lifetime_) {
    stats_.last_served_stale = t;
  }
  return set_;
}

JWT_DECL std::shared_ptr<const key_set> jwks_cache::current(std::error_code& ec) {
  ec.clear();
  if (!refresh(reason::first) || !refresh(reason::due)) {
    ec = KeyErrc::KeySetUnavailable;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return usable(now(), ec);
}

JWT_DECL std::shared_ptr<const key_set> jwks_cache::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

template <typename Alg>
key jwks_cache::find_key(string_view kid, Alg alg, std::error_code& ec) {
  std::shared_ptr<const key_set> set = current(ec);
  if (!set) {
    return key();
  }
  const key* found = set->find(kid, alg, ec);
  if (found != nullptr || ec != KeyErrc::KidNotFound) {
    return found != nullptr ? *found : key();
  }
  const std::string name(kid.data(), kid.size());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unknown_.count(name) != 0 && !rate_allows(now())) {
      return key(); // remembered: fails at once, waits for no fetch
    }
  }
  if (!refresh(reason::unknown_kid)) {
    ec = KeyErrc::KeySetUnavailable;
    return key();
  }
  set = current(ec);
  if (!set) {
    return key();
  }
  found = set->find(kid, alg, ec);
  if (found == nullptr && ec == KeyErrc::KidNotFound) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unknown_.size() < opts_.max_unknown_kids) {
      unknown_.insert(name);
    }
  }
  return found != nullptr ? *found : key();
}

JWT_DECL key jwks_cache::find(string_view kid, algorithm alg, std::error_code& ec) {
  return find_key(kid, alg, ec);
}

JWT_DECL key jwks_cache::find(string_view kid, key_management alg, std::error_code& ec) {
  return find_key(kid, alg, ec);
}

JWT_DECL std::size_t jwks_cache::fetches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_.fetches;
}

JWT_DECL jwks_cache::statistics jwks_cache::stats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  statistics s = stats_;
  if (set_) {
    const clock::time_point t = now();
    s.set_age = t >= set_time_ ? t - set_time_ : clock::duration::zero();
  }
  s.unknown_kids = unknown_.size();
  return s;
}

} // namespace jwt

#endif // JWT_IMPL_JWKS_CACHE_IPP_DEFINITIONS
#endif
