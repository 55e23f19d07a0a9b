// jwt/signer.hpp - external signers: keys that never enter the process.
//
// A jwt::signer is a function that is given the algorithm and the signing
// input and returns the signature, for keys held by a cloud key service, an
// HSM or another process. The library builds the token around it and checks
// what it returns:
//
//   jwt::signer kms([&](jwt::algorithm alg, jwt::string_view input, std::error_code& ec) {
//     return kms_client.sign(key_id, alg, input, ec);   // DER, as key services answer
//   }, jwt::ecdsa_output::der);
//   std::string token = obj.signature(kms, ec, jwt::params::verify_with(public_key));
//   std::string jws = jwt::sign_jws(bytes, ec, jwt::params::algorithm("ES256"),
//                                   jwt::params::signer(kms));
//
// What a signature must be, whatever the signer (SignerOutputInvalid when it
// is not): HS256/384/512 32, 48 or 64 bytes; RS* and PS* 256 to 2048 bytes
// (keys of 2048 to 16384 bits); ES256 and ES256K 64 bytes, ES384 96, ES512
// 132, with r and s in 1 to n - 1, or, from a signer declared
// ecdsa_output::der, a strict DER signature (jwt/ecdsa_der.hpp) converted to
// that form; Ed25519 64 bytes, Ed448 114, EdDSA either. With
// params::verify_with(public_key) the token is only handed out when its
// signature verifies with that key (SignerOutputUnverified otherwise), so a
// signer that answers with another key's signature, or with bytes of the
// right length, cannot produce an invalid token silently.
//
// The signer's own failure is its error code, passed on unchanged: the
// caller tells a key service's "throttled" from "access denied" by the code
// its signer sets. An exception thrown by the function leaves the signing
// call as it is.
//
// jwt::async_signer is the form for signers that answer later (a network
// round trip without a blocked thread); jwt_object::async_signature
// (jwt/token.hpp) uses it. See async_signer and sign_operation below.
#ifndef JWT_SIGNER_HPP
#define JWT_SIGNER_HPP

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <jwt/algorithm.hpp>
#include <jwt/ecdsa_der.hpp>
#include <jwt/error_codes.hpp>
#include <jwt/key.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// ecdsa_output says in which form a signer returns ECDSA signatures: the
/// r || s of a token (jose, the default), or DER (as OpenSSL, PKCS#11 and
/// the cloud key services give them). Other algorithms' signatures have one
/// form and are taken as they are.
enum class ecdsa_output { jose, der };

namespace detail {

/// signer_traits: what the two signer forms share: the algorithms a signer
/// serves and the form of its ECDSA signatures.
class signer_traits {
 public:
  signer_traits() noexcept = default;
  signer_traits(std::initializer_list<algorithm> algs, ecdsa_output form) noexcept;

  /// serves: `alg` is a signing algorithm (not none, not unknown) and in
  /// the signer's list, or the list is empty (every algorithm).
  bool serves(algorithm alg) const noexcept;
  /// form is the form of the signer's ECDSA signatures.
  ecdsa_output form() const noexcept { return form_; }

 private:
  std::uint64_t algs_ = 0;
  ecdsa_output form_ = ecdsa_output::jose;
};

/// accept_signature checks a signer's output for `alg` (the file comment's
/// lengths; DER converted under ecdsa_output::der) and returns the token's
/// signature bytes, or "" with `ec` set to SignerOutputInvalid.
JWT_DECL std::string accept_signature(algorithm alg, ecdsa_output form, std::string raw,
                                      std::error_code& ec);

} // namespace detail

/// signer is an external signer: a function from the algorithm and the
/// signing input to the signature (the file comment says what is checked).
/// The function is called once per token, from the signing call's thread;
/// it is copied with the signer, and a signer used by several threads at
/// once must be safe to call so. Before it is called the algorithm is
/// checked: none gives AlgorithmErrc::NoneAlgorithmUsed, an unknown one or
/// one outside the signer's list AlgorithmErrc::UnsupportedAlgorithm.
class signer {
 public:
  /// function signs `signing_input` under `alg`: the signature, or any
  /// value with `ec` set (given cleared).
  using function =
      std::function<std::string(algorithm alg, string_view signing_input, std::error_code& ec)>;

  /// signer() is the empty signer: signing with it gives AlgorithmErrc::KeyNotFoundErr.
  signer() noexcept = default;
  /// signer(f, form) signs every algorithm with `f`; an empty `f` is the empty signer.
  explicit signer(function f, ecdsa_output form = ecdsa_output::jose)
      : f_(std::move(f)), traits_({}, form) {}
  /// signer(f, algs, form) signs only the algorithms listed (as go-jose's
  /// opaque signers list theirs); any other gives UnsupportedAlgorithm.
  signer(function f, std::initializer_list<algorithm> algs, ecdsa_output form = ecdsa_output::jose)
      : f_(std::move(f)), traits_(algs, form) {}

  /// empty is true for a signer without function.
  bool empty() const noexcept { return !f_; }
  /// serves: the signer would be asked to sign `alg`.
  bool serves(algorithm alg) const noexcept { return traits_.serves(alg); }
  /// form is the form of its ECDSA signatures.
  ecdsa_output form() const noexcept { return traits_.form(); }

  /// sign asks the function for the signature of `signing_input` and
  /// checks it: the token's signature bytes (ECDSA as r || s), or "" with
  /// `ec` set (the algorithm's codes above, the function's code, SignerOutputInvalid).
  std::string sign(algorithm alg, string_view signing_input, std::error_code& ec) const;

 private:
  function f_;
  detail::signer_traits traits_;
};

namespace detail {
struct async_sign_state;
} // namespace detail

/// sign_operation is the handle of one asynchronous signing
/// (jwt_object::async_signature): it cancels it. Copies share the
/// operation; a default-constructed handle has none.
class sign_operation {
 public:
  sign_operation() noexcept = default;
  /// sign_operation(st) is the handle of the operation `st` (made by async_signer::start).
  explicit sign_operation(std::shared_ptr<detail::async_sign_state> st) noexcept
      : state_(std::move(st)) {}

  /// cancel completes the operation at once, if it has not completed: the
  /// handler is called here, on the calling thread, with "" and
  /// std::errc::operation_canceled, and the signer's answer, whenever it
  /// comes, is ignored. True when this call completed the operation; false
  /// when it had completed already (or the handle has no operation).
  bool cancel() const;
  /// done: the operation has completed (its handler has been called or is
  /// being called).
  bool done() const noexcept;

 private:
  std::shared_ptr<detail::async_sign_state> state_;
};

/// async_signer is an external signer that answers later: the function is
/// given the algorithm, the signing input and a completion, returns at
/// once, and calls the completion with the signature (or "" and an error
/// code) from any thread, at any time. The library starts no thread of its
/// own: whatever thread calls the completion builds the token and calls the
/// handler of jwt_object::async_signature.
///
///  - The signing input stays valid as long as any copy of the completion
///    exists: keep the completion, and the view with it.
///  - The completion may be called any number of times: the first call
///    completes the operation, later ones are ignored (so are calls after a
///    cancel), and the handler is called exactly once.
///  - A completion whose every copy is destroyed without a call completes
///    the operation with std::future_errc::broken_promise (the signer
///    dropped the request), on the thread that destroyed the last copy.
///  - A signer that never answers is ended by the caller: sign_operation::cancel,
///    from a timer of the caller's (README "External signers" has one).
///  - An exception thrown by the function leaves async_signature; the
///    handler is then never called and a later completion is ignored.
/// The checks of the answer are those of signer (the file comment).
class async_signer {
 public:
  /// completion delivers the signer's answer: the signature, or an error code.
  using completion = std::function<void(std::string signature, std::error_code ec)>;
  /// function starts the signing of `signing_input` under `alg`.
  using function = std::function<void(algorithm alg, string_view signing_input, completion done)>;

  /// async_signer() is the empty signer (KeyNotFoundErr).
  async_signer() noexcept = default;
  /// async_signer(f, form) signs every algorithm with `f`.
  explicit async_signer(function f, ecdsa_output form = ecdsa_output::jose)
      : f_(std::move(f)), traits_({}, form) {}
  /// async_signer(f, algs, form) signs only the algorithms listed.
  async_signer(function f, std::initializer_list<algorithm> algs,
               ecdsa_output form = ecdsa_output::jose)
      : f_(std::move(f)), traits_(algs, form) {}

  /// empty is true for a signer without function.
  bool empty() const noexcept { return !f_; }
  /// serves: the signer would be asked to sign `alg`.
  bool serves(algorithm alg) const noexcept { return traits_.serves(alg); }
  /// form is the form of its ECDSA signatures.
  ecdsa_output form() const noexcept { return traits_.form(); }

  /// start runs the signing of `token` (the signing input) under `alg` and
  /// calls `handler` once with the token or an error code (the checks of
  /// signer::sign, then those of `check` as params::verify_with does). A
  /// failure found before the function is called (the algorithm, the empty
  /// signer) calls the handler at once, before start returns.
  sign_operation start(algorithm alg, std::string token,
                       std::function<void(std::string, std::error_code)> handler,
                       const jwt::key& check) const;

 private:
  function f_;
  detail::signer_traits traits_;
};

} // namespace jwt

#include <jwt/impl/signer.ipp>

#endif // JWT_SIGNER_HPP
