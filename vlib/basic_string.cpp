/*
 * Implements the shared string block: allocation, reference counting, cached hashing and the C
 * string ring. A block is born with one reference, copies raise the count, and the release that
 * takes it from 1 to 0 frees it. Zero length is kept as a null pointer throughout, so no empty
 * block is made here.
 */
#include "vlib/basic_string.h"

#include <cstring>
#include <new>

#include "vlib/critical_section.h"

namespace varune {

using string_block_t = basic_string_t<char>::block_t;

namespace {

// One allocation holds header, characters and NUL. The length check runs before the size is summed
// and keeps the value within the 32-bit length field.
string_block_t* new_block(std::size_t length) {
  if (length > 0x7FFFFFF0u) throw std::bad_alloc();
  void* raw = ::operator new(sizeof(string_block_t) + length + 1);
  auto* block = static_cast<string_block_t*>(raw);
  new (&block->refs) std::atomic<std::int32_t>(1);
  block->length = static_cast<std::uint32_t>(length);
  new (&block->hash) std::atomic<std::uint32_t>(0);
  block->chars()[length] = '\0';
  return block;
}

// The program's ring of c_str texts. Never destroyed, so that c_str stays
// usable from static destructors.
struct text_ring_t {
  critical_section_t lock;
  std::string slots[32];
  unsigned next = 0;
};

text_ring_t& text_ring() {
  static text_ring_t* ring = new text_ring_t;
  return *ring;
}

}  // namespace

basic_string_t<char>::basic_string_t(const basic_string_t& other) noexcept : block_(other.block_) {
  if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

basic_string_t<char>& basic_string_t<char>::operator=(const basic_string_t& other) noexcept {
  // Taking the new reference before dropping the old one keeps the block alive when both strings
  // share it, self-assignment included.
  if (other.block_) other.block_->refs.fetch_add(1, std::memory_order_relaxed);
  release();
  block_ = other.block_;
  return *this;
}

basic_string_t<char>& basic_string_t<char>::operator=(basic_string_t&& other) noexcept {
  if (this != &other) {
    release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

basic_string_t<char> basic_string_t<char>::allocate(std::size_t length) {
  basic_string_t s;
  if (length) s.block_ = new_block(length);
  return s;
}

// A negative length means strlen; an explicit one copies embedded NULs too.
void basic_string_t<char>::assign(const char* text, std::ptrdiff_t length) {
  std::size_t n = 0;
  if (text) n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  block_t* block = nullptr;
  if (n) {
    block = new_block(n);
    std::memcpy(block->chars(), text, n);
  }
  // Released only after the copy, so text may point into this string's own block, and a throwing
  // allocation leaves the old value intact.
  release();
  block_ = block;
}

void basic_string_t<char>::release() noexcept {
  block_t* block = block_;
  block_ = nullptr;
  // acq_rel makes other threads' earlier use of the block visible to the thread that frees it.
  if (block && block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block->refs.~atomic();
    block->hash.~atomic();
    ::operator delete(block);
  }
}

void basic_string_t<char>::shrink(std::uint32_t length) noexcept {
  if (!block_ || length >= block_->length) return;
  if (length == 0) {
    release();
    return;
  }
  block_->length = length;
  block_->chars()[length] = '\0';
  // The cached hash covered the old length, so it is reset to 0, meaning not computed.
  block_->hash.store(0, std::memory_order_relaxed);
}

std::uint32_t basic_string_t<char>::hash_of(const char* text, std::size_t length) noexcept {
  std::uint32_t h = null_hash;
  if (length == 0) return h;
  // At most 10 characters are sampled: length 9 gives stride 1 and reads all 9, length 25 gives
  // stride 3 and reads 9, at 0, 3, up to 24. Texts differing only between samples share a hash.
  const std::size_t stride = length / 10 + 1;
  for (std::size_t i = 0; i < length; i += stride) {
    h *= 16777619u;
    h ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(text[i])));
  }
  // 0 marks an empty cache, so a computed 0 becomes 1.
  return h ? h : 1;
}

std::uint32_t basic_string_t<char>::hash() const noexcept {
  if (!block_) return null_hash;
  std::uint32_t h = block_->hash.load(std::memory_order_relaxed);
  if (h) return h;
  h = hash_of(block_->chars(), block_->length);
  block_->hash.store(h, std::memory_order_relaxed);
  return h;
}

const char* basic_string_t<char>::c_str() const {
  if (!block_) return "";
  text_ring_t& ring = text_ring();
  // The lock covers both the slot choice and the copy; the returned pointer is used after it is
  // released.
  critical_section_lock_t guard(ring.lock);
  std::string& slot = ring.slots[ring.next];
  ring.next = (ring.next + 1) % 32;
  slot.assign(block_->chars(), block_->length);
  return slot.c_str();
}

}  // namespace varune
