// jwt/replay_cache.hpp - the interface of a store of used token ids.
//
// A replay cache remembers each id it is given until the expiry given with
// it, and tells whether an id is new. decode and jwt::verifier use one
// through params::replay_cache (the token's "jti" until its "exp"); any
// other code that must see an id once (a DPoP proof's "jti") calls insert
// itself. Two implementations come with the library:
//
//   jwt::memory_replay_cache  (jwt/memory_replay_cache.hpp): one process,
//                             thread-safe, bounded;
//   jwt::redis_replay_cache   (jwt/redis_replay_cache.hpp, CMake target
//                             jwt::redis): shared by every process that uses
//                             the same Redis server and key prefix.
//
// An implementation of one's own derives from jwt::replay_cache; insert may
// be called from several threads at once.
#ifndef JWT_REPLAY_CACHE_HPP
#define JWT_REPLAY_CACHE_HPP

#include <chrono>
#include <system_error>

#include <jwt/string_view.hpp>

namespace jwt {

/// replay_cache is a store of used ids, each kept until its expiry.
class replay_cache {
 public:
  virtual ~replay_cache() = default;

  /// insert records `id` as used until `expiry`; true when it was not seen
  /// before (and is now recorded), false when it was (a replay). `ec` is
  /// cleared on entry. On a store failure: false with `ec` set
  /// (VerificationErrc::ReplayCacheFull when a bounded store holds its
  /// maximum of live ids, VerificationErrc::ReplayCacheUnavailable when the
  /// store cannot be reached). A replay leaves `ec` clear.
  virtual bool insert(string_view id, std::chrono::system_clock::time_point expiry,
                      std::error_code& ec) = 0;

 protected:
  /// A replay cache is made as the base of an implementation.
  replay_cache() = default;
  /// Copies are the implementation's to allow.
  replay_cache(const replay_cache&) = default;
  /// Copies are the implementation's to allow.
  replay_cache& operator=(const replay_cache&) = default;
};

} // namespace jwt

#endif // JWT_REPLAY_CACHE_HPP
