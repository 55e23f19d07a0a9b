// jwt/impl/signature.ipp - the signer table and inline definitions of jwt_signature.
#ifndef JWT_IMPL_SIGNATURE_IPP
#define JWT_IMPL_SIGNATURE_IPP

#include <cstdint>

#include <nlohmann/json.hpp>

namespace jwt {

namespace detail {

struct signer_entry {
  jwt_signature::signer_function sign;
  jwt_signature::verifier_function verify;
};

/// signer_table_entry is the dispatch table: null for an algorithm without signer.
inline const signer_entry* signer_table_entry(algorithm alg) noexcept {
  static constexpr signer_entry table[] = {
      {&HMACSign<algo::NONE>::sign, &HMACSign<algo::NONE>::verify},
      {&HMACSign<algo::HS256>::sign, &HMACSign<algo::HS256>::verify},
      {&HMACSign<algo::HS384>::sign, &HMACSign<algo::HS384>::verify},
      {&HMACSign<algo::HS512>::sign, &HMACSign<algo::HS512>::verify},
      {&PEMSign<algo::RS256>::sign, &PEMSign<algo::RS256>::verify},
      {&PEMSign<algo::RS384>::sign, &PEMSign<algo::RS384>::verify},
      {&PEMSign<algo::RS512>::sign, &PEMSign<algo::RS512>::verify},
      {&PEMSign<algo::ES256>::sign, &PEMSign<algo::ES256>::verify},
      {&PEMSign<algo::ES384>::sign, &PEMSign<algo::ES384>::verify},
      {&PEMSign<algo::ES512>::sign, &PEMSign<algo::ES512>::verify},
  };
  const auto index = static_cast<std::uint32_t>(alg);
  if (index >= sizeof(table) / sizeof(table[0])) {
    return nullptr;
  }
  return &table[index];
}

} // namespace detail

inline jwt_signature::signer_function
jwt_signature::get_sign_algorithm_impl(const jwt_header& hdr) const noexcept {
  const detail::signer_entry* entry = detail::signer_table_entry(hdr.algo());
  return entry ? entry->sign : nullptr;
}

inline jwt_signature::verifier_function
jwt_signature::get_verify_algorithm_impl(const jwt_header& hdr) const noexcept {
  const detail::signer_entry* entry = detail::signer_table_entry(hdr.algo());
  return entry ? entry->verify : nullptr;
}

inline std::string jwt_signature::encode(const jwt_header& header, const jwt_payload& payload,
                                         std::error_code& ec) {
  ec.clear();
  const signer_function signer = get_sign_algorithm_impl(header);
  if (signer == nullptr) {
    ec = AlgorithmErrc::UnsupportedAlgorithm;
    return {};
  }
  std::string token;
  try {
    token = header.base64_encode(false);
    token += '.';
    token += payload.base64_encode(false);
  } catch (const nlohmann::json::type_error&) {
    ec = AlgorithmErrc::SigningErr; // a name or value that is not valid UTF-8
    return {};
  }
  const signing_result res =
      use_key_obj_ ? key_obj_.sign(header.algo(), token) : signer(key_, token);
  if (res.second && res.second != AlgorithmErrc::NoneAlgorithmUsed) {
    ec = res.second;
    return {};
  }
  token += '.';
  if (!res.second) {
    token += detail::b64url_encode(res.first);
  }
  return token;
}

inline verification_result jwt_signature::verify(const jwt_header& header, string_view hdr_pld,
                                                 string_view jwt_sign) {
  const verifier_function verifier = get_verify_algorithm_impl(header);
  if (verifier == nullptr) {
    return {false, AlgorithmErrc::UnsupportedAlgorithm};
  }
  return use_key_obj_ ? key_obj_.verify(header.algo(), hdr_pld, jwt_sign)
                      : verifier(key_, hdr_pld, jwt_sign);
}

} // namespace jwt

#endif // JWT_IMPL_SIGNATURE_IPP
