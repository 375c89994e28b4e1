#pragma once
// savedump: what a save file holds, as text, and back.
//
//   savedump FILE               prints the save as a load reads it
//   savedump --resave FILE OUT  writes FILE again as a save right after a
//                               load does (nothing decoded, no "battle")
//   savedump --write TEXT OUT   makes a save from a text in the printed form
//
// Reading is the load's: the save file, its "SCR " chunk and the game
// record after it with each of its sections, checked whole before the
// record is read; then every section is decoded. No window, sound or archives; configuration at its
// defaults; the dungeon record's load steps see the clock at 0; log lines go
// to the error text and no log file is written.
//
// Printed lines, each ending "\n": numbers decimal, texts as the upper-case
// hex of their bytes ("-" when empty), lists after their count, one space
// apart:
//   header <size> <version> <marker, 8 hex> <product version, 8 hex>
//   title <hex>, filename <hex>, label <hex>, product <hex>
//   section1 <length>, section2 <length>
//   var <name hex> <first int32> <second int32>      per script variable
//   inf <mode> <rank> <value> <maze 0|1> <plain 0|1>
//   ivalue <n> <v...>, fvalue <n> <v...> ("%.17g"), svalue <n> <hex...>
//   pc <level> <master level> <experience>
//   exist, avalet, kill, notimport: <key> <n> <id...>
//   dvalet <id> <level> <highest level> <experience> <youkon 1> <youkon 2>
//     <youkon 3>                                      per companion
//   cvalet, vyriki, ryriki, bexp: <key> <n> <id>:<value>...; rem likewise
//   rdrp <last 0|1> <run> <state, 16 hex>, twice
//   items, strage, delivery: <key> <limit> <n>, then per slot
//     slot <key> <i> <id> <flags, 8 hex> <owner or stack> <level, or rot
//     "%.9g"> <append 1> <append 2>
//   build <race> <experience> <vyriki> <ryriki> <youkon 1> <youkon 2>
//     <youkon 3>                                      per race
//   shortcut <ten int64>
//   status, dungeon, battle: <key> - | <key> <n> <hex of the saved bytes>
//   dung2 - | dung2 <first> <second> <third> <flag 0|1> <fourth> <fifth>,
//     then dung2.pairs <n> <a>:<b>..., dung2.queue <n> <v...>,
//     dung2.rows <n> <key>:<value 1>:<value 2>..., dung2.pairq <n> <a>:<b>...,
//     dung2.pending <n> <kind>:<id>:<values of that kind>...
//   result <first> <second> <third> <flag 0|1>
//   replay <first word> <pages> <n>, then choice <first int32> <second int32>
//     per choice record present (nothing when section 2 is empty)
// Maps, sets and companions in key order. A file the load refuses prints
// "refused: <the load's log line>" and gives 1; bad arguments give 2.
//
// --write reads exactly these lines (any order; the header's size and the
// section lengths are the written file's own), resets the game state, sets
// every value given through the record's accessors, builds section 1 as a
// save point does and writes OUT; lines left out keep the reset values (the
// header those of a save point with empty texts). The delivery store's
// limit, which the game reads as -1 whatever was saved, is saved as a new
// game saves it (0). An unknown line, a number
// that does not fit its field, a section given twice, a list whose count
// does not match it, a slot or dung2 line before its store or dung2 line:
// a message naming the line, 2, and no file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace savedump {

int Run(const std::vector<std::string>& args, std::string* out, std::string* err);

// The printed form of a save file's bytes read as FILE is (`name` stands
// for the file in the refusal line); 0, or 1 with the refusal line.
int DumpBlob(const std::uint8_t* blob, std::size_t size, const std::wstring& name, std::string* out,
             std::string* err);
// --write into bytes: 0 with the save file's bytes, or 2 with the message.
int WriteText(const std::string& text, const std::string& name, std::vector<std::uint8_t>* blob, std::string* err);

}  // namespace savedump
