// jwt/impl/secret_string.ipp - secret_string, a string of key bytes that are
// wiped when it goes (the "oct" key of a JWK, the private numbers on their way
// into OpenSSL).
#ifndef JWT_IMPL_SECRET_STRING_IPP
#define JWT_IMPL_SECRET_STRING_IPP

#include <string>
#include <utility>

#include <openssl/crypto.h>

namespace jwt {
namespace detail {

/// secret_string is a string whose bytes are wiped when it goes.
class secret_string {
 public:
  secret_string() = default;
  explicit secret_string(std::string bytes) : bytes_(std::move(bytes)) {}
  secret_string(const secret_string&) = delete;
  secret_string& operator=(const secret_string&) = delete;
  secret_string(secret_string&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }
  secret_string& operator=(secret_string&& other) noexcept {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.wipe();
    return *this;
  }
  ~secret_string() { wipe(); }

  const std::string& str() const noexcept { return bytes_; }
  std::string& str() noexcept { return bytes_; }

 private:
  void wipe() noexcept {
    if (!bytes_.empty()) {
      OPENSSL_cleanse(&bytes_[0], bytes_.size());
    }
    bytes_.clear();
  }
  std::string bytes_;
};

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_SECRET_STRING_IPP
