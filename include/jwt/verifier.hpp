// jwt/verifier.hpp - jwt::verifier, the settings of jwt::decode made once.
//
// A service that checks many tokens against the same expectations builds a
// verifier once and calls decode per token:
//
//   namespace p = jwt::params;
//   const jwt::verifier v{p::algorithms({"RS256"}), p::key(k), p::issuer("https://auth.example"),
//                         p::audiences({"api", "admin"}), p::require({"exp", "sub"}),
//                         p::leeway(std::chrono::seconds(30)), p::max_size(8192)};
//   std::error_code ec;
//   jwt::jwt_object obj = v.decode(token, ec);
//
// It takes exactly the parameters of jwt::decode (the allowed list first,
// then the holders in any order, a later one replacing an earlier one of the
// same kind) and gives the same verdicts, codes and returned objects as
// jwt::decode with those parameters: both run one implementation
// (detail::decode_token in jwt/impl/decode.ipp) over the settings record.
// The verifier builds that record once: the allowed list as a set of
// algorithms, the expectations as strings, and for key text the key that
// decode makes of it per token, built once for each allowed algorithm (or
// the code that text gets with that algorithm), so a call allocates nothing
// for the parameters and reads no key text.
//
// A verifier is immutable: decode is const, and any number of threads may
// call it at once on one verifier (a params::clock function is then called
// from those threads and must allow that). Copies share the parsed key.
//
// The time of the checks: params::now(tp) fixes it for every call (for
// tests); params::clock(f) calls f once per decode; by default the system
// clock is read once per decode.
//
// Bounds: a verifier starts from jwt::limits::defaults() (a token of at most
// 1 MiB, a header of at most 64 KiB ...), where jwt::decode starts from
// limits::unlimited(); params::limits and params::max_size replace them. With
// the same bounds both give the same verdicts.
//
// Why a token was refused: decode(token, ec, params::explain(why)) fills a
// jwt::failure per call (never one at construction: threads share the
// verifier, not their records), and the throwing decode's exception carries
// one (DecodeError::failure()).
#ifndef JWT_VERIFIER_HPP
#define JWT_VERIFIER_HPP

#include <system_error>
#include <utility>

#include <jwt/impl/decode_params.ipp>
#include <jwt/parameters.hpp>
#include <jwt/string_view.hpp>
#include <jwt/token.hpp>

namespace jwt {

/// verifier decodes and verifies tokens against settings made once.
class verifier {
 public:
  /// verifier takes the allowed algorithms and the holders of jwt::decode.
  /// An empty allowed list is accepted here and refuses every token with
  /// DecodeErrc::EmptyAlgorithmList, as jwt::decode does. Throws
  /// std::bad_alloc, or MemoryAllocationException when OpenSSL cannot make
  /// the key's contexts.
  template <typename SequenceT, typename... Args>
  explicit verifier(const params::detail::algorithms_param<SequenceT>& algos, Args&&... args);

  /// decode is jwt::decode(token, algos, ec, args...) with the verifier's
  /// parameters: `ec` is cleared, then receives the first failure; the object
  /// holds what was decoded (see the order of checks in jwt/jwt.hpp). Only
  /// MemoryAllocationException, std::bad_alloc and what a params::clock
  /// function throws leave it.
  jwt_object decode(string_view token, std::error_code& ec) const;

  /// decode(token, ec, params::explain(why)) is decode(token, ec) that also
  /// fills `why`: cleared, then the record of the failure, if any.
  jwt_object decode(string_view token, std::error_code& ec,
                    params::detail::explain_param why) const;

  /// decode throws where the form above sets `ec`: DecodeError for a
  /// DecodeErrc, VerificationError for a VerificationErrc or AlgorithmErrc,
  /// carrying the record of the failure (DecodeError::failure()).
  jwt_object decode(string_view token) const;

 private:
  detail::decode_params params_;
};

} // namespace jwt

#include <jwt/impl/verifier.ipp>

#endif // JWT_VERIFIER_HPP
