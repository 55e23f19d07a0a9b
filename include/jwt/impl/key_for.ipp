// jwt/impl/key_for.ipp - the one-algorithm keys of key text.
//
// key_for reads key text for one algorithm only and prepares nothing: an
// operation with its key keys the HMAC context or makes the signing context
// on the way, which is the cheapest for one call (the text signers, decode
// with params::secret, jwt_object with key text). kept_key_for reads the text
// the same way and prepares the one key slot, for a key used many times
// (jwt::verifier keeps one per allowed algorithm). Both sign and verify
// through jwt::key, so the verdicts and codes are the key's.
#ifndef JWT_IMPL_KEY_FOR_IPP
#define JWT_IMPL_KEY_FOR_IPP

#include <cstddef>
#include <memory>
#include <system_error>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// key_access makes the keys that jwt::key's own factories do not: the
/// one-algorithm keys of key text.
struct key_access {
  using state = key::state;

  /// borrow is a key over `st` that does not own it: no allocation and no
  /// count, for a key that lives no longer than `st` (text_key).
  static key borrow(const state& st) noexcept {
    return key(std::shared_ptr<const state>(std::shared_ptr<const state>(), &st));
  }
  /// own is the key that owns `st`.
  static key own(std::shared_ptr<const state> st) noexcept { return key(std::move(st)); }
  /// state_of is the state of `k`, null for the empty key: what the
  /// streaming signatures (impl/stream_digest.ipp) check and feed.
  static const state* state_of(const key& k) noexcept { return k.state_.get(); }
  /// fresh_state is the state of a key just made, which nothing else shares.
  static std::shared_ptr<state> fresh_state(key&& k) noexcept {
    return std::const_pointer_cast<state>(std::move(k.state_));
  }
};

/// read_text_key makes `st` the one-algorithm key of `text` for `row` and
/// `use`, preparing nothing: for HMAC (and none) a secret that views `text`;
/// otherwise the PEM key of `use` read for the row's family (read_key_for),
/// whose fit is set for that row only. `ec` set (SigningErr /
/// VerificationErr, InvalidKeyErr) when the text holds no key the row takes.
/// The text is read through `crypto` (read_key_for), which the key keeps.
template <typename State>
void read_text_key(State& st, const algorithm_info& row, string_view text, key_use use,
                   std::error_code& ec, const crypto_context* crypto = nullptr) {
  if (crypto != nullptr && !crypto->is_default()) {
    st.crypto = *crypto;
  }
  if (row.family == alg_family::hmac || row.family == alg_family::none) {
    set_secret(st, text);
    return;
  }
  error_queue_guard guard;
  pkey_ptr pkey = read_key_for(row, text, use, ec, crypto);
  if (!pkey) {
    return;
  }
  st.kind = use == key_use::sign ? key_kind::private_key : key_kind::public_key;
  st.key_type = EVP_PKEY_get_id(pkey.get());
  st.fit[static_cast<std::size_t>(&row - algorithm_table)] = key_fit::fits;
  st.pkey = std::move(pkey);
}

/// text_key is the one-algorithm key of key text for one operation, made by
/// key_for. It views the text, which must outlive it, and cannot be copied
/// or moved: its key borrows its state.
class text_key {
 public:
  text_key(const algorithm_info& row, string_view text, key_use use, std::error_code& ec)
      : key_(key_access::borrow(state_)) {
    read_text_key(state_, row, text, use, ec);
  }
  text_key(const text_key&) = delete;
  text_key& operator=(const text_key&) = delete;

  /// get is the key; sign and verify it with the row's algorithm only.
  const jwt::key& get() const noexcept { return key_; }

 private:
  key_access::state state_;
  jwt::key key_;
};

/// key_for makes the one-algorithm key of `text` for `row` and `use`
/// (read_text_key): what the text signers, decode with params::secret and
/// jwt_object with key text sign and verify with. With `ec` set the key
/// holds nothing; sign and verify would give KeyNotFoundErr.
JWT_DECL text_key key_for(const algorithm_info& row, string_view text, key_use use,
                          std::error_code& ec);

/// kept_key_for is key_for for a key that is kept and used many times
/// (jwt::verifier): the same reading (read_text_key, of a copy of the text)
/// and the row's slot prepared. The empty key with `ec` set when the text
/// holds no key for the row, or its context cannot be prepared (the codes
/// that key_for's key gives at use). Throws MemoryAllocationException as
/// key::secret and key::public_pem do. With `crypto`, the text is read and
/// the slot prepared in its library context (params::crypto).
JWT_DECL jwt::key kept_key_for(const algorithm_info& row, string_view text, key_use use,
                               std::error_code& ec, const crypto_context* crypto = nullptr);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_FOR_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_FOR_IPP_DEFINITIONS
#define JWT_IMPL_KEY_FOR_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL text_key key_for(const algorithm_info& row, string_view text, key_use use,
                          std::error_code& ec) {
  return text_key(row, text, use, ec);
}

JWT_DECL jwt::key kept_key_for(const algorithm_info& row, string_view text, key_use use,
                               std::error_code& ec, const crypto_context* crypto) {
  auto st = std::make_shared<with_contexts<key_access::state>>();
  string_view source = text;
  if (row.family == alg_family::hmac) {
    st->secret_bytes.str().assign(text.data(), text.length());
    source = string_view(st->secret_bytes.str());
  }
  read_text_key(*st, row, source, use, ec, crypto);
  if (ec) {
    return jwt::key();
  }
  error_queue_guard guard;
  if (row.family == alg_family::hmac) {
    prepare_hmac_pads(*st, row, st->contexts, &st->crypto);
  } else if (row.family != alg_family::none) {
    const std::size_t index = static_cast<std::size_t>(&row - algorithm_table);
    st->contexts.ctx[index] = digest_init_for(st->pkey.get(), row, use, ec, &st->crypto);
    if (ec) {
      return jwt::key();
    }
  }
  return key_access::own(std::move(st));
}

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_KEY_FOR_IPP_DEFINITIONS
#endif
