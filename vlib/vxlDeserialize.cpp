/*
 * Loads packed documents and decodes packed bytes into a tree that keeps member order.
 * load_document returns the bytes together with the root parsed from them. decode_dynamic_value
 * instead walks the bytes once with a stack of open containers, and its scalars point into the
 * caller's bytes, which must outlive the result.
 */
#include "vlib/vxlDeserialize.h"

#include <cstdio>

#include "vlib/log_stream.h"
#include "vlib/vxlFLD.h"

namespace varune {

packed_document_t load_document(const document_source_t& source) {
  const char* name = source.name ? source.name : "";
  packed_document_t doc;
  doc.buffer = load_data_file(name);
  if (!doc.buffer || doc.buffer.size() == 0) {
    doc.buffer.reset();
    if (source.throw_on_error) throw std::runtime_error(std::string("can't load. ") + name);
    return doc;
  }
  const std::uint8_t* cursor = doc.buffer.data();
  doc.root = packed_parse(cursor, doc.buffer.data() + doc.buffer.size(), source.lower_keys);
  // Without throw_on_error the caller gets the buffer with an empty root and must test for that
  // itself.
  if (source.throw_on_error && doc.root.is_empty())
    throw std::runtime_error(std::string("can't deserialize. ") + name);
  return doc;
}

void log_deserialize_error(const std::exception& error, const char* name) {
  std::string line = "vlib\\vxlDeserialize(4294967295): error: deserialize. ";
  line += error.what();
  line += " \"";
  line += name ? name : "";
  line += "\"\r\n";
  LOG::logstream() << line << std::flush;
}

std::runtime_error positioned_error(std::uint32_t position, const char* what) {
  char text[4096];
  std::snprintf(text, sizeof text, "%u:%s", position, what ? what : "");
  return std::runtime_error(text);
}

dynamic_document_t decode_dynamic_value(const std::uint8_t* begin, const std::uint8_t* end) {
  dynamic_document_t doc;
  if (!begin || end <= begin) return doc;
  const std::uint8_t* cursor = begin;
  doc.strings = packed_read_string_table(cursor, end);
  const packed_string_table_t* table = doc.strings.get();
  // These pointers into the parents' vectors stay valid because only the innermost open container
  // grows, and its earlier children have been popped by then.
  std::vector<dynamic_value_t*> stack;
  bool have_root = false;
  while (cursor < end) {
    std::uint8_t tag = *cursor;
    // One byte can both close a container and start the next value. In [[1], 2] the tag of 2 may
    // carry the marker: the inner array is popped, then the same byte is decoded into the outer
    // one. A bare marker is only stepped over.
    if (tag & packed_end_marker) {
      if (!stack.empty()) stack.pop_back();
      if (stack.empty()) break;
      if (packed_tag_type(tag) == packed_end) {
        ++cursor;
        continue;
      }
    }
    dynamic_value_t* context = stack.empty() ? nullptr : stack.back();
    basic_string_t<char> key;
    if (context && context->is_table()) {
      // A member's key comes before its value, so the tag is read again after it; a key that ends
      // the data is dropped.
      key = value_to_text(cursor, end, table).value;
      packed_skip(cursor, end);
      if (cursor >= end) break;
      tag = *cursor;
    }
    const unsigned type = packed_tag_type(tag);
    dynamic_value_t made;
    if (type == packed_array || type == packed_object) {
      if (stack.size() >= packed_max_depth) break;
      made.kind = type == packed_array ? dynamic_value_t::kind_t::array : dynamic_value_t::kind_t::table;
    } else {
      if (!context) break;
      made.kind = dynamic_value_t::kind_t::scalar;
      made.data = cursor;
      made.end = end;
    }
    dynamic_value_t* placed;
    if (!context) {
      if (have_root) break;
      doc.root = std::move(made);
      have_root = true;
      placed = &doc.root;
    } else if (context->is_array()) {
      context->elements.push_back(std::move(made));
      placed = &context->elements.back();
    } else {
      context->members.emplace_back(std::move(key), std::move(made));
      placed = &context->members.back().second;
    }
    if (placed->kind != dynamic_value_t::kind_t::scalar) stack.push_back(placed);
    packed_skip(cursor, end);
  }
  return doc;
}

}  // namespace varune
