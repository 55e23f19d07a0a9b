// bench/library.hpp - this library as a contender, through its PEM-text API
// (params::secret with the key text) and its parsed-key API (params::key).
#ifndef JWT_BENCH_LIBRARY_HPP
#define JWT_BENCH_LIBRARY_HPP

#include <cstddef>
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

/// Makes the JWK text of a PEM key: key::public_pem or private_pem, then
/// key::to_jwk (with the private members for a private key). Throws
/// std::runtime_error when the key does not read or has no JWK form.
std::string jwk_text(const std::string& pem, bool is_private);

/// Makes a jwt::key with key::from_jwk (reading plus the per-digest contexts,
/// as parsed_key_read).
bool jwk_key_read(const std::string& jwk);

/// A codec for alg whose decode selects the key from a jwt::key_set through
/// params::keys(set), by the token header's "kid"; encode signs with the
/// fixture key (params::key) and puts the kid of alg's key in the header. The
/// set, read with key_set::from_jwks, holds `size` public keys under the kids
/// "key-000", "key-001", ...: entry size / 2 is the fixture verifying key of
/// alg, the others cycle over the other fixture verifying keys of the
/// asymmetric algorithms, so that find() searches among `size` kids.
/// `contents` receives a description of the set. Throws std::runtime_error
/// when the set does not read with `size` keys.
codec_ptr make_key_set_codec(const alg_desc& alg, const key_texts& keys, std::size_t size,
                             std::string& contents);

} // namespace bench

#endif // JWT_BENCH_LIBRARY_HPP
