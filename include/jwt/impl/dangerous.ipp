// jwt/impl/dangerous.ipp - definition of jwt::dangerous::decode_unverified.
#ifndef JWT_IMPL_DANGEROUS_IPP
#define JWT_IMPL_DANGEROUS_IPP

#include <cstddef>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/json.hpp>
#include <jwt/limits.hpp>

#include <jwt/config.hpp>

#endif // JWT_IMPL_DANGEROUS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_DANGEROUS_IPP_DEFINITIONS
#define JWT_IMPL_DANGEROUS_IPP_DEFINITIONS

namespace jwt {
namespace dangerous {
namespace detail {

/// read_object reads one segment as a JSON object into `out`.
JWT_DECL std::error_code read_object(string_view segment, nlohmann::json& out) {
  if (!::jwt::is_canonical_base64url(segment.data(), segment.length())) {
    return DecodeErrc::SegmentNotCanonical;
  }
  if (!::jwt::detail::parse_json(::jwt::base64_uri_decode(segment.data(), segment.length()), out) ||
      !out.is_object()) {
    return DecodeErrc::JsonParseFailed;
  }
  return {};
}

} // namespace detail

JWT_DECL unverified_token decode_unverified(string_view token, std::error_code& ec) {
  ec.clear();
  unverified_token result;
  if (token.length() > limits::defaults().token_bytes) {
    ec = DecodeErrc::TokenTooLarge;
    return result;
  }
  const std::size_t first = token.find('.');
  const std::size_t second = first == string_view::npos ? first : token.find('.', first + 1);
  if (second == string_view::npos) {
    ec = DecodeErrc::SignatureFormatError;
    return result;
  }
  if ((ec = detail::read_object(string_view(token.data(), first), result.header)) ||
      (ec = detail::read_object(string_view(token.data() + first + 1, second - first - 1),
                                result.claims))) {
    result = unverified_token();
  }
  return result;
}

} // namespace dangerous
} // namespace jwt

#endif // JWT_IMPL_DANGEROUS_IPP_DEFINITIONS
#endif
