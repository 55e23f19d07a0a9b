// jwt/impl/native_number.ipp - a big-endian number in the host's byte order, as
// OSSL_PARAM_construct_BN takes it.
//
// The plain PEM readers and the JWK builders hold the numbers of a key as
// big-endian bytes (DER INTEGER contents, Base64urlUInt members);
// native_number keeps a copy in the host's byte order for EVP_PKEY_fromdata,
// so that no BIGNUM or parameter builder is needed, and wipes it when it goes.
#ifndef JWT_IMPL_NATIVE_NUMBER_IPP
#define JWT_IMPL_NATIVE_NUMBER_IPP

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <openssl/crypto.h>
#include <openssl/params.h>

namespace jwt {
namespace detail {

/// native_number holds a big-endian magnitude in the byte order of the
/// host, as OSSL_PARAM_construct_BN takes it. Wiped when it goes.
class native_number {
 public:
  native_number() = default;
  native_number(const native_number&) = delete;
  native_number& operator=(const native_number&) = delete;
  ~native_number() {
    if (!bytes_.empty()) {
      OPENSSL_cleanse(&bytes_[0], bytes_.size());
    }
  }

  void assign(std::string_view big_endian) {
    bytes_.assign(big_endian.data(), big_endian.size());
    const unsigned int one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    if (first == 1) { // little-endian host
      std::reverse(bytes_.begin(), bytes_.end());
    }
  }
  OSSL_PARAM param(const char* name) {
    return OSSL_PARAM_construct_BN(name, reinterpret_cast<unsigned char*>(&bytes_[0]),
                                   bytes_.size());
  }

 private:
  std::string bytes_;
};

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_NATIVE_NUMBER_IPP
