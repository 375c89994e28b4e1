#pragma once
// cursorpack: cursor-set descriptions → "mainCursor.dat" (360-byte
// records), and the demo's cursor sheet.
//
//   cursorpack <sets.txt> <mainCursor.dat>
//   cursorpack --sheet <sheet.png>
//
// A description holds "[set]" sections of "key = value" lines ('#' starts a
// comment): name (UTF-8, stored as CP932, at most 63 bytes), file (the sheet
// in the "bmp" folder without extension, at most 31 bytes; "*" is the system
// cursor), cell = <width> <height>, hot <type> = <x> <y>, anim <type> =
// <frames> <interval ms>. Types are 0 … 15.
#include <cstdint>
#include <string>
#include <vector>

#include "app/cursor_table.h"

namespace cursorpack {

// The records of a description; false with a message naming the line.
bool Parse(const std::string& text, std::vector<varune::app::CursorRecord>* sets, std::string* error);
// The bytes of the records, as the game reads them.
std::vector<std::uint8_t> Encode(const std::vector<varune::app::CursorRecord>& sets);
// The demo's sheet: five 32 x 32 columns (types 0 … 4), three frames.
std::vector<std::uint8_t> DemoSheetPng();
int Run(const std::vector<std::string>& args, std::string* message);

}  // namespace cursorpack
