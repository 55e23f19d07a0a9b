// jwt/token.hpp - jwt_object, one token: header, payload and signing key.
//
//   jwt::jwt_object obj{jwt::params::algorithm("HS256"), jwt::params::secret("key"),
//                       jwt::params::payload({{"sub", "admin"}})};
//   obj.add_claim("iss", "example.org").add_claim("exp", std::chrono::system_clock::now());
//   std::string token = obj.signature();  // throws SigningError on failure
#ifndef JWT_TOKEN_HPP
#define JWT_TOKEN_HPP

#include <array>
#include <functional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <jwt/header.hpp>
#include <jwt/key.hpp>
#include <jwt/parameters.hpp>
#include <jwt/payload.hpp>
#include <jwt/signature.hpp>
#include <jwt/signer.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// jwt_object is one token: a header, a claims payload and the key that
/// signs it (key text, copied, or a parsed jwt::key; whichever was set last).
///
/// Construction takes holders of jwt::params in any order, applied left to
/// right: algorithm (sets the header's algorithm), secret (copies the key
/// text), key (copies the parsed key), payload (adds each pair without
/// overwriting), headers (sets each header member, replacing a value set
/// before: headers({{"typ", "at+jwt"}}) replaces the default "typ";
/// "alg", and a "typ" that is not a string, are skipped as add_header
/// refuses them), nbf (sets the "nbf" claim to whole seconds since 1970,
/// replacing a value set before). Any other holder is refused at compile
/// time:
///
///   jwt::jwt_object obj{params::algorithm("RS256"), params::headers({{"kid", "2024-06"}}),
///                       params::secret(private_pem), params::payload({{"sub", "alice"}})};
///
/// signature(ec) reports, with an empty result:
///   algorithm without signer (an unknown name)   AlgorithmErrc::UnsupportedAlgorithm
///   algorithm not none, no key                   AlgorithmErrc::KeyNotFoundErr
///   a claim that is not valid UTF-8              AlgorithmErrc::SigningErr
///   the signer fails                             the signer's AlgorithmErrc
/// For algorithm::NONE the key is never looked at. signature() throws
/// SigningError carrying the code instead. A failure leaves the object as it was.
class jwt_object {
 public:
  /// jwt_object() holds algorithm::NONE, no claims and no key.
  jwt_object() = default;

  /// jwt_object(holders...) applies the jwt::params holders left to right
  /// (see the class comment).
  template <typename First, typename... Rest,
            typename = std::enable_if_t<!std::is_same<std::decay_t<First>, jwt_object>::value>>
  explicit jwt_object(First&& first, Rest&&... rest);

  /// @{
  /// header() is the token's header; header(hdr) replaces it.
  jwt_header& header() noexcept { return header_; }
  const jwt_header& header() const noexcept { return header_; }
  void header(jwt_header&& hdr) noexcept { header_ = std::move(hdr); }
  /// @}

  /// @{
  /// payload() is the token's claims; payload(pld) replaces them.
  jwt_payload& payload() noexcept { return payload_; }
  const jwt_payload& payload() const noexcept { return payload_; }
  void payload(jwt_payload&& pld) noexcept { payload_ = std::move(pld); }
  /// @}

  /// secret sets the key text (a copy of the view's characters); it replaces a parsed key.
  void secret(string_view sv);
  /// secret sets a parsed key (shared); it replaces key text.
  void secret(const jwt::key& k) noexcept;
  /// secret() is the key text ("" when none or when a parsed key is set).
  string_view secret() const noexcept { return secret_; }
  /// secret_key() is the parsed key (empty when none or when key text is set).
  const jwt::key& secret_key() const noexcept { return key_; }

  /// @{
  /// add_claim adds a claim without overwriting (a name present ignoring
  /// case keeps its value) and returns *this, so calls chain. Values as for
  /// jwt_payload::add_claim; time points become whole seconds since the epoch.
  template <typename T>
  jwt_object& add_claim(string_view name, T&& value);
  template <typename T>
  jwt_object& add_claim(registered_claims cname, T&& value);
  /// @}

  /// @{
  /// remove_claim removes the claim of that name (ignoring case), if any, and
  /// returns *this.
  jwt_object& remove_claim(string_view name);
  jwt_object& remove_claim(registered_claims cname);
  /// @}

  /// @{
  /// has_claim is true when a claim of that name exists, ignoring ASCII case.
  bool has_claim(string_view cname) const noexcept { return payload_.has_claim(cname); }
  bool has_claim(registered_claims cname) const noexcept { return payload_.has_claim(cname); }
  /// @}

  /// add_header sets a header member through jwt_header::add_header (names
  /// compared exactly; "alg" refused; "typ" a string) and returns *this, so
  /// calls chain. Without `overwrite` a present member keeps its value: the
  /// default "typ" is replaced with add_header("typ", "at+jwt", true).
  template <typename T>
  jwt_object& add_header(string_view name, T&& value, bool overwrite = false);
  /// remove_header removes a header member (remove_header("typ") omits the type); returns *this.
  jwt_object& remove_header(string_view name);
  /// has_header is jwt_header::has_header: a member of exactly that name exists.
  bool has_header(string_view name) const noexcept { return header_.has_header(name); }

  /// signature returns the compact token, or "" with `ec` set (class comment).
  std::string signature(std::error_code& ec) const;
  /// signature returns the compact token or throws SigningError (with code()).
  std::string signature() const;

  /// @{
  /// signature(external, ec) signs with an external signer (jwt/signer.hpp)
  /// instead of the object's key, which is not looked at; "" with `ec` set:
  ///   algorithm without signer (an unknown name)   AlgorithmErrc::UnsupportedAlgorithm
  ///   algorithm none                               AlgorithmErrc::NoneAlgorithmUsed
  ///   the empty signer                             AlgorithmErrc::KeyNotFoundErr
  ///   an algorithm outside the signer's list       AlgorithmErrc::UnsupportedAlgorithm
  ///   a claim or header member not valid UTF-8     AlgorithmErrc::SigningErr
  ///   the signer fails                             the signer's code
  ///   its signature not one of the algorithm       AlgorithmErrc::SignerOutputInvalid
  ///   `check` (params::verify_with) given: the     AlgorithmErrc::SignerOutputUnverified
  ///   signature does not verify with its key; its  AlgorithmErrc::InvalidKeyErr
  ///   key cannot verify the algorithm
  /// The throwing form throws SigningError with the code.
  std::string signature(const jwt::signer& external, std::error_code& ec,
                        const params::detail::verify_with_param& check = {}) const;
  std::string signature(const jwt::signer& external,
                        const params::detail::verify_with_param& check = {}) const;
  /// @}

  /// async_signature signs with an asynchronous signer and calls `handler`
  /// exactly once with the token, or "" and an error code: the codes of
  /// signature(external, ec), and std::errc::operation_canceled after
  /// sign_operation::cancel, std::future_errc::broken_promise when the
  /// signer drops its completion (jwt::async_signer). The object is read
  /// here, before async_signature returns: it may change or go away while
  /// the signer works. A failure found before the signer is asked (the
  /// algorithm, the empty signer, invalid UTF-8) calls the handler before
  /// async_signature returns; so does a signer that answers at once. The
  /// handler runs on the thread that completes: the signer's, or the one
  /// calling cancel(). It should not throw: its exception reaches that
  /// caller (from a dropped completion's destructor, std::terminate).
  sign_operation async_signature(const jwt::async_signer& external,
                                 std::function<void(std::string token, std::error_code ec)> handler,
                                 const params::detail::verify_with_param& check = {}) const;

  /// @{
  /// encrypt makes a nested token: the object signed as signature(ec)
  /// signs it, then that compact token encrypted by jwt::encrypt with
  /// `params` (params::key_management, params::content_encryption, the
  /// recipient's params::key, params::headers ...) and "cty": "JWT" in the
  /// protected header. "" with `ec` set: signature(ec)'s codes, then
  /// jwt::encrypt's, and JweErrc::EncryptionFailed for a "cty" in the
  /// headers other than "JWT". The throwing form throws SigningError for a
  /// signing failure and EncryptionError for the encryption's. Defined in
  /// jwt/impl/jwe_nested.ipp, which jwt/jwt.hpp brings.
  template <typename... Params>
  std::string encrypt(std::error_code& ec, Params&&... params) const;
  template <typename... Params>
  std::string encrypt(Params&&... params) const;
  /// @}

  /// three_parts splits a compact token at its first two "." into header,
  /// payload and signature segments; the third holds everything after the
  /// second "." (further "." included). Missing parts are empty: a text
  /// without "." gives (text, "", ""). The views point into `enc_str`.
  static std::array<string_view, 3> three_parts(string_view enc_str) noexcept;

  /// set_decode_params applies decode's holders to its settings record, left
  /// to right (defined with jwt::decode in jwt/impl/decode.ipp).
  template <typename DecodeParams, typename... Rest>
  static void set_decode_params(DecodeParams& dparams, Rest&&... args);

  /// verify runs the checks of a decoded token against decode's settings and
  /// allowed algorithms (defined with jwt::decode in jwt/impl/decode.ipp).
  template <typename DecodeParams, typename SequenceT>
  std::error_code verify(const DecodeParams& dparams,
                         const params::detail::algorithms_param<SequenceT>& algos) const;

 private:
  void apply_param(const params::detail::algorithm_param& p) noexcept { header_.algo(p.get()); }
  void apply_param(const params::detail::secret_param& p) { secret(p.get()); }
  void apply_param(const params::detail::key_param& p) noexcept { secret(p.get()); }
  template <typename M>
  void apply_param(const params::detail::payload_param<M>& p);
  template <typename M>
  void apply_param(const params::detail::headers_param<M>& p);
  void apply_param(const params::detail::nbf_param& p);
  template <typename T>
  void apply_param(const T&);
  /// signing_input is the header segment "." the payload segment, or "" with
  /// `ec` set (SigningErr for text that is not valid UTF-8).
  std::string signing_input(std::error_code& ec) const;
  /// external_ready checks the algorithm before a signer is asked.
  std::error_code external_ready() const noexcept;

  jwt_header header_;
  jwt_payload payload_;
  std::string secret_;
  jwt::key key_;
};

} // namespace jwt

#include <jwt/impl/token.ipp>

#endif // JWT_TOKEN_HPP
