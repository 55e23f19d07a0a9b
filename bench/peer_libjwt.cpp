// bench/peer_libjwt.cpp - the libjwt contender; see peer_libjwt.hpp.
//
// This file must not include the library: <jwt.h> declares a global
// `struct jwt`.
#include "peer_libjwt.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jwt.h>

namespace bench {
namespace {

// Runs libjwt behind the codec interface, so that it can be timed like the other contenders. The
// constructor resolves the algorithm and copies the key texts; encode and decode then work on a
// fresh jwt_t per call and hand it to a jwt_ptr, so that the early returns release it. Failures
// come back as an empty token or false, except an algorithm libjwt does not know, which throws on
// construction.
struct jwt_free_t {
  void operator()(jwt_t* p) const noexcept { jwt_free(p); }
};
using jwt_ptr = std::unique_ptr<jwt_t, jwt_free_t>;

class libjwt_codec final : public codec {
 public:
  libjwt_codec(const alg_desc& alg, const key_texts& keys)
      : alg_(jwt_str_alg(alg.name)), sign_key_(keys.signing_key(alg)),
        verify_key_(keys.verifying_key(alg)) {
    if (alg_ == JWT_ALG_INVAL) {
      throw std::runtime_error(std::string("libjwt does not know ") + alg.name);
    }
  }

  std::string encode(const claims& c) const override {
    jwt_t* raw = nullptr;
    if (jwt_new(&raw) != 0) {
      return {};
    }
    jwt_ptr j(raw);
    if (jwt_add_grant(raw, "iss", c.iss.c_str()) != 0 ||
        jwt_add_grant(raw, "sub", c.sub.c_str()) != 0 ||
        jwt_add_grant(raw, "aud", c.aud.c_str()) != 0 ||
        jwt_add_grant(raw, "jti", c.jti.c_str()) != 0 ||
        jwt_add_grant_int(raw, "iat", static_cast<long>(c.iat)) != 0 ||
        jwt_add_grant_int(raw, "exp", static_cast<long>(c.exp)) != 0 ||
        jwt_set_alg(raw, alg_, reinterpret_cast<const unsigned char*>(sign_key_.data()),
                    static_cast<int>(sign_key_.size())) != 0) {
      return {};
    }
    char* text = jwt_encode_str(raw);
    if (text == nullptr) {
      return {};
    }
    std::string token(text);
    // The text was allocated with malloc by the C library, so it is copied and then released with
    // free.
    std::free(text);
    return token;
  }

  bool decode(const std::string& token) const override {
    jwt_t* raw = nullptr;
    if (jwt_decode(&raw, token.c_str(), reinterpret_cast<const unsigned char*>(verify_key_.data()),
                   static_cast<int>(verify_key_.size())) != 0) {
      return false;
    }
    jwt_ptr j(raw);
    // The token's own header names its algorithm, so one that differs from this codec's has to be
    // turned down here.
    if (jwt_get_alg(raw) != alg_) {
      return false;
    }
    const char* typ = jwt_get_header(raw, "typ");
    if (typ != nullptr && std::strcmp(typ, "JWT") != 0) {
      return false;
    }
    // The accessor reports a missing claim through errno, as its return value alone cannot.
    // Clearing errno first keeps an older error from skipping the expiry check; a token without
    // "exp" passes.
    errno = 0;
    const long exp = jwt_get_grant_int(raw, "exp");
    if (errno == 0) {
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      if (exp < now) {
        return false;
      }
    }
    return true;
  }

 private:
  jwt_alg_t alg_;
  std::string sign_key_, verify_key_;
};

} // namespace

codec_ptr make_libjwt_codec(const alg_desc& alg, const key_texts& keys) {
  return std::make_unique<libjwt_codec>(alg, keys);
}

} // namespace bench
