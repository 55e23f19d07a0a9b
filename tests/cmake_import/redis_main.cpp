// A consumer of jwt::redis: a replay cache in Redis, pointed at a port of
// 127.0.0.1 where nothing listens, so every insert fails: refused by
// default, accepted when fail-open. Exit status 0 when both behaved.
#include <jwt/redis_replay_cache.hpp>

#include <chrono>
#include <cstdio>

int main() {
  const auto expiry = std::chrono::system_clock::now() + std::chrono::minutes(5);
  std::error_code ec;
  jwt::redis_replay_cache closed("127.0.0.1", 9,
                                 {"consumer:", std::chrono::milliseconds(200), false});
  const bool refused = !closed.insert("id", expiry, ec) &&
                       ec == jwt::VerificationErrc::ReplayCacheUnavailable &&
                       closed.failures() == 1;
  jwt::redis_replay_cache open("127.0.0.1", 9, {"consumer:", std::chrono::milliseconds(200), true});
  const bool accepted = open.insert("id", expiry, ec) && !ec;
  if (!refused || !accepted) {
    std::fprintf(stderr, "redis consumer: %d %d\n", refused, accepted);
    return 1;
  }
  return 0;
}
