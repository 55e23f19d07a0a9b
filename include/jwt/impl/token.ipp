// jwt/impl/token.ipp - definitions of jwt_object.
#ifndef JWT_IMPL_TOKEN_IPP
#define JWT_IMPL_TOKEN_IPP

#include <cstdint>
#include <type_traits>

#include <nlohmann/json.hpp>

#include <jwt/config.hpp>

namespace jwt {

template <typename First, typename... Rest, typename>
jwt_object::jwt_object(First&& first, Rest&&... rest) {
  apply_param(std::forward<First>(first));
  (apply_param(std::forward<Rest>(rest)), ...);
}

template <typename M>
void jwt_object::apply_param(const params::detail::payload_param<M>& p) {
  for (const auto& elem : p.get()) {
    payload_.add_claim(string_view(elem.first), elem.second, false);
  }
}

template <typename M>
void jwt_object::apply_param(const params::detail::headers_param<M>& p) {
  if constexpr (std::is_same<M, nlohmann::json>::value) {
    if (p.get().is_object()) {
      for (const auto& member : p.get().items()) {
        header_.add_header(string_view(member.key()), member.value(), true);
      }
    }
  } else {
    for (const auto& elem : p.get()) {
      header_.add_header(string_view(elem.first), elem.second, true);
    }
  }
}

namespace detail {

template <typename T>
struct not_a_construction_param : std::false_type {};

} // namespace detail

template <typename T>
void jwt_object::apply_param(const T&) {
  static_assert(detail::not_a_construction_param<T>::value,
                "jwt_object takes params::algorithm, params::secret, params::key, "
                "params::payload, params::headers and params::nbf only");
}

template <typename T>
jwt_object& jwt_object::add_claim(string_view name, T&& value) {
  payload_.add_claim(name, std::forward<T>(value), false);
  return *this;
}

template <typename T>
jwt_object& jwt_object::add_claim(registered_claims cname, T&& value) {
  payload_.add_claim(cname, std::forward<T>(value), false);
  return *this;
}

template <typename T>
jwt_object& jwt_object::add_header(string_view name, T&& value, bool overwrite) {
  header_.add_header(name, std::forward<T>(value), overwrite);
  return *this;
}

} // namespace jwt

#endif // JWT_IMPL_TOKEN_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_TOKEN_IPP_DEFINITIONS
#define JWT_IMPL_TOKEN_IPP_DEFINITIONS

namespace jwt {

JWT_DECL void jwt_object::apply_param(const params::detail::nbf_param& p) {
  if (p.before_epoch_possible()) {
    payload_.add_claim(registered_claims::not_before, static_cast<std::int64_t>(p.get()), true);
  } else {
    payload_.add_claim(registered_claims::not_before, p.get(), true);
  }
}

JWT_DECL void jwt_object::secret(string_view sv) {
  secret_ = sv.to_string();
  key_ = jwt::key();
}

JWT_DECL void jwt_object::secret(const jwt::key& k) noexcept {
  key_ = k;
  secret_.clear();
}

JWT_DECL jwt_object& jwt_object::remove_header(string_view name) {
  header_.remove_header(name);
  return *this;
}

JWT_DECL jwt_object& jwt_object::remove_claim(string_view name) {
  payload_.remove_claim(name);
  return *this;
}

JWT_DECL jwt_object& jwt_object::remove_claim(registered_claims cname) {
  payload_.remove_claim(cname);
  return *this;
}

JWT_DECL std::string jwt_object::signature(std::error_code& ec) const {
  ec.clear();
  const algorithm alg = header_.algo();
  if (detail::text_signer_for(alg) == nullptr) {
    ec = AlgorithmErrc::UnsupportedAlgorithm;
    return {};
  }
  if (alg != algorithm::NONE && secret_.empty() && key_.empty()) {
    ec = AlgorithmErrc::KeyNotFoundErr;
    return {};
  }
  jwt_signature sgn = key_.empty() ? jwt_signature(secret_) : jwt_signature(key_);
  return sgn.encode(header_, payload_, ec);
}

JWT_DECL std::string jwt_object::signature() const {
  std::error_code ec;
  std::string token = signature(ec);
  detail::throw_error<SigningError>(ec);
  return token;
}

JWT_DECL std::string jwt_object::signing_input(std::error_code& ec) const {
  std::string input;
  try {
    const std::string json = detail::dump_json(payload_.create_json_obj(), false);
    // One allocation for the whole token: the header segment, the payload
    // segment and room for the signature segment of an RSA-2048 key or any
    // smaller one, which the signing call appends.
    constexpr std::size_t signature_room = 1 + detail::b64url_size(256);
    const std::string* canonical = header_.canonical_segment();
    if (canonical != nullptr) {
      input.reserve(canonical->length() + 1 + detail::b64url_size(json.length()) + signature_room);
      input.append(*canonical);
    } else {
      input = header_.base64_encode(false);
      input.reserve(input.length() + 1 + detail::b64url_size(json.length()) + signature_room);
    }
    input += '.';
    detail::b64url_append(input, json.data(), json.length());
  } catch (const nlohmann::json::type_error&) {
    ec = AlgorithmErrc::SigningErr; // a name or value that is not valid UTF-8
    input.clear();
  }
  return input;
}

JWT_DECL std::error_code jwt_object::external_ready() const noexcept {
  const algorithm alg = header_.algo();
  if (detail::text_signer_for(alg) == nullptr) {
    return AlgorithmErrc::UnsupportedAlgorithm;
  }
  if (alg == algorithm::NONE) {
    return AlgorithmErrc::NoneAlgorithmUsed;
  }
  return {};
}

JWT_DECL std::string jwt_object::signature(const jwt::signer& external, std::error_code& ec,
                                           const params::detail::verify_with_param& check) const {
  ec = external_ready();
  std::string token = ec ? std::string() : signing_input(ec);
  if (ec) {
    return {};
  }
  const algorithm alg = header_.algo();
  const std::string sig = external.sign(alg, token, ec);
  if (!ec) {
    ec = detail::check_signed(token, alg, sig, check.get());
  }
  if (ec) {
    return {};
  }
  token += '.';
  detail::b64url_append(token, sig.data(), sig.length());
  return token;
}

JWT_DECL std::string jwt_object::signature(const jwt::signer& external,
                                           const params::detail::verify_with_param& check) const {
  std::error_code ec;
  std::string token = signature(external, ec, check);
  detail::throw_error<SigningError>(ec);
  return token;
}

JWT_DECL sign_operation
jwt_object::async_signature(const jwt::async_signer& external,
                            std::function<void(std::string token, std::error_code ec)> handler,
                            const params::detail::verify_with_param& check) const {
  std::error_code ec = external_ready();
  std::string input = ec ? std::string() : signing_input(ec);
  if (ec) {
    return detail::completed_operation(std::move(handler), ec);
  }
  return external.start(header_.algo(), std::move(input), std::move(handler), check.get());
}

JWT_DECL std::array<string_view, 3> jwt_object::three_parts(string_view enc_str) noexcept {
  std::array<string_view, 3> parts;
  const std::size_t len = enc_str.length();
  const std::size_t fpos = enc_str.find('.');
  if (fpos == string_view::npos) {
    parts[0] = enc_str;
    return parts;
  }
  parts[0] = string_view(enc_str.data(), fpos);
  const std::size_t spos = enc_str.find('.', fpos + 1);
  if (spos == string_view::npos) {
    parts[1] = string_view(enc_str.data() + fpos + 1, len - fpos - 1);
    return parts;
  }
  parts[1] = string_view(enc_str.data() + fpos + 1, spos - fpos - 1);
  parts[2] = string_view(enc_str.data() + spos + 1, len - spos - 1);
  return parts;
}

} // namespace jwt

#endif // JWT_IMPL_TOKEN_IPP_DEFINITIONS
#endif
