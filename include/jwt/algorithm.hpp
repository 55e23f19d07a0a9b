// jwt/algorithm.hpp - algorithm identifiers, digest selectors and signers.
//
// `algorithm` names the ten signing algorithms; alg_to_str gives the text of
// a header's "alg" member and str_to_alg parses it back.
//
// Names outside the table. str_to_alg compares the whole view (its length,
// not a terminating NUL) ASCII case-insensitively with the ten names. The
// empty text and "none" give algorithm::NONE. Every other text, such as
// "HS999", "none " or a view holding "RS256\0x", gives algorithm::UNKN: a
// value that is never NONE and never a signing algorithm. Its callers react
// with an error code, never an assertion:
//  - the header decoder reports DecodeErrc::UnsupportedAlgorithm and leaves
//    the header's algorithm unchanged;
//  - an allowed-algorithms list entry that is UNKN matches no token;
//  - a token object whose algorithm is UNKN (params::algorithm("HS999"))
//    fails to sign with AlgorithmErrc::UnsupportedAlgorithm.
#ifndef JWT_ALGORITHM_HPP
#define JWT_ALGORITHM_HPP

#include <cassert>
#include <cstdint>

#include <openssl/evp.h>

#include <jwt/error_codes.hpp>
#include <jwt/string_view.hpp>

namespace jwt {

/// algorithm identifies a signing algorithm; the values are fixed.
enum class algorithm : std::uint32_t {
  NONE = 0,
  HS256,
  HS384,
  HS512,
  RS256,
  RS384,
  RS512,
  ES256,
  ES384,
  ES512,
  /// End marker of the ten algorithms; str_to_alg never produces it.
  TERM,
  /// A name outside the table (see the file comment); has no signer.
  UNKN,
};

/// alg_to_str returns the "alg" text of an algorithm ("NONE" for none, always upper case).
inline string_view alg_to_str(algorithm alg) noexcept {
  switch (alg) {
  case algorithm::NONE:
    return "NONE";
  case algorithm::HS256:
    return "HS256";
  case algorithm::HS384:
    return "HS384";
  case algorithm::HS512:
    return "HS512";
  case algorithm::RS256:
    return "RS256";
  case algorithm::RS384:
    return "RS384";
  case algorithm::RS512:
    return "RS512";
  case algorithm::ES256:
    return "ES256";
  case algorithm::ES384:
    return "ES384";
  case algorithm::ES512:
    return "ES512";
  case algorithm::TERM:
    return "TERM";
  case algorithm::UNKN:
    return "UNKN";
  }
  assert(0 && "Unknown Algorithm");
  return "UNKN";
}

namespace detail {

/// ASCII case-insensitive equality of a view with a lower-case name, length-aware.
inline bool iequals_lower(string_view text, string_view lower) noexcept {
  if (text.length() != lower.length()) {
    return false;
  }
  for (std::size_t i = 0; i < text.length(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

} // namespace detail

/// str_to_alg parses an "alg" text, ignoring ASCII case; see the file comment
/// for the empty text and names outside the table.
inline algorithm str_to_alg(string_view name) noexcept {
  if (name.length() == 0) {
    return algorithm::NONE;
  }
  static constexpr struct {
    const char* text;
    algorithm alg;
  } names[] = {
      {"none", algorithm::NONE},   {"hs256", algorithm::HS256}, {"hs384", algorithm::HS384},
      {"hs512", algorithm::HS512}, {"rs256", algorithm::RS256}, {"rs384", algorithm::RS384},
      {"rs512", algorithm::RS512}, {"es256", algorithm::ES256}, {"es384", algorithm::ES384},
      {"es512", algorithm::ES512},
  };
  for (const auto& entry : names) {
    if (detail::iequals_lower(name, entry.text)) {
      return entry.alg;
    }
  }
  return algorithm::UNKN;
}

/// Digest selectors: empty types whose call operator names the digest.
namespace algo {
struct NONE {};
struct HS256 {
  const EVP_MD* operator()() const noexcept { return EVP_sha256(); }
};
struct HS384 {
  const EVP_MD* operator()() const noexcept { return EVP_sha384(); }
};
struct HS512 {
  const EVP_MD* operator()() const noexcept { return EVP_sha512(); }
};
struct RS256 {
  const EVP_MD* operator()() const noexcept { return EVP_sha256(); }
};
struct RS384 {
  const EVP_MD* operator()() const noexcept { return EVP_sha384(); }
};
struct RS512 {
  const EVP_MD* operator()() const noexcept { return EVP_sha512(); }
};
struct ES256 {
  const EVP_MD* operator()() const noexcept { return EVP_sha256(); }
};
struct ES384 {
  const EVP_MD* operator()() const noexcept { return EVP_sha384(); }
};
struct ES512 {
  const EVP_MD* operator()() const noexcept { return EVP_sha512(); }
};
} // namespace algo

// --- Signers ---------------------------------------------------------------
// HMACSign and PEMSign (HS*, none, RS*, ES*) are declared below this line.

} // namespace jwt

#endif // JWT_ALGORITHM_HPP
