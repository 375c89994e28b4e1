#pragma once
// Writing packed values (see packed_value.h for the encoding). A root writer
// owns the output buffer; nested scopes write into the same buffer and close
// their container when destroyed. Scopes close in reverse order of opening,
// each before its parent writes again.
//
//   value_writer_t w = value_writer_t::object();
//   w.member("name", "Arle");
//   w.member("level", 12);
//   {
//     auto items = w.member_array("items");
//     items.write(3u);
//     items.write(0.5);
//   }
//   std::vector<std::uint8_t> bytes = w.finish();
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vlib/basic_string.h"
#include "vlib/packed_value.h"

namespace varune {

class value_string_table_t;

// The output shared by a root writer and its scopes.
struct value_buffer_t {
  value_string_table_t* strings = nullptr;  // null: every string inline
  std::vector<std::uint8_t> bytes;
  bool merge_pending = false;  // the last byte is an end marker
  int open = 0;                // containers open
};

// Strings shared through the document's string table: texts of 1-255 bytes
// are written once and referred to by index.
class value_string_table_t {
 public:
  // The text's index, or -1 when it is not interned (length 0 or above 255).
  // `shared` (when given, holding the same text) is kept without a copy.
  std::int32_t intern(std::string_view text, const basic_string_t<char>* shared = nullptr);
  std::size_t count() const { return map_.size(); }
  // The table bytes so far: 0x00, then each length and text (no terminator).
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // Hands out the table bytes and forgets every text (finishing a document).
  std::vector<std::uint8_t> take_bytes();

 private:
  std::unordered_map<basic_string_t<char>, std::int32_t, string_hash_t, string_equal_t> map_;
  std::vector<std::uint8_t> bytes_;
};

// Appends a tag byte, folding it into a pending end marker.
void value_write_tag(value_buffer_t& buffer, unsigned type, unsigned size_class);
// Interning through the buffer's table; -1 without a table.
std::int32_t value_intern(value_buffer_t& buffer, std::string_view text, const basic_string_t<char>* shared);

void value_write_null(value_buffer_t& buffer);
void value_write(value_buffer_t& buffer, bool value);
void value_write(value_buffer_t& buffer, std::int32_t value);
void value_write(value_buffer_t& buffer, std::int64_t value);
void value_write(value_buffer_t& buffer, std::uint32_t value);
void value_write(value_buffer_t& buffer, std::uint64_t value);
void value_write(value_buffer_t& buffer, float value);
void value_write(value_buffer_t& buffer, double value);
// A string; length -1 means up to the terminating zero, a null text is empty.
void value_write(value_buffer_t& buffer, const char* text, std::ptrdiff_t length = -1,
                 const basic_string_t<char>* shared = nullptr);
void value_write_binary(value_buffer_t& buffer, const void* begin, const void* end);

class value_writer_scope_t;

// The writing operations of a root writer and of a scope.
class value_writer_base_t {
 public:
  void write_null();
  void write(bool value) { put(value); }
  // Integers of any width: signed ones as 32 or 64-bit signed values,
  // unsigned ones as 32 or 64-bit unsigned values.
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  void write(T value) {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) <= 4) put(static_cast<std::int32_t>(value));
      else put(static_cast<std::int64_t>(value));
    } else {
      if constexpr (sizeof(T) <= 4) put(static_cast<std::uint32_t>(value));
      else put(static_cast<std::uint64_t>(value));
    }
  }
  void write(float value) { put(value); }
  void write(double value) { put(value); }
  void write(const char* text, std::ptrdiff_t length = -1, const basic_string_t<char>* shared = nullptr);
  void write(std::string_view text) { write(text.data(), static_cast<std::ptrdiff_t>(text.size())); }
  void write(const std::string& text) { write(std::string_view(text)); }
  // Interned without copying the text.
  void write(const basic_string_t<char>& text);
  void write_binary(const void* begin, const void* end);

  // A nested container in this one.
  [[nodiscard]] value_writer_scope_t open_array();
  [[nodiscard]] value_writer_scope_t open_object();

  // Object members: the key, then the value.
  template <class T>
  void member(std::string_view key, T&& value) {
    write(key);
    write(std::forward<T>(value));
  }
  void member_null(std::string_view key) {
    write(key);
    write_null();
  }
  [[nodiscard]] value_writer_scope_t member_array(std::string_view key);
  [[nodiscard]] value_writer_scope_t member_object(std::string_view key);

  // Closes the container (once): appends the end marker.
  void close();
  bool is_open() const { return close_pending_; }

 protected:
  value_writer_base_t() = default;
  value_writer_base_t(value_buffer_t* buffer, unsigned container_type);
  value_writer_base_t(value_writer_base_t&& other) noexcept;
  value_writer_base_t& operator=(value_writer_base_t&& other) noexcept;
  ~value_writer_base_t() = default;

  template <class T>
  void put(T value) {
    check_innermost();
    value_write(*buffer_, value);
  }
  void check_innermost() const;

  value_buffer_t* buffer_ = nullptr;
  bool close_pending_ = false;
  int depth_ = 0;  // this container's nesting depth (1 for the root)
};

// A nested array or object; closes it when destroyed.
class value_writer_scope_t : public value_writer_base_t {
 public:
  value_writer_scope_t(value_writer_scope_t&& other) noexcept = default;
  value_writer_scope_t& operator=(value_writer_scope_t&&) = delete;
  ~value_writer_scope_t() { close(); }

 private:
  friend class value_writer_base_t;
  value_writer_scope_t(value_buffer_t* buffer, unsigned container_type)
      : value_writer_base_t(buffer, container_type) {}
};

// The root writer: an object or an array, with an optional string table.
class value_writer_t : public value_writer_base_t {
 public:
  static value_writer_t object(value_string_table_t* strings = nullptr) { return {packed_object, strings}; }
  static value_writer_t array(value_string_table_t* strings = nullptr) { return {packed_array, strings}; }
  value_writer_t(unsigned container_type, value_string_table_t* strings = nullptr);
  value_writer_t(value_writer_t&& other) noexcept;
  value_writer_t& operator=(value_writer_t&&) = delete;
  ~value_writer_t();

  // Closes the root and hands out the document (string table first when it
  // holds any text); the buffer is left empty.
  std::vector<std::uint8_t> finish();
  void finish(std::vector<std::uint8_t>& append_to);

  value_buffer_t& buffer() { return *buffer_; }
};

std::vector<std::uint8_t> value_writer_finish(value_writer_t& writer);
void value_writer_finish(value_writer_t& writer, std::vector<std::uint8_t>& append_to);

}  // namespace varune
