// jwt/impl/dangerous.ipp - definition of jwt::dangerous::decode_unverified.
#ifndef JWT_IMPL_DANGEROUS_IPP
#define JWT_IMPL_DANGEROUS_IPP

#include <cstddef>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/failure.hpp>
#include <jwt/impl/explain.ipp>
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

/// read_object reads one segment as a JSON object into `out`, and fills the
/// expectation of `why` when it is not one.
JWT_DECL std::error_code read_object(string_view segment, nlohmann::json& out, failure& why) {
  if (!::jwt::is_canonical_base64url(segment.data(), segment.length())) {
    why.expected = "canonical unpadded Base64URL";
    return DecodeErrc::SegmentNotCanonical;
  }
  if (!::jwt::detail::parse_json(::jwt::base64_uri_decode(segment.data(), segment.length()), out) ||
      !out.is_object()) {
    why.expected = "one JSON object";
    why.found = ::jwt::detail::not_an_object(segment);
    return DecodeErrc::JsonParseFailed;
  }
  return {};
}

} // namespace detail

JWT_DECL unverified_token decode_unverified(string_view token, std::error_code& ec) {
  failure why;
  return decode_unverified(token, ec, why);
}

JWT_DECL unverified_token decode_unverified(string_view token, std::error_code& ec, failure& why) {
  ec.clear();
  why.clear();
  unverified_token result;
  const auto refuse = [&](std::error_code code, failure_step step) {
    ec = code;
    why.code = code;
    why.condition = code.default_error_condition();
    why.step = step;
    result = unverified_token();
    return result;
  };
  const std::size_t most = limits::defaults().token_bytes;
  if (token.length() > most) {
    why.expected = "a token of at most " + ::jwt::detail::byte_count(most);
    why.found = ::jwt::detail::byte_count(token.length());
    return refuse(DecodeErrc::TokenTooLarge, failure_step::split);
  }
  const std::size_t first = token.find('.');
  const std::size_t second = first == string_view::npos ? first : token.find('.', first + 1);
  if (second == string_view::npos) {
    why.expected = "three segments separated by two dots";
    why.found = first == string_view::npos ? "no dot" : "one dot";
    return refuse(DecodeErrc::SignatureFormatError, failure_step::split);
  }
  std::error_code code = detail::read_object(string_view(token.data(), first), result.header, why);
  if (code) {
    return refuse(code, failure_step::header);
  }
  const auto kid = result.header.find("kid");
  const auto alg = result.header.find("alg");
  const std::string kid_text = kid != result.header.end() ? ::jwt::detail::found_text(*kid) : "";
  const std::string alg_text = alg != result.header.end() && alg->is_string()
                                   ? ::jwt::detail::algorithm_name(str_to_alg(
                                         string_view(alg->get_ref<const std::string&>())))
                                   : std::string();
  code = detail::read_object(string_view(token.data() + first + 1, second - first - 1),
                             result.claims, why);
  if (code) {
    why.kid = kid_text;
    why.alg = alg_text;
    return refuse(code, failure_step::payload);
  }
  return result;
}

} // namespace dangerous
} // namespace jwt

#endif // JWT_IMPL_DANGEROUS_IPP_DEFINITIONS
#endif
