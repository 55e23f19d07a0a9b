#include <jwt/jwt.hpp> // jwt::memory_replay_cache; <jwt/redis_replay_cache.hpp> for a fleet

#include <string>
#include <system_error>
#include <vector>

// Each token accepted once: the verifier records every accepted token's
// "jti" until its "exp" and refuses the token when it comes again.
std::vector<std::string> use_once(const std::string& hmac_key,
                                  const std::vector<std::string>& tokens) {
  namespace p = jwt::params;
  jwt::memory_replay_cache used(1'000'000); // outlives the verifier that refers to it
  const jwt::verifier verify{p::algorithms({"HS256"}), p::secret(hmac_key), p::replay_cache(used)};
  std::vector<std::string> answers;
  for (const std::string& token : tokens) {
    std::error_code ec;
    (void)verify.decode(token, ec);
    if (ec == jwt::VerificationErrc::TokenReplayed) {
      answers.push_back("replayed");
    } else if (ec == jwt::condition::replay_unchecked) { // cache full, Redis unreachable
      answers.push_back("try again later");
    } else {
      answers.push_back(ec ? "refused: " + ec.message() : "accepted");
    }
  }
  return answers;
}
