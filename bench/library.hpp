// bench/library.hpp - this library as a contender, through its PEM-text API
// (params::secret with the key text) and its parsed-key API (params::key).
#ifndef JWT_BENCH_LIBRARY_HPP
#define JWT_BENCH_LIBRARY_HPP

#include <string>

#include "bench_common.hpp"

namespace bench {

enum class library_api {
  /// jwt_object / jwt::decode with params::secret(key text): the key text
  /// is read on every call.
  pem_text,
  /// jwt_object / jwt::decode with params::key(jwt::key) made once.
  parsed_key,
  /// decode through a jwt::verifier made once with params::key(jwt::key);
  /// encode as parsed_key.
  verifier,
};

codec_ptr make_library_codec(const alg_desc& alg, const key_texts& keys, library_api api);

/// Reads a PEM key the way the text path reads it for one algorithm of the
/// key's family (RS256 for "RSA", ES256 for "EC"): PEMSign<...>::load_key for a
/// private key, the verifier's reading step for a public key. Returns whether
/// it was a key of that type.
bool text_path_read_key(const std::string& pem, bool is_private, const char* keytype);

/// Makes a jwt::key (key::private_pem / key::public_pem): reading plus the
/// per-digest contexts the key prepares.
bool parsed_key_read(const std::string& pem, bool is_private);

} // namespace bench

#endif // JWT_BENCH_LIBRARY_HPP
