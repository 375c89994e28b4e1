#pragma once
// Shared by benchmarks that count heap allocations and write their inputs to
// a scratch folder. Each benchmark is its own program, so the replaced global
// operator new below is defined once per program: include this header from
// one file only.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace bench {

inline std::atomic<std::uint64_t> g_allocations{0};

// A folder of this process under the temporary directory, made on first use.
inline std::string ScratchFolder(const char* tag) {
  auto path = std::filesystem::temp_directory_path() / (std::string("varune-bench-") + tag + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(path);
  return path.string();
}

}  // namespace bench

// Kept out of line: inlined into a caller, the malloc of one and the free of
// the other meet a new-expression and a delete-expression, which the
// compiler's allocation checks take for a mismatched pair.
[[gnu::noinline]] void* operator new(std::size_t size) {
  bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
