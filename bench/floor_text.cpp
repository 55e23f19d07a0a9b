// bench/floor_text.cpp - the floor of signing from key text; see floor_text.hpp.
#include "floor_text.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "floor.hpp"

namespace bench {
namespace {

struct md_free {
  void operator()(EVP_MD* p) const noexcept { EVP_MD_free(p); }
};
struct md_ctx_free {
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};
struct pkey_free {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct pkey_ctx_free {
  void operator()(EVP_PKEY_CTX* p) const noexcept { EVP_PKEY_CTX_free(p); }
};
using md_ptr = std::unique_ptr<EVP_MD, md_free>;
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, md_ctx_free>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;
using pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_free>;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("floor-fromdata: " + what);
}

/// A run of bytes being walked.
struct bytes {
  const unsigned char* p = nullptr;
  std::size_t n = 0;
  bool operator==(const bytes& o) const { return n == o.n && std::memcmp(p, o.p, n) == 0; }
};

/// der_next takes the next element of `in`, which must have tag `tag`, and
/// gives its contents (definite lengths of up to four bytes).
bool der_next(bytes& in, unsigned char tag, bytes& out) {
  if (in.n < 2 || in.p[0] != tag) {
    return false;
  }
  std::size_t len = in.p[1];
  std::size_t head = 2;
  if ((len & 0x80) != 0) {
    const std::size_t k = len & 0x7f;
    if (k == 0 || k > 4 || in.n < 2 + k) {
      return false;
    }
    len = 0;
    for (std::size_t i = 0; i < k; ++i) {
      len = (len << 8) | in.p[2 + i];
    }
    head = 2 + k;
  }
  if (in.n - head < len) {
    return false;
  }
  out = {in.p + head, len};
  in.p += head + len;
  in.n -= head + len;
  return true;
}

constexpr unsigned char tag_integer = 0x02, tag_octet_string = 0x04, tag_oid = 0x06,
                        tag_sequence = 0x30;

/// An unsigned DER INTEGER's magnitude, without the sign byte.
bytes magnitude(bytes v) {
  while (v.n > 1 && v.p[0] == 0) {
    ++v.p;
    --v.n;
  }
  return v;
}

struct b64_table {
  std::array<signed char, 256> v{};
  b64_table() {
    v.fill(-1);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
      v[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
    }
  }
};
const b64_table b64_decoding;

constexpr std::string_view pem_begin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view pem_end = "-----END PRIVATE KEY-----";

/// pem_to_der decodes the Base64 body of a "PRIVATE KEY" PEM block into out
/// (at most out.size() bytes) and returns the DER's length, 0 on failure.
template <std::size_t N>
std::size_t pem_to_der(std::string_view pem, std::array<unsigned char, N>& out) {
  const auto b = pem.find(pem_begin);
  const auto e = pem.find(pem_end);
  if (b == std::string_view::npos || e == std::string_view::npos || e < b) {
    return 0;
  }
  const auto& v = b64_decoding.v;
  unsigned acc = 0;
  int bits = 0;
  std::size_t o = 0;
  for (std::size_t i = b + pem_begin.size(); i < e; ++i) {
    const unsigned char c = static_cast<unsigned char>(pem[i]);
    if (c == '\n' || c == '\r' || c == '=') {
      continue;
    }
    const int d = v[c];
    if (d < 0) {
      return 0;
    }
    acc = (acc << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (o == out.size()) {
        return 0;
      }
      out[o++] = static_cast<unsigned char>(acc >> bits);
    }
  }
  return o;
}

/// The PKCS#8 PrivateKeyInfo's algorithm OID, its parameters (the curve OID
/// of an EC key; empty otherwise) and the privateKey octets.
struct pkcs8 {
  bytes alg_oid, params, key;
};

bool read_pkcs8(bytes der, pkcs8& out) {
  bytes info, version, alg;
  if (!der_next(der, tag_sequence, info) || !der_next(info, tag_integer, version) ||
      !der_next(info, tag_sequence, alg) || !der_next(alg, tag_oid, out.alg_oid) ||
      !der_next(info, tag_octet_string, out.key)) {
    return false;
  }
  out.params = {};
  if (alg.n > 0 && alg.p[0] == tag_oid) {
    return der_next(alg, tag_oid, out.params);
  }
  return true;
}

// DER contents of the OIDs the key types are known by.
constexpr unsigned char oid_rsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
constexpr unsigned char oid_ec[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
constexpr unsigned char oid_ed25519[] = {0x2b, 0x65, 0x70};
constexpr unsigned char oid_ed448[] = {0x2b, 0x65, 0x71};
struct curve_oid {
  std::array<unsigned char, 8> oid;
  std::size_t n;
  const char* group;
};
constexpr curve_oid curves[] = {
    {{0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07}, 8, "prime256v1"},
    {{0x2b, 0x81, 0x04, 0x00, 0x22}, 5, "secp384r1"},
    {{0x2b, 0x81, 0x04, 0x00, 0x23}, 5, "secp521r1"},
    {{0x2b, 0x81, 0x04, 0x00, 0x0a}, 5, "secp256k1"},
};

template <std::size_t N>
bytes as_bytes(const unsigned char (&a)[N]) {
  return {a, N};
}

/// Big-endian magnitudes in, OpenSSL's native-endian unsigned integers out.
class native_numbers {
 public:
  /// Appends v's bytes in native order and returns the buffer part holding them.
  bytes add(bytes v) {
    if (used_ + v.n > buf_.size()) {
      return {};
    }
    unsigned char* out = buf_.data() + used_;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    std::memcpy(out, v.p, v.n);
#else
    for (std::size_t i = 0; i < v.n; ++i) {
      out[i] = v.p[v.n - 1 - i];
    }
#endif
    used_ += v.n;
    return {out, v.n};
  }

 private:
  std::array<unsigned char, 4096> buf_;
  std::size_t used_ = 0;
};

OSSL_PARAM number_param(const char* name, bytes v) {
  return OSSL_PARAM_construct_BN(name, const_cast<unsigned char*>(v.p), v.n);
}

class text_floor_codec final : public codec {
 public:
  text_floor_codec(const alg_desc& alg, const key_texts& keys)
      : alg_(alg), pem_(keys.signing_key(alg)), verifier_(make_floor_codec(alg, keys)) {
    const char* type = nullptr;
    switch (alg.fam) {
    case family::rsa:
    case family::rsa_pss:
      type = "RSA";
      type_oid_ = as_bytes(oid_rsa);
      break;
    case family::ecdsa:
      type = "EC";
      type_oid_ = as_bytes(oid_ec);
      break;
    case family::eddsa:
      // The fixture key's OID says which curve.
      break;
    default:
      fail("no text floor for an HMAC algorithm");
    }
    std::array<unsigned char, 4096> der{};
    const std::size_t len = pem_to_der(pem_, der);
    pkcs8 k;
    if (len == 0 || !read_pkcs8({der.data(), len}, k)) {
      fail(std::string(alg.name) + ": the signing key is not PKCS#8 PEM text");
    }
    if (alg.fam == family::eddsa) {
      const bool ed448 = k.alg_oid == as_bytes(oid_ed448);
      if (!ed448 && !(k.alg_oid == as_bytes(oid_ed25519))) {
        fail(std::string(alg.name) + ": not an Ed25519 or Ed448 key");
      }
      type = ed448 ? "ED448" : "ED25519";
      type_oid_ = ed448 ? as_bytes(oid_ed448) : as_bytes(oid_ed25519);
    }
    if (!(k.alg_oid == type_oid_)) {
      fail(std::string(alg.name) + ": a key of another type");
    }
    if (alg.fam == family::ecdsa) {
      for (const auto& c : curves) {
        if (k.params == bytes{c.oid.data(), c.n}) {
          group_ = c.group;
          curve_oid_ = {c.oid.data(), c.n};
        }
      }
      if (group_ == nullptr) {
        fail(std::string(alg.name) + ": a curve the text floor does not know");
      }
    }
    if (alg.digest != nullptr) {
      md_.reset(EVP_MD_fetch(nullptr, alg.digest, nullptr));
      if (!md_) {
        fail("EVP_MD_fetch");
      }
    }
    import_.reset(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (!import_ || EVP_PKEY_fromdata_init(import_.get()) != 1) {
      fail("EVP_PKEY_fromdata_init");
    }
    if (encode(claims{}).empty()) {
      fail(std::string(alg.name) + ": signing from the key text failed");
    }
  }

  std::string encode(const claims& c) const override {
    pkey_ptr key = import_key();
    if (!key) {
      return {};
    }
    nlohmann::json header = {{"alg", alg_.name}, {"typ", "JWT"}};
    std::string token = b64url_encode(header.dump());
    token += '.';
    token += b64url_encode(claims_json(c).dump());
    std::string sig = sign(key.get(), token);
    if (sig.empty()) {
      return {};
    }
    token += '.';
    token += b64url_encode(sig);
    return token;
  }

  bool decode(const std::string& token) const override { return verifier_->decode(token); }

 private:
  /// import_key reads the PEM text into a fresh key: armour and Base64,
  /// PKCS#8, the key's own structure, EVP_PKEY_fromdata.
  pkey_ptr import_key() const {
    std::array<unsigned char, 4096> der;
    const std::size_t len = pem_to_der(pem_, der);
    pkcs8 k;
    if (len == 0 || !read_pkcs8({der.data(), len}, k) || !(k.alg_oid == type_oid_)) {
      return nullptr;
    }
    native_numbers numbers;
    std::array<OSSL_PARAM, 9> params{};
    switch (alg_.fam) {
    case family::rsa:
    case family::rsa_pss: {
      // RSAPrivateKey: version, n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p.
      static const char* const names[] = {
          OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
          OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
          OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
          OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
      bytes seq, v;
      if (!der_next(k.key, tag_sequence, seq) || !der_next(seq, tag_integer, v)) {
        return nullptr;
      }
      for (std::size_t i = 0; i < 8; ++i) {
        if (!der_next(seq, tag_integer, v)) {
          return nullptr;
        }
        const bytes native = numbers.add(magnitude(v));
        if (native.p == nullptr) {
          return nullptr;
        }
        params[i] = number_param(names[i], native);
      }
      params[8] = OSSL_PARAM_construct_end();
      break;
    }
    case family::ecdsa: {
      // ECPrivateKey: version, privateKey, [0] parameters, [1] publicKey.
      // The public point is left out: signing does not need it, and
      // decoding it would be work the import can skip.
      bytes seq, version, priv;
      if (!(k.params == curve_oid_) || !der_next(k.key, tag_sequence, seq) ||
          !der_next(seq, tag_integer, version) || !der_next(seq, tag_octet_string, priv)) {
        return nullptr;
      }
      const bytes native = numbers.add(magnitude(priv));
      if (native.p == nullptr) {
        return nullptr;
      }
      params[0] = OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                                   const_cast<char*>(group_), 0);
      params[1] = number_param(OSSL_PKEY_PARAM_PRIV_KEY, native);
      params[2] = OSSL_PARAM_construct_end();
      break;
    }
    default: {
      // CurvePrivateKey: an OCTET STRING holding the raw private key.
      bytes raw;
      if (!der_next(k.key, tag_octet_string, raw)) {
        return nullptr;
      }
      params[0] = OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY,
                                                    const_cast<unsigned char*>(raw.p), raw.n);
      params[1] = OSSL_PARAM_construct_end();
      break;
    }
    }
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(import_.get(), &key, EVP_PKEY_KEYPAIR, params.data()) != 1) {
      return nullptr;
    }
    return pkey_ptr(key);
  }

  /// sign signs input once with the fresh key; an ECDSA signature comes back
  /// as r || s.
  std::string sign(EVP_PKEY* key, std::string_view input) const {
    md_ctx_ptr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, md_.get(), nullptr, key) != 1) {
      return {};
    }
    if (alg_.fam == family::rsa_pss) {
      OSSL_PARAM pss[] = {
          OSSL_PARAM_construct_utf8_string(OSSL_SIGNATURE_PARAM_PAD_MODE,
                                           const_cast<char*>(OSSL_PKEY_RSA_PAD_MODE_PSS), 0),
          OSSL_PARAM_construct_utf8_string(OSSL_SIGNATURE_PARAM_MGF1_DIGEST,
                                           const_cast<char*>(alg_.digest), 0),
          OSSL_PARAM_construct_utf8_string(OSSL_SIGNATURE_PARAM_PSS_SALTLEN,
                                           const_cast<char*>(OSSL_PKEY_RSA_PSS_SALT_LEN_DIGEST), 0),
          OSSL_PARAM_construct_end()};
      if (EVP_PKEY_CTX_set_params(pctx, pss) != 1) {
        return {};
      }
    }
    std::string sig(static_cast<std::size_t>(EVP_PKEY_get_size(key)), '\0');
    std::size_t len = sig.size();
    auto* out = reinterpret_cast<unsigned char*>(&sig[0]);
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    if (alg_.fam == family::eddsa) {
      if (EVP_DigestSign(ctx.get(), out, &len, in, input.size()) != 1) {
        return {};
      }
      sig.resize(len);
      return sig;
    }
    EVP_MD_CTX_set_flags(ctx.get(), EVP_MD_CTX_FLAG_FINALISE);
    if (EVP_DigestSignUpdate(ctx.get(), in, input.size()) != 1 ||
        EVP_DigestSignFinal(ctx.get(), out, &len) != 1) {
      return {};
    }
    sig.resize(len);
    return alg_.fam == family::ecdsa ? der_to_raw(sig, key) : sig;
  }

  /// der_to_raw turns an ECDSA-Sig-Value into r || s, each as wide as the
  /// curve's order.
  static std::string der_to_raw(const std::string& der, EVP_PKEY* key) {
    const auto width = static_cast<std::size_t>((EVP_PKEY_get_bits(key) + 7) / 8);
    bytes in{reinterpret_cast<const unsigned char*>(der.data()), der.size()};
    bytes seq, r, s;
    if (!der_next(in, tag_sequence, seq) || !der_next(seq, tag_integer, r) ||
        !der_next(seq, tag_integer, s)) {
      return {};
    }
    r = magnitude(r);
    s = magnitude(s);
    if (r.n > width || s.n > width) {
      return {};
    }
    std::string raw(2 * width, '\0');
    std::memcpy(&raw[width - r.n], r.p, r.n);
    std::memcpy(&raw[2 * width - s.n], s.p, s.n);
    return raw;
  }

  alg_desc alg_;
  std::string pem_;
  codec_ptr verifier_;
  bytes type_oid_;
  bytes curve_oid_;
  const char* group_ = nullptr;
  md_ptr md_;
  pkey_ctx_ptr import_;
};

} // namespace

codec_ptr make_text_floor_codec(const alg_desc& alg, const key_texts& keys) {
  return std::make_unique<text_floor_codec>(alg, keys);
}

} // namespace bench
