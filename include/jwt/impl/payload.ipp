// jwt/impl/payload.ipp - definitions of the registered claim names and jwt_payload.
#ifndef JWT_IMPL_PAYLOAD_IPP
#define JWT_IMPL_PAYLOAD_IPP

#include <algorithm>
#include <cassert>
#include <utility>

#include <jwt/config.hpp>

namespace jwt {

template <typename T, typename>
bool jwt_payload::add_claim(string_view cname, T&& cvalue, bool overwrite) {
  static_assert(!std::is_floating_point<std::decay_t<T>>::value,
                "jwt_payload::add_claim: floating point claims are not taken directly; "
                "time claims are whole seconds (pass a nlohmann::json to store a fraction)");
  return store_claim(cname, nlohmann::json(std::forward<T>(cvalue)), overwrite);
}

template <typename Duration>
bool jwt_payload::add_claim(string_view cname,
                            const std::chrono::time_point<std::chrono::system_clock, Duration>& tp,
                            bool overwrite) {
  return store_claim(cname, nlohmann::json(detail::seconds_since_epoch(tp)), overwrite);
}

template <typename T>
bool jwt_payload::add_claim(registered_claims cname, T&& cvalue, bool overwrite) {
  return add_claim(reg_claims_to_str(cname), std::forward<T>(cvalue), overwrite);
}

namespace detail {

/// lowered_name is a name with its capital letters read as small ones,
/// compared with the JSON object's keys byte by byte (as the object orders
/// them) without making the lowered text.
struct lowered_name {
  string_view name;
};

JWT_DECL bool operator<(const std::string& key, const lowered_name& n) noexcept;

JWT_DECL bool operator<(const lowered_name& n, const std::string& key) noexcept;

} // namespace detail

template <typename T>
T jwt_payload::get_claim_value(string_view cname) const {
  member found;
  if (!locate(cname, found)) {
    // Absent: at() reports it as nlohmann::json::out_of_range (403).
    return create_json_obj().at(cname.to_string()).template get<T>();
  }
  return detail::json_value_as<T>(found->second, cname);
}

} // namespace jwt

#endif // JWT_IMPL_PAYLOAD_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_PAYLOAD_IPP_DEFINITIONS
#define JWT_IMPL_PAYLOAD_IPP_DEFINITIONS

namespace jwt {

JWT_DECL string_view reg_claims_to_str(registered_claims claim) noexcept {
  switch (claim) {
  case registered_claims::expiration:
    return "exp";
  case registered_claims::not_before:
    return "nbf";
  case registered_claims::issuer:
    return "iss";
  case registered_claims::audience:
    return "aud";
  case registered_claims::issued_at:
    return "iat";
  case registered_claims::subject:
    return "sub";
  case registered_claims::jwt_id:
    return "jti";
  }
  assert(0 && "Not a registered claim");
  return "";
}

JWT_DECL bool jwt_payload::case_compare::operator()(string_view lhs,
                                                    string_view rhs) const noexcept {
  const std::size_t n = lhs.length() < rhs.length() ? lhs.length() : rhs.length();
  const auto* l = reinterpret_cast<const unsigned char*>(lhs.data());
  const auto* r = reinterpret_cast<const unsigned char*>(rhs.data());
  for (std::size_t i = 0; i < n; ++i) {
    if (l[i] != r[i]) {
      const unsigned a = detail::ascii_lower(l[i]);
      const unsigned b = detail::ascii_lower(r[i]);
      if (a != b) {
        return a < b;
      }
    }
  }
  return lhs.length() < rhs.length();
}

JWT_DECL bool jwt_payload::add_claim(string_view cname, string_view cvalue, bool overwrite) {
  return store_claim(cname, nlohmann::json(cvalue.to_string()), overwrite);
}

namespace detail {

/// has_capital: some byte of `name` is an ASCII capital letter.
JWT_DECL bool has_capital(string_view name) noexcept {
  for (std::size_t i = 0; i < name.length(); ++i) {
    if (static_cast<unsigned char>(name[i]) - unsigned{'A'} < 26u) {
      return true;
    }
  }
  return false;
}

/// compare_lowered compares `key` with the lowered `name`: <0, 0 or >0.
JWT_DECL int compare_lowered(const std::string& key, string_view name) noexcept {
  const std::size_t n = key.length() < name.length() ? key.length() : name.length();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned k = static_cast<unsigned char>(key[i]);
    const unsigned c = ascii_lower(static_cast<unsigned char>(name[i]));
    if (k != c) {
      return k < c ? -1 : 1;
    }
  }
  return key.length() < name.length() ? -1 : key.length() > name.length() ? 1 : 0;
}

JWT_DECL bool operator<(const std::string& key, const lowered_name& n) noexcept {
  return compare_lowered(key, n.name) < 0;
}

JWT_DECL bool operator<(const lowered_name& n, const std::string& key) noexcept {
  return compare_lowered(key, n.name) > 0;
}

/// empty_claims is what an empty payload renders: an empty object, made once
/// and never changed.
JWT_DECL const nlohmann::json& empty_claims() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

} // namespace detail

JWT_DECL jwt_payload::jwt_payload(const jwt_payload& other)
    : claims_(other.claims_), indexed_(other.indexed_) {
  if (indexed_) {
    build_index(nullptr);
  }
}

JWT_DECL jwt_payload& jwt_payload::operator=(const jwt_payload& other) {
  if (this != &other) {
    jwt_payload copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JWT_DECL const nlohmann::json& jwt_payload::create_json_obj() const noexcept {
  return claims_.is_object() ? claims_ : detail::empty_claims();
}

JWT_DECL bool jwt_payload::locate(string_view cname, member& it) const noexcept {
  if (!claims_.is_object()) {
    return false;
  }
  // The object is not changed here; only the iterator handed out is mutable.
  auto& members = const_cast<nlohmann::json&>(claims_).get_ref<object_t&>();
  if (!indexed_) {
    // No stored name holds a capital: the one that can equal `cname`
    // ignoring case is `cname` lowered.
    it = members.find(detail::lowered_name{cname});
    return it != members.end();
  }
  auto& index = const_cast<std::vector<member>&>(index_);
  const auto pos = const_cast<jwt_payload*>(this)->index_position(cname);
  if (pos == index.end() || case_compare{}(cname, (*pos)->first)) {
    return false;
  }
  it = *pos;
  return true;
}

JWT_DECL std::vector<jwt_payload::member>::iterator
jwt_payload::index_position(string_view cname) noexcept {
  return std::lower_bound(index_.begin(), index_.end(), cname,
                          [](const member& m, string_view name) {
                            return case_compare{}(string_view(m->first), name);
                          });
}

JWT_DECL void jwt_payload::build_index(const member* skip) {
  std::vector<member> index;
  auto& members = claims_.get_ref<object_t&>();
  index.reserve(members.size());
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (skip == nullptr || it != *skip) {
      index.push_back(it);
    }
  }
  std::sort(index.begin(), index.end(), [](const member& a, const member& b) {
    return case_compare{}(string_view(a->first), string_view(b->first));
  });
  index_ = std::move(index);
}

JWT_DECL bool jwt_payload::store_claim(string_view cname, nlohmann::json&& value, bool overwrite) {
  member found;
  const bool exists = locate(cname, found);
  if (exists && !overwrite) {
    return false;
  }
  if (exists && string_view(found->first) == cname) {
    found->second = std::move(value);
    return true;
  }
  // A new name, or a new spelling of a stored one (which is then erased):
  // the new spelling is not in the object, whose names differ ignoring case.
  if (!claims_.is_object()) {
    claims_ = nlohmann::json::object();
  }
  auto& members = claims_.get_ref<object_t&>();
  const member added = members.emplace(cname.to_string(), std::move(value)).first;
  try {
    if (indexed_) {
      const auto pos = index_position(cname);
      if (exists) {
        *pos = added; // the two spellings order alike
      } else {
        index_.insert(pos, added);
      }
    } else if (detail::has_capital(cname)) {
      build_index(exists ? &found : nullptr);
      indexed_ = true;
    }
  } catch (...) {
    members.erase(added);
    throw;
  }
  if (exists) {
    members.erase(found);
  }
  // The index's iterators stay valid: the object itself is not rebuilt.
  detail::adopt_members(claims_);
  return true;
}

JWT_DECL bool jwt_payload::remove_claim(string_view cname) {
  member found;
  if (!locate(cname, found)) {
    return false;
  }
  if (indexed_) {
    index_.erase(index_position(cname));
  }
  claims_.get_ref<object_t&>().erase(found);
  return true;
}

JWT_DECL bool jwt_payload::has_claim(string_view cname) const noexcept {
  member found;
  return locate(cname, found);
}

JWT_DECL const nlohmann::json* jwt_payload::find_claim(string_view cname) const noexcept {
  member found;
  return locate(cname, found) ? &found->second : nullptr;
}

JWT_DECL void jwt_payload::decode(string_view enc_str, std::error_code& ec) {
  ec.clear();
  nlohmann::json obj;
  if (!detail::parse_json(base64_decode(enc_str), obj) || !obj.is_object()) {
    ec = DecodeErrc::JsonParseFailed;
    return;
  }
  auto& members = obj.get_ref<object_t&>();
  const bool capitals = std::any_of(members.begin(), members.end(), [](const auto& m) {
    return detail::has_capital(string_view(m.first));
  });
  if (!capitals) {
    // No two names can be equal ignoring case: nothing to index.
    claims_ = std::move(obj);
    index_.clear();
    indexed_ = false;
    return;
  }
  // The members sorted ignoring case: names equal ignoring case end up side
  // by side. The iterators stay valid when the object moves into claims_.
  std::vector<member> index;
  index.reserve(members.size());
  for (auto it = members.begin(); it != members.end(); ++it) {
    index.push_back(it);
  }
  const case_compare less;
  std::sort(index.begin(), index.end(), [&less](const member& a, const member& b) {
    return less(string_view(a->first), string_view(b->first));
  });
  const auto equal = [&less](const member& a, const member& b) {
    return !less(string_view(a->first), string_view(b->first));
  };
  if (std::adjacent_find(index.begin(), index.end(), equal) != index.end()) {
    ec = DecodeErrc::DuplicateClaims;
    return;
  }
  claims_ = std::move(obj);
  index_ = std::move(index);
  indexed_ = true;
}

JWT_DECL void jwt_payload::decode(string_view enc_str) {
  std::error_code ec;
  decode(enc_str, ec);
  detail::throw_error<DecodeError>(ec);
}

} // namespace jwt

#endif // JWT_IMPL_PAYLOAD_IPP_DEFINITIONS
#endif
