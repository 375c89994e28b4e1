#pragma once
// Saving and loading the game. save_game builds the normal (or interrupt)
// record from the script variables and the game record and may write it to
// the next automatic slot; SaveGameData writes a record to a slot (one
// that names no script and label to resume at is not written: answer 3;
// an automatic slot takes the live memory variables);
// LoadGameData restores a slot and re-enters the scripts. The global game
// data file (save980.dat) carries the memory variables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/save_file.h"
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
// The notice of a save not written to its slot (UTF-8): what stands in
// the way when it is known (a folder in the file's place), else the
// general text.
std::string save_failed_notice(int slot);
// Reads and checks the whole slot file first: a file that does not read
// (answer 1), whose "SCR " chunk, game record or a section of it is
// damaged, that names a script outside the script folder, or no script and
// label, or a label its script lacks (answer 3) leaves the running game as
// it was; a file that is there but damaged marks its slot so
// (mark_slot_damaged). A script that cannot be entered once the running
// game has ended answers 3 too.
int LoadGameData(std::uint32_t id, bool ask);
// Whether the last LoadGameData left the running game as it was: true for
// one refused before it changed anything (and before any load).
bool last_load_kept_game();
// The load's line for a save file that does not read: the reason and the
// file.
void log_load_refusal(const std::wstring& path, const std::string& why);
// What a load checks of a read record before it touches the game: the
// "SCR " chunk (its variables into *variables), the game record after it
// and every section of that record (a section that does not read would
// load as its defaults, lost in silence), the script name. kSaveDone, or
// the load's answer with its log lines; *damage (when given) gets what is
// damaged when the bytes are.
int check_loaded_record(const save_record_t& record, std::vector<script_variable_t>* variables,
                        std::string* damage = nullptr);
bool load_memory_variables();
// A player file that is there but does not read is kept beside it as
// "<name>.damaged" (the newest only), with one log line giving the reason;
// the same bytes kept before are not kept or said again.
void keep_damaged_save(const std::wstring& path, const std::string& why);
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
