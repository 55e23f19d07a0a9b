// jwt/impl/replay_cache.ipp - definitions of jwt::memory_replay_cache
// (declared and documented in jwt/memory_replay_cache.hpp) and of the keyed
// hash of its ids.
#ifndef JWT_IMPL_REPLAY_CACHE_IPP
#define JWT_IMPL_REPLAY_CACHE_IPP

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <jwt/error_codes.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// The expiry of an empty slot.
constexpr std::int64_t empty_expiry = replay_entry::empty;
/// The fewest slots of a shard's table.
constexpr std::size_t min_replay_slots = 16;
/// Each shard has at least this many entries of the bound.
constexpr std::size_t min_entries_per_shard = 1024;
/// The most shards of a cache.
constexpr std::size_t max_replay_shards = 64;

/// milliseconds_since_epoch is the time point in whole milliseconds since
/// 1970, rounded toward negative infinity.
JWT_DECL std::int64_t milliseconds_since_epoch(std::chrono::system_clock::time_point tp) noexcept;

/// replay_slots_for: the table size (a power of two) that holds `entries`
/// at most three-quarters full.
JWT_DECL std::size_t replay_slots_for(std::size_t entries) noexcept;

/// rebuild_shard moves the entries of `shard` that expire after `now` into
/// a new table with room for half as many again (and at least one more),
/// within `limit`, and sets count, earliest and since_sweep. Throws
/// std::bad_alloc, the shard unchanged.
JWT_DECL void rebuild_shard(replay_shard& shard, std::size_t limit, std::int64_t now);

/// insert_into_shard is memory_replay_cache::insert within one shard, its
/// lock held: 1 new (recorded), 0 a replay, -1 full.
JWT_DECL int insert_into_shard(replay_shard& shard, std::size_t limit, std::uint64_t lo,
                               std::uint64_t hi, std::int64_t expiry, std::int64_t now);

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

JWT_DECL void rebuild_shard(replay_shard& shard, std::size_t limit, std::int64_t now) {
  std::size_t live = 0;
  for (const replay_entry& e : shard.slots) {
    live += e.expiry != empty_expiry && e.expiry > now ? 1 : 0;
  }
  const std::size_t room = std::max(std::min(live + live / 2, limit), live + 1);
  std::vector<replay_entry> table(replay_slots_for(room));
  const std::size_t mask = table.size() - 1;
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  for (const replay_entry& e : shard.slots) {
    if (e.expiry == empty_expiry || e.expiry <= now) {
      continue;
    }
    std::size_t i = static_cast<std::size_t>(e.lo) & mask;
    while (table[i].expiry != empty_expiry) {
      i = (i + 1) & mask;
    }
    table[i] = e;
    earliest = std::min(earliest, e.expiry);
  }
  shard.slots.swap(table);
  shard.count = live;
  shard.earliest = earliest;
  shard.since_sweep = 0;
}

JWT_DECL int insert_into_shard(replay_shard& shard, std::size_t limit, std::uint64_t lo,
                               std::uint64_t hi, std::int64_t expiry, std::int64_t now) {
  // A sweep when something has expired and either the shard is full or a
  // quarter of its entries came since the last one: its cost, a pass over
  // the table, is spread over those inserts.
  if (now >= shard.earliest &&
      (shard.count >= limit || shard.since_sweep >= std::max<std::size_t>(shard.count / 4, 16))) {
    rebuild_shard(shard, limit, now);
  }
  if (shard.slots.empty()) {
    rebuild_shard(shard, limit, now);
  }
  std::size_t mask = shard.slots.size() - 1;
  std::size_t i = static_cast<std::size_t>(lo) & mask;
  for (; shard.slots[i].expiry != empty_expiry; i = (i + 1) & mask) {
    replay_entry& e = shard.slots[i];
    if (e.lo == lo && e.hi == hi) {
      if (e.expiry > now) {
        return 0;
      }
      // The same id after its expiry: new again, in its own slot.
      e.expiry = expiry;
      shard.earliest = std::min(shard.earliest, expiry);
      return 1;
    }
  }
  if (shard.count >= limit) {
    return -1;
  }
  if ((shard.count + 1) > shard.slots.size() / 4 * 3) {
    rebuild_shard(shard, limit, now);
    mask = shard.slots.size() - 1;
    i = static_cast<std::size_t>(lo) & mask;
    while (shard.slots[i].expiry != empty_expiry) {
      i = (i + 1) & mask;
    }
  }
  shard.slots[i] = replay_entry{lo, hi, expiry};
  ++shard.count;
  ++shard.since_sweep;
  shard.earliest = std::min(shard.earliest, expiry);
  return 1;
}

} // namespace detail

JWT_DECL memory_replay_cache::memory_replay_cache(std::size_t max_entries, clock_function clock)
    : max_entries_(std::max<std::size_t>(max_entries, 1)), shard_count_(1), shard_limit_(0),
      clock_(std::move(clock)) {
  while (shard_count_ < detail::max_replay_shards &&
         max_entries_ / (shard_count_ * 2) >= detail::min_entries_per_shard) {
    shard_count_ *= 2;
  }
  shard_limit_ = (max_entries_ + shard_count_ - 1) / shard_count_;
  std::random_device random;
  for (std::uint64_t& word : key_) {
    word = (std::uint64_t{random()} << 32) ^ std::uint64_t{random()};
  }
  shards_.reset(new detail::replay_shard[shard_count_]);
}

JWT_DECL bool memory_replay_cache::insert(string_view id,
                                          std::chrono::system_clock::time_point expiry,
                                          std::error_code& ec) {
  ec.clear();
  const std::int64_t now =
      detail::milliseconds_since_epoch(clock_ ? clock_() : std::chrono::system_clock::now());
  const std::int64_t until = detail::milliseconds_since_epoch(expiry);
  if (until <= now) {
    return true;
  }
  const std::array<std::uint64_t, 2> h = detail::siphash128(key_, id);
  // The shard from the high bits of one half, the slot from the other half.
  detail::replay_shard& shard = shards_[static_cast<std::size_t>(h[1] >> 58) & (shard_count_ - 1)];
  int outcome = -1;
  {
    std::lock_guard<std::mutex> hold(shard.lock);
    try {
      outcome = detail::insert_into_shard(shard, shard_limit_, h[0], h[1], until, now);
    } catch (const std::bad_alloc&) {
      outcome = -1;
    }
  }
  if (outcome < 0) {
    ec = VerificationErrc::ReplayCacheFull;
    return false;
  }
  return outcome == 1;
}

JWT_DECL std::size_t memory_replay_cache::size() const {
  std::size_t total = 0;
  for (std::size_t s = 0; s < shard_count_; ++s) {
    std::lock_guard<std::mutex> hold(shards_[s].lock);
    total += shards_[s].count;
  }
  return total;
}

} // namespace jwt

#endif // JWT_IMPL_REPLAY_CACHE_IPP_DEFINITIONS
#endif
