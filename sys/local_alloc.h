#pragma once
// Memory blocks shaped like LocalAlloc/LocalFree, and the owned block that
// whole files and blobs are handed out in.
#include <cstddef>
#include <cstdint>

#include "sys/error.h"

namespace sys {

constexpr unsigned LMEM_FIXED = 0x0000;
constexpr unsigned LMEM_ZEROINIT = 0x0040;

// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had.
void* LocalAlloc(unsigned flags, std::size_t bytes);
// Grows or shrinks a block of LocalAlloc, keeping its bytes; null with
// ERROR_NOT_ENOUGH_MEMORY (and the block untouched) when it cannot.
void* LocalReAlloc(void* mem, std::size_t bytes, unsigned flags);
// Frees a block of LocalAlloc (null is fine); returns null.
void* LocalFree(void* mem);

// Test seam: every LocalAlloc of more than `bytes` fails (0: no limit).
void SetLocalAllocLimit(std::size_t bytes);

// An owned LocalAlloc block of `size` bytes followed by four zero bytes, so
// that text can be used in place as a narrow or wide string. Empty (false)
// when allocation failed.
class LocalBlock {
 public:
  static constexpr std::size_t kZeroTail = 4;

  LocalBlock() = default;
  ~LocalBlock() { reset(); }
  LocalBlock(LocalBlock&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  LocalBlock& operator=(LocalBlock&& other) noexcept;
  LocalBlock(const LocalBlock&) = delete;
  LocalBlock& operator=(const LocalBlock&) = delete;

  // size + 4 bytes (LMEM_FIXED); the data itself is not cleared.
  static LocalBlock Allocate(std::size_t size);
  // Takes over a LocalAlloc block of at least size + 4 bytes.
  static LocalBlock Adopt(void* mem, std::size_t size);

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

  // Keeps the first `size` bytes (no more than now) and zeroes the four after.
  void Shrink(std::size_t size);
  // Hands the block to the caller, who frees it with LocalFree.
  void* release();
  void reset();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace sys
