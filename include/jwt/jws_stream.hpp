// jwt/jws_stream.hpp - detached JWS over content given in parts:
// jwt::jws_sign_stream and jwt::jws_verify_stream.
//
// The content of a detached JWS (header..signature, see jwt/jws.hpp) can be
// far larger than memory: a file, a request body. These classes take it in
// chunks of any size (empty ones too) and feed the signature's digest as the
// chunks come: the content as it is with params::b64(false), or its
// Base64URL text, encoded block by block into one reused buffer (a partial
// 3-byte group waits for the next chunk). Memory use does not grow with the
// content. The tokens and verdicts are those of sign_jws with
// params::detached(true) and verify_jws with params::detached_payload: a
// token made by one verifies with the other, and with a deterministic
// algorithm (HS*, RS*) both make the same text.
//
//   std::error_code ec;
//   jwt::jws_sign_stream s(ec, jwt::params::algorithm("ES256"), jwt::params::key(private_key),
//                          jwt::params::b64(false));
//   while (... a chunk is read ...) s.update(chunk);
//   const std::string token = s.finish(ec);     // "header..signature"
//
//   jwt::jws_verify_stream v(token, ec, jwt::params::algorithms({"ES256"}),
//                            jwt::params::key(public_key));
//   while (... a chunk is read ...) v.update(chunk);
//   const jwt::jwt_header header = v.finish(ec);
//   if (!ec) { ... the content read is the signed content ... }
//
// Algorithms: HS*, RS*, PS*, ES* and ES256K. EdDSA (PureEdDSA) signs the
// whole message at once and cannot stream: refused with
// AlgorithmErrc::StreamingUnsupported (sign_jws and verify_jws take it).
//
// The first failure is kept: update after it, or after finish, does
// nothing, and finish gives the kept code (a second finish gives again the
// result of the first). A stream is movable, not copyable; one stream is
// used by one thread at a time, separate streams by any number at once.
#ifndef JWT_JWS_STREAM_HPP
#define JWT_JWS_STREAM_HPP

#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <jwt/error_codes.hpp>
#include <jwt/header.hpp>
#include <jwt/jws.hpp>
#include <jwt/string_view.hpp>

#include <jwt/impl/jws_stream_core.ipp>

namespace jwt {

/// jws_sign_stream makes a detached JWS of content given in parts.
///
/// Holders, as sign_jws takes them (jwt/jws.hpp): params::algorithm,
/// params::secret or params::key, params::headers, params::b64. The token is
/// always detached, so params::detached is refused at compile time, as is
/// any other holder. The header is sign_jws's, byte for byte.
///
/// Failures, kept and given by finish (the constructor's `ec` gets those of
/// the first group):
///   algorithm without signer                  AlgorithmErrc::UnsupportedAlgorithm
///   algorithm none                            AlgorithmErrc::NoneAlgorithmUsed
///   EdDSA                                     AlgorithmErrc::StreamingUnsupported
///   no key                                    AlgorithmErrc::KeyNotFoundErr
///   a header member that is not valid UTF-8   AlgorithmErrc::SigningErr
///   the key refuses                           the key's code (jwt::key::sign)
///   -- then, at update or finish --
///   OpenSSL fails on the way                  AlgorithmErrc::SigningErr
class jws_sign_stream {
 public:
  /// jws_sign_stream(ec, holders...) prepares the signature; `ec` is set
  /// (and kept for finish) when it cannot be made.
  template <typename... Args>
  explicit jws_sign_stream(std::error_code& ec, Args&&... args) {
    detail::jws_stream_sign_params settings;
    (settings.take(std::forward<Args>(args)), ...);
    ec = start(settings);
  }

  /// jws_sign_stream(holders...) throws SigningError (with code()) where
  /// the form above sets `ec`.
  template <
      typename First, typename... Args,
      typename = std::enable_if_t<!std::is_same<std::decay_t<First>, std::error_code>::value &&
                                  !std::is_same<std::decay_t<First>, jws_sign_stream>::value>>
  explicit jws_sign_stream(First&& first, Args&&... args) {
    detail::jws_stream_sign_params settings;
    settings.take(std::forward<First>(first));
    (settings.take(std::forward<Args>(args)), ...);
    detail::throw_error<SigningError>(start(settings));
  }

  /// @{
  /// A stream moves, its digest state and kept result with it; it cannot be
  /// copied.
  jws_sign_stream(jws_sign_stream&&) noexcept = default;
  jws_sign_stream& operator=(jws_sign_stream&&) noexcept = default;
  jws_sign_stream(const jws_sign_stream&) = delete;
  jws_sign_stream& operator=(const jws_sign_stream&) = delete;
  ~jws_sign_stream() = default;
  /// @}

  /// update feeds the next `chunk` of the content (any bytes, any length).
  void update(string_view chunk) { core_.update(chunk); }

  /// finish ends the content and returns the detached token
  /// "header..signature", or "" with `ec` set.
  std::string finish(std::error_code& ec);

  /// finish() throws SigningError where finish(ec) sets `ec`.
  std::string finish() {
    std::error_code ec;
    std::string token = finish(ec);
    detail::throw_error<SigningError>(ec);
    return token;
  }

 private:
  std::error_code start(const detail::jws_stream_sign_params& settings);

  detail::jws_stream_core core_;
  /// The header segment, then the token once finished.
  std::string token_;
};

/// jws_verify_stream checks a detached JWS against content given in parts.
///
/// Holders, as verify_jws takes them (jwt/jws.hpp): params::algorithms
/// (required), the key holders (secret, key, keys, key_resolver),
/// params::max_size, params::typ and params::typ_optional. The content comes
/// through update, so params::detached_payload is refused at compile time,
/// as are the claim checks and any other holder.
///
/// The constructor runs verify_jws's checks 1 to 9 short of the digest, in
/// its order and with its codes: the list, the size, the dots, the header
/// (typ policy, "crit" and "b64"), the signature segment's form, the
/// allowed algorithm, none, then EdDSA (AlgorithmErrc::StreamingUnsupported),
/// then a token whose payload segment is not empty
/// (DecodeErrc::DetachedPayloadConflict: the content is the stream's), the
/// key source, the key chosen for the header and its fit, and the form of
/// the signature for the key. finish checks the signature over the header
/// segment, "." and the content (its Base64URL text unless "b64" is false):
/// VerificationErrc::InvalidSignature for an HMAC mismatch,
/// AlgorithmErrc::VerificationErr for RSA and ECDSA, as verify_jws gives.
/// The token text is read in the constructor only; it need not outlive it.
class jws_verify_stream {
 public:
  /// jws_verify_stream(token, ec, holders...) checks the token; `ec` is
  /// set (and kept for finish) at the first failure.
  template <typename... Args>
  jws_verify_stream(string_view token, std::error_code& ec, Args&&... args) {
    detail::jws_stream_verify_params settings;
    (settings.take(std::forward<Args>(args)), ...);
    detail::finish_decode_params(settings.base.decode);
    ec = start(token, settings);
  }

  /// jws_verify_stream(token, holders...) throws what verify_jws's throwing
  /// form throws (VerificationError or DecodeError) where the form above
  /// sets `ec`.
  template <typename First, typename... Args,
            typename = std::enable_if_t<!std::is_same<std::decay_t<First>, std::error_code>::value>>
  jws_verify_stream(string_view token, First&& first, Args&&... args) {
    detail::jws_stream_verify_params settings;
    settings.take(std::forward<First>(first));
    (settings.take(std::forward<Args>(args)), ...);
    detail::finish_decode_params(settings.base.decode);
    detail::throw_decode_error(start(token, settings));
  }

  /// @{
  /// A stream moves, its digest state and kept result with it; it cannot be
  /// copied.
  jws_verify_stream(jws_verify_stream&&) noexcept = default;
  jws_verify_stream& operator=(jws_verify_stream&&) noexcept = default;
  jws_verify_stream(const jws_verify_stream&) = delete;
  jws_verify_stream& operator=(const jws_verify_stream&) = delete;
  ~jws_verify_stream() = default;
  /// @}

  /// header is the token's decoded header once the constructor read it (as
  /// verify_jws's result holds it from step 4 on), before the signature is
  /// checked: not to be trusted before finish succeeds.
  const jwt_header& header() const noexcept { return header_; }

  /// update feeds the next `chunk` of the content (any bytes, any length).
  void update(string_view chunk) { core_.update(chunk); }

  /// finish ends the content and checks the signature: the verified header,
  /// or with `ec` set the header as far as it was read.
  jwt_header finish(std::error_code& ec);

  /// finish() throws VerificationError or DecodeError where finish(ec)
  /// sets `ec`.
  jwt_header finish() {
    std::error_code ec;
    jwt_header h = finish(ec);
    detail::throw_decode_error(ec);
    return h;
  }

 private:
  std::error_code start(string_view token, const detail::jws_stream_verify_params& settings);

  detail::jws_stream_core core_;
  jwt_header header_;
};

} // namespace jwt

#include <jwt/impl/jws_stream.ipp>

#endif // JWT_JWS_STREAM_HPP
