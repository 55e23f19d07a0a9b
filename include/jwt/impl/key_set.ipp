// jwt/impl/key_set.ipp - definitions of jwt::key_set.
#ifndef JWT_IMPL_KEY_SET_IPP
#define JWT_IMPL_KEY_SET_IPP

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <jwt/config.hpp>

#endif // JWT_IMPL_KEY_SET_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_SET_IPP_DEFINITIONS
#define JWT_IMPL_KEY_SET_IPP_DEFINITIONS

namespace jwt {

JWT_DECL key_set key_set::from_jwks(string_view text, std::error_code& ec) {
  nlohmann::json jwks;
  if (!detail::parse_jwk_json(text, jwks)) {
    ec = KeyErrc::MalformedJwk;
    return key_set();
  }
  return from_value(jwks, ec);
}

JWT_DECL key_set key_set::from_value(const nlohmann::json& jwks, std::error_code& ec) {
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
  auto d = std::make_shared<data>();
  std::vector<key>& keys = d->keys;
  keys.reserve(it->size());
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
    keys.push_back(std::move(k));
  }
  d->by_kid.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    d->by_kid[i] = i;
  }
  // Stable: keys with the same kid stay in the order of the set.
  std::stable_sort(d->by_kid.begin(), d->by_kid.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a].kid() < keys[b].kid(); });
  set.data_ = std::move(d);
  return set;
}

JWT_DECL const key* key_set::find(string_view kid, algorithm alg) const noexcept {
  std::error_code ec;
  return find(kid, alg, ec);
}

JWT_DECL const key* key_set::find(string_view kid, algorithm alg,
                                  std::error_code& ec) const noexcept {
  ec.clear();
  const key* found = nullptr;
  const bool with_kid = kid.length() != 0;
  // consider takes a candidate; false once a second one fits (ambiguous).
  const auto consider = [&](const key& k) {
    if (!k.can_verify(alg)) {
      return true;
    }
    if (found != nullptr) {
      ec = with_kid ? KeyErrc::AmbiguousKid : KeyErrc::AmbiguousKey;
      return false;
    }
    found = &k;
    return true;
  };
  if (data_ && with_kid) {
    // The keys carrying `kid`: a binary search over the indices sorted by kid.
    const std::string_view wanted(kid.data(), kid.length());
    const std::vector<key>& keys = data_->keys;
    auto at = std::lower_bound(
        data_->by_kid.begin(), data_->by_kid.end(), wanted,
        [&keys](std::size_t i, std::string_view v) { return std::string_view(keys[i].kid()) < v; });
    for (; at != data_->by_kid.end() && std::string_view(keys[*at].kid()) == wanted; ++at) {
      if (!consider(keys[*at])) {
        return nullptr;
      }
    }
  } else if (data_) {
    for (const key& k : data_->keys) {
      if (!consider(k)) {
        return nullptr;
      }
    }
  }
  if (found == nullptr) {
    ec = with_kid ? KeyErrc::KidNotFound : KeyErrc::NoKeyForAlgorithm;
  }
  return found;
}

JWT_DECL const std::vector<key>& key_set::keys() const noexcept {
  static const std::vector<key> none;
  return data_ ? data_->keys : none;
}

} // namespace jwt

#endif // JWT_IMPL_KEY_SET_IPP_DEFINITIONS
#endif
