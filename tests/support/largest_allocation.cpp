// The global operator new of a test program that asks support/
// largest_allocation.hpp how far its buffers grew. Kept apart from the
// tests, so that no compiler sees both sides of the replacement at once.
#include "support/largest_allocation.hpp"

#include <cstdlib>
#include <new>

namespace jwt_test {
bool counting_requests = false;
std::size_t largest_request = 0;
} // namespace jwt_test

void* operator new(std::size_t size) {
  if (jwt_test::counting_requests && size > jwt_test::largest_request) {
    jwt_test::largest_request = size;
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
