// bench/peer_libjwt.hpp - libjwt (Debian's libjwt-dev, a C library) as a
// peer contender.
#ifndef JWT_BENCH_PEER_LIBJWT_HPP
#define JWT_BENCH_PEER_LIBJWT_HPP

#include "bench_common.hpp"

namespace bench {

/// libjwt takes keys as text and parses a PEM key on every sign and verify.
/// Its decoding checks the signature only, so decode adds the checks of
/// "alg", "typ" and "exp" through libjwt's accessors.
codec_ptr make_libjwt_codec(const alg_desc& alg, const key_texts& keys);

} // namespace bench

#endif // JWT_BENCH_PEER_LIBJWT_HPP
