// jwt/impl/jwk_parse.ipp - reading a JWK into OpenSSL objects, and back.
//
// parse_jwk checks a JWK's members strictly and builds the key with
// EVP_PKEY_fromdata (RSA, EC) or the raw key constructors (OKP). jwk_export
// writes the members of a parsed key. Both are used by jwt::key::from_jwk and
// jwt::key::to_jwk (jwt/impl/jwk.ipp).
#ifndef JWT_IMPL_JWK_PARSE_IPP
#define JWT_IMPL_JWK_PARSE_IPP

#include <cstddef>
#include <cstring>
#include <deque>
#include <string>

#include <nlohmann/json.hpp>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <jwt/algorithm.hpp>
#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/key_checks.ipp>
#include <jwt/impl/pem_key.ipp>

namespace jwt {

namespace detail {

/// secret_string is a string whose bytes are wiped when it goes.
class secret_string {
 public:
  secret_string() = default;
  explicit secret_string(std::string bytes) : bytes_(std::move(bytes)) {}
  secret_string(const secret_string&) = delete;
  secret_string& operator=(const secret_string&) = delete;
  secret_string(secret_string&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }
  secret_string& operator=(secret_string&& other) noexcept {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.wipe();
    return *this;
  }
  ~secret_string() { wipe(); }

  const std::string& str() const noexcept { return bytes_; }
  std::string& str() noexcept { return bytes_; }

 private:
  void wipe() noexcept {
    if (!bytes_.empty()) {
      OPENSSL_cleanse(&bytes_[0], bytes_.size());
    }
    bytes_.clear();
  }
  std::string bytes_;
};

/// jwk_type is the "kty" of a JWK.
enum class jwk_type : std::uint8_t { none, rsa, ec, oct, okp };

/// jwk_curve names the curves of EC and OKP keys.
enum class jwk_curve : std::uint8_t { none, p256, p384, p521, secp256k1, ed25519, ed448 };

/// curve_info describes a curve: its JWK name, its OpenSSL name, its key type
/// and the byte length of a coordinate (EC) or key (OKP).
struct curve_info {
  jwk_curve curve;
  const char* jwk_name;
  const char* openssl_name;
  jwk_type type;
  std::size_t length;
};

constexpr curve_info jwk_curves[] = {
    {jwk_curve::p256, "P-256", "prime256v1", jwk_type::ec, 32},
    {jwk_curve::p384, "P-384", "secp384r1", jwk_type::ec, 48},
    {jwk_curve::p521, "P-521", "secp521r1", jwk_type::ec, 66},
    {jwk_curve::secp256k1, "secp256k1", "secp256k1", jwk_type::ec, 32},
    {jwk_curve::ed25519, "Ed25519", "ED25519", jwk_type::okp, 32},
    {jwk_curve::ed448, "Ed448", "ED448", jwk_type::okp, 57},
};

inline const curve_info* find_curve(jwk_curve curve) noexcept {
  for (const auto& c : jwk_curves) {
    if (c.curve == curve) {
      return &c;
    }
  }
  return nullptr;
}

/// key_op_sign and key_op_verify are the bits of jwk_parts::ops.
constexpr std::uint8_t key_op_sign = 1;
constexpr std::uint8_t key_op_verify = 2;

/// jwk_parts is what a JWK holds, parsed and checked.
struct jwk_parts {
  jwk_type type = jwk_type::none;
  jwk_curve curve = jwk_curve::none;
  bool is_private = false;
  /// The RSA, EC or OKP key (public, or the key pair).
  pkey_ptr pkey;
  /// The "oct" key bytes.
  secret_string secret;
  bool has_kid = false;
  std::string kid;
  /// The algorithm of "alg", or UNKN when the JWK has none.
  algorithm alg = algorithm::UNKN;
  /// The operations "use" and "key_ops" allow.
  std::uint8_t ops = key_op_sign | key_op_verify;
};

/// jwk_alg_from_text maps a JWK "alg" text (case-sensitive, as in JOSE) to a
/// signing algorithm; UNKN for any other text, "none" included.
inline algorithm jwk_alg_from_text(const std::string& text) noexcept {
  for (const algorithm_info& row : signing_algorithms()) {
    if (text == row.name) {
      return row.alg;
    }
  }
  return algorithm::UNKN;
}

/// hmac_digest_length is the digest length of an HS* algorithm, 0 for others:
/// the shortest secret a JWK key may have for it.
inline std::size_t hmac_digest_length(algorithm alg) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  if (row == nullptr || row->family != alg_family::hmac) {
    return 0;
  }
  switch (row->digest) {
  case alg_digest::sha256:
    return 32;
  case alg_digest::sha384:
    return 48;
  case alg_digest::sha512:
    return 64;
  default:
    return 0;
  }
}

/// jwk_alg_fits tells whether a key of `type` on `curve` can sign and verify
/// with `alg`: HMAC with "oct" keys, RS* and PS* with RSA keys, ECDSA with EC
/// keys on the algorithm's own curve (its row's curve_name), EdDSA with OKP
/// keys on either curve and Ed25519 / Ed448 on their own.
inline bool jwk_alg_fits(jwk_type type, jwk_curve curve, algorithm alg) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  if (row == nullptr) {
    return false;
  }
  switch (row->family) {
  case alg_family::hmac:
    return type == jwk_type::oct;
  case alg_family::rsa:
  case alg_family::rsa_pss:
    return type == jwk_type::rsa;
  case alg_family::ecdsa: {
    const curve_info* c = find_curve(curve);
    return type == jwk_type::ec && c != nullptr && row->curve_name != nullptr &&
           std::strcmp(c->jwk_name, row->curve_name) == 0;
  }
  case alg_family::eddsa: {
    // EdDSA takes both curves, Ed25519 and Ed448 their own.
    const curve_info* c = find_curve(curve);
    return type == jwk_type::okp && c != nullptr &&
           (row->curve_name == nullptr || std::strcmp(c->jwk_name, row->curve_name) == 0);
  }
  default:
    return false;
  }
}

/// std_digit_value is the 6-bit value of a standard Base64 character, -1 for
/// any other byte.
inline int std_digit_value(char c) noexcept {
  const unsigned u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') {
    return static_cast<int>(u - 'A');
  }
  if (u >= 'a' && u <= 'z') {
    return static_cast<int>(u - 'a') + 26;
  }
  if (u >= '0' && u <= '9') {
    return static_cast<int>(u - '0') + 52;
  }
  return u == '+' ? 62 : u == '/' ? 63 : -1;
}

/// is_canonical_std_base64 tells whether `text` is the one padded standard
/// Base64 text of its bytes (the form of "x5c" entries).
inline bool is_canonical_std_base64(const std::string& text) noexcept {
  const std::size_t len = text.size();
  if (len == 0 || len % 4 != 0) {
    return false;
  }
  std::size_t pad = 0;
  if (text[len - 1] == '=') {
    pad = text[len - 2] == '=' ? 2 : 1;
  }
  for (std::size_t i = 0; i < len - pad; ++i) {
    if (std_digit_value(text[i]) < 0) {
      return false;
    }
  }
  const int last = std_digit_value(text[len - pad - 1]);
  return pad == 0 || (last & (pad == 1 ? 0x03 : 0x0f)) == 0;
}

/// jwk_reader reads the members of one JWK object, remembering the first
/// failure.
class jwk_reader {
 public:
  explicit jwk_reader(const nlohmann::json& jwk) : jwk_(jwk) {}

  KeyErrc error() const noexcept { return error_; }
  bool failed() const noexcept { return error_ != KeyErrc{}; }
  void fail(KeyErrc err) noexcept {
    if (!failed()) {
      error_ = err;
    }
  }

  /// member returns the member `name`, or null when absent.
  const nlohmann::json* member(const char* name) const {
    const auto it = jwk_.find(name);
    return it == jwk_.end() ? nullptr : &*it;
  }

  /// text reads an optional string member; false when absent or failed.
  bool text(const char* name, std::string& out) {
    const nlohmann::json* m = member(name);
    if (m == nullptr) {
      return false;
    }
    if (!m->is_string()) {
      fail(KeyErrc::InvalidMemberType);
      return false;
    }
    out = m->get_ref<const std::string&>();
    return true;
  }

  /// bytes reads a Base64URL member into `out`; false when absent (then
  /// MissingMember if `required`) or failed.
  bool bytes(const char* name, std::string& out, bool required) {
    const nlohmann::json* m = member(name);
    if (m == nullptr) {
      if (required) {
        fail(KeyErrc::MissingMember);
      }
      return false;
    }
    if (!m->is_string()) {
      fail(KeyErrc::InvalidMemberType);
      return false;
    }
    const auto& s = m->get_ref<const std::string&>();
    if (!is_canonical_base64url(s.data(), s.size())) {
      fail(KeyErrc::InvalidBase64);
      return false;
    }
    out = base64_uri_decode(s.data(), s.size());
    if (out.empty()) {
      fail(KeyErrc::InvalidMemberLength);
      return false;
    }
    return true;
  }

  /// fixed reads a Base64URL member of exactly `length` bytes.
  bool fixed(const char* name, std::size_t length, std::string& out, bool required) {
    if (!bytes(name, out, required)) {
      return false;
    }
    if (out.size() != length) {
      fail(KeyErrc::InvalidMemberLength);
      return false;
    }
    return true;
  }

  /// magnitude reads a Base64urlUInt member (minimal big-endian bytes, no
  /// leading zero) of at most `max_bytes` bytes into `out`; false when
  /// absent or failed.
  bool magnitude(const char* name, bool required, std::size_t max_bytes, std::string& out) {
    if (!bytes(name, out, required)) {
      return false;
    }
    if (out[0] == '\0' || out.size() > max_bytes) {
      fail(KeyErrc::InvalidMemberLength);
      return false;
    }
    return true;
  }

  /// number reads a Base64urlUInt member (magnitude) as a number; null when
  /// absent or failed.
  template <typename Ptr>
  Ptr number(const char* name, bool required, std::size_t max_bytes) {
    secret_string raw;
    if (!magnitude(name, required, max_bytes, raw.str())) {
      return Ptr();
    }
    Ptr bn(BN_bin2bn(bytes_of(raw.str()), static_cast<int>(raw.str().size()), nullptr));
    if (!bn) {
      throw MemoryAllocationException("BN_bin2bn failed");
    }
    return bn;
  }

 private:
  static const unsigned char* bytes_of(const std::string& s) noexcept {
    return reinterpret_cast<const unsigned char*>(s.data());
  }

  const nlohmann::json& jwk_;
  KeyErrc error_{};
};

/// pkey_from_params builds a key of `type_name` from `params`.
inline pkey_ptr pkey_from_params(const char* type_name, OSSL_PARAM* params, bool is_private) {
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type_name, nullptr));
  if (!ctx) {
    throw MemoryAllocationException("EVP_PKEY_CTX_new_from_name failed");
  }
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, is_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params) != 1) {
    ev_pkey_deletor(raw);
    return pkey_ptr();
  }
  return pkey_ptr(raw);
}

/// param_builder wraps OSSL_PARAM_BLD; a failed push means no memory.
/// OSSL_PARAM_BLD copies the values only in build(): the numbers must live
/// until then, and the octet strings are kept here.
class param_builder {
 public:
  param_builder() : bld_(OSSL_PARAM_BLD_new()) {
    if (!bld_) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_new failed");
    }
  }
  void bn(const char* key, const BIGNUM* value) {
    if (value != nullptr && OSSL_PARAM_BLD_push_BN(bld_.get(), key, value) != 1) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_push_BN failed");
    }
  }
  void utf8(const char* key, const char* value) {
    if (OSSL_PARAM_BLD_push_utf8_string(bld_.get(), key, value, 0) != 1) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_push_utf8_string failed");
    }
  }
  void octets(const char* key, std::string value) {
    held_.emplace_back(std::move(value));
    const std::string& kept = held_.back().str();
    if (OSSL_PARAM_BLD_push_octet_string(bld_.get(), key, kept.data(), kept.size()) != 1) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_push_octet_string failed");
    }
  }
  params_ptr build() {
    params_ptr params(OSSL_PARAM_BLD_to_param(bld_.get()));
    if (!params) {
      throw MemoryAllocationException("OSSL_PARAM_BLD_to_param failed");
    }
    return params;
  }

 private:
  param_bld_ptr bld_;
  std::deque<secret_string> held_;
};

/// rsa_private_matches checks that the private members belong to n and e:
/// with the CRT members n = p * q, dp = d mod (p - 1), dq = d mod (q - 1),
/// e * dp = 1 mod (p - 1), e * dq = 1 mod (q - 1) and qi * q = 1 mod p;
/// without them, (2^d)^e = 2 mod n.
inline bool rsa_private_matches(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, const BIGNUM* p,
                                const BIGNUM* q, const BIGNUM* dp, const BIGNUM* dq,
                                const BIGNUM* qi) {
  bn_ctx_ptr ctx(BN_CTX_secure_new());
  secret_bn_ptr t(BN_secure_new());
  secret_bn_ptr u(BN_secure_new());
  secret_bn_ptr m1(BN_secure_new());
  if (!ctx || !t || !u || !m1) {
    throw MemoryAllocationException("BN_CTX_new failed");
  }
  if (BN_cmp(d, n) >= 0 || BN_is_zero(d)) {
    return false;
  }
  if (p == nullptr) {
    secret_bn_ptr two(BN_new());
    if (!two || BN_set_word(two.get(), 2) != 1) {
      throw MemoryAllocationException("BN_new failed");
    }
    secret_bn_ptr dc(BN_dup(d));
    if (!dc) {
      throw MemoryAllocationException("BN_dup failed");
    }
    BN_set_flags(dc.get(), BN_FLG_CONSTTIME);
    return BN_mod_exp(t.get(), two.get(), dc.get(), n, ctx.get()) == 1 &&
           BN_mod_exp(u.get(), t.get(), e, n, ctx.get()) == 1 && BN_cmp(u.get(), two.get()) == 0;
  }
  // n = p * q
  if (BN_mul(t.get(), p, q, ctx.get()) != 1 || BN_cmp(t.get(), n) != 0) {
    return false;
  }
  const auto crt_half = [&](const BIGNUM* prime, const BIGNUM* exponent) {
    // exponent = d mod (prime - 1), e * exponent = 1 mod (prime - 1)
    return BN_copy(m1.get(), prime) != nullptr && BN_sub_word(m1.get(), 1) == 1 &&
           BN_mod(t.get(), d, m1.get(), ctx.get()) == 1 && BN_cmp(t.get(), exponent) == 0 &&
           BN_mod_mul(u.get(), e, exponent, m1.get(), ctx.get()) == 1 && BN_is_one(u.get());
  };
  if (!crt_half(p, dp) || !crt_half(q, dq)) {
    return false;
  }
  // qi * q = 1 mod p, qi < p
  return BN_cmp(qi, p) < 0 && BN_mod_mul(u.get(), qi, q, p, ctx.get()) == 1 && BN_is_one(u.get());
}

/// parse_rsa builds an RSA key from n, e and the private members.
inline void parse_rsa(jwk_reader& r, jwk_parts& out) {
  if (r.member("oth") != nullptr) {
    r.fail(KeyErrc::UnsupportedKeyType);
    return;
  }
  // A modulus of up to 16384 bits (OpenSSL's limit for RSA operations) and an
  // exponent of up to 64 bits.
  std::string n_bytes;
  std::string e_bytes;
  r.magnitude("n", true, 2048, n_bytes);
  r.magnitude("e", true, 8, e_bytes);
  const secret_bn_ptr d = r.number<secret_bn_ptr>("d", false, 2048);
  static constexpr const char* crt_names[] = {"p", "q", "dp", "dq", "qi"};
  secret_bn_ptr crt[5];
  std::size_t crt_count = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    crt[i] = r.number<secret_bn_ptr>(crt_names[i], false, 1024);
    crt_count += crt[i] ? 1 : 0;
  }
  if (r.failed()) {
    return;
  }
  if (!d && crt_count != 0) {
    r.fail(KeyErrc::MissingMember);
    return;
  }
  if (crt_count != 0 && crt_count != 5) {
    r.fail(KeyErrc::IncompleteRsaPrivateKey);
    return;
  }
  const auto* n_at = reinterpret_cast<const unsigned char*>(n_bytes.data());
  const auto* e_at = reinterpret_cast<const unsigned char*>(e_bytes.data());
  const int err = rsa_public_error(n_at, n_bytes.size(), e_at, e_bytes.size());
  if (err != 0) {
    r.fail(static_cast<KeyErrc>(err));
    return;
  }
  if (!d) {
    // A public key from the bytes, in the host's byte order as
    // OSSL_PARAM_construct_BN takes them: no BIGNUMs, no parameter builder.
    native_number n_native;
    native_number e_native;
    n_native.assign(n_bytes);
    e_native.assign(e_bytes);
    OSSL_PARAM params[] = {n_native.param(OSSL_PKEY_PARAM_RSA_N),
                           e_native.param(OSSL_PKEY_PARAM_RSA_E), OSSL_PARAM_construct_end()};
    out.pkey = pkey_from_params("RSA", params, false);
    if (!out.pkey) {
      r.fail(KeyErrc::UnsupportedKeyType);
    }
    return;
  }
  const bn_ptr n(BN_bin2bn(n_at, static_cast<int>(n_bytes.size()), nullptr));
  const bn_ptr e(BN_bin2bn(e_at, static_cast<int>(e_bytes.size()), nullptr));
  if (!n || !e) {
    throw MemoryAllocationException("BN_bin2bn failed");
  }
  if (!rsa_private_matches(n.get(), e.get(), d.get(), crt[0].get(), crt[1].get(), crt[2].get(),
                           crt[3].get(), crt[4].get())) {
    r.fail(KeyErrc::PrivateKeyMismatch);
    return;
  }
  param_builder bld;
  bld.bn(OSSL_PKEY_PARAM_RSA_N, n.get());
  bld.bn(OSSL_PKEY_PARAM_RSA_E, e.get());
  bld.bn(OSSL_PKEY_PARAM_RSA_D, d.get());
  bld.bn(OSSL_PKEY_PARAM_RSA_FACTOR1, crt[0].get());
  bld.bn(OSSL_PKEY_PARAM_RSA_FACTOR2, crt[1].get());
  bld.bn(OSSL_PKEY_PARAM_RSA_EXPONENT1, crt[2].get());
  bld.bn(OSSL_PKEY_PARAM_RSA_EXPONENT2, crt[3].get());
  bld.bn(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, crt[4].get());
  const params_ptr params = bld.build();
  out.is_private = true;
  out.pkey = pkey_from_params("RSA", params.get(), true);
  if (!out.pkey) {
    r.fail(KeyErrc::UnsupportedKeyType);
  }
}

/// read_curve reads "crv" for a key of `type`.
inline const curve_info* read_curve(jwk_reader& r, jwk_type type) {
  std::string crv;
  if (!r.text("crv", crv)) {
    r.fail(KeyErrc::MissingMember);
    return nullptr;
  }
  for (const auto& c : jwk_curves) {
    if (crv == c.jwk_name) {
      if (c.type != type) {
        break;
      }
      return &c;
    }
  }
  r.fail(KeyErrc::UnsupportedCurve);
  return nullptr;
}

/// key_check runs one of OpenSSL's EVP_PKEY_*_check functions on `pkey`.
inline bool key_check(EVP_PKEY* pkey, int (*check)(EVP_PKEY_CTX*)) {
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx) {
    throw MemoryAllocationException("EVP_PKEY_CTX_new_from_pkey failed");
  }
  return check(ctx.get()) == 1;
}

/// parse_ec builds an EC key on `curve` from x, y and d.
inline void parse_ec(jwk_reader& r, const curve_info& c, jwk_parts& out) {
  const curve_info* curve = &c;
  std::string x;
  std::string y;
  secret_string d;
  r.fixed("x", curve->length, x, true);
  r.fixed("y", curve->length, y, true);
  const bool has_d = r.fixed("d", curve->length, d.str(), false);
  if (r.failed()) {
    return;
  }
  param_builder bld;
  bld.utf8(OSSL_PKEY_PARAM_GROUP_NAME, curve->openssl_name);
  bld.octets(OSSL_PKEY_PARAM_PUB_KEY, std::string(1, '\x04') + x + y);
  secret_bn_ptr priv;
  if (has_d) {
    priv.reset(BN_secure_new());
    if (!priv || BN_bin2bn(reinterpret_cast<const unsigned char*>(d.str().data()),
                           static_cast<int>(d.str().size()), priv.get()) == nullptr) {
      throw MemoryAllocationException("BN_bin2bn failed");
    }
    bld.bn(OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
  }
  const params_ptr params = bld.build();
  out.is_private = has_d;
  out.pkey = pkey_from_params("EC", params.get(), has_d);
  // OpenSSL refuses a point off the curve while building the key; the public
  // key check states it.
  if (!out.pkey || !key_check(out.pkey.get(), EVP_PKEY_public_check)) {
    out.pkey.reset();
    r.fail(KeyErrc::PointNotOnCurve);
    return;
  }
  // For a key pair: d in [1, order - 1] and d * G equal to the point.
  if (has_d && !key_check(out.pkey.get(), EVP_PKEY_check)) {
    out.pkey.reset();
    r.fail(KeyErrc::PrivateKeyMismatch);
  }
}

/// parse_okp builds an Ed25519 or Ed448 key on `curve` from x and d.
inline void parse_okp(jwk_reader& r, const curve_info& c, jwk_parts& out) {
  const curve_info* curve = &c;
  std::string x;
  secret_string d;
  r.fixed("x", curve->length, x, true);
  const bool has_d = r.fixed("d", curve->length, d.str(), false);
  if (r.failed()) {
    return;
  }
  const auto raw = [](const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  };
  out.is_private = has_d;
  if (has_d) {
    out.pkey.reset(EVP_PKEY_new_raw_private_key_ex(nullptr, curve->openssl_name, nullptr,
                                                   raw(d.str()), d.str().size()));
    unsigned char pub[64];
    std::size_t pub_len = sizeof pub;
    if (!out.pkey || EVP_PKEY_get_raw_public_key(out.pkey.get(), pub, &pub_len) != 1) {
      throw MemoryAllocationException("EVP_PKEY_new_raw_private_key_ex failed");
    }
    if (pub_len != x.size() || CRYPTO_memcmp(pub, x.data(), pub_len) != 0) {
      out.pkey.reset();
      r.fail(KeyErrc::PrivateKeyMismatch);
    }
    return;
  }
  out.pkey.reset(
      EVP_PKEY_new_raw_public_key_ex(nullptr, curve->openssl_name, nullptr, raw(x), x.size()));
  if (!out.pkey) {
    r.fail(KeyErrc::PointNotOnCurve);
  }
}

/// parse_oct reads the bytes of an "oct" key: at least 32 (the shortest
/// digest of HS256, HS384, HS512).
inline void parse_oct(jwk_reader& r, jwk_parts& out) {
  const nlohmann::json* k = r.member("k");
  if (k != nullptr && k->is_string() && k->get_ref<const std::string&>().empty()) {
    r.fail(KeyErrc::SecretTooShort);
    return;
  }
  if (!r.bytes("k", out.secret.str(), true)) {
    return;
  }
  out.is_private = true;
  if (out.secret.str().size() < hmac_digest_length(algorithm::HS256)) {
    r.fail(KeyErrc::SecretTooShort);
  }
}

/// parse_x5c reads "x5c": the first certificate's key becomes the key when
/// the JWK has no members of its own, and must equal them when it has.
inline void parse_x5c(jwk_reader& r, jwk_parts& out, bool has_members) {
  const nlohmann::json* chain = r.member("x5c");
  if (chain == nullptr) {
    return;
  }
  if (!chain->is_array() || chain->empty()) {
    r.fail(KeyErrc::InvalidMemberType);
    return;
  }
  for (const auto& entry : *chain) {
    if (!entry.is_string()) {
      r.fail(KeyErrc::InvalidMemberType);
      return;
    }
    if (!is_canonical_std_base64(entry.get_ref<const std::string&>())) {
      r.fail(KeyErrc::InvalidBase64);
      return;
    }
  }
  const auto& first = chain->front().get_ref<const std::string&>();
  const std::string der = base64_decode(first.data(), first.size());
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  x509_ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    r.fail(KeyErrc::InvalidCertificate);
    return;
  }
  EVP_PKEY* cert_key = X509_get0_pubkey(cert.get());
  if (cert_key == nullptr) {
    r.fail(KeyErrc::InvalidCertificate);
    return;
  }
  if (has_members) {
    if (EVP_PKEY_eq(cert_key, out.pkey.get()) != 1) {
      r.fail(KeyErrc::CertificateKeyMismatch);
    }
    return;
  }
  if (EVP_PKEY_up_ref(cert_key) != 1) {
    throw MemoryAllocationException("EVP_PKEY_up_ref failed");
  }
  out.pkey.reset(cert_key);
}

/// read_usage reads "use" and "key_ops" into the allowed operations.
inline void read_usage(jwk_reader& r, jwk_parts& out) {
  std::string use;
  if (r.text("use", use) && use != "sig") {
    out.ops = 0;
  }
  const nlohmann::json* ops = r.member("key_ops");
  if (ops == nullptr) {
    return;
  }
  if (!ops->is_array()) {
    r.fail(KeyErrc::InvalidMemberType);
    return;
  }
  std::uint8_t listed = 0;
  for (std::size_t i = 0; i < ops->size(); ++i) {
    const auto& op = (*ops)[i];
    if (!op.is_string()) {
      r.fail(KeyErrc::InvalidMemberType);
      return;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if ((*ops)[j] == op) {
        r.fail(KeyErrc::InvalidMemberType); // RFC 7517 4.3: no duplicates
        return;
      }
    }
    const auto& name = op.get_ref<const std::string&>();
    listed = static_cast<std::uint8_t>(listed | (name == "sign"     ? key_op_sign
                                                 : name == "verify" ? key_op_verify
                                                                    : 0));
  }
  out.ops = static_cast<std::uint8_t>(out.ops & listed);
}

/// pkey_curve finds the JWK curve of an EC or OKP key; null for others.
inline const curve_info* pkey_curve(const EVP_PKEY* pkey) {
  if (EVP_PKEY_is_a(pkey, "EC")) {
    char name[64] = {};
    std::size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) !=
        1) {
      return nullptr;
    }
    for (const auto& c : jwk_curves) {
      if (c.type == jwk_type::ec && std::strcmp(name, c.openssl_name) == 0) {
        return &c;
      }
    }
    return nullptr;
  }
  for (const auto& c : jwk_curves) {
    if (c.type == jwk_type::okp && EVP_PKEY_is_a(pkey, c.openssl_name)) {
      return &c;
    }
  }
  return nullptr;
}

/// parse_jwk checks and reads one JWK; KeyErrc{} on success.
inline KeyErrc parse_jwk(const nlohmann::json& jwk, jwk_parts& out) {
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
    out.alg = jwk_alg_from_text(alg);
    if (out.alg == algorithm::UNKN) {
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
  if (!r.failed() && out.alg != algorithm::UNKN && !jwk_alg_fits(out.type, out.curve, out.alg)) {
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

#endif // JWT_IMPL_JWK_PARSE_IPP
