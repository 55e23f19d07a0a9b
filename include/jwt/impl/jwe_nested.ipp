// jwt/impl/jwe_nested.ipp - nested tokens: a signed JWT carried as the
// content of an encrypted token whose protected header says "cty": "JWT".
// jwt_object::encrypt signs the object, then encrypts that compact token;
// jwt::decode and jwt::verifier, given params::decryption_key or
// params::decryption_keys, open the encrypted token with jwt::decrypt and
// decode its content with the steps of a signed token (impl/decode.ipp).
//
// The rules of the encrypted layer:
//  - Its "cty" is compared as a "typ" is (jwt::typ_policy): ASCII case and a
//    leading "application/" ignored, so "JWT", "jwt" and "application/jwt"
//    are accepted. None, or another value, gives JweErrc::NotNested.
//  - One level of encryption: the content is a signed (or none) token.
//  - Every decryption holder (the keys, the two allow-lists, allow_zip,
//    max_pbes2_count, require_encryption) turns the layer on. A token that is
//    not five segments is then refused with JweErrc::Malformed (what
//    jwt::decrypt gives it), unless params::require_encryption(false): then
//    it is decoded as a signed token.
//  - jwt::decrypt gets the bounds of the decode (params::limits,
//    params::max_size), so a verifier reads the encrypted token within
//    limits::defaults(), jwt::decode within the bounds it was given; the
//    decrypted content is a token of its own, bounded by them again.
//  - The throwing decode throws DecodeError for a JweErrc, as for any code
//    outside the verification, algorithm and key categories.
// Included at the end of impl/decode.ipp, whose declarations it uses.
#ifndef JWT_IMPL_JWE_NESTED_IPP
#define JWT_IMPL_JWE_NESTED_IPP

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/jwe.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/string_view.hpp>
#include <jwt/token.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// nested_cty: the headers' "cty", when given, names a JWT, and is then
/// kept as given; "JWT" is added after the other members when none is.
JWT_DECL bool nested_cty(std::vector<std::pair<std::string, nlohmann::json>>& headers);

/// encrypt_nested is jwt::encrypt of the compact token `jws` over the
/// settings `settings` with the nested token's "cty".
JWT_DECL std::string encrypt_nested(const std::string& jws, jwe_encrypt_params& settings,
                                    std::error_code& ec);

/// open_nested runs jwt::decrypt on `token` with the decryption holders of
/// `dparams` and its bounds.
JWT_DECL void open_nested(string_view token, const decode_params& dparams, jwe& out,
                          std::error_code& ec);

} // namespace detail

template <typename... Params>
std::string jwt_object::encrypt(std::error_code& ec, Params&&... params) const {
  const std::string jws = signature(ec);
  if (ec) {
    return {};
  }
  detail::jwe_encrypt_params settings;
  (settings.take(std::forward<Params>(params)), ...);
  return detail::encrypt_nested(jws, settings, ec);
}

template <typename... Params>
std::string jwt_object::encrypt(Params&&... params) const {
  const std::string jws = signature();
  detail::jwe_encrypt_params settings;
  (settings.take(std::forward<Params>(params)), ...);
  std::error_code ec;
  std::string token = detail::encrypt_nested(jws, settings, ec);
  detail::throw_error<EncryptionError>(ec);
  return token;
}

} // namespace jwt

#endif // JWT_IMPL_JWE_NESTED_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_NESTED_IPP_DEFINITIONS
#define JWT_IMPL_JWE_NESTED_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool nested_cty(std::vector<std::pair<std::string, nlohmann::json>>& headers) {
  for (const auto& member : headers) {
    if (member.first == "cty") {
      const auto* text = member.second.get_ptr<const std::string*>();
      return text != nullptr && typ_matches(*text, "JWT");
    }
  }
  headers.emplace_back("cty", "JWT");
  return true;
}

JWT_DECL std::string encrypt_nested(const std::string& jws, jwe_encrypt_params& settings,
                                    std::error_code& ec) {
  if (!nested_cty(settings.headers)) {
    ec = JweErrc::EncryptionFailed;
    return {};
  }
  return encrypt_with(jws, settings, ec);
}

JWT_DECL void open_nested(string_view token, const decode_params& dparams, jwe& out,
                          std::error_code& ec) {
  jwe_decrypt_params settings;
  settings.take(params::detail::limits_param(dparams.bounds));
  if (dparams.key_managements) {
    settings.take(*dparams.key_managements);
  }
  if (dparams.content_encryptions) {
    settings.take(*dparams.content_encryptions);
  }
  if (dparams.max_pbes2_count) {
    settings.take(*dparams.max_pbes2_count);
  }
  if (dparams.allow_zip) {
    settings.take(*dparams.allow_zip);
  }
  if (dparams.decryption_key) {
    settings.take(*dparams.decryption_key);
  } else if (dparams.decryption_keys) {
    settings.take(*dparams.decryption_keys);
  }
  decrypt_with(token, settings, out, ec);
}

/// five_segments: the token has exactly four ".".
JWT_DECL bool five_segments(string_view token) noexcept {
  return std::count(token.begin(), token.end(), '.') == 4;
}

JWT_DECL jwt_object decode_nested(const string_view token, const decode_params& dparams,
                                  std::error_code& ec, failure* why) {
  if (dparams.decrypted_header != nullptr) {
    *dparams.decrypted_header = nullptr;
  }
  if (why != nullptr) {
    why->clear();
  }
  // The allowed list and the size come first, as for a signed token.
  if (!dparams.has_algorithms || token.length() > dparams.max_size ||
      (!five_segments(token) && !dparams.require_encryption)) {
    return decode_signed(token, dparams, ec, why);
  }
  const auto refuse = [&ec, why](std::error_code code) {
    ec = code;
    if (why != nullptr) {
      why->code = code;
      why->condition = code.default_error_condition();
      why->step = failure_step::decryption;
    }
    return jwt_object();
  };
  if (!five_segments(token)) {
    return refuse(JweErrc::Malformed);
  }
  jwe opened;
  open_nested(token, dparams, opened, ec);
  if (ec) {
    return refuse(ec);
  }
  if (dparams.decrypted_header != nullptr) {
    *dparams.decrypted_header = opened.header();
  }
  const auto cty = opened.header().find("cty");
  const auto* text = cty == opened.header().end() ? nullptr : cty->get_ptr<const std::string*>();
  if (text == nullptr || !typ_matches(*text, "JWT")) {
    jwt_object refused = refuse(JweErrc::NotNested);
    if (why != nullptr) {
      why->member = "cty";
      why->expected = "\"JWT\"";
      why->found = cty == opened.header().end() ? "absent" : found_text(*cty);
    }
    return refused;
  }
  return decode_signed(opened.plaintext(), dparams, ec, why);
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_NESTED_IPP_DEFINITIONS
#endif
