// jwt/impl/dpop_errc.ipp - the "dpop" error category and its messages.
#ifndef JWT_IMPL_DPOP_ERRC_IPP
#define JWT_IMPL_DPOP_ERRC_IPP

#include <jwt/config.hpp>

#endif // JWT_IMPL_DPOP_ERRC_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_DPOP_ERRC_IPP_DEFINITIONS
#define JWT_IMPL_DPOP_ERRC_IPP_DEFINITIONS

namespace jwt {
namespace detail {

class DpopErrCategory final : public std::error_category {
 public:
  constexpr DpopErrCategory() noexcept = default;

  const char* name() const noexcept override { return "dpop"; }

  std::string message(int ev) const override {
    switch (static_cast<DpopErrc>(ev)) {
    case DpopErrc::SymmetricKey:
      return "DPoP proof key is symmetric";
    case DpopErrc::AlgorithmNotAsymmetric:
      return "DPoP algorithm is not asymmetric";
    case DpopErrc::TypeInvalid:
      return "DPoP proof typ is not dpop+jwt";
    case DpopErrc::JwkMissing:
      return "DPoP proof has no jwk header";
    case DpopErrc::JwkPrivate:
      return "DPoP proof jwk holds private members";
    case DpopErrc::JwkInvalid:
      return "DPoP proof jwk is not a usable key";
    case DpopErrc::KeyAlgorithmMismatch:
      return "DPoP proof alg does not fit its key";
    case DpopErrc::ClaimsInvalid:
      return "DPoP proof claims are not a JSON object";
    case DpopErrc::HtmMismatch:
      return "DPoP proof htm mismatch";
    case DpopErrc::HtuMismatch:
      return "DPoP proof htu mismatch";
    case DpopErrc::IatOutOfWindow:
      return "DPoP proof iat outside the window";
    case DpopErrc::AthMismatch:
      return "DPoP proof ath mismatch";
    case DpopErrc::NonceMismatch:
      return "DPoP proof nonce mismatch";
    case DpopErrc::JtiMissing:
      return "DPoP proof jti missing";
    case DpopErrc::JtiReplayed:
      return "DPoP proof jti replayed";
    }
    return "unknown dpop error";
  }

  std::error_condition default_error_condition(int ev) const noexcept override {
    switch (static_cast<DpopErrc>(ev)) {
    case DpopErrc::SymmetricKey:
    case DpopErrc::JwkPrivate:
    case DpopErrc::JwkInvalid:
      return condition::key_unusable;
    case DpopErrc::AlgorithmNotAsymmetric:
    case DpopErrc::KeyAlgorithmMismatch:
      return condition::algorithm_refused;
    case DpopErrc::TypeInvalid:
    case DpopErrc::JwkMissing:
    case DpopErrc::ClaimsInvalid:
      return condition::malformed;
    case DpopErrc::HtmMismatch:
    case DpopErrc::HtuMismatch:
    case DpopErrc::IatOutOfWindow:
    case DpopErrc::AthMismatch:
    case DpopErrc::NonceMismatch:
    case DpopErrc::JtiMissing:
    case DpopErrc::JtiReplayed:
      return condition::claim_refused;
    }
    return {ev, *this};
  }
};

inline const DpopErrCategory theDpopErrCategory{};

} // namespace detail

JWT_DECL const std::error_category& get_dpop_category() noexcept {
  return detail::theDpopErrCategory;
}

JWT_DECL std::error_code make_error_code(DpopErrc err) noexcept {
  return {static_cast<int>(err), get_dpop_category()};
}

} // namespace jwt

#endif // JWT_IMPL_DPOP_ERRC_IPP_DEFINITIONS
#endif
