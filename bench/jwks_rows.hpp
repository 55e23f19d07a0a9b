// bench/jwks_rows.hpp - the rows of key sets read from their text, per call:
//
//   jwks/RS256/floor-entry       key::from_jwk of the one entry the token's
//                                kid names (its text as in the set), then
//                                decode+verify with params::key
//   jwks/RS256/jwt-key_set       key_set::from_jwks of the whole set of 10,
//                                then decode+verify with params::keys(set)
//                                (find reads only the kid's entry)
//   jwks/RS256/jwt-key_set-all   the same with every entry read first
//                                (set.keys()): what reading the whole set
//                                costs
//   jwks/hostile/from_jwks       key_set::from_jwks of a 1 MiB set of RSA
//                                entries with 16384-bit "n" and "d"
//   jwks/hostile/from_jwks-public_only  the same read with public_only
//
// The set cycles over the fixture verifying keys of RS256, ES256, ES384,
// ES512 and EdDSA under the kids key-00 to key-09, the RS256 key as key-05.
#ifndef JWT_BENCH_JWKS_ROWS_HPP
#define JWT_BENCH_JWKS_ROWS_HPP

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.hpp"

namespace bench {

/// The key-set contenders.
enum jwks_contender {
  jwks_floor,
  jwks_lazy,
  jwks_all,
  jwks_hostile,
  jwks_hostile_public_only,
  jwks_count
};

/// What the key-set rows work on, made once from the fixture's keys.
class jwks_rows;
using jwks_rows_ptr = std::shared_ptr<const jwks_rows>;

/// make_jwks_rows builds the sets and the token; on a fault (a contender
/// that refuses the token) the rows are left out with a note in `notes`.
jwks_rows_ptr make_jwks_rows(const key_texts& keys, const claims& cl,
                             std::vector<std::string>& notes);

std::string jwks_name(int c);

/// One operation of a key-set row; empty where the rows are absent.
std::function<void()> jwks_op(const jwks_rows_ptr& rows, int c);

/// register_jwks registers the key-set rows with Google Benchmark.
void register_jwks(const jwks_rows_ptr& rows);

/// run_jwks_profile runs the row `name` n times for a profiler; false when
/// no key-set row has that name.
bool run_jwks_profile(const jwks_rows_ptr& rows, const std::string& name, long n);

} // namespace bench

#endif // JWT_BENCH_JWKS_ROWS_HPP
