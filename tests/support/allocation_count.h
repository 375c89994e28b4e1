#pragma once
// Counts heap allocations through the sanitizer's malloc hooks (sanitizer
// builds only).
#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace testsupport {

inline std::atomic<std::uint64_t>& AllocationCounter() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}
inline void CountAllocation(const volatile void*, std::size_t) { AllocationCounter().fetch_add(1); }
inline void IgnoreFree(const volatile void*) {}

// Allocations so far in the process; ~0 when they cannot be counted.
inline std::uint64_t AllocationCount() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &IgnoreFree) != 0;
  return installed ? AllocationCounter().load() : ~0ull;
}

}  // namespace testsupport
