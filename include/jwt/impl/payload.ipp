// jwt/impl/payload.ipp - inline definitions of the registered claim names and jwt_payload.
#ifndef JWT_IMPL_PAYLOAD_IPP
#define JWT_IMPL_PAYLOAD_IPP

#include <algorithm>
#include <cassert>
#include <utility>

namespace jwt {

inline string_view reg_claims_to_str(registered_claims claim) noexcept {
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

inline bool jwt_payload::case_compare::operator()(string_view lhs, string_view rhs) const noexcept {
  const auto fold = [](unsigned a) noexcept {
    return a - 'A' < 26u ? a | 0x20u : a; // A-Z to a-z, every other byte kept
  };
  const std::size_t n = lhs.length() < rhs.length() ? lhs.length() : rhs.length();
  const auto* l = reinterpret_cast<const unsigned char*>(lhs.data());
  const auto* r = reinterpret_cast<const unsigned char*>(rhs.data());
  for (std::size_t i = 0; i < n; ++i) {
    if (l[i] != r[i]) {
      const unsigned a = fold(l[i]);
      const unsigned b = fold(r[i]);
      if (a != b) {
        return a < b;
      }
    }
  }
  return lhs.length() < rhs.length();
}

template <typename T, typename>
bool jwt_payload::add_claim(string_view cname, T&& cvalue, bool overwrite) {
  static_assert(!std::is_floating_point<std::decay_t<T>>::value,
                "jwt_payload::add_claim: floating point claims are not taken directly; "
                "time claims are whole seconds (pass a nlohmann::json to store a fraction)");
  return store_claim(cname, nlohmann::json(std::forward<T>(cvalue)), overwrite);
}

inline bool jwt_payload::add_claim(string_view cname, string_view cvalue, bool overwrite) {
  return store_claim(cname, nlohmann::json(cvalue.to_string()), overwrite);
}

template <typename Duration>
bool jwt_payload::add_claim(string_view cname,
                            const std::chrono::time_point<std::chrono::system_clock, Duration>& tp,
                            bool overwrite) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(tp.time_since_epoch());
  return store_claim(cname, nlohmann::json(static_cast<std::int64_t>(secs.count())), overwrite);
}

template <typename T>
bool jwt_payload::add_claim(registered_claims cname, T&& cvalue, bool overwrite) {
  return add_claim(reg_claims_to_str(cname), std::forward<T>(cvalue), overwrite);
}

inline jwt_payload::name_index::iterator jwt_payload::name_position(string_view cname) noexcept {
  return std::lower_bound(claim_names_.begin(), claim_names_.end(), cname, case_compare{});
}

inline jwt_payload::name_index::const_iterator
jwt_payload::find_name(string_view cname) const noexcept {
  const auto pos =
      std::lower_bound(claim_names_.begin(), claim_names_.end(), cname, case_compare{});
  return pos != claim_names_.end() && !case_compare{}(cname, *pos) ? pos : claim_names_.end();
}

inline bool jwt_payload::store_claim(string_view cname, nlohmann::json&& value, bool overwrite) {
  const auto pos = name_position(cname);
  const bool found = pos != claim_names_.end() && !case_compare{}(cname, *pos);
  if (found && !overwrite) {
    return false;
  }
  std::string name = cname.to_string();
  if (!found) {
    const auto inserted = claim_names_.insert(pos, name);
    try {
      claims_[std::move(name)] = std::move(value);
    } catch (...) {
      claim_names_.erase(inserted);
      throw;
    }
    return true;
  }
  if (*pos == name) {
    claims_[name] = std::move(value);
    return true;
  }
  // A case variant of the stored name: the value moves to the new spelling,
  // which takes the old one's place in the index (the two order alike).
  claims_[name] = std::move(value);
  claims_.erase(*pos);
  *pos = std::move(name);
  return true;
}

inline bool jwt_payload::remove_claim(string_view cname) {
  const auto found = find_name(cname);
  if (found == claim_names_.end()) {
    return false;
  }
  claims_.erase(*found);
  claim_names_.erase(found);
  return true;
}

inline bool jwt_payload::has_claim(string_view cname) const noexcept {
  return find_name(cname) != claim_names_.end();
}

template <typename T>
T jwt_payload::get_claim_value(string_view cname) const {
  const auto found = find_name(cname);
  if (found == claim_names_.end()) {
    // Absent: at() reports it as nlohmann::json::out_of_range (403).
    return claims_.at(cname.to_string()).template get<T>();
  }
  return claims_.at(*found).template get<T>();
}

inline const nlohmann::json* jwt_payload::find_claim(string_view cname) const noexcept {
  const auto found = find_name(cname);
  if (found == claim_names_.end()) {
    return nullptr;
  }
  const auto it = claims_.find(*found);
  return it == claims_.end() ? nullptr : &*it;
}

inline void jwt_payload::decode(string_view enc_str, std::error_code& ec) {
  ec.clear();
  nlohmann::json obj;
  if (!detail::parse_json(base64_decode(enc_str), obj) || !obj.is_object()) {
    ec = DecodeErrc::JsonParseFailed;
    return;
  }
  // The names sorted ignoring case: names equal ignoring case end up side by side.
  const auto& members = obj.get_ref<const nlohmann::json::object_t&>();
  name_index names;
  names.reserve(members.size());
  for (const auto& member : members) {
    names.push_back(member.first);
  }
  const case_compare less;
  // The object's own order is bytewise, which is already this order unless a
  // name holds a capital letter.
  if (!std::is_sorted(names.begin(), names.end(), less)) {
    std::sort(names.begin(), names.end(), less);
  }
  const auto equal = [&less](const std::string& a, const std::string& b) { return !less(a, b); };
  if (std::adjacent_find(names.begin(), names.end(), equal) != names.end()) {
    ec = DecodeErrc::DuplicateClaims;
    return;
  }
  claims_ = std::move(obj);
  claim_names_ = std::move(names);
}

inline void jwt_payload::decode(string_view enc_str) {
  std::error_code ec;
  decode(enc_str, ec);
  detail::throw_error<DecodeError>(ec);
}

} // namespace jwt

#endif // JWT_IMPL_PAYLOAD_IPP
