// jwt/impl/signer.ipp - definitions of the external signers (declared and
// documented in jwt/signer.hpp): the checks of a signer's answer, and the
// shared state of one asynchronous signing.
//
// One asynchronous signing is an async_sign_state, shared by the caller's
// sign_operation and by a completion_guard, which every copy of the
// completion shares. The first of three events completes it and calls the
// handler (an atomic flag decides): the completion called, cancel(), or the
// last copy of the completion destroyed uncalled (the guard's destructor).
#ifndef JWT_IMPL_SIGNER_IPP
#define JWT_IMPL_SIGNER_IPP

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <jwt/base64.hpp>

#include <jwt/config.hpp>

namespace jwt {
namespace detail {

/// signable checks `alg` before a signer is asked: UnsupportedAlgorithm for
/// an unknown algorithm, NoneAlgorithmUsed for none, KeyNotFoundErr for an
/// empty signer, UnsupportedAlgorithm for one outside the signer's list.
JWT_DECL std::error_code signable(const signer_traits& traits, bool empty, algorithm alg) noexcept;

/// check_signed verifies `signature` over `input` with `check` (nothing
/// when `check` is empty): InvalidKeyErr for a key that cannot verify
/// `alg`, SignerOutputUnverified for a signature that does not verify.
JWT_DECL std::error_code check_signed(string_view input, algorithm alg,
                                      const std::string& signature, const jwt::key& check);

/// async_sign_state is one asynchronous signing (the file comment).
struct async_sign_state {
  algorithm alg = algorithm::NONE;
  ecdsa_output form = ecdsa_output::jose;
  /// The signing input, which the signer views; the token is built on it.
  std::string input;
  jwt::key check;
  std::function<void(std::string, std::error_code)> handler;
  /// Set by the event that completes the operation.
  std::atomic<bool> done{false};

  /// deliver completes the operation with (token, ec) unless it has
  /// completed: true when this call did.
  bool deliver(std::string token, std::error_code ec);
  /// complete takes the signer's answer.
  void complete(std::string signature, std::error_code ec);
};

/// completion_guard completes the operation with broken_promise when the
/// last copy of the completion goes uncalled; armed once the signer's
/// function has returned.
struct completion_guard {
  explicit completion_guard(std::shared_ptr<async_sign_state> st) noexcept : state(std::move(st)) {}
  completion_guard(const completion_guard&) = delete;
  completion_guard& operator=(const completion_guard&) = delete;
  ~completion_guard() {
    if (armed.load(std::memory_order_acquire)) {
      state->deliver(std::string(), std::make_error_code(std::future_errc::broken_promise));
    }
  }

  std::shared_ptr<async_sign_state> state;
  std::atomic<bool> armed{false};
};

/// completed_operation calls `handler` with ("", ec) and returns the
/// handle of the operation so completed: an outcome known before any
/// signer is asked reaches the handler as every other does.
JWT_DECL sign_operation
completed_operation(std::function<void(std::string, std::error_code)> handler, std::error_code ec);

} // namespace detail
} // namespace jwt

#endif // JWT_IMPL_SIGNER_IPP

#if !defined(JWT_SEPARATE_COMPILATION) || defined(JWT_SOURCE)
#ifndef JWT_IMPL_SIGNER_IPP_DEFINITIONS
#define JWT_IMPL_SIGNER_IPP_DEFINITIONS

namespace jwt {
namespace detail {

/// signer_bit: the bit of `alg` in signer_traits' list (0 outside 0 to 63).
JWT_DECL std::uint64_t signer_bit(algorithm alg) noexcept {
  const auto v = static_cast<std::uint32_t>(alg);
  return v < 64 ? std::uint64_t{1} << v : 0;
}

JWT_DECL signer_traits::signer_traits(std::initializer_list<algorithm> algs,
                                      ecdsa_output form) noexcept
    : form_(form) {
  for (const algorithm alg : algs) {
    algs_ |= signer_bit(alg);
  }
}

JWT_DECL bool signer_traits::serves(algorithm alg) const noexcept {
  return alg != algorithm::NONE && algorithm_row(alg) != nullptr &&
         (algs_ == 0 || (algs_ & signer_bit(alg)) != 0);
}

JWT_DECL std::error_code signable(const signer_traits& traits, bool empty, algorithm alg) noexcept {
  if (algorithm_row(alg) == nullptr) {
    return AlgorithmErrc::UnsupportedAlgorithm;
  }
  if (alg == algorithm::NONE) {
    return AlgorithmErrc::NoneAlgorithmUsed;
  }
  if (empty) {
    return AlgorithmErrc::KeyNotFoundErr;
  }
  if (!traits.serves(alg)) {
    return AlgorithmErrc::UnsupportedAlgorithm;
  }
  return {};
}

/// signature_length_fits: a signature of `length` bytes can be one of `alg`
/// (not ECDSA, whose form is checked in full).
JWT_DECL bool signature_length_fits(const algorithm_info& row, std::size_t length) noexcept {
  switch (row.family) {
  case alg_family::hmac:
    return length == (row.digest == alg_digest::sha256   ? 32u
                      : row.digest == alg_digest::sha384 ? 48u
                                                         : 64u);
  case alg_family::rsa:
  case alg_family::rsa_pss:
    return length >= 256 && length <= 2048;
  case alg_family::eddsa:
    return row.alg == algorithm::Ed25519 ? length == 64
           : row.alg == algorithm::Ed448 ? length == 114
                                         : length == 64 || length == 114;
  default:
    return false;
  }
}

JWT_DECL std::string accept_signature(algorithm alg, ecdsa_output form, std::string raw,
                                      std::error_code& ec) {
  const algorithm_info* row = algorithm_row(alg);
  bool ok = row != nullptr;
  if (ok && row->family == alg_family::ecdsa) {
    const string_view order = ecdsa_order(alg);
    if (form == ecdsa_output::der) {
      std::error_code der_ec;
      raw = der_to_jose_with(raw, row->ecdsa_width, order, der_ec);
      ok = !der_ec;
    } else {
      ok = raw.length() == 2u * row->ecdsa_width && ecdsa_pair_in_range(raw, order);
    }
  } else if (ok) {
    ok = signature_length_fits(*row, raw.length());
  }
  if (!ok) {
    ec = AlgorithmErrc::SignerOutputInvalid;
    raw.clear();
  }
  return raw;
}

JWT_DECL std::error_code check_signed(string_view input, algorithm alg,
                                      const std::string& signature, const jwt::key& check) {
  if (check.empty()) {
    return {};
  }
  if (!check.can_verify(alg)) {
    return AlgorithmErrc::InvalidKeyErr;
  }
  std::string segment;
  b64url_append(segment, signature.data(), signature.length());
  if (!check.verify(alg, input, segment).first) {
    return AlgorithmErrc::SignerOutputUnverified;
  }
  return {};
}

JWT_DECL bool async_sign_state::deliver(std::string token, std::error_code ec) {
  if (done.exchange(true, std::memory_order_acq_rel)) {
    return false;
  }
  // The one caller that got here owns the handler now.
  std::function<void(std::string, std::error_code)> h = std::move(handler);
  handler = nullptr;
  h(std::move(token), ec);
  return true;
}

JWT_DECL void async_sign_state::complete(std::string signature, std::error_code ec) {
  if (done.load(std::memory_order_acquire)) {
    return; // a second answer, or one after cancel
  }
  std::string token;
  if (!ec) {
    const std::string sig = accept_signature(alg, form, std::move(signature), ec);
    if (!ec) {
      ec = check_signed(input, alg, sig, check);
    }
    if (!ec) {
      token.reserve(input.length() + 1 + b64url_size(sig.length()));
      token = input;
      token += '.';
      b64url_append(token, sig.data(), sig.length());
    }
  }
  deliver(std::move(token), ec);
}

} // namespace detail

JWT_DECL std::string signer::sign(algorithm alg, string_view signing_input,
                                  std::error_code& ec) const {
  ec = detail::signable(traits_, empty(), alg);
  if (ec) {
    return {};
  }
  std::string raw = f_(alg, signing_input, ec);
  if (ec) {
    return {};
  }
  return detail::accept_signature(alg, form(), std::move(raw), ec);
}

JWT_DECL bool sign_operation::cancel() const {
  return state_ &&
         state_->deliver(std::string(), std::make_error_code(std::errc::operation_canceled));
}

JWT_DECL bool sign_operation::done() const noexcept {
  return state_ && state_->done.load(std::memory_order_acquire);
}

namespace detail {

JWT_DECL sign_operation
completed_operation(std::function<void(std::string, std::error_code)> handler, std::error_code ec) {
  auto state = std::make_shared<async_sign_state>();
  state->handler = std::move(handler);
  state->deliver(std::string(), ec);
  return sign_operation(std::move(state));
}

} // namespace detail

JWT_DECL sign_operation async_signer::start(
    algorithm alg, std::string token, std::function<void(std::string, std::error_code)> handler,
    const jwt::key& check) const {
  auto state = std::make_shared<detail::async_sign_state>();
  state->alg = alg;
  state->form = form();
  state->check = check;
  state->handler = std::move(handler);
  const std::error_code ec = detail::signable(traits_, empty(), alg);
  if (ec) {
    return detail::completed_operation(std::move(state->handler), ec);
  }
  sign_operation op(state);
  state->input = std::move(token);
  auto guard = std::make_shared<detail::completion_guard>(state);
  completion done = [guard](std::string signature, std::error_code answer) {
    guard->state->complete(std::move(signature), answer);
  };
  try {
    f_(alg, string_view(state->input), std::move(done));
  } catch (...) {
    state->done.store(true, std::memory_order_release); // later answers ignored
    throw;
  }
  // From here a completion dropped uncalled completes the operation; the
  // guard lives at least until this function returns.
  guard->armed.store(true, std::memory_order_release);
  return op;
}

} // namespace jwt

#endif // JWT_IMPL_SIGNER_IPP_DEFINITIONS
#endif
