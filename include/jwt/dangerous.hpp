// jwt/dangerous.hpp - reading a token without verifying it.
//
// jwt::dangerous::decode_unverified gives the header and the claims of a
// compact token and checks nothing: not the signature, not the algorithm, not
// one claim. It is for routing only, such as choosing the verifier of a
// token's issuer among several:
//
//   std::error_code ec;
//   const auto peek = jwt::dangerous::decode_unverified(token, ec);
//   const auto* iss = ec ? nullptr : peek.claims.find("iss") ...;
//   const jwt::verifier& v = verifier_of(iss);  // then the verdict:
//   const jwt::jwt_object obj = v.decode(token, ec);
//
// What it returns is never a verdict: anyone can write any header and any
// claims into a token that decode_unverified reads without complaint. Decide
// nothing on it but which verifier to ask; only a verifier's (or
// jwt::decode's) answer says whether the token is genuine.
#ifndef JWT_DANGEROUS_HPP
#define JWT_DANGEROUS_HPP

#include <system_error>

#include <nlohmann/json.hpp>

#include <jwt/config.hpp>
#include <jwt/failure.hpp>
#include <jwt/string_view.hpp>

namespace jwt {
namespace dangerous {

/// unverified_token is what a token says of itself, unchecked.
struct unverified_token {
  /// The header object as received, "alg" included.
  nlohmann::json header;
  /// The claims object as received.
  nlohmann::json claims;
};

/// decode_unverified splits a compact token and reads its header and
/// payload segments as JSON objects. Refusals (`ec` set, both members
/// null): a token over limits::defaults().token_bytes (DecodeErrc::
/// TokenTooLarge), fewer than two dots (SignatureFormatError), a header or
/// payload segment that is not canonical Base64URL (SegmentNotCanonical) or
/// not a JSON object within the JSON reader's bounds (JsonParseFailed).
/// Nothing else is looked at: the signature segment may be anything.
/// Throws only std::bad_alloc.
JWT_DECL unverified_token decode_unverified(string_view token, std::error_code& ec);

/// decode_unverified with the record of a refusal: `why` is cleared, then
/// says which step (split, header or payload) refused the token and why, in
/// the words of jwt::decode's record, with the header's "alg" and "kid"
/// once the header was read.
JWT_DECL unverified_token decode_unverified(string_view token, std::error_code& ec, failure& why);

} // namespace dangerous
} // namespace jwt

#include <jwt/impl/dangerous.ipp>

#endif // JWT_DANGEROUS_HPP
