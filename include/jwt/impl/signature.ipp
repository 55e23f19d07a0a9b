// jwt/impl/signature.ipp - definitions of jwt_signature.
#ifndef JWT_IMPL_SIGNATURE_IPP
#define JWT_IMPL_SIGNATURE_IPP

#include <nlohmann/json.hpp>

#include <jwt/config.hpp>

namespace jwt {

// The look-ups read the table of text signers (impl/signers.ipp), which has
// one entry per row of algorithm_table. encode and verify go through a
// jwt::key: the parsed one, or the one-algorithm key of the key text.

template <typename Result, typename Operation>
Result jwt_signature::with_key(algorithm alg, detail::key_use use, Operation operation) const {
  if (use_key_obj_) {
    return operation(key_obj_);
  }
  const algorithm_info* row = algorithm_row(alg);
  if (row == nullptr) {
    return {{}, AlgorithmErrc::UnsupportedAlgorithm};
  }
  std::error_code ec;
  const detail::text_key text = detail::key_for(*row, key_, use, ec);
  if (ec) {
    return {{}, ec};
  }
  return operation(text.get());
}

} // namespace jwt

#endif // JWT_IMPL_SIGNATURE_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_SIGNATURE_IPP_DEFINITIONS
#define JWT_IMPL_SIGNATURE_IPP_DEFINITIONS

namespace jwt {

JWT_DECL jwt_signature::signer_function
jwt_signature::get_sign_algorithm_impl(const jwt_header& hdr) const noexcept {
  const detail::text_signer* entry = detail::text_signer_for(hdr.algo());
  return entry ? entry->sign : nullptr;
}

JWT_DECL jwt_signature::verifier_function
jwt_signature::get_verify_algorithm_impl(const jwt_header& hdr) const noexcept {
  const detail::text_signer* entry = detail::text_signer_for(hdr.algo());
  return entry ? entry->verify : nullptr;
}

JWT_DECL std::string jwt_signature::encode(const jwt_header& header, const jwt_payload& payload,
                                           std::error_code& ec) {
  ec.clear();
  if (get_sign_algorithm_impl(header) == nullptr) {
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
  const algorithm alg = header.algo();
  const signing_result res = with_key<signing_result>(
      alg, detail::key_use::sign, [&](const jwt::key& k) { return k.sign(alg, token); });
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

JWT_DECL verification_result jwt_signature::verify(const jwt_header& header, string_view hdr_pld,
                                                   string_view jwt_sign) {
  if (get_verify_algorithm_impl(header) == nullptr) {
    return {false, AlgorithmErrc::UnsupportedAlgorithm};
  }
  const algorithm alg = header.algo();
  return with_key<verification_result>(alg, detail::key_use::verify, [&](const jwt::key& k) {
    return k.verify(alg, hdr_pld, jwt_sign);
  });
}

} // namespace jwt

#endif // JWT_IMPL_SIGNATURE_IPP_DEFINITIONS
#endif
