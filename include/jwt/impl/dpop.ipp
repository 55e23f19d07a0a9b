// jwt/impl/dpop.ipp - DPoP proofs: make_proof, verify_proof, bound.
#ifndef JWT_IMPL_DPOP_IPP
#define JWT_IMPL_DPOP_IPP

#include <array>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <jwt/config.hpp>
#include <jwt/impl/base64.ipp>
#include <jwt/impl/dpop_claims.ipp>
#include <jwt/impl/key_fit.ipp>
#include <jwt/json.hpp>
#include <jwt/jws.hpp>
#include <jwt/openssl.hpp>

#endif // JWT_IMPL_DPOP_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_DPOP_IPP_DEFINITIONS
#define JWT_IMPL_DPOP_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// dpop_asymmetric is true for the algorithms a proof may be signed with.
inline bool dpop_asymmetric(algorithm alg) noexcept {
  switch (algorithm_family(alg)) {
  case alg_family::rsa:
  case alg_family::rsa_pss:
  case alg_family::ecdsa:
  case alg_family::eddsa:
    return true;
  default:
    return false;
  }
}

/// dpop_default_algorithms are the names verify_proof accepts when the
/// expectations name none: every asymmetric algorithm of the table.
inline const std::vector<std::string>& dpop_default_algorithms() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const algorithm_info& row : algorithm_table) {
      if (dpop_asymmetric(row.alg)) {
        all.emplace_back(row.name);
      }
    }
    return all;
  }();
  return names;
}

/// dpop_hash is the Base64URL SHA-256 of `text` ("ath"); "" when OpenSSL fails.
inline std::string dpop_hash(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  error_queue_guard guard;
  if (EVP_Digest(text.data(), text.size(), digest, &len, fetched_digest(alg_digest::sha256),
                 nullptr) != 1) {
    return std::string();
  }
  return b64url_encode(std::string(reinterpret_cast<const char*>(digest), len));
}

/// dpop_string is the claim's string value, or null when absent or not a string.
inline const std::string* dpop_string(const nlohmann::json& claims, const char* name) {
  const auto it = claims.find(name);
  return it != claims.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

/// dpop_plain is true for text that JSON writes as it is: printable ASCII
/// without '"' and '\\'.
inline bool dpop_plain(const std::string& text) noexcept {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      return false;
    }
  }
  return true;
}

/// dpop_thumbprint is the RFC 7638 thumbprint of a public JWK that
/// key::from_jwk has read: the SHA-256 of its required members as received.
/// from_jwk takes each of them in one spelling only (canonical Base64URL of
/// the exact length, no leading zero bytes), so this is the thumbprint of
/// the key, got without exporting the key's numbers from OpenSSL again.
inline std::string dpop_thumbprint(const nlohmann::json& jwk) {
  const std::string* kty = dpop_string(jwk, "kty");
  if (kty == nullptr) {
    return std::string();
  }
  // The members in lexicographic order, without whitespace; their values
  // (Base64URL, curve and type names) are written as they are.
  const char* const rsa[] = {"e", "kty", "n"};
  const char* const ec[] = {"crv", "kty", "x", "y"};
  const char* const okp[] = {"crv", "kty", "x"};
  const char* const* names = *kty == "RSA" ? rsa : *kty == "EC" ? ec : okp;
  const std::size_t count = *kty == "EC" ? 4 : 3;
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string* value = dpop_string(jwk, names[i]);
    if (value == nullptr || !dpop_plain(*value)) {
      return std::string();
    }
    text += i == 0 ? "\"" : ",\"";
    text += names[i];
    text += "\":\"";
    text += *value;
    text += '"';
  }
  text += '}';
  return dpop_hash(text);
}

/// dpop_default_algorithm is the algorithm make_proof signs with when the
/// options name none; UNKN when the key signs none of them.
inline algorithm dpop_default_algorithm(const key& k) noexcept {
  if (dpop_asymmetric(k.alg()) && k.can_sign(k.alg())) {
    return k.alg();
  }
  for (const algorithm alg :
       {algorithm::RS256, algorithm::PS256, algorithm::ES256, algorithm::ES384, algorithm::ES512,
        algorithm::ES256K, algorithm::EdDSA}) {
    if (k.can_sign(alg)) {
      return alg;
    }
  }
  return algorithm::UNKN;
}

inline std::chrono::system_clock::time_point dpop_now(const dpop::clock_function& clock) {
  return clock ? clock() : std::chrono::system_clock::now();
}

/// dpop_header_key checks the header members of a proof and reads its key:
/// the resolver of verify_proof. The empty key with `why` set refuses it.
inline key dpop_header_key(const jwt_header& header, std::error_code& why,
                           std::string& thumbprint) {
  const nlohmann::json* typ = header.find_header("typ");
  if (typ == nullptr || !typ->is_string() || typ->get_ref<const std::string&>() != "dpop+jwt") {
    why = DpopErrc::TypeInvalid;
    return key();
  }
  if (header.has_header("crit")) {
    why = DecodeErrc::CritHeaderUnsupported;
    return key();
  }
  const nlohmann::json* jwk = header.find_header("jwk");
  if (jwk == nullptr || !jwk->is_object()) {
    why = DpopErrc::JwkMissing;
    return key();
  }
  for (const char* name : {"d", "p", "q", "dp", "dq", "qi", "oth", "k"}) {
    if (jwk->contains(name)) {
      why = DpopErrc::JwkPrivate;
      return key();
    }
  }
  std::error_code read;
  key k = key::from_jwk(*jwk, read);
  if (read || k.kind() != key_kind::public_key) {
    why = DpopErrc::JwkInvalid;
    return key();
  }
  if (!k.can_verify(header.algo())) {
    why = DpopErrc::KeyAlgorithmMismatch;
    return key();
  }
  thumbprint = dpop_thumbprint(*jwk);
  if (thumbprint.empty()) {
    why = DpopErrc::JwkInvalid;
    return key();
  }
  return k;
}

/// dpop_same_resource is true when `uri` is `request` up to their queries
/// or fragments, and `uri` holds no byte that normalise_uri refuses; for a
/// `request` that normalise_uri takes, both then have one normal form.
inline bool dpop_same_resource(std::string_view uri, std::string_view request) noexcept {
  for (const char c : uri) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      return false;
    }
  }
  const std::string_view a = uri.substr(0, uri.find_first_of("?#"));
  const std::string_view b = request.substr(0, request.find_first_of("?#"));
  return a.compare(b) == 0;
}

/// dpop_claims_error is the first claim of a verified proof that `want`
/// refuses, or the cleared code.
inline std::error_code dpop_claims_error(const dpop_claims& claims, const dpop::expectations& want,
                                         std::chrono::system_clock::time_point now) {
  if (claims.htm == nullptr || !dpop_same(claims.htm, claims.htm_size, want.htm)) {
    return DpopErrc::HtmMismatch;
  }
  const std::string expected_htu = dpop::normalise_uri(want.htu);
  if (claims.htu == nullptr || expected_htu.empty()) {
    return DpopErrc::HtuMismatch;
  }
  const std::string_view htu(claims.htu, claims.htu_size);
  if (!dpop_same_resource(htu, std::string_view(want.htu)) &&
      dpop::normalise_uri(string_view(claims.htu, claims.htu_size)) != expected_htu) {
    return DpopErrc::HtuMismatch;
  }
  if (!claims.iat_number) {
    return DpopErrc::IatOutOfWindow;
  }
  const double now_s = std::chrono::duration<double>(now.time_since_epoch()).count();
  const auto window = static_cast<double>(want.iat_window.count());
  if (!(claims.iat >= now_s - window && claims.iat <= now_s + window)) {
    return DpopErrc::IatOutOfWindow;
  }
  if (!want.access_token.empty()) {
    if (claims.ath == nullptr ||
        !dpop_same(claims.ath, claims.ath_size, dpop_hash(want.access_token))) {
      return DpopErrc::AthMismatch;
    }
  }
  if (!want.nonce.empty()) {
    if (claims.nonce == nullptr || !dpop_same(claims.nonce, claims.nonce_size, want.nonce)) {
      return DpopErrc::NonceMismatch;
    }
  }
  if (claims.jti == nullptr || claims.jti_size == 0) {
    return DpopErrc::JtiMissing;
  }
  return std::error_code();
}

} // namespace detail

namespace dpop {

JWT_DECL std::string make_proof(const key& k, string_view htm, string_view htu, std::error_code& ec,
                                const proof_options& options) {
  ec.clear();
  if (k.empty()) {
    ec = AlgorithmErrc::KeyNotFoundErr;
    return std::string();
  }
  if (k.kind() == key_kind::secret) {
    ec = DpopErrc::SymmetricKey;
    return std::string();
  }
  if (k.kind() != key_kind::private_key) {
    ec = AlgorithmErrc::SigningErr;
    return std::string();
  }
  algorithm alg = options.alg;
  if (alg == algorithm::UNKN) {
    alg = detail::dpop_default_algorithm(k);
  } else if (!detail::dpop_asymmetric(alg)) {
    ec = DpopErrc::AlgorithmNotAsymmetric;
    return std::string();
  }
  nlohmann::json jwk = k.to_jwk(false);
  if (alg == algorithm::UNKN || !k.can_sign(alg) || !jwk.is_object()) {
    ec = DpopErrc::KeyAlgorithmMismatch;
    return std::string();
  }
  std::array<unsigned char, 16> random{};
  {
    detail::error_queue_guard guard;
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
      ec = AlgorithmErrc::SigningErr;
      return std::string();
    }
  }
  const auto now = detail::dpop_now(options.clock);
  nlohmann::json claims = {
      {"jti", detail::b64url_encode(std::string(random.begin(), random.end()))},
      {"htm", std::string(htm.data(), htm.size())},
      {"htu", std::string(htu.data(), htu.size())},
      {"iat", std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()}};
  if (!options.access_token.empty()) {
    claims["ath"] = detail::dpop_hash(options.access_token);
  }
  if (!options.nonce.empty()) {
    claims["nonce"] = options.nonce;
  }
  std::string payload;
  try {
    payload = claims.dump();
  } catch (const nlohmann::json::type_error&) {
    // htm, htu or the nonce is not valid UTF-8.
    ec = AlgorithmErrc::SigningErr;
    return std::string();
  }
  return sign_jws(payload, ec, params::algorithm(alg), params::key(k),
                  params::headers(nlohmann::json{{"typ", "dpop+jwt"}, {"jwk", std::move(jwk)}}));
}

JWT_DECL std::string make_proof(const key& k, string_view htm, string_view htu,
                                const proof_options& options) {
  std::error_code ec;
  std::string proof = make_proof(k, htm, htu, ec, options);
  if (ec) {
    throw SigningError(ec);
  }
  return proof;
}

JWT_DECL std::string verify_proof(string_view proof, const expectations& want,
                                  std::error_code& ec) {
  ec.clear();
  std::vector<std::string> own;
  for (const algorithm alg : want.algorithms) {
    if (!detail::dpop_asymmetric(alg)) {
      ec = DpopErrc::AlgorithmNotAsymmetric;
      return std::string();
    }
    own.emplace_back(alg_to_str(alg).to_string());
  }
  const std::vector<std::string>& names =
      want.algorithms.empty() ? detail::dpop_default_algorithms() : own;
  std::error_code why;
  std::string thumbprint;
  const jws got = verify_jws(proof, ec, params::algorithms(names),
                             params::key_resolver([&why, &thumbprint](const jwt_header& header) {
                               return detail::dpop_header_key(header, why, thumbprint);
                             }));
  if (why) {
    ec = why;
  } else if (ec == DecodeErrc::TypeMismatch) {
    ec = DpopErrc::TypeInvalid; // a "typ" that is not a string
  }
  if (ec) {
    return std::string();
  }
  // The parsed claims, when the quick scan does not read them; the views of
  // `claims` point into it.
  nlohmann::json parsed;
  detail::dpop_claims claims;
  if (!detail::dpop_scan_claims(got.payload, claims)) {
    if (!detail::parse_json(got.payload, parsed) || !parsed.is_object()) {
      ec = DpopErrc::ClaimsInvalid;
      return std::string();
    }
    detail::dpop_json_claims(parsed, claims);
  }
  ec = detail::dpop_claims_error(claims, want, detail::dpop_now(want.clock));
  if (ec) {
    return std::string();
  }
  if (want.replay != nullptr) {
    const auto issued = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(claims.iat)));
    const bool fresh =
        want.replay->insert(string_view(claims.jti, claims.jti_size), issued + want.iat_window, ec);
    if (!ec && !fresh) {
      ec = DpopErrc::JtiReplayed;
    }
    if (ec) {
      return std::string();
    }
  }
  return thumbprint;
}

JWT_DECL bool bound(const nlohmann::json& access_token_claims, string_view thumbprint) noexcept {
  if (thumbprint.empty() || !access_token_claims.is_object()) {
    return false;
  }
  const auto cnf = access_token_claims.find("cnf");
  if (cnf == access_token_claims.end() || !cnf->is_object()) {
    return false;
  }
  const auto jkt = cnf->find("jkt");
  if (jkt == cnf->end() || !jkt->is_string()) {
    return false;
  }
  const std::string& text = jkt->get_ref<const std::string&>();
  return text.size() == thumbprint.size() &&
         CRYPTO_memcmp(text.data(), thumbprint.data(), text.size()) == 0;
}

JWT_DECL bool bound(const jwt_payload& access_token_claims, string_view thumbprint) noexcept {
  return bound(access_token_claims.create_json_obj(), thumbprint);
}

} // namespace dpop
} // namespace jwt

#endif // JWT_IMPL_DPOP_IPP_DEFINITIONS
#endif
