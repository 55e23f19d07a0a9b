// jwt/impl/failure.ipp - definitions of jwt::failure (jwt/failure.hpp).
#ifndef JWT_IMPL_FAILURE_IPP
#define JWT_IMPL_FAILURE_IPP

#include <string>
#include <utility>

#include <jwt/config.hpp>

#endif // JWT_IMPL_FAILURE_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_FAILURE_IPP_DEFINITIONS
#define JWT_IMPL_FAILURE_IPP_DEFINITIONS

namespace jwt {

JWT_DECL const char* step_name(failure_step step) noexcept {
  switch (step) {
  case failure_step::split:
    return "split";
  case failure_step::header:
    return "header";
  case failure_step::algorithm:
    return "algorithm";
  case failure_step::key:
    return "key";
  case failure_step::signature:
    return "signature";
  case failure_step::payload:
    return "payload";
  case failure_step::claims:
    return "claims";
  case failure_step::decryption:
    return "decryption";
  case failure_step::none:
    break;
  }
  return "none";
}

JWT_DECL std::string failure::describe() const {
  if (!failed()) {
    return {};
  }
  std::string text = code.message();
  text += " (";
  text += step_name(step);
  text += ':';
  if (!member.empty()) {
    text += ' ';
    text += member;
  }
  if (!expected.empty()) {
    text += " expected ";
    text += expected;
  }
  if (!found.empty()) {
    text += expected.empty() ? " found " : ", found ";
    text += found;
  }
  if (!alg.empty() || !kid.empty()) {
    text += member.empty() && expected.empty() && found.empty() ? " " : "; ";
    if (!alg.empty()) {
      text += "alg ";
      text += alg;
    }
    if (!kid.empty()) {
      text += alg.empty() ? "kid " : ", kid ";
      text += kid;
    }
  }
  text += ')';
  return text;
}

JWT_DECL void failure::clear() noexcept {
  condition.clear();
  code.clear();
  step = failure_step::none;
  member.clear();
  expected.clear();
  found.clear();
  kid.clear();
  alg.clear();
  skipped.clear();
}

namespace detail {

JWT_DECL std::string clip_found(std::string text) {
  if (text.length() > failure::max_found_length) {
    text.resize(failure::max_found_length - 3);
    text += "...";
  }
  return text;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_FAILURE_IPP_DEFINITIONS
#endif
