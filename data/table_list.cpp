/*
 * Gives one list through which the program's differently typed tables can be found by name,
 * created and unloaded. Each entry holds an accessor that returns the table as the common base
 * fld_t<>&, so the loops need not know the row types. For four tables the accessor first looks in
 * a small registry that place_program_table fills, and falls back to a table of raw byte rows.
 * Placing should come before creation, or the byte table is made first and the typed one only on a
 * later call.
 */
#include "data/table_list.h"

#include <array>

#include "data/info_tables.h"
#include "vlib/sound_table.h"

namespace varune::data {

namespace detail_table_list {

// Rows of a table whose row type lives above the game data, until its
// typed table is placed.
template <std::size_t N>
struct opaque_row_t : row_bytes_t<N> {};

template <std::size_t N>
using opaque_table_t = fld_t<opaque_row_t<N>>;

// A null accessor means that no typed table has been placed yet.
struct placed_t {
  const char* name;
  fld_t<>& (*table)();
};
std::array<placed_t, 4>& placed() {
  static std::array<placed_t, 4> p = {{{"btActor", nullptr}, {"btSingly", nullptr}, {"btEffect", nullptr},
                                        {"btField", nullptr}}};
  return p;
}

template <std::size_t I, std::size_t N>
fld_t<>& upper_table() {
  if (fld_t<>& (*get)() = placed()[I].table) return get();
  static opaque_table_t<N> table(placed()[I].name);
  return table;
}

// Function pointers that return different table types do not convert to one another, even where
// the classes do. This wrapper converts the reference at its return and so gives each accessor the
// same signature.
template <class Table, Table& (*Get)()>
fld_t<>& as_base() {
  return Get();
}

// Takes the row size from the table type, so it follows the row struct. The entries written out by
// hand name their size twice, and the two numbers have to match.
template <class Table, Table& (*Get)()>
constexpr program_table_t entry(const char* name) {
  return {name, Table::row_size, &as_base<Table, Get>};
}

using namespace varune::info;  // NOLINT: the table types and accessors

constexpr std::array<program_table_t, 35> kTables = {{
    {"btActor", 96, &upper_table<0, 96>},
    {"btSingly", 32, &upper_table<1, 32>},
    {"btEffect", 92, &upper_table<2, 92>},
    entry<unit_table_t, unit_table>("btUnit"),
    entry<grow_table_t, grow_table>("btGrow"),
    entry<level_table_t, level_table>("btLevel"),
    entry<skill_table_t, skill_table>("btSkill"),
    entry<master_table_t, master_table>("btMaster"),
    entry<shop_table_t, shop_table>("btShop"),
    entry<exchange_table_t, exchange_table>("btExchange"),
    entry<floor_table_t, floor_table>("btFloor"),
    entry<passive_table_t, passive_table>("btPassive"),
    entry<condition_table_t, condition_table>("btCondition"),
    entry<difficulty_table_t, difficulty_table>("btDifficulty"),
    entry<maze_table_t, maze_table>("btMaze"),
    entry<capture_table_t, capture_table>("btCapture"),
    entry<deviltry_table_t, deviltry_table>("btDeviltry"),
    entry<remover_table_t, remover_table>("btRemover"),
    entry<raceno_table_t, raceno_table>("btRaceNo"),
    entry<expansion_table_t, expansion_table>("btExpansion"),
    entry<reminiscence_table_t, reminiscence_table>("btReminiscence"),
    entry<dropped_table_t<droppedinf_kaeraz1_t>, dropped_kaeraz1_table>("btDroppedkaeraz1"),
    entry<dropped_table_t<droppedinf_kaeraz2_t>, dropped_kaeraz2_table>("btDroppedkaeraz2"),
    entry<dropped_table_t<droppedinf_kodoku1_t>, dropped_kodoku1_table>("btDroppedkodoku1"),
    entry<dropped_table_t<droppedinf_veryeasy_t>, dropped_veryeasy_table>("btDroppedveryeasy"),
    entry<dropped_table_t<droppedinf_easy_t>, dropped_easy_table>("btDroppedeasy"),
    entry<dropped_table_t<droppedinf_normal_t>, dropped_normal_table>("btDroppednormal"),
    entry<dropped_table_t<droppedinf_hard_t>, dropped_hard_table>("btDroppedhard"),
    entry<dropped_table_t<droppedinf_nightmare_t>, dropped_nightmare_table>("btDroppednightmare"),
    entry<dropped_table_t<droppedinf_nml_dungeon_t>, dropped_table>("btDropped"),
    {"btField", 40, &upper_table<3, 40>},
    entry<room_table_t, room_table>("btRoom"),
    entry<sound::voice_table_t, sound::voice_table>("btVoice"),
    entry<image_table_t, image_table>("btImage"),
    entry<chcode_table_t, chcode_table>("btChCode"),
}};

// Each name has to be in kTables as well, since unload_program_tables uses the search result
// without testing it for null.
constexpr std::array<const char*, 34> kResetOrder = {
    "btUnit",           "btGrow",           "btLevel",          "btSkill",          "btMaster",
    "btShop",           "btExchange",       "btFloor",          "btPassive",        "btCondition",
    "btDifficulty",     "btMaze",           "btCapture",        "btDeviltry",       "btRemover",
    "btDropped",        "btDroppedkaeraz1", "btDroppedkaeraz2", "btDroppedkodoku1", "btDroppedveryeasy",
    "btDroppedeasy",    "btDroppednormal",  "btDroppedhard",    "btDroppednightmare", "btExpansion",
    "btReminiscence",   "btVoice",          "btImage",          "btChCode",         "btRoom",
    "btField",          "btSingly",         "btEffect",         "btActor"};

}  // namespace detail_table_list

std::span<const program_table_t> program_tables() { return detail_table_list::kTables; }

// Compares the whole name, with case. The pointer leads into a constant array and stays valid.
const program_table_t* find_program_table(std::string_view name) {
  for (const program_table_t& t : detail_table_list::kTables)
    if (name == t.name) return &t;
  return nullptr;
}

void create_program_tables() {
  // Calling the accessor is enough, as the instance is made on the first call.
  for (const program_table_t& t : detail_table_list::kTables) t.table();
}

void unload_program_tables() {
  // Goes through the accessor, so a placed table is unloaded in place of its byte rows. A table
  // not used before is made here first.
  for (const char* name : detail_table_list::kResetOrder) find_program_table(name)->table().unload();
}

std::span<const char* const> reset_unload_order() { return detail_table_list::kResetOrder; }

bool place_program_table(std::string_view name, fld_t<>& (*table)()) {
  for (detail_table_list::placed_t& p : detail_table_list::placed()) {
    if (name == p.name) {
      // Only the accessor is swapped. A byte table made earlier goes on existing, and references
      // to it still lead there.
      p.table = table;
      return true;
    }
  }
  return false;
}

}  // namespace varune::data
