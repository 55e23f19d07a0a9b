// bench/alloc_count.cpp - the allocation counter; see alloc_count.hpp.
#include "alloc_count.hpp"

#include <cstdlib>
#include <new>

#include <openssl/crypto.h>

namespace bench {
namespace {

// Heap allocations are counted by sending the global operator new and, once installed, OpenSSL's
// allocator hooks through one counter in front of malloc and realloc. The counter is per thread,
// so a measurement sees only what its own thread allocates. allocations_per_call reads it before
// and after a run of calls and divides the difference; frees leave it unchanged.
thread_local std::uint64_t allocations = 0;
bool counting_openssl = false;

void* counted_malloc(std::size_t n) {
  ++allocations;
  // malloc(0) may return null, which operator new would take for exhausted memory and throw, so a
  // request for zero bytes asks for one.
  return std::malloc(n == 0 ? 1 : n);
}

void* openssl_malloc(std::size_t n, const char*, int) {
  return counted_malloc(n);
}

void* openssl_realloc(void* p, std::size_t n, const char*, int) {
  ++allocations;
  return std::realloc(p, n == 0 ? 1 : n);
}

void openssl_free(void* p, const char*, int) {
  std::free(p);
}

} // namespace

bool install_openssl_counting() {
  counting_openssl = CRYPTO_set_mem_functions(openssl_malloc, openssl_realloc, openssl_free) == 1;
  return counting_openssl;
}

bool openssl_counted() {
  return counting_openssl;
}

double allocations_per_call(const std::function<void()>& op, int calls) {
  op();
  const std::uint64_t before = allocations;
  for (int i = 0; i < calls; ++i) {
    op();
  }
  // With 200 calls that raise the counter from 50 to 650, the result is 600 / 200 = 3.0.
  return static_cast<double>(allocations - before) / calls;
}

} // namespace bench

// The program's operator new and delete, counted. The aligned forms are
// left to the library: nothing measured here asks for over-aligned memory.
void* operator new(std::size_t n) {
  void* p = bench::counted_malloc(n);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return bench::counted_malloc(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return bench::counted_malloc(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
