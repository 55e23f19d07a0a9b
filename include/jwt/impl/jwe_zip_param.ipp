// jwt/impl/jwe_zip_param.ipp - the holders of the compression parameters of
// jwt::encrypt and jwt::decrypt ("zip": "DEF"). They carry function pointers
// only, so this file needs no zlib: jwt/jwe_zip.hpp supplies the functions
// and the factories params::zip() and params::allow_zip(max_bytes), and a
// program that never names them never links zlib.
#ifndef JWT_IMPL_JWE_ZIP_PARAM_IPP
#define JWT_IMPL_JWE_ZIP_PARAM_IPP

#include <cstddef>
#include <string>

#include <jwt/string_view.hpp>

namespace jwt {
namespace params {
namespace detail {

/// allow_zip_param lets decrypt open a "zip": "DEF" token. inflate(in,
/// max_bytes, out) fills out with at most max_bytes bytes and returns false
/// for a stream that is corrupt, truncated, followed by trailing bytes, or
/// inflates to more than max_bytes.
struct allow_zip_param {
  std::size_t max_bytes;
  bool (*inflate)(string_view, std::size_t, std::string&);
};

/// zip_param makes encrypt compress the plaintext and write "zip": "DEF".
/// deflate(in, out) fills out with the raw DEFLATE stream of in and returns
/// false when the compressor fails.
struct zip_param {
  bool (*deflate)(string_view, std::string&);
};

} // namespace detail
} // namespace params
} // namespace jwt

#endif // JWT_IMPL_JWE_ZIP_PARAM_IPP
