// jwt/signature.hpp - jwt_signature, the dispatch from a header's algorithm
// to its signer and verifier.
#ifndef JWT_SIGNATURE_HPP
#define JWT_SIGNATURE_HPP

#include <string>
#include <system_error>

#include <jwt/algorithm.hpp>
#include <jwt/header.hpp>
#include <jwt/key.hpp>
#include <jwt/payload.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// jwt_signature picks the signer or verifier of a header's algorithm and
/// builds the compact token. It holds either key text (an HMAC secret or PEM
/// text, copied) or a parsed jwt::key (shared), and signs and verifies
/// through a jwt::key either way: the parsed one, or the one-algorithm key
/// that the text makes for the header's algorithm (the key of the text
/// signers, so the results are theirs).
///
/// Algorithms without a signer (algorithm::UNKN, TERM, values outside the
/// enumeration) have no table entry: the look-ups return null, encode
/// reports AlgorithmErrc::UnsupportedAlgorithm and verify returns (false,
/// AlgorithmErrc::UnsupportedAlgorithm). Nothing asserts.
class jwt_signature {
 public:
  /// signer_function signs `data` with the key text `key`: a signer's sign.
  using signer_function = signing_result (*)(string_view key, string_view data);
  /// verifier_function checks the signature segment `jwt_sign` over `head`
  /// with the key text `key`: a signer's verify.
  using verifier_function = verification_result (*)(string_view key, string_view head,
                                                    string_view jwt_sign);

  jwt_signature() = default;
  /// Copies the key text.
  explicit jwt_signature(string_view key) : key_(key.to_string()) {}
  /// Shares the parsed key; the key path of sign and verify.
  explicit jwt_signature(const jwt::key& key) noexcept : key_obj_(key), use_key_obj_(true) {}

  /// encode returns header segment "." payload segment "." signature segment,
  /// or an empty string with `ec` set: AlgorithmErrc::UnsupportedAlgorithm for
  /// an algorithm without signer, AlgorithmErrc::SigningErr when header or
  /// payload cannot be rendered (invalid UTF-8), or the signer's code. For
  /// algorithm::NONE the third segment is empty. MemoryAllocationException
  /// from the signers passes through.
  std::string encode(const jwt_header& header, const jwt_payload& payload, std::error_code& ec);

  /// verify checks `jwt_sign` (the Base64URL signature segment) over
  /// `hdr_pld` (the text before the token's second ".") and returns the
  /// verifier's result unchanged.
  verification_result verify(const jwt_header& header, string_view hdr_pld, string_view jwt_sign);

  /// @{
  /// The table look-ups; null for an algorithm without signer.
  signer_function get_sign_algorithm_impl(const jwt_header& hdr) const noexcept;
  verifier_function get_verify_algorithm_impl(const jwt_header& hdr) const noexcept;
  /// @}

 private:
  /// with_key runs `operation` with the key for `alg` and `use`: the parsed
  /// key, or the one-algorithm key of the text; a Result with the code when
  /// the text makes none.
  template <typename Result, typename Operation>
  Result with_key(algorithm alg, detail::key_use use, Operation operation) const;

  std::string key_;
  jwt::key key_obj_;
  bool use_key_obj_ = false;
};

} // namespace jwt

#include <jwt/impl/signature.ipp>

#endif // JWT_SIGNATURE_HPP
