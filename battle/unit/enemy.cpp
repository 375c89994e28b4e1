/*
 * Implements the enemy unit and the state record behind it: conditions, levels, life, form,
 * carried items and stock. The record exists both decoded and as packed bytes; readers go through
 * state(), which decodes on first need, and writers through state_for_change(), which marks the
 * bytes stale so that the next save encodes them again. A fresh enemy gets its level, life and
 * perhaps a drop in the constructor, while a restored one decodes its bytes and takes its form
 * back. Changes to the form or the type bits can also drop the cached passive and view data.
 */
#include "battle/unit/enemy.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "battle/unit/controllers.h"
#include "battle/scene/system.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_state_calls.h"
#include "data/passive_sets.h"
#include "data/record_cells.h"
#include "vlib/packed_writer.h"

namespace varune::battle::unit {

namespace detail_enemy {

bool row_static(const info::unitinf_t* row) { return row && row->has(info::fields::creature::standing); }
bool row_breakable(const info::unitinf_t* row) { return row && row->has(info::fields::placed::breakable); }

bool is_int(const packed_value_t* e) {
  return e && e->is_view() && (e->type() == packed_int || e->type() == packed_uint);
}

// One item of an information row as a drop makes it.
data::item_t item_of(std::int32_t id, const info::unitinf_t& row) {
  data::item_t item;
  item.id = id;
  item.info = &row;
  item.flags = 0;
  const std::int32_t kind = row.type();
  // These three kinds carry flag 0x01 and a count of 0; push_item_front keeps the same pairing.
  // Other kinds start as a single item.
  if (kind == 7 || kind == 8 || kind == 9) {
    item.flags = 1;
    item.count = 0;
    item.level_bits = 0;
    item.appends[0] = 0;
    item.appends[1] = 0;
  } else {
    item.count = 1;
    item.level_bits = 0;
  }
  return item;
}

void write_item(const data::item_t& item, value_writer_base_t& list) {
  auto value = list.open_array();
  data::write_slot_value(item, value);
}

}  // namespace detail_enemy

// The qualified call bypasses the enemy's own override, which would never answer less than the
// life currently held.
double unit_base_max_life(const unit_t& unit) { return unit.unit_t::max_life(); }

// ---- the state record ----

enemy_state_t enemy_state_t::make_default() {
  enemy_state_t s;
  info::level_result_t result;
  s.levels = {1, 1, 0};
  s.levels.set_level(result, info::level_cap(2), 1, 0);
  return s;
}

void enemy_state_t::add_item_id(std::int32_t id) {
  if (id == 0) return;
  const info::unitinf_t* row = info::unit_table().find(id);
  // An id that is 0 or not in the unit table adds nothing, so each item added here has its
  // information row.
  if (!row) return;
  carried_items.push_back(detail_enemy::item_of(id, *row));
}

void enemy_state_t::add_item_value(const packed_value_t& value) {
  data::item_t item = data::read_slot_value(value);
  if (item.id == 0 || !item.info) return;
  carried_items.push_back(item);
}

// The order of the writes is the format: decode_enemy_state reads by position, with the level at
// 3, life at 5, the form at 7, the items at 8, the origin level at 9 and the stock at 10. Nulls
// hold the place of an absent item list or stock.
std::vector<std::uint8_t> encode_enemy_state(const enemy_state_t& state) {
  value_writer_t w = value_writer_t::array();
  data::condition_map_write(state.conditions, w);
  w.write(state.levels.level);
  w.write(state.levels.highest);
  w.write(state.life);
  w.write(std::int32_t{0});
  w.write(state.form_id);
  if (state.carried_items.empty()) {
    w.write_null();
  } else if (state.carried_items.size() == 1) {
    // A single item is written bare, without an outer list; the reader tells the two shapes apart
    // by whether the first element is itself a list.
    detail_enemy::write_item(state.carried_items.front(), w);
  } else {
    auto items = w.open_array();
    for (const data::item_t& item : state.carried_items) detail_enemy::write_item(item, items);
  }
  w.write(state.origin_level);
  if (state.stock_set) w.write(state.stock);
  else w.write_null();
  return w.finish();
}

void decode_enemy_state(enemy_state_t& state, const packed_value_t& value) {
  namespace cells = data::cells;
  if (value.is_array()) {
    const std::size_t n = value.size();
    data::condition_map_read(state.conditions, value, 0);
    // The conditions take up indexes 0 to 2.
    std::size_t i = 3;
    if (i < n) state.levels.level = detail_enemy::is_int(cells::at(value, i)) ? cells::i32(cells::at(value, i), 1) : 1;
    ++i;
    if (i < n) state.levels.highest = detail_enemy::is_int(cells::at(value, i)) ? cells::i32(cells::at(value, i), 1) : 1;
    ++i;
    if (i < n) cells::read_real(cells::at(value, i), state.life);
    ++i;
    if (i < n) {
      const packed_value_t* e = cells::at(value, i);
      const std::int32_t x = detail_enemy::is_int(e) ? cells::i32(e, 0) : 0;
      // An array that ends at index 6 holds a plain item id there. In a longer one this value is
      // ignored, and the form and items follow at 7 and 8.
      if (i + 1 == n) {
        state.add_item_id(x);
      } else {
        ++i;
        if (const packed_value_t* f = cells::at(value, i); detail_enemy::is_int(f)) state.form_id = cells::i32(f, 0);
        ++i;
        if (const packed_value_t* items = cells::at(value, i); cells::is_list(items) && items->size() > 0) {
          // A list whose first element is a list holds several items, and its empty or non-list
          // members are skipped; otherwise the whole list is one item.
          if (cells::is_list(cells::at(*items, 0))) {
            for (std::size_t k = 0; k < items->size(); ++k) {
              const packed_value_t* one = cells::at(*items, k);
              if (cells::is_list(one) && one->size() > 0) state.add_item_value(*one);
            }
          } else {
            state.add_item_value(*items);
          }
        }
      }
    }
    // Default for arrays that stop before index 9: the origin level equals the level just read.
    state.origin_level = state.levels.level;
    if (n > 9) {
      if (const packed_value_t* o = cells::at(value, 9); detail_enemy::is_int(o)) state.origin_level = cells::i32(o, 0);
    }
    if (n > 10) {
      const packed_value_t* s = cells::at(value, 10);
      // A value that is not an integer, such as the null the encoder writes, means no stock is
      // set, which differs from a stored 0.
      state.stock_set = detail_enemy::is_int(s);
      state.stock = state.stock_set ? cells::i32(s, 0) : 0;
    }
  }
  state.levels.clamp_exp(0);
}

// Config values come in pairs of weight and item id: 121/122 up to 135/136 without the flag,
// 139/140 up to 145/146 with it. The source is drawn from only when at least one weight is
// positive; otherwise the answer is 0, no item.
std::int32_t pick_drop_item_id(bool flag, Xorshift::xorshift_t<64>& source) {
  std::vector<weighted_entry_t> entries;
  double total = 0.0;
  const std::int32_t first = flag ? 139 : 121;
  const std::int32_t count = flag ? 4 : 8;
  for (std::int32_t k = 0; k < count; ++k) {
    const double weight = data::config_real(first + 2 * k, 0.0);
    const std::int32_t id = data::config_int(first + 2 * k + 1, 0);
    if (!(weight > 0.0)) continue;
    // Going through uint32 keeps the id's 32 bits without sign extension, and the casts on return
    // undo it.
    entries.push_back({weight, static_cast<std::uint64_t>(static_cast<std::uint32_t>(id))});
    total += weight;
  }
  if (entries.empty()) return 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(source.pick_weighted(entries, total)));
}

// ---- the unit ----

enemy_unit_t::enemy_unit_t(const object_init_t& init) : npc_unit_t(init), state_record(enemy_state_t::make_default()) {
  unit_class = unit_class_t::enemy;
  const bool fresh = (init.npc_tail[0] & 0xFF) != 0;
  if (fresh) {
    stir_seeds();
    enemy_state_t& s = state_for_change();
    s.origin_level = init.npc_tail[2];
    s.levels = {1, 1, 0};
    info::level_result_t result;
    s.levels.set_level(result, info::level_cap(2), init.npc_tail[2], 0);
    s.life = unit_base_max_life(*this);
    roll_drop();
  } else {
    // Marks the bytes as current and the record as not decoded, so that state() parses them here.
    state_bytes = init.npc_state;
    bytes_current = 1;
    state_decoded = 0;
    state();
    // From here the record is the reference; the next save encodes it anew instead of writing the
    // incoming bytes back.
    bytes_current = 0;
    const std::int32_t form = state_record.form_id;
    if (form != 0) {
      // The saved form id is nonzero only for a form other than the initial row; an id missing
      // from the table leaves the form as it is.
      if (const info::unitinf_t* row = info::unit_table().find(form)) set_form(row, false, 0);
    }
  }
  finish_npc_construction();
}

enemy_unit_t::~enemy_unit_t() = default;

void enemy_unit_t::roll_drop() {
  // The type bits, the row's no-drop field and a static current row each rule a drop out before
  // the shared item random source is used, so such enemies do not shift its sequence.
  if ((type & 0x200u) != 0 || (type & 0x400u) != 0 || (type & 0x0Cu) != 0) return;
  if (initial_row && initial_row->has(info::fields::creature::no_drop)) return;
  if (detail_enemy::row_static(current_row)) return;
  if (!system) return;
  const double p = data::config_real(120, 0.0);
  if (!system->ritem.chance(p)) return;
  const std::int32_t id = pick_drop_item_id(false, system->ritem);
  state_for_change().add_item_id(id);
}

void enemy_unit_t::save(value_writer_base_t& writer) const {
  unit_t::save(writer);
  // Encodes only when something asked for the record for change since the last encoding; repeated
  // saves reuse the bytes.
  if (!bytes_current) {
    state_bytes = encode_enemy_state(state());
    bytes_current = 1;
  }
  writer.write(std::string_view("npc"));
  writer.write_binary(state_bytes.data(), state_bytes.data() + state_bytes.size());
}

bool enemy_unit_t::is_present() const {
  // A negative area x0 means not present, unless type bit 0x100 is set, which skips the area test.
  if ((type & 0x100u) == 0 && has_area_t::area.x0 < 0) return false;
  return !is_away();
}

void enemy_unit_t::stir_seeds() {
  if ((type & 0x200u) == 0) return;
  has_seeds_t::stir_seeds();
}

// With neither a decoded record nor current bytes the result is the default state. The reference
// points into the unit, so a later change shows through it.
const enemy_state_t& enemy_unit_t::state() const {
  if (state_decoded == 1) return state_record;
  state_record = enemy_state_t::make_default();
  if (bytes_current == 1) {
    const packed_value_t value = data::cells::parse(state_bytes);
    decode_enemy_state(state_record, value);
  }
  state_decoded = 1;
  return state_record;
}

enemy_state_t& enemy_unit_t::state_for_change() {
  // Must decode before the bytes are marked stale; the other way round, state() would skip them
  // and hand out the default record.
  state();
  bytes_current = 0;
  return state_record;
}

std::int32_t enemy_unit_t::level() const { return state().levels.level; }
std::int32_t enemy_unit_t::shown_level() const { return state().levels.level; }
std::int32_t enemy_unit_t::best_level() const { return state().levels.highest; }

info::level_result_t enemy_unit_t::set_level(std::int32_t n) {
  // Returns before state_for_change, so setting the same level leaves the encoded bytes valid.
  if (n == level()) return {};
  enemy_state_t& s = state_for_change();
  const std::int32_t old = s.levels.level;
  info::level_result_t result;
  s.levels.set_level(result, 32767, n, n < old ? 1 : 0);
  // The origin level moves by the change actually made: if the level goes from 10 to 13, an origin
  // of 8 becomes 11.
  s.origin_level += s.levels.level - old;
  if (result.kind == 2) release_records();
  return result;
}

double enemy_unit_t::life() const { return state().life; }

double enemy_unit_t::max_life() const {
  if (detail_enemy::row_static(current_row)) {
    return detail_enemy::row_breakable(current_row) ? 1.0 : unit_t::max_life();
  }
  // Life above the computed maximum raises the reported maximum with it, so a life ratio taken
  // from the two stays at or below 1.
  return std::max(unit_t::max_life(), state().life);
}

double enemy_unit_t::base_max_life() const {
  return detail_enemy::row_breakable(current_row) ? 1.0 : unit_t::max_life();
}

bool enemy_unit_t::set_life_capped(double x, bool cap_flag, double cap) {
  // Values of 99999 or more ask for full life and become the cap.
  if (x >= 99999.0) x = cap;
  enemy_state_t& s = state_for_change();
  // The cap limits only a rise. With life 30 and cap 50, setting 60 stores 50 and returns false
  // with the flag, but stores 60 and returns true without it. Breakable rows take the value as
  // given.
  if (cap_flag && x > s.life && !detail_enemy::row_breakable(current_row)) {
    s.life = std::min(cap, x);
    return false;
  }
  s.life = x;
  return x > cap;
}

bool enemy_unit_t::set_life(double x, bool cap_flag) { return set_life_capped(x, cap_flag, max_life()); }

bool enemy_unit_t::in_pinch() const {
  if ((type & 0x200u) != 0) return unit_t::in_pinch();
  if (life() < 1.0) return true;
  // At least 1, so the division below cannot hit zero.
  const double m = std::max(1.0, max_life());
  const double l = life();
  const double r = (l >= 1.0 ? std::min(l, m) : 0.0) / m;
  const double hi = data::config_real(29, 0.4);
  const double lo = data::config_real(28, 0.1);
  // The threshold grows with the level, from config 28 at level 1 to config 29 at level 100. With
  // the defaults 0.1 and 0.4, level 34 gives 0.2: 9 of 50 life is a pinch, 11 of 50 is not.
  double t = lo == hi ? lo : lo + (hi - lo) * static_cast<double>(level() - 1) / 99.0;
  // Holds levels above 100 to the range; the bounds are sorted because clamp needs the lower one
  // first, even if the config has them swapped.
  t = std::clamp(t, std::min(lo, hi), std::max(lo, hi));
  return t >= r;
}

count_limit_t enemy_unit_t::count_limit() const { return cached_count_limit(view_cache); }

bool enemy_unit_t::set_form(const info::unitinf_t* row, bool flag_a, std::uint8_t flag_b) {
  const bool changed = unit_t::set_form(row, flag_a, flag_b);
  // Type bit 0x400 mirrors flag_a. A flip counts as a change even when the base call reports none,
  // and drops the cached records.
  if (((type & 0x400u) != 0) != flag_a) {
    type = flag_a ? (type | 0x400u) : (type & ~0x400u);
    release_records();
  } else if (!changed) {
    return false;
  }
  enemy_state_t& s = state_for_change();
  const std::int32_t initial_id = initial_row ? initial_row->id() : 0;
  const std::int32_t current_id = current_row ? current_row->id() : 0;
  // 0 stands for the initial form, which the constructor takes as nothing to restore.
  s.form_id = initial_id == current_id ? 0 : current_id;
  return true;
}

bool enemy_unit_t::static_condition() const { return find_int_record(0x24000019); }

const passive_source_t* enemy_unit_t::passive_source() const { return cached_passive_source(passive_cache, false); }

condition_map_t* enemy_unit_t::conditions_for_write() { return &state_for_change().conditions; }
const condition_map_t* enemy_unit_t::conditions() const { return &state().conditions; }

// Call this whenever something the caches were built from changes; the next request then builds
// them again.
void enemy_unit_t::release_records() {
  passive_cache.reset();
  view_cache = 0;
  unit_t::release_records();
}

void enemy_unit_t::set_identity(const identity_t& identity, bool is_mutant) {
  shown_identity = identity;
  const std::uint32_t was = type;
  type = is_mutant ? (type | foe_mutant_kinds) : (type & ~foe_mutant_kinds);
  // The form bit chooses the passive source.
  if (((was ^ type) & foe_class4) != 0) release_records();
}

void enemy_unit_t::push_item_front(const data::item_t& item) {
  if (item.id == 0) return;
  enemy_state_t& s = state_for_change();
  s.carried_items.push_front(item);
  if ((s.carried_items.front().flags & 0x01u) != 0) s.carried_items.front().count = 0;
}

bool enemy_unit_t::any_item(const std::function<bool(const data::item_t&)>& predicate) const {
  for (const data::item_t& item : state().carried_items) {
    if (predicate(item)) return true;
  }
  return false;
}

// The predicate may edit the items it sees, so the bytes are marked stale up front, even if
// nothing matches. The walk stops at the first true.
bool enemy_unit_t::any_item_for_change(const std::function<bool(data::item_t&)>& predicate) {
  for (data::item_t& item : state_for_change().carried_items) {
    if (predicate(item)) return true;
  }
  return false;
}

data::item_t enemy_unit_t::take_item_if(const std::function<bool(const data::item_t&)>& predicate) {
  enemy_state_t& s = state_for_change();
  for (auto it = s.carried_items.begin(); it != s.carried_items.end(); ++it) {
    if (predicate(*it)) {
      // Copied out first, since the erase destroys the element. Only the first match is taken;
      // without one the caller gets a default-made item.
      data::item_t item = *it;
      s.carried_items.erase(it);
      return item;
    }
  }
  return {};
}

std::deque<data::item_t> enemy_unit_t::take_items() {
  std::deque<data::item_t> out;
  // The swap hands over the whole list and leaves the enemy with none.
  out.swap(state_for_change().carried_items);
  return out;
}

std::int32_t enemy_unit_t::stock_amount(const data::growth_rule_t* kind62) const {
  const enemy_state_t& s = state();
  // A stock once set overrides the rule, even at 0; until then the rule gives the amount for the
  // current level, or 0 without a rule.
  if (s.stock_set) return std::max(0, s.stock);
  return kind62 ? kind62->amount(s.levels.level) : 0;
}

std::int32_t enemy_unit_t::add_stock(std::int32_t amount) {
  const enemy_state_t& s = state();
  const std::int64_t b = s.stock_set ? std::max(0, s.stock) : 0;
  std::int64_t c = amount >= 0 ? b + amount : b;
  // The sum is made in 64 bits and held to INT_MAX, and the return is what was really added: 100
  // more on a stock 10 short of the limit gives 10. A negative amount adds nothing.
  if (c > INT_MAX) c = INT_MAX;
  if (c - b <= 0) return 0;
  enemy_state_t& w = state_for_change();
  w.stock = static_cast<std::int32_t>(c);
  w.stock_set = true;
  return static_cast<std::int32_t>(c - b);
}

std::int32_t enemy_unit_t::take_stock(const data::growth_rule_t* kind62, std::int32_t wanted) {
  if (!kind62) return 0;
  const std::int64_t g = kind62->amount(state().levels.level);
  const std::int64_t c = stock_amount(kind62);
  const std::int64_t want = std::max(0, wanted);
  // One call takes at most the rule's amount for the level: with a rule amount of 20 and a stock
  // of 50, wanting 30 takes 20 and leaves 30.
  const std::int64_t remaining = std::max<std::int64_t>(0, c - std::min(want, g));
  if (c - remaining <= 0) return 0;
  enemy_state_t& s = state_for_change();
  s.stock = static_cast<std::int32_t>(remaining);
  // Storing the remainder fixes the stock, so an emptied enemy stays at 0 instead of falling back
  // to the rule's amount.
  s.stock_set = true;
  return static_cast<std::int32_t>(c - remaining);
}

}  // namespace varune::battle::unit
