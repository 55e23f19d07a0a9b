// jwt/impl/jwk_parse.ipp - parse_jwk, reading a JWK into OpenSSL objects.
//
// parse_jwk checks a JWK's members strictly and builds the key with
// EVP_PKEY_fromdata (RSA, EC) or the raw key constructors (OKP). It is used by
// jwt::key::from_jwk, and the curve table of jwk_parts.ipp by jwt::key::to_jwk,
// which writes the members of a key back (jwt/impl/jwk.ipp).
//
// The parts are in files of one concern each: what a parsed JWK holds and the
// curves (jwk_parts.ipp), reading members (jwk_members.ipp), making OpenSSL
// keys from them (jwk_build.ipp), the RSA, EC, OKP and "oct" keys
// (jwk_rsa.ipp, jwk_ec.ipp, jwk_okp.ipp, jwk_oct.ipp) and "x5c" (jwk_x5c.ipp).
#ifndef JWT_IMPL_JWK_PARSE_IPP
#define JWT_IMPL_JWK_PARSE_IPP

#include <string>

#include <nlohmann/json.hpp>

#include <openssl/evp.h>

#include <jwt/algorithm.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/jwk_build.ipp>
#include <jwt/impl/jwk_ec.ipp>
#include <jwt/impl/jwk_members.ipp>
#include <jwt/impl/jwk_oct.ipp>
#include <jwt/impl/jwk_okp.ipp>
#include <jwt/impl/jwk_parts.ipp>
#include <jwt/impl/jwk_rsa.ipp>
#include <jwt/impl/jwk_x5c.ipp>
#include <jwt/impl/key_checks.ipp>
#include <jwt/impl/pem_key.ipp>
#include <jwt/impl/secret_string.ipp>
#include <jwt/jwe_algorithm.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// parse_jwk checks and reads one JWK; KeyErrc{} on success.
JWT_DECL KeyErrc parse_jwk(const nlohmann::json& jwk, jwk_parts& out);

/// read_jwk_alg reads an "alg" text into `out`: a signing algorithm (alg), a
/// key management algorithm (km_alg; "RSA1_5" too, which binds the key to
/// an algorithm that never runs), or a content encryption name, which binds
/// an "oct" key to dir with that content encryption (km_alg dir, enc). Any
/// other text leaves both unset.
JWT_DECL void read_jwk_alg(const std::string& text, jwk_parts& out) noexcept;

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_PARSE_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_PARSE_IPP_DEFINITIONS
#define JWT_IMPL_JWK_PARSE_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL void read_jwk_alg(const std::string& text, jwk_parts& out) noexcept {
  out.alg = jwk_alg_from_text(text);
  if (out.alg != algorithm::UNKN) {
    return;
  }
  out.km_alg = key_management_from_str(text);
  if (out.km_alg == key_management::unknown) {
    out.enc = content_encryption_from_str(text);
    if (out.enc != content_encryption::unknown) {
      out.km_alg = key_management::dir;
    }
  }
}

JWT_DECL KeyErrc parse_jwk(const nlohmann::json& jwk, jwk_parts& out) {
  if (!jwk.is_object()) {
    return KeyErrc::MalformedJwk;
  }
  jwk_reader r(jwk);
  std::string kty;
  if (!r.text("kty", kty)) {
    r.fail(KeyErrc::MissingMember);
    return r.error();
  }
  out.has_kid = r.text("kid", out.kid);
  std::string alg;
  if (r.text("alg", alg)) {
    read_jwk_alg(alg, out);
    if (out.alg == algorithm::UNKN && out.km_alg == key_management::unknown) {
      r.fail(KeyErrc::UnsupportedKeyAlgorithm);
    }
  }
  read_usage(r, out);
  if (r.failed()) {
    return r.error();
  }
  // A JWK may carry its key in "x5c" alone.
  const bool only_x5c = r.member("x5c") != nullptr && r.member("n") == nullptr &&
                        r.member("x") == nullptr && r.member("k") == nullptr;
  const curve_info* curve = nullptr;
  if (kty == "RSA") {
    out.type = jwk_type::rsa;
    if (!only_x5c) {
      parse_rsa(r, out);
    }
  } else if (kty == "EC" || kty == "OKP") {
    out.type = kty == "EC" ? jwk_type::ec : jwk_type::okp;
    curve = read_curve(r, out.type);
    if (curve != nullptr) {
      out.curve = curve->curve;
      if (!only_x5c) {
        (out.type == jwk_type::ec ? parse_ec : parse_okp)(r, *curve, out);
      }
    }
  } else if (kty == "oct") {
    out.type = jwk_type::oct;
    parse_oct(r, out);
  } else {
    r.fail(KeyErrc::UnsupportedKeyType);
  }
  if (!r.failed() && out.type != jwk_type::oct) {
    parse_x5c(r, out, !only_x5c);
  }
  if (!r.failed() && only_x5c && out.type != jwk_type::oct) {
    // The certificate's key must be of the JWK's type and curve, and an RSA
    // key pass the checks of every RSA key.
    const bool fits = out.type == jwk_type::rsa ? EVP_PKEY_is_a(out.pkey.get(), "RSA") == 1
                                                : pkey_curve(out.pkey.get()) == curve;
    if (!fits) {
      r.fail(KeyErrc::CertificateKeyMismatch);
    } else if (const int err = rsa_key_error(out.pkey.get())) {
      r.fail(static_cast<KeyErrc>(err));
    } else if (out.type == jwk_type::ec && !key_check(out.pkey.get(), EVP_PKEY_public_check)) {
      r.fail(KeyErrc::PointNotOnCurve);
    }
  }
  if (!r.failed() &&
      ((out.alg != algorithm::UNKN && !jwk_alg_fits(out.type, out.curve, out.alg)) ||
       (out.km_alg != key_management::unknown && !jwe_alg_fits(out.type, out.curve, out.km_alg)))) {
    r.fail(KeyErrc::AlgorithmMismatch);
  }
  if (!r.failed() && out.type == jwk_type::oct &&
      out.secret.str().size() < hmac_digest_length(out.alg)) {
    r.fail(KeyErrc::SecretTooShort);
  }
  if (r.failed()) {
    out.pkey.reset();
  }
  return r.error();
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_PARSE_IPP_DEFINITIONS
#endif
