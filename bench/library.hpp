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
};

codec_ptr make_library_codec(const alg_desc& alg, const key_texts& keys, library_api api);

/// Reads a PEM key the way the library's text path does (jwt::key), for the
/// key-reading rows; returns whether it was a key.
bool library_read_key(const std::string& pem, bool is_private);

} // namespace bench

#endif // JWT_BENCH_LIBRARY_HPP
