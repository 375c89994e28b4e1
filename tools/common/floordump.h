#pragma once
// floordump: builds one floor map from a seed, as a battle would, and prints
// it. Reads no game data (configuration at its defaults; without --row the
// table "btRoom" is taken as empty) and writes no log file: log lines go to
// the error text.
//
//   floordump --seed X Y Z W [--row FILE] [--mode N]
//
// Seed words decimal or 0x-hexadecimal; --row a file of "name = value"
// lines (the btRoom column names; missing ones keep the built-in row and
// the open size 21 x 15), used as the only row of the table and looked up
// with its key; --mode the build mode (default 0).
//
// Output, each line ending "\n":
//   the block plan as the debug dump logs it; an empty line;
//   the tile map, a character per tile: '#' wall, '.' passage, '1'-'9' then
//   'a'-'z' for rooms 1 to 35, '*' for higher ones; an empty line;
//   "floor_random after: X Y Z W", the program-wide generator's words in
//   8-digit lowercase hexadecimal.
// A failed build prints "rouge map error." and gives 1; bad arguments give 2
// with a message in the error text.
#include <string>
#include <vector>

namespace floordump {

int Run(const std::vector<std::string>& args, std::string* out, std::string* err);

}  // namespace floordump
