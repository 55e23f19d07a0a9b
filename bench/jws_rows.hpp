// bench/jws_rows.hpp - the rows of JWS of any payload, for HS256, RS256 and
// ES256 with keys parsed once (jwt::key):
//
//   jws/ALG/verify/jwt-verify_jws   jwt::verify_jws of the token
//   jws/ALG/verify/jwt-decode       jwt::decode of the same token with
//                                   params::verify(false): no claim checks
//   jws/ALG/sign/jwt-sign_jws       jwt::sign_jws of the token's payload
//                                   bytes, with its header ("typ": "JWT")
//   jws/ALG/sign/jwt_object         jwt_object signing of the six claims
//                                   (main/ALG/encode/jwt-key's operation)
//   jws/ALG/verify/jwt-verify_jws_json-general
//                                   jwt::verify_jws_json of the token in
//                                   the general JSON form, one signature
//
// The token is jwt_object's of the six claims, so that the four rows work on
// the same header and payload bytes.
//
// The verify pair has a target (verify_jws at the cost of decode without
// claim checks), and so has the general form against verify_jws (at most
// 1.10 times its cost); the sign pair is shown for comparison.
#ifndef JWT_BENCH_JWS_ROWS_HPP
#define JWT_BENCH_JWS_ROWS_HPP

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.hpp"

namespace bench {

/// The JWS contenders, by operation.
enum jws_contender { jws_verify, jws_decode, jws_sign, jws_object, jws_general, jws_count };

/// The algorithms of the JWS rows.
extern const std::vector<const char*> jws_algs;

/// What the JWS rows work on: per algorithm, the parsed keys, the token and
/// its payload bytes. Made once from the fixture's keys and claims.
class jws_set;
using jws_set_ptr = std::shared_ptr<const jws_set>;

/// make_jws_set builds the set; an algorithm whose operations do not agree
/// with the token (verify_jws and decode accept it, sign_jws gives it back)
/// loses its rows, with a note in `notes`.
jws_set_ptr make_jws_set(const key_texts& keys, const claims& cl, std::vector<std::string>& notes);

std::string jws_name(const char* alg, int c);

/// One operation of a JWS row; an empty function where the row is absent.
std::function<void()> jws_op(const jws_set_ptr& set, const char* alg, int c);

/// register_jws registers the JWS rows with Google Benchmark.
void register_jws(const jws_set_ptr& set);

/// run_jws_profile runs the row `name` n times for a profiler; returns
/// false when no JWS row has that name.
bool run_jws_profile(const jws_set_ptr& set, const std::string& name, long n);

} // namespace bench

#endif // JWT_BENCH_JWS_ROWS_HPP
