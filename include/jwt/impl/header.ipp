// jwt/impl/header.ipp - definitions of the token type and jwt_header.
#ifndef JWT_IMPL_HEADER_IPP
#define JWT_IMPL_HEADER_IPP

#include <algorithm>
#include <array>
#include <cassert>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// find_member looks a name up in a JSON object without copying the name:
/// nlohmann::json 3.11 and later compare object names with std::less<>
/// under C++14 and later; with an older release it scans the members.
template <typename Object>
auto find_member(Object& members, string_view name) noexcept -> decltype(members.begin()) {
  if constexpr (std::is_same<typename std::decay_t<Object>::key_compare, std::less<>>::value) {
    return members.find(std::string_view(name));
  } else {
    return std::find_if(members.begin(), members.end(),
                        [name](const auto& m) { return string_view(m.first) == name; });
  }
}

/// typ_accepted: the received "typ" text matches one of the policy's values.
JWT_DECL bool typ_accepted(string_view received, const typ_policy& policy) noexcept;

/// canonical_header_segments holds, per row of algorithm_table (none's
/// empty), the first segment the library writes for the algorithm
/// ({"alg":"<ALG>","typ":"JWT"}, which PyJWT writes too). A received segment
/// equal to one of them decodes to jwt_header(alg).
JWT_DECL const std::string* canonical_header_segments();

} // namespace detail

template <typename T, typename>
bool jwt_header::add_header(string_view name, T&& value, bool overwrite) {
  return store_header(name, nlohmann::json(std::forward<T>(value)), overwrite);
}

template <typename T>
T jwt_header::get_header_value(string_view name) const {
  const nlohmann::json* value = find_header(name);
  if (value == nullptr) {
    // Absent: at() reports it as nlohmann::json::out_of_range (403).
    return members().at(name.to_string()).template get<T>();
  }
  return detail::json_value_as<T>(*value, name);
}

} // namespace jwt

#endif // JWT_IMPL_HEADER_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_HEADER_IPP_DEFINITIONS
#define JWT_IMPL_HEADER_IPP_DEFINITIONS

namespace jwt {

JWT_DECL type str_to_type(string_view typ) noexcept {
  assert(typ.length() && "Empty type string");
  if (detail::iequals_lower(typ, "jwt")) {
    return type::JWT;
  }
  assert(0 && "Code not reached");
  return type::JWT;
}

JWT_DECL string_view type_to_str(type typ) noexcept {
  switch (typ) {
  case type::JWT:
    return "JWT";
  }
  assert(0 && "Unknown type");
  return "JWT";
}

namespace detail {

/// without_application_prefix drops a leading "application/" in any letter case.
JWT_DECL string_view without_application_prefix(string_view text) noexcept {
  constexpr string_view prefix = "application/";
  const std::size_t n = prefix.length();
  if (text.length() >= n && iequals_ascii(string_view(text.data(), n), prefix)) {
    return string_view(text.data() + n, text.length() - n);
  }
  return text;
}

JWT_DECL bool typ_matches(string_view received, string_view accepted) noexcept {
  return iequals_ascii(without_application_prefix(received), without_application_prefix(accepted));
}

JWT_DECL bool typ_accepted(string_view received, const typ_policy& policy) noexcept {
  if (policy.accepted.empty()) {
    return typ_matches(received, "JWT");
  }
  return std::any_of(policy.accepted.begin(), policy.accepted.end(),
                     [received](const std::string& a) { return typ_matches(received, a); });
}

/// is_registered_header_name: a member that the header format itself defines,
/// which "crit" may not list.
JWT_DECL bool is_registered_header_name(const std::string& name) noexcept {
  static constexpr const char* registered[] = {"alg", "jku", "jwk", "kid",      "x5u", "x5c",
                                               "x5t", "typ", "cty", "x5t#S256", "crit"};
  return std::any_of(std::begin(registered), std::end(registered),
                     [&name](const char* r) { return name == r; });
}

/// check_crit: the error of a "crit" value, or none when the header has no "crit".
JWT_DECL std::error_code check_crit(const nlohmann::json& members) {
  const auto crit = members.find("crit");
  if (crit == members.end()) {
    return {};
  }
  if (!crit->is_array() || crit->empty()) {
    return DecodeErrc::CritHeaderInvalid;
  }
  std::vector<const std::string*> names;
  names.reserve(crit->size());
  for (const nlohmann::json& element : *crit) {
    const auto* name = element.get_ptr<const std::string*>();
    if (name == nullptr || is_registered_header_name(*name)) {
      return DecodeErrc::CritHeaderInvalid;
    }
    names.push_back(name);
  }
  const auto less = [](const std::string* a, const std::string* b) { return *a < *b; };
  std::sort(names.begin(), names.end(), less);
  const auto same = [](const std::string* a, const std::string* b) { return *a == *b; };
  if (std::adjacent_find(names.begin(), names.end(), same) != names.end()) {
    return DecodeErrc::CritHeaderInvalid;
  }
  // A well-formed list names extensions; the library processes none of them.
  return DecodeErrc::CritHeaderUnsupported;
}

/// default_header_members is what a new header holds, {"typ":"JWT"}: made
/// once and never changed.
JWT_DECL const nlohmann::json& default_header_members() {
  static const nlohmann::json members = [] {
    nlohmann::json obj = nlohmann::json::object();
    obj["typ"] = "JWT";
    return obj;
  }();
  return members;
}

} // namespace detail

JWT_DECL const nlohmann::json& jwt_header::members() const noexcept {
  return members_.is_null() ? detail::default_header_members() : members_;
}

JWT_DECL nlohmann::json::object_t& jwt_header::own_members() {
  if (members_.is_null()) {
    members_ = detail::default_header_members();
  }
  return members_.get_ref<nlohmann::json::object_t&>();
}

JWT_DECL string_view jwt_header::typ_text() const noexcept {
  const auto* typ = find_header("typ");
  const auto* text = typ != nullptr ? typ->get_ptr<const std::string*>() : nullptr;
  return text != nullptr ? string_view(*text) : string_view();
}

JWT_DECL void jwt_header::typ_text(string_view text) {
  own_members()["typ"] = text.to_string();
  detail::adopt_members(members_);
}

JWT_DECL bool jwt_header::add_header(string_view name, string_view value, bool overwrite) {
  return store_header(name, nlohmann::json(value.to_string()), overwrite);
}

JWT_DECL bool jwt_header::store_header(string_view name, nlohmann::json&& value, bool overwrite) {
  if (name == "alg" || (name == "typ" && !value.is_string())) {
    return false;
  }
  std::string key = name.to_string();
  auto& members = own_members();
  const auto found = members.find(key);
  if (found != members.end()) {
    if (!overwrite) {
      return false;
    }
    found->second = std::move(value);
    return true;
  }
  members.emplace(std::move(key), std::move(value));
  detail::adopt_members(members_);
  return true;
}

JWT_DECL bool jwt_header::remove_header(string_view name) {
  if (name == "alg") {
    return false;
  }
  auto& members = own_members();
  const auto found = detail::find_member(members, name);
  if (found == members.end()) {
    return false;
  }
  members.erase(found);
  return true;
}

JWT_DECL const nlohmann::json* jwt_header::find_header(string_view name) const noexcept {
  if (name == "alg") {
    return nullptr;
  }
  const auto& all = members().get_ref<const nlohmann::json::object_t&>();
  const auto it = detail::find_member(all, name);
  return it != all.end() ? &it->second : nullptr;
}

JWT_DECL nlohmann::json jwt_header::create_json_obj() const {
  nlohmann::json obj = members();
  obj["alg"] = alg_to_str(alg_).to_string();
  return obj;
}

namespace detail {

JWT_DECL const std::string* canonical_header_segments() {
  constexpr std::size_t rows = sizeof algorithm_table / sizeof algorithm_table[0];
  static const std::array<std::string, rows> segments = [] {
    std::array<std::string, rows> s;
    for (std::size_t i = 1; i < rows; ++i) {
      s[i] = jwt_header(algorithm_table[i].alg).base64_encode();
    }
    return s;
  }();
  return segments.data();
}

} // namespace detail

JWT_DECL const std::string* jwt_header::canonical_segment() const {
  const algorithm_info* row = algorithm_row(alg_);
  if (row == nullptr || alg_ == algorithm::NONE) {
    return nullptr;
  }
  if (!members_.is_null() && members_ != detail::default_header_members()) {
    return nullptr;
  }
  return detail::canonical_header_segments() + (row - algorithm_table);
}

JWT_DECL void jwt_header::decode(string_view enc_str, std::error_code& ec) {
  decode(enc_str, typ_policy{}, ec);
}

JWT_DECL void jwt_header::decode(string_view enc_str, const typ_policy& policy,
                                 std::error_code& ec) {
  ec.clear();
  nlohmann::json obj;
  if (!detail::parse_json(base64_decode(enc_str), obj)) {
    ec = DecodeErrc::JsonParseFailed;
    return;
  }
  if (!obj.is_object()) {
    ec = DecodeErrc::AlgorithmHeaderMissing;
    return;
  }
  const auto alg_it = obj.find("alg");
  if (alg_it == obj.end() || !alg_it->is_string()) {
    ec = DecodeErrc::AlgorithmHeaderMissing;
    return;
  }
  const algorithm alg = str_to_alg(alg_it->get_ref<const std::string&>());
  if (alg == algorithm::UNKN) {
    ec = DecodeErrc::UnsupportedAlgorithm;
    return;
  }
  obj.erase(alg_it);
  alg_ = alg;
  members_ = std::move(obj);
  if (alg_ != algorithm::NONE) {
    const auto* typ = find_header("typ");
    if (typ == nullptr) {
      if (!policy.optional) {
        ec = DecodeErrc::TypeHeaderMissing;
        return;
      }
    } else {
      const auto* text = typ->get_ptr<const std::string*>();
      if (text == nullptr || !detail::typ_accepted(*text, policy)) {
        ec = DecodeErrc::TypeMismatch;
        return;
      }
    }
  }
  ec = detail::check_crit(members_);
}

JWT_DECL void jwt_header::decode(string_view enc_str) {
  decode(enc_str, typ_policy{});
}

JWT_DECL void jwt_header::decode(string_view enc_str, const typ_policy& policy) {
  std::error_code ec;
  decode(enc_str, policy, ec);
  detail::throw_error<DecodeError>(ec);
}

} // namespace jwt

#endif // JWT_IMPL_HEADER_IPP_DEFINITIONS
#endif
