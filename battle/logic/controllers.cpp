/*
 * Keeps the memory that steers units between turns: visited cells, random streams, disguises and
 * counters, and saves and restores it. Controllers are made on first request, so code here reaches
 * them through npc_controller and unit_controller rather than the raw pointers. A saved controller
 * is a flat array that starts with version 1, and its values are known by position alone, which
 * ties the writing order to the reading order. A loaded AI controller also has its random streams
 * shifted by the clock.
 */
#include "battle/logic/controllers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "battle/system.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "platform/clock.h"
#include "stratum/floor.h"
#include "stratum/grid.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace varune::battle::logic {

namespace detail_controllers {
constexpr std::uint64_t kZeroSeeded = 0x0139408D00000000ull;

// Writing the saved arrays.
void write_cells(value_writer_base_t& array, const cell_queue_t& cells) {
  auto nested = array.open_array();
  for (std::int32_t c : cells) nested.write(c);
}
void write_state(value_writer_base_t& array, const Xorshift::xorshift_t<64>& state) { array.write(state.x); }
void write_optional(value_writer_base_t& array, const Xorshift::xorshift_t<64>* state) {
  if (state) write_state(array, *state);
  else array.write_null();
}

// Reading a saved array element by element; a value of the wrong kind
// leaves the field as it is.
class reader_t {
 public:
  reader_t(const packed_value_t& array, std::size_t limit) : array_(array), limit_(std::min(limit, array.size())) {}

  bool more() const { return index_ < limit_; }
  const packed_value_t* next() { return more() ? array_.at(index_++) : nullptr; }

  void boolean(bool& field) {
    const packed_value_t* v = next();
    if (v && v->is_view() && (v->type() == packed_true || v->type() == packed_false)) field = v->type() == packed_true;
  }
  template <class T>
  void integer(T& field) {
    const packed_value_t* v = next();
    if (!v || !v->is_view() || (v->type() != packed_int && v->type() != packed_uint)) return;
    const auto read = v->as_int64();
    if (read.ok) field = static_cast<T>(read.value);
  }
  // The old cells are dropped once the value proves to be an array; elements in it that are not
  // 32-bit integers are skipped one by one.
  void cells(cell_queue_t& field) {
    const packed_value_t* v = next();
    if (!v || !v->is_array()) return;
    field.clear();
    for (std::size_t i = 0; i < v->size(); ++i) {
      const packed_value_t* e = v->at(i);
      const auto c = e ? e->as_int32() : packed_result_t<std::int32_t>{};
      if (c.ok && e->is_view() && (e->type() == packed_int || e->type() == packed_uint)) field.push_back(c.value);
    }
  }
  // A random state; one that cannot be read becomes the zero-seeded state.
  static Xorshift::xorshift_t<64> state_of(const packed_value_t* v) {
    Xorshift::xorshift_t<64> state;
    state.x = kZeroSeeded;
    if (v && v->is_view() && (v->type() == packed_int || v->type() == packed_uint)) {
      const auto read = v->as_uint64();
      if (read.ok) state.x = read.value;
    }
    return state;
  }
  void state(Xorshift::xorshift_t<64>& field) {
    if (more()) field = state_of(next());
  }
  // An optional state: empty for the empty kind.
  template <class Holder, class Make>
  void optional(Holder& field, Make&& make) {
    if (!more()) return;
    const packed_value_t* v = next();
    if (!v || v->is_empty() || (v->is_view() && v->type() == packed_null)) {
      field = Holder{};
      return;
    }
    make(field, state_of(v));
  }

 private:
  const packed_value_t& array_;
  std::size_t limit_;
  std::size_t index_ = 0;
};

// Requires a non-empty array whose first element is the integer 1. Otherwise the restore functions
// return a default-built controller without reading further.
bool version_ok(const packed_value_t* array) {
  if (!array || !array->is_array() || array->size() == 0) return false;
  const packed_value_t* first = array->at(0);
  if (!first->is_view() || (first->type() != packed_int && first->type() != packed_uint)) return false;
  const auto v = first->as_int64();
  return v.ok && v.value == 1;
}

void read_private_seeds(reader_t& in, log_t& log) {
  in.optional(log.private_seeds, [](std::shared_ptr<Xorshift::xorshift_t<64>>& f, Xorshift::xorshift_t<64> s) {
    f = std::make_shared<Xorshift::xorshift_t<64>>(s);
  });
}

// Just the sign survives a load: 5 becomes 2, -1 becomes -2 and 0 stays 0.
std::int32_t restored_sight(std::int32_t saved) { return saved > 0 ? 2 : saved < 0 ? -2 : 0; }
}  // namespace detail_controllers

void log_t::reset() { moved = false; }

ai_t::ai_t() = default;

ai_t::ai_t(const unit::unit_t& unit) {
  if (unit.type_word().friend_flags() & unit::friend_valet) {
    const data::dung2_t& d = data::dung2_store();
    // One less than the present serial, so the stored number differs from it from the start. The
    // subtraction is done unsigned because it may wrap: serial 0 gives -1.
    seen_calls_a = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.player_serial()) - 1u);
    seen_calls_b = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.companion_serial()) - 1u);
  }
  // The four streams start from one source at offsets 0, 1, 2 and 3, so their first draws differ.
  // The unit's own state is copied and does not advance.
  const Xorshift::xorshift_t<64>& source = unit.seeds_in_use ? *unit.seeds_in_use : unit.seeds;
  for (auto& s : seeds) s = source;
  seeds[1].discard(1);
  seeds[2].discard(2);
  seeds[3].discard(3);
}

// Clears flags 0 to 3 and 6. Flags 4, 5 and 7 outlast a reset, which the mark set by
// mark_enemies_swept depends on.
void ai_t::reset() {
  moved = false;
  for (int i = 0; i < 4; ++i) step_flags[static_cast<std::size_t>(i)] = false;
  step_flags[6] = false;
}

void ai_t::reset_turn(bool keep_passed_again) {
  // Read before the reset, which may clear it, and put back afterwards on request.
  const bool again = passed_again();
  reset();
  if (keep_passed_again) passed_again() = again;
}

// Keeps the most recent cell in front, without repeats. With limit 3, pushing 4 onto 5, 4, 3 gives
// 4, 5, 3, and pushing 7 then gives 7, 4, 5. A -1 can enter just an empty queue, as a placeholder
// that the next real cell replaces.
void trail_push(cell_queue_t& queue, std::int32_t cell, std::size_t limit) {
  if (queue.empty()) {
    queue.push_front(cell);
    return;
  }
  if (queue.front() == cell || cell == -1) return;
  if (queue.front() == -1) queue.pop_front();
  queue.erase(std::remove(queue.begin(), queue.end(), cell), queue.end());
  queue.push_front(cell);
  if (queue.size() > limit) queue.resize(limit);
}

// Adds the eight cells around the position to the trail and the exit cells of the floor's rooms to
// the entrances, then drops the goal cell. Both lists come out with their old cells in ascending
// order and the new ones behind, so the trail no longer shows the order of visits. No length limit
// is applied here.
void reveal_to_log(ai_t& ai, const stratum::implement_t& floor, std::int32_t x, std::int32_t y) {
  cell_queue_t trail(ai.trail.begin(), ai.trail.end());
  std::sort(trail.begin(), trail.end());
  // The sorted part is remembered as a count, since appending can invalidate iterators. The binary
  // search must stay within it because the cells added behind it are unsorted.
  const auto sorted_trail = static_cast<std::ptrdiff_t>(trail.size());
  for (std::int32_t d = 0; d < 8; ++d) {
    const stratum::int_point_t o = stratum::dir_offset(d);
    const stratum::grid_no n = floor.cell_of({x + o.x, y + o.y});
    if (!std::binary_search(trail.begin(), trail.begin() + sorted_trail, n)) trail.push_back(n);
  }
  ai.trail = std::move(trail);

  cell_queue_t entrances(ai.entrances.begin(), ai.entrances.end());
  std::sort(entrances.begin(), entrances.end());
  const auto sorted_entrances = static_cast<std::ptrdiff_t>(entrances.size());
  for (std::uint32_t room = 0; room < floor.room_count; ++room) {
    for (const stratum::grid_no n : floor.room_exit_cells(room)) {
      if (std::binary_search(entrances.begin(), entrances.begin() + sorted_entrances, n)) continue;
      // An exit cell can turn up for more than one room, so the unsorted tail is searched as well.
      if (std::find(entrances.begin() + sorted_entrances, entrances.end(), n) == entrances.end()) entrances.push_back(n);
    }
  }
  ai.entrances = std::move(entrances);
  ai.goal_cell = -1;
}

// Makes the controller on first use and seeds it from the unit. The reference stays good as long
// as the unit keeps this controller.
ai_t& npc_controller(unit::unit_t& unit) {
  if (!unit.ai_controller) unit.ai_controller = std::make_shared<ai_t>(unit);
  return *unit.ai_controller;
}

pc_t& unit_controller(unit::unit_t& unit) {
  if (!unit.pc_controller) unit.pc_controller = std::make_shared<pc_t>();
  return *unit.pc_controller;
}

// Draws one unit id from the ranges given by the passives of kind 84, working on a copy of the
// unit's random state. If no id in the ranges has a row, the result keeps its default unit and the
// state is not stepped.
disguise_t make_disguise(const unit::unit_t& unit) {
  disguise_t out;
  out.seeds = unit.seeds_in_use ? *unit.seeds_in_use : unit.seeds;
  unit::passive_set_t rows;
  unit.passives_of_kind(rows, 84);
  std::vector<std::int32_t> kept;
  const auto table = info::unit_table().rows();
  for (const info::passiveinf_t* row : rows) {
    const std::int32_t low = row->value_a();
    const std::int32_t high = row->value_b();
    // The ids of the range that have a row, ascending (a walk over the
    // sorted table rather than over every id of a hostile range).
    auto it = std::lower_bound(table.begin(), table.end(), low, id_less_t{});
    std::int32_t last = 0;
    bool any = false;
    for (; it != table.end() && it->id() <= high; ++it) {
      // Skips repeated rows of one id within a range. An id covered by two passives is still kept
      // twice, which doubles its chance.
      if (any && it->id() == last) continue;
      kept.push_back(it->id());
      last = it->id();
      any = true;
    }
  }
  if (kept.empty()) return out;
  out.seeds.step();
  // With ids 10, 11 and 12 kept and a state of 7, 7 % 3 is 1 and the unit is 11.
  out.unit = kept[static_cast<std::size_t>(out.seeds.x % kept.size())];
  return out;
}

// The choice is made once and then kept in the controller, so later calls give the same disguise.
// It is saved along with the controller.
const disguise_t& disguise_of(unit::unit_t& unit) {
  ai_t& ai = npc_controller(unit);
  if (!ai.disguise) ai.disguise = make_disguise(unit);
  return *ai.disguise;
}

void mark_enemies_swept(system_t& system) {
  for (const auto& [id, object] : system.units) {
    auto* unit = dynamic_cast<unit::unit_t*>(object.get());
    // Gives enemies without a controller one, so that the flag has somewhere to live.
    if (unit && unit->unit_class == unit::unit_class_t::enemy) npc_controller(*unit).step_flags[4] = true;
  }
}

void save_pc(const pc_t& pc, value_writer_base_t& writer) {
  auto a = writer.open_array();
  a.write(std::int32_t{1});
  a.write(pc.moved);
  a.write(pc.mark);
  a.write(pc.player_mode);
  detail_controllers::write_cells(a, pc.trail);
  a.write(pc.stepped);
  a.write(static_cast<std::uint32_t>(pc.last_room_cell));
  detail_controllers::write_optional(a, pc.private_seeds.get());
  a.write(pc.stay_cell);
  a.write(static_cast<std::uint32_t>(pc.stay_turn));
  a.write(pc.sight);
}

// The order is the format: restore_ai must read in this same sequence, including flag 3 before
// flag 2 and saved_word2 before saved_word1. A new value belongs at the end, with the reader's
// limit raised to match.
void save_ai(const ai_t& ai, value_writer_base_t& writer) {
  using detail_controllers::write_cells;
  using detail_controllers::write_optional;
  using detail_controllers::write_state;
  auto a = writer.open_array();
  a.write(std::int32_t{1});
  a.write(ai.moved);
  a.write(ai.mark);
  a.write(ai.step_flags[0]);
  a.write(ai.step_flags[1]);
  a.write(static_cast<std::uint32_t>(ai.goal_cell));
  write_state(a, ai.seeds[0]);
  write_state(a, ai.seeds[1]);
  write_cells(a, ai.entrances);
  write_cells(a, ai.trail);
  write_state(a, ai.seeds[2]);
  write_optional(a, ai.extra_seeds ? &*ai.extra_seeds : nullptr);
  a.write(ai.step_flags[3]);
  a.write(ai.step_flags[2]);
  a.write(ai.stepped);
  a.write(ai.choice_word);
  a.write(ai.saved_word2);
  a.write(ai.saved_word1);
  a.write(ai.saved_word3);
  a.write(ai.saved_word4);
  a.write(ai.step_flags[4]);
  a.write(ai.hits_taken);
  a.write(ai.flee_count);
  a.write(ai.step_flags[5]);
  a.write(ai.step_flags[6]);
  a.write(ai.sight);
  if (ai.disguise) {
    auto d = a.open_array();
    write_state(d, ai.disguise->seeds);
    d.write(ai.disguise->unit);
  } else {
    a.write_null();
  }
  a.write(ai.countdown);
  a.write(ai.step_flags[7]);
  a.write(ai.pending_word);
  a.write(ai.saved_word6);
  write_optional(a, ai.private_seeds.get());
  write_state(a, ai.seeds[3]);
  a.write(ai.seen_calls_a);
  a.write(ai.hidden);
  a.write(ai.near_turn);
  write_cells(a, ai.held_cells);
  a.write(ai.seen_calls_b);
  a.write(ai.stay_cell);
  a.write(static_cast<std::uint32_t>(ai.stay_turn));
  a.write(static_cast<std::uint32_t>(ai.saved_word5));
  a.write(ai.trap_counter);
  a.write(ai.summon_counter);
  a.write(ai.known_ids.noted);
  // A noted but empty set is written as null. On loading the flag comes back true and the set
  // stays empty, so nothing is lost.
  if (ai.known_ids.noted && !ai.known_ids.ids.empty()) {
    auto ids = a.open_array();
    for (std::int32_t id : ai.known_ids.ids) ids.write(id);
  } else {
    a.write_null();
  }
  a.write(ai.hit_flags);
  a.write(static_cast<std::uint32_t>(ai.step_word));
  a.write(static_cast<std::uint32_t>(ai.warp_turn));
  a.write(ai.warp_cell);
  // The merge and gather counters and the regrouping stamp follow only when
  // one of them is set, so an untouched controller keeps the 49-value form.
  if (ai.merge_count != 0 || ai.gather_counter != 0 || ai.gather_stamp != 0 || ai.turn_stamp != 0) {
    a.write(ai.merge_count);
    a.write(ai.gather_counter);
    a.write(ai.gather_stamp);
    a.write(ai.turn_stamp);
  }
}

std::shared_ptr<pc_t> restore_pc(const packed_value_t* array) {
  auto pc = std::make_shared<pc_t>();
  if (!detail_controllers::version_ok(array)) return pc;
  detail_controllers::reader_t in(*array, 10);
  in.next();  // the version
  in.boolean(pc->moved);
  in.integer(pc->mark);
  in.boolean(pc->player_mode);
  in.cells(pc->trail);
  in.boolean(pc->stepped);
  in.integer(pc->last_room_cell);
  detail_controllers::read_private_seeds(in, *pc);
  in.integer(pc->stay_cell);
  in.integer(pc->stay_turn);
  return pc;
}

std::shared_ptr<ai_t> restore_ai(const packed_value_t* array) {
  auto ai = std::make_shared<ai_t>();
  if (!detail_controllers::version_ok(array)) return ai;
  // 49 fixed values plus the four optional ones make 53.
  detail_controllers::reader_t in(*array, 53);
  in.next();  // the version
  in.boolean(ai->moved);
  in.integer(ai->mark);
  in.boolean(ai->step_flags[0]);
  in.boolean(ai->step_flags[1]);
  in.integer(ai->goal_cell);
  in.state(ai->seeds[0]);
  in.state(ai->seeds[1]);
  in.cells(ai->entrances);
  in.cells(ai->trail);
  in.state(ai->seeds[2]);
  in.optional(ai->extra_seeds, [](std::optional<Xorshift::xorshift_t<64>>& f, Xorshift::xorshift_t<64> s) { f = s; });
  in.boolean(ai->step_flags[3]);
  in.boolean(ai->step_flags[2]);
  in.boolean(ai->stepped);
  in.integer(ai->choice_word);
  in.integer(ai->saved_word2);
  in.integer(ai->saved_word1);
  in.integer(ai->saved_word3);
  in.integer(ai->saved_word4);
  in.boolean(ai->step_flags[4]);
  in.integer(ai->hits_taken);
  in.integer(ai->flee_count);
  in.boolean(ai->step_flags[5]);
  in.boolean(ai->step_flags[6]);
  {
    // Read through a local so that the sign mapping can be applied. An unreadable value sends the
    // default through the same mapping.
    std::int32_t sight = ai->sight;
    in.integer(sight);
    ai->sight = detail_controllers::restored_sight(sight);
  }
  if (in.more()) {
    const packed_value_t* d = in.next();
    // An array gives a disguise even if its unit id cannot be read, in which case the default id
    // stays. A null clears the disguise, and another kind of value leaves it unchanged.
    if (d && d->is_array()) {
      disguise_t disguise;
      disguise.seeds = detail_controllers::reader_t::state_of(d->at(0));
      const packed_value_t* unit = d->at(1);
      if (unit && unit->is_view() && (unit->type() == packed_int || unit->type() == packed_uint)) {
        if (const auto u = unit->as_int32(); u.ok) disguise.unit = u.value;
      }
      ai->disguise = disguise;
    } else if (!d || d->is_empty() || (d->is_view() && d->type() == packed_null)) {
      ai->disguise.reset();
    }
  }
  in.integer(ai->countdown);
  in.boolean(ai->step_flags[7]);
  in.integer(ai->pending_word);
  in.integer(ai->saved_word6);
  detail_controllers::read_private_seeds(in, *ai);
  in.state(ai->seeds[3]);
  in.integer(ai->seen_calls_a);
  in.boolean(ai->hidden);
  in.integer(ai->near_turn);
  in.cells(ai->held_cells);
  in.integer(ai->seen_calls_b);
  in.integer(ai->stay_cell);
  in.integer(ai->stay_turn);
  in.integer(ai->saved_word5);
  in.integer(ai->trap_counter);
  in.integer(ai->summon_counter);
  in.boolean(ai->known_ids.noted);
  if (in.more()) {
    const packed_value_t* ids = in.next();
    if (ids && ids->is_array()) {
      for (std::size_t i = 0; i < ids->size(); ++i) {
        const packed_value_t* e = ids->at(i);
        // Elements that are not integers are skipped, and the remaining ids still load.
        if (!e->is_view() || (e->type() != packed_int && e->type() != packed_uint)) continue;
        if (const auto v = e->as_int32(); v.ok) ai->known_ids.ids.insert(v.value);
      }
    }
  }
  in.integer(ai->hit_flags);
  in.integer(ai->step_word);
  in.integer(ai->warp_turn);
  in.integer(ai->warp_cell);
  // Absent from older saves: they keep 0.
  in.integer(ai->merge_count);
  in.integer(ai->gather_counter);
  in.integer(ai->gather_stamp);
  in.integer(ai->turn_stamp);
  // Streams mixed by the load time (whole tenths of a second).
  const double tenths = std::floor(GetSeconds() * 10.0);
  // A time that is not positive gives 0, which shifts nothing.
  const std::uint64_t t = tenths > 0.0 ? static_cast<std::uint64_t>(tenths) : 0u;
  constexpr std::uint64_t kMod[4] = {13, 19, 23, 29};
  // Different divisors move the streams by different amounts. At 123.4 seconds t is 1234, and the
  // four streams skip 12, 18, 15 and 16 draws, while the extra stream skips 1234 % 11 = 2. Loading
  // one save at different times can therefore lead to different draws. The private and disguise
  // streams are not shifted.
  for (std::size_t i = 0; i < 4; ++i) ai->seeds[i].discard(t % kMod[i]);
  if (ai->extra_seeds) ai->extra_seeds->discard(t % 11);
  return ai;
}

// Old pointers are cleared first, so a map without one of the entries leaves null there and not a
// stale controller. An entry that is an array of another version still produces a default-built
// controller.
void restore_controllers(const packed_value_t& map, unit::object_init_t& init) {
  init.log.reset();
  init.pc.reset();
  init.ai.reset();
  if (const packed_value_t* pc = map.find("pc"); pc && pc->is_array()) init.pc = restore_pc(pc);
  if (const packed_value_t* ai = map.find("ai"); ai && ai->is_array()) init.ai = restore_ai(ai);
}

}  // namespace varune::battle::logic
