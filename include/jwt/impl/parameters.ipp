// jwt/impl/parameters.ipp - inline definitions of the named-parameter functions.
#ifndef JWT_IMPL_PARAMETERS_IPP
#define JWT_IMPL_PARAMETERS_IPP

namespace jwt {
namespace params {

inline detail::payload_param<std::unordered_map<std::string, std::string>>
payload(const std::initializer_list<std::pair<string_view, string_view>>& kargs) {
  std::unordered_map<std::string, std::string> m;
  for (const auto& elem : kargs) {
    m.emplace(elem.first.to_string(), elem.second.to_string());
  }
  return detail::payload_param<std::unordered_map<std::string, std::string>>(std::move(m));
}

template <typename MappingConcept>
detail::payload_param<std::decay_t<MappingConcept>> payload(MappingConcept&& mc) {
  using container = std::decay_t<MappingConcept>;
  return detail::payload_param<container>(container(std::forward<MappingConcept>(mc)));
}

inline detail::secret_param secret(string_view sv) noexcept {
  return detail::secret_param(sv);
}

inline detail::key_param key(const ::jwt::key& k) noexcept {
  return detail::key_param(k);
}

inline detail::keys_param keys(const ::jwt::key_set& set) noexcept {
  return detail::keys_param(set);
}

inline detail::cache_param keys(::jwt::jwks_cache& cache) noexcept {
  return detail::cache_param(cache);
}

inline detail::key_resolver_param
key_resolver(std::function<::jwt::key(const ::jwt::jwt_header& header)> f) {
  return detail::key_resolver_param(std::move(f));
}

inline detail::algorithm_param algorithm(string_view name) noexcept {
  return detail::algorithm_param(name);
}

inline detail::algorithm_param algorithm(::jwt::algorithm alg) noexcept {
  return detail::algorithm_param(alg);
}

inline detail::headers_param<std::map<std::string, std::string>>
headers(const std::initializer_list<std::pair<string_view, string_view>>& kargs) {
  std::map<std::string, std::string> m;
  for (const auto& elem : kargs) {
    m.emplace(elem.first.to_string(), elem.second.to_string());
  }
  return detail::headers_param<std::map<std::string, std::string>>(std::move(m));
}

inline detail::headers_param<nlohmann::json> headers(nlohmann::json members) {
  return detail::headers_param<nlohmann::json>(std::move(members));
}

inline detail::verify_param verify(bool v) noexcept {
  return detail::verify_param(v);
}

inline detail::leeway_param leeway(std::uint32_t l) noexcept {
  return detail::leeway_param(l);
}

inline detail::algorithms_param<std::vector<std::string>>
algorithms(const std::initializer_list<string_view>& names) {
  std::vector<std::string> v;
  v.reserve(names.size());
  for (const auto& name : names) {
    v.push_back(name.to_string());
  }
  return detail::algorithms_param<std::vector<std::string>>(std::move(v));
}

template <typename SequenceConcept>
detail::algorithms_param<std::decay_t<SequenceConcept>> algorithms(SequenceConcept&& seq) {
  using container = std::decay_t<SequenceConcept>;
  return detail::algorithms_param<container>(container(std::forward<SequenceConcept>(seq)));
}

inline detail::audience_param aud(string_view aud) {
  return detail::audience_param(aud.to_string());
}

inline detail::issuer_param issuer(string_view iss) {
  return detail::issuer_param(iss.to_string());
}

inline detail::nbf_param nbf(const std::chrono::system_clock::time_point tp) noexcept {
  return detail::nbf_param(tp);
}

inline detail::nbf_param nbf(std::uint64_t epoch) noexcept {
  return detail::nbf_param(epoch);
}

inline detail::typ_optional_param typ_optional(bool optional) noexcept {
  return detail::typ_optional_param(optional);
}

inline detail::typ_param typ(const std::initializer_list<string_view>& types) {
  std::vector<std::string> v;
  v.reserve(types.size());
  for (const auto& t : types) {
    v.push_back(t.to_string());
  }
  return detail::typ_param(std::move(v));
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
