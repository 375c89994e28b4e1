#pragma once
// Typed reads of the elements of a decoded record list, each with the
// default a missing or unconvertible element takes, and the section parse.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vlib/basic_string.h"
#include "vlib/packed_value.h"

namespace varune {
class value_writer_base_t;
}

namespace varune::data::cells {

// Element i of a list, or null.
const packed_value_t* at(const packed_value_t& list, std::size_t i);
bool is_list(const packed_value_t* e);

bool read_i32(const packed_value_t* e, std::int32_t& out);
bool read_u32(const packed_value_t* e, std::uint32_t& out);
bool read_i64(const packed_value_t* e, std::int64_t& out);
bool read_u64(const packed_value_t* e, std::uint64_t& out);
bool read_real(const packed_value_t* e, double& out);
bool read_bool(const packed_value_t* e, bool& out);

std::int32_t i32(const packed_value_t* e, std::int32_t fallback);
std::uint32_t u32(const packed_value_t* e, std::uint32_t fallback);
std::int64_t i64(const packed_value_t* e, std::int64_t fallback);
double real(const packed_value_t* e, double fallback);
bool boolean(const packed_value_t* e, bool fallback);
string_t text(const packed_value_t* e);

// One value parsed from the bytes (empty when they hold none); the tree
// views the bytes, which must outlive it.
packed_value_t parse(const std::vector<std::uint8_t>& bytes);
// The same for a section's saved bytes: bytes that do not hold one whole
// value give an empty tree and one log line.
packed_value_t parse_section(const std::vector<std::uint8_t>& bytes);
// One "data\game_record(-1): error: ..." log line.
void log_record_error(const std::string& message);

// True when the bytes from `cursor` hold one whole value whose containers
// all close before `end` (a cut record is not whole).
bool is_whole_value(const std::uint8_t* cursor, const std::uint8_t* end);

}  // namespace varune::data::cells
