// jwt/jwks_cache.hpp - a JWK Set kept fresh from a fetch function.
//
// Services verify tokens against their identity provider's published JWK Set
// and must follow its key rotation. A jwks_cache holds the last good set,
// fetches a new one through a function the caller supplies (the core library
// does no I/O: the function uses the caller's HTTP client, or jwt::http's
// from <jwt/http.hpp>) when the set nears the end of its lifetime or a token
// names a kid it does not know, and keeps serving the last good set while
// fetches fail, up to a maximum staleness:
//
//   jwt::jwks_cache cache([](std::error_code& ec) { return http_get(url, ec); });
//   std::error_code ec;
//   const jwt::key k = cache.find(kid, jwt::algorithm::RS256, ec);
//
// The rules, all measured on the cache's clock:
// - lifetime: the fetch's max-age when it gives one, else ttl, clamped to
//   [min_interval, ttl]. In the last tenth of the lifetime (and after it) the
//   first reader refreshes the set; every other reader keeps the current one.
// - rate: at most one fetch per min_interval, whatever the reason, so a flood
//   of tokens with random kids cannot make the cache fetch in a loop. A clock
//   that steps back to before the last fetch allows the next one at once.
// - one fetch at a time. The call that starts a fetch runs the fetch function
//   in its own thread (there is no thread of the cache's own). Readers that
//   have a set never wait for it; a call that needs the fetch's outcome (no
//   set yet, or a kid the set lacks) waits for it at most options::max_wait.
// - a conditional fetch (fetch_result with an ETag) that answers 304 keeps
//   the set and starts its lifetime again.
// - a fetch fails when the function sets its error, throws, gives a status
//   other than 200 or 304, or text that is not a JWK Set; when the set has no
//   usable key; and when it holds a secret ("oct") key or a private member
//   ("d", "p", ...): a published set never carries those, and reading one
//   would hand secrets to HS* or cost the arithmetic of private keys
//   (KeyErrc::SecretKeyInSet or PrivateKeyInSet in stats()). The last good
//   set stays.
// - a kid that the current set lacks is remembered (at most
//   max_unknown_kids of them) until the next allowed fetch: its tokens then
//   fail at once, without waiting for a fetch in progress.
// - a fetch function that calls back into its own cache gets
//   KeyErrc::KeySetUnavailable at once, never a deadlock.
#ifndef JWT_JWKS_CACHE_HPP
#define JWT_JWKS_CACHE_HPP

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include <jwt/jwk.hpp>

namespace jwt {

namespace http {
struct options;
} // namespace http

/// jwks_cache is a thread-safe, self-refreshing jwt::key_set.
class jwks_cache {
 public:
  /// clock measures the age of a set: steady, so a change of the system
  /// time neither expires a set nor keeps one.
  using clock = std::chrono::steady_clock;

  /// fetch_function returns the JWK Set text, or sets `ec` on failure (the
  /// text is then ignored). An exception out of it counts as a failed fetch.
  using fetch_function = std::function<std::string(std::error_code& ec)>;

  /// fetch_result is what a conditional fetch gives.
  struct fetch_result {
    /// The response body: the JWK Set text when status is 200.
    std::string body;
    /// The HTTP status: 200 gives a set, 304 (not modified) keeps the
    /// current one, any other is a failed fetch.
    long status = 200;
    /// The response's Cache-Control max-age, when it has one.
    std::optional<std::chrono::seconds> max_age;
    /// The response's ETag ("" when none), sent back as If-None-Match.
    std::string etag;
    /// What went wrong, for stats().last_error (with `ec` set by the fetch).
    std::string error;
  };

  /// conditional_fetch_function fetches with the ETag of the current set
  /// ("" when there is none or it had none) and sets `ec` on failure. An
  /// exception out of it counts as a failed fetch.
  using conditional_fetch_function =
      std::function<fetch_result(const std::string& etag, std::error_code& ec)>;

  /// options of the cache; the defaults suit most identity providers.
  struct options {
    /// The longest lifetime of a set; a fetch's max-age may shorten it.
    std::chrono::seconds ttl{std::chrono::minutes(10)};
    /// The least time between two fetches, for any reason, and the shortest
    /// lifetime of a set.
    std::chrono::seconds min_interval{std::chrono::seconds(30)};
    /// While fetches fail, the last good set is used until it is this old
    /// (counted from its fetch); then find and current fail with
    /// KeyErrc::KeySetUnavailable.
    std::chrono::seconds max_stale{std::chrono::hours(24)};
    /// The longest a call waits for another thread's fetch (real time, not
    /// `now`): a call with no set yet, or with a kid the set lacks. It then
    /// goes on as if the fetch had failed.
    std::chrono::milliseconds max_wait{std::chrono::seconds(5)};
    /// The most unknown kids remembered at once.
    std::size_t max_unknown_kids = 256;
    /// The clock; empty means clock::now (tests pass a fake one).
    std::function<clock::time_point()> now;
  };

  /// statistics is a snapshot of the cache's state (stats()).
  struct statistics {
    /// Fetches started.
    std::size_t fetches = 0;
    /// Fetches that failed.
    std::size_t failures = 0;
    /// The age of the current set (since its fetch or its last 304), none
    /// without a set.
    std::optional<clock::duration> set_age;
    /// When a set past its lifetime was last handed out (fetches failing).
    std::optional<clock::time_point> last_served_stale;
    /// The code of the last failure (cleared by a good fetch).
    std::error_code last_error_code;
    /// The text of the last failure (cleared by a good fetch).
    std::string last_error;
    /// The unknown kids remembered now.
    std::size_t unknown_kids = 0;
  };

  /// @{
  /// jwks_cache stores the fetch function and the options; it fetches
  /// nothing until first used.
  explicit jwks_cache(fetch_function fetch);
  jwks_cache(fetch_function fetch, options opts);
  jwks_cache(conditional_fetch_function fetch, options opts);
  /// @}
  jwks_cache(const jwks_cache&) = delete;
  jwks_cache& operator=(const jwks_cache&) = delete;

  /// from_issuer makes a cache of the JWK Set of an OpenID Connect or OAuth
  /// issuer (header jwt/http.hpp, CMake target jwt::http; defined
  /// there). The first fetch reads the issuer's
  /// /.well-known/openid-configuration, or when that is 404
  /// /.well-known/oauth-authorization-server; its "issuer" must equal
  /// `issuer` exactly and its "jwks_uri" be https, else the fetch fails.
  /// The discovered jwks_uri is kept; a failed discovery is tried again on
  /// the next allowed fetch.
  /// @{
  static inline jwks_cache from_issuer(const std::string& issuer, const http::options& fetching);
  static inline jwks_cache from_issuer(const std::string& issuer, const http::options& fetching,
                                       options opts);
  /// @}

  /// current returns the set to use now, fetching first when there is none
  /// or it is due (and min_interval allows). Null with `ec` set to
  /// KeyErrc::KeySetUnavailable when no set has been fetched, the last one
  /// is older than max_stale, or the call comes from the cache's own fetch.
  std::shared_ptr<const key_set> current(std::error_code& ec);

  /// find returns the key of the current set for `kid` and `alg`
  /// (key_set::find). When the set holds no key for the kid (KidNotFound) and
  /// min_interval allows, the set is fetched once more and searched again:
  /// a provider's new key is found on its first token. The empty key with
  /// `ec` set (the codes of key_set::find, or KeySetUnavailable) otherwise.
  key find(string_view kid, algorithm alg, std::error_code& ec);

  /// find(kid, alg, ec) with a key_management is key_set::find for a key
  /// that decrypts, with the fetch for an unknown kid of find above. The
  /// fetched sets are read public_only, so they hold no key that decrypts:
  /// this form finds nothing (NoKeyForAlgorithm, KidAlgorithmMismatch) in
  /// a provider's published set. A cache is for keys fetched from
  /// elsewhere; a recipient's own private keys are a key_set it reads with
  /// allow_private.
  key find(string_view kid, key_management alg, std::error_code& ec);

  /// held is the set the cache holds now, whatever its age, without
  /// fetching or waiting for a fetch: null before the first set. For
  /// diagnostics (why a kid was not found), not for verifying.
  std::shared_ptr<const key_set> held() const;

  /// fetches is the number of fetches started so far (for tests and metrics).
  std::size_t fetches() const;

  /// stats gives the counts, the set's age and the last failure.
  statistics stats() const;

 private:
  enum class reason { first, due, unknown_kid };

  clock::time_point now() const;
  /// lifetime_due tells whether the set should be refreshed at `t`.
  bool due(clock::time_point t) const;
  bool rate_allows(clock::time_point t) const;
  /// refresh fetches a set if `why` asks for one and the rules allow it, or
  /// waits for the fetch in progress when `why` needs its outcome. False
  /// when the call comes from the fetch function itself.
  bool refresh(reason why);
  /// run_fetch performs one fetch without the lock and records its outcome.
  void run_fetch(std::unique_lock<std::mutex>& lock);
  void fail(std::unique_lock<std::mutex>& lock, std::error_code ec, std::string text);
  std::shared_ptr<const key_set> usable(clock::time_point t, std::error_code& ec);
  /// find_key is both find forms: the look-up in the current set, and for
  /// an unknown kid one fetch more and a second look-up.
  template <typename Alg>
  key find_key(string_view kid, Alg alg, std::error_code& ec);

  conditional_fetch_function fetch_;
  options opts_;

  mutable std::mutex mutex_;
  std::condition_variable fetched_;
  std::shared_ptr<const key_set> set_;
  std::string etag_;
  clock::time_point set_time_{};
  clock::duration lifetime_{};
  clock::time_point last_attempt_{};
  bool attempted_ = false;
  bool fetching_ = false;
  std::thread::id fetcher_{};
  std::size_t generation_ = 0; // fetches completed
  statistics stats_;
  std::set<std::string, std::less<>> unknown_;
};

} // namespace jwt

#include <jwt/impl/jwks_cache.ipp>
#include <jwt/impl/jwks_cache_check.ipp>

#endif // JWT_JWKS_CACHE_HPP
