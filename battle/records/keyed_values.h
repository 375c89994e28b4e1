#pragma once
// Typed reads and writes of single fields of the battle state record (a
// keyed record of packed values).
#include <cstdint>
#include <string_view>

namespace varune {
class packed_value_t;
class value_writer_base_t;
}  // namespace varune

namespace varune::battle {

// The value of `key` as a 32-bit integer; `fallback` when the key is
// absent or its value does not convert.
std::int32_t read_int_by_key(const packed_value_t& record, std::string_view key, std::int32_t fallback);
// The value of `key` as a 16-bit integer: a text is read as a decimal
// number, an integer keeps its low 16 bits, a real is truncated toward
// zero; `fallback` when the key is absent or the value is cut short.
std::int16_t read_short_by_key(const packed_value_t& record, std::string_view key, std::int16_t fallback);
// Writes `key` and the value as a signed integer in as few bytes as it
// needs (none for 0, one for -128..127, else two).
void write_short_by_key(value_writer_base_t& writer, std::string_view key, std::int16_t value);

}  // namespace varune::battle
