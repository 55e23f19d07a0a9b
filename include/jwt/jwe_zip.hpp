// jwt/jwe_zip.hpp - compressed encrypted tokens ("zip": "DEF", raw DEFLATE
// of RFC 1951) over zlib (opt-in).
//
// The core library links no zlib. This header, with the CMake target jwt::zip
// (or pkg-config's jwt-zip), gives the two parameters that compress and
// inflate:
//
//   std::string token = jwt::encrypt(text, jwt::params::key_management("dir"),
//                                    jwt::params::content_encryption("A256GCM"),
//                                    jwt::params::key(k), jwt::params::zip());
//   jwt::jwe opened = jwt::decrypt(token, ec, jwt::params::key(k),
//                                  jwt::params::allow_zip(1 << 20));
//
// Without allow_zip, decrypt refuses a token whose header has "zip"
// (JweErrc::ZipNotAllowed). With it, the plaintext may inflate to at most
// max_bytes bytes: the limit is kept while inflating, so a small token that
// inflates to far more (a compression bomb) costs at most max_bytes + 1 bytes
// of output buffer before it is refused with JweErrc::DecompressionFailed, as
// is a stream that is corrupt, truncated or followed by trailing bytes.
//
// Compressing before encrypting makes the ciphertext's length depend on the
// plaintext's content: where an attacker can place text next to a secret in
// the plaintext and watch the token's length, the secret leaks (as in CRIME
// and BREACH). Compress only plaintext that no attacker shapes.
//
// Definitions are always inline, also with JWT_SEPARATE_COMPILATION, so that
// jwt::jwt_compiled needs no zlib.
#ifndef JWT_JWE_ZIP_HPP
#define JWT_JWE_ZIP_HPP

#include <cstddef>
#include <string>

#include <jwt/impl/jwe_zip_param.ipp>
#include <jwt/string_view.hpp>

namespace jwt {
namespace detail {

/// zip_deflate sets out to the raw DEFLATE stream (no zlib or gzip wrapper)
/// of in, at zlib's default level. False when zlib fails (out is then
/// unspecified). Throws std::bad_alloc when memory runs out.
inline bool zip_deflate(string_view in, std::string& out);

/// zip_inflate sets out to the inflated raw DEFLATE stream in when it holds
/// at most max_bytes bytes. False, with out empty, for a stream that is
/// empty, corrupt, truncated, followed by anything, or longer than max_bytes
/// inflated; the output buffer never grows beyond max_bytes + 1 bytes, and
/// inflating stops as soon as it is full. Throws std::bad_alloc when memory
/// runs out.
inline bool zip_inflate(string_view in, std::size_t max_bytes, std::string& out);

} // namespace detail

namespace params {

/// zip: jwt::encrypt compresses the plaintext with DEFLATE before encrypting
/// it and writes "zip": "DEF" into the protected header.
inline detail::zip_param zip() noexcept {
  return detail::zip_param{&::jwt::detail::zip_deflate};
}

/// allow_zip: jwt::decrypt opens tokens with "zip": "DEF" whose plaintext
/// inflates to at most max_bytes bytes (more: JweErrc::DecompressionFailed).
/// Another "zip" value stays JweErrc::UnsupportedZip.
inline detail::allow_zip_param allow_zip(std::size_t max_bytes) noexcept {
  return detail::allow_zip_param{max_bytes, &::jwt::detail::zip_inflate};
}

} // namespace params
} // namespace jwt

#include <jwt/impl/jwe_zip.ipp>

#endif // JWT_JWE_ZIP_HPP
