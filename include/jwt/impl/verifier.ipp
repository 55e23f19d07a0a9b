// jwt/impl/verifier.ipp - inline definitions of jwt::verifier.
#ifndef JWT_IMPL_VERIFIER_IPP
#define JWT_IMPL_VERIFIER_IPP

namespace jwt {
namespace detail {

/// prepare_key replaces key text by a parsed key where both give the same
/// results: an HMAC secret always (jwt::key::secret refuses PEM text as the
/// text path does), PEM text when it reads as a public key. Other text (a
/// private key, text that holds no key) stays text.
inline void prepare_key(decode_params& dparams) {
  if (!dparams.has_secret || !dparams.key.empty() ||
      dparams.select != decode_params::selection::none) {
    return;
  }
  if (!is_pem_armoured(dparams.secret)) {
    dparams.key = jwt::key::secret(dparams.secret);
  } else {
    std::error_code ec;
    jwt::key k = jwt::key::public_pem(dparams.secret, ec);
    if (ec) {
      return;
    }
    dparams.key = std::move(k);
  }
  dparams.secret.clear();
}

} // namespace detail

template <typename SequenceT, typename... Args>
verifier::verifier(const params::detail::algorithms_param<SequenceT>& algos, Args&&... args) {
  detail::set_allowed_algorithms(params_, algos.get());
  jwt_object::set_decode_params(params_, std::forward<Args>(args)...);
  detail::finish_decode_params(params_);
  detail::prepare_key(params_);
}

inline jwt_object verifier::decode(string_view token, std::error_code& ec) const {
  return detail::decode_token(token, params_, ec);
}

inline jwt_object verifier::decode(string_view token) const {
  std::error_code ec;
  jwt_object obj = detail::decode_token(token, params_, ec);
  if (ec) {
    detail::throw_decode_error(ec);
  }
  return obj;
}

} // namespace jwt

#endif // JWT_IMPL_VERIFIER_IPP
