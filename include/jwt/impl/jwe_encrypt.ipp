// jwt/impl/jwe_encrypt.ipp - jwt::encrypt (declared and documented in
// jwt/jwe.hpp): its settings record, filled from the named parameters, and
// its steps: the content key and the key management's header members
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
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/key.hpp>
#include <jwt/parameter_holders.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// jwe_encrypt_params: the settings of one encrypt call, made from its
/// holders; each holder has its own `take`.
struct jwe_encrypt_params {
  /// The "alg" (params::key_management). Default unknown: refused.
  key_management alg = key_management::unknown;
  /// The "enc" (params::content_encryption). Default unknown: refused.
  content_encryption enc = content_encryption::unknown;
  /// The recipient's key (params::key). Default empty: KeyNotFoundErr.
  jwt::key key;
  /// The members of params::headers in the holder's order; a repeated name
  /// keeps its place and takes the later value.
  std::vector<std::pair<std::string, nlohmann::json>> headers;
  /// ECDH-ES party information (params::apu, params::apv). Default none.
  std::string apu;
  std::string apv;
  bool has_apu = false;
  bool has_apv = false;
  /// PBES2's "p2c" (params::pbes2_count). Default 10,000.
  std::uint32_t pbes2_count = 10000;
  /// The compressor of params::zip. Default null: not compressed.
  bool (*deflate)(string_view, std::string&) = nullptr;
  /// The known-answer inputs; empty (not given) by default.
  std::string fixed_cek;
  std::string fixed_iv;
  std::string fixed_p2s;
  std::string fixed_kw_iv;
  jwt::key fixed_epk;

  void take(params::detail::key_management_param h) noexcept { alg = h.get(); }
  void take(params::detail::content_encryption_param h) noexcept { enc = h.get(); }
  void take(holders::key_param h) { key = std::move(h).get(); }
  template <typename M>
  void take(holders::headers_param<M> h) {
    if constexpr (std::is_same<M, nlohmann::json>::value) {
      if (h.get().is_object()) {
        for (const auto& member : h.get().items()) {
          add_header(member.key(), member.value());
        }
      }
    } else {
      for (const auto& elem : h.get()) {
        add_header(std::string(elem.first), nlohmann::json(elem.second));
      }
    }
  }
  void take(params::detail::apu_param h) {
    apu = std::move(h).get();
    has_apu = true;
  }
  void take(params::detail::apv_param h) {
    apv = std::move(h).get();
    has_apv = true;
  }
  void take(params::detail::pbes2_count_param h) noexcept { pbes2_count = h.get(); }
  void take(params::detail::zip_param h) noexcept { deflate = h.deflate; }
  void take(params::detail::fixed_content_key_param h) { fixed_cek = std::move(h).get(); }
  void take(params::detail::fixed_iv_param h) { fixed_iv = std::move(h).get(); }
  void take(params::detail::fixed_pbes2_salt_param h) { fixed_p2s = std::move(h).get(); }
  void take(params::detail::fixed_key_wrap_iv_param h) { fixed_kw_iv = std::move(h).get(); }
  void take(params::detail::fixed_ephemeral_key_param h) { fixed_epk = h.get(); }
  /// Any other holder fails to compile.
  template <typename H>
  void take(H&&) {
    static_assert(always_false<H>::value,
                  "encrypt takes params::key_management, params::content_encryption, "
                  "params::key, params::headers, params::apu, params::apv, "
                  "params::pbes2_count, params::zip and the params::fixed_* inputs only");
  }

 private:
  void add_header(const std::string& name, const nlohmann::json& value) {
    for (auto& member : headers) {
      if (member.first == name) {
        member.second = value;
        return;
      }
    }
    headers.emplace_back(name, value);
  }
};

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
