// jwt/key.hpp - keys parsed once: HMAC secrets and RSA/EC PEM keys.
//
// The PEM-text signers (PEMSign in jwt/algorithm.hpp) read the key text on
// every call, and reading PEM costs far more than the signature itself. A
// jwt::key is made once from the key text (or the HMAC secret bytes) and then
// signs and verifies with the same steps, the same results and the same error
// codes as the text path, without reading the key again:
//
//   std::error_code ec;
//   const jwt::key k = jwt::key::public_pem(pem_text, ec);   // once
//   auto [ok, err] = k.verify(jwt::algorithm::RS256, signing_input, segment);
//
// A key is immutable. Copies share the parsed OpenSSL state (a copy costs an
// atomic reference count), and any number of threads may use one key, or
// copies of it, at once.
#ifndef JWT_KEY_HPP
#define JWT_KEY_HPP

#include <memory>
#include <system_error>

#include <jwt/algorithm.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// key_kind tells what a jwt::key holds.
enum class key_kind {
  /// Nothing: a default-constructed key.
  none,
  /// HMAC secret bytes (HS256, HS384, HS512).
  secret,
  /// An RSA or EC private key (signs RS* respectively ES*).
  private_key,
  /// An RSA or EC public key (verifies RS* respectively ES*).
  public_key,
};

/// key is a parsed signing or verification key.
class key {
 public:
  /// key() is the empty key: it holds nothing, empty() is true.
  key() noexcept = default;

  /// secret makes an HMAC key of `bytes` (any length, 0 included): per digest
  /// two digest contexts that have absorbed the key XOR HMAC's inner and
  /// outer pads (a key longer than the digest's block hashed first), which
  /// every operation copies. Any bytes are taken here; PEM text is refused
  /// when the key is used (AlgorithmErrc::InvalidKeyErr, as HMACSign does).
  /// Throws MemoryAllocationException ("EVP_MD_CTX_create failed") when
  /// OpenSSL cannot make the contexts.
  static key secret(string_view bytes);

  /// private_pem reads an RSA or EC private key from PEM text (the blocks that
  /// PEMSign<...>::sign accepts) and prepares a signing context per digest.
  /// On failure (no such key in the text, or a context that OpenSSL cannot
  /// prepare) returns the empty key with `ec` set to AlgorithmErrc::SigningErr,
  /// the code the text path gives for the same text. Throws
  /// MemoryAllocationException like the text path ("BIO_new_mem_buf failed",
  /// "EVP_MD_CTX_create failed").
  static key private_pem(string_view pem, std::error_code& ec);

  /// public_pem reads an RSA or EC public key from PEM text (the blocks that
  /// PEMSign<...>::verify accepts, a PKCS#1 "RSA PUBLIC KEY" included) and
  /// prepares a verifying context per digest. On failure returns the empty key
  /// with `ec` set to AlgorithmErrc::VerificationErr; throws as private_pem.
  static key public_pem(string_view pem, std::error_code& ec);

  /// empty is true for the key that holds nothing.
  bool empty() const noexcept { return kind() == key_kind::none; }

  /// kind tells what the key holds.
  key_kind kind() const noexcept;

  /// sign signs `signing_input` under `alg` and returns the raw signature
  /// bytes, exactly what the text path (HMACSign / PEMSign) returns for the same
  /// key text:
  ///  - NONE: an empty signature with AlgorithmErrc::NoneAlgorithmUsed,
  ///    whatever the key;
  ///  - UNKN, TERM or any value outside the enumeration:
  ///    AlgorithmErrc::UnsupportedAlgorithm;
  ///  - the empty key: AlgorithmErrc::KeyNotFoundErr;
  ///  - HS* with a PEM key, or with PEM text as the secret:
  ///    AlgorithmErrc::InvalidKeyErr;
  ///  - RS* or ES* with a secret, a public key or a key of the other type:
  ///    AlgorithmErrc::SigningErr.
  signing_result sign(algorithm alg, string_view signing_input) const;

  /// verify checks `signature_segment` (Base64URL, as the token carries it)
  /// over `signing_input` under `alg`, with the results of the text path:
  ///  - NONE: true with AlgorithmErrc::NoneAlgorithmUsed;
  ///  - UNKN, TERM or outside the enumeration: false,
  ///    AlgorithmErrc::UnsupportedAlgorithm;
  ///  - the empty key: false, AlgorithmErrc::KeyNotFoundErr;
  ///  - HS* with a PEM key or PEM text as the secret: false,
  ///    AlgorithmErrc::InvalidKeyErr;
  ///  - RS* or ES* with a secret, a private key or a key of the other type:
  ///    false, AlgorithmErrc::VerificationErr.
  verification_result verify(algorithm alg, string_view signing_input,
                             string_view signature_segment) const;

 private:
  struct state;
  explicit key(std::shared_ptr<const state> st) noexcept : state_(std::move(st)) {}

  std::shared_ptr<const state> state_;
};

} // namespace jwt

#include <jwt/impl/key.ipp>

#endif // JWT_KEY_HPP
