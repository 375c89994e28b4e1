#pragma once
// fldpack: row descriptions → a table file (FLD0, FLD1 or rows only).
//
// One directive per line; '#' starts a comment.
//
//   format FLD1            FLD0, FLD1 or raw (no header); default FLD1
//   row_size 12            bytes per row (required)
//   recorded_size N        FLD0/FLD1: the header's total size (default: the real one)
//   recorded_row_size N    FLD1: the header's row size (default: row_size)
//   recorded_count N       FLD1: the header's row count (default: the rows given)
//   row <field> ...        one row; unwritten bytes are zero
//   tail <hex bytes>       raw bytes after the rows (a partial row, say)
//
// Fields are written in order from offset 0:
//   i8:V u8:V i16:V u16:V i32:V u32:V i64:V u64:V f32:V f64:V
//   hex:0A0B...            raw bytes
//   str:N:"text"           a text (UTF-8 → CP932) zero-padded to N bytes
//   pad:N                  N zero bytes
//   at:N                   continue at byte N of the row
// Integers are decimal or 0x hexadecimal, negative ones allowed; a field
// that runs past the row size is an error.
#include <cstdint>
#include <string>
#include <vector>

namespace fldpack {

bool Encode(const std::string& text, std::vector<std::uint8_t>* out, std::string* message);

// The command line: fldpack <input.txt> <output.dat>.
int Run(const std::vector<std::string>& args, std::string* message);

}  // namespace fldpack
