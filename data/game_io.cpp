/*
 * Answers the menus' questions about the game record and carries out their item actions. The data
 * half works on item stores and stat sums for both sides; the camp half adds points, skills, using
 * and equipping. Actions check little more than the index before they change a list, so a menu
 * should put the matching can_ question first, where rules such as locks are applied. Stat reports
 * take base stats and rule bonus from virtual calls, add the worn items and truncate the sum. Two
 * function-local statics keep the registered caption port and battle factory, which are read again
 * at each use.
 */
#include "data/game_io.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "data/companion_stats.h"
#include "data/config_rules.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/item_lists.h"
#include "data/item_names.h"
#include "data/passive_sets.h"
#include "data/store_list.h"

namespace varune::data {

namespace detail_game_io {

// Keys handed to config_int, not the limits themselves: level_record, can_refine and refine look
// the real limits up through them.
constexpr std::int32_t level_cap_config = 6;
constexpr std::int32_t refine_limit_config = 10;

// The sign is tested before the cast, because a negative index turned into size_t would become a
// huge number.
bool valid_index(const std::vector<item_t>& slots, std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < slots.size();
}

std::int32_t type_of(const item_t& slot) { return item_rules_t::type(slot); }
// The range is tied to stats_record_t::equipment, which is indexed by type minus 7; a wider range
// here needs a longer array there.
bool is_equipment_type(std::int32_t t) { return t >= 7 && t <= 9; }

// Cuts toward zero, so 12.9 gives 12 and -0.5 gives 0.
std::int32_t truncate(double v) { return static_cast<std::int32_t>(std::trunc(v)); }

}  // namespace detail_game_io

// The current character is the first entry of the ivalue list; an empty list gives 0.
std::int32_t io_t::current_character() {
  const auto& v = ivalue_values();
  return v.empty() ? 0 : v.front();
}

io_t::level_record_t io_t::level_record() {
  level_record_t r;
  const pc_record_t& pc = pc_section();
  r.character = current_character();
  r.level = pc.level;
  r.master_level = pc.master_level;
  // At the level cap both experience and to_next keep their zero defaults, and no threshold is
  // looked up for a level past the cap.
  if (pc.level < config_int(detail_game_io::level_cap_config, 1)) {
    r.experience = pc.experience;
    // The subtraction runs in 64 bits and is then held to at least 1: a threshold of 500 with 520
    // experience gives to_next 1, not -20.
    const std::int64_t left = static_cast<std::int64_t>(info::levelinf_threshold(pc.level + 1)) - pc.experience;
    r.to_next = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 1, INT32_MAX));
  }
  return r;
}

// Computes the totals with what the character wears now, then repeats the sum with the candidate
// for the differences. The rule bonus is worked out once from the base stats and used in both
// sums, so a candidate does not alter it.
io_t::stats_record_t io_t::stats_with_equipment(std::int32_t character, const item_t* candidate, bool replace,
                                                std::uint32_t colour) {
  using detail_game_io::truncate;
  stats_record_t r;
  const stats4_t base = base_stats_of(character);
  const stats4_t bonus = rule_bonus(character, base);
  item_store_t& inventory = game_record().items;
  double worn[4];
  equipped_item_values(worn, base.data(), inventory, character, nullptr, false);
  for (int i = 0; i < 4; ++i) r.total[i] = truncate(base[i] + bonus[i] + worn[i]);
  if (candidate) {
    double with[4];
    equipped_item_values(with, base.data(), inventory, character, candidate, replace);
    // Both sums are truncated before they are subtracted, so the difference matches the whole
    // numbers shown: going from 10.6 to 11.2 reports 1, although the gain is 0.6.
    for (int i = 0; i < 4; ++i) r.difference[i] = truncate(base[i] + bonus[i] + with[i]) - r.total[i];
  }
  // The coloured level is only for a candidate that is equipment and would replace. Clearing
  // colour here also protects the loop below, which reads candidate only when colour is not 0.
  if (!candidate || !replace || !candidate->is_equipment()) colour = 0;
  for (const item_t& slot : item_store_t::slots(inventory)) {
    if (slot.id == 0 || !slot.is_equipment() || slot.owner() != character) continue;
    const std::int32_t t = detail_game_io::type_of(slot);
    if (!detail_game_io::is_equipment_type(t)) continue;
    std::string text(format_item_name(slot, short_name_params()).view());
    if (colour != 0 && candidate->id == slot.id) {
      char tail[48];
      // Colour 0xFF8000 with a candidate of level 3 appends " [ff8000]+3[]" to the name. The
      // longest result is 22 characters, well within the buffer.
      std::snprintf(tail, sizeof tail, " [%02x%02x%02x]%+d[]", (colour >> 16) & 0xFF, (colour >> 8) & 0xFF,
                    colour & 0xFF, candidate->level());
      text += tail;
    }
    r.equipment[t - 7] = string_t(text);
  }
  return r;
}

io_t::stats_record_t io_t::stats_with_equipment(const item_t* candidate, bool replace, std::uint32_t colour) {
  return stats_with_equipment(current_character(), candidate, replace, colour);
}

// Equipment that still has an owner is refused before the list is asked; only then does the list
// decide whether the item can be added.
bool io_t::can_take(const item_t& item) {
  if (item.is_equipment() && item.owner() != 0) return false;
  return with_store_list(game_record().items, false,
                                   [&](item_list_t& list) { return list.can_add(item) == item_ok; });
}

// Unlike can_take this does not look at the owner; it reports only whether the list found a
// position for the item.
io_t::result_id io_t::take(const item_t& item) {
  const std::size_t at =
      with_store_list(game_record().items, true, [&](item_list_t& list) { return list.add(item); });
  return at == item_list_t::npos ? refused : close;
}

bool io_t::can_remove(item_store_t& store, std::int32_t index) {
  const auto& slots = item_store_t::slots(store);
  if (!detail_game_io::valid_index(slots, index)) return false;
  return !item_rules_t::locked_and_worn(slots[static_cast<std::size_t>(index)]);
}

// Takes units off a stack one by one, and the slot itself goes with the last one. Asking 5 from a
// stack of 3 gives count 3, and equipment gives 1 whatever was asked. A count of zero or less
// changes nothing and answers close with 0. The lock is tested in can_remove, not here.
io_t::count_result_t io_t::remove(item_store_t& store, std::int32_t index, std::int32_t count) {
  if (!detail_game_io::valid_index(item_store_t::slots(store), index)) return {refused, 0};
  auto& slots = item_store_t::slots_for_change(store);
  const auto at = static_cast<std::size_t>(index);
  std::int32_t removed = 0;
  while (removed < count) {
    item_t& slot = slots[at];
    if (!slot.is_equipment() && slot.stack() > 1) {
      item_t::set_stack(slot, slot.stack() - 1);
      ++removed;
      continue;
    }
    if (!(slot.flags & item_t::locked)) item_t::unequip(slot);
    // Erasing ends the slot reference and moves the later items down by one, so the loop must stop
    // here; another round would take from the item that followed.
    slots.erase(slots.begin() + index);
    ++removed;
    break;
  }
  return {close, removed};
}

// Only types 7 to 9 qualify, and there must be room in the direction asked: lowering needs a level
// above -limit, raising one below limit.
bool io_t::can_refine(item_store_t& store, std::int32_t index, std::int32_t change) {
  const auto& slots = item_store_t::slots(store);
  if (!detail_game_io::valid_index(slots, index)) return false;
  const item_t& slot = slots[static_cast<std::size_t>(index)];
  if (slot.id == 0 || !detail_game_io::is_equipment_type(detail_game_io::type_of(slot))) return false;
  const std::int32_t limit = config_int(detail_game_io::refine_limit_config, 99);
  const std::int32_t value = slot.is_equipment() ? slot.level() : 0;
  return change < 0 ? value > -limit : value < limit;
}

// Moves the level by change, held between -limit and limit, and reports the change really made.
// With a limit of 99, level 95 and change 10 give level 99 and count 4. A level already at the
// limit answers close with 0, while a change of zero is refused.
io_t::count_result_t io_t::refine(item_store_t& store, std::int32_t index, std::int32_t change) {
  if (change == 0) return {refused, 0};
  auto& slots = item_store_t::slots_for_change(store);
  if (!detail_game_io::valid_index(slots, index)) return {close, 0};
  item_t& slot = slots[static_cast<std::size_t>(index)];
  const std::int32_t limit = config_int(detail_game_io::refine_limit_config, 99);
  const std::int32_t old = slot.level();
  if (change < 0 ? !(old > -limit) : !(old < limit)) return {close, 0};
  // The sum is made in 64 bits so that a very large change cannot overflow before the clamp.
  const std::int64_t wanted = static_cast<std::int64_t>(old) + change;
  const auto now = static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, -limit, limit));
  slot.set_level(now);
  return {close, now - old};
}

bool io_t::can_transfer(item_store_t& target, item_store_t& source, std::int32_t index) {
  // One store is opened once and stands on both sides of the question, so the list is not opened a
  // second time inside its own callback.
  if (&target == &source) {
    return with_store_list(target, false, [&](item_list_t& list) {
      return item_list_t::can_move(list, list, static_cast<std::size_t>(index)) == item_ok;
    });
  }
  return with_store_list(target, false, [&](item_list_t& to) {
    return with_store_list(source, false, [&](item_list_t& from) {
      return item_list_t::can_move(to, from, static_cast<std::size_t>(index)) == item_ok;
    });
  });
}

// Index and distinct stores are the only checks. What move reports is dropped and the answer is
// rebuild either way, so can_transfer has to be asked beforehand.
io_t::result_id io_t::transfer(item_store_t& target, item_store_t& source, std::int32_t index, bool all) {
  if (!detail_game_io::valid_index(item_store_t::slots(source), index) || &target == &source) return refused;
  with_store_list(target, true, [&](item_list_t& to) {
    return with_store_list(source, true, [&](item_list_t& from) {
      return item_list_t::move(to, from, static_cast<std::size_t>(index), all);
    });
  });
  return rebuild;
}

bool io_t::can_equip(std::int32_t index, bool accept_locked) {
  const std::int32_t who = current_character();
  const std::int32_t check = with_store_list(game_record().items, false, [&](item_list_t& list) {
    // A negative index must be caught before the cast to size_t. The cast of item_outside gives
    // both returns of the lambda the same type, which its deduced return type requires.
    if (index < 0) return static_cast<std::int32_t>(item_outside);
    return list.can_equip(static_cast<std::size_t>(index), static_cast<std::size_t>(index), who);
  });
  return check == item_ok || (check == item_locked_in_way && accept_locked);
}

bool io_t::can_equip2(std::int32_t index, bool accept_locked) { return can_equip(index, accept_locked); }

bool io_t::can_unequip(std::int32_t index, bool accept_locked) {
  const std::int32_t check = with_store_list(game_record().items, false, [&](item_list_t& list) {
    if (index < 0) return static_cast<std::int32_t>(item_outside);
    return list.can_unequip(static_cast<std::size_t>(index));
  });
  return check == item_ok || (check == item_locked_in_way && accept_locked);
}

// Growth is computed at the player's level for whichever unit is asked; a unit without a table row
// keeps four zeros.
io_t::stats4_t camp_base_stats_of(std::int32_t unit) {
  io_t::stats4_t out{0, 0, 0, 0};
  if (const info::unitinf_t* row = info::unit_table().find(unit)) {
    unit_growth_value(out.data(), pc_section().level, false, false, false, *row);
  }
  return out;
}

// The current character's passives come from the player's set and, when a status exists, from its
// own passives too; another unit has only the set kept for it. Each row is then added to the
// result with its count, against the unchanged base.
io_t::stats4_t camp_rule_bonus(std::int32_t unit, const io_t::stats4_t& base) {
  io_t::stats4_t out{0, 0, 0, 0};
  const auto& vars = ivalue_values();
  const std::int32_t current = vars.empty() ? 0 : vars.front();
  passive_counts_t rows;
  if (unit == current) {
    const passive_set_ptr set = player_passive_set();
    const status_t* status = game_record().status.get();
    rows = collect_passives(1, *set, status ? &status_store_t::body(*game_record().status).passives : nullptr,
                            nullptr);
  } else {
    rows = collect_passives(1, *passive_set_of(unit), nullptr, nullptr);
  }
  for (const auto& [row, count] : rows) add_stat_passive(out, base, *row, static_cast<unsigned int>(count));
  return out;
}

}  // namespace varune::data

namespace varune::camp {

namespace detail_game_io {

// A reference to the pointer is returned, so the same accessor serves for reading and for
// registering. The static starts as null, meaning no port.
caption_port_t*& caption_port() {
  static caption_port_t* port = nullptr;
  return port;
}
battle_io_factory_t& battle_factory() {
  static battle_io_factory_t factory;
  return factory;
}

// Only the low four bits count, so a byte of 0x2E gives 14. An id without a row gives -1, which no
// masked value can equal.
std::int32_t skill_class_of(const data::item_t& slot) {
  const info::skillinf_t* row = info::skill_table().find(slot.id);
  return row ? (row->skill_class().c0 & 0x0F) : -1;
}
std::int32_t subkind_of(const data::item_t& slot) { return slot.info ? slot.info->i32(32) : 0; }

}  // namespace detail_game_io

// Current and maximum are the same value, so the camp shows full points; a negative stored value
// is shown as 0.
io_t::hit_points_t camp_io_t::hit_points() {
  const data::status_t& status = data::status_store_t::body(data::status_store());
  const double v = status.hit_points < 0 ? 0.0 : status.hit_points;
  return {v, v};
}

io_t::gauge_t camp_io_t::skill_gauge() {
  const data::status_t& status = data::status_store_t::body(data::status_store());
  // The top is raised to 0 first, then the stored value is held between 0 and it: 120 with a top
  // of 100 gives 100 for both fields.
  const std::int32_t top = std::max(data::get_ivalue(14), 0);
  const std::int32_t v = std::max(std::min(status.second, top), 0);
  return {v, v};
}

bool camp_io_t::show_caption(const basic_string_t<char>& text, std::shared_ptr<void> holder, bool reset) {
  caption_port_t* port = detail_game_io::caption_port();
  return port && port->show(text, std::move(holder), reset);
}

io_t::skill_list_t camp_io_t::skill_list() {
  return info::master_entries_at(current_character(), data::pc_section().master_level, 0);
}

basic_string_t<char> camp_io_t::skill_name(std::int32_t skill, const info::skillinf_t*) {
  return data::text_list_item(1, skill, 1);
}

// An empty slot and equipment are ruled out first. Then subkind 3 needs skill class 15, subkind 4
// takes 14 or 15, and subkind 2 needs no class.
bool camp_io_t::can_use(std::int32_t index) {
  auto& slots = data::item_store_t::slots_for_change(data::game_record().items);
  if (!data::detail_game_io::valid_index(slots, index)) return false;
  const data::item_t& slot = slots[static_cast<std::size_t>(index)];
  if (slot.id == 0 || slot.is_equipment()) return false;
  switch (detail_game_io::subkind_of(slot)) {
    case 2:
      return true;
    case 3:
      return detail_game_io::skill_class_of(slot) == 15;
    case 4: {
      const std::int32_t c = detail_game_io::skill_class_of(slot);
      return c == 14 || c == 15;
    }
    default:
      return false;
  }
}

// Spends one of the item and does nothing else here: first and second must both be given, but
// their contents are not read. While the stack lasts the answer is rebuild; when the last one goes
// the slot is erased and the answer is to_command.
io_t::result_id camp_io_t::use(std::int32_t index, input_t&, const data::item_t* first, const data::item_t* second) {
  auto& slots = data::item_store_t::slots(data::game_record().items);
  if (!data::detail_game_io::valid_index(slots, index)) return refused;
  const data::item_t& slot = slots[static_cast<std::size_t>(index)];
  if (slot.id == 0 || slot.is_equipment() || !first || !second) return refused;
  const std::int32_t subkind = detail_game_io::subkind_of(slot);
  if (subkind != 3 && subkind != 4) return refused;
  const std::int32_t c = detail_game_io::skill_class_of(slot);
  if (c != 15 && !(c == 14 && subkind == 4)) return refused;
  auto& change = data::item_store_t::slots_for_change(data::game_record().items);
  data::item_t& used = change[static_cast<std::size_t>(index)];
  if (used.stack() > 1) {
    data::item_t::set_stack(used, used.stack() - 1);
    return rebuild;
  }
  change.erase(change.begin() + index);
  return to_command;
}

io_t::result_id camp_io_t::equip(std::int32_t index, input_t&) {
  if (!data::detail_game_io::valid_index(data::item_store_t::slots(data::game_record().items), index)) return refused;
  const std::int32_t who = current_character();
  const bool reveal = in_dungeon();
  data::with_store_list(data::game_record().items, true, [&](data::item_list_t& list) {
    return list.equip(static_cast<std::size_t>(index), who, reveal,
                      [this](const data::item_t&, std::int32_t) { return resists_lock(); });
  });
  return close;
}

// Works on any valid index without asking about a lock; that question belongs to can_unequip. The
// index is checked on the read-only path before the list is opened for change.
io_t::result_id camp_io_t::unequip(std::int32_t index) {
  auto& slots = data::item_store_t::slots(data::game_record().items);
  if (!data::detail_game_io::valid_index(slots, index)) return refused;
  auto& change = data::item_store_t::slots_for_change(data::game_record().items);
  data::item_t::unequip(change[static_cast<std::size_t>(index)]);
  return close;
}

caption_port_t* set_caption_port(caption_port_t* port) {
  caption_port_t* old = detail_game_io::caption_port();
  detail_game_io::caption_port() = port;
  return old;
}

battle_io_factory_t set_battle_io_factory(battle_io_factory_t factory) {
  // The old factory is moved out first and the new one assigned at once, so the moved-from
  // function is never left in place.
  battle_io_factory_t old = std::move(detail_game_io::battle_factory());
  detail_game_io::battle_factory() = std::move(factory);
  return old;
}

// The factory is asked anew at each call. An unset factory and one that answers null both lead to
// a new camp_io_t.
std::shared_ptr<io_t> make_camp_io() {
  if (const auto& factory = detail_game_io::battle_factory()) {
    if (auto io = factory()) return io;
  }
  return std::make_shared<camp_io_t>();
}

}  // namespace varune::camp
