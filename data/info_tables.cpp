/*
 * Holds the shared info tables and the rules that turn their rows into answers: unit categories,
 * skill class matches, harmful effects, capped floor weights and display names. Each table is
 * created with its file name when its accessor is first called, and later calls return that same
 * object, which unloading leaves in place. Name lookups try the text table first and fall back to
 * the id in hexadecimal, so they return a printable string even when no text exists.
 */
#include "data/info_tables.h"

#include <cstdio>

#include "data/game_ports.h"
#include "vlib/critical_section.h"

namespace varune {
namespace info {

// These stop the build when a changed field alters the size of a row. An alignment of 1 means such
// a row may start at any byte address.
static_assert(sizeof(unitinf_t) == 76 && alignof(unitinf_t) == 1);
static_assert(sizeof(growinf_t) == 72);
static_assert(sizeof(levelinf_t) == 12);
static_assert(sizeof(skillinf_t) == 88);
static_assert(sizeof(masterinf_t) == 128);
static_assert(sizeof(shopinf_t) == 20 && sizeof(exchangeinf_t) == 20);
static_assert(sizeof(floorinf_t) == 168);
static_assert(sizeof(passiveinf_t) == 48);
static_assert(sizeof(conditioninf_t) == 54);
static_assert(sizeof(difficultyinf_t) == 196);
static_assert(sizeof(mazeinf_t) == 136);
static_assert(sizeof(captureinf_t) == 32);
static_assert(sizeof(deviltryinf_t) == 28);
static_assert(sizeof(removerinf_t) == 8);
static_assert(sizeof(racenoinf_t) == 12);
static_assert(sizeof(expansioninf_t) == 4);
static_assert(sizeof(reminiscenceinf_t) == 16);
static_assert(sizeof(droppedinf_nightmare_t) == 36 && alignof(droppedinf_nightmare_t) == 1);
static_assert(sizeof(imageinf_t) == 64);
static_assert(sizeof(roominf_t) == 68);
static_assert(sizeof(skill_entry_t) == 12);

// A static inside a function is built once, on first use, even with several threads, and does not
// depend on the order in which files initialise their globals.
#define VARUNE_TABLE(function, type, file) \
  type& function() {                       \
    static type table(file);               \
    return table;                          \
  }

VARUNE_TABLE(unit_table, unit_table_t, "btUnit")
VARUNE_TABLE(grow_table, grow_table_t, "btGrow")
VARUNE_TABLE(level_table, level_table_t, "btLevel")
VARUNE_TABLE(skill_table, skill_table_t, "btSkill")
VARUNE_TABLE(master_table, master_table_t, "btMaster")
VARUNE_TABLE(shop_table, shop_table_t, "btShop")
VARUNE_TABLE(exchange_table, exchange_table_t, "btExchange")
VARUNE_TABLE(floor_table, floor_table_t, "btFloor")
VARUNE_TABLE(passive_table, passive_table_t, "btPassive")
VARUNE_TABLE(condition_table, condition_table_t, "btCondition")
VARUNE_TABLE(difficulty_table, difficulty_table_t, "btDifficulty")
VARUNE_TABLE(maze_table, maze_table_t, "btMaze")
VARUNE_TABLE(capture_table, capture_table_t, "btCapture")
VARUNE_TABLE(deviltry_table, deviltry_table_t, "btDeviltry")
VARUNE_TABLE(mutant_table, mutant_table_t, "btMutant")
VARUNE_TABLE(remover_table, remover_table_t, "btRemover")
VARUNE_TABLE(raceno_table, raceno_table_t, "btRaceNo")
VARUNE_TABLE(expansion_table, expansion_table_t, "btExpansion")
VARUNE_TABLE(reminiscence_table, reminiscence_table_t, "btReminiscence")
VARUNE_TABLE(dropped_table, dropped_table_t<droppedinf_nml_dungeon_t>, "btDropped")
VARUNE_TABLE(dropped_kaeraz1_table, dropped_table_t<droppedinf_kaeraz1_t>, "btDroppedkaeraz1")
VARUNE_TABLE(dropped_kaeraz2_table, dropped_table_t<droppedinf_kaeraz2_t>, "btDroppedkaeraz2")
VARUNE_TABLE(dropped_kodoku1_table, dropped_table_t<droppedinf_kodoku1_t>, "btDroppedkodoku1")
VARUNE_TABLE(dropped_veryeasy_table, dropped_table_t<droppedinf_veryeasy_t>, "btDroppedveryeasy")
VARUNE_TABLE(dropped_easy_table, dropped_table_t<droppedinf_easy_t>, "btDroppedeasy")
VARUNE_TABLE(dropped_normal_table, dropped_table_t<droppedinf_normal_t>, "btDroppednormal")
VARUNE_TABLE(dropped_hard_table, dropped_table_t<droppedinf_hard_t>, "btDroppedhard")
VARUNE_TABLE(dropped_nightmare_table, dropped_table_t<droppedinf_nightmare_t>, "btDroppednightmare")
VARUNE_TABLE(image_table, image_table_t, "btImage")
VARUNE_TABLE(chcode_table, chcode_table_t, "btChCode")
VARUNE_TABLE(room_table, room_table_t, "btRoom")

#undef VARUNE_TABLE

roominf_t roominf_t::builtin() {
  roominf_t r{};
  constexpr std::int32_t words[] = {5, 5, 1, 1, 2, 2, 9, 9, 10, 10, 13, 13, 6, 6};
  // Field numbers start at 1 here: the first word, 5, goes to field 1 and the last, 6, to field
  // 14.
  for (int i = 0; i < 14; ++i) r.set(i + 1, words[i]);
  r.set(open_w, 21);
  r.set(open_h, 15);
  return r;
}

// Works through a handwritten list, so a table added above must be added here too if it is to be
// unloaded. btRaceNo, btChCode and btRoom are not in it and keep their state through this call. An
// accessor not used before creates its table object here.
void unload_info_tables() {
  unit_table().unload();
  grow_table().unload();
  level_table().unload();
  skill_table().unload();
  master_table().unload();
  shop_table().unload();
  exchange_table().unload();
  floor_table().unload();
  passive_table().unload();
  condition_table().unload();
  difficulty_table().unload();
  maze_table().unload();
  capture_table().unload();
  deviltry_table().unload();
  mutant_table().unload();
  remover_table().unload();
  dropped_table().unload();
  dropped_kaeraz1_table().unload();
  dropped_kaeraz2_table().unload();
  dropped_kodoku1_table().unload();
  dropped_veryeasy_table().unload();
  dropped_easy_table().unload();
  dropped_normal_table().unload();
  dropped_hard_table().unload();
  dropped_nightmare_table().unload();
  expansion_table().unload();
  reminiscence_table().unload();
  image_table().unload();
}

// Caps one weight column in every flagged row and spreads the excess evenly over the row's other
// positive columns, which keeps the row's total the same apart from rounding. With a cap of 10, a
// weight of 40 and three other positive columns, the weight becomes 10 and each of the three gains
// 10.
void floorinf_t::modify_t::operator()(floorinf_t* rows, std::size_t count) const {
  // Setting 91 counts columns from 1, so its default of 0 gives -1 and turns the whole step off; 1
  // to 16 are the usable values.
  const std::int32_t k = data::config_int(91, 0) - 1;
  if (k < 0 || k > 15) return;
  const float cap_a = data::config_float(92, 1.0f);
  const float cap_b = data::config_float(93, 1.0f);
  const int column = k + 1;
  for (std::size_t r = 0; r < count; ++r) {
    floorinf_t& row = rows[r];
    const std::uint8_t flags = row.cap_flags();
    if ((flags & 3) == 0) continue;
    // Bit 2 wins when both are set: flags of 3 take the cap from setting 93.
    const float cap = (flags & 2) ? cap_b : cap_a;
    const float w = row.weight(column);
    // Written as a negated comparison so that a weight that is not a number skips the row as well.
    if (!(w > cap)) continue;
    int positive = 0;
    for (int c = 1; c <= 16; ++c) positive += row.weight(c) > 0.0f;
    // The capped column is itself among the positive ones, hence the minus one. With no other
    // positive column the excess has nowhere to go and the division below would be by zero, so the
    // row keeps its weight.
    if (positive - 1 <= 0) continue;
    const float share = (w - cap) / static_cast<float>(positive - 1);
    row.set_weight(column, cap);
    // Columns at zero stay at zero, so the spreading does not bring in a choice the row had ruled
    // out.
    for (int c = 1; c <= 16; ++c)
      if (c != column && row.weight(c) > 0.0f) row.set_weight(c, row.weight(c) + share);
  }
}

// Decides by type first, then by second_id, with 13 for an id that is not listed. Types 6, 8 and 9
// answer directly; the remaining types, and a type 7 row without a usable bit, go on to second_id.
int unitinf_t::category(const unitinf_t& row) {
  switch (row.type()) {
    case 6: return 6;
    case 8: return 7;
    case 9: return 8;
    case 7: {
      // For type 7 the stack limit is read as a bit set, and the lowest of its five low bits
      // decides: a value of 12 has bits 2 and 3 set and gives category 3.
      const std::uint8_t bits = static_cast<std::uint8_t>(row.stack_limit());
      for (int b = 0; b < 5; ++b)
        if (bits & (1u << b)) return b + 1;
      break;
    }
    default: break;
  }
  switch (static_cast<std::uint32_t>(row.second_id())) {
    case 0x21000020u: return 1;
    case 0x21000021u: return 2;
    case 0x21000022u: return 3;
    case 0x21000023u: return 4;
    case 0x21000024u: return 5;
    case 0x21000030u: return 7;
    case 0x21000040u:
    case 0x21000080u:
    case 0x21000081u: return 8;
    case 0x21000050u: return 6;
    case 0x21000060u: return 9;
    case 0x21000061u: return 10;
    case 0x21000062u: return 11;
    case 0x21000063u: return 12;
    default: return 13;
  }
}

// Bit 2 of c1 takes precedence: 3 gives 2, while 1 or 4 gives 1 and 0 gives 0.
int skill_class_t::kind3(skill_class_t c) {
  if (c.c1 & 2) return 2;
  return c.c1 != 0 ? 1 : 0;
}

// The higher bits of set pick skill classes, and bit 0 tells whether one of them must be present
// or absent. For a skill with c0 = 1, set 0x03 matches and set 0x02 does not. When no class is
// picked everything matches, whatever bit 0 says.
bool flag_set_t::matches(std::uint32_t set, skill_class_t c) {
  if ((set & 0x7e) == 0) return true;
  bool any = false;
  if (set & 0x02) any = any || (c.c0 & 1);
  if (set & 0x04) any = any || (c.c0 & 2);
  if (set & 0x08) any = any || (c.c1 & 1);
  if (set & 0x10) any = any || (c.c1 & 2);
  if (set & 0x20) any = any || (c.c1 & 4) || (c.c0 & 0x0C);
  return (set & 1) ? any : !any;
}

bool effect_entry_t::is_negative(const effect_entry_t& entry) {
  switch (entry.kind()) {
    case 2:
    case 9:
    case 11:
    case 18:
    case 34: return true;
    case 4: {
      // For kind 4 the first value is a condition id, and the condition's own row decides; an id
      // without a row counts as not negative.
      const conditioninf_t* row = condition_table().find(entry.value(0));
      return row && row->negative();
    }
    // One value below zero is enough, so 5, -1, 0 counts as negative despite the gain.
    case 8: return entry.value(0) < 0 || entry.value(1) < 0 || entry.value(2) < 0;
    default: return false;
  }
}

// Hands out eight static buffers in turn, so a result is overwritten by the eighth call after it;
// copy it to keep it longer. The lock covers picking and filling a buffer, not the caller's
// reading of it.
const char* id_hex_name(std::int32_t id) {
  static critical_section_t section;
  static char buffers[8][64];
  static int next = 0;
  critical_section_lock_t lock(section);
  char* out = buffers[next];
  next = (next + 1) % 8;
  std::snprintf(out, 64, "0x%08x", static_cast<unsigned>(id));
  return out;
}

const char* id_display_name(std::int32_t id) {
  const std::uint32_t kind = static_cast<std::uint32_t>(id) >> 24;
  // Ids whose top byte is one of these three have their text under the low 24 bits alone:
  // 0x26000012 is looked up as 0x12. Other ids are looked up whole.
  const std::int32_t key = kind == 0x26 || kind == 0x29 || kind == 0x2a ? (id & 0xFFFFFF) : id;
  const basic_string_t<char>& text = data::text_find(1, key);
  // The pointer leads into the text table's string or into a rotating buffer, so the caller does
  // not own it and must not free it.
  return text.empty() ? id_hex_name(id) : text.data();
}

const char* equip_state_name(std::int32_t state) {
  // States 1, 19, 3 ... 9 and 21, 39, 23 ... 29 name the list items of
  // group 0, ids 0x100 to 0x108 in this order, at index 5 and 10.
  static constexpr std::int32_t kFirst[] = {1, 19, 3, 4, 5, 6, 7, 8, 9};
  switch (state) {
    case -1: return "seal";
    case 0: return "none";
    case 2: return "weapon_not_use";
    case 22: return "protect_not_use";
    default: break;
  }
  std::int32_t id = -1, index = 0;
  // State 19 is second in the list and gives id 0x101 at index 5; state 39 gives the same id at
  // index 10. No state fits two entries, so the loop needs no early exit.
  for (std::int32_t i = 0; i < 9; ++i) {
    if (state == kFirst[i]) {
      id = 0x100 + i;
      index = 5;
    } else if (state == kFirst[i] + 20) {
      id = 0x100 + i;
      index = 10;
    }
  }
  if (state == 41) {
    id = 0x10C;
    index = 0;
  }
  // The id is still -1 for a state without a list item. Such a state, like one whose text is
  // empty, ends as its own number in hexadecimal: 50 gives 0x00000032.
  if (id >= 0) {
    const basic_string_t<char>& text = data::text_list_item(0, id, index);
    if (!text.empty()) return text.data();
  }
  return id_hex_name(state);
}

}  // namespace info
}  // namespace varune
