// jwt/impl/jwk_members.ipp - reading the members of a JWK object: jwk_reader
// for texts, Base64URL bytes and Base64urlUInt numbers, which keeps the first
// failure, and the "crv", "use" and "key_ops" members read with it.
#ifndef JWT_IMPL_JWK_MEMBERS_IPP
#define JWT_IMPL_JWK_MEMBERS_IPP

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include <openssl/bn.h>

#include <jwt/base64.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/jwk_parts.ipp>
#include <jwt/impl/secret_string.ipp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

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

/// read_curve reads "crv" for a key of `type`.
JWT_DECL const curve_info* read_curve(jwk_reader& r, jwk_type type);

/// read_usage reads "use" and "key_ops" into the allowed operations: "use"
/// "sig" allows signing and verifying, "enc" encrypting and decrypting, any
/// other value nothing; "key_ops" (key_op_bits) narrows them further.
JWT_DECL void read_usage(jwk_reader& r, jwk_parts& out);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_MEMBERS_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_JWK_MEMBERS_IPP_DEFINITIONS
#define JWT_IMPL_JWK_MEMBERS_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL const curve_info* read_curve(jwk_reader& r, jwk_type type) {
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

/// key_op_bits are the operations a "key_ops" entry allows: "sign" and
/// "verify" their own; "encrypt", "wrapKey" encrypting; "decrypt",
/// "unwrapKey", "deriveBits" decrypting; "deriveKey" both (ECDH-ES derives
/// the key on either side). Other entries allow nothing.
JWT_DECL std::uint8_t key_op_bits(const std::string& name) noexcept {
  if (name == "sign") {
    return key_op_sign;
  }
  if (name == "verify") {
    return key_op_verify;
  }
  if (name == "encrypt" || name == "wrapKey") {
    return key_op_encrypt;
  }
  if (name == "decrypt" || name == "unwrapKey" || name == "deriveBits") {
    return key_op_decrypt;
  }
  if (name == "deriveKey") {
    return static_cast<std::uint8_t>(key_op_encrypt | key_op_decrypt);
  }
  return 0;
}

JWT_DECL void read_usage(jwk_reader& r, jwk_parts& out) {
  std::string use;
  if (r.text("use", use)) {
    out.ops = use == "sig"   ? static_cast<std::uint8_t>(key_op_sign | key_op_verify)
              : use == "enc" ? static_cast<std::uint8_t>(key_op_encrypt | key_op_decrypt)
                             : std::uint8_t{0};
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
    listed = static_cast<std::uint8_t>(listed | key_op_bits(op.get_ref<const std::string&>()));
  }
  out.ops = static_cast<std::uint8_t>(out.ops & listed);
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_JWK_MEMBERS_IPP_DEFINITIONS
#endif
