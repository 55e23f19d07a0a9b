// jwt/impl/jwe_zip_param.ipp - the holders of params::zip and
// params::allow_zip (jwt/jwe_zip.hpp): the functions that compress and
// inflate the content, so that encrypt and decrypt reach zlib only when a
// program passes them.
#ifndef JWT_IMPL_JWE_ZIP_PARAM_IPP
#define JWT_IMPL_JWE_ZIP_PARAM_IPP

#include <cstddef>
#include <string>

#include <jwt/string_view.hpp>

namespace jwt {
namespace params {
namespace detail {

/// allow_zip_param lets decrypt open "zip":"DEF" content: `inflate` inflates
/// the authenticated plaintext into its third argument, giving false when it
/// does not inflate or would pass `max_bytes`.
struct allow_zip_param {
  std::size_t max_bytes;
  bool (*inflate)(string_view, std::size_t, std::string&);
};

/// zip_param makes encrypt compress the plaintext with `deflate` and write
/// "zip":"DEF".
struct zip_param {
  bool (*deflate)(string_view, std::string&);
};

} // namespace detail
} // namespace params
} // namespace jwt

#endif // JWT_IMPL_JWE_ZIP_PARAM_IPP
