#pragma once
// Documents of packed values loaded from data files by name ("data\<name>.dat"),
// the deserialisation error line, and the ordered decode that keeps object
// members in file order.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sys/local_alloc.h"
#include "vlib/basic_string.h"
#include "vlib/packed_value.h"

namespace varune {

// What to load: the file's base name, whether object keys are lower-cased,
// and whether a failure throws.
struct document_source_t {
  const char* name = nullptr;
  bool lower_keys = false;
  bool throw_on_error = false;
};

// A loaded document: the bytes and the parsed root whose views point into
// them.
struct packed_document_t {
  sys::LocalBlock buffer;
  packed_value_t root;
};

// Loads and parses "data\<name>.dat". Without data: an empty document, or
// with throw_on_error a std::runtime_error "can't load. <name>"; data that
// parses to nothing throws "can't deserialize. <name>" with throw_on_error.
packed_document_t load_document(const document_source_t& source);

// "vlib\vxlDeserialize(4294967295): error: deserialize. <what> \"<name>\"".
void log_deserialize_error(const std::exception& error, const char* name);
// The error of a caller that adds a position: "<position>:<what>", at most
// 4095 characters.
std::runtime_error positioned_error(std::uint32_t position, const char* what);

struct dynamic_member_t;

// The ordered decode: arrays hold their elements, tables their members in
// file order (a key given twice is kept twice), scalars a view of their tag
// byte up to the end of the data.
struct dynamic_value_t {
  enum class kind_t { empty, array, table, scalar };

  kind_t kind = kind_t::empty;
  const std::uint8_t* data = nullptr;  // scalar: the tag byte
  const std::uint8_t* end = nullptr;   // scalar: the end of the data
  std::vector<dynamic_value_t> elements;
  std::vector<dynamic_member_t> members;

  bool is_array() const { return kind == kind_t::array; }
  bool is_table() const { return kind == kind_t::table; }
  bool is_scalar() const { return kind == kind_t::scalar; }
  // The type bits of a scalar's tag (packed_end otherwise).
  unsigned type() const { return is_scalar() ? packed_tag_type(*data) : packed_end; }
};

// A table member: its key and value, named as a pair's.
struct dynamic_member_t {
  dynamic_member_t(basic_string_t<char> key, dynamic_value_t value)
      : first(std::move(key)), second(std::move(value)) {}

  basic_string_t<char> first;
  dynamic_value_t second;
};

struct dynamic_document_t {
  packed_strings_ptr strings;
  dynamic_value_t root;
};

// Decodes the document in [begin, end): an optional string table, then one
// root array or table. Data that ends early leaves what was read; nesting
// deeper than packed_max_depth stops the decode.
dynamic_document_t decode_dynamic_value(const std::uint8_t* begin, const std::uint8_t* end);

}  // namespace varune
