// jwt/impl/jwe_decrypt.ipp - jwt::decrypt (declared and documented in
// jwt/jwe.hpp): its settings record, filled from the named parameters, and
// the steps of the compact form over the shared ones of impl/jwe_header.ipp
// (reading and admitting the header) and impl/jwe_key_management.ipp (the
// key and the content key).
#ifndef JWT_IMPL_JWE_DECRYPT_IPP
#define JWT_IMPL_JWE_DECRYPT_IPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_error.hpp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/jwk.hpp>
#include <jwt/jwks_cache.hpp>
#include <jwt/key.hpp>
#include <jwt/limits.hpp>
#include <jwt/parameter_holders.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
class jwe;
namespace detail {

/// jwe_default_algs is the allow-list without params::key_managements:
/// every key management algorithm but PBES2, which a caller must list.
constexpr std::uint32_t jwe_default_algs() noexcept {
  std::uint32_t bits = 0;
  for (const key_management_info& row : key_management_algorithms()) {
    if (row.family != key_management_family::pbes2) {
      bits |= params::detail::jwe_alg_bit(row.alg);
    }
  }
  return bits;
}

/// jwe_all_encs is the allow-list without params::content_encryptions.
constexpr std::uint32_t jwe_all_encs() noexcept {
  std::uint32_t bits = 0;
  for (const content_encryption_info& row : content_encryption_algorithms()) {
    bits |= params::detail::jwe_enc_bit(row.enc);
  }
  return bits;
}

/// jwe_decrypt_params: the settings of one decrypt call (and of the JSON
/// forms' decrypt_json), made from its holders.
struct jwe_decrypt_params {
  /// The allowed "alg" values (params::key_managements). Default: all but PBES2.
  std::uint32_t algs = jwe_default_algs();
  /// The allowed "enc" values (params::content_encryptions). Default: all.
  std::uint32_t encs = jwe_all_encs();
  /// The bounds (params::limits, params::max_size). Default limits::defaults().
  jwt::limits bounds = jwt::limits::defaults();
  /// The largest "p2c" (params::max_pbes2_count). Default 10,000.
  std::uint32_t max_pbes2_count = 10000;
  /// The inflater of params::allow_zip. Default null: "zip" refused.
  params::detail::allow_zip_param zip{0, nullptr};
  /// Some key source was given. Default false: KeyNotPresent.
  bool has_key_source = false;
  /// The key of params::key. Default empty.
  jwt::key key;
  /// How the key is chosen by the header. Default none: params::key's.
  enum class selection { none, set, cache, resolver } select = selection::none;
  /// The key set of params::keys(set).
  jwt::key_set set;
  /// The cache of params::keys(cache).
  jwks_cache* cache = nullptr;
  /// The function of params::key_resolver.
  std::function<jwt::key(const jwt_header&)> resolver;

  void take(params::detail::key_managements_param h) noexcept { algs = h.get(); }
  void take(params::detail::content_encryptions_param h) noexcept { encs = h.get(); }
  void take(holders::max_size_param h) noexcept { bounds.token_bytes = h.get(); }
  void take(params::detail::limits_param h) noexcept { bounds = h.get(); }
  void take(params::detail::max_pbes2_count_param h) noexcept { max_pbes2_count = h.get(); }
  void take(params::detail::allow_zip_param h) noexcept { zip = h; }
  void take(holders::key_param h) {
    key_source(selection::none);
    key = std::move(h).get();
    has_key_source = !key.empty();
  }
  void take(holders::keys_param h) {
    key_source(selection::set);
    set = h.get();
  }
  void take(holders::cache_param h) {
    key_source(selection::cache);
    cache = h.get();
  }
  void take(holders::key_resolver_param h) {
    key_source(selection::resolver);
    resolver = h.get();
  }
  /// Any other holder fails to compile.
  template <typename H>
  void take(H&&) {
    static_assert(always_false<H>::value,
                  "decrypt takes params::key, params::keys, params::key_resolver, "
                  "params::key_managements, params::content_encryptions, params::max_size, "
                  "params::limits, params::max_pbes2_count and params::allow_zip only");
  }

 private:
  void key_source(selection how) {
    key = jwt::key();
    set = jwt::key_set();
    cache = nullptr;
    resolver = nullptr;
    has_key_source = true;
    select = how;
  }
};

/// decrypt_with is decrypt over its settings: `out` holds the opened token
/// when `ec` is clear (and nothing of the plaintext otherwise).
JWT_DECL void decrypt_with(string_view token, const jwe_decrypt_params& settings, jwe& out,
                           std::error_code& ec);

} // namespace detail

template <typename... Params>
jwe decrypt(string_view token, std::error_code& ec, Params&&... params) {
  detail::jwe_decrypt_params settings;
  (settings.take(std::forward<Params>(params)), ...);
  jwe out;
  detail::decrypt_with(token, settings, out, ec);
  return out;
}

template <typename... Params>
jwe decrypt(string_view token, Params&&... params) {
  std::error_code ec;
  jwe out = decrypt(token, ec, std::forward<Params>(params)...);
  detail::throw_error<DecryptionError>(ec);
  return out;
}

} // namespace jwt

#endif // JWT_IMPL_JWE_DECRYPT_IPP
