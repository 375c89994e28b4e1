/*
 * Decodes packed bytes into value trees and reads single elements of those trees as plain C++
 * types. The read_ functions tell whether a conversion worked and write their output only then,
 * and the short-named readers rely on that to return a default. Bytes of a saved section pass a
 * structural scan before they are parsed, so a cut record ends as an empty tree and a log line.
 */
#include "data/record_cells.h"

#include <ostream>
#include <vector>

#include "vlib/log_stream.h"

namespace varune::data::cells {

const packed_value_t* at(const packed_value_t& list, std::size_t i) { return list.at(i); }

bool is_list(const packed_value_t* e) { return e && e->is_array(); }

bool read_i32(const packed_value_t* e, std::int32_t& out) {
  if (!e || !e->is_view()) return false;
  const auto r = value_as_int32(e->data(), e->end(), e->strings());
  if (r.ok) out = r.value;
  return r.ok;
}

bool read_u32(const packed_value_t* e, std::uint32_t& out) {
  if (!e || !e->is_view()) return false;
  const auto r = value_as_uint32(e->data(), e->end(), e->strings());
  if (r.ok) out = r.value;
  return r.ok;
}

bool read_i64(const packed_value_t* e, std::int64_t& out) {
  if (!e || !e->is_view()) return false;
  const auto r = value_as_int64(e->data(), e->end(), e->strings());
  if (r.ok) out = r.value;
  return r.ok;
}

bool read_u64(const packed_value_t* e, std::uint64_t& out) {
  if (!e || !e->is_view()) return false;
  const auto r = value_as_uint64(e->data(), e->end(), e->strings());
  if (r.ok) out = r.value;
  return r.ok;
}

bool read_real(const packed_value_t* e, double& out) {
  if (!e || !e->is_view()) return false;
  const auto r = value_as_double(e->data(), e->end(), e->strings());
  if (r.ok) out = r.value;
  return r.ok;
}

bool read_bool(const packed_value_t* e, bool& out) {
  if (!e || !e->is_view()) return false;
  const auto r = value_to_bool(e->data(), e->end(), e->strings());
  if (r.ok) out = r.value;
  return r.ok;
}

// The by-value parameter doubles as the output: a failed read leaves the default in it, so a null
// element with fallback 7 gives 7.
std::int32_t i32(const packed_value_t* e, std::int32_t fallback) {
  read_i32(e, fallback);
  return fallback;
}
std::uint32_t u32(const packed_value_t* e, std::uint32_t fallback) {
  read_u32(e, fallback);
  return fallback;
}
std::int64_t i64(const packed_value_t* e, std::int64_t fallback) {
  read_i64(e, fallback);
  return fallback;
}
double real(const packed_value_t* e, double fallback) {
  read_real(e, fallback);
  return fallback;
}
bool boolean(const packed_value_t* e, bool fallback) {
  read_bool(e, fallback);
  return fallback;
}

// Missing, non-view and unconvertible elements all give an empty string, which a caller cannot
// tell from a text that is empty.
string_t text(const packed_value_t* e) {
  if (!e || !e->is_view()) return {};
  auto r = e->text();
  return r.ok ? std::move(r.value) : string_t{};
}

packed_value_t parse(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return {};
  const std::uint8_t* cursor = bytes.data();
  return packed_parse(cursor, bytes.data() + bytes.size());
}

void log_record_error(const std::string& message) {
  LOG::logstream() << "data\\game_record(-1): error: " + message + "\r\n" << std::flush;
}

packed_value_t parse_section(const std::vector<std::uint8_t>& bytes) {
  // Empty bytes return before the scan, which would otherwise log them as damaged.
  if (bytes.empty()) return {};
  if (!is_whole_value(bytes.data(), bytes.data() + bytes.size())) {
    log_record_error("damaged record section. " + std::to_string(bytes.size()) + " bytes");
    return {};
  }
  return parse(bytes);
}

// Walks the tags with a stack of open containers and builds no tree. Success comes only when the
// outermost container closes, so a bare scalar fails, and bytes after that close are not looked
// at.
bool is_whole_value(const std::uint8_t* cursor, const std::uint8_t* end) {
  if (cursor >= end) return false;
  if (*cursor == 0) {
    packed_read_string_table(cursor, end);
    if (cursor >= end) return false;
  }
  // Open containers: true for an object (its members start with a key).
  std::vector<bool> open;
  while (cursor < end) {
    std::uint8_t tag = *cursor;
    // The high bit closes the innermost container. A plain end tag is then stepped over; with any
    // other type the same byte also starts the parent's next entry, so the cursor stays on it.
    if (tag & 0x80) {
      if (open.empty()) return false;
      open.pop_back();
      if (open.empty()) return true;
      if (packed_tag_type(tag) == packed_end) {
        ++cursor;
        continue;
      }
    }
    if (!open.empty() && open.back()) {
      const std::uint8_t* key = cursor;
      packed_skip(cursor, end);
      if (cursor <= key || cursor >= end) return false;
      // The tag read above belonged to the key, so the member's value needs its own.
      tag = *cursor;
    }
    const unsigned type = packed_tag_type(tag);
    if (type == packed_array || type == packed_object) {
      if (open.size() >= packed_max_depth) return false;
      open.push_back(type == packed_object);
      ++cursor;
      continue;
    }
    if (open.empty()) return false;
    const std::uint8_t* before = cursor;
    packed_skip(cursor, end);
    // A skip that does not advance would repeat this loop forever.
    if (cursor <= before) return false;
    // A payload cut by the end leaves the skip at the end with the
    // containers still open, which the loop reports below.
    if (cursor == end) return false;
  }
  return false;
}

}  // namespace varune::data::cells
