// jwt/impl/verifier.ipp - definitions of jwt::verifier.
#ifndef JWT_IMPL_VERIFIER_IPP
#define JWT_IMPL_VERIFIER_IPP

#include <system_error>
#include <type_traits>
#include <utility>

#include <jwt/impl/decode.ipp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// build_text_keys builds the key of params::secret's text once for each
/// allowed signing algorithm (kept_key_for): the key that decode would make
/// of the text for a token of that algorithm, or the code it would get.
/// Nothing for a parsed key or a key chosen by the header.
JWT_DECL void build_text_keys(decode_params& dparams);

} // namespace detail

template <typename SequenceT, typename... Args>
verifier::verifier(const params::detail::algorithms_param<SequenceT>& algos, Args&&... args) {
  static_assert(
      !std::disjunction<std::is_same<std::decay_t<Args>, params::detail::explain_param>...>::value,
      "jwt::verifier takes params::explain per call: verifier.decode(token, ec, "
      "params::explain(why))");
  static_assert(
      !std::disjunction<
          std::is_same<std::decay_t<Args>, params::detail::decrypted_header_param>...>::value,
      "jwt::verifier cannot take params::decrypted_header: the header is per call");
  params_.use_bounds(limits::defaults());
  detail::set_allowed_algorithms(params_, algos.get());
  jwt_object::set_decode_params(params_, std::forward<Args>(args)...);
  detail::finish_decode_params(params_);
  detail::build_text_keys(params_);
}

} // namespace jwt

#endif // JWT_IMPL_VERIFIER_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_VERIFIER_IPP_DEFINITIONS
#define JWT_IMPL_VERIFIER_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL void build_text_keys(decode_params& dparams) {
  if (!dparams.has_key_source || !dparams.key.empty() ||
      dparams.select != decode_params::selection::none || !dparams.text_keys.empty()) {
    return; // nothing to build, or built in params::crypto's context already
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

JWT_DECL jwt_object verifier::decode(string_view token, std::error_code& ec) const {
  return detail::decode_token(token, params_, ec);
}

JWT_DECL jwt_object verifier::decode(string_view token, std::error_code& ec,
                                     params::detail::explain_param why) const {
  return detail::decode_token(token, params_, ec, why.get());
}

JWT_DECL jwt_object verifier::decode(string_view token) const {
  std::error_code ec;
  failure why;
  jwt_object obj = detail::decode_token(token, params_, ec, &why);
  detail::throw_decode_error(ec, why);
  return obj;
}

} // namespace jwt

#endif // JWT_IMPL_VERIFIER_IPP_DEFINITIONS
#endif
