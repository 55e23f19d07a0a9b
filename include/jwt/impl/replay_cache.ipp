// jwt/impl/replay_cache.ipp - definitions of jwt::memory_replay_cache
// (declared and documented in jwt/memory_replay_cache.hpp) and of the keyed
// hash of its ids.
#ifndef JWT_IMPL_REPLAY_CACHE_IPP
#define JWT_IMPL_REPLAY_CACHE_IPP

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <utility>

#include <jwt/error_codes.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// The fewest slots of a shard's table.
constexpr std::size_t min_replay_slots = 16;
/// Each shard has at least this many entries of the bound.
constexpr std::size_t min_entries_per_shard = 1024;
/// The most shards of a cache.
constexpr std::size_t max_replay_shards = 64;

/// replay_stamp is the stored form of an expiry in ms: its sign bit
/// flipped, so that no expiry after the smallest int64 is stored as 0.
constexpr std::uint64_t replay_stamp(std::int64_t ms) noexcept {
  return static_cast<std::uint64_t>(ms) ^ (std::uint64_t{1} << 63);
}

/// replay_expiry_of is the expiry in ms of a stored entry.
constexpr std::int64_t replay_expiry_of(const replay_entry& e) noexcept {
  const std::uint64_t bits = e.stamp ^ (std::uint64_t{1} << 63);
  return bits < (std::uint64_t{1} << 63)
             ? static_cast<std::int64_t>(bits)
             : -static_cast<std::int64_t>(~bits) - 1; // two's complement, without overflow
}

/// milliseconds_since_epoch is the time point in whole milliseconds since
/// 1970, rounded toward negative infinity.
JWT_DECL std::int64_t milliseconds_since_epoch(std::chrono::system_clock::time_point tp) noexcept;

/// replay_slots_for: the table size (a power of two) that holds `entries`
/// at most three-quarters full.
JWT_DECL std::size_t replay_slots_for(std::size_t entries) noexcept;

/// sweep_shard removes the entries of `shard` that expire at or before
/// `now`, in place, sets count, earliest and since_sweep, and adds the
/// room of the entries it dropped to the shard's quota (giving back to
/// `total` what exceeds one batch).
JWT_DECL void sweep_shard(replay_shard& shard, std::int64_t now,
                          std::atomic<std::size_t>& total) noexcept;

/// The entries a shard reserves of the cache's bound at a time, so that
/// the shared count is touched once per batch of inserts.
constexpr std::size_t replay_quota_batch = 64;

/// reserve_entries counts up to `want` more entries in `total`, never past
/// `max`, and gives how many it counted (0 when the bound is reached).
JWT_DECL std::size_t reserve_entries(std::atomic<std::size_t>& total, std::size_t max,
                                     std::size_t want) noexcept;

/// release_quota gives a shard's whole unused quota back to `total`.
JWT_DECL void release_quota(replay_shard& shard, std::atomic<std::size_t>& total) noexcept;

/// replay_bounds: the bound of a whole cache and of one of its shards, and
/// the count of the entries of all its shards with their unused quotas.
struct replay_bounds {
  std::size_t max;
  std::size_t shard_cap;
  std::atomic<std::size_t>& total;
};

/// insert_into_shard is memory_replay_cache::insert within one shard, its
/// lock held: 1 new (recorded when `expiry` lies after `now`), 0 a replay,
/// -1 no room.
JWT_DECL int insert_into_shard(replay_shard& shard, const replay_bounds& bounds, std::uint64_t lo,
                               std::uint64_t hi, std::int64_t expiry, std::int64_t now) noexcept;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_REPLAY_CACHE_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_REPLAY_CACHE_IPP_DEFINITIONS
#define JWT_IMPL_REPLAY_CACHE_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// rotl rotates `v` left by `b` bits (0 < b < 64).
constexpr std::uint64_t rotl(std::uint64_t v, unsigned b) noexcept {
  return (v << b) | (v >> (64U - b));
}

/// sip_round is one SipRound over the state.
inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2,
                      std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

/// load_le reads `n` (at most 8) bytes as a little-endian number.
inline std::uint64_t load_le(const unsigned char* p, std::size_t n) noexcept {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    v |= std::uint64_t{p[i]} << (8U * i);
  }
  return v;
}

JWT_DECL std::array<std::uint64_t, 2> siphash128(const std::array<std::uint64_t, 2>& key,
                                                 string_view text) noexcept {
  std::uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = key[1] ^ 0x646f72616e646f6dULL ^ 0xeeULL;
  std::uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = key[1] ^ 0x7465646279746573ULL;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.length();
  const std::size_t whole = len - len % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le(p + i, 8);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  const std::uint64_t last = (std::uint64_t{len & 0xffU} << 56) | load_le(p + whole, len - whole);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xeeULL;
  for (int i = 0; i < 4; ++i) {
    sip_round(v0, v1, v2, v3);
  }
  const std::uint64_t first = v0 ^ v1 ^ v2 ^ v3;
  v1 ^= 0xddULL;
  for (int i = 0; i < 4; ++i) {
    sip_round(v0, v1, v2, v3);
  }
  return {first, v0 ^ v1 ^ v2 ^ v3};
}

JWT_DECL std::int64_t milliseconds_since_epoch(std::chrono::system_clock::time_point tp) noexcept {
  return std::chrono::floor<std::chrono::milliseconds>(tp.time_since_epoch()).count();
}

JWT_DECL std::size_t replay_slots_for(std::size_t entries) noexcept {
  std::size_t slots = min_replay_slots;
  while (slots / 4 * 3 < entries && slots < (std::numeric_limits<std::size_t>::max() >> 2)) {
    slots *= 2;
  }
  return slots;
}

JWT_DECL void replay_table_free::operator()(replay_entry* table) const noexcept {
  std::free(table);
}

/// remove_slot empties slot `i` of a linear-probing table and moves back
/// each follower of its run that the hole would cut off from its home slot.
inline void remove_slot(replay_entry* slots, std::size_t mask, std::size_t i) noexcept {
  std::size_t j = i;
  for (;;) {
    j = (j + 1) & mask;
    if (slots[j].stamp == 0) {
      break;
    }
    const std::size_t home = static_cast<std::size_t>(slots[j].lo) & mask;
    // The entry at j stays when its home lies cyclically in (i, j].
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (!stays) {
      slots[i] = slots[j];
      i = j;
    }
  }
  slots[i] = replay_entry{0, 0, 0};
}

JWT_DECL void sweep_shard(replay_shard& shard, std::int64_t now,
                          std::atomic<std::size_t>& total) noexcept {
  const std::size_t size = shard.mask + 1;
  // Start after an empty slot (a table is never full), so that no run of
  // entries wraps past the end of the pass.
  std::size_t start = 0;
  while (shard.slots[start].stamp != 0) {
    ++start;
  }
  std::size_t dropped = 0;
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  for (std::size_t k = 1; k <= size; ++k) {
    const std::size_t i = (start + k) & shard.mask;
    // Removing an entry moves a follower into its slot: look at it again.
    while (shard.slots[i].stamp != 0 && replay_expiry_of(shard.slots[i]) <= now) {
      remove_slot(shard.slots, shard.mask, i);
      ++dropped;
    }
    if (shard.slots[i].stamp != 0) {
      earliest = std::min(earliest, replay_expiry_of(shard.slots[i]));
    }
  }
  shard.count -= dropped;
  shard.quota += dropped;
  if (shard.quota > replay_quota_batch) {
    total.fetch_sub(shard.quota - replay_quota_batch, std::memory_order_relaxed);
    shard.quota = replay_quota_batch;
  }
  shard.earliest = earliest;
  shard.since_sweep = 0;
}

JWT_DECL std::size_t reserve_entries(std::atomic<std::size_t>& total, std::size_t max,
                                     std::size_t want) noexcept {
  std::size_t held = total.load(std::memory_order_relaxed);
  std::size_t take = 0;
  do {
    if (held >= max) {
      return 0;
    }
    take = std::min(want, max - held);
  } while (!total.compare_exchange_weak(held, held + take, std::memory_order_relaxed));
  return take;
}

JWT_DECL void release_quota(replay_shard& shard, std::atomic<std::size_t>& total) noexcept {
  total.fetch_sub(shard.quota, std::memory_order_relaxed);
  shard.quota = 0;
}

JWT_DECL int insert_into_shard(replay_shard& shard, const replay_bounds& bounds, std::uint64_t lo,
                               std::uint64_t hi, std::int64_t expiry, std::int64_t now) noexcept {
  // A sweep when something has expired and an eighth of the table's slots
  // were filled since the last one: its cost, a pass over the table, comes
  // to eight slots looked at per insert.
  if (now >= shard.earliest && shard.since_sweep >= (shard.mask + 1) / 8) {
    sweep_shard(shard, now, bounds.total);
  }
  std::size_t i = static_cast<std::size_t>(lo) & shard.mask;
  for (; shard.slots[i].stamp != 0; i = (i + 1) & shard.mask) {
    replay_entry& e = shard.slots[i];
    if (e.lo == lo && e.hi == hi) {
      if (replay_expiry_of(e) > now) {
        return 0;
      }
      // The same id after its expiry: new again, in its own slot.
      if (expiry > now) {
        e.stamp = replay_stamp(expiry);
        shard.earliest = std::min(shard.earliest, expiry);
      }
      return 1;
    }
  }
  if (expiry <= now) {
    return 1;
  }
  if (shard.count >= bounds.shard_cap) {
    return -1;
  }
  if (shard.quota == 0) {
    shard.quota = reserve_entries(bounds.total, bounds.max, replay_quota_batch);
    if (shard.quota == 0) {
      return -1;
    }
  }
  --shard.quota;
  shard.slots[i] = replay_entry{lo, hi, replay_stamp(expiry)};
  ++shard.count;
  ++shard.since_sweep;
  shard.earliest = std::min(shard.earliest, expiry);
  return 1;
}

} // namespace detail

JWT_DECL memory_replay_cache::memory_replay_cache(std::size_t max_entries, clock_function clock)
    : max_entries_(std::max<std::size_t>(max_entries, 1)), shard_count_(1), shard_cap_(0),
      clock_(std::move(clock)) {
  while (shard_count_ < detail::max_replay_shards &&
         max_entries_ / (shard_count_ * 2) >= detail::min_entries_per_shard) {
    shard_count_ *= 2;
  }
  const std::size_t share = (max_entries_ + shard_count_ - 1) / shard_count_;
  shard_cap_ = shard_count_ == 1 ? share : share + share / 2;
  std::random_device random;
  for (std::uint64_t& word : key_) {
    word = (std::uint64_t{random()} << 32) ^ std::uint64_t{random()};
  }
  const std::size_t slots = detail::replay_slots_for(shard_cap_);
  if (slots >
      std::numeric_limits<std::size_t>::max() / sizeof(detail::replay_entry) / shard_count_) {
    throw std::bad_alloc();
  }
  // Zeroed memory is empty slots; calloc lets the system give the pages as
  // they are first touched.
  tables_.reset(static_cast<detail::replay_entry*>(
      std::calloc(slots * shard_count_, sizeof(detail::replay_entry))));
  if (!tables_) {
    throw std::bad_alloc();
  }
  shards_.reset(new detail::replay_shard[shard_count_]);
  for (std::size_t s = 0; s < shard_count_; ++s) {
    shards_[s].slots = tables_.get() + s * slots;
    shards_[s].mask = slots - 1;
  }
}

JWT_DECL int memory_replay_cache::insert_at(std::uint64_t lo, std::uint64_t hi, std::int64_t until,
                                            std::int64_t now) {
  // The shard from the high bits of one half, the slot from the other half.
  detail::replay_shard& shard = shards_[static_cast<std::size_t>(hi >> 58) & (shard_count_ - 1)];
  const detail::replay_bounds bounds{max_entries_, shard_cap_, total_};
  std::lock_guard<std::mutex> hold(shard.lock);
  return detail::insert_into_shard(shard, bounds, lo, hi, until, now);
}

JWT_DECL bool memory_replay_cache::sweep_expired(std::int64_t now) {
  bool dropped = false;
  for (std::size_t s = 0; s < shard_count_; ++s) {
    detail::replay_shard& shard = shards_[s];
    std::lock_guard<std::mutex> hold(shard.lock);
    if (now >= shard.earliest) {
      detail::sweep_shard(shard, now, total_);
      dropped = true;
    }
    // Every shard's unused room goes back, for the shard of the id to take.
    dropped = dropped || shard.quota != 0;
    detail::release_quota(shard, total_);
  }
  return dropped;
}

JWT_DECL bool memory_replay_cache::insert(string_view id,
                                          std::chrono::system_clock::time_point expiry,
                                          std::error_code& ec) {
  ec.clear();
  const std::int64_t now =
      detail::milliseconds_since_epoch(clock_ ? clock_() : std::chrono::system_clock::now());
  const std::int64_t until = detail::milliseconds_since_epoch(expiry);
  const std::array<std::uint64_t, 2> h = detail::siphash128(key_, id);
  int outcome = insert_at(h[0], h[1], until, now);
  // No room: the expired entries of every shard go, and the id is tried
  // once more.
  if (outcome < 0 && sweep_expired(now)) {
    outcome = insert_at(h[0], h[1], until, now);
  }
  if (outcome < 0) {
    ec = VerificationErrc::ReplayCacheFull;
    return false;
  }
  return outcome == 1;
}

JWT_DECL std::size_t memory_replay_cache::size() const {
  std::size_t held = 0;
  for (std::size_t s = 0; s < shard_count_; ++s) {
    std::lock_guard<std::mutex> hold(shards_[s].lock);
    held += shards_[s].count;
  }
  return held;
}

} // namespace jwt

#endif // JWT_IMPL_REPLAY_CACHE_IPP_DEFINITIONS
#endif
