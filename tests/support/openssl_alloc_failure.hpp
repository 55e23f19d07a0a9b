// Allocation failures inside OpenSSL, one at a time.
//
// Including this header replaces OpenSSL's allocator during the program's
// static initialization, before anything in it allocates through OpenSSL, by
// one that fails once a per-thread countdown reaches zero. Include it in one
// translation unit of a test program only.
//
// run_with_allocation_failures then runs an operation with the n-th
// allocation failing, for n = 0, 1, ... until the operation succeeds: every
// run must give a documented result or throw MemoryAllocationException with
// one of the documented messages, and leave nothing behind (LeakSanitizer
// checks every path).
#ifndef JWT_TESTS_SUPPORT_OPENSSL_ALLOC_FAILURE_HPP
#define JWT_TESTS_SUPPORT_OPENSSL_ALLOC_FAILURE_HPP

#include <jwt/error_codes.hpp>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include "openssl_helpers.hpp"

namespace jwt_test {

/// alloc_countdown is how many more allocations of this thread succeed
/// before one fails; -1: none fails.
inline thread_local long alloc_countdown = -1;

namespace detail {

inline bool take_allocation() {
  if (alloc_countdown == 0) {
    return false;
  }
  if (alloc_countdown > 0) {
    --alloc_countdown;
  }
  return true;
}

inline void* failing_malloc(std::size_t n, const char*, int) {
  return take_allocation() ? std::malloc(n) : nullptr;
}
inline void* failing_realloc(void* p, std::size_t n, const char*, int) {
  return take_allocation() ? std::realloc(p, n) : nullptr;
}
inline void plain_free(void* p, const char*, int) {
  std::free(p);
}

} // namespace detail

/// failing_allocator_installed is false when OpenSSL had allocated before its
/// allocator could be replaced; a test then has nothing to inject into.
inline const bool failing_allocator_installed =
    CRYPTO_set_mem_functions(detail::failing_malloc, detail::failing_realloc, detail::plain_free) ==
    1;

/// What run_with_allocation_failures saw.
struct allocation_failure_runs {
  bool succeeded = false;       // a run without failure came back true
  std::set<std::string> thrown; // the MemoryAllocationException messages thrown
};

/// run_with_allocation_failures runs `operation` with allocation n failing,
/// for n = 0, 1, ... until it returns true (its whole work succeeded), at most
/// 100000 times. A MemoryAllocationException must carry one of `allowed`; after
/// every run OpenSSL's error queue must be empty.
inline allocation_failure_runs run_with_allocation_failures(const std::function<bool()>& operation,
                                                            const std::set<std::string>& allowed) {
  allocation_failure_runs runs;
  for (long n = 0; n < 100000 && !runs.succeeded; ++n) {
    alloc_countdown = n;
    try {
      runs.succeeded = operation();
    } catch (const jwt::MemoryAllocationException& e) {
      alloc_countdown = -1;
      EXPECT_EQ(allowed.count(e.what()), 1U) << e.what();
      runs.thrown.insert(e.what());
    }
    alloc_countdown = -1;
    expect_error_queue_empty();
  }
  return runs;
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_OPENSSL_ALLOC_FAILURE_HPP
