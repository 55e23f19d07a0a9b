// jwt/impl/key_set.ipp - inline definitions of jwt::key_set.
#ifndef JWT_IMPL_KEY_SET_IPP
#define JWT_IMPL_KEY_SET_IPP

#include <string>
#include <utility>

namespace jwt {

inline key_set key_set::from_jwks(string_view text, std::error_code& ec) {
  nlohmann::json jwks;
  if (!detail::parse_jwk_json(text, jwks)) {
    ec = KeyErrc::MalformedJwk;
    return key_set();
  }
  return from_value(jwks, ec);
}

inline key_set key_set::from_value(const nlohmann::json& jwks, std::error_code& ec) {
  ec.clear();
  const auto it = jwks.is_object() ? jwks.find("keys") : jwks.end();
  if (it == jwks.end() || !it->is_array()) {
    ec = KeyErrc::MalformedJwk;
    return key_set();
  }
  if (it->size() > max_keys) {
    ec = KeyErrc::TooManyKeys;
    return key_set();
  }
  auto keys = std::make_shared<std::vector<key>>();
  keys->reserve(it->size());
  key_set set;
  for (const auto& entry : *it) {
    std::error_code key_ec;
    key k = key::from_jwk(entry, key_ec);
    if (!key_ec && k.kind() == key_kind::private_key) {
      // The public half: the same JWK without its private members.
      nlohmann::json pub = entry;
      for (const char* name : {"d", "p", "q", "dp", "dq", "qi"}) {
        pub.erase(name);
      }
      k = key::from_jwk(pub, key_ec);
    }
    bool verifies = false;
    for (const algorithm_info& row : signing_algorithms()) {
      verifies = verifies || (!key_ec && k.can_verify(row.alg));
    }
    if (!verifies) {
      ++set.skipped_;
      continue;
    }
    keys->push_back(std::move(k));
  }
  set.keys_ = std::move(keys);
  return set;
}

inline const key* key_set::find(string_view kid, algorithm alg) const noexcept {
  std::error_code ec;
  return find(kid, alg, ec);
}

inline const key* key_set::find(string_view kid, algorithm alg,
                                std::error_code& ec) const noexcept {
  ec.clear();
  const key* found = nullptr;
  const bool with_kid = kid.length() != 0;
  if (keys_) {
    for (const key& k : *keys_) {
      if (with_kid && (k.kid().size() != kid.length() ||
                       k.kid().compare(0, std::string::npos, kid.data(), kid.length()) != 0)) {
        continue;
      }
      if (!k.can_verify(alg)) {
        continue;
      }
      if (found != nullptr) {
        ec = with_kid ? KeyErrc::AmbiguousKid : KeyErrc::AmbiguousKey;
        return nullptr;
      }
      found = &k;
    }
  }
  if (found == nullptr) {
    ec = with_kid ? KeyErrc::KidNotFound : KeyErrc::NoKeyForAlgorithm;
  }
  return found;
}

inline const std::vector<key>& key_set::keys() const noexcept {
  static const std::vector<key> none;
  return keys_ ? *keys_ : none;
}

} // namespace jwt

#endif // JWT_IMPL_KEY_SET_IPP
