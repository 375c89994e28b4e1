#pragma once
// valpack: JSON-like text → a packed value document (the encoding of
// vlib/packed_value.h), written with the packed writer.
//
//   document := object | array
//   value    := object | array | string | number | true | false | null | binary
//   object   := '{' [ key ':' value { ',' key ':' value } [','] ] '}'
//   key      := string | bare word of letters, digits, '_', '.', '+', '-'
//   array    := '[' [ value { ',' value } [','] ] ']'
//   string   := '"' ... '"' with the escapes \" \\ \/ \n \r \t \0 \xHH
//   number   := integer (signed; 64-bit when it needs it)
//             | integer 'u' (unsigned)
//             | real (has '.', 'e' or is inf / nan; written by the writer's
//               real rule: integral → integer, float-exact → 4 bytes,
//               else 8 bytes)
//               integers may be written in hexadecimal (0x...)
//   binary   := 'bin' '"' hex digits '"'
//   comments := '#' or '//' to the end of the line
//
// Strings are UTF-8 in the text and stored as CP932 unless `raw` is set
// (then their bytes are kept; \xHH gives any byte either way).
#include <cstdint>
#include <string>
#include <vector>

namespace valpack {

struct Options {
  bool string_table = false;  // share texts of 1-255 bytes through the table
  bool raw = false;           // keep string bytes as written
};

// The document bytes; false with a message naming line and column on a
// syntax error.
bool Encode(const std::string& text, const Options& options, std::vector<std::uint8_t>* out, std::string* message);

// The command line: valpack [--strings] [--raw] <input.txt> <output.dat>.
int Run(const std::vector<std::string>& args, std::string* message);

}  // namespace valpack
