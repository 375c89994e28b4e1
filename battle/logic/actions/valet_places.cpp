/*
 * Plans where the live valets would stand around the player, without leaving any of them moved.
 * reposition_valets collects the valets into slots, lifts the movable ones off the floor, puts
 * each on a trial cell, records the results and lets a guard restore the real places. Trial
 * placing writes to the units' own areas, so cell_open_and_free sees earlier placements in the
 * same run and keeps later valets off those cells. A row naming the marked cells goes through the
 * saved positions. Any other row gathers candidate cells and places by line or by pairing, with a
 * spiral search for valets still without a cell.
 */
#include "battle/logic/actions/valet_places.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/predicates.h"
#include "battle/logic/range_table.h"
#include "battle/step/steps.h"
#include "battle/logic/targets.h"
#include "battle/step/orderings.h"
#include "battle/step/valet_walks.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "stratum/rogue_map.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "stratum/floor.h"
#include "vlib/fmath.h"
#include "vlib/vxlFLD.h"

namespace varune::battle::logic {

namespace detail_valet_places {

constexpr float kPi = 3.14159265358979323846f;

// The remainder of a negative number is negative in C++, so 8 is added before the second
// remainder: -1 gives -1, then 7.
std::int32_t mod8(std::int32_t d) { return ((d % 8) + 8) % 8; }

// atan2 + pi/2 in single precision; NaN for (0, 0).
float angle_of(std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return NAN;
  // With y growing downwards, the quarter turn makes (0, -1) angle 0 and (1, 0) pi/2, so angles
  // grow clockwise.
  return std::atan2(static_cast<float>(dy), static_cast<float>(dx)) + kPi / 2.0f;
}

// Into [-pi, pi).
float wrap_half(float x) { return wrap_to_period(x + kPi, 2.0f * kPi) - kPi; }

std::int32_t chebyshev(stratum::int_point_t a, stratum::int_point_t b) {
  return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

}  // namespace detail_valet_places

namespace dv = detail_valet_places;

// Areas are half-open: one with x0 = 3 and x1 = 4 covers only column 3. Null entries and objects
// without an area block nothing. The scan includes the valets being regrouped, which is why they
// are lifted before places are sought.
bool cell_open_and_free(const battle::system_t& system, stratum::int_point_t p) {
  if (rule_cell(&system, p).walkable == 0) return false;
  for (const auto& [id, object] : system.units) {
    const unit::area_t* a = object ? object->area() : nullptr;
    if (a && a->x0 <= p.x && p.x < a->x1 && a->y0 <= p.y && p.y < a->y1) return false;
  }
  return true;
}

// For dir 0 the directions come out as 0, 7, 1, 6, 2, 5, 3, 4. The position in this order is also
// the index into follow_penalty, so the two must stay in step.
std::array<stratum::int_point_t, 8> ring_order(std::int32_t dir) {
  static constexpr std::int32_t kTurns[8] = {0, -1, 1, -2, 2, -3, 3, 4};
  std::array<stratum::int_point_t, 8> out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = stratum::dir_offset(dv::mod8(dv::mod8(dir) + kTurns[k]));
  return out;
}

std::int32_t behind_sector(stratum::int_point_t o, std::int32_t dir, stratum::int_point_t cell) {
  const std::int32_t to =
      step::direction_index_of(static_cast<float>(cell.x - o.x), static_cast<float>(cell.y - o.y));
  // The opposite direction is dir + 4, so subtracting both makes it 0: facing 2, a cell in
  // direction 6 gives 0 and one in direction 7 gives 1.
  return dv::mod8(to - dir - 4);
}

// The values are 0, then 0.25625 twice, 1.025 twice, 2.30625 twice and 4.1, so a left and a right
// turn of the same size cost the same.
const std::array<double, 8>& follow_penalty() {
  static const std::array<double, 8> table = [] {
    std::array<double, 8> t{};
    for (std::size_t i = 0; i < 8; ++i)
      t[i] = std::pow(std::floor(static_cast<double>(i + 1) / 2.0) * 0.25 * std::sqrt(4.1), 2.0);
    return t;
  }();
  return table;
}

float facing_angle(std::int32_t dir) {
  const stratum::int_point_t d = stratum::dir_offset(dir);
  return dv::angle_of(d.x, d.y);
}

// Orders by whole rings first, so a cell two away never precedes one that is one away, however
// well it lies along the facing.
bool candidate_ring_less(stratum::int_point_t a, stratum::int_point_t b, stratum::int_point_t o, float facing) {
  const std::int32_t ra = dv::chebyshev(a, o), rb = dv::chebyshev(b, o);
  if (ra != rb) return ra < rb;
  const float aa = dv::angle_of(a.x - o.x, a.y - o.y), ab = dv::angle_of(b.x - o.x, b.y - o.y);
  // Rounding to whole steps lets slightly different angles tie. With facing 0, the offset (1, -2)
  // lies about 0.464 rad off, which is 1.77 steps and counts as 2.
  const float ka = round_half_even(std::fabs(dv::wrap_half(aa - facing)) / 0.2617994f);
  const float kb = round_half_even(std::fabs(dv::wrap_half(ab - facing)) / 0.2617994f);
  // NaN steps compare as equal.
  if (ka != kb && !std::isnan(ka) && !std::isnan(kb)) return ka < kb;
  // Decides between equal steps by the signed turn from b to a: a cell 15 degrees counterclockwise
  // of the facing precedes one 15 degrees clockwise.
  return dv::wrap_half(aa - ab) < 0.0f;
}

// Writes the valet's area and dir directly and knows nothing of slots, so the caller must clear
// the pending mark itself. The centre cell is never tried, because the rings start at 1.
bool place_near(const battle::system_t& system, unit::unit_t& valet, stratum::int_point_t toward,
                stratum::int_point_t c, std::int32_t dir) {
  for (std::int32_t r = 1; r <= 7; ++r) {
    bool found = false;
    stratum::int_point_t best{};
    std::int32_t best_distance = 0;
    for (std::int32_t y = c.y - r; y <= c.y + r; ++y) {
      for (std::int32_t x = c.x - r; x <= c.x + r; ++x) {
        // Skips the inside of the square, which smaller rings have already covered.
        if (std::max(std::abs(x - c.x), std::abs(y - c.y)) != r) continue;
        if (!cell_open_and_free(system, {x, y})) continue;
        const std::int32_t d = std::abs(x - toward.x) + std::abs(y - toward.y);
        // The strict comparison keeps the first of equally distant cells, which is the one with
        // the lowest y, then the lowest x.
        if (!found || d < best_distance) {
          found = true;
          best = {x, y};
          best_distance = d;
        }
      }
    }
    if (found) {
      valet.has_area_t::area = {best.x, best.y, best.x + valet.size, best.y + valet.size};
      valet.dir = dir;
      return true;
    }
  }
  return false;
}

// --- the valets' saved positions ---

namespace detail_valet_places {

// Marks a point that is not on the floor. Code that receives a point from cell_point must compare
// against it before treating the point as a cell.
constexpr std::int32_t kUnset = std::numeric_limits<std::int32_t>::min();

// Widened to 64 bits because one point may be the unset one: 5 minus INT32_MIN does not fit in 32
// bits.
std::int64_t chebyshev64(stratum::int_point_t a, stratum::int_point_t b) {
  return std::max(std::llabs(static_cast<std::int64_t>(a.x) - b.x), std::llabs(static_cast<std::int64_t>(a.y) - b.y));
}

// x + y * width on the floor, else -1 (as unsigned).
std::uint32_t cell_number(const battle::system_t& system, stratum::int_point_t p) {
  if (!system.stratum || !*system.stratum) return 0xFFFFFFFFu;
  const auto& f = *system.stratum->get();
  // A negative coordinate becomes a huge unsigned value, so a single comparison rejects both ends
  // of the range.
  if (static_cast<std::uint32_t>(p.x) >= f.width || static_cast<std::uint32_t>(p.y) >= f.height) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(p.x) + static_cast<std::uint32_t>(p.y) * f.width;
}

// A cell number below the floor's cell count as its point; any other the
// unset point.
stratum::int_point_t cell_point(const battle::system_t& system, std::uint32_t n) {
  if (!system.stratum || !*system.stratum) return {kUnset, kUnset};
  const auto& f = *system.stratum->get();
  if (f.width == 0 || n >= static_cast<std::uint64_t>(f.width) * f.height) return {kUnset, kUnset};
  // Reverses cell_number: on a floor 40 wide, (3, 2) is number 83, and 83 gives back x = 83 % 40 =
  // 3 and y = 83 / 40 = 2.
  return {static_cast<std::int32_t>(n % f.width), static_cast<std::int32_t>(n / f.width)};
}

stratum::int_point_t origin_of(const unit::unit_t& u) { return {u.has_area_t::area.x0, u.has_area_t::area.y0}; }

void put(unit::unit_t& u, stratum::int_point_t p) {
  // Wraps rather than overflows for the unset point.
  auto add = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  };
  u.has_area_t::area = {p.x, p.y, add(p.x, u.size), add(p.y, u.size)};
}

// pending is true from the moment a valet is lifted until it gets a cell. A valet with in_hug set
// is never lifted, so it keeps its cell, blocks it for the others and still takes up a slot index.
struct valet_slot_t {
  std::shared_ptr<unit::unit_t> unit;
  std::int32_t dir = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool pending = false;
  bool in_hug = false;
};

// Gives every valet its dir, origin and area back on leaving, also when
// unwinding; it owns the valets it was given, whatever happens to the
// slot vector.
class valets_guard_t {
 public:
  // Needs non-null units, and must run before the first valet is lifted, since it records whatever
  // area and dir they have at that moment.
  explicit valets_guard_t(const std::vector<valet_slot_t>& slots) {
    for (const valet_slot_t& s : slots) kept_.push_back({s.unit, s.unit->dir, s.unit->has_area_t::area});
  }
  ~valets_guard_t() {
    for (const kept_t& k : kept_) {
      k.unit->dir = k.dir;
      k.unit->has_area_t::area = k.area;
    }
  }
  valets_guard_t(const valets_guard_t&) = delete;
  valets_guard_t& operator=(const valets_guard_t&) = delete;

 private:
  struct kept_t {
    std::shared_ptr<unit::unit_t> unit;
    std::int32_t dir;
    unit::area_t area;
  };
  std::vector<kept_t> kept_;
};

// The placement work of one call.
struct regroup_t {
  battle::system_t& system;
  const unit::unit_t& player;
  std::vector<valet_slot_t> slots;

  stratum::int_point_t p() const { return origin_of(player); }

  // Does not test the cell; callers check it with cell_open_and_free first.
  void place(valet_slot_t& s, stratum::int_point_t c, std::int32_t dir) {
    put(*s.unit, c);
    s.unit->dir = dir;
    s.pending = false;
  }
  // Lifts all movable valets before any is placed, so their old cells count as free and a valet
  // may take its own or another's former cell.
  void lift_free_slots() {
    for (valet_slot_t& s : slots) {
      if (s.in_hug) continue;
      put(*s.unit, {kUnset, kUnset});
      s.pending = true;
    }
  }
  // The first of spiral indexes 1..99 around the centre that is open and
  // free.
  bool spiral_place(valet_slot_t& s, stratum::int_point_t centre, std::int32_t spiral_dir, std::int32_t dir) {
    // Only the spiral's points are tested, not whether they can be reached. When all are blocked
    // the slot stays pending.
    for (std::int32_t k = 1; k <= 99; ++k) {
      const stratum::int_point_t c = spiral_point(centre, k, spiral_dir);
      if (!cell_open_and_free(system, c)) continue;
      place(s, c, dir);
      return true;
    }
    return false;
  }

  void back_to_saved(const valet_positions_t& saved);
  void line();
  void pairing(std::vector<stratum::int_point_t>& candidates);
  void fallback(const std::vector<stratum::int_point_t>& candidates) {
    for (std::size_t i = 0; i < slots.size() && i < candidates.size(); ++i)
      if (slots[i].pending) spiral_place(slots[i], candidates[i], player.dir, player.dir);
  }
};

// Works in three passes: the exact saved cell, then a spiral around it, then a spiral around the
// player. The exact cells are settled for everyone first, so a displaced valet cannot take a cell
// that another is about to return to.
void regroup_t::back_to_saved(const valet_positions_t& saved) {
  lift_free_slots();
  std::vector<const data::dungeon_row_t*> entries;
  for (valet_slot_t& s : slots) {
    const auto it = s.unit->initial_row ? saved.find(s.unit->initial_row->id()) : saved.end();
    // Points into the saved map, which therefore must not change until the passes are done. A
    // valet without an initial row or a saved entry gets null and waits for the last pass.
    entries.push_back(it == saved.end() ? nullptr : &it->second);
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].pending || !entries[i]) continue;
    const stratum::int_point_t c = cell_point(system, entries[i]->first);
    if (c.x != kUnset && cell_open_and_free(system, c)) place(slots[i], c, entries[i]->second);
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].pending || !entries[i]) continue;
    spiral_place(slots[i], cell_point(system, entries[i]->first), entries[i]->second, entries[i]->second);
  }
  for (valet_slot_t& s : slots)
    if (s.pending) spiral_place(s, p(), player.dir, player.dir);
}

// Builds a chain from the player: each valet steps to one of the eight cells around the anchor,
// then becomes the anchor for the next. The candidate cells are not used here; they only limit the
// number of slots and serve the fallback.
void regroup_t::line() {
  const std::array<stratum::int_point_t, 8> steps = ring_order(player.dir);
  const stratum::int_point_t d = stratum::dir_offset(player.dir);
  const double len = std::sqrt(static_cast<double>(d.x * d.x + d.y * d.y));
  const stratum::int_point_t at = p();
  stratum::int_point_t anchor = at;
  for (valet_slot_t& s : slots) {
    if (s.pending) {
      bool found = false;
      stratum::int_point_t best{};
      double best_score = 0.0;
      for (std::size_t k = 0; k < 8; ++k) {
        const stratum::int_point_t c{anchor.x + steps[k].x, anchor.y + steps[k].y};
        if (!cell_open_and_free(system, c)) continue;
        // The cross product divided by len is the distance from the line through the player along
        // the facing. With d = (0, -1), the cell straight ahead scores 0, while a forward diagonal
        // scores 1 + 0.25625. If both diagonals are open, the strict comparison takes the one
        // tried first.
        const double off = static_cast<double>(c.y - at.y) * d.x - static_cast<double>(c.x - at.x) * d.y;
        const double score = std::fabs(off) / len + follow_penalty()[k];
        if (!found || score < best_score) {
          found = true;
          best = c;
          best_score = score;
        }
      }
      if (found) {
        place(s, best, player.dir);
        anchor = best;
        continue;
      }
    }
    // Reached by hugging valets and by those that found no cell. A hugging valet next to the
    // anchor carries the chain on; an unplaced one sits at the unset point, too far away to become
    // the anchor.
    if (chebyshev64(anchor, origin_of(*s.unit)) <= 1) anchor = origin_of(*s.unit);
  }
}

// Pairs slot i with candidate i after sorting the cells from straight behind the player onwards.
// The caller's vector is reordered too, so the fallback searches around the same pairs.
void regroup_t::pairing(std::vector<stratum::int_point_t>& candidates) {
  const stratum::int_point_t at = p();
  step::battle_sort(candidates.begin(), candidates.end(), [&](stratum::int_point_t a, stratum::int_point_t b) {
    return behind_sector(at, player.dir, a) < behind_sector(at, player.dir, b);
  });
  const std::size_t pairs = std::min(slots.size(), candidates.size());
  std::vector<std::size_t> retries;
  // All undisputed cells are handed out before any retry, so a valet looking for a substitute
  // cannot take a cell that is still due to a later pair.
  for (std::size_t i = 0; i < pairs; ++i) {
    if (!slots[i].pending) continue;
    if (cell_open_and_free(system, candidates[i]))
      place(slots[i], candidates[i], player.dir);
    else
      retries.push_back(i);
  }
  // Turns from the facing, multiplied by side. With dir 0 and side 1 the directions are 0, 6, 2,
  // 5, 3, 7, 1, 4; with side -1 they are 0, 2, 6, 3, 5, 1, 7, 4. Order matters only between cells
  // equally far from the player.
  static constexpr std::int32_t kTurns[8] = {0, 6, 2, 5, 3, 7, 1, 4};
  std::int32_t side = 1;
  for (const std::size_t i : retries) {
    if (!slots[i].pending) continue;
    bool found = false;
    stratum::int_point_t best{};
    std::int64_t best_distance = 0;
    for (const std::int32_t t : kTurns) {
      const stratum::int_point_t o = stratum::dir_offset(mod8(player.dir + side * t));
      const stratum::int_point_t c{candidates[i].x + o.x, candidates[i].y + o.y};
      if (!cell_open_and_free(system, c)) continue;
      const std::int64_t distance = chebyshev64(c, at);
      if (!found || distance < best_distance) {
        found = true;
        best = c;
        best_distance = distance;
      }
    }
    if (found) {
      place(slots[i], best, player.dir);
      // Flips after a success only, so substitutes alternate between the two sides of the facing.
      side = -side;
    }
  }
  if (!retries.empty()) {
    stratum::int_point_t prev = at;
    // Last resort for the pairs, in order: near the previous pair's cell, near the valet's own
    // candidate, then around the player. The first two prefer cells close to the player, the third
    // prefers cells close to the candidate.
    for (std::size_t i = 0; i < pairs; ++i) {
      valet_slot_t& s = slots[i];
      if (s.pending) {
        if (place_near(system, *s.unit, at, prev, player.dir) ||
            place_near(system, *s.unit, at, candidates[i], player.dir) ||
            place_near(system, *s.unit, candidates[i], at, player.dir))
          s.pending = false;
      }
      // A valet still pending has the unset origin, so its candidate stands in as the next search
      // centre.
      prev = s.pending ? candidates[i] : origin_of(*s.unit);
    }
  }
}

// The coordinate order of the pairing's candidates: across the facing,
// from its left-hand side to its right-hand side.
bool across_facing_less(std::int32_t dir, stratum::int_point_t a, stratum::int_point_t b) {
  return step::valet_cell_less_t{mod8(dir)}(a, b);
}

}  // namespace detail_valet_places

// Read access only; reposition_valets changes the rows through body_for_change.
const valet_positions_t& valet_positions() { return data::dungeon_store_t::body(data::dungeon_store()).rows; }

void save_valet_position(valet_positions_t& positions, const unit::unit_t& valet) {
  if (!valet.initial_row || !valet.system) return;
  const std::int32_t race = valet.initial_row->id();
  // The first entry wins, so a second valet with the same initial row id neither replaces it nor
  // gets one of its own.
  if (positions.count(race)) return;
  positions[race] = {dv::cell_number(*valet.system, dv::origin_of(valet)), valet.dir};
}

void snapshot_valet_positions(battle::system_t& system, valet_positions_t& positions) {
  step::for_each_valet(system, [&](const step::valet_ptr_t& v) {
    if (v && v->life() >= 1.0) save_valet_position(positions, *v);
  });
}

// Returns true with an empty map when the player has no system. The valets' areas change while it
// runs, so nothing else should read them before it returns.
bool reposition_valets(unit::unit_t& player, valet_place_map_t& out, const info::skillinf_t& row) {
  out.clear();
  if (!player.system) return true;
  battle::system_t& system = *player.system;
  dv::regroup_t work{system, player, {}};
  // Live valets in id order, each with its place when the work began.
  for (const auto& [id, object] : system.units) {
    const auto u = std::dynamic_pointer_cast<unit::unit_t>(object);
    if (!u || u->unit_class != unit::unit_class_t::valet || (u->type_word().friend_flags() & 0x02) == 0 ||
        u->life() < 1.0)
      continue;
    // Either side of a hug counts: a valet holding a hug or one with a living hug partner stays
    // where it is.
    work.slots.push_back({u, u->dir, u->has_area_t::area.x0, u->has_area_t::area.y0, false,
                          u->hug != nullptr || !u->hug_partner.expired()});
  }
  // Built before anything is lifted and before the slots are cut, so valets dropped from the work
  // are covered as well.
  const dv::valets_guard_t guard(work.slots);
  const std::int32_t p1 = row.get(info::fields::repos_params::range), p2 = row.get(info::fields::repos_params::in_line);
  if (p1 == range_id::marked_cells) {
    work.back_to_saved(valet_positions());
  } else {
    // 1. The candidate cells: the row's range around the player as one
    // landing place.
    info::skillinf_t copy = row;
    // The range id is written as the action id of a copy, which lets the ordinary target search
    // evaluate it while the caller's row stays unchanged.
    fld_detail::store_i32(copy.bytes + info::fields::skill::action_id.at, p1);
    fld_detail::store_i32(copy.bytes + info::fields::skill::source_kind.at, range_id::whole_floor);
    candidate_list_t found;
    find_skill_targets_default(found, copy, player, player.dir);
    std::vector<stratum::int_point_t> candidates;
    // Cells are appended without removing duplicates. In pairing, the second valet given the same
    // cell finds it taken and goes to the retries.
    for (const target_candidate_t& c : found.candidates) candidates.insert(candidates.end(), c.cells.begin(), c.cells.end());
    // Nothing has been lifted or saved yet, so out stays empty and the dungeon record is
    // untouched.
    if (candidates.empty()) return false;
    // 2. Lowest rank first; equal ranks keep the id order.
    step::battle_sort(work.slots.begin(), work.slots.end(), [](const dv::valet_slot_t& a, const dv::valet_slot_t& b) {
      return party_rank_of(*a.unit) < party_rank_of(*b.unit);
    });
    // 3. The positions before the first gathering.
    const bool first_gathering = valet_positions().empty();
    valet_positions_t snapshot;
    // Must precede the lifting, which overwrites the origins that are saved here. It covers valets
    // that later lose their slot, too.
    if (first_gathering) snapshot_valet_positions(system, snapshot);
    // 4.
    const stratum::int_point_t at = dv::origin_of(player);
    if (p2 != 0) {
      const float facing = facing_angle(player.dir);
      step::battle_sort(candidates.begin(), candidates.end(), [&](stratum::int_point_t a, stratum::int_point_t b) {
        return candidate_ring_less(a, b, at, facing);
      });
    } else {
      step::battle_sort(candidates.begin(), candidates.end(), [&](stratum::int_point_t a, stratum::int_point_t b) {
        return dv::across_facing_less(player.dir, a, b);
      });
    }
    // 5.
    if (candidates.size() > work.slots.size()) candidates.resize(work.slots.size());
    if (work.slots.size() > candidates.size()) work.slots.resize(candidates.size());
    // 6.-8.
    work.lift_free_slots();
    if (p2 != 0)
      work.line();
    else
      work.pairing(candidates);
    work.fallback(candidates);
    // 9.
    if (first_gathering && !snapshot.empty())
      data::dungeon_store_t::body_for_change(data::dungeon_store()).rows = std::move(snapshot);
  }
  // Results: where the placed valets stand now; the guard puts them back.
  for (const dv::valet_slot_t& s : work.slots)
    if (!s.pending) out[s.unit->id] = {s.unit->dir, s.unit->has_area_t::area.x0, s.unit->has_area_t::area.y0};
  // Also true when some valet found no cell; such a valet is simply absent from out. Hugging
  // valets that kept a slot are listed with their unchanged place.
  return true;
}

}  // namespace varune::battle::logic
