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
//   over the inserts (a shard sweeps once an eighth of its slots were filled
//   since its last sweep, when one of its entries has expired), and from
//   every shard when a new id finds the cache full.
// - bounded: the cache holds at most max_entries ids, expired ones not yet
//   dropped included. A new id that finds it full makes every shard drop its
//   expired entries and is tried once more; when all max_entries are live,
//   it is refused (insert returns false, VerificationErrc::ReplayCacheFull):
//   a live id is never forgotten to make room, so a full cache refuses
//   tokens rather than accepting a replay. Each shard also holds at most
//   one and a half times its share (max_entries divided by the number of
//   shards), which with the keyed hash below a shard reaches only when the
//   whole cache is nearly full. The shards take their room of the bound
//   64 entries at a time; a shard that finds none left takes back the
//   unused room of the others in the sweep above, so the bound is exact.
// - shards: the largest power of two up to 64 that leaves each shard at
//   least 1024 entries of max_entries; each has its own lock, so threads
//   that insert at once rarely wait for each other.
// - memory: the tables are reserved whole when the cache is made, each
//   shard's the power of two of slots that keeps its most entries at most
//   three-quarters full, 24 bytes a slot (about 48 MiB for 1,000,000
//   entries); the system gives the pages as inserts first touch them, and an
//   insert never allocates.
// - what is stored: not the id's text but a 128-bit keyed hash of it
//   (SipHash-2-4 with a 128-bit output, under a key drawn from
//   std::random_device when the cache is made), with the expiry: 24 bytes
//   per entry in tables at most three-quarters full, whatever the length of
//   the ids. Two different ids that hash alike would count as one, which
//   would refuse the second as a replay; with a secret key and 2^64 ids
//   that is a chance of about 2^-1, with a million ids about 2^-89: never, in
//   practice, and not something a token's author can aim at.
// - an expiry not after the cache's current time records nothing: insert
//   answers replay for an id held live, new for any other.
//
// Thread-safe: insert may be called from any number of threads at once.
// The clock is called once per insert, outside every lock.
#ifndef JWT_MEMORY_REPLAY_CACHE_HPP
#define JWT_MEMORY_REPLAY_CACHE_HPP

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include <jwt/replay_cache.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {

namespace detail {

/// replay_entry: the stored form of one id, its 128-bit hash and its
/// expiry in milliseconds since 1970 with the sign bit flipped (`stamp`),
/// so that an entry of zero bytes is an empty slot.
struct replay_entry {
  std::uint64_t lo;
  std::uint64_t hi;
  std::uint64_t stamp;
};

/// replay_table_free frees the tables of a memory_replay_cache.
struct replay_table_free {
  JWT_DECL void operator()(replay_entry* table) const noexcept;
};

/// replay_shard is one lock's share of a memory_replay_cache: an
/// open-addressing table of a fixed power-of-two size (linear probing,
/// expired entries removed in place by shifting their followers back).
struct alignas(64) replay_shard {
  std::mutex lock;
  replay_entry* slots = nullptr;
  /// The number of slots less one.
  std::size_t mask = 0;
  /// Entries held, expired ones not yet dropped included.
  std::size_t count = 0;
  /// The earliest expiry of the entries held (the largest int64 when none).
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  /// Entries added since the last sweep.
  std::size_t since_sweep = 0;
  /// Room reserved of the cache's bound and not yet used.
  std::size_t quota = 0;
};

/// siphash128 is SipHash-2-4 with its 128-bit output over `text` under `key`.
JWT_DECL std::array<std::uint64_t, 2> siphash128(const std::array<std::uint64_t, 2>& key,
                                                 string_view text) noexcept;

} // namespace detail

/// memory_replay_cache is the replay cache of one process (rules above).
class memory_replay_cache final : public replay_cache {
 public:
  /// clock_function gives the current time of the cache's checks.
  using clock_function = std::function<std::chrono::system_clock::time_point()>;

  /// memory_replay_cache holds at most `max_entries` live ids (0 is taken as
  /// 1). `clock` gives the current time (an empty function: the system
  /// clock). Throws std::bad_alloc when the tables cannot be reserved, or
  /// what std::random_device throws when the system has no source of
  /// randomness.
  JWT_DECL explicit memory_replay_cache(std::size_t max_entries, clock_function clock = {});

  memory_replay_cache(const memory_replay_cache&) = delete;
  memory_replay_cache& operator=(const memory_replay_cache&) = delete;

  /// insert: see replay_cache::insert and the rules above. The only failure
  /// is VerificationErrc::ReplayCacheFull.
  JWT_DECL bool insert(string_view id, std::chrono::system_clock::time_point expiry,
                       std::error_code& ec) override;

  /// size is the number of entries held, expired ones not yet dropped included.
  JWT_DECL std::size_t size() const;

  /// max_entries is the bound given to the constructor (at least 1).
  std::size_t max_entries() const noexcept { return max_entries_; }

  /// shard_count is the number of shards (a power of two, 1 to 64).
  std::size_t shard_count() const noexcept { return shard_count_; }

 private:
  /// insert_at inserts a hashed id into its shard: 1 new, 0 a replay, -1 no room.
  JWT_DECL int insert_at(std::uint64_t lo, std::uint64_t hi, std::int64_t until, std::int64_t now);
  /// sweep_expired drops the expired entries of every shard and gives back
  /// their unused room; true when some shard had either.
  JWT_DECL bool sweep_expired(std::int64_t now);

  std::size_t max_entries_;
  std::size_t shard_count_;
  std::size_t shard_cap_;
  clock_function clock_;
  std::array<std::uint64_t, 2> key_{};
  std::unique_ptr<detail::replay_shard[]> shards_;
  std::unique_ptr<detail::replay_entry, detail::replay_table_free> tables_;
  /// The entries of all shards, expired ones not yet dropped included, and
  /// the room the shards reserved and have not used yet.
  alignas(64) std::atomic<std::size_t> total_{0};
};

} // namespace jwt

#include <jwt/impl/replay_cache.ipp>

#endif // JWT_MEMORY_REPLAY_CACHE_HPP
