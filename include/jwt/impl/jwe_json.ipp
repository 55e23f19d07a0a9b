// jwt/impl/jwe_json.ipp - jwt::encrypt_json and jwt::decrypt_json (declared
// and documented in jwt/jwe_json.hpp): their settings records, which extend
// encrypt's and decrypt's, and the templates over them. The steps are in
// impl/jwe_json_encrypt.ipp and impl/jwe_json_decrypt.ipp.
#ifndef JWT_IMPL_JWE_JSON_IPP
#define JWT_IMPL_JWE_JSON_IPP

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/jwe.hpp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {

namespace detail {

/// jwe_json_encrypt_params: encrypt's settings, less the key and the
/// algorithm (each recipient has its own), with the shared unprotected
/// header, the aad and the form.
struct jwe_json_encrypt_params : jwe_encrypt_params {
  /// params::unprotected; null when not given.
  nlohmann::json unprotected;
  /// params::aad, and whether it was given (an empty aad is still written).
  bool has_aad = false;
  std::string aad;
  /// The form. Default general.
  jwe_json_form form = jwe_json_form::general;

  using jwe_encrypt_params::take;
  void take(params::detail::unprotected_param h) { unprotected = h.get(); }
  void take(params::detail::aad_param h) {
    aad = h.get();
    has_aad = true;
  }
  void take(jwe_json_form f) noexcept { form = f; }
  /// Each recipient carries its own key and key management algorithm.
  void take(holders::key_param) = delete;
  void take(params::detail::key_management_param) = delete;
};

/// encrypt_json_with is encrypt_json over its settings and the recipients.
JWT_DECL std::string encrypt_json_with(string_view plaintext,
                                       const std::vector<const jwe_recipient*>& recipients,
                                       const jwe_json_encrypt_params& settings,
                                       std::error_code& ec);

/// decrypt_json_with is decrypt_json over decrypt's settings.
JWT_DECL void decrypt_json_with(string_view text, const jwe_decrypt_params& settings, jwe& out,
                                std::error_code& ec);

} // namespace detail

template <typename Recipients, typename... Params>
std::string encrypt_json(string_view plaintext, const Recipients& recipients, std::error_code& ec,
                         Params&&... params) {
  detail::jwe_json_encrypt_params settings;
  (settings.take(std::forward<Params>(params)), ...);
  std::vector<const jwe_recipient*> list;
  for (const jwe_recipient& r : recipients) {
    if (list.size() > max_jwe_json_recipients) {
      break; // refused by the count; the rest is not looked at
    }
    list.push_back(&r);
  }
  return detail::encrypt_json_with(plaintext, list, settings, ec);
}

template <typename Recipients, typename... Params>
std::string encrypt_json(string_view plaintext, const Recipients& recipients, Params&&... params) {
  std::error_code ec;
  std::string text = encrypt_json(plaintext, recipients, ec, std::forward<Params>(params)...);
  detail::throw_error<EncryptionError>(ec);
  return text;
}

template <typename... Params>
jwe decrypt_json(string_view text, std::error_code& ec, Params&&... params) {
  detail::jwe_decrypt_params settings;
  (settings.take(std::forward<Params>(params)), ...);
  jwe out;
  detail::decrypt_json_with(text, settings, out, ec);
  return out;
}

template <typename... Params>
jwe decrypt_json(string_view text, Params&&... params) {
  std::error_code ec;
  jwe out = decrypt_json(text, ec, std::forward<Params>(params)...);
  detail::throw_error<DecryptionError>(ec);
  return out;
}

} // namespace jwt

#endif // JWT_IMPL_JWE_JSON_IPP

#include <jwt/impl/jwe_json_decrypt.ipp>
#include <jwt/impl/jwe_json_encrypt.ipp>
