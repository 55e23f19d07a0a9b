// jwt/impl/signature.ipp - inline definitions of jwt_signature.
#ifndef JWT_IMPL_SIGNATURE_IPP
#define JWT_IMPL_SIGNATURE_IPP

#include <nlohmann/json.hpp>

namespace jwt {

// The look-ups read the table of text-path signers (impl/signers.ipp), which
// has one entry per row of algorithm_table.

inline jwt_signature::signer_function
jwt_signature::get_sign_algorithm_impl(const jwt_header& hdr) const noexcept {
  const detail::text_signer* entry = detail::text_signer_for(hdr.algo());
  return entry ? entry->sign : nullptr;
}

inline jwt_signature::verifier_function
jwt_signature::get_verify_algorithm_impl(const jwt_header& hdr) const noexcept {
  const detail::text_signer* entry = detail::text_signer_for(hdr.algo());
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
  // The token is written once into one string: the header segment (the
  // canonical one as it is made, when the header holds its algorithm and
  // "typ":"JWT" only), the payload's JSON encoded straight after it, and
  // room for the signature segment of an RSA-2048 key or any smaller one.
  constexpr std::size_t signature_room = 1 + detail::b64url_size(256);
  std::string token;
  try {
    const std::string json = detail::dump_json(payload.create_json_obj(), false);
    const std::string* canonical = header.canonical_segment();
    if (canonical != nullptr) {
      token.reserve(canonical->length() + 1 + detail::b64url_size(json.length()) + signature_room);
      token = *canonical;
    } else {
      token = header.base64_encode(false);
      token.reserve(token.length() + 1 + detail::b64url_size(json.length()) + signature_room);
    }
    token += '.';
    detail::b64url_append(token, json.data(), json.length());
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
    detail::b64url_append(token, res.first.data(), res.first.length());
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
