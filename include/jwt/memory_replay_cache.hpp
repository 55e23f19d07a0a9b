// jwt/memory_replay_cache.hpp - a replay cache in the memory of one process.
//
//   jwt::memory_replay_cache used(1000000);
//   auto v = jwt::verifier(jwt::params::algorithms({"ES256"}), jwt::params::key(k),
//                          jwt::params::replay_cache(used));
//
// The rules:
// - an id is kept until its expiry on the cache's clock; at and after it the
//   id is new again, and the entry's room is reused. Expired entries are
//   dropped on insert, a shard at a time, in sweeps whose work is spread
//   over the inserts (at most one sweep per quarter of a shard's entries
//   inserted, or when a shard is full and one of its entries has expired).
// - bounded: the ids are spread over shards by a hash, and each shard holds
//   at most its share of max_entries (max_entries divided by the number of
//   shards, rounded up). An id whose shard holds its share of live ids is
//   refused (insert returns false, VerificationErrc::ReplayCacheFull): a
//   live id is never forgotten to make room, so a full cache refuses tokens
//   rather than accepting a replay. With more than one shard, the first
//   refusal can come slightly before max_entries live ids in all (a shard
//   fills first); a cache of fewer than 2048 entries has one shard, and its
//   bound is exact.
// - shards: the largest power of two up to 64 that leaves each shard at
//   least 1024 entries; each has its own lock, so threads that insert at once
//   rarely wait for each other.
// - what is stored: not the id's text but a 128-bit keyed hash of it
//   (SipHash-2-4 with a 128-bit output, under a key drawn from
//   std::random_device when the cache is made), with the expiry: 24 bytes
//   per entry in tables at most three-quarters full, whatever the length of
//   the ids. Two different ids that hash alike would count as one, which
//   would refuse the second as a replay; with a secret key and 2^64 ids
//   that is a chance of about 2^-1, with a million ids about 2^-89: never, in
//   practice, and not something a token's author can aim at.
// - an expiry not after the cache's current time records nothing: insert
//   returns true (the id cannot be used again at a time it would be refused
//   by its own expiry).
//
// Thread-safe: insert may be called from any number of threads at once.
// The clock is called once per insert, outside every lock.
#ifndef JWT_MEMORY_REPLAY_CACHE_HPP
#define JWT_MEMORY_REPLAY_CACHE_HPP

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <jwt/replay_cache.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {

namespace detail {

/// replay_entry: the stored form of one id, its 128-bit hash and its
/// expiry in milliseconds since 1970; `expiry` is `empty` in an empty slot.
struct replay_entry {
  static constexpr std::int64_t empty = std::numeric_limits<std::int64_t>::min();
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::int64_t expiry = empty;
};

/// replay_shard is one lock's share of a memory_replay_cache: an
/// open-addressing table (linear probing, a power-of-two size) that is
/// rebuilt to drop expired entries.
struct alignas(64) replay_shard {
  std::mutex lock;
  std::vector<replay_entry> slots;
  /// Entries held, expired ones not yet dropped included.
  std::size_t count = 0;
  /// The earliest expiry of the entries held (the largest int64 when none).
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  /// Entries added since the last rebuild.
  std::size_t since_sweep = 0;
};

/// siphash128 is SipHash-2-4 with its 128-bit output over `text` under `key`.
JWT_DECL std::array<std::uint64_t, 2> siphash128(const std::array<std::uint64_t, 2>& key,
                                                 string_view text) noexcept;

} // namespace detail

/// memory_replay_cache is the replay cache of one process (rules above).
class memory_replay_cache final : public replay_cache {
 public:
  using clock_function = std::function<std::chrono::system_clock::time_point()>;

  /// memory_replay_cache holds at most `max_entries` live ids (0 is taken as
  /// 1). `clock` gives the current time (an empty function: the system
  /// clock). Nothing is allocated for the entries until they come. Throws
  /// std::bad_alloc, or what std::random_device throws when the system has
  /// no source of randomness.
  JWT_DECL explicit memory_replay_cache(std::size_t max_entries, clock_function clock = {});

  memory_replay_cache(const memory_replay_cache&) = delete;
  memory_replay_cache& operator=(const memory_replay_cache&) = delete;

  /// insert: see replay_cache::insert and the rules above. The only failure
  /// is VerificationErrc::ReplayCacheFull (std::bad_alloc when a table cannot
  /// grow is reported as that code too, the id not recorded).
  JWT_DECL bool insert(string_view id, std::chrono::system_clock::time_point expiry,
                       std::error_code& ec) override;

  /// size is the number of entries held, expired ones not yet dropped included.
  JWT_DECL std::size_t size() const;

  /// max_entries is the bound given to the constructor (at least 1).
  std::size_t max_entries() const noexcept { return max_entries_; }

  /// shard_count is the number of shards (a power of two, 1 to 64).
  std::size_t shard_count() const noexcept { return shard_count_; }

 private:
  std::size_t max_entries_;
  std::size_t shard_count_;
  std::size_t shard_limit_;
  clock_function clock_;
  std::array<std::uint64_t, 2> key_{};
  std::unique_ptr<detail::replay_shard[]> shards_;
};

} // namespace jwt

#include <jwt/impl/replay_cache.ipp>

#endif // JWT_MEMORY_REPLAY_CACHE_HPP
