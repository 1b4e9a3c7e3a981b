#pragma once
// Counts every global operator new of a program. Exactly one file of the program defines
// VD_COUNT_ALLOCATIONS_DEFINE before including this header; that file gets the replacement
// operators. The count is a plain counter: read it on the main thread around code that runs there.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vd_test {
extern size_t g_allocations;

// Allocations made while the object lives.
class AllocationCount {
 public:
  AllocationCount() : start_(g_allocations) {}
  size_t count() const { return g_allocations - start_; }

 private:
  size_t start_;
};
}  // namespace vd_test

#ifdef VD_COUNT_ALLOCATIONS_DEFINE
size_t vd_test::g_allocations = 0;

// The replacements pair malloc with free on purpose; the compiler cannot see that pairing through
// inlining and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++vd_test::g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++vd_test::g_allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
