// bench/pkey_rows.hpp - the rows of keys made from OpenSSL handles: the same
// in-memory key as a jwt::key read from its PEM text and as one made from its
// EVP_PKEY handle (jwt::key::from_pkey), for RS256, PS256, ES256 and EdDSA:
//
//   pkey/ALG/sign/jwt-pem       jwt::key::sign with the key of private_pem
//   pkey/ALG/sign/jwt-pkey      jwt::key::sign with the key of from_pkey
//   pkey/ALG/verify/jwt-pem     jwt::key::verify with the key of public_pem
//   pkey/ALG/verify/jwt-pkey    jwt::key::verify with the key of from_pkey
//
// over the signing input of a token of the six claims. The target: the key of
// a handle signs and verifies at the cost of the PEM-read key (<= 1.02x).
#ifndef JWT_BENCH_PKEY_ROWS_HPP
#define JWT_BENCH_PKEY_ROWS_HPP

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.hpp"

namespace bench {

/// The contenders of the handle rows.
enum pkey_contender {
  pkey_sign_pem,
  pkey_sign_handle,
  pkey_verify_pem,
  pkey_verify_handle,
  pkey_count
};

/// The algorithms of the handle rows.
extern const std::vector<const char*> pkey_algs;

/// What the handle rows work on: per algorithm the four keys, the signing
/// input and a signature of it.
class pkey_set;
using pkey_set_ptr = std::shared_ptr<const pkey_set>;

/// make_pkey_set builds the set; an algorithm whose keys do not agree (each
/// verifies what the other signs) loses its rows, with a note in `notes`.
pkey_set_ptr make_pkey_set(const key_texts& keys, std::vector<std::string>& notes);

std::string pkey_name(const char* alg, int c);

/// One operation of a handle row; an empty function where the row is absent.
std::function<void()> pkey_op(const pkey_set_ptr& set, const char* alg, int c);

/// register_pkey registers the handle rows with Google Benchmark.
void register_pkey(const pkey_set_ptr& set);

/// run_pkey_profile runs the row `name` n times for a profiler; returns
/// false when no handle row has that name.
bool run_pkey_profile(const pkey_set_ptr& set, const std::string& name, long n);

} // namespace bench

#endif // JWT_BENCH_PKEY_ROWS_HPP
