// jwt/impl/jwe_encrypt.ipp - jwt::encrypt (declared and documented in
// jwt/jwe.hpp) over its settings (impl/jwe_settings.ipp), and its steps:
// the content key and the key management's header members
// (impl/jwe_key_management.ipp), the protected header in its member order
// (impl/jwe_header.ipp), the content encryption (impl/jwe_content.ipp).
#ifndef JWT_IMPL_JWE_ENCRYPT_IPP
#define JWT_IMPL_JWE_ENCRYPT_IPP

#include <cstdint>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/impl/jwe_content.ipp>
#include <jwt/impl/jwe_header.ipp>
#include <jwt/impl/jwe_key_management.ipp>
#include <jwt/impl/jwe_settings.ipp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/key.hpp>
#include <jwt/parameter_holders.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// encrypt_with is encrypt over its settings.
JWT_DECL std::string encrypt_with(string_view plaintext, const jwe_encrypt_params& settings,
                                  std::error_code& ec);

} // namespace detail

template <typename... Params>
std::string encrypt(string_view plaintext, std::error_code& ec, Params&&... params) {
  detail::jwe_encrypt_params settings;
  (settings.take(std::forward<Params>(params)), ...);
  return detail::encrypt_with(plaintext, settings, ec);
}

template <typename... Params>
std::string encrypt(string_view plaintext, Params&&... params) {
  std::error_code ec;
  std::string token = encrypt(plaintext, ec, std::forward<Params>(params)...);
  detail::throw_error<EncryptionError>(ec);
  return token;
}

} // namespace jwt

#endif // JWT_IMPL_JWE_ENCRYPT_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_ENCRYPT_IPP_DEFINITIONS
#define JWT_IMPL_JWE_ENCRYPT_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL std::string encrypt_with(string_view plaintext, const jwe_encrypt_params& settings,
                                  std::error_code& ec) {
  ec.clear();
  error_queue_guard guard;
  if (settings.alg == key_management::rsa1_5) {
    ec = JweErrc::Rsa1_5Refused;
    return {};
  }
  const key_management_info* alg = key_management_row(settings.alg);
  const content_encryption_info* enc = content_encryption_row(settings.enc);
  if (alg == nullptr || enc == nullptr) {
    ec = JweErrc::EncryptionFailed;
    return {};
  }
  secret_string cek;
  jwe_wrapped wrapped;
  ec = jwe_recipient_encrypt(*alg, *enc, settings, cek, wrapped);
  if (ec) {
    return {};
  }
  std::string compressed;
  string_view content = plaintext;
  if (settings.deflate != nullptr) {
    if (!settings.deflate(plaintext, compressed)) {
      ec = JweErrc::EncryptionFailed;
      return {};
    }
    content = compressed;
  }
  std::string header;
  std::string iv;
  if (!write_jwe_header(*alg, *enc, settings.headers, wrapped.members, settings.deflate != nullptr,
                        header) ||
      !fresh_or_fixed(settings.fixed_iv, enc->iv_bytes, iv)) {
    ec = JweErrc::EncryptionFailed;
    return {};
  }
  std::string token;
  b64url_append(token, header.data(), header.length());
  const std::size_t aad_length = token.length();
  std::string ciphertext;
  std::string tag;
  if (!content_encrypt(*enc, cek.str(), iv, string_view(token.data(), aad_length), content,
                       ciphertext, tag)) {
    ec = JweErrc::EncryptionFailed;
    return {};
  }
  wipe_string(compressed);
  token += '.';
  b64url_append(token, wrapped.encrypted_key.data(), wrapped.encrypted_key.length());
  token += '.';
  b64url_append(token, iv.data(), iv.length());
  token += '.';
  b64url_append(token, ciphertext.data(), ciphertext.length());
  token += '.';
  b64url_append(token, tag.data(), tag.length());
  return token;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_ENCRYPT_IPP_DEFINITIONS
#endif
