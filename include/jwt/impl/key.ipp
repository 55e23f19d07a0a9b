// jwt/impl/key.ipp - inline definitions of jwt::key.
#ifndef JWT_IMPL_KEY_IPP
#define JWT_IMPL_KEY_IPP

#include <string>

namespace jwt {

struct key::state {
  key_kind kind = key_kind::none;
  std::string secret;
};

inline key key::secret(string_view bytes) {
  auto st = std::make_shared<state>();
  st->kind = key_kind::secret;
  st->secret.assign(bytes.data(), bytes.length());
  return key(std::move(st));
}

inline key key::private_pem(string_view, std::error_code& ec) {
  ec = AlgorithmErrc::SigningErr;
  return key();
}

inline key key::public_pem(string_view, std::error_code& ec) {
  ec = AlgorithmErrc::VerificationErr;
  return key();
}

inline key_kind key::kind() const noexcept {
  return state_ ? state_->kind : key_kind::none;
}

inline signing_result key::sign(algorithm, string_view) const {
  return {std::string(), AlgorithmErrc::SigningErr};
}

inline verification_result key::verify(algorithm, string_view, string_view) const {
  return {false, AlgorithmErrc::VerificationErr};
}

} // namespace jwt

#endif // JWT_IMPL_KEY_IPP
