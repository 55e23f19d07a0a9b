// jwt/impl/header.ipp - inline definitions of the token type and jwt_header.
#ifndef JWT_IMPL_HEADER_IPP
#define JWT_IMPL_HEADER_IPP

#include <cassert>
#include <string>

namespace jwt {

inline type str_to_type(string_view typ) noexcept {
  assert(typ.length() && "Empty type string");
  if (detail::iequals_lower(typ, "jwt")) {
    return type::JWT;
  }
  assert(0 && "Code not reached");
  return type::JWT;
}

inline string_view type_to_str(type typ) noexcept {
  switch (typ) {
  case type::JWT:
    return "JWT";
  }
  assert(0 && "Unknown type");
  return "JWT";
}

inline nlohmann::json jwt_header::create_json_obj() const {
  nlohmann::json obj = nlohmann::json::object();
  obj["typ"] = type_to_str(typ_).to_string();
  obj["alg"] = alg_to_str(alg_).to_string();
  return obj;
}

inline void jwt_header::decode(string_view enc_str, std::error_code& ec) {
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
  alg_ = alg;
  if (alg_ == algorithm::NONE) {
    return;
  }
  const auto typ_it = obj.find("typ");
  if (typ_it == obj.end()) {
    ec = DecodeErrc::TypeHeaderMissing;
    return;
  }
  if (!typ_it->is_string() ||
      !detail::iequals_lower(typ_it->get_ref<const std::string&>(), "jwt")) {
    ec = DecodeErrc::TypeMismatch;
    return;
  }
  typ_ = str_to_type(typ_it->get_ref<const std::string&>());
}

inline void jwt_header::decode(string_view enc_str) {
  std::error_code ec;
  decode(enc_str, ec);
  detail::throw_error<DecodeError>(ec);
}

} // namespace jwt

#endif // JWT_IMPL_HEADER_IPP
