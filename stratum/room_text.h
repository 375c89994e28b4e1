#pragma once
// A "btRoom" row as text, for the floor tools: one "name = value" line per
// column (the column names of roominf_t), '#' starting a comment. Values are
// decimal (the key unsigned, the others signed 32-bit) or 0x-hexadecimal
// 32-bit words.
#include <string>
#include <string_view>

#include "stratum/floor_build.h"

namespace varune::stratum {

// Sets the named columns of `row` (the others keep their values). False with
// a message naming the line for an unknown or repeated name, a line without
// '=', or a value that is not a number of the column's range.
bool parse_room_row(std::string_view text, roominf_t& row, std::string& error);

}  // namespace varune::stratum
