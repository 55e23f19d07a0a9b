// jwt/impl/redis_replay_cache.ipp - definitions of jwt::redis_replay_cache
// (declared and documented in jwt/redis_replay_cache.hpp), over hiredis.
// Always inline: the compiled library does not link hiredis.
#ifndef JWT_IMPL_REDIS_REPLAY_CACHE_IPP
#define JWT_IMPL_REDIS_REPLAY_CACHE_IPP

#include <chrono>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <sys/time.h>

#include <hiredis/hiredis.h>

#include <jwt/error_codes.hpp>

namespace jwt {
namespace detail {

inline void redis_context_free::operator()(redisContext* c) const noexcept {
  redisFree(c);
}

/// redis_reply_free frees a hiredis reply.
struct redis_reply_free {
  void operator()(redisReply* r) const noexcept { freeReplyObject(r); }
};

/// redis_timeval is `d` as a struct timeval (at least 1 ms).
inline timeval redis_timeval(std::chrono::milliseconds d) noexcept {
  const long long ms = d.count() > 0 ? static_cast<long long>(d.count()) : 1;
  timeval tv{};
  tv.tv_sec = static_cast<decltype(tv.tv_sec)>(ms / 1000);
  tv.tv_usec = static_cast<decltype(tv.tv_usec)>((ms % 1000) * 1000);
  return tv;
}

/// sigpipe_guard blocks SIGPIPE in the calling thread while it lives, and
/// discards one raised meanwhile that was not pending before.
class sigpipe_guard {
 public:
  sigpipe_guard() noexcept {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~sigpipe_guard() {
    if (!blocked_) {
      return;
    }
    sigset_t pending;
    sigemptyset(&pending);
    if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{0, 0};
      (void)sigtimedwait(&pipe_, nullptr, &none);
    }
    (void)pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  sigpipe_guard(const sigpipe_guard&) = delete;
  sigpipe_guard& operator=(const sigpipe_guard&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
  bool blocked_ = false;
};

} // namespace detail

inline redis_replay_cache::redis_replay_cache(std::string host, int port, options opts)
    : host_(std::move(host)), port_(port), opts_(std::move(opts)) {}

inline std::string redis_replay_cache::last_error() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_error_;
}

inline void redis_replay_cache::fail(std::string why) {
  last_error_ = std::move(why);
  ctx_.reset();
}

inline bool redis_replay_cache::connect() {
  const timeval tv = detail::redis_timeval(opts_.timeout);
  ctx_.reset(redisConnectWithTimeout(host_.c_str(), port_, tv));
  if (!ctx_) {
    fail("redis: cannot allocate a connection");
    return false;
  }
  if (ctx_->err != 0) {
    fail("redis: connect to " + host_ + ":" + std::to_string(port_) + ": " + ctx_->errstr);
    return false;
  }
  if (redisSetTimeout(ctx_.get(), tv) != REDIS_OK) {
    fail("redis: cannot set the command timeout: " + std::string(ctx_->errstr));
    return false;
  }
  return true;
}

inline int redis_replay_cache::set_once(const std::string& key, long long ttl_ms) {
  if (!ctx_ && !connect()) {
    return -1;
  }
  const std::string ttl = std::to_string(ttl_ms);
  const char* argv[] = {"SET", key.data(), "1", "NX", "PX", ttl.data()};
  const std::size_t lengths[] = {3, key.size(), 1, 2, 2, ttl.size()};
  std::unique_ptr<redisReply, detail::redis_reply_free> reply;
  {
    const detail::sigpipe_guard no_sigpipe;
    reply.reset(static_cast<redisReply*>(redisCommandArgv(ctx_.get(), 6, argv, lengths)));
  }
  if (!reply) {
    fail("redis: " + std::string(ctx_->err != 0 ? ctx_->errstr : "no reply"));
    return -1;
  }
  if (reply->type == REDIS_REPLY_STATUS && std::string(reply->str, reply->len) == "OK") {
    return 1;
  }
  if (reply->type == REDIS_REPLY_NIL) {
    return 0;
  }
  const std::string text = reply->type == REDIS_REPLY_ERROR || reply->type == REDIS_REPLY_STATUS
                               ? std::string(reply->str, reply->len)
                               : "unexpected reply type " + std::to_string(reply->type);
  // An error reply leaves the connection usable; it is kept.
  last_error_ = "redis: SET: " + text;
  return -2;
}

inline bool redis_replay_cache::insert(string_view id, std::chrono::system_clock::time_point expiry,
                                       std::error_code& ec) {
  ec.clear();
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(expiry - std::chrono::system_clock::now());
  if (left.count() <= 0) {
    return true;
  }
  std::string key = opts_.key_prefix;
  key.append(id.data(), id.length());
  int outcome = -1;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only a connection that was there before is tried again: a connect
    // that fails is not repeated within one insert.
    const bool connected = static_cast<bool>(ctx_);
    outcome = set_once(key, static_cast<long long>(left.count()));
    if (outcome == -1 && connected) {
      outcome = set_once(key, static_cast<long long>(left.count()));
    }
  }
  if (outcome >= 0) {
    return outcome == 1;
  }
  ++failures_;
  if (opts_.fail_open) {
    return true;
  }
  ec = VerificationErrc::ReplayCacheUnavailable;
  return false;
}

} // namespace jwt

#endif // JWT_IMPL_REDIS_REPLAY_CACHE_IPP
