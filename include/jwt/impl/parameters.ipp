// jwt/impl/parameters.ipp - definitions of the named-parameter functions.
#ifndef JWT_IMPL_PARAMETERS_IPP
#define JWT_IMPL_PARAMETERS_IPP

#include <limits>

#include <jwt/config.hpp>

namespace jwt {
namespace params {

template <typename MappingConcept>
detail::payload_param<std::decay_t<MappingConcept>> payload(MappingConcept&& mc) {
  using container = std::decay_t<MappingConcept>;
  return detail::payload_param<container>(container(std::forward<MappingConcept>(mc)));
}

template <typename Rep, typename Period>
detail::leeway_param leeway(const std::chrono::duration<Rep, Period>& d) noexcept {
  return detail::leeway_param(
      static_cast<std::uint32_t>(detail::to_whole_seconds(d, std::int64_t{0xffffffff})));
}

template <typename SequenceConcept>
detail::algorithms_param<std::decay_t<SequenceConcept>> algorithms(SequenceConcept&& seq) {
  using container = std::decay_t<SequenceConcept>;
  return detail::algorithms_param<container>(container(std::forward<SequenceConcept>(seq)));
}

namespace detail {

template <typename SequenceConcept>
std::vector<std::string> copy_texts(const SequenceConcept& values) {
  std::vector<std::string> v;
  for (const auto& value : values) {
    const string_view text(value);
    v.emplace_back(text.data(), text.length());
  }
  return v;
}

} // namespace detail

template <typename SequenceConcept>
detail::issuers_param issuers(const SequenceConcept& values) {
  return detail::issuers_param(detail::copy_texts(values));
}

template <typename SequenceConcept>
detail::audiences_param audiences(const SequenceConcept& values) {
  return detail::audiences_param(detail::copy_texts(values));
}

template <typename SequenceConcept>
detail::require_param require(const SequenceConcept& names) {
  return detail::require_param(detail::copy_texts(names));
}

template <typename Rep, typename Period>
detail::iat_param max_age(const std::chrono::duration<Rep, Period>& age) noexcept {
  return detail::iat_param(true, true,
                           detail::to_whole_seconds(age, std::numeric_limits<std::int64_t>::max()));
}

template <typename SequenceConcept, typename>
detail::typ_param typ(const SequenceConcept& types) {
  std::vector<std::string> v;
  for (const auto& t : types) {
    v.push_back(string_view(t).to_string());
  }
  return detail::typ_param(std::move(v));
}

} // namespace params
} // namespace jwt

#endif // JWT_IMPL_PARAMETERS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_PARAMETERS_IPP_DEFINITIONS
#define JWT_IMPL_PARAMETERS_IPP_DEFINITIONS

namespace jwt {
namespace params {

JWT_DECL detail::payload_param<std::unordered_map<std::string, std::string>>
payload(const std::initializer_list<std::pair<string_view, string_view>>& kargs) {
  std::unordered_map<std::string, std::string> m;
  for (const auto& elem : kargs) {
    m.emplace(elem.first.to_string(), elem.second.to_string());
  }
  return detail::payload_param<std::unordered_map<std::string, std::string>>(std::move(m));
}

JWT_DECL detail::secret_param secret(string_view sv) noexcept {
  return detail::secret_param(sv);
}

JWT_DECL detail::key_param key(const ::jwt::key& k) noexcept {
  return detail::key_param(k);
}

JWT_DECL detail::keys_param keys(const ::jwt::key_set& set) noexcept {
  return detail::keys_param(set);
}

JWT_DECL detail::cache_param keys(::jwt::jwks_cache& cache) noexcept {
  return detail::cache_param(cache);
}

JWT_DECL detail::key_resolver_param
key_resolver(std::function<::jwt::key(const ::jwt::jwt_header& header)> f) {
  return detail::key_resolver_param(std::move(f));
}

JWT_DECL detail::algorithm_param algorithm(string_view name) noexcept {
  return detail::algorithm_param(name);
}

JWT_DECL detail::algorithm_param algorithm(::jwt::algorithm alg) noexcept {
  return detail::algorithm_param(alg);
}

JWT_DECL detail::headers_param<std::map<std::string, std::string>>
headers(const std::initializer_list<std::pair<string_view, string_view>>& kargs) {
  std::map<std::string, std::string> m;
  for (const auto& elem : kargs) {
    m.emplace(elem.first.to_string(), elem.second.to_string());
  }
  return detail::headers_param<std::map<std::string, std::string>>(std::move(m));
}

JWT_DECL detail::headers_param<nlohmann::json> headers(nlohmann::json members) {
  return detail::headers_param<nlohmann::json>(std::move(members));
}

JWT_DECL detail::verify_param verify(bool v) noexcept {
  return detail::verify_param(v);
}

JWT_DECL detail::leeway_param leeway(std::uint32_t l) noexcept {
  return detail::leeway_param(l);
}

JWT_DECL detail::algorithms_param<std::vector<std::string>>
algorithms(const std::initializer_list<string_view>& names) {
  std::vector<std::string> v;
  v.reserve(names.size());
  for (const auto& name : names) {
    v.push_back(name.to_string());
  }
  return detail::algorithms_param<std::vector<std::string>>(std::move(v));
}

JWT_DECL detail::audience_param aud(string_view aud) {
  return detail::audience_param(aud.to_string());
}

JWT_DECL detail::issuer_param issuer(string_view iss) {
  return detail::issuer_param(iss.to_string());
}

JWT_DECL detail::issuers_param issuers(const std::initializer_list<string_view>& values) {
  return detail::issuers_param(detail::copy_texts(values));
}

JWT_DECL detail::audiences_param audiences(const std::initializer_list<string_view>& values) {
  return detail::audiences_param(detail::copy_texts(values));
}

JWT_DECL detail::strict_aud_param strict_aud(bool v) noexcept {
  return detail::strict_aud_param(v);
}

JWT_DECL detail::subject_param sub(string_view sub) {
  return detail::subject_param(sub.to_string());
}

JWT_DECL detail::require_param require(const std::initializer_list<string_view>& names) {
  return detail::require_param(detail::copy_texts(names));
}

JWT_DECL detail::iat_param check_iat(bool v) noexcept {
  return detail::iat_param(v, false, 0);
}

JWT_DECL detail::now_param now(std::chrono::system_clock::time_point tp) noexcept {
  return detail::now_param(tp);
}

JWT_DECL detail::clock_param
clock(std::function<std::chrono::system_clock::time_point()> f) noexcept {
  return detail::clock_param(std::move(f));
}

JWT_DECL detail::max_size_param max_size(std::size_t bytes) noexcept {
  return detail::max_size_param(bytes);
}

JWT_DECL detail::nbf_param nbf(const std::chrono::system_clock::time_point tp) noexcept {
  return detail::nbf_param(tp);
}

JWT_DECL detail::nbf_param nbf(std::uint64_t epoch) noexcept {
  return detail::nbf_param(epoch);
}

JWT_DECL detail::typ_optional_param typ_optional(bool optional) noexcept {
  return detail::typ_optional_param(optional);
}

JWT_DECL detail::typ_param typ(const std::initializer_list<string_view>& types) {
  std::vector<std::string> v;
  v.reserve(types.size());
  for (const auto& t : types) {
    v.push_back(t.to_string());
  }
  return detail::typ_param(std::move(v));
}

JWT_DECL detail::detached_param detached(bool v) noexcept {
  return detail::detached_param(v);
}

JWT_DECL detail::b64_param b64(bool v) noexcept {
  return detail::b64_param(v);
}

JWT_DECL detail::detached_payload_param detached_payload(string_view bytes) noexcept {
  return detail::detached_payload_param(bytes);
}

JWT_DECL detail::signer_param signer(const ::jwt::signer& s) {
  return detail::signer_param(s);
}

JWT_DECL detail::verify_with_param verify_with(const ::jwt::key& public_key) noexcept {
  return detail::verify_with_param(public_key);
}

} // namespace params
} // namespace jwt

#endif // JWT_IMPL_PARAMETERS_IPP_DEFINITIONS
#endif
