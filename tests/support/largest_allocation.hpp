// The largest single request to operator new while a piece of code runs:
// how far a buffer grew. The program that uses it links
// support/largest_allocation.cpp, which replaces the global operator new.
#ifndef JWT_TESTS_SUPPORT_LARGEST_ALLOCATION_HPP
#define JWT_TESTS_SUPPORT_LARGEST_ALLOCATION_HPP

#include <cstddef>

namespace jwt_test {

/// Set while the requests are counted; `largest_request` holds the largest.
extern bool counting_requests;
extern std::size_t largest_request;

/// largest_allocation_of runs f and gives the largest allocation it asked for
/// (one thread only).
template <typename F>
std::size_t largest_allocation_of(F f) {
  largest_request = 0;
  counting_requests = true;
  f();
  counting_requests = false;
  return largest_request;
}

} // namespace jwt_test

#endif // JWT_TESTS_SUPPORT_LARGEST_ALLOCATION_HPP
