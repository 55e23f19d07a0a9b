// jwt/jwks_cache.hpp - a JWK Set kept fresh from a fetch function.
//
// Services verify tokens against their identity provider's published JWK Set
// and must follow its key rotation. A jwks_cache holds the last good set,
// fetches a new one through a function the caller supplies (the library does
// no I/O: the function uses the caller's HTTP client) when the set is older
// than its time to live or a token names a kid it does not know, and keeps
// serving the last good set while fetches fail, up to a maximum staleness:
//
//   jwt::jwks_cache cache([](std::error_code& ec) { return http_get(url, ec); });
//   std::error_code ec;
//   const jwt::key k = cache.find(kid, jwt::algorithm::RS256, ec);
//
// Fetches are rate-limited: at most one per min_interval, whatever the
// reason, so a flood of tokens with random kids cannot make the cache fetch
// in a loop. Thread-safe: any number of threads may call find and current at
// once. The call that starts a fetch runs the fetch function in its own
// thread; once a set exists no other call waits for it, they use the set they
// have. Before the first set exists, callers wait for the fetch in progress.
#ifndef JWT_JWKS_CACHE_HPP
#define JWT_JWKS_CACHE_HPP

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <jwt/jwk.hpp>

namespace jwt {

/// jwks_cache is a thread-safe, self-refreshing jwt::key_set.
class jwks_cache {
 public:
  /// clock measures the age of a set: steady, so a change of the system
  /// time neither expires a set nor keeps one.
  using clock = std::chrono::steady_clock;

  /// fetch_function returns the JWK Set text, or sets `ec` on failure (the
  /// text is then ignored). An exception out of it counts as a failed fetch.
  using fetch_function = std::function<std::string(std::error_code& ec)>;

  /// options of the cache; the defaults suit most identity providers.
  struct options {
    /// A set older than this is fetched again (on the next use).
    std::chrono::seconds ttl{std::chrono::minutes(10)};
    /// The least time between two fetches, for any reason.
    std::chrono::seconds min_interval{std::chrono::seconds(30)};
    /// While fetches fail, the last good set is used until it is this old
    /// (counted from its fetch); then find and current fail with
    /// KeyErrc::KeySetUnavailable.
    std::chrono::seconds max_stale{std::chrono::hours(24)};
    /// The clock; empty means clock::now (tests pass a fake one).
    std::function<clock::time_point()> now;
  };

  /// @{
  /// jwks_cache stores the fetch function and the options; it fetches
  /// nothing until first used.
  explicit jwks_cache(fetch_function fetch);
  jwks_cache(fetch_function fetch, options opts);
  /// @}
  jwks_cache(const jwks_cache&) = delete;
  jwks_cache& operator=(const jwks_cache&) = delete;

  /// current returns the set to use now, fetching first when there is none
  /// or it is older than ttl (and min_interval allows). Null with `ec` set to
  /// KeyErrc::KeySetUnavailable when no set has been fetched, or the last one
  /// is older than max_stale.
  std::shared_ptr<const key_set> current(std::error_code& ec);

  /// find returns the key of the current set for `kid` and `alg`
  /// (key_set::find). When the set holds no key for the kid (KidNotFound) and
  /// min_interval allows, the set is fetched once more and searched again:
  /// a provider's new key is found on its first token. The empty key with
  /// `ec` set (the codes of key_set::find, or KeySetUnavailable) otherwise.
  key find(string_view kid, algorithm alg, std::error_code& ec);

  /// fetches is the number of fetches started so far (for tests and metrics).
  std::size_t fetches() const;

 private:
  enum class reason { none, first, expired, unknown_kid };

  clock::time_point now() const;
  /// refresh fetches a set if none is being fetched and `why` allows it now.
  void refresh(reason why);

  fetch_function fetch_;
  options opts_;

  mutable std::mutex mutex_;
  std::condition_variable fetched_;
  std::shared_ptr<const key_set> set_;
  clock::time_point set_time_{};
  clock::time_point last_attempt_{};
  bool attempted_ = false;
  bool fetching_ = false;
  std::size_t fetches_ = 0;
};

} // namespace jwt

#include <jwt/impl/jwks_cache.ipp>

#endif // JWT_JWKS_CACHE_HPP
