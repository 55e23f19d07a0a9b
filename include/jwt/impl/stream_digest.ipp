// jwt/impl/stream_digest.ipp - one signature over content given in parts:
// the checks of jwt::key::sign and jwt::key::verify made before the first
// byte, with their codes, then the key's digest fed part by part and the
// signature made or checked at the end as the one-shot operation makes or
// checks it. HMAC runs the key's prepared pads (impl/hmac.ipp); RS*, PS*,
// ES* and ES256K a copy of the key's prepared digest-signing or -verifying
// context (impl/rsa_ecdsa.ipp), so an ECDSA signature comes out as r || s.
// EdDSA (PureEdDSA) reads its message at once and is refused.
#ifndef JWT_IMPL_STREAM_DIGEST_IPP
#define JWT_IMPL_STREAM_DIGEST_IPP

#include <cstddef>
#include <string>
#include <system_error>

#include <openssl/evp.h>

#include <jwt/algorithm.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/impl/hmac.ipp>
#include <jwt/key.hpp>
#include <jwt/openssl.hpp>
#include <jwt/string_view.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// stream_digest is the state of one signature over content given in parts.
/// start checks the key; absorb feeds bytes; sign_end or verify_end (once)
/// gives the outcome. Movable, not copyable.
class stream_digest {
 public:
  /// start prepares the signature of `alg` (row `row`) with `k` for `use`;
  /// for verify, `signature_segment` is the token's signature segment. The
  /// codes are those jwt::key::sign / verify give for the same key and
  /// algorithm (KeyNotFoundErr, the JWK codes, InvalidKeyErr, SigningErr /
  /// VerificationErr for a key of another family or a signature segment
  /// that cannot be the key's), and StreamingUnsupported for EdDSA.
  std::error_code start(const jwt::key& k, const algorithm_info& row, key_use use,
                        string_view signature_segment);

  /// absorb feeds `length` bytes at `data`; false when OpenSSL fails (the
  /// thread's OpenSSL error queue is left as it was found).
  bool absorb(const char* data, std::size_t length) noexcept;

  /// sign_end makes the signature's raw bytes (r || s for ECDSA), as
  /// jwt::key::sign returns them.
  signing_result sign_end();

  /// verify_end checks the signature given to start, with the results of
  /// jwt::key::verify.
  verification_result verify_end();

 private:
  /// The key, kept so that the prepared contexts stay alive.
  jwt::key key_;
  const algorithm_info* row_ = nullptr;
  key_use use_ = key_use::sign;
  /// The HMAC inner hash, or the digest-signing / -verifying context.
  md_ctx_ptr ctx_;
  /// HMAC pads made here for a secret that has none prepared.
  hmac_pads pads_;
  /// The HMAC outer pad context (the key's or pads_'s).
  const EVP_MD_CTX* outer_ = nullptr;
  /// For verify: the signature segment (HMAC, compared as text) or the
  /// decoded signature (OpenSSL's form: DER for ECDSA).
  std::string signature_;
};

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_STREAM_DIGEST_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_STREAM_DIGEST_IPP_DEFINITIONS
#define JWT_IMPL_STREAM_DIGEST_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL std::error_code stream_digest::start(const jwt::key& k, const algorithm_info& row,
                                              key_use use, string_view signature_segment) {
  const std::uint8_t op = use == key_use::sign ? key_op_sign : key_op_verify;
  const std::error_code failed =
      use == key_use::sign ? AlgorithmErrc::SigningErr : AlgorithmErrc::VerificationErr;
  if (row.family == alg_family::none) {
    return AlgorithmErrc::NoneAlgorithmUsed;
  }
  if (row.family == alg_family::eddsa) {
    return AlgorithmErrc::StreamingUnsupported;
  }
  const key_access::state* st = key_access::state_of(k);
  if (st == nullptr) {
    return AlgorithmErrc::KeyNotFoundErr;
  }
  if (const std::error_code jwk_ec = jwk_use_error(*st, row.alg, op)) {
    return jwk_ec;
  }
  error_queue_guard guard;
  key_ = k;
  row_ = &row;
  use_ = use;
  ctx_.reset(EVP_MD_CTX_new());
  if (!ctx_) {
    throw MemoryAllocationException("EVP_MD_CTX_create failed");
  }
  if (row.family == alg_family::hmac) {
    if (const std::error_code refused = hmac_refusal(*st)) {
      return refused;
    }
    const hmac_pads* pads = st->prepared != nullptr ? &st->prepared->mac[row.key_slot] : &pads_;
    if (st->prepared == nullptr) {
      pads_ = make_hmac_pads(fetched_digest(row.digest), st->secret);
    }
    if (!pads->inner || !pads->outer || EVP_MD_CTX_copy_ex(ctx_.get(), pads->inner.get()) != 1) {
      return failed;
    }
    outer_ = pads->outer.get();
    if (use == key_use::verify) {
      signature_.assign(signature_segment.data(), signature_segment.length());
    }
    return {};
  }
  const auto index = static_cast<std::size_t>(&row - algorithm_table);
  std::error_code ec = asymmetric_refusal(*st, index, use);
  if (ec) {
    return ec;
  }
  if (use == key_use::verify &&
      !pem_signature(st->pkey.get(), row.family, signature_segment, signature_)) {
    return AlgorithmErrc::VerificationErr;
  }
  ctx_ = context_of(*st, index, use, ec);
  return ec;
}

JWT_DECL bool stream_digest::absorb(const char* data, std::size_t length) noexcept {
  if (length == 0) {
    return true;
  }
  error_queue_guard guard;
  if (row_->family == alg_family::hmac) {
    return EVP_DigestUpdate(ctx_.get(), data, length) == 1;
  }
  return use_ == key_use::sign ? EVP_DigestSignUpdate(ctx_.get(), data, length) == 1
                               : EVP_DigestVerifyUpdate(ctx_.get(), data, length) == 1;
}

JWT_DECL signing_result stream_digest::sign_end() {
  error_queue_guard guard;
  if (row_->family == alg_family::hmac) {
    hmac_mac mac;
    EVP_MD_CTX* c = ctx_.get();
    const bool computed = hmac_take_inner(
        c, [&] { return EVP_MD_CTX_copy_ex(c, outer_) == 1; }, mac);
    return hmac_signed(computed, mac);
  }
  const EVP_PKEY* pkey = key_access::state_of(key_)->pkey.get();
  return pem_sign_with(ctx_.get(), pkey, row_->family, string_view());
}

JWT_DECL verification_result stream_digest::verify_end() {
  error_queue_guard guard;
  if (row_->family == alg_family::hmac) {
    hmac_mac mac;
    EVP_MD_CTX* c = ctx_.get();
    const bool computed = hmac_take_inner(
        c, [&] { return EVP_MD_CTX_copy_ex(c, outer_) == 1; }, mac);
    return hmac_verified(computed, mac, string_view(signature_));
  }
  return pem_verify_with(ctx_.get(), row_->family, string_view(), signature_);
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_STREAM_DIGEST_IPP_DEFINITIONS
#endif
