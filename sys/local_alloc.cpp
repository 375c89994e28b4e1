/*
 * Puts malloc-family blocks behind LocalAlloc-style functions, with a settable size limit that
 * makes larger requests fail. LocalBlock owns one such block: Allocate and Adopt create it, moving
 * passes it on, and release or reset leaves it empty.
 */
#include "sys/local_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace sys {

namespace {
std::atomic<std::size_t> g_limit{0};
}

void SetLocalAllocLimit(std::size_t bytes) { g_limit = bytes; }

void* LocalAlloc(unsigned flags, std::size_t bytes) {
  std::size_t limit = g_limit;
  if (limit != 0 && bytes > limit) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Zero bytes are asked for as one, so that null can only mean failure.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

void* LocalReAlloc(void* mem, std::size_t bytes, unsigned /*flags*/) {
  std::size_t limit = g_limit;
  if (limit != 0 && bytes > limit) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // As in LocalAlloc, 0 becomes 1: realloc with size 0 could free the block.
  void* p = std::realloc(mem, bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

void* LocalFree(void* mem) {
  std::free(mem);
  return nullptr;
}

LocalBlock& LocalBlock::operator=(LocalBlock&& other) noexcept {
  if (this != &other) {
    // The old block has to go first; it would leak once data_ is overwritten.
    reset();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

LocalBlock LocalBlock::Allocate(std::size_t size) {
  LocalBlock block;
  // Without this check a size near SIZE_MAX would wrap round to a tiny request: SIZE_MAX plus 4
  // gives 3.
  if (size > SIZE_MAX - kZeroTail) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
  }
  void* p = LocalAlloc(LMEM_FIXED, size + kZeroTail);
  if (!p) return block;
  block.data_ = static_cast<std::uint8_t*>(p);
  block.size_ = size;
  std::memset(block.data_ + size, 0, kZeroTail);
  return block;
}

LocalBlock LocalBlock::Adopt(void* mem, std::size_t size) {
  LocalBlock block;
  block.data_ = static_cast<std::uint8_t*>(mem);
  block.size_ = mem ? size : 0;
  return block;
}

void LocalBlock::Shrink(std::size_t size) {
  if (!data_ || size > size_) return;
  size_ = size;
  std::memset(data_ + size, 0, kZeroTail);
}

void* LocalBlock::release() {
  void* p = data_;
  data_ = nullptr;
  size_ = 0;
  return p;
}

void LocalBlock::reset() {
  LocalFree(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace sys
