#pragma once
// The reference-counted immutable narrow string of the game namespace: one
// pointer to a shared block {refs, length, cached hash, characters, NUL}; the
// empty string is the null pointer.
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varune {

template <class Char>
class basic_string_t;

template <>
class basic_string_t<char> {
 public:
  // The shared block; the characters follow it in the same allocation.
  struct block_t {
    std::atomic<std::int32_t> refs;
    std::uint32_t length;
    std::atomic<std::uint32_t> hash;
    char* chars() { return reinterpret_cast<char*>(this + 1); }
    const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
  };

  // The hash of the null string, never stored.
  static constexpr std::uint32_t null_hash = 0x811C9DC5u;

  basic_string_t() noexcept = default;
  // A length of -1 means: up to the terminating NUL. A null text is empty.
  explicit basic_string_t(const char* text, std::ptrdiff_t length = -1) { assign(text, length); }
  explicit basic_string_t(std::string_view text) { assign(text.data(), static_cast<std::ptrdiff_t>(text.size())); }
  explicit basic_string_t(const std::string& text) : basic_string_t(std::string_view(text)) {}
  basic_string_t(const basic_string_t& other) noexcept;
  basic_string_t(basic_string_t&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  basic_string_t& operator=(const basic_string_t& other) noexcept;
  basic_string_t& operator=(basic_string_t&& other) noexcept;
  ~basic_string_t() { release(); }

  // A fresh block of `length` characters (uninitialised, NUL after them),
  // refs 1, hash 0; the null string for 0. Out of memory: std::bad_alloc.
  static basic_string_t allocate(std::size_t length);

  void assign(const char* text, std::ptrdiff_t length = -1);
  void assign(std::string_view text) { assign(text.data(), static_cast<std::ptrdiff_t>(text.size())); }
  void assign(const std::string& text) { assign(std::string_view(text)); }
  // Drops this reference; the string becomes null.
  void release() noexcept;

  // Sampled FNV-1 hash, cached in the block; 0x811C9DC5 for the null string.
  std::uint32_t hash() const noexcept;
  // The same hash over any text, for lookups that hold no block.
  static std::uint32_t hash_of(const char* text, std::size_t length) noexcept;

  std::uint32_t length() const noexcept { return block_ ? block_->length : 0; }
  std::uint32_t size() const noexcept { return length(); }
  bool empty() const noexcept { return block_ == nullptr; }
  // The block's own characters ("" for the null string); valid while the
  // string lives.
  const char* data() const noexcept { return block_ ? block_->chars() : ""; }
  std::string_view view() const noexcept { return {data(), length()}; }
  std::string str() const { return std::string(view()); }
  // A copy in the program's ring of 32 texts: valid until 32 further c_str
  // calls anywhere in the program. "" for the null string.
  const char* c_str() const;

  // Filling a block made by `allocate` before anyone else sees it.
  char* mutable_data() noexcept { return block_ ? block_->chars() : nullptr; }
  // Shortens a fresh block to `length` characters (NUL after them); 0 makes
  // the string null.
  void shrink(std::uint32_t length) noexcept;

  // References to the block (0 for the null string); for tests and checks.
  std::int32_t use_count() const noexcept { return block_ ? block_->refs.load() : 0; }

  friend bool operator==(const basic_string_t& a, const basic_string_t& b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend bool operator==(const basic_string_t& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const basic_string_t& a, const basic_string_t& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  block_t* block_ = nullptr;
};

using string_t = basic_string_t<char>;

// Hash and equality for hash maps keyed by basic_string_t, usable with a
// std::string_view key for lookups.
struct string_hash_t {
  using is_transparent = void;
  std::size_t operator()(const basic_string_t<char>& s) const noexcept { return s.hash(); }
  std::size_t operator()(std::string_view s) const noexcept {
    return basic_string_t<char>::hash_of(s.data(), s.size());
  }
};
struct string_equal_t {
  using is_transparent = void;
  bool operator()(const basic_string_t<char>& a, const basic_string_t<char>& b) const noexcept { return a == b; }
  bool operator()(const basic_string_t<char>& a, std::string_view b) const noexcept { return a.view() == b; }
  bool operator()(std::string_view a, const basic_string_t<char>& b) const noexcept { return b.view() == a; }
};

}  // namespace varune

template <>
struct std::hash<varune::basic_string_t<char>> {
  std::size_t operator()(const varune::basic_string_t<char>& s) const noexcept { return s.hash(); }
};
