#pragma once
// The program's typed tables in one list: the 35 table files by name with
// their row sizes, in the order the tables are created. Four row types live
// in layers above the game data (btActor, btSingly and btEffect in the
// presentation, btField in the floors): the program places those typed
// tables into the list at start-up (place_program_table); until then the
// list holds rows of their size as bytes, kept in file order.
#include <cstdint>
#include <span>
#include <string_view>

#include "vlib/vxlFLD.h"

namespace varune::data {

struct program_table_t {
  const char* name;        // the file name without folder or extension
  std::uint32_t row_size;  // checked against the FLD1 header
  fld_t<>& (*table)();     // the program-wide instance, made on first call
};

// The 35 tables in the order they are created.
std::span<const program_table_t> program_tables();
// The entry of a table file name, or null.
const program_table_t* find_program_table(std::string_view name);

// Makes every table now, in list order.
void create_program_tables();
// Unloads every table but btRaceNo, in the order of the game-state reset;
// each is read again on its next use.
void unload_program_tables();
// The names in the order unload_program_tables goes through them.
std::span<const char* const> reset_unload_order();

// Places the typed table of btActor, btSingly, btEffect or btField (null:
// the byte rows again), so that creating and unloading the list reaches the
// table the game reads. False for another name.
bool place_program_table(std::string_view name, fld_t<>& (*table)());

}  // namespace varune::data
