// jwt/impl/verifier.ipp - inline definitions of jwt::verifier.
#ifndef JWT_IMPL_VERIFIER_IPP
#define JWT_IMPL_VERIFIER_IPP

#include <system_error>
#include <utility>

#include <jwt/impl/decode.ipp>

namespace jwt {
namespace detail {

/// build_text_keys builds the key of params::secret's text once for each
/// allowed signing algorithm (kept_key_for): the key that decode would make
/// of the text for a token of that algorithm, or the code it would get.
/// Nothing for a parsed key or a key chosen by the header.
inline void build_text_keys(decode_params& dparams) {
  if (!dparams.has_key_source || !dparams.key.empty() ||
      dparams.select != decode_params::selection::none) {
    return;
  }
  const algorithm_range rows = signing_algorithms();
  for (const algorithm_info* row = rows.begin(); row != rows.end(); ++row) {
    if ((dparams.allowed & algorithm_bit(row->alg)) == 0) {
      continue;
    }
    kept_text_key kept;
    kept.alg = row->alg;
    kept.key = kept_key_for(*row, dparams.secret, key_use::verify, kept.error);
    dparams.text_keys.push_back(std::move(kept));
  }
}

} // namespace detail

template <typename SequenceT, typename... Args>
verifier::verifier(const params::detail::algorithms_param<SequenceT>& algos, Args&&... args) {
  detail::set_allowed_algorithms(params_, algos.get());
  jwt_object::set_decode_params(params_, std::forward<Args>(args)...);
  detail::finish_decode_params(params_);
  detail::build_text_keys(params_);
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
