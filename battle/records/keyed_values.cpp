/*
 * Reads and writes single named fields of a packed record. A missing or unconvertible value turns
 * into the caller's fallback, while the 16-bit read narrows larger numbers by wrapping instead of
 * rejecting them.
 */
#include "battle/records/keyed_values.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace varune::battle {

std::int32_t read_int_by_key(const packed_value_t& record, std::string_view key, std::int32_t fallback) {
  const packed_value_t* value = record.find(key);
  if (!value) return fallback;
  const packed_result_t<std::int32_t> number = value->as_int32();
  return number.ok ? number.value : fallback;
}

std::int16_t read_short_by_key(const packed_value_t& record, std::string_view key, std::int16_t fallback) {
  const packed_value_t* value = record.find(key);
  if (!value || !value->is_view()) return fallback;
  if (value->is_string()) {
    const packed_result_t<basic_string_t<char>> text = value->text();
    if (!text.ok) return fallback;
    // atoi needs a terminated string, hence the copy; text that does not start with a number gives
    // 0, not the fallback.
    const std::string digits(text.value.view());
    return static_cast<std::int16_t>(std::atoi(digits.c_str()));
  }
  switch (value->type()) {
    case packed_int:
    case packed_uint: {
      const packed_result_t<std::int64_t> number = value->as_int64();
      if (!number.ok) return fallback;
      // Wraps to the low 16 bits: 70000 becomes 4464 and 40000 becomes -25536.
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(number.value)));
    }
    case packed_real: {
      const packed_result_t<double> number = value->as_double();
      if (!number.ok) return fallback;
      // Truncated toward zero, then the low 16 bits; a real outside the
      // 64-bit range (or NaN) gives the fallback.
      if (!(std::fabs(number.value) < 9.2e18)) return fallback;
      // The range test has to come first, because casting a real that does not fit in 64 bits is
      // undefined.
      const auto whole = static_cast<std::int64_t>(number.value);
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole)));
    }
    default: return fallback;
  }
}

void write_short_by_key(value_writer_base_t& writer, std::string_view key, std::int16_t value) {
  // The key must precede its value in a keyed record.
  writer.write(key);
  writer.write(value);
}

}  // namespace varune::battle
