#include <jwt/jwt.hpp>

#include <string>
#include <system_error>

// What a service does with a refused token, by the kind of failure.
std::string respond(const std::error_code& ec) {
  if (!ec) {
    return "accept";
  }
  if (ec == jwt::condition::signature_invalid) { // HMAC, RSA or ECDSA alike
    return "log a forgery";
  }
  if (ec == jwt::condition::claim_refused) { // genuine, but expired, wrong audience, ...
    return "ask for a new token";
  }
  return "reject";
}
