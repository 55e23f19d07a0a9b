// jwt/impl/condition.ipp - the condition category.
//
// The mapping from codes to conditions sits in the code categories
// (default_error_condition in jwt/impl/error_codes.ipp): std::error_code's
// comparison with a condition asks the code's category first.
#ifndef JWT_IMPL_CONDITION_IPP
#define JWT_IMPL_CONDITION_IPP

#include <jwt/config.hpp>

#endif // JWT_IMPL_CONDITION_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_CONDITION_IPP_DEFINITIONS
#define JWT_IMPL_CONDITION_IPP_DEFINITIONS

namespace jwt {
namespace detail {

class ConditionCategory final : public std::error_category {
 public:
  constexpr ConditionCategory() noexcept = default;

  const char* name() const noexcept override { return "jwt"; }

  std::string message(int ev) const override {
    switch (static_cast<condition>(ev)) {
    case condition::malformed:
      return "malformed token";
    case condition::algorithm_refused:
      return "algorithm refused";
    case condition::none_refused:
      return "unsigned token refused";
    case condition::key_unusable:
      return "key unusable";
    case condition::signature_invalid:
      return "signature invalid";
    case condition::claim_refused:
      return "claim refused";
    case condition::signing_failed:
      return "signing failed";
    case condition::replay_unchecked:
      return "replay not checked";
    case condition::decryption_failed:
      return "decryption failed";
    case condition::encryption_failed:
      return "encryption failed";
    }
    return "unknown jwt condition";
  }
};

inline const ConditionCategory theConditionCategory{};

} // namespace detail

JWT_DECL const std::error_category& get_condition_category() noexcept {
  return detail::theConditionCategory;
}

JWT_DECL std::error_condition make_error_condition(condition c) noexcept {
  return {static_cast<int>(c), get_condition_category()};
}

} // namespace jwt

#endif // JWT_IMPL_CONDITION_IPP_DEFINITIONS
#endif
