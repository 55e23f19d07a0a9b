// jwt/impl/jwk.ipp - jwt::key to and from JWKs: from_jwk, to_jwk, thumbprint.
#ifndef JWT_IMPL_JWK_IPP
#define JWT_IMPL_JWK_IPP

#include <cstddef>
#include <string>

#include <openssl/evp.h>

#include <jwt/json.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// parse_jwk_json parses a JWK or JWK Set text as the token's JSON is
/// parsed (detail::parse_json: no NUL byte, at most max_json_depth levels,
/// valid UTF-8), without throwing. The usual shape of a JWK (string members
/// only) is read by parse_flat_json_object, which builds the same value.
JWT_DECL bool parse_jwk_json(string_view text, nlohmann::json& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_IPP_DEFINITIONS
#define JWT_IMPL_JWK_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL bool parse_jwk_json(string_view text, nlohmann::json& out) {
  return parse_flat_json_object(text, out) ||
         parse_json(std::string(text.data(), text.length()), out);
}

/// uint_b64 is the Base64URL of a number in its minimal big-endian bytes.
JWT_DECL std::string uint_b64(const BIGNUM* bn) {
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  if (!bytes.empty()) {
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(&bytes[0]));
  }
  const std::string out = b64url_encode(bytes);
  OPENSSL_cleanse(&bytes[0], bytes.size());
  return out;
}

/// fixed_b64 is the Base64URL of a number as exactly `width` bytes.
JWT_DECL std::string fixed_b64(const BIGNUM* bn, std::size_t width) {
  std::string bytes(width, '\0');
  if (BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<int>(width)) < 0) {
    return std::string();
  }
  const std::string out = b64url_encode(bytes);
  OPENSSL_cleanse(&bytes[0], bytes.size());
  return out;
}

/// pkey_bn reads one number parameter of a key; null when it has none.
JWT_DECL secret_bn_ptr pkey_bn(const EVP_PKEY* pkey, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) {
    return secret_bn_ptr();
  }
  return secret_bn_ptr(raw);
}

/// raw_b64 is the Base64URL of an OKP key's raw public or private bytes.
JWT_DECL std::string raw_b64(const EVP_PKEY* pkey, bool private_part) {
  secret_string bytes(std::string(64, '\0'));
  std::size_t len = bytes.str().size();
  auto* buf = reinterpret_cast<unsigned char*>(&bytes.str()[0]);
  const int ok = private_part ? EVP_PKEY_get_raw_private_key(pkey, buf, &len)
                              : EVP_PKEY_get_raw_public_key(pkey, buf, &len);
  if (ok != 1) {
    return std::string();
  }
  bytes.str().resize(len);
  return b64url_encode(bytes.str());
}

/// pkey_members adds the members of an RSA, EC or OKP key to `jwk`; false
/// for a key the JWK forms cannot hold.
JWT_DECL bool pkey_members(const EVP_PKEY* pkey, bool private_part, nlohmann::json& jwk) {
  error_queue_guard guard;
  if (EVP_PKEY_is_a(pkey, "RSA")) {
    const secret_bn_ptr n = pkey_bn(pkey, OSSL_PKEY_PARAM_RSA_N);
    const secret_bn_ptr e = pkey_bn(pkey, OSSL_PKEY_PARAM_RSA_E);
    if (!n || !e) {
      return false;
    }
    jwk["kty"] = "RSA";
    jwk["n"] = uint_b64(n.get());
    jwk["e"] = uint_b64(e.get());
    if (private_part) {
      static constexpr const char* names[][2] = {
          {"d", OSSL_PKEY_PARAM_RSA_D},          {"p", OSSL_PKEY_PARAM_RSA_FACTOR1},
          {"q", OSSL_PKEY_PARAM_RSA_FACTOR2},    {"dp", OSSL_PKEY_PARAM_RSA_EXPONENT1},
          {"dq", OSSL_PKEY_PARAM_RSA_EXPONENT2}, {"qi", OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
      };
      for (const auto& name : names) {
        const secret_bn_ptr v = pkey_bn(pkey, name[1]);
        if (v && !BN_is_zero(v.get())) {
          jwk[name[0]] = uint_b64(v.get());
        }
      }
    }
    return true;
  }
  const curve_info* curve = pkey_curve(pkey);
  if (curve == nullptr) {
    return false;
  }
  jwk["kty"] = curve->type == jwk_type::ec ? "EC" : "OKP";
  jwk["crv"] = curve->jwk_name;
  if (curve->type == jwk_type::okp) {
    jwk["x"] = raw_b64(pkey, false);
    if (private_part) {
      const std::string d = raw_b64(pkey, true);
      if (!d.empty()) {
        jwk["d"] = d;
      }
    }
    return true;
  }
  const secret_bn_ptr x = pkey_bn(pkey, OSSL_PKEY_PARAM_EC_PUB_X);
  const secret_bn_ptr y = pkey_bn(pkey, OSSL_PKEY_PARAM_EC_PUB_Y);
  if (!x || !y) {
    return false;
  }
  jwk["x"] = fixed_b64(x.get(), curve->length);
  jwk["y"] = fixed_b64(y.get(), curve->length);
  if (private_part) {
    const secret_bn_ptr d = pkey_bn(pkey, OSSL_PKEY_PARAM_PRIV_KEY);
    if (d) {
      jwk["d"] = fixed_b64(d.get(), curve->length);
    }
  }
  return true;
}

/// encryption_usage writes the usage of a key bound to encryption by "use"
/// or "key_ops" (detail::encryption_bound): "use":"enc" when it encrypts and
/// decrypts, "key_ops" ["encrypt"] or ["decrypt"] when it does one, so that
/// from_jwk reads the JWK back to the same key (an "oct" key shorter than 32
/// bytes is read only bound to encryption). Nothing for other keys.
JWT_DECL void encryption_usage(std::uint8_t ops, nlohmann::json& jwk) {
  if ((ops & (key_op_sign | key_op_verify)) != 0) {
    return;
  }
  const bool encrypts = (ops & key_op_encrypt) != 0;
  const bool decrypts = (ops & key_op_decrypt) != 0;
  if (encrypts && decrypts) {
    jwk["use"] = "enc";
  } else if (encrypts || decrypts) {
    jwk["key_ops"] = nlohmann::json::array({encrypts ? "encrypt" : "decrypt"});
  }
}

} // namespace detail

JWT_DECL key key::from_jwk_value(const nlohmann::json& jwk, std::error_code& ec) {
  ec.clear();
  detail::error_queue_guard guard;
  detail::jwk_parts parts;
  const KeyErrc err = detail::parse_jwk(jwk, parts);
  if (err != KeyErrc{}) {
    ec = err;
    return key();
  }
  std::shared_ptr<state> st;
  const key_management_info* km_row = key_management_row(parts.km_alg);
  if (parts.type == detail::jwk_type::oct && km_row != nullptr &&
      km_row->key_type == jwe_key_type::password) {
    // An "oct" JWK bound to PBES2 holds a password. A fresh key: its state
    // is not shared yet.
    st = std::const_pointer_cast<state>(key::password(parts.secret.str()).state_);
  } else if (parts.type == detail::jwk_type::oct) {
    st = std::const_pointer_cast<state>(key::secret(parts.secret.str()).state_);
  } else {
    std::error_code why;
    // parse_jwk has run the RSA checks, which hold those of check_key.
    st = detail::make_pkey_state<state>(
        std::move(parts.pkey), parts.is_private ? detail::key_use::sign : detail::key_use::verify,
        &why, parts.type == detail::jwk_type::rsa);
    if (!st) {
      // A key that no algorithm may use (an RSA key under 2048 bits, an
      // Edwards point of small order) gives the code PEM keys get for it.
      ec = why ? why : std::error_code(KeyErrc::UnsupportedKeyType);
      return key();
    }
  }
  st->from_jwk = true;
  st->type = parts.type;
  st->curve = parts.curve;
  st->kid = std::move(parts.kid);
  st->alg = parts.alg;
  st->km_alg = parts.km_alg;
  st->enc = parts.enc;
  st->ops = parts.ops;
  return key(std::move(st));
}

JWT_DECL key key::from_jwk(string_view text, std::error_code& ec) {
  nlohmann::json jwk;
  if (!detail::parse_jwk_json(text, jwk)) {
    ec = KeyErrc::MalformedJwk;
    return key();
  }
  return from_jwk_value(jwk, ec);
}

namespace detail {

/// key_fits tells whether a key of `kind` whose fit to the rows of
/// algorithm_table is `fit` can do `op` with `alg`, before the JWK checks.
JWT_DECL bool key_fits(key_kind kind, const key_fit* fit, algorithm alg, std::uint8_t op) noexcept {
  const key_kind pkey_kind = op == key_op_sign ? key_kind::private_key : key_kind::public_key;
  switch (algorithm_family(alg)) {
  case alg_family::hmac:
    return kind == key_kind::secret;
  case alg_family::rsa:
  case alg_family::rsa_pss:
  case alg_family::ecdsa:
  case alg_family::eddsa:
    return kind == pkey_kind && fit[table_index(alg)] == key_fit::fits;
  default:
    return false;
  }
}

} // namespace detail

JWT_DECL bool key::can_sign(algorithm alg) const noexcept {
  return state_ && detail::key_fits(state_->kind, state_->fit, alg, detail::key_op_sign) &&
         !(state_->kind == key_kind::secret && state_->pem_secret) &&
         !detail::jwk_use_error(*state_, alg, detail::key_op_sign);
}

JWT_DECL bool key::can_verify(algorithm alg) const noexcept {
  return state_ && detail::key_fits(state_->kind, state_->fit, alg, detail::key_op_verify) &&
         !(state_->kind == key_kind::secret && state_->pem_secret) &&
         !detail::jwk_use_error(*state_, alg, detail::key_op_verify);
}

JWT_DECL const std::string& key::kid() const noexcept {
  static const std::string none;
  return state_ ? state_->kid : none;
}

JWT_DECL algorithm key::alg() const noexcept {
  return state_ ? state_->alg : algorithm::UNKN;
}

JWT_DECL nlohmann::json key::to_jwk(bool include_private) const {
  nlohmann::json jwk;
  if (!state_ || state_->kind == key_kind::password) {
    return jwk;
  }
  if (state_->kind == key_kind::secret) {
    jwk["kty"] = "oct";
    if (include_private) {
      jwk["k"] = detail::b64url_encode(state_->secret_bytes.str());
    }
  } else if (!detail::pkey_members(state_->pkey.get(),
                                   include_private && state_->kind == key_kind::private_key, jwk)) {
    return nlohmann::json();
  }
  if (!state_->kid.empty()) {
    jwk["kid"] = state_->kid;
  }
  detail::encryption_usage(state_->ops, jwk);
  if (state_->alg != algorithm::UNKN) {
    const string_view name = alg_to_str(state_->alg);
    jwk["alg"] = std::string(name.data(), name.length());
  } else if (state_->km_alg != key_management::unknown) {
    const string_view name =
        state_->enc != content_encryption::unknown ? to_str(state_->enc) : to_str(state_->km_alg);
    jwk["alg"] = std::string(name.data(), name.length());
  }
  return jwk;
}

JWT_DECL std::string key::thumbprint() const {
  if (!state_ || state_->kind == key_kind::password) {
    return std::string();
  }
  nlohmann::json members;
  if (state_->kind == key_kind::secret) {
    members["k"] = detail::b64url_encode(state_->secret_bytes.str());
    members["kty"] = "oct";
  } else {
    nlohmann::json jwk;
    if (!detail::pkey_members(state_->pkey.get(), false, jwk)) {
      return std::string();
    }
    // The required members only (RFC 7638 section 3.2); nlohmann::json keeps
    // object members sorted by name and dumps without whitespace.
    for (const char* name : {"crv", "e", "kty", "n", "x", "y"}) {
      const auto it = jwk.find(name);
      if (it != jwk.end()) {
        members[name] = *it;
      }
    }
  }
  const std::string text = members.dump();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  detail::error_queue_guard guard;
  if (EVP_Digest(text.data(), text.size(), digest, &len, detail::fetched_digest(0), nullptr) != 1) {
    return std::string();
  }
  return detail::b64url_encode(std::string(reinterpret_cast<const char*>(digest), len));
}

} // namespace jwt

#endif // JWT_IMPL_JWK_IPP_DEFINITIONS
#endif
