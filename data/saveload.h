#pragma once
// Saving and loading the game. save_game builds the normal (or interrupt)
// record from the script variables and the game record and may write it to
// the next automatic slot; SaveGameData writes a record to a slot;
// LoadGameData restores a slot and re-enters the scripts. The global game
// data file (save980.dat) carries the memory variables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/save_ports.h"

namespace varune::data {

// Result codes.
enum : int {
  kSaveDone = 0,
  kLoadMissing = 1,
  kSaveWriteFailed = 2,
  kSaveBadRecord = 3,
  kSaveNoSlot = 4,
  kSaveRefused = 5,
};

int save_game(const char* title, const char* label, bool write, bool ask, bool force, int interrupt);
int SaveGameData(std::uint32_t id, bool ask, bool force);
int LoadGameData(std::uint32_t id, bool ask);
bool load_memory_variables();
// null: every memory variable.
bool save_memory_variables(const char* name);

// The "SCR " chunk: head {magic, 1, length} and entries (name, NUL, 8
// bytes).
std::vector<std::uint8_t> build_script_chunk(const std::vector<script_variable_t>& variables);
// Reads a chunk's entries (Script::SetData); false, with nothing read,
// without the magic or for a damaged chunk (a total size past the data, a
// name without its zero, a value cut short). A name repeated in the chunk
// keeps its first value.
bool parse_script_chunk(const std::uint8_t* chunk, std::size_t size, std::vector<script_variable_t>& out);

// A script file name from a save: a plain name, no folders.
bool plain_script_name(const std::string& name);

// Slots saved automatically that wait for a thumbnail.
std::vector<int>& pending_thumbnails();
// The last load: slot (-2 at start) and clock time.
int& last_loaded_slot();
// Test seam: the clock of the last-load rule (null: GetSeconds).
using seconds_clock_t = double (*)();
seconds_clock_t set_saveload_clock(seconds_clock_t clock);

}  // namespace varune::data
