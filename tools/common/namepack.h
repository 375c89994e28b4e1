#pragma once
// namepack: a text list → the speaker-name table "mainName.dat" (72-byte
// records: name 32 bytes, format 32 bytes, offset int32, ARGB colour).
//
// One record per line, fields separated by tabs or runs of blanks:
//   <name> <format> <offset> <colour>
// The first record is the default one (its name is not compared). Names
// and formats are UTF-8 in the text and stored as CP932; a text longer
// than 31 bytes after conversion is refused (a record of exactly 32 bytes
// without terminator can be made with Write). '#' at the start of a line
// begins a comment. Integers are decimal or 0x hexadecimal (colours as
// unsigned 32-bit values).
#include <cstdint>
#include <string>
#include <vector>

namespace namepack {

struct Record {
  std::string name;    // bytes as stored
  std::string format;  // bytes as stored
  std::int32_t offset = 0;
  std::uint32_t colour = 0xFFFFFFFF;
};

// The records as the file holds them (each text cut to 32 bytes).
std::vector<std::uint8_t> Write(const std::vector<Record>& records);

bool Encode(const std::string& text, std::vector<std::uint8_t>* out, std::string* message);

// The command line: namepack <input.txt> <output.dat>.
int Run(const std::vector<std::string>& args, std::string* message);

}  // namespace namepack
