#pragma once
// Packed values: the tagged binary encoding of saved records, script
// variables and configuration documents, and its reader.
//
// Tag byte: bits 0-3 type, bits 4-6 size class c (payload or length field of
// 0, 1, 2, 4, 8 bytes for c = 0..4), bit 7 closes the innermost open
// container before this byte's value. Multi-byte fields are little-endian. A
// document is an optional string table (0x00, then length-prefixed texts,
// then 0x00) followed by one root array or object.
//
// The reader never copies scalars: a parsed tree holds views into the loaded
// bytes, decoded on demand by the accessors below. Reading never goes past
// the end: a truncated payload gives ok = false, data that ends inside a
// container leaves the tree with what was read.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vlib/basic_string.h"

namespace varune {

enum packed_type : unsigned {
  packed_end = 0,
  packed_null = 1,
  packed_false = 2,
  packed_true = 3,
  packed_int = 4,
  packed_uint = 5,
  packed_real = 6,
  packed_string = 7,
  packed_array = 8,
  packed_object = 9,
  packed_binary = 10,
  packed_string_ref = 11,
};

constexpr std::uint8_t packed_end_marker = 0x80;
constexpr unsigned packed_tag_type(std::uint8_t tag) { return tag & 0x0Fu; }
constexpr unsigned packed_tag_class(std::uint8_t tag) { return (tag >> 4) & 0x07u; }
constexpr std::uint8_t packed_make_tag(unsigned type, unsigned size_class) {
  return static_cast<std::uint8_t>(((size_class & 7u) << 4) | (type & 0x0Fu));
}

// Containers nested deeper than this stop the parser (the tree keeps what was
// read), so that hostile data cannot exhaust the stack of the recursive tree
// operations.
constexpr std::size_t packed_max_depth = 512;

using packed_string_table_t = std::vector<basic_string_t<char>>;
using packed_strings_ptr = std::shared_ptr<const packed_string_table_t>;

template <class T>
struct packed_result_t {
  T value{};
  bool ok = false;
};

struct packed_bytes_t {
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;
  bool ok = false;
  std::size_t size() const { return static_cast<std::size_t>(end - begin); }
};

// A parsed value: empty, an array (owns its elements), an object (owns its
// members) or a view of a scalar, string or binary in the loaded bytes.
// Copies are deep for containers and share the string table and the bytes.
class packed_value_t {
 public:
  using array_t = std::vector<packed_value_t>;
  using object_t = std::unordered_map<basic_string_t<char>, packed_value_t, string_hash_t, string_equal_t>;
  enum class kind_t { empty, array, object, view };

  packed_value_t() noexcept : view_(nullptr) {}
  packed_value_t(const packed_value_t& other);
  packed_value_t(packed_value_t&& other) noexcept;
  packed_value_t& operator=(const packed_value_t& other);
  packed_value_t& operator=(packed_value_t&& other) noexcept;
  ~packed_value_t();

  static packed_value_t make_array(packed_strings_ptr strings = nullptr);
  static packed_value_t make_object(packed_strings_ptr strings = nullptr);
  // A view of the value whose tag byte is at `data`; empty for a null pointer
  // or data at or past `end`.
  static packed_value_t make_view(const std::uint8_t* data, const std::uint8_t* end, packed_strings_ptr strings);

  kind_t kind() const noexcept;
  bool is_empty() const noexcept { return kind_or_end_ == 0; }
  bool is_array() const noexcept { return kind_or_end_ == 1; }
  bool is_object() const noexcept { return kind_or_end_ == 2; }
  bool is_container() const noexcept { return kind_or_end_ == 1 || kind_or_end_ == 2; }
  bool is_view() const noexcept { return kind_or_end_ > 2; }

  // View: its tag byte and the end of the loaded bytes (null otherwise).
  const std::uint8_t* data() const noexcept { return is_view() ? view_ : nullptr; }
  const std::uint8_t* end() const noexcept {
    return is_view() ? reinterpret_cast<const std::uint8_t*>(kind_or_end_) : nullptr;
  }
  // The type bits of a view's tag; packed_array / packed_object for
  // containers; packed_end when empty.
  unsigned type() const noexcept;
  const packed_string_table_t* strings() const noexcept { return strings_.get(); }
  const packed_strings_ptr& string_table() const noexcept { return strings_; }

  // Containers (null for other kinds).
  const array_t* array() const noexcept { return is_array() ? array_ : nullptr; }
  array_t* array() noexcept { return is_array() ? array_ : nullptr; }
  const object_t* object() const noexcept { return is_object() ? object_ : nullptr; }
  object_t* object() noexcept { return is_object() ? object_ : nullptr; }
  // Elements or members; 0 for other kinds.
  std::size_t size() const noexcept;
  // Element i of an array, or null.
  const packed_value_t* at(std::size_t i) const noexcept;
  // Member of an object, or null.
  const packed_value_t* find(std::string_view key) const;

  // Scalar access; ok = false for an empty handle or a container.
  bool is_string() const noexcept;  // a view of type 7 or 11
  packed_result_t<basic_string_t<char>> text() const;
  packed_result_t<bool> as_bool() const;
  packed_result_t<std::int32_t> as_int32() const;
  packed_result_t<std::int64_t> as_int64() const;
  packed_result_t<std::uint64_t> as_uint64() const;
  packed_result_t<float> as_float() const;
  packed_result_t<double> as_double() const;
  packed_bytes_t binary() const;

 private:
  void destroy() noexcept;

  union {
    const std::uint8_t* view_;
    array_t* array_;
    object_t* object_;
  };
  std::uintptr_t kind_or_end_ = 0;  // 0 empty, 1 array, 2 object, else the end of a view
  packed_strings_ptr strings_;
};

// Reading. The cursor is advanced past what was read.
packed_strings_ptr packed_read_string_table(const std::uint8_t*& cursor, const std::uint8_t* end);
packed_value_t packed_parse(const std::uint8_t*& cursor, const std::uint8_t* end, bool lower_keys = false);
// Advances past one value (a container by its tag byte only), never past end.
void packed_skip(const std::uint8_t*& cursor, const std::uint8_t* end);

// Accessors on a view (tag byte at data). Each gives ok = false for a null
// pointer, a pointer at or past the end, a payload that runs past the end or a
// type it cannot read. Numbers convert as C conversions do (reals truncate,
// narrower integers wrap); strings (type 7 and 11) are parsed as decimal text
// the way atoi (32-bit and narrower), _atoi64 (64-bit) and atof do.
packed_result_t<bool> value_to_bool(const std::uint8_t* data, const std::uint8_t* end,
                                    const packed_string_table_t* strings);
packed_result_t<std::uint16_t> value_as_uint16(const std::uint8_t* data, const std::uint8_t* end,
                                               const packed_string_table_t* strings);
// raw: also gives the length field of a string or binary (type 7, 10).
packed_result_t<std::uint32_t> value_as_uint32(const std::uint8_t* data, const std::uint8_t* end,
                                               const packed_string_table_t* strings, bool raw = false);
packed_result_t<std::int32_t> value_as_int32(const std::uint8_t* data, const std::uint8_t* end,
                                             const packed_string_table_t* strings);
packed_result_t<std::uint64_t> value_as_uint64(const std::uint8_t* data, const std::uint8_t* end,
                                               const packed_string_table_t* strings);
packed_result_t<std::int64_t> value_as_int64(const std::uint8_t* data, const std::uint8_t* end,
                                             const packed_string_table_t* strings);
packed_result_t<float> value_as_float(const std::uint8_t* data, const std::uint8_t* end,
                                      const packed_string_table_t* strings);
packed_result_t<double> value_as_double(const std::uint8_t* data, const std::uint8_t* end,
                                        const packed_string_table_t* strings);
packed_result_t<basic_string_t<char>> value_to_text(const std::uint8_t* data, const std::uint8_t* end,
                                                    const packed_string_table_t* strings);
packed_bytes_t value_binary_view(const std::uint8_t* data, const std::uint8_t* end);

// The tree as text: arrays "[a,b]", objects {"key":value} (texts are not
// escaped), scalars by type.
void packed_dump(const packed_value_t& value, std::ostream& out);
std::string packed_dump(const packed_value_t& value);

// Converters used across the framework.
std::optional<double> packed_value_to_real(const packed_value_t& value);
double packed_value_to_real(const packed_value_t& value, double fallback);
std::optional<float> packed_value_to_float(const packed_value_t& value);
float packed_value_to_float(const packed_value_t& value, float fallback);
std::int32_t packed_value_to_integer_or(const packed_value_t& value, std::int32_t fallback);
// Decimal text as atoi reads it (blanks, a sign, digits; 0 for text that does
// not start with a number), saturated at the int32 limits.
std::int32_t packed_text_to_int32(std::string_view text);

}  // namespace varune
