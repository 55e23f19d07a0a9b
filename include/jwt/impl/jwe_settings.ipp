// jwt/impl/jwe_settings.ipp - the settings records of jwt::encrypt and
// jwt::decrypt (and of the JSON forms'), filled from the named parameters:
// each holder has its own `take`, a later holder of a kind replacing an
// earlier one, and any other holder fails to compile.
#ifndef JWT_IMPL_JWE_SETTINGS_IPP
#define JWT_IMPL_JWE_SETTINGS_IPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/header.hpp>
#include <jwt/impl/decode_params.ipp>
#include <jwt/jwe_algorithm.hpp>
#include <jwt/jwe_parameters.hpp>
#include <jwt/jwk.hpp>
#include <jwt/jwks_cache.hpp>
#include <jwt/key.hpp>
#include <jwt/limits.hpp>
#include <jwt/parameter_holders.hpp>
#include <jwt/string_view.hpp>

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

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_SETTINGS_IPP
