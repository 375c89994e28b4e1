/*
 * Carries out item operations on one shared selection, which refers either to a loose copy or to a
 * slot index in a store. Calls such as select_in and find_in set the selection; the flag, reroll
 * and add calls then act on it, and a transfer leaves it on the item's new place. An index goes
 * stale when slots are erased, so removal clears the selection. Questions about room are separate
 * from the changes: can_add_selected and can_store_all return a code, with 0 for success, and
 * leave the stores as they are. The battle port, the program's random engines and the script
 * settings flag are function-local statics that last between calls.
 */
#include "data/item_calls.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "data/config_rules.h"
#include "data/dungeon_modes.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/item_lists.h"
#include "data/item_names.h"
#include "data/item_passives.h"
#include "data/script_calls.h"
#include "data/store_list.h"
#include "vlib/script_host_port.h"

namespace varune::data {

namespace detail_item_calls {

// Runs a rule over the lists of two stores.
template <class F>
auto over_two_lists(item_store_t& a, item_store_t& b, bool change, F&& f) {
  // Both lists stay open while f runs, and its result is passed out through both levels. The
  // callers here pass two different stores; can_add_selected handles the same-store case with a
  // single list.
  return with_store_list(a, change, [&](item_list_t& la) {
    return with_store_list(b, change, [&](item_list_t& lb) { return f(la, lb); });
  });
}

// Narrower than the test in static_flags, which gives bit 0x1 to type 9 as well.
bool is_gear_type(std::int32_t t) { return t == 7 || t == 8; }

// What store_all needs to recognise a worn piece again in storage, where its old position means
// nothing.
struct remembered_t {
  std::int32_t id = 0;
  std::int32_t owner = 0;
  std::int32_t level = 0;
  std::int32_t appends[2] = {0, 0};
};

// Starts true, so the first storage_settings call that finds a script state runs the query.
bool& settings_rearmed() {
  static bool armed = true;
  return armed;
}

// Null until a port is set. The pointer is not owned, so the port must outlive its registration.
battle_items_port_t*& battle_items() {
  static battle_items_port_t* port = nullptr;
  return port;
}

}  // namespace detail_item_calls

// The copy is tested first, so a selection holding one reports copy even if a store is set too. A
// store outside the game record's three counts as none.
std::int32_t item_calls_t::selection_group() {
  const item_ref_t& ref = selected_item_ref();
  if (ref.copy) return static_cast<std::int32_t>(item_group::copy);
  if (!ref.store) return static_cast<std::int32_t>(item_group::none);
  game_record_t& r = game_record();
  if (ref.store == &r.items) return static_cast<std::int32_t>(item_group::inventory);
  if (ref.store == &r.strage) return static_cast<std::int32_t>(item_group::storage);
  if (ref.store == &r.delivery) return static_cast<std::int32_t>(item_group::delivery);
  return static_cast<std::int32_t>(item_group::none);
}

void item_calls_t::clear_selection() { item_ref_t::set(selected_item_ref(), nullptr, 0); }

// Builds flags from the row alone, without an owned item. Gear also needs its passives, so a
// temporary slot is set up from the row and asked for its own set.
std::uint32_t item_calls_t::static_flags(const info::unitinf_t* row) {
  if (!row) return 0;
  std::uint32_t out = 0;
  const std::int32_t type = row->type();
  const std::uint32_t row_flags = row->u32(68);
  if (type >= 7 && type <= 9) out |= 0x1;
  if (row_flags & 0x1) out |= 0x10;
  if (row_flags & 0x4) out |= 0x20;
  if (detail_item_calls::is_gear_type(type)) {
    item_t slot;
    item_slot_view_t::init(slot, *row, 2);
    const passive_set_t own = item_passives_t::own_passive_set(slot);
    if (own.count(21)) out |= 0x100;
    if (own.count(2)) {
      // The order is the bit order, not the numeric one: index 3 (0x24000002) gives 0x200 << 3 =
      // 0x1000, while 0x24000006 at index 5 gives 0x4000 and 0x24000005 at index 6 gives 0x8000.
      static constexpr std::int32_t targets[] = {0x24000014, 0x24000001, 0x24000002, 0x24000003,
                                                 0x24000004, 0x24000006, 0x24000005};
      for (std::size_t i = 0; i < std::size(targets); ++i)
        if (passive_set_has_target(own, 2, targets[i])) out |= 0x200u << i;
    }
  }
  return out & 0xFFFFFFu;
}

std::int32_t item_calls_t::stack_init(const info::unitinf_t* row) {
  if (!row) return 1;
  const std::int32_t t = row->type();
  return (t == 6 || t == 10 || t == 11) ? row->i32(28) : 1;
}

// The type is tested before the read because bytes 24 to 27 are a limit only in rows of types 6,
// 10 and 11; type 7 keeps flag bits there. Other types and a null row give 1.
std::int32_t item_calls_t::stack_limit(const info::unitinf_t* row) {
  if (!row) return 1;
  const std::int32_t t = row->type();
  return (t == 6 || t == 10 || t == 11) ? row->i32(24) : 1;
}

bool item_calls_t::set_selected_flags(std::uint32_t flags) {
  item_ref_t& ref = selected_item_ref();
  // Opens the store for change before the slot pointer is taken, so that the pointer refers to the
  // slots being edited.
  if (ref.store && !ref.copy) item_store_t::slots_for_change(*ref.store);
  item_t* slot = selected_item(ref);
  if (!slot) return false;
  // Only worn equipment is bound: a stackable item with the bit would stack with nothing.
  if (!slot->is_equipment()) flags &= ~item_t::locked;
  if (slot->is_equipment()) {
    slot->appends[0] = 0;
    slot->appends[1] = 0;
    // Bits and values pair by index. Flags of 0x900 add appends 1 and 4, in that order. Both cells
    // were emptied first, so flags without these bits leave the item with no appends.
    static constexpr std::uint32_t bits[] = {0x100, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
    static constexpr std::int32_t values[] = {1, 3, 4, 5, 6, 7, 8, 9};
    for (std::size_t i = 0; i < std::size(bits); ++i)
      if (flags & bits[i]) item_t::add_append(*slot, values[i]);
  }
  // Protected bits keep the slot's old value whatever the caller passes; the other bits are
  // replaced, not merged.
  slot->flags = (flags & ~protected_item_flags) | (slot->flags & protected_item_flags);
  if (slot->is_equipment() && !ref.copy && ref.store == &game_record().items) touch_game_data();
  return true;
}

// The four engines are seeded once, on first use. Callers get a reference, so later rolls continue
// the same sequences instead of restarting them.
item_roll_context_t& item_calls_t::program_context() {
  static item_roll_context_t context = [] {
    item_roll_context_t c;
    seed_from_program_source(c.append);
    seed_from_program_source(c.special);
    seed_from_program_source(c.lock);
    seed_from_program_source(c.identify);
    return c;
  }();
  return context;
}

// Returns the previous port so that a caller can put it back afterwards; null removes the port.
battle_items_port_t* item_calls_t::set_battle_items_port(battle_items_port_t* port) {
  battle_items_port_t* before = detail_item_calls::battle_items();
  detail_item_calls::battle_items() = port;
  return before;
}

// The type and the floor row are checked before any field is reset, so a false result leaves the
// item's attributes as they were. After that the special append, both appends and the level are
// cleared, and the new roll starts from a plain item.
bool item_calls_t::reroll_selected_equipment(std::int32_t floor) {
  item_ref_t& ref = selected_item_ref();
  if (ref.store && !ref.copy) item_store_t::slots_for_change(*ref.store);
  item_t* slot = selected_item(ref);
  if (!slot || !detail_item_calls::is_gear_type(item_rules_t::type(*slot))) return false;
  const info::floorinf_t* row = find_floorinf(floor);
  if (!row) return false;
  slot->flags &= ~item_t::special_append;
  slot->appends[0] = 0;
  slot->appends[1] = 0;
  slot->set_level(0);
  const std::int32_t difficulty = script_variable_int("Difficulty");
  battle_items_port_t* battle = detail_item_calls::battle_items();
  // True only when a port is set and reports that it rolled; otherwise the program's engines are
  // used below.
  const bool in_battle = battle && battle->roll_with_battle_engines([&](item_roll_context_t& context) {
    item_generation_t::roll_equipment(*slot, row, context, difficulty, 0, 0);
  });
  if (!in_battle) {
    // No battle: the program's engines draw and the item is identified at
    // once, the known items left alone.
    item_generation_t::roll_attributes(*slot, row, program_context(), difficulty);
    item_generation_t::settle_identity(*slot, nullptr, 0, 0);
  }
  return true;
}

// Positions count from 1 at the front and from -1 at the back. With 5 slots, 1 gives index 0, -1
// gives 4 and -5 gives 0, while 0, 6 and -6 clear the selection and fail. The 64-bit arithmetic
// keeps extreme positions from overflowing.
bool item_calls_t::select_in(item_store_t& store, std::int32_t position) {
  const std::int64_t n = static_cast<std::int64_t>(item_store_t::slots(store).size());
  std::int64_t index = -1;
  if (position > 0) index = static_cast<std::int64_t>(position) - 1;
  if (position < 0) index = n + position;
  if (position == 0 || index < 0 || index >= n) {
    clear_selection();
    return false;
  }
  select_item(&store, static_cast<std::uint32_t>(index));
  return true;
}

// Moves the selection to the first slot in the store of the same kind as the selected item. A
// failed search drops the old selection too.
bool item_calls_t::find_in(item_store_t& store) {
  item_ref_t& ref = selected_item_ref();
  const item_t* picked = selected_item(ref);
  if (picked) {
    const item_t wanted = *picked;
    const std::vector<item_t>& slots = item_store_t::slots(store);
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (item_t::same_kind(slots[i], wanted)) {
        select_item(&store, static_cast<std::uint32_t>(i));
        return true;
      }
  }
  clear_selection();
  return false;
}

// Works in two passes, so worn equipment is used up only after the unworn slots run out. Returns
// true if at least one unit went, even when fewer than count were found.
bool item_calls_t::remove_items_by_key(std::int32_t id, std::int32_t count) {
  if (id == 0 || count <= 0) return false;
  std::vector<item_t>& slots = item_store_t::slots_for_change(game_record().items);
  std::int32_t removed = 0;
  // Takes units off slot i (erasing it with its last unit).
  auto take = [&](std::size_t i) {
    item_t& s = slots[i];
    if (!s.is_equipment()) {
      // Stops at one unit, since the last goes with its slot. Taking 3 from a stack of 5 leaves 2
      // and returns; taking 5 from a stack of 3 erases the slot and leaves 2 to find elsewhere.
      while (count > 0 && s.stack() > 1) {
        item_t::set_stack(s, s.stack() - 1);
        --count;
        ++removed;
      }
      if (count == 0) return;
    }
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
    --count;
    ++removed;
  };
  // Runs from the back because erasing slot i shifts only the slots after it, which have already
  // been visited.
  for (std::size_t i = slots.size(); i-- > 0 && count > 0;) {
    const item_t& s = slots[i];
    if (s.id != id || (s.is_equipment() && s.owner() != 0)) continue;
    take(i);
  }
  for (std::size_t i = slots.size(); i-- > 0 && count > 0;) {
    item_t& s = slots[i];
    if (s.id != id) continue;
    if (s.is_equipment() && s.owner() != 0 && !(s.flags & item_t::locked)) item_t::unequip(s);
    take(i);
  }
  clear_selection();
  return removed > 0;
}

// A selected copy that is worn gives item_nothing, and an empty selection gives 2; otherwise the
// list rules supply the code.
std::int32_t item_calls_t::can_add_selected(item_store_t& store) {
  item_ref_t& ref = selected_item_ref();
  if (ref.copy) {
    const item_t& copy = *ref.copy;
    if (copy.is_equipment() && copy.owner() != 0) return item_nothing;
    return with_store_list(store, false, [&](item_list_t& list) { return list.can_add(copy); });
  }
  if (!ref.store) return 2;
  const std::size_t index = ref.index;
  if (ref.store == &store)
    return with_store_list(
        store, false, [&](item_list_t& list) { return item_list_t::can_move(list, list, index); });
  return detail_item_calls::over_two_lists(store, *ref.store, false, [&](item_list_t& to, item_list_t& from) {
    return item_list_t::can_move(to, from, index);
  });
}

// A copy is added as a new item, while a stored item is moved out of its own store. Moving into
// the store that already holds it is refused and clears the selection.
bool item_calls_t::add_selected(item_store_t& store) {
  item_ref_t& ref = selected_item_ref();
  if (ref.copy) {
    const item_t copy = *ref.copy;
    std::vector<item_t>& slots = item_store_t::slots_for_change(store);
    item_list_t list;
    list.limit = store.is_delivery ? item_list_t::no_limit : static_cast<std::uint32_t>(store.limit);
    // The slots are moved into a working list, so the store's vector must be filled again below
    // before anything reads it.
    list.slots = std::move(slots);
    const std::size_t at = list.add(copy);
    slots = std::move(list.slots);
    select_item(&store, static_cast<std::uint32_t>(at));
    return true;
  }
  if (!ref.store || ref.store == &store || !selected_item(ref)) {
    clear_selection();
    return false;
  }
  const std::size_t index = ref.index;
  const item_move_t moved = detail_item_calls::over_two_lists(
      store, *ref.store, true, [&](item_list_t& to, item_list_t& from) { return item_list_t::move(to, from, index, false); });
  select_item(&store, static_cast<std::uint32_t>(moved.destination));
  return true;
}

// Rehearses the whole transfer on copies of both lists, because each move changes the room left
// for the next. The first item that cannot move ends the trial with its code.
std::int32_t item_calls_t::can_store_all(std::int32_t mode) {
  game_record_t& r = game_record();
  if (mode == 0 || item_store_t::slots(r.items).empty()) return 0;
  item_list_t inventory;
  inventory.limit = static_cast<std::uint32_t>(r.items.limit);
  inventory.slots = item_store_t::slots(r.items);
  item_list_t storage;
  storage.limit = static_cast<std::uint32_t>(r.strage.limit);
  storage.slots = item_store_t::slots(r.strage);
  for (std::size_t i = inventory.slots.size(); i-- > 0;) {
    // When source_kept is set, slot i still holds something and is tried again; otherwise the next
    // lower slot follows.
    while (i < inventory.slots.size()) {
      if (const std::int32_t code = item_list_t::can_move(storage, inventory, i)) return code;
      if (!item_list_t::move(storage, inventory, i, false).source_kept) break;
    }
  }
  return inventory.slots.empty() ? 0 : -1;
}

// Moves what fits and, unlike the trial in can_store_all, goes on to the next slot when one is
// blocked. The result tells whether the inventory ended up empty.
bool item_calls_t::store_all(std::int32_t mode) {
  if (mode == 0) return true;
  game_record_t& r = game_record();
  if (item_store_t::slots(r.items).empty()) return true;
  std::vector<detail_item_calls::remembered_t> remembered;
  detail_item_calls::over_two_lists(r.strage, r.items, true, [&](item_list_t& storage, item_list_t& inventory) {
    for (std::size_t i = inventory.slots.size(); i-- > 0;) {
      while (i < inventory.slots.size()) {
        if (item_list_t::can_move(storage, inventory, i) != item_ok) break;
        const item_t& s = inventory.slots[i];
        // Noted before the move, while the owner can still be read. Mode 1 leaves out pieces with
        // flag 0x40000, so those are not equipped again.
        if (s.is_equipment() && s.owner() != 0 && !(s.flags & item_t::locked) &&
            (mode != 1 || !(s.flags & 0x40000u)))
          remembered.push_back({s.id, s.owner(), s.level(), {s.appends[0], s.appends[1]}});
        if (!item_list_t::move(storage, inventory, i, false).source_kept) break;
      }
    }
    inventory.consolidate();
    storage.consolidate();
    return 0;
  });
  with_store_list(r.delivery, true, [](item_list_t& list) {
    list.consolidate();
    return 0;
  });
  // Runs after consolidation, since equip takes a position that must be final by then.
  with_store_list(r.strage, true, [&](item_list_t& storage) {
    for (const auto& m : remembered)
      for (std::size_t i = 0; i < storage.slots.size(); ++i) {
        const item_t& s = storage.slots[i];
        // Requiring no owner lets two identical remembered pieces go to two different slots once
        // the first is worn.
        if (s.id == m.id && s.is_equipment() && s.owner() == 0 && s.level() == m.level &&
            s.appends[0] == m.appends[0] && s.appends[1] == m.appends[1]) {
          storage.equip(i, m.owner, false, nullptr);
          break;
        }
      }
    return 0;
  });
  return item_store_t::slots(r.items).empty();
}

// Uses the first inventory piece of this type worn by the unit, and gives an empty string if there
// is none. With details, level 3 and parts A and B append "+3 A,B" to the name; level 0 is not
// shown.
string_t item_calls_t::equip_name(std::int32_t unit, std::int32_t type, bool short_form, bool details) {
  const std::vector<item_t>& slots = item_store_t::slots(game_record().items);
  for (const item_t& s : slots) {
    if (!s.is_equipment() || s.owner() != unit || !s.info || s.info->type() != type) continue;
    item_name_params_t params;
    params.first_index_7 = short_form ? 3 : 5;
    params.first_index_8 = short_form ? 8 : 10;
    std::string text(format_item_name(s, params).view());
    if (details) {
      std::vector<std::string> parts;
      if (detail_item_calls::is_gear_type(type) && s.level() != 0) {
        char level[16];
        std::snprintf(level, sizeof level, "%+d", s.level());
        text += level;
      }
      const std::int32_t index = type == 7 ? 3 : 8;
      const auto add = [&](std::int32_t id) {
        if (const string_t& t = text_list_item(0, id, index); id != 0 && !t.empty()) parts.emplace_back(t.view());
      };
      for (int c = 0; c < item_rules_t::usable_cells(s); ++c) add(append_text_id(s.appends[c]));
      if (s.flags & item_t::special_append) add(append_text_id(19));
      for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " " : ",") + parts[i];
    }
    return string_t(text);
  }
  return string_t();
}

// The count is shown only for stackable items whose stack is not 1: a stack of 12 ends in " x12"
// inside the tags.
string_t item_calls_t::format_item_name_count(const item_t& slot) {
  std::string text(format_item_name(slot, long_name_params()).view());
  if (!slot.is_equipment() && slot.stack() != 1) text += " x" + std::to_string(slot.stack());
  return string_t("[ffff40]" + text + "[]");
}

// Without a script state the flag stays armed, so a later call can still run the query. If the
// results are too few or not numeric, the cache keeps its earlier content.
const std::optional<std::array<std::int32_t, 3>>& item_calls_t::storage_settings() {
  auto& cache = data::storage_settings();
  lua_State* state = script_host::state();
  if (detail_item_calls::settings_rearmed() && state) {
    // Cleared before the call, so a failed query is not repeated until rearm_storage_settings
    // runs.
    detail_item_calls::settings_rearmed() = false;
    call_view_t view = get_storage_settings(state);
    if (view.ok() && view.results() >= 3) {
      const int base = view.base();
      if (lua_isnumber(state, base + 1) && lua_isnumber(state, base + 2) && lua_isnumber(state, base + 3)) {
        cache = std::array<std::int32_t, 3>{static_cast<std::int32_t>(lua_tointeger(state, base + 1)),
                                            static_cast<std::int32_t>(lua_tointeger(state, base + 2)),
                                            static_cast<std::int32_t>(lua_tointeger(state, base + 3))};
      }
    }
  }
  return cache;
}

// The cached values stay in use until a new query succeeds.
void item_calls_t::rearm_storage_settings() { detail_item_calls::settings_rearmed() = true; }

}  // namespace varune::data
