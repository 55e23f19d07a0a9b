// jwt/impl/jwe_parameters.ipp - definitions of the named parameters of
// encrypted tokens (jwt/jwe_parameters.hpp).
#ifndef JWT_IMPL_JWE_PARAMETERS_IPP
#define JWT_IMPL_JWE_PARAMETERS_IPP

#include <jwt/config.hpp>

#endif // JWT_IMPL_JWE_PARAMETERS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_PARAMETERS_IPP_DEFINITIONS
#define JWT_IMPL_JWE_PARAMETERS_IPP_DEFINITIONS

namespace jwt {
namespace params {

JWT_DECL detail::key_management_param key_management(string_view name) noexcept {
  return detail::key_management_param(::jwt::key_management_from_str(name));
}

JWT_DECL detail::key_management_param key_management(::jwt::key_management alg) noexcept {
  return detail::key_management_param(alg);
}

JWT_DECL detail::content_encryption_param content_encryption(string_view name) noexcept {
  return detail::content_encryption_param(::jwt::content_encryption_from_str(name));
}

JWT_DECL detail::content_encryption_param
content_encryption(::jwt::content_encryption enc) noexcept {
  return detail::content_encryption_param(enc);
}

JWT_DECL detail::apu_param apu(string_view bytes) {
  return detail::apu_param(bytes.to_string());
}

JWT_DECL detail::apv_param apv(string_view bytes) {
  return detail::apv_param(bytes.to_string());
}

JWT_DECL detail::pbes2_count_param pbes2_count(std::uint32_t count) noexcept {
  return detail::pbes2_count_param(count);
}

JWT_DECL detail::fixed_content_key_param fixed_content_key(string_view bytes) {
  return detail::fixed_content_key_param(bytes.to_string());
}

JWT_DECL detail::fixed_iv_param fixed_iv(string_view bytes) {
  return detail::fixed_iv_param(bytes.to_string());
}

JWT_DECL detail::fixed_ephemeral_key_param fixed_ephemeral_key(const ::jwt::key& k) noexcept {
  return detail::fixed_ephemeral_key_param(k);
}

JWT_DECL detail::fixed_pbes2_salt_param fixed_pbes2_salt(string_view bytes) {
  return detail::fixed_pbes2_salt_param(bytes.to_string());
}

JWT_DECL detail::fixed_key_wrap_iv_param fixed_key_wrap_iv(string_view bytes) {
  return detail::fixed_key_wrap_iv_param(bytes.to_string());
}

JWT_DECL detail::key_managements_param
key_managements(const std::initializer_list<string_view>& names) noexcept {
  return detail::key_managements_param(detail::jwe_alg_bits(names));
}

JWT_DECL detail::content_encryptions_param
content_encryptions(const std::initializer_list<string_view>& names) noexcept {
  return detail::content_encryptions_param(detail::jwe_enc_bits(names));
}

JWT_DECL detail::max_pbes2_count_param max_pbes2_count(std::uint32_t count) noexcept {
  return detail::max_pbes2_count_param(count);
}

JWT_DECL detail::decryption_key_param decryption_key(const ::jwt::key& k) noexcept {
  return detail::decryption_key_param(k);
}

JWT_DECL detail::decryption_keys_param decryption_keys(const ::jwt::key_set& set) noexcept {
  return detail::decryption_keys_param(set);
}

} // namespace params
} // namespace jwt

#endif // JWT_IMPL_JWE_PARAMETERS_IPP_DEFINITIONS
#endif
