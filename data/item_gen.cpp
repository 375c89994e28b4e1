/*
 * Rolls what an item carries (appends, special append, lock and plus value) and settles whether it
 * shows as identified. roll_equipment fills the attributes first, because the lock bit set there
 * helps to decide the identity. Weights come from the drop tables by key and floor level, and the
 * draws from the engines in the caller's context. Arranging the cells of a two-append slot draws
 * from script variable 23 instead. What is known of a kind sits in the dungeon record, which
 * settle_identity and mark_item_seen both read and write.
 */
#include "data/item_gen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/drop_tables.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/item_lists.h"
#include "data/item_passives.h"

namespace varune::data {

namespace detail_item_gen {

// add_append turns these two values into flag bits instead of writing them to a cell. The lock
// value is also its drop key, the same one for types 7 and 8.
constexpr std::int32_t special_append_value = 19;
constexpr std::int32_t lock_value = 41;

// Writes v into a cell of a two-cell slot, shuffles the cells and moves
// the empty ones behind the others.
bool set_append_cell(item_t &slot, int cell, std::int32_t v) {
  slot.appends[cell] = v;
  xorshift32_t engine = append_shuffle_t::load();
  constexpr int cells = 2;
  // With two cells this runs once, for i = 1: j = 0 swaps the cells, j = 1 leaves them.
  for (int i = 1; i < cells; ++i) {
    const std::uint32_t j = append_shuffle_t::uniform_index(engine, static_cast<std::uint32_t>(i) + 1);
    if (slot.appends[i] != slot.appends[j]) std::swap(slot.appends[i], slot.appends[j]);
  }
  append_shuffle_t::store(engine);
  std::stable_partition(slot.appends, slot.appends + cells, [](std::int32_t c) { return c > 0; });
  return true;
}

// Keeps the two bits exclusive. A slot with neither bit is still undecided, which settle_identity
// tests for.
void make_identified(item_t &slot, bool identified) {
  if (slot.id == 0) return;
  if (identified) {
    slot.flags = (slot.flags | item_t::identified) & ~item_t::unidentified;
  } else {
    slot.flags = (slot.flags | item_t::unidentified) & ~item_t::identified;
  }
}

// Weight of a drop key at a level for a difficulty; 0 when it has no row.
double drop_weight(std::int32_t key, std::int32_t difficulty, std::int32_t level) {
  const info::dropped_row_t *row = drop_row_for(key, difficulty);
  return row ? level_band_t::value_at(*row, level) : 0.0;
}

// These are the values roll_attributes draws from. A cell holding anything else does not count, so
// the guaranteed append is still given.
bool has_ordinary_append(const item_t &slot) {
  static constexpr std::int32_t values[] = {1, 3, 4, 5, 6, 7, 8, 9};
  for (std::int32_t v : values)
    if (item_t::has_append(slot, v)) return true;
  return false;
}

}  // namespace detail_item_gen

xorshift32_t append_shuffle_t::load() {
  const auto &vars = ivalue_values();
  xorshift32_t engine;
  if (vars.size() > append_shuffle_variable) engine.x = static_cast<std::uint32_t>(vars[append_shuffle_variable]);
  // An xorshift engine at 0 stays at 0 for good, so 0 is free to mean that no state is stored.
  if (engine.x == 0) {
    engine.x = take_seed_record().words[0];
    engine.step();
  }
  return engine;
}

void append_shuffle_t::store(const xorshift32_t &engine) {
  set_ivalue(append_shuffle_variable, static_cast<std::int32_t>(engine.x));
}

std::uint32_t append_shuffle_t::uniform_index(xorshift32_t &engine, std::uint32_t n) {
  constexpr std::uint32_t top = 0x7FFFFFFFu;
  for (;;) {
    const std::uint32_t r = engine.next();
    // Redraws the uneven tail. For n = 3 the draws 2147483646 and 2147483647 are rejected, which
    // leaves 715827882 draws for each index; for n = 2 none is rejected.
    if (r / n < top / n || top % n == n - 1) return r % n;
  }
}

// False means the slot was left as it was. True does not prove a change: the special value answers
// true even when its bit was already set.
bool item_t::add_append(item_t &slot, std::int32_t v) {
  namespace d = detail_item_gen;
  if (v < 1) return false;
  const std::uint32_t row_flags = item_rules_t::row_flags(slot);
  if (v == d::lock_value) {
    if ((row_flags & item_locking_kind) || (slot.flags & locked) || !slot.is_equipment()) return false;
    slot.flags |= locked;
    return true;
  }
  const std::int32_t type = item_rules_t::type(slot);
  if (!slot.info || (type != 7 && type != 8)) return false;
  if (v == d::special_append_value) {
    if (item_passives_t::holds_marker_id(slot)) return false;
    slot.flags |= special_append;
    return true;
  }
  if (row_flags & item_two_appends) {
    // An empty cell is filled first, even with a value the other cell holds: 3 into {3, 0} gives
    // {3, 3}.
    for (int i = 0; i < 2; ++i)
      if (slot.appends[i] <= 0) return d::set_append_cell(slot, i, v);
    // With both cells full, v replaces one that differs from it: 3 into {3, 5} gives {3, 3}, and 3
    // into {3, 3} is refused. Value 1 is stricter, as a single cell holding 1 already refuses it.
    if (v == 1 && (slot.appends[0] == 1 || slot.appends[1] == 1)) return false;
    int candidates[2];
    int n = 0;
    for (int i = 0; i < 2; ++i)
      if (slot.appends[i] != v) candidates[n++] = i;
    if (n == 0) return false;
    if (n == 1) return d::set_append_cell(slot, candidates[0], v);
    xorshift32_t engine = append_shuffle_t::load();
    const std::uint32_t pick = append_shuffle_t::uniform_index(engine, 2);
    append_shuffle_t::store(engine);
    d::set_append_cell(slot, candidates[pick], v);
    // Puts variable 23 back to the state right after the pick, so the shuffle draw inside
    // set_append_cell does not advance it.
    append_shuffle_t::store(engine);
    return true;
  }
  if (slot.appends[0] == v) return false;
  slot.appends[0] = v;
  return true;
}

// A trial run: add_append works on the real slot, then the cells, the flags and the shuffle
// variable are put back. Anything new that add_append changes must be saved and restored here too.
bool item_t::can_add_append(item_t &slot, std::int32_t v) {
  if (!slot.is_equipment()) return false;
  const std::int32_t cells[2] = {slot.appends[0], slot.appends[1]};
  const std::uint32_t flags = slot.flags;
  const auto &vars = ivalue_values();
  const std::int32_t state = vars.size() > append_shuffle_variable ? vars[append_shuffle_variable] : 0;
  const bool changed = add_append(slot, v);
  set_ivalue(append_shuffle_variable, state);
  slot.appends[0] = cells[0];
  slot.appends[1] = cells[1];
  slot.flags = flags;
  return changed;
}

streak_chance_t &item_generation_t::identify_streak() {
  static streak_chance_t streak;
  return streak;
}

bool item_generation_t::settle_identity(item_t &slot, item_roll_context_t *context, std::int32_t lock,
                                        std::int32_t reveal) {
  using detail_item_gen::make_identified;
  // Comes before the reveal choice below, which reads the locked bit. With lock -1 this also drops
  // a lock that roll_attributes has just set.
  if (slot.is_equipment() && lock != 0) {
    if (lock == -1)
      slot.flags &= ~item_t::locked;
    else
      slot.flags |= item_t::locked;
  }
  if (!context) {
    make_identified(slot, true);
    return false;
  }
  const std::uint32_t row_flags = item_rules_t::row_flags(slot);
  const bool always = slot.info && (row_flags & item_always_identified);
  // The low byte is the state (0 not met, 1 met, 2 known) and the high byte the seen mark: 0x0102
  // is state 2, seen 1.
  const std::uint16_t entry = keyed_c_count(dungeon_store(), slot.id);
  const std::uint8_t state = static_cast<std::uint8_t>(entry & 0xFF);
  const bool seen = (entry >> 8) != 0;
  bool known = state >= 2;
  if (state == 0) {
    if (always) {
      known = true;
    } else if (row_flags & item_starts_hidden) {
      known = false;
    } else {
      const double p = slot.is_equipment() ? config_real(38, 0.0) : config_real(39, 0.0);
      streak_chance_t &streak = identify_streak();
      // The streak is shared by all callers but borrows this context's engine for the roll and
      // hands it back advanced. The roll runs whatever reveal asks for, so a kind can be recorded
      // as state 1 while this slot comes out identified.
      streak.engine = context->identify;
      known = streak.roll(p);
      context->identify = streak.engine;
    }
    if (slot.id != 0) {
      dungeon_t &d = dungeon_store_t::body_for_change(dungeon_store());
      known_items_t::items(d.known)[slot.id] = known_item_t{static_cast<std::uint8_t>(known ? 2 : 1), 0};
      d.known.saved_valid = 0;
    }
  } else if (known && seen) {
    // A kind recorded by mark_item_seen ends here, so even reveal 1 gives an identified item.
    make_identified(slot, true);
    return true;
  }
  const bool met_before = state != 0;
  // The first match decides. A locking kind is hidden unless reveal is at least 2 or its row says
  // always. With reveal 0 a locked item is hidden too, and an identity bit set earlier is kept.
  if (reveal >= 2) {
    make_identified(slot, true);
  } else if (always) {
    make_identified(slot, true);
  } else if (row_flags & item_locking_kind) {
    make_identified(slot, false);
  } else if (reveal == 1) {
    make_identified(slot, false);
  } else if (reveal == 0) {
    if (slot.is_equipment() && (slot.flags & item_t::locked)) {
      make_identified(slot, false);
    } else if (!(slot.flags & (item_t::unidentified | item_t::identified))) {
      make_identified(slot, known);
    }
  }
  return met_before;
}

void item_generation_t::roll_equipment(item_t &slot, const info::floorinf_t *floor, item_roll_context_t &context,
                                       std::int32_t difficulty, std::int32_t lock, std::int32_t reveal) {
  roll_attributes(slot, floor, context, difficulty);
  settle_identity(slot, &context, lock, reveal);
}

void item_generation_t::roll_attributes(item_t &slot, const info::floorinf_t *floor, item_roll_context_t &context,
                                        std::int32_t difficulty) {
  namespace d = detail_item_gen;
  // This item draws from a copy while the shared engine moves one step, so the next item's append
  // draws do not depend on how many this one took.
  xorshift64_t local = context.append;
  context.append.step();
  const std::int32_t type = item_rules_t::type(slot);
  if (slot.info && floor && (type == 7 || type == 8)) {
    const info::unitinf_t &row = *slot.info;
    const std::uint32_t row_flags = item_rules_t::row_flags(slot);
    // Type 7 has its strength range at offsets 36 and 38 of the floor row, type 8 at 40 and 42.
    // Type 8 also looks its appends up 20 keys higher: value 3 has key 23.
    const std::size_t range_at = type == 7 ? 36 : 40;
    const std::int32_t key_offset = type == 7 ? 0 : 20;
    const passive_set_t own = item_passives_t::own_passive_set(slot);
    const int innate = type == 7 ? static_cast<int>(own.count(2) + own.count(21)) : static_cast<int>(own.count(3));
    const std::int32_t level = floor->level();

    const int n = (row_flags & item_two_appends) ? 2 : 1;
    // Starts behind the appends the slot came with, so a slot that has one skips the special and
    // lock rolls made at i = 0.
    for (int i = item_t::append_count(slot); i < n; ++i) {
      static constexpr std::int32_t values[] = {1, 3, 4, 5, 6, 7, 8, 9};
      std::vector<weighted_entry_t> candidates;
      double total = 0.0;
      for (std::int32_t v : values) {
        const double w = d::drop_weight(v + key_offset, difficulty, level);
        if (w > 0.0) {
          candidates.push_back(weighted_entry_t{w, static_cast<std::uint64_t>(v)});
          total += w;
        }
      }
      // The chance is the average of the weights above 0: 0.2 and 0.1 give 0.15, and the pick then
      // favours the first two to one.
      if (!candidates.empty() && local.chance(total / static_cast<double>(candidates.size()))) {
        const auto v = static_cast<std::int32_t>(local.pick_weighted(candidates, total));
        item_t::add_append(slot, v);
      }
      if (i == 0) {
        const double special = d::drop_weight(19 + key_offset, difficulty, level);
        // The chance is asked before the other conditions, so the engine is used the same way for
        // items that cannot take the result.
        if (context.special.chance(special) && !item_passives_t::holds_marker_id(slot))
          slot.flags |= item_t::special_append;
        if (floor->stage_id() != unlocked_stage_id) {
          const double w = d::drop_weight(d::lock_value, difficulty, level);
          if (context.lock.chance(w) && !(row_flags & item_locking_kind) && !(slot.flags & item_t::locked) &&
              slot.is_equipment())
            slot.flags |= item_t::locked;
        }
      }
    }
    if ((row_flags & item_guaranteed_append) && !d::has_ordinary_append(slot)) item_t::add_append(slot, 1);

    const int traits = innate + item_t::append_count(slot);
    // Each trait shifts the strength range by a factor running from setting 96 at level c95 to
    // setting 98 at level c97. With levels 1 and 99 and factors 1 and 3, level 50 gives t = 0.5
    // and f = 2; three traits make k = 6, and a range of 10 to 20 becomes 16 to 20. A negative k
    // lowers the top instead.
    const double c95 = config_real(95, 1.0), c96 = config_real(96, 0.0);
    const double c97 = config_real(97, 99.0), c98 = config_real(98, 0.0);
    const double t = c97 == c95 ? 1.0 : (static_cast<double>(level) - c95) / (c97 - c95);
    const double f = c96 == c98 ? c96 : c96 + (c98 - c96) * t;
    const auto k = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(traits) * f));
    std::int32_t lo = floor->i16(range_at), hi = floor->i16(range_at + 2);
    if (k > 0)
      lo += k;
    else if (k < 0)
      hi += k;
    const std::int32_t strength = lo < hi ? uniform_int(local, lo, hi) : lo;
    const double base = static_cast<double>(row.f32(44));
    const std::int32_t cap = config_int(10, 99);
    // The plus value is the distance from the row's base, held within the cap either way: strength
    // 18 on base 12 gives 6.
    const double plus = std::nearbyint(static_cast<double>(strength) - base);
    slot.set_level(static_cast<std::int32_t>(std::clamp(plus, -static_cast<double>(cap), static_cast<double>(cap))));
  }
}

void item_generation_t::init_reward(item_t &slot, const info::floorinf_t *floor, item_roll_context_t &context,
                                    std::int32_t difficulty, std::int32_t count) {
  if (!slot.is_equipment()) {
    item_t::set_stack(slot, count);
    settle_identity(slot, &context, -1, 2);
  } else if (!floor) {
    settle_identity(slot, &context, -1, 2);
  } else {
    roll_equipment(slot, floor, context, difficulty, -1, 2);
  }
}

bool mark_item_seen(std::int32_t id) {
  if (id == 0) return false;
  // Looks first and asks for the changeable body only when there is something to write. As in
  // settle_identity, changing an entry also resets saved_valid.
  auto &items = known_items_t::items(dungeon_store_t::body(dungeon_store()).known);
  if (const auto it = items.find(id); it != items.end() && it->second.state == 2 && it->second.seen != 0) return false;
  dungeon_t &d = dungeon_store_t::body_for_change(dungeon_store());
  known_items_t::items(d.known)[id] = known_item_t{2, 1};
  d.known.saved_valid = 0;
  return true;
}

}  // namespace varune::data
