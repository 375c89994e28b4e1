/*
 * Keeps the rules of item lists: what stacks, what fits, who may wear what, and how units pass
 * between lists. The can_ methods answer without changing the lists they are given, while add,
 * equip and move rely on the caller having asked them first. An item both locked and worn blocks
 * its own removal and unequipping, and a replacement of its type on the same unit. move carries
 * single units through remove_one and add, and move_all repeats it over a whole list. Slots are
 * addressed by index, and erasing one shifts those behind it down.
 */
#include "data/item_lists.h"

#include <set>

#include "data/game_record.h"

namespace varune::data {

namespace detail_item_lists {

// can_add refuses a slot whose row type disagrees with its form: equipment needs types 7 to 9, a
// stackable item 6, 10 or 11.
bool is_equipment_type(std::int32_t t) { return t == 7 || t == 8 || t == 9; }
bool is_stack_type(std::int32_t t) { return t == 6 || t == 10 || t == 11; }

// A slot stacks with same-kind slots when it is identified, no equipment
// and not empty.
bool stacks(const item_t& item) {
  return item.id != 0 && !item.is_equipment() && item_t::is_identified(item);
}

}  // namespace detail_item_lists

// Without a row these answer 0, so such a slot has no row flags and one usable cell.
std::uint32_t item_rules_t::row_flags(const item_t& slot) { return slot.info ? slot.info->u32(68) : 0; }
std::int32_t item_rules_t::type(const item_t& slot) { return slot.info ? slot.info->type() : 0; }
std::int32_t item_rules_t::parameter(const item_t& slot) { return slot.info ? slot.info->i32(24) : 0; }

// A value in the second cell of a one-append kind is ignored by has_append and append_count.
int item_rules_t::usable_cells(const item_t& slot) { return (row_flags(slot) & item_two_appends) ? 2 : 1; }

bool item_t::has_append(const item_t& slot, std::int32_t v) {
  if (!slot.is_equipment()) return false;
  for (int i = 0; i < item_rules_t::usable_cells(slot); ++i)
    if (slot.appends[i] == v) return true;
  return false;
}

int item_t::append_count(const item_t& slot) {
  if (!slot.is_equipment()) return 0;
  int n = 0;
  for (int i = 0; i < item_rules_t::usable_cells(slot); ++i)
    if (slot.appends[i] > 0) ++n;
  return n;
}

int item_t::append_count_with_special(const item_t& slot) {
  if (!slot.is_equipment()) return 0;
  return item_t::append_count(slot) + ((slot.flags & item_t::special_append) ? 1 : 0);
}

// At least 1, so a row with 0 or less here still allows single units.
std::int32_t item_rules_t::stack_limit(const item_t& slot) {
  if (!slot.info) return 1;
  const std::int32_t p = slot.info->i32(24);
  return p < 1 ? 1 : p;
}

// The lock binds only while someone wears the item; a locked item without an owner can be moved
// and equipped. Testing for equipment comes first because a stack count sits in the owner's field.
bool item_rules_t::locked_and_worn(const item_t& slot) {
  return slot.is_equipment() && (slot.flags & item_t::locked) && slot.owner() != 0;
}

// item_ok has to be 0, since can_equip and can_move treat a nonzero code as a refusal. An item_ok
// from here also promises that the slot is equipment with a row, which can_equip relies on when it
// reads the type.
std::int32_t item_t::check_equip_kind(const item_t& slot, std::int32_t unit) {
  if (unit == 0) return item_no_unit;
  if (slot.id == 0 || !slot.info || !slot.is_equipment()) return item_nothing;
  switch (slot.info->type()) {
    case 7: {
      const info::unitinf_t* holder = info::unit_table().find(unit);
      if (!holder) return item_no_unit;
      // The unit's mask and the item's must share a bit: 6 and 4 do, 6 and 1 do not. Types 8 and 9
      // take any nonzero unit without looking it up.
      return (holder->u32(20) & static_cast<std::uint32_t>(slot.info->i32(24))) ? item_ok : item_not_equipment;
    }
    case 8:
    case 9:
      return item_ok;
    default:
      return item_not_equipment;
  }
}

// Does not look at the lock; callers check that themselves.
void item_t::unequip(item_t& slot) {
  if (slot.is_equipment() && slot.owner() != 0) {
    slot.set_owner(0);
    touch_game_data();
  }
}

std::int32_t item_list_t::can_add(const item_t& item) const {
  using namespace detail_item_lists;
  if (item.id == 0) return item_nothing;
  if (item.info) {
    if (item.id != item.info->id()) return item_nothing;
    const std::int32_t t = item.info->type();
    if (item.is_equipment() ? !is_equipment_type(t) : !is_stack_type(t)) return item_nothing;
  }
  if (!item.is_equipment() && item.stack() <= 0) return item_nothing;
  // A free slot is enough whatever the stack size, because add puts all that is left over into one
  // new slot.
  if (slots.size() < limit) return item_ok;
  if (!stacks(item)) return item_full;
  std::int64_t remaining = item.stack();
  const std::int64_t most = item_rules_t::stack_limit(item);
  // Adds up the room in matching stacks. With a limit of 99, stacks of 95 and 98 take 5 more units
  // (4 and 1), but 6 answer item_full. The 64-bit sums keep the subtraction from overflowing.
  for (const item_t& s : slots) {
    if (!item_t::same_kind(s, item)) continue;
    const std::int64_t room = s.is_equipment() ? 1 : most - s.stack();
    if (room > 0) remaining -= std::min(room, remaining);
    if (remaining == 0) return item_ok;
  }
  return item_full;
}

// Does not test the list limit, so can_add must have agreed. Returns the slot that took the last
// unit: 5 units onto stacks of 95 and 98 with a limit of 99 return the second one.
std::size_t item_list_t::add(const item_t& item) {
  std::int32_t remaining = item.stack();
  if (detail_item_lists::stacks(item)) {
    const std::int32_t most = item_rules_t::stack_limit(item);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      item_t& s = slots[i];
      if (!item_t::same_kind(s, item)) continue;
      const std::int64_t room = static_cast<std::int64_t>(most) - s.stack();
      if (room <= 0) continue;
      const std::int32_t put = static_cast<std::int32_t>(std::min<std::int64_t>(room, remaining));
      item_t::set_stack(s, s.stack() + put);
      remaining -= put;
      if (remaining == 0) return i;
    }
  }
  item_t fresh;
  fresh.id = item.id;
  fresh.info = item.info;
  fresh.flags = item.flags;
  // Equipment copies owner, level and appends, other items stack and rot. The split matters
  // because owner and stack share a field.
  if (item.is_equipment()) {
    fresh.set_owner(item.owner());
    fresh.set_level(item.level());
    fresh.appends[0] = item.appends[0];
    fresh.appends[1] = item.appends[1];
  } else {
    item_t::set_stack(fresh, remaining);
    fresh.set_rot(item.rot());
  }
  slots.push_back(fresh);
  return slots.size() - 1;
}

// True means the slot is still there with fewer units; false means it was erased or the index was
// outside. After an erase, indexes behind it are one too high.
bool item_list_t::remove_one(std::size_t slot, bool all) {
  if (slot >= slots.size()) return false;
  item_t& s = slots[slot];
  if (!all && !s.is_equipment() && s.stack() > 1) {
    item_t::set_stack(s, s.stack() - 1);
    return true;
  }
  if (s.is_equipment() && s.owner() != 0 && !(s.flags & item_t::locked)) item_t::unequip(s);
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(slot));
  return false;
}

std::int32_t item_list_t::can_remove(std::size_t slot) const {
  if (slot >= slots.size()) return item_outside;
  return item_rules_t::locked_and_worn(slots[slot]) ? item_locked_in_way : item_ok;
}

std::int32_t item_list_t::can_unequip(std::size_t slot) const {
  if (slot >= slots.size()) return item_outside;
  if (!slots[slot].is_equipment()) return item_not_equipment;
  return item_rules_t::locked_and_worn(slots[slot]) ? item_locked_in_way : item_ok;
}

// Only a locked item of the same type on this unit stands in the way; an unlocked one is taken off
// by equip. The slot `except` is left out of that search.
std::int32_t item_list_t::can_equip(std::size_t slot, std::size_t except, std::int32_t unit) const {
  if (slot >= slots.size()) return item_outside;
  const item_t& s = slots[slot];
  if (const std::int32_t kind = item_t::check_equip_kind(s, unit)) return kind;
  if (item_rules_t::locked_and_worn(s)) return item_locked_in_way;
  const std::int32_t t = s.info->type();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i == slot || i == except) continue;
    const item_t& o = slots[i];
    if (o.info && o.info->type() == t && item_rules_t::locked_and_worn(o) && o.owner() == unit)
      return item_locked_in_way;
  }
  return item_ok;
}

// item_nothing comes back both when nothing was done and when the item was put on without a lock
// taking hold. Unit 0 takes the item off.
std::int32_t item_list_t::equip(std::size_t slot, std::int32_t unit, bool reveal, const lock_handler_t& lock_handler) {
  if (slot >= slots.size()) return item_outside;
  item_t& s = slots[slot];
  const std::int32_t holder = s.is_equipment() ? s.owner() : 0;
  if (holder == unit) return item_nothing;
  // The owner shares its field with the stack: a stackable item is never worn.
  if (!s.is_equipment()) return item_nothing;
  const std::int32_t t = item_rules_t::type(s);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    item_t& o = slots[i];
    // A locked item is passed over and stays worn, which is why can_equip has to be asked
    // beforehand.
    if (unit == 0 || i == slot || !o.is_equipment() || o.owner() != unit || (o.flags & item_t::locked)) continue;
    if (item_rules_t::type(o) != t) continue;
    o.set_owner(0);
    touch_game_data();
  }
  s.set_owner(unit);
  // Without reveal the lock is dropped and the identity bits stay as they are.
  if (!reveal) {
    s.flags &= ~item_t::locked;
    touch_game_data();
    return item_nothing;
  }
  if (s.id != 0) s.flags = (s.flags | item_t::identified) & ~item_t::unidentified;
  // The lock is set before the handler is asked, so the handler sees a locked item. Answering true
  // lifts it again. The handler must not add or erase slots, because s refers into the vector and
  // is written afterwards.
  if ((item_rules_t::row_flags(s) & item_locking_kind) || (s.flags & item_t::locked)) {
    s.flags |= item_t::locked;
    touch_game_data();
    if (!lock_handler || !lock_handler(s, unit)) return item_locked_on_unit;
    s.flags &= ~item_t::locked;
    touch_game_data();
    return item_nothing;
  }
  s.flags &= ~item_t::locked;
  touch_game_data();
  return item_nothing;
}

std::size_t item_list_t::find_equipped(std::int32_t unit) const { return find_equipped_of(unit, 0); }

std::size_t item_list_t::find_equipped_of(std::int32_t unit, std::int32_t which) const {
  // Unit 0 is refused, as it would otherwise match every unworn item. `which` 0 to 2 stands for
  // types 7 to 9.
  if (unit == 0 || which < 0 || which > 2) return end();
  const std::int32_t t = 7 + which;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const item_t& s = slots[i];
    if (s.info && s.info->type() == t && s.is_equipment() && s.owner() == unit) return i;
  }
  return end();
}

// Fills earlier stacks from the last matching one, a unit at a time, starting over after each
// unit. With a limit of 10, stacks 7, 5, 4 become 10, 5, 1 and then 10, 6. An id with no partner
// left goes into `finished`, so later passes do not search for it again.
void item_list_t::consolidate() {
  std::set<std::int32_t> finished;
  std::size_t p = 0;
  while (p < slots.size()) {
    item_t& a = slots[p];
    const bool skip = !a.info || a.is_equipment() || a.id == 0 || !item_t::is_identified(a) ||
                      item_rules_t::locked_and_worn(a) || a.stack() >= a.info->i32(24) || finished.count(a.id);
    if (skip) {
      ++p;
      continue;
    }
    std::size_t q = slots.size();
    for (std::size_t j = slots.size() - 1; j > p; --j)
      if (item_t::same_kind(slots[j], a) && !item_rules_t::locked_and_worn(slots[j])) {
        q = j;
        break;
      }
    if (q == slots.size()) {
      finished.insert(a.id);
      ++p;
      continue;
    }
    item_t::set_stack(a, a.stack() + 1);
    if (slots[q].stack() > 1)
      item_t::set_stack(slots[q], slots[q].stack() - 1);
    else
      slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(q));
    p = 0;
  }
}

// Equipment must match the level exactly; for other kinds level and unit are ignored.
std::size_t item_list_t::find_for_use(std::int32_t id, std::int32_t level, std::int32_t unit) const {
  if (id == 0) return end();
  const info::unitinf_t* row = info::unit_table().find(id);
  if (row && detail_item_lists::is_equipment_type(row->type())) {
    std::size_t best[3] = {end(), end(), end()};  // unworn, worn by another, worn by unit
    std::int64_t score[3] = {0, 0, 0};
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const item_t& s = slots[i];
      if (s.id != id || !item_t::is_identified(s) || s.level() != level) continue;
      // As the levels are equal, the appends make the difference: at level 5, two appends and the
      // special one score 8, a single append 6. Ties keep the earlier slot.
      std::int64_t sc = s.level();
      for (int c = 0; c < 2; ++c)
        if (s.appends[c] > 0) ++sc;
      if (s.flags & item_t::special_append) ++sc;
      const int k = s.owner() == 0 ? 0 : (s.owner() != unit ? 1 : 2);
      if (best[k] == end() || sc > score[k]) {
        best[k] = i;
        score[k] = sc;
      }
    }
    // An unworn item is preferred, then one worn by another unit, and last the one `unit` wears
    // itself.
    for (const std::size_t b : best)
      if (b != end()) return b;
    return end();
  }
  // Takes the smallest stack, so that partial stacks are used up first; ties keep the earlier
  // slot.
  std::size_t best = end();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const item_t& s = slots[i];
    if (s.id != id || !item_t::is_identified(s)) continue;
    if (best == end() || s.stack() < slots[best].stack()) best = i;
  }
  return best;
}

std::int32_t item_list_t::can_move(const item_list_t& destination, const item_list_t& source, std::size_t slot) {
  if (&destination == &source) return item_same_list;
  if (slot >= source.slots.size()) return item_outside;
  const item_t& s = source.slots[slot];
  if (s.is_equipment())
    if (const std::int32_t c = source.can_unequip(slot)) return c;
  if (const std::int32_t c = source.can_remove(slot)) return c;
  // Asks for a single unit, so item_ok for a stack of 40 promises room for one, not for all 40.
  item_t one = s;
  if (!one.is_equipment() && one.stack() > 1) item_t::set_stack(one, 1);
  return destination.can_add(one);
}

// Expects can_move to have agreed; the lock is not checked here. `moving` is a copy because s is
// gone once remove_one erases the slot.
item_move_t item_list_t::move(item_list_t& destination, item_list_t& source, std::size_t slot, bool all) {
  item_move_t out;
  if (slot >= source.slots.size()) return out;
  item_t& s = source.slots[slot];
  item_t moving = s;
  if (moving.is_equipment()) {
    if (s.owner() != 0) item_t::unequip(s);
    moving.set_owner(0);
  } else {
    item_t::set_stack(moving, std::min(s.stack(), 1));
  }
  for (;;) {
    out.source_kept = source.remove_one(slot, false);
    out.destination = destination.add(moving);
    // The first unit moves unasked; with `all`, further ones follow until the source slot is gone
    // or the destination refuses.
    if (!out.source_kept || !all || destination.can_add(moving) != item_ok) break;
  }
  return out;
}

// `count` grows by one for each slot that gave something, not for each unit, and is not reset
// here.
bool item_list_t::move_all(item_list_t& destination, item_list_t& source, std::int32_t& count) {
  std::size_t i = 0;
  while (i < source.slots.size()) {
    if (can_move(destination, source, i) != item_ok) {
      ++i;
      continue;
    }
    // The index stays put. An emptied slot lets the next one slide into place; one with units left
    // is refused by can_move on the next pass and then skipped. With 5 units and room for 3, count
    // rises by 1 and 2 units stay.
    move(destination, source, i, true);
    ++count;
  }
  return source.slots.empty();
}

// Plays move_all through on copies, so both lists stay as they are while `count` still grows.
bool item_list_t::can_move_all(const item_list_t& destination, const item_list_t& source, std::int32_t& count) {
  item_list_t d = destination;
  item_list_t s = source;
  return move_all(d, s, count);
}

}  // namespace varune::data
