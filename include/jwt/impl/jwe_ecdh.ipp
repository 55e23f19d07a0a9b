// jwt/impl/jwe_ecdh.ipp - ECDH-ES key agreement: the ephemeral key, its
// public JWK ("epk"), the epk of a header read back and checked, the shared
// secret, and the Concat KDF that turns it into a key.
//
// The curves are those of ecdh_curves: P-256, P-384, P-521 ("EC" keys) and
// X25519, X448 ("OKP" keys). The ephemeral key is always on the recipient
// key's curve.
//
// The epk written. Members in the order kty, crv, x, y (y for "EC" only),
// each coordinate in canonical unpadded Base64URL at the curve's full width
// (leading zero bytes kept), no private member.
//
// The epk read. ecdh_epk_from_jwk gives a key only for an object whose "kty"
// and "crv" are the recipient key's, whose "x" (and for "EC" "y") are
// canonical Base64URL of exactly the curve's width, that has no "d", and
// whose point EVP_PKEY_fromdata accepts: coordinates below the field's
// prime, on the curve (an uncompressed point is never the point at
// infinity). Other members are ignored, as JWK readers do. An X25519 or
// X448 "x" is any string of the width; the low-order points among them give
// the all-zero secret, which ecdh_agree refuses.
//
// The full public-key check (EVP_PKEY_public_check, whose multiplication by
// the group order is most of an agreement's cost) runs once per agreement,
// in ecdh_agree: EVP_PKEY_derive_set_peer runs it on the peer. An epk is
// read only to be agreed with, so it is not checked a second time here.
//
// Every function leaves OpenSSL's error queue as it found it and answers a
// failure with null, an empty result or false; an object OpenSSL cannot
// allocate throws MemoryAllocationException, as everywhere in the library.
#ifndef JWT_IMPL_JWE_ECDH_IPP
#define JWT_IMPL_JWE_ECDH_IPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

// key.hpp first: it brings the JWK readers in the order they need.
#include <jwt/key.hpp>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/jwk_build.ipp>
#include <jwt/impl/jwk_members.ipp>
#include <jwt/impl/secret_string.ipp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// ecdh_curve describes a curve ECDH-ES agrees on: the JWK "kty" and "crv",
/// OpenSSL's names (the group name and its NIST alias of an EC curve, the key
/// type of X25519 / X448) and the byte width of a coordinate.
struct ecdh_curve {
  const char* kty;
  const char* crv;
  const char* openssl_name;
  const char* nist_name;
  std::size_t width;
  bool is_ec;
};

inline constexpr ecdh_curve ecdh_curves[] = {
    {"EC", "P-256", "prime256v1", "P-256", 32, true},
    {"EC", "P-384", "secp384r1", "P-384", 48, true},
    {"EC", "P-521", "secp521r1", "P-521", 66, true},
    {"OKP", "X25519", "X25519", "X25519", 32, false},
    {"OKP", "X448", "X448", "X448", 56, false},
};

/// ecdh_curve_of finds the curve of an EC or X25519 / X448 key; null for any
/// other key (RSA, Ed25519, secp256k1, ...) and for null.
JWT_DECL const ecdh_curve* ecdh_curve_of(const EVP_PKEY* pkey);

/// ecdh_generate_ephemeral makes a fresh key pair on the curve of
/// `recipient`; null when the recipient's key is on no curve of ecdh_curves.
JWT_DECL pkey_ptr ecdh_generate_ephemeral(EVP_PKEY* recipient);

/// ecdh_epk_jwk is the public JWK of `ephemeral` (kty, crv, x[, y]); null
/// when the key is on no curve of ecdh_curves.
JWT_DECL nlohmann::json ecdh_epk_jwk(EVP_PKEY* ephemeral);

/// ecdh_epk_text is that JWK as compact JSON text, members in the order
/// kty, crv, x[, y]; empty when the key is on no curve of ecdh_curves.
JWT_DECL std::string ecdh_epk_text(EVP_PKEY* ephemeral);

/// ecdh_epk_from_jwk reads the "epk" of a header as a public key on the curve
/// of `recipient`; null for any epk the file comment refuses.
JWT_DECL pkey_ptr ecdh_epk_from_jwk(const nlohmann::json& epk, EVP_PKEY* recipient);

/// ecdh_agree computes the shared secret Z of the private key `priv` and the
/// public key `peer` (the x coordinate at the field's width for EC curves);
/// false when the keys are not of one curve, `priv` holds no private key, or
/// the secret of X25519 / X448 is all zero.
JWT_DECL bool ecdh_agree(EVP_PKEY* priv, EVP_PKEY* peer, std::string& z);

/// concat_kdf derives `key_bytes` bytes from `z` with the single-step Concat
/// KDF over SHA-256, OtherInfo being AlgorithmID, PartyUInfo, PartyVInfo
/// (each a 32-bit big-endian length and the bytes) and SuppPubInfo (the key
/// length in bits, 32-bit big-endian); false for a key length of 0 or one
/// whose bit count, or an input whose byte count, does not fit in 32 bits.
JWT_DECL bool concat_kdf(string_view z, std::size_t key_bytes, string_view alg_id, string_view apu,
                         string_view apv, std::string& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_ECDH_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWE_ECDH_IPP_DEFINITIONS
#define JWT_IMPL_JWE_ECDH_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL const ecdh_curve* ecdh_curve_of(const EVP_PKEY* pkey) {
  if (pkey == nullptr) {
    return nullptr;
  }
  const bool is_ec = EVP_PKEY_is_a(pkey, "EC") == 1;
  char group[64] = {};
  std::size_t len = 0;
  if (is_ec && EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                              &len) != 1) {
    return nullptr;
  }
  for (const ecdh_curve& c : ecdh_curves) {
    if (c.is_ec != is_ec) {
      continue;
    }
    if (is_ec ? std::strcmp(group, c.openssl_name) == 0 || std::strcmp(group, c.nist_name) == 0
              : EVP_PKEY_is_a(pkey, c.openssl_name) == 1) {
      return &c;
    }
  }
  return nullptr;
}

JWT_DECL pkey_ptr ecdh_generate_ephemeral(EVP_PKEY* recipient) {
  const error_queue_guard queue;
  const ecdh_curve* curve = ecdh_curve_of(recipient);
  if (curve == nullptr) {
    return pkey_ptr();
  }
  pkey_ctx_ptr ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, curve->is_ec ? "EC" : curve->openssl_name, nullptr));
  if (!ctx) {
    throw MemoryAllocationException("EVP_PKEY_CTX_new_from_name failed");
  }
  EVP_PKEY* raw = nullptr;
  const bool made =
      EVP_PKEY_keygen_init(ctx.get()) == 1 &&
      (!curve->is_ec || EVP_PKEY_CTX_set_group_name(ctx.get(), curve->openssl_name) == 1) &&
      EVP_PKEY_keygen(ctx.get(), &raw) == 1;
  pkey_ptr key(raw);
  if (!made) {
    key.reset();
  }
  return key;
}

/// ecdh_coordinate reads the EC coordinate `name` of `pkey` at `width` bytes.
JWT_DECL bool ecdh_coordinate(EVP_PKEY* pkey, const char* name, std::size_t width,
                              std::string& out) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) {
    return false;
  }
  const bn_ptr value(raw);
  out.assign(width, '\0');
  return BN_bn2binpad(value.get(), reinterpret_cast<unsigned char*>(&out[0]),
                      static_cast<int>(width)) == static_cast<int>(width);
}

/// ecdh_public_parts gives the curve and the public coordinates (y empty for
/// OKP) of `pkey`; null when the key is on no curve of ecdh_curves.
JWT_DECL const ecdh_curve* ecdh_public_parts(EVP_PKEY* pkey, std::string& x, std::string& y) {
  const error_queue_guard queue;
  const ecdh_curve* curve = ecdh_curve_of(pkey);
  if (curve == nullptr) {
    return nullptr;
  }
  if (curve->is_ec) {
    if (!ecdh_coordinate(pkey, OSSL_PKEY_PARAM_EC_PUB_X, curve->width, x) ||
        !ecdh_coordinate(pkey, OSSL_PKEY_PARAM_EC_PUB_Y, curve->width, y)) {
      return nullptr;
    }
    return curve;
  }
  std::size_t len = curve->width;
  x.assign(len, '\0');
  if (EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(&x[0]), &len) != 1 ||
      len != curve->width) {
    return nullptr;
  }
  return curve;
}

JWT_DECL nlohmann::json ecdh_epk_jwk(EVP_PKEY* ephemeral) {
  std::string x;
  std::string y;
  const ecdh_curve* curve = ecdh_public_parts(ephemeral, x, y);
  if (curve == nullptr) {
    return nlohmann::json();
  }
  nlohmann::json jwk = {{"kty", curve->kty}, {"crv", curve->crv}, {"x", b64url_encode(x)}};
  if (curve->is_ec) {
    jwk["y"] = b64url_encode(y);
  }
  return jwk;
}

JWT_DECL std::string ecdh_epk_text(EVP_PKEY* ephemeral) {
  std::string x;
  std::string y;
  const ecdh_curve* curve = ecdh_public_parts(ephemeral, x, y);
  if (curve == nullptr) {
    return std::string();
  }
  // The names and the Base64URL texts need no JSON escaping.
  std::string text =
      std::string(R"({"kty":")") + curve->kty + R"(","crv":")" + curve->crv + R"(","x":")";
  b64url_append(text, x.data(), x.size());
  if (curve->is_ec) {
    text += R"(","y":")";
    b64url_append(text, y.data(), y.size());
  }
  text += "\"}";
  return text;
}

/// ecdh_member_is tells whether `epk` has the string member `name` equal to
/// `value`.
JWT_DECL bool ecdh_member_is(const nlohmann::json& epk, const char* name, const char* value) {
  const auto it = epk.find(name);
  return it != epk.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

JWT_DECL pkey_ptr ecdh_epk_from_jwk(const nlohmann::json& epk, EVP_PKEY* recipient) {
  const error_queue_guard queue;
  const ecdh_curve* curve = ecdh_curve_of(recipient);
  if (curve == nullptr || !epk.is_object() || !ecdh_member_is(epk, "kty", curve->kty) ||
      !ecdh_member_is(epk, "crv", curve->crv) || epk.contains("d")) {
    return pkey_ptr();
  }
  jwk_reader r(epk);
  std::string x;
  std::string y;
  r.fixed("x", curve->width, x, true);
  if (curve->is_ec) {
    r.fixed("y", curve->width, y, true);
  }
  if (r.failed()) {
    return pkey_ptr();
  }
  if (!curve->is_ec) {
    return pkey_ptr(
        EVP_PKEY_new_raw_public_key_ex(nullptr, curve->openssl_name, nullptr, bytes(x), x.size()));
  }
  param_builder bld;
  bld.utf8(OSSL_PKEY_PARAM_GROUP_NAME, curve->openssl_name);
  bld.octets(OSSL_PKEY_PARAM_PUB_KEY, std::string(1, '\x04') + x + y);
  const params_ptr params = bld.build();
  return pkey_from_params("EC", params.get(), false);
}

JWT_DECL bool ecdh_agree(EVP_PKEY* priv, EVP_PKEY* peer, std::string& z) {
  const error_queue_guard queue;
  if (!z.empty()) {
    OPENSSL_cleanse(&z[0], z.size());
  }
  z.clear();
  const ecdh_curve* curve = ecdh_curve_of(priv);
  if (curve == nullptr || peer == nullptr || ecdh_curve_of(peer) != curve) {
    return false;
  }
  const pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, priv, nullptr));
  if (!ctx) {
    throw MemoryAllocationException("EVP_PKEY_CTX_new_from_pkey failed");
  }
  std::size_t len = 0;
  // EVP_PKEY_derive_set_peer checks the peer's key in full
  // (EVP_PKEY_public_check: on the curve, not the point at infinity, of the
  // group's order) and that its curve is the private key's. This is the one
  // check of a received epk.
  if (EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1 || len == 0) {
    return false;
  }
  secret_string secret(std::string(len, '\0'));
  std::string& s = secret.str();
  if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(&s[0]), &len) != 1 ||
      len != s.size() || (curve->is_ec && len != curve->width)) {
    return false;
  }
  // The all-zero output of X25519 / X448 comes from a low-order point: the
  // secret would be known to anyone. On the EC curves a zero x coordinate is
  // that of a point of full order, and a secret like any other.
  unsigned char any = 0;
  for (const char c : s) {
    any = static_cast<unsigned char>(any | static_cast<unsigned char>(c));
  }
  if (!curve->is_ec && any == 0) {
    return false;
  }
  z.swap(s);
  return true;
}

/// kdf_append_u32 appends `n` as 4 big-endian bytes.
JWT_DECL void kdf_append_u32(std::string& out, std::uint32_t n) {
  out += static_cast<char>((n >> 24) & 0xFF);
  out += static_cast<char>((n >> 16) & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>(n & 0xFF);
}

JWT_DECL bool concat_kdf(string_view z, std::size_t key_bytes, string_view alg_id, string_view apu,
                         string_view apv, std::string& out) {
  const error_queue_guard queue;
  if (!out.empty()) {
    OPENSSL_cleanse(&out[0], out.size());
  }
  out.clear();
  constexpr std::size_t u32_max = std::numeric_limits<std::uint32_t>::max();
  if (key_bytes == 0 || key_bytes > u32_max / 8 || z.size() > u32_max || alg_id.size() > u32_max ||
      apu.size() > u32_max || apv.size() > u32_max) {
    return false;
  }
  std::string other_info;
  for (const string_view part : {alg_id, apu, apv}) {
    kdf_append_u32(other_info, static_cast<std::uint32_t>(part.size()));
    other_info.append(part.data(), part.size());
  }
  kdf_append_u32(other_info, static_cast<std::uint32_t>(key_bytes * 8));
  const md_ctx_ptr md(EVP_MD_CTX_new());
  if (!md) {
    throw MemoryAllocationException("EVP_MD_CTX_new failed");
  }
  secret_string derived;
  std::string& d = derived.str();
  d.reserve(key_bytes + EVP_MAX_MD_SIZE);
  unsigned char block[EVP_MAX_MD_SIZE];
  std::string counter;
  for (std::uint32_t round = 1; d.size() < key_bytes; ++round) {
    counter.clear();
    kdf_append_u32(counter, round);
    unsigned int len = 0;
    const bool hashed = EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) == 1 &&
                        EVP_DigestUpdate(md.get(), counter.data(), counter.size()) == 1 &&
                        EVP_DigestUpdate(md.get(), z.data(), z.size()) == 1 &&
                        EVP_DigestUpdate(md.get(), other_info.data(), other_info.size()) == 1 &&
                        EVP_DigestFinal_ex(md.get(), block, &len) == 1;
    if (!hashed) {
      OPENSSL_cleanse(block, sizeof block);
      return false;
    }
    d.append(reinterpret_cast<const char*>(block), len);
  }
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(&d[key_bytes], d.size() - key_bytes);
  d.resize(key_bytes);
  out.swap(d);
  return true;
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWE_ECDH_IPP_DEFINITIONS
#endif
