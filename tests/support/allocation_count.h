#pragma once
// Counts heap allocations through the sanitizer's malloc hooks (sanitizer
// builds only).
#include <cstddef>
#include <cstdint>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace testsupport {

// Per thread: the GL driver's rasteriser threads allocate while the main
// thread draws the next frame, and a busy machine decides how much of that
// falls inside a counted stretch.
inline std::uint64_t& AllocationCounter() {
  static thread_local std::uint64_t count = 0;
  return count;
}
inline void CountAllocation(const volatile void*, std::size_t) { ++AllocationCounter(); }
inline void IgnoreFree(const volatile void*) {}

// Allocations the calling thread has made so far; ~0 when they cannot be
// counted.
inline std::uint64_t AllocationCount() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &IgnoreFree) != 0;
  return installed ? AllocationCounter() : ~0ull;
}

}  // namespace testsupport
