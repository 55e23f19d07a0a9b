// jwt/replay_cache.hpp - a store of ids seen once: jwt::replay_cache and the
// in-memory jwt::memory_replay_cache.
//
// A replay cache answers one question per id: is this the first time it is
// seen before its expiry? jwt::dpop::verify_proof asks it for each proof's
// "jti".
#ifndef JWT_REPLAY_CACHE_HPP
#define JWT_REPLAY_CACHE_HPP

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>

#include <jwt/string_view.hpp>

namespace jwt {

/// replay_cache is the interface of a store of seen ids.
class replay_cache {
 public:
  virtual ~replay_cache() = default;
  /// insert records `id` until `expiry` and returns true when it was not
  /// held (or held with an expiry already past); false when it is held, or
  /// with `ec` set when the store cannot answer.
  virtual bool insert(string_view id, std::chrono::system_clock::time_point expiry,
                      std::error_code& ec) = 0;
};

/// memory_replay_cache holds the ids in this process, at most `max_entries`
/// of them; safe to use from any number of threads. When it is full after
/// dropping the expired ids, a new id is refused (insert returns false with
/// std::errc::no_buffer_space) rather than a live one forgotten.
class memory_replay_cache final : public replay_cache {
 public:
  explicit memory_replay_cache(std::size_t max_entries) : max_entries_(max_entries) {}

  bool insert(string_view id, std::chrono::system_clock::time_point expiry,
              std::error_code& ec) override {
    ec.clear();
    const auto now = std::chrono::system_clock::now();
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string name(id.data(), id.size());
    const auto it = ids_.find(name);
    if (it != ids_.end()) {
      if (it->second > now) {
        return false;
      }
      it->second = expiry;
      return true;
    }
    if (ids_.size() >= max_entries_) {
      for (auto e = ids_.begin(); e != ids_.end();) {
        e = e->second <= now ? ids_.erase(e) : std::next(e);
      }
      if (ids_.size() >= max_entries_) {
        ec = std::make_error_code(std::errc::no_buffer_space);
        return false;
      }
    }
    ids_.emplace(std::move(name), expiry);
    return true;
  }

 private:
  std::size_t max_entries_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::chrono::system_clock::time_point> ids_;
};

} // namespace jwt

#endif // JWT_REPLAY_CACHE_HPP
