// jwt/redis_replay_cache.hpp - a replay cache in Redis, shared by a fleet
// (opt-in: CMake target jwt::redis, pkg-config jwt-redis; needs hiredis).
//
//   jwt::redis_replay_cache used("10.0.0.5", 6379, {"api:jti:", std::chrono::milliseconds(200)});
//   auto v = jwt::verifier(jwt::params::algorithms({"ES256"}), jwt::params::key(k),
//                          jwt::params::replay_cache(used));
//
// Every process that names the same server and key prefix sees the ids the
// others recorded. The rules:
// - one command per insert: SET <key_prefix><id> 1 NX PX <ms until expiry>.
//   "OK" answers new, a nil reply answers replay; Redis drops the key at its
//   expiry, so an id is new again after it. An expiry not after the local
//   system clock's time sends nothing and answers new (as memory_replay_cache
//   does). The id is used as it is, any bytes, in the key.
// - timeouts: options::timeout bounds the connect and each command.
// - connection: made on the first insert, not by the constructor (a cache
//   can be made before Redis is up). When a command fails on the connection
//   (closed by the server, a timeout, a network error), the cache connects
//   again once and sends the command once more; a second failure is the
//   insert's failure. A SET that reached Redis before its reply was lost
//   answers replay on the second try: the token is refused, never accepted
//   twice.
// - a failure (no connection, a timeout, an error reply such as a read-only
//   replica's): fail-closed by default, insert returns false with
//   VerificationErrc::ReplayCacheUnavailable; with options::fail_open it
//   returns true with the code clear (the token is accepted unchecked).
//   failures() counts them either way, and last_error() holds the last one's
//   text.
// - threads: one connection behind a mutex; inserts from several threads
//   are sent one at a time. A SIGPIPE that writing to a closed connection
//   raises is blocked and discarded in the calling thread, so no signal
//   handler needs to be set for it.
//
// Definitions are always inline, also with JWT_SEPARATE_COMPILATION.
#ifndef JWT_REDIS_REPLAY_CACHE_HPP
#define JWT_REDIS_REPLAY_CACHE_HPP

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <jwt/error_codes.hpp>
#include <jwt/replay_cache.hpp>
#include <jwt/string_view.hpp>

struct redisContext;

namespace jwt {

/// redis_replay_options are the settings of a redis_replay_cache.
struct redis_replay_options {
  /// Put before every id to make its key; processes that share ids share it.
  std::string key_prefix = "jwt:jti:";
  /// The longest wait for the connect and for each command.
  std::chrono::milliseconds timeout{500};
  /// On a failure, accept (true) instead of refusing (false, the default).
  bool fail_open = false;
};

namespace detail {
/// redis_context_free frees a hiredis context.
struct redis_context_free {
  void operator()(redisContext* c) const noexcept;
};
} // namespace detail

/// redis_replay_cache is the replay cache kept in a Redis server (rules above).
class redis_replay_cache final : public replay_cache {
 public:
  /// options are the settings of the cache (jwt::redis_replay_options).
  using options = redis_replay_options;

  /// redis_replay_cache remembers where Redis is (`host` a name or an
  /// address, `port` its TCP port) and its options; it connects on the
  /// first insert. Throws std::bad_alloc only.
  inline redis_replay_cache(std::string host, int port, options opts = {});

  redis_replay_cache(const redis_replay_cache&) = delete;
  redis_replay_cache& operator=(const redis_replay_cache&) = delete;

  /// insert: see replay_cache::insert and the rules above. Its failure code
  /// is VerificationErrc::ReplayCacheUnavailable.
  inline bool insert(string_view id, std::chrono::system_clock::time_point expiry,
                     std::error_code& ec) override;

  /// failures is the number of inserts that failed (fail-open or not).
  std::uint64_t failures() const noexcept { return failures_.load(); }

  /// last_error is the text of the last failure ("" when none has happened).
  inline std::string last_error() const;

 private:
  /// set_once sends one SET on the connection, connecting first when there
  /// is none: 1 new, 0 replay, -1 a failure (the connection dropped).
  inline int set_once(const std::string& key, long long ttl_ms);
  inline bool connect();
  inline void fail(std::string why);

  std::string host_;
  int port_;
  options opts_;
  mutable std::mutex lock_;
  std::unique_ptr<redisContext, detail::redis_context_free> ctx_;
  std::string last_error_;
  std::atomic<std::uint64_t> failures_{0};
};

} // namespace jwt

#include <jwt/impl/redis_replay_cache.ipp>

#endif // JWT_REDIS_REPLAY_CACHE_HPP
