// jwt/impl/key_set.ipp - definitions of jwt::key_set.
//
// Reading a set scans each entry's "kty", "kid" and member names and keeps
// the entry's JSON; the key itself (from_jwk, with its arithmetic) is made
// the first time a look-up needs the entry, under the entry's once_flag, so
// that concurrent look-ups read it once and all see the same key.
#ifndef JWT_IMPL_KEY_SET_IPP
#define JWT_IMPL_KEY_SET_IPP

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <jwt/config.hpp>

#endif // JWT_IMPL_KEY_SET_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_SET_IPP_DEFINITIONS
#define JWT_IMPL_KEY_SET_IPP_DEFINITIONS

namespace jwt {

namespace detail {

/// serves_set tells whether a key of a set serves a look-up: it verifies
/// some signing algorithm, or encrypts or decrypts with some key management
/// algorithm.
JWT_DECL bool serves_set(const key& k) noexcept {
  for (const algorithm_info& row : signing_algorithms()) {
    if (k.can_verify(row.alg)) {
      return true;
    }
  }
  for (const key_management_info& row : key_management_algorithms()) {
    if (k.can_encrypt(row.alg) || k.can_decrypt(row.alg)) {
      return true;
    }
  }
  return false;
}

} // namespace detail

/// The entries of a set, each read on first use, and their indices by kid.
struct key_set::data {
  struct entry {
    std::string kid;
    bool has_kid = false;
    /// Why the scan refused the entry (never read then), clear otherwise.
    std::error_code refused;
    /// The entry's JSON until it is read.
    mutable nlohmann::json jwk;
    mutable std::once_flag once;
    /// The key once read: empty with `reason` set when the entry gives none.
    mutable key k;
    mutable std::error_code reason;
  };

  explicit data(std::size_t n) : entries(n) {}

  /// read makes the entry's key if it is not made yet; throws only
  /// MemoryAllocationException and std::bad_alloc (the entry is then read
  /// again by the next call).
  const entry& read(std::size_t i) const {
    const entry& e = entries[i];
    std::call_once(e.once, [&e] {
      if (e.refused) {
        e.reason = e.refused;
        return;
      }
      std::error_code ec;
      key k = key::from_jwk(e.jwk, ec);
      if (!ec && !detail::serves_set(k)) {
        ec = KeyErrc::OperationNotPermitted;
      }
      if (ec) {
        e.reason = ec;
      } else {
        e.k = std::move(k);
      }
      e.jwk = nlohmann::json();
    });
    return e;
  }

  /// read_all reads every entry and lists the keys, once.
  void read_all() const {
    std::call_once(all_once, [this] {
      std::vector<key> found;
      std::size_t skips = 0;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const entry& e = read(i);
        if (e.k.empty()) {
          ++skips;
        } else {
          found.push_back(e.k);
        }
      }
      keys = std::move(found);
      skipped = skips;
    });
  }

  /// kid_range gives the positions in by_kid of the entries with kid `kid`.
  std::pair<std::size_t, std::size_t> kid_range(string_view kid) const noexcept {
    const std::string_view wanted(kid.data(), kid.length());
    const auto less = [this](std::size_t i, std::string_view v) {
      return std::string_view(entries[i].kid) < v;
    };
    const auto first = std::lower_bound(by_kid.begin(), by_kid.end(), wanted, less);
    auto last = first;
    while (last != by_kid.end() && std::string_view(entries[*last].kid) == wanted) {
      ++last;
    }
    return {static_cast<std::size_t>(first - by_kid.begin()),
            static_cast<std::size_t>(last - by_kid.begin())};
  }

  std::vector<entry> entries;
  std::vector<std::size_t> by_kid;
  mutable std::once_flag all_once;
  mutable std::vector<key> keys;
  mutable std::size_t skipped = 0;
};

namespace detail {

/// jwks_scan is what the scan of the entries found across the set.
struct jwks_scan {
  bool secret = false;     // an "oct" entry
  bool asymmetric = false; // an RSA, EC or OKP entry
  std::error_code whole;   // a refusal of the whole set
};

/// scan_jwks_entry takes the set's entry `value` into `e`: its kid, and what
/// the scan refuses without reading the key.
JWT_DECL void scan_jwks_entry(nlohmann::json& value, key_set::read_options opts, jwks_scan& scan,
                              std::string& kid, bool& has_kid, std::error_code& refused,
                              nlohmann::json& jwk) {
  if (!value.is_object()) {
    refused = KeyErrc::MalformedJwk;
    return;
  }
  const auto kid_it = value.find("kid");
  if (kid_it != value.end() && kid_it->is_string()) {
    has_kid = true;
    kid = kid_it->get<std::string>();
  }
  const auto kty_it = value.find("kty");
  const std::string* kty = kty_it == value.end() ? nullptr : kty_it->get_ptr<const std::string*>();
  if (kty != nullptr && *kty == "oct") {
    scan.secret = true;
    if (opts.public_only && !scan.whole) {
      scan.whole = KeyErrc::SecretKeyInSet;
    }
    if (!opts.allow_secrets) {
      refused = KeyErrc::SecretKeyInSet;
    }
  } else {
    scan.asymmetric =
        scan.asymmetric || (kty != nullptr && (*kty == "RSA" || *kty == "EC" || *kty == "OKP"));
    for (const char* name : {"d", "p", "q", "dp", "dq", "qi", "oth"}) {
      if (value.find(name) != value.end()) {
        refused = KeyErrc::PrivateKeyInSet;
      }
    }
    if (refused && opts.public_only && !scan.whole) {
      scan.whole = refused;
    }
    if (refused == KeyErrc::PrivateKeyInSet && opts.allow_private && !opts.public_only) {
      refused.clear();
    }
  }
  if (!refused) {
    jwk = std::move(value);
  }
}

} // namespace detail

JWT_DECL key_set key_set::from_jwks(string_view text, std::error_code& ec) {
  return from_jwks(text, ec, read_options());
}

JWT_DECL key_set key_set::from_jwks(string_view text, std::error_code& ec,
                                    const read_options& opts) {
  nlohmann::json jwks;
  if (!detail::parse_jwk_json(text, jwks)) {
    ec = KeyErrc::MalformedJwk;
    return key_set();
  }
  const auto it = jwks.is_object() ? jwks.find("keys") : jwks.end();
  if (it == jwks.end() || !it->is_array()) {
    ec = KeyErrc::MalformedJwk;
    return key_set();
  }
  return from_entries(std::move(*it), ec, opts);
}

JWT_DECL key_set key_set::from_value(const nlohmann::json& jwks, std::error_code& ec,
                                     const read_options& opts) {
  const auto it = jwks.is_object() ? jwks.find("keys") : jwks.end();
  if (it == jwks.end() || !it->is_array()) {
    ec = KeyErrc::MalformedJwk;
    return key_set();
  }
  if (it->size() > max_keys) {
    ec = KeyErrc::TooManyKeys;
    return key_set();
  }
  return from_entries(nlohmann::json(*it), ec, opts);
}

JWT_DECL key_set key_set::from_entries(nlohmann::json&& list, std::error_code& ec,
                                       const read_options& opts) {
  ec.clear();
  if (list.size() > max_keys) {
    ec = KeyErrc::TooManyKeys;
    return key_set();
  }
  auto d = std::make_shared<data>(list.size());
  detail::jwks_scan scan;
  for (std::size_t i = 0; i < list.size(); ++i) {
    data::entry& e = d->entries[i];
    detail::scan_jwks_entry(list[i], opts, scan, e.kid, e.has_kid, e.refused, e.jwk);
    if (e.has_kid) {
      d->by_kid.push_back(i);
    }
  }
  if (!scan.whole && scan.secret && scan.asymmetric) {
    scan.whole = KeyErrc::MixedKeySet;
  }
  if (scan.whole) {
    ec = scan.whole;
    return key_set();
  }
  // Stable: entries with the same kid stay in the order of the set.
  std::stable_sort(d->by_kid.begin(), d->by_kid.end(), [&d](std::size_t a, std::size_t b) {
    return d->entries[a].kid < d->entries[b].kid;
  });
  key_set set;
  set.data_ = std::move(d);
  return set;
}

JWT_DECL const key* key_set::find(string_view kid, algorithm alg) const noexcept {
  std::error_code ec;
  return find(kid, alg, ec);
}

template <typename Fits>
const key* key_set::find_fitting(string_view kid, std::error_code& ec, Fits fits) const noexcept {
  ec.clear();
  const bool with_kid = kid.data() != nullptr;
  try {
    if (data_ && with_kid) {
      const auto range = data_->kid_range(kid);
      if (range.second - range.first > 1) {
        ec = KeyErrc::AmbiguousKid;
        return nullptr;
      }
      if (range.second > range.first) {
        const key& k = data_->read(data_->by_kid[range.first]).k;
        if (!k.empty()) {
          if (fits(k)) {
            return &k;
          }
          ec = KeyErrc::KidAlgorithmMismatch;
          return nullptr;
        }
      }
    } else if (data_) {
      const key* found = nullptr;
      for (std::size_t i = 0; i < data_->entries.size(); ++i) {
        const key& k = data_->read(i).k;
        if (!fits(k)) {
          continue;
        }
        if (found != nullptr) {
          ec = KeyErrc::AmbiguousKey;
          return nullptr;
        }
        found = &k;
      }
      if (found != nullptr) {
        return found;
      }
    }
  } catch (...) {
    // from_jwk throws only when memory runs out.
    ec = std::make_error_code(std::errc::not_enough_memory);
    return nullptr;
  }
  ec = with_kid ? KeyErrc::KidNotFound : KeyErrc::NoKeyForAlgorithm;
  return nullptr;
}

JWT_DECL const key* key_set::find(string_view kid, algorithm alg,
                                  std::error_code& ec) const noexcept {
  return find_fitting(kid, ec, [alg](const key& k) { return k.can_verify(alg); });
}

JWT_DECL const key* key_set::find(string_view kid, key_management alg) const noexcept {
  std::error_code ec;
  return find(kid, alg, ec);
}

JWT_DECL const key* key_set::find(string_view kid, key_management alg,
                                  std::error_code& ec) const noexcept {
  return find_fitting(kid, ec, [alg](const key& k) { return k.can_decrypt(alg); });
}

JWT_DECL std::error_code key_set::skip_reason(string_view kid) const {
  if (!data_ || kid.data() == nullptr) {
    return {};
  }
  const auto range = data_->kid_range(kid);
  for (std::size_t at = range.first; at < range.second; ++at) {
    const data::entry& e = data_->read(data_->by_kid[at]);
    if (e.reason) {
      return e.reason;
    }
  }
  return {};
}

JWT_DECL std::size_t key_set::size() const {
  return keys().size();
}

JWT_DECL std::size_t key_set::skipped() const {
  if (!data_) {
    return 0;
  }
  data_->read_all();
  return data_->skipped;
}

JWT_DECL const std::vector<key>& key_set::keys() const {
  static const std::vector<key> none;
  if (!data_) {
    return none;
  }
  data_->read_all();
  return data_->keys;
}

JWT_DECL nlohmann::json key_set::to_jwks() const {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; data_ && i < data_->entries.size(); ++i) {
    const data::entry& e = data_->read(i);
    if (e.k.empty() || e.k.kind() == key_kind::secret) {
      continue;
    }
    nlohmann::json jwk = e.k.to_jwk();
    if (jwk.is_null()) {
      continue;
    }
    if (e.has_kid) {
      jwk["kid"] = e.kid;
    }
    list.push_back(std::move(jwk));
  }
  return nlohmann::json{{"keys", std::move(list)}};
}

} // namespace jwt

#endif // JWT_IMPL_KEY_SET_IPP_DEFINITIONS
#endif
