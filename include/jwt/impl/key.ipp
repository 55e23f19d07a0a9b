// jwt/impl/key.ipp - definitions of jwt::key, and the one-algorithm
// keys of key text.
//
// A key made once (secret, private_pem, public_pem, from_jwk) prepares its key
// slots (glossary in jwt/key.hpp) in detail::key_contexts: for a secret the
// two HMAC pads (digest contexts that have absorbed the key XOR the inner and
// the outer pad) at the key_slot of each HMAC row; for a private key a
// digest-signing and for a public key a digest-verifying context per row of
// algorithm_table that the key fits. Each operation copies the prepared
// context (EVP_MD_CTX_copy_ex reads its source only, so any number of threads
// may copy at once) and then runs the signing or verification step of
// impl/hmac.ipp or impl/rsa_ecdsa.ipp. Nothing is fetched and no key is
// parsed per call.
//
// The one-algorithm key of key text (detail::key_for, impl/key_for.ipp)
// prepares nothing: an operation with it keys its HMAC context or makes its
// signing context on the way, which is the cheapest for one call.
#ifndef JWT_IMPL_KEY_IPP
#define JWT_IMPL_KEY_IPP

#include <cstddef>
#include <string>

#include <jwt/impl/jwk_parse.ipp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// hmac_slot_count is the number of HMAC pads a secret holds: one per HMAC row.
constexpr std::size_t hmac_slot_count = key_slot_count(0);

/// table_index is the position of `alg`'s row in algorithm_table; the size
/// of the table for UNKN, TERM and values outside the enumeration.
JWT_DECL std::size_t table_index(algorithm alg) noexcept;

/// key_contexts holds the prepared contexts of a key's slots: the HMAC pads
/// of a secret at each HMAC row's key_slot, and the signing or verifying
/// context of an asymmetric key at each table index it fits (null elsewhere).
struct key_contexts {
  hmac_pads mac[hmac_slot_count];
  md_ctx_ptr ctx[algorithm_count];
};

/// with_contexts is a key state that holds its prepared contexts.
template <typename State>
struct with_contexts final : State {
  with_contexts() noexcept { this->prepared = &contexts; }
  with_contexts(const with_contexts&) = delete;
  with_contexts& operator=(const with_contexts&) = delete;

  key_contexts contexts;
};

} // namespace detail

struct key::state {
  key_kind kind = key_kind::none;
  /// A secret that holds PEM text: refused for HMAC like the text signers do.
  bool pem_secret = false;
  /// A secret of zero bytes: refused for HMAC (KeyNotFoundErr).
  bool empty_secret = false;
  /// The secret's bytes as HMAC keys with them: secret_bytes, or the key text
  /// itself for a one-algorithm key of text (which lives for one call).
  string_view secret;
  /// The RSA, EC or Edwards key.
  detail::pkey_ptr pkey;
  /// The key's OpenSSL type (EVP_PKEY_get_id).
  int key_type = 0;
  /// Per row of algorithm_table: how the key fits the row's algorithm
  /// (other_family until set). An RSA key serves RS* and PS*, an Ed25519 key
  /// EdDSA and Ed25519; the other rows refuse it.
  detail::key_fit fit[detail::algorithm_count] = {};
  /// The prepared contexts (a with_contexts state's own); null for the
  /// one-algorithm key of text, whose operation makes its context.
  const detail::key_contexts* prepared = nullptr;
  /// The secret's bytes, for to_jwk and thumbprint.
  detail::secret_string secret_bytes;
  /// Set for keys read from a JWK: the checks of jwk_use_error apply.
  bool from_jwk = false;
  detail::jwk_type type = detail::jwk_type::none;
  detail::jwk_curve curve = detail::jwk_curve::none;
  std::string kid;
  /// The algorithm "alg" binds the key to; UNKN when unbound.
  algorithm alg = algorithm::UNKN;
  /// The key management algorithm "alg" binds the key to (dir for a
  /// content encryption name); unknown when unbound or bound to signing.
  key_management km_alg = key_management::unknown;
  /// The content encryption a dir key's "alg" names; unknown otherwise.
  content_encryption enc = content_encryption::unknown;
  /// The key_op_* bits that "use" and "key_ops" allow.
  std::uint8_t ops = detail::key_ops_all;
  /// The library context and property query of the key's operations.
  crypto_context crypto;
};

namespace detail {

/// jwk_use_error is the code for using a key read from a JWK for `alg` and
/// `op`; clear when the key may be used (and for other keys).
template <typename State>
std::error_code jwk_use_error(const State& st, algorithm alg, std::uint8_t op) noexcept {
  if (!st.from_jwk) {
    return {};
  }
  if ((st.ops & op) == 0) {
    return KeyErrc::OperationNotPermitted;
  }
  if ((st.alg != algorithm::UNKN && st.alg != alg) || st.km_alg != key_management::unknown ||
      !jwk_alg_fits(st.type, st.curve, alg)) {
    return KeyErrc::AlgorithmMismatch;
  }
  if (st.type == jwk_type::oct && st.secret_bytes.str().size() < hmac_digest_length(alg)) {
    return KeyErrc::SecretTooShort;
  }
  return {};
}

/// set_secret makes `st` a secret over `bytes`, which it views (secret).
template <typename State>
void set_secret(State& st, string_view bytes) noexcept {
  st.kind = key_kind::secret;
  st.empty_secret = bytes.length() == 0;
  st.pem_secret = is_pem_armoured(bytes);
  st.secret = bytes;
}

/// prepare_hmac_pads makes the HMAC pads of the secret `st` for `row` in
/// `contexts`. Without the digest in OpenSSL the pads stay null and using them
/// gives the error code of a failed HMAC, as keying on the way does. With the
/// digest, only memory exhaustion keeps the pads from being made: throws
/// MemoryAllocationException ("EVP_MD_CTX_create failed"). The digest is that
/// of `crypto` (digest_in); the pads hold their own reference to it.
template <typename State>
void prepare_hmac_pads(const State& st, const algorithm_info& row, key_contexts& contexts,
                       const crypto_context* crypto = nullptr) {
  md_ptr owner;
  const EVP_MD* md = digest_in(row.digest, crypto, owner);
  if (st.pem_secret || md == nullptr) {
    return;
  }
  contexts.mac[row.key_slot] = make_hmac_pads(md, st.secret);
  if (!contexts.mac[row.key_slot].inner) {
    throw MemoryAllocationException("EVP_MD_CTX_create failed");
  }
}

/// make_pkey_state prepares a context for every row of algorithm_table that
/// the key fits (fit_of), as `use` needs; null when OpenSSL cannot prepare
/// them, or when check_key refuses the key (then `why`, if given, is set to
/// AlgorithmErrc::InvalidKeyErr). With `checked`, the key has passed
/// check_key for `use` already (read_pem_key). The contexts are made
/// through `crypto` (digest_init_for), which the key keeps.
template <typename State>
std::shared_ptr<State> make_pkey_state(pkey_ptr pkey, key_use use, std::error_code* why = nullptr,
                                       bool checked = false,
                                       const crypto_context& crypto = crypto_context()) {
  error_queue_guard guard;
  const key_verdict check = checked ? key_verdict::sound : check_key(pkey.get(), use);
  if (check != key_verdict::sound) {
    if (check == key_verdict::unsound && why != nullptr) {
      *why = AlgorithmErrc::InvalidKeyErr;
    }
    return nullptr;
  }
  auto st = std::make_shared<with_contexts<State>>();
  st->kind = use == key_use::sign ? key_kind::private_key : key_kind::public_key;
  st->key_type = EVP_PKEY_get_id(pkey.get());
  st->crypto = crypto;
  for (std::size_t i = 0; i < algorithm_count; ++i) {
    const algorithm_info& row = algorithm_table[i];
    st->fit[i] = row.family == alg_family::none || row.family == alg_family::hmac
                     ? key_fit::other_family
                     : fit_of(row, pkey.get());
    if (st->fit[i] != key_fit::fits) {
      continue;
    }
    // A key that cannot be prepared for every algorithm it fits is not made:
    // the caller gets the error code and may try again.
    std::error_code ec;
    st->contexts.ctx[i] = digest_init_for(pkey.get(), row, use, ec, &st->crypto);
    if (ec) {
      return nullptr;
    }
  }
  st->pkey = std::move(pkey);
  return st;
}

} // namespace detail

inline key_kind key::kind() const noexcept {
  return state_ ? state_->kind : key_kind::none;
}

} // namespace jwt

#endif // JWT_IMPL_KEY_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_KEY_IPP_DEFINITIONS
#define JWT_IMPL_KEY_IPP_DEFINITIONS

namespace jwt {
namespace detail {

JWT_DECL std::size_t table_index(algorithm alg) noexcept {
  const algorithm_info* row = algorithm_row(alg);
  return row != nullptr ? static_cast<std::size_t>(row - algorithm_table) : algorithm_count;
}

} // namespace detail

JWT_DECL key key::secret(string_view bytes) {
  return secret(bytes, crypto_context());
}

JWT_DECL key key::secret(string_view bytes, const crypto_context& crypto) {
  auto st = std::make_shared<detail::with_contexts<state>>();
  st->secret_bytes.str().assign(bytes.data(), bytes.length());
  detail::set_secret(*st, string_view(st->secret_bytes.str()));
  st->crypto = crypto;
  detail::error_queue_guard guard;
  for (const algorithm_info& row : algorithm_table) {
    if (row.family == alg_family::hmac) {
      detail::prepare_hmac_pads(*st, row, st->contexts, &st->crypto);
    }
  }
  return key(std::move(st));
}

namespace detail {

/// make_pem_state parses `pem` and prepares its contexts (make_pkey_state);
/// null with `ec` set (the code of the text signers: SigningErr /
/// VerificationErr, InvalidKeyErr for a key that check_key refuses) when the
/// text holds no asymmetric key of the kind `use` needs. The text is read
/// and the key prepared through `crypto` (read_pem_key, make_pkey_state).
template <typename State>
std::shared_ptr<State> make_pem_state(string_view pem, key_use use, std::error_code& ec,
                                      const crypto_context& crypto) {
  error_queue_guard guard;
  key_read outcome = key_read::none;
  pkey_ptr pkey = read_pem_key(pem, use, alg_family::unknown, outcome, &crypto);
  std::shared_ptr<State> st;
  if (pkey) {
    st = make_pkey_state<State>(std::move(pkey), use, nullptr, true, crypto);
  }
  if (!st) {
    ec = outcome == key_read::unsound ? AlgorithmErrc::InvalidKeyErr
                                      : unfit_code(key_fit::other_family, use);
  }
  return st;
}

/// hmac_refusal is why a secret key does not make or check MACs: InvalidKeyErr
/// for no secret or PEM text as the secret, KeyNotFoundErr for the empty one.
template <typename State>
std::error_code hmac_refusal(const State& st) noexcept {
  if (st.kind != key_kind::secret || st.pem_secret) {
    return AlgorithmErrc::InvalidKeyErr;
  }
  if (st.empty_secret) {
    return AlgorithmErrc::KeyNotFoundErr;
  }
  return {};
}

/// hmac_of computes the MAC of `data` with the secret `st` for `row`: with
/// the prepared pads, or keyed on the way; false when OpenSSL fails.
template <typename State>
bool hmac_of(const State& st, const algorithm_info& row, string_view data, hmac_mac& mac) {
  return st.prepared != nullptr ? hmac_with_pads(st.prepared->mac[row.key_slot], data, mac)
                                : hmac_with_key(fetched_digest(row.digest), st.secret, data, mac);
}

/// context_of is the signing or verifying context of the asymmetric key `st`
/// for the row at `index`: a copy of the prepared one, or made now; null
/// with `ec` set when OpenSSL fails.
template <typename State>
md_ctx_ptr context_of(const State& st, std::size_t index, key_use use, std::error_code& ec) {
  if (st.prepared != nullptr) {
    return digest_copy(st.prepared->ctx[index].get(), use, ec);
  }
  return digest_init_for(st.pkey.get(), algorithm_table[index], use, ec, &st.crypto);
}

/// asymmetric_refusal is why the asymmetric key `st` does not sign (`use`
/// sign) or verify with the row at `index`; clear when it does.
template <typename State>
std::error_code asymmetric_refusal(const State& st, std::size_t index, key_use use) noexcept {
  const key_kind needed = use == key_use::sign ? key_kind::private_key : key_kind::public_key;
  if (st.kind != needed) {
    return unfit_code(key_fit::other_family, use);
  }
  if (st.fit[index] != key_fit::fits) {
    return unfit_code(st.fit[index], use);
  }
  return {};
}

} // namespace detail

JWT_DECL key key::private_pem(string_view pem, std::error_code& ec) {
  return private_pem(pem, ec, crypto_context());
}

JWT_DECL key key::private_pem(string_view pem, std::error_code& ec, const crypto_context& crypto) {
  ec.clear();
  auto st = detail::make_pem_state<state>(pem, detail::key_use::sign, ec, crypto);
  if (!st) {
    return key();
  }
  return key(std::move(st));
}

JWT_DECL key key::public_pem(string_view pem, std::error_code& ec) {
  return public_pem(pem, ec, crypto_context());
}

JWT_DECL key key::public_pem(string_view pem, std::error_code& ec, const crypto_context& crypto) {
  ec.clear();
  auto st = detail::make_pem_state<state>(pem, detail::key_use::verify, ec, crypto);
  if (!st) {
    return key();
  }
  return key(std::move(st));
}

JWT_DECL signing_result key::sign(algorithm alg, string_view signing_input) const {
  const algorithm_info* row = algorithm_row(alg);
  const alg_family family = row != nullptr ? row->family : alg_family::unknown;
  switch (family) {
  case alg_family::none:
    return HMACSign<algo::NONE>::sign(string_view(), signing_input);
  case alg_family::unknown:
    return {std::string(), AlgorithmErrc::UnsupportedAlgorithm};
  default:
    break;
  }
  if (!state_) {
    return {std::string(), AlgorithmErrc::KeyNotFoundErr};
  }
  if (const std::error_code jwk_ec = detail::jwk_use_error(*state_, alg, detail::key_op_sign)) {
    return {std::string(), jwk_ec};
  }
  detail::error_queue_guard guard;
  if (family == alg_family::hmac) {
    if (const std::error_code refused = detail::hmac_refusal(*state_)) {
      return {std::string(), refused};
    }
    detail::hmac_mac mac;
    return detail::hmac_signed(detail::hmac_of(*state_, *row, signing_input, mac), mac);
  }
  const auto index = static_cast<std::size_t>(row - algorithm_table);
  std::error_code ec = detail::asymmetric_refusal(*state_, index, detail::key_use::sign);
  if (ec) {
    return {std::string(), ec};
  }
  detail::md_ctx_ptr ctx = detail::context_of(*state_, index, detail::key_use::sign, ec);
  if (ec) {
    return {std::string(), ec};
  }
  return detail::pem_sign_with(ctx.get(), state_->pkey.get(), family, signing_input);
}

JWT_DECL verification_result key::verify(algorithm alg, string_view signing_input,
                                         string_view signature_segment) const {
  const algorithm_info* row = algorithm_row(alg);
  const alg_family family = row != nullptr ? row->family : alg_family::unknown;
  switch (family) {
  case alg_family::none:
    return HMACSign<algo::NONE>::verify(string_view(), signing_input, signature_segment);
  case alg_family::unknown:
    return {false, AlgorithmErrc::UnsupportedAlgorithm};
  default:
    break;
  }
  if (!state_) {
    return {false, AlgorithmErrc::KeyNotFoundErr};
  }
  if (const std::error_code jwk_ec = detail::jwk_use_error(*state_, alg, detail::key_op_verify)) {
    return {false, jwk_ec};
  }
  detail::error_queue_guard guard;
  if (family == alg_family::hmac) {
    if (const std::error_code refused = detail::hmac_refusal(*state_)) {
      return {false, refused};
    }
    detail::hmac_mac mac;
    return detail::hmac_verified(detail::hmac_of(*state_, *row, signing_input, mac), mac,
                                 signature_segment);
  }
  const auto index = static_cast<std::size_t>(row - algorithm_table);
  std::error_code ec = detail::asymmetric_refusal(*state_, index, detail::key_use::verify);
  if (ec) {
    return {false, ec};
  }
  std::string sig;
  if (!detail::pem_signature(state_->pkey.get(), family, signature_segment, sig)) {
    return {false, AlgorithmErrc::VerificationErr};
  }
  detail::md_ctx_ptr ctx = detail::context_of(*state_, index, detail::key_use::verify, ec);
  if (ec) {
    return {false, ec};
  }
  return detail::pem_verify_with(ctx.get(), family, signing_input, sig);
}

} // namespace jwt

#endif // JWT_IMPL_KEY_IPP_DEFINITIONS
#endif
