// bench/alloc_count.hpp - counts the heap allocations of an operation: every
// operator new of the program (it replaces the global one) and every
// allocation OpenSSL makes (CRYPTO_set_mem_functions).
#ifndef JWT_BENCH_ALLOC_COUNT_HPP
#define JWT_BENCH_ALLOC_COUNT_HPP

#include <cstdint>
#include <functional>

namespace bench {

/// install_openssl_counting routes OpenSSL's allocations through the counter;
/// call it first thing in main, before OpenSSL allocates anything. False when
/// OpenSSL had allocated already (its allocations are then not counted).
bool install_openssl_counting();

/// Whether OpenSSL's allocations are counted.
bool openssl_counted();

/// allocations_per_call runs `op` `calls` times after one call to warm up
/// and returns the allocations per call on this thread (operator new and,
/// when counted, OpenSSL's malloc and realloc).
double allocations_per_call(const std::function<void()>& op, int calls = 200);

} // namespace bench

#endif // JWT_BENCH_ALLOC_COUNT_HPP
