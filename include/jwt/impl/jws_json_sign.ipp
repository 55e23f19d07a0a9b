// jwt/impl/jws_json_sign.ipp - definitions of jwt::sign_jws_json (declared
// and documented in jwt/jws_json.hpp): the payload member, then one entry
// per signer, each signed over its protected segment "." the payload text
// with the signer's key, as sign_jws signs.
#ifndef JWT_IMPL_JWS_JSON_SIGN_IPP
#define JWT_IMPL_JWS_JSON_SIGN_IPP

#include <cstddef>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <jwt/error_codes.hpp>
#include <jwt/impl/jws.ipp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// sign_jws_json_with is sign_jws_json over a list of signers.
JWT_DECL std::string sign_jws_json_with(string_view payload, const jws_signer* signers,
                                        std::size_t count, const jws_json_options& options,
                                        std::error_code& ec);

} // namespace detail

template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers,
                          const jws_json_options& options, std::error_code& ec) {
  const std::vector<jws_signer> list(std::begin(signers), std::end(signers));
  return detail::sign_jws_json_with(payload, list.data(), list.size(), options, ec);
}

template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers,
                          const jws_json_options& options) {
  std::error_code ec;
  std::string text = sign_jws_json(payload, signers, options, ec);
  detail::throw_error<SigningError>(ec);
  return text;
}

template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers, jws_json_form form,
                          std::error_code& ec) {
  return sign_jws_json(payload, signers, jws_json_options{form, false}, ec);
}

template <typename Signers>
std::string sign_jws_json(string_view payload, const Signers& signers, jws_json_form form) {
  return sign_jws_json(payload, signers, jws_json_options{form, false});
}

} // namespace jwt

#endif // JWT_IMPL_JWS_JSON_SIGN_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWS_JSON_SIGN_IPP_DEFINITIONS
#define JWT_IMPL_JWS_JSON_SIGN_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// signer_unencoded reads a signer's protected "b64": `unencoded` is set
/// for false; a "b64" that is not a boolean is refused.
JWT_DECL std::error_code signer_unencoded(const jws_signer& signer, bool& unencoded) {
  unencoded = false;
  if (!signer.protected_members.is_object()) {
    return {};
  }
  const auto found = signer.protected_members.find("b64");
  if (found == signer.protected_members.end()) {
    return {};
  }
  if (!found->is_boolean()) {
    return AlgorithmErrc::SigningErr;
  }
  unencoded = !found->get<bool>();
  return {};
}

/// signature_over signs `input` with the signer's key: the parsed key, or
/// the key text read for the algorithm.
JWT_DECL std::error_code signature_over(const jws_signer& signer, algorithm alg,
                                        const algorithm_info& row, const std::string& input,
                                        std::string& signature) {
  signing_result result;
  if (!signer.key.empty()) {
    result = signer.key.sign(alg, input);
  } else {
    std::error_code key_ec;
    const text_key text = key_for(row, signer.secret, key_use::sign, key_ec);
    if (key_ec) {
      return key_ec;
    }
    result = text.get().sign(alg, input);
  }
  if (result.second) {
    return result.second;
  }
  b64url_append(signature, result.first.data(), result.first.length());
  return {};
}

/// sign_entry makes one signature entry ("protected" when the protected
/// header has members, "header" when the unprotected one has, "signature")
/// over the payload text `tail` (encoded, or the raw content when
/// `unencoded`).
JWT_DECL std::error_code sign_entry(string_view tail, bool unencoded, const jws_signer& signer,
                                    nlohmann::json& entry) {
  const auto members_or_none = [](const nlohmann::json& members) {
    return members.is_object() || members.is_null();
  };
  if (!members_or_none(signer.protected_members) || !members_or_none(signer.unprotected_members)) {
    return AlgorithmErrc::SigningErr;
  }
  const algorithm alg = str_to_alg(signer.algorithm);
  const algorithm_info* row = algorithm_row(alg);
  if (row == nullptr) {
    return AlgorithmErrc::UnsupportedAlgorithm;
  }
  if (alg == algorithm::NONE) {
    return AlgorithmErrc::NoneAlgorithmUsed;
  }
  if (signer.key.empty() && signer.secret.empty()) {
    return AlgorithmErrc::KeyNotFoundErr;
  }
  const std::string name = alg_to_str(alg).to_string();
  bool alg_unprotected = false;
  nlohmann::json unprotected = nlohmann::json::object();
  for (const auto& member : signer.unprotected_members.items()) { // none when null
    if (member.key() == "b64") {
      return AlgorithmErrc::SigningErr; // an extension is never unprotected
    }
    if (member.key() == "alg") {
      if (!member.value().is_string() || member.value().get_ref<const std::string&>() != name) {
        return AlgorithmErrc::SigningErr;
      }
      alg_unprotected = true;
    }
    if (member.key() != "crit") {
      unprotected[member.key()] = member.value();
    }
  }
  nlohmann::json protected_header = nlohmann::json::object();
  for (const auto& member : signer.protected_members.items()) {
    const std::string& key = member.key();
    if (key == "alg" || key == "b64" || key == "crit" ||
        (key == "typ" && !member.value().is_string())) {
      continue;
    }
    if (unprotected.contains(key)) {
      return AlgorithmErrc::SigningErr;
    }
    protected_header[key] = member.value();
  }
  if (!alg_unprotected) {
    protected_header["alg"] = name;
  }
  if (unencoded) {
    protected_header["b64"] = false;
    protected_header["crit"] = nlohmann::json::array({"b64"});
  }
  std::string input;
  if (!protected_header.empty()) {
    try {
      const std::string text = dump_json(protected_header, false);
      b64url_append(input, text.data(), text.length());
    } catch (const nlohmann::json::type_error&) {
      return AlgorithmErrc::SigningErr; // a member that is not valid UTF-8
    }
  }
  const std::size_t protected_length = input.length();
  input += '.';
  input.append(tail.data(), tail.length());
  std::string signature;
  if (const std::error_code ec = signature_over(signer, alg, *row, input, signature)) {
    return ec;
  }
  entry = nlohmann::json::object();
  if (protected_length != 0) {
    input.resize(protected_length);
    entry["protected"] = std::move(input);
  }
  if (!unprotected.empty()) {
    entry["header"] = std::move(unprotected);
  }
  entry["signature"] = std::move(signature);
  return {};
}

JWT_DECL std::string sign_jws_json_with(string_view payload, const jws_signer* signers,
                                        std::size_t count, const jws_json_options& options,
                                        std::error_code& ec) {
  ec.clear();
  if (count == 0 || count > max_jws_json_signatures ||
      (options.form == jws_json_form::flattened && count != 1)) {
    ec = AlgorithmErrc::SigningErr;
    return {};
  }
  // One "b64" for all: the payload member is read one way by every signature.
  bool unencoded = false;
  for (std::size_t i = 0; i < count; ++i) {
    bool this_one = false;
    if ((ec = signer_unencoded(signers[i], this_one))) {
      return {};
    }
    if (i != 0 && this_one != unencoded) {
      ec = AlgorithmErrc::SigningErr;
      return {};
    }
    unencoded = this_one;
  }
  std::string encoded;
  if (!unencoded) {
    b64url_append(encoded, payload.data(), payload.length());
  }
  const string_view tail = unencoded ? payload : string_view(encoded);
  nlohmann::json entries = nlohmann::json::array();
  for (std::size_t i = 0; i < count; ++i) {
    nlohmann::json entry;
    if ((ec = sign_entry(tail, unencoded, signers[i], entry))) {
      return {};
    }
    entries.push_back(std::move(entry));
  }
  nlohmann::json out = nlohmann::json::object();
  if (!options.detached) {
    out["payload"] = unencoded ? payload.to_string() : std::move(encoded);
  }
  if (options.form == jws_json_form::flattened) {
    for (auto& member : entries[0].items()) {
      out[member.key()] = std::move(member.value());
    }
  } else {
    out["signatures"] = std::move(entries);
  }
  try {
    return dump_json(out, false);
  } catch (const nlohmann::json::type_error&) {
    ec = AlgorithmErrc::SigningErr; // a member, or a raw payload, that is not valid UTF-8
    return {};
  }
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWS_JSON_SIGN_IPP_DEFINITIONS
#endif
