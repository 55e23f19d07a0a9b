// jwt/impl/jws_stream.ipp - definitions of jwt::jws_sign_stream and
// jwt::jws_verify_stream (declared and documented in jwt/jws_stream.hpp):
// the checks of sign_jws and verify_jws (impl/jws.ipp, impl/decode.ipp) up to
// the digest, which the content feed then takes (impl/jws_stream_core.ipp).
#ifndef JWT_IMPL_JWS_STREAM_IPP
#define JWT_IMPL_JWS_STREAM_IPP

#include <jwt/impl/jws_stream_core.ipp>

#endif // JWT_IMPL_JWS_STREAM_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWS_STREAM_IPP_DEFINITIONS
#define JWT_IMPL_JWS_STREAM_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// stream_header_segment writes the header segment of sign_jws with
/// `settings` (its "b64" and "crit" rules): SigningErr for a member that is
/// not valid UTF-8.
JWT_DECL std::error_code stream_header_segment(const jws_sign_params& settings, algorithm alg,
                                               std::string& segment) {
  jwt_header header = settings.header;
  header.algo(alg);
  header.remove_header("b64");
  header.remove_header("crit");
  if (!settings.b64) {
    header.add_header("b64", false, true);
    header.add_header("crit", nlohmann::json::array({"b64"}), true);
  }
  try {
    segment = header.base64_encode(false);
  } catch (const nlohmann::json::type_error&) {
    return AlgorithmErrc::SigningErr;
  }
  return {};
}

/// stream_verify_key is verify_jws's key for `header` (token_key), owned:
/// key text becomes a kept key of the text for the token's algorithm, which
/// the stream holds until finish.
JWT_DECL std::error_code stream_verify_key(const decode_params& dparams, const jwt_header& header,
                                           const algorithm_info& row, jwt::key& out) {
  if (!dparams.has_key_source) {
    return DecodeErrc::KeyNotPresent;
  }
  std::error_code ec;
  if (dparams.select != decode_params::selection::none) {
    select_key(dparams, header, out, ec);
    return ec;
  }
  if (!dparams.key.empty()) {
    out = dparams.key;
    return {};
  }
  for (const kept_text_key& kept : dparams.text_keys) {
    if (kept.alg == row.alg) {
      out = kept.key;
      return kept.error;
    }
  }
  out = kept_key_for(row, dparams.secret, key_use::verify, ec);
  return ec;
}

} // namespace detail

JWT_DECL std::error_code jws_sign_stream::start(const detail::jws_stream_sign_params& given) {
  const detail::jws_sign_params& settings = given.base;
  std::error_code& ec = core_.error;
  const algorithm alg = settings.alg;
  const algorithm_info* row = algorithm_row(alg);
  if (row == nullptr) {
    return ec = AlgorithmErrc::UnsupportedAlgorithm;
  }
  if (alg == algorithm::NONE) {
    return ec = AlgorithmErrc::NoneAlgorithmUsed;
  }
  if (row->family == alg_family::eddsa) {
    return ec = AlgorithmErrc::StreamingUnsupported;
  }
  if (settings.secret.empty() && settings.key.empty()) {
    return ec = AlgorithmErrc::KeyNotFoundErr;
  }
  if ((ec = detail::stream_header_segment(settings, alg, token_))) {
    return ec;
  }
  jwt::key from_text;
  if (settings.key.empty()) {
    from_text = detail::kept_key_for(*row, settings.secret, detail::key_use::sign, ec);
    if (ec) {
      return ec;
    }
  }
  const jwt::key& k = settings.key.empty() ? from_text : settings.key;
  if ((ec = core_.digest.start(k, *row, detail::key_use::sign, string_view()))) {
    return ec;
  }
  token_ += '.';
  if (!core_.digest.absorb(token_.data(), token_.length())) {
    return ec = AlgorithmErrc::SigningErr;
  }
  core_.begin(settings.b64, AlgorithmErrc::SigningErr);
  return {};
}

JWT_DECL std::string jws_sign_stream::finish(std::error_code& ec) {
  if (!core_.finished) {
    core_.finished = true;
    if (core_.end()) {
      const signing_result result = core_.digest.sign_end();
      if (result.second) {
        core_.error = result.second;
      } else {
        token_ += '.';
        detail::b64url_append(token_, result.first.data(), result.first.length());
      }
    }
    if (core_.error) {
      token_.clear();
    }
  }
  ec = core_.error;
  return token_;
}

JWT_DECL std::error_code jws_verify_stream::start(string_view token,
                                                  const detail::jws_stream_verify_params& given) {
  const detail::jws_verify_params& settings = given.base;
  std::error_code& ec = core_.error;
  detail::token_parts parts;
  bool unencoded = false;
  if ((ec = detail::split_token(token, settings.decode, parts)) ||
      (ec = detail::read_jws_header(parts.segments[0], settings, header_, unencoded))) {
    return ec;
  }
  const algorithm alg = header_.algo();
  if (alg != algorithm::NONE && (parts.extra_dot || parts.segments[2].length() == 0)) {
    return ec = DecodeErrc::SignatureFormatError;
  }
  if ((settings.decode.allowed & detail::algorithm_bit(alg)) == 0) {
    return ec = VerificationErrc::InvalidAlgorithm;
  }
  if (alg == algorithm::NONE) {
    return ec = AlgorithmErrc::NoneAlgorithmUsed;
  }
  const algorithm_info* row = algorithm_row(alg);
  if (row == nullptr) {
    return ec = AlgorithmErrc::UnsupportedAlgorithm;
  }
  if (row->family == alg_family::eddsa) {
    return ec = AlgorithmErrc::StreamingUnsupported;
  }
  if (parts.segments[1].length() != 0) {
    return ec = DecodeErrc::DetachedPayloadConflict;
  }
  jwt::key k;
  if ((ec = detail::stream_verify_key(settings.decode, header_, *row, k)) ||
      (ec = core_.digest.start(k, *row, detail::key_use::verify, parts.segments[2]))) {
    return ec;
  }
  // The signing input begins with the header segment and ".": the text
  // before the empty payload segment.
  if (!core_.digest.absorb(token.data(), parts.segments[0].length() + 1)) {
    return ec = AlgorithmErrc::VerificationErr;
  }
  core_.begin(!unencoded, AlgorithmErrc::VerificationErr);
  return {};
}

JWT_DECL jwt_header jws_verify_stream::finish(std::error_code& ec) {
  if (!core_.finished) {
    core_.finished = true;
    if (core_.end()) {
      const verification_result result = core_.digest.verify_end();
      if (result.second) {
        core_.error = result.second;
      } else if (!result.first) {
        core_.error = VerificationErrc::InvalidSignature;
      }
    }
  }
  ec = core_.error;
  return header_;
}

} // namespace jwt

#endif // JWT_IMPL_JWS_STREAM_IPP_DEFINITIONS
#endif
