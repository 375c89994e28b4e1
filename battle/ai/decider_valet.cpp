// The valet decider: following the party line, unstacking, engaging,
// spreading out, answering the player's call and using skills.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "battle/ai/decider.h"
#include "battle/ai/decider_parts.h"
#include "battle/logic/approach.h"
#include "battle/logic/move_order.h"
#include "battle/logic/npc_steps.h"
#include "battle/logic/rules.h"
#include "battle/step/steps.h"
#include "battle/unit/valet.h"
#include "data/dungeon_records.h"

namespace varune::battle::logic {

namespace detail_valet_decider {

using namespace detail_deciders;

// When the player's last_action_a holds this value, decide counts the player as busy and makes no
// engaging step.
constexpr std::int32_t kStayCommand = 0x10000082;

using unit_ref_t = std::shared_ptr<unit::unit_t>;

// Picks the first controller present in the order AI, player, plain log. The result may be null,
// so callers test it before reading the trail or the moved flag.
const log_t* controller_of(const unit::unit_t& u) {
  if (u.ai_controller) return u.ai_controller.get();
  if (u.pc_controller) return u.pc_controller.get();
  return u.log_controller.get();
}
bool is_valet(const unit::unit_t& u) { return dynamic_cast<const unit::valet_unit_t*>(&u) != nullptr; }
// Compares top-left cells only, so two units of different size count as stacked when those corners
// coincide.
bool same_origin(const unit::unit_t& a, const unit::unit_t& b) {
  return a.has_area_t::area.x0 == b.has_area_t::area.x0 && a.has_area_t::area.y0 == b.has_area_t::area.y0;
}
// Steps needed when diagonals are allowed: from (0,0) to (3,1) it gives 3, while manhattan gives
// 4.
std::int32_t chebyshev(stratum::int_point_t a, stratum::int_point_t b) {
  return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}
std::int32_t manhattan(stratum::int_point_t a, stratum::int_point_t b) {
  return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}
bool within_one(stratum::int_point_t a, stratum::int_point_t b) {
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}
// x1 and y1 are exclusive, so an area with x0 = 4 and x1 = 5 accepts x from 3 to 5. Cells of the
// area itself pass too.
bool inside_widened(const unit::area_t& a, stratum::int_point_t p) {
  return p.x >= a.x0 - 1 && p.x < a.x1 + 1 && p.y >= a.y0 - 1 && p.y < a.y1 + 1;
}
stratum::int_point_t moved(stratum::int_point_t p, std::int32_t d) {
  const stratum::int_point_t o = stratum::dir_offset(d);
  return {p.x + o.x, p.y + o.y};
}
unit::area_t one_cell(stratum::int_point_t p) { return {p.x, p.y, p.x + 1, p.y + 1}; }
// The 8-way direction from the area to the cell; -1 inside it.
std::int32_t direction_to_cell(const unit::area_t& a, stratum::int_point_t p) {
  // The far edge is exclusive, so p.x equal to x1 already lies outside. Only the signs count: a
  // cell several steps away still yields a direction, and callers that need a neighbour check that
  // themselves.
  const std::int32_t dx = p.x < a.x0 ? -1 : p.x >= a.x1 ? 1 : 0;
  const std::int32_t dy = p.y < a.y0 ? -1 : p.y >= a.y1 ? 1 : 0;
  for (std::int32_t d = 0; d < 8; ++d) {
    const stratum::int_point_t o = stratum::dir_offset(d);
    if (o.x == dx && o.y == dy) return d;
  }
  return -1;
}

// State of one decision. decide fills the fields in a fixed order before it calls the step
// helpers, because they read ahead, leader, room and the position flags without checking that
// these were set.
struct decision_t : decision_base_t {
  bool called = false;
  // May be null, unlike leader, so each use tests it first.
  unit_ref_t ahead{};  // with the life test
  unit_ref_t leader{};  // never null
  // True while the leader still stands on the cell kept in ai.followed_cell().
  bool at_followed_cell = false;
  bool blocked_cell = false;
  // Contact with the leader, except a diagonal contact between two one-cell units while the valet
  // stands on a blocking cell.
  bool adjacent = false;
  std::vector<unit_ref_t> stacked{};
  // Permission to walk on in the later stages of decide. It starts as can_move, and footprint_step
  // or a positive mark may clear it.
  bool step_flag = false;
  bool stage = false;
};

std::int32_t area_flags(const decision_t& d) { return d.mode == 2 ? 3 : 2; }

// Stores both serials as seen, so player_called and companion_called stay false until a serial
// changes again.
void copy_calls(decision_t& d) {
  const data::dung2_t& record = data::dung2_store();
  d.ai.seen_calls_a = record.player_serial();
  d.ai.seen_calls_b = record.companion_serial();
}

// The calls are marked as seen only when a skill was really chosen; after a result of 0 the same
// call is still open at the next decision.
std::int32_t attempt(decision_t& d, warpable_t* options, std::int32_t aim) {
  const std::int32_t r =
      skill_attempt(d.orders, d.step, d.unit, d.main_target, d.mode, options, d.sight.straight_only, nullptr, aim, 2);
  if (r != 0) copy_calls(d);
  return r;
}

// The stage check: a boss floor (stage mode 3) and a passive-94 target
// within reach.
bool stage_check(const unit::unit_t& u, const sight_t& s) {
  if (!u.system || u.system->stage_mode != 3 || !u.has_passive(94)) return false;
  // The registry also holds objects that are not units; the cast yields null for them and they are
  // passed over. Distance and life are tested in passive94_answers.
  for (const auto& [id, object] : u.system->units) {
    const auto* v = dynamic_cast<const unit::unit_t*>(object.get());
    if (v && v != &u && v->type_word().foe_flags() != 0 && passive94_answers(u, *v, s)) return true;
  }
  return false;
}

// The units standing on the valet's position before it in the registry,
// nearest first, then the main target when it stands there.
std::vector<unit_ref_t> stacked_units(decision_t& d) {
  std::vector<unit_ref_t> out;
  if (d.unit.system) {
    for (const auto& [key, weak] : d.unit.system->turn_order) {
      // The turn order holds weak references, so an entry may have expired.
      unit_ref_t u = std::dynamic_pointer_cast<unit::unit_t>(weak.lock());
      if (!u) continue;
      // Units later in the turn order are left out. Of two valets on one cell only the later one
      // sees the other as stacked, so they don't both try to leave because of each other.
      if (u.get() == &d.unit) break;
      if (same_origin(*u, d.unit)) out.push_back(u);
    }
  }
  // The walk ran from the start of the order towards the valet; reversing puts its closest
  // predecessor first.
  std::reverse(out.begin(), out.end());
  // The main target may come after the valet in the turn order, or be in the list already, hence
  // the separate test and the check for a duplicate.
  if (same_origin(d.main_target, d.unit) &&
      std::none_of(out.begin(), out.end(), [&](const unit_ref_t& u) { return u.get() == &d.main_target; }))
    out.push_back(std::static_pointer_cast<unit::unit_t>(d.main_target.shared_from_this()));
  return out;
}

// The valets ahead in the line (nearest first).
std::vector<unit_ref_t> valet_line(decision_t& d) {
  std::vector<unit_ref_t> line;
  if (!d.unit.system) return line;
  unit_ref_t a = d.unit.system->chain_previous(d.unit, true, true);
  // The valet itself is entered at the start, so a chain that loops back to it or to an earlier
  // member ends the walk instead of running forever.
  std::set<const unit::unit_t*> visited{&d.unit};
  while (a && is_valet(*a) && visited.insert(a.get()).second) {
    line.push_back(a);
    a = d.unit.system->chain_previous(*a, true, true);
  }
  return line;
}

// One step, unless the area may not move there.
bool take_step(decision_t& d, std::int32_t direction, std::int32_t move_mode) {
  if (!area_in_direction(d.unit, direction, area_flags(d))) return false;
  return make_move_order(d.orders, d.unit, move_mode, 0, direction, true);
}

// The footprint step towards u: -1 after a step, else 0.
std::int32_t footprint_step(decision_t& d, const unit::unit_t& u, bool chain) {
  // Looks for the first usable cell of u's trail, requires it to border the valet's area, and
  // steps there. With chain set it first tries to step aside rather than cut in before another
  // valet of the line.
  const bool on_position = same_origin(u, d.unit);
  // Already beside a unit while the leader has not left the followed cell: nothing to follow yet.
  if (d.at_followed_cell && !on_position && touching(u, d.unit)) return 0;
  const log_t* c = controller_of(u);
  if (!c || !c->moved || c->trail.empty()) return 0;
  const std::int32_t own_cell = cell_of_unit(u);
  // The cell u stands on is normally no goal. With u at cell 40 and the trail 40, 39, 38 the goal
  // is 39.
  std::int32_t skip = own_cell;
  // When u shares the valet's position, its cell is skipped only if it heads a trail of two or
  // more entries. Otherwise -2 matches no entry, and a trail of just 40 leaves 40 as the goal,
  // which the test for dir below 0 then turns into no step.
  if (on_position) skip = c->trail.size() >= 2 && c->trail.front() == own_cell ? own_cell : -2;
  std::int32_t cell = -1;
  for (std::int32_t t : c->trail)
    if (t != skip && t >= 0) {
      cell = t;
      break;
    }
  const stratum::implement_t* floor = floor_of(d.unit);
  if (cell < 0 || !floor) return 0;
  const stratum::int_point_t p = floor->point_of(cell);
  const unit::area_t& area = d.unit.has_area_t::area;
  // A trail cell further than one cell from the area can't be reached in one step, so the search
  // for a step is left to the later stages.
  if (!inside_widened(area, p)) return 0;
  const std::int32_t dir = direction_to_cell(area, p);
  if (dir < 0) {
    // The goal lies under the valet, so there is no direction to take. On a repeated pass in mode
    // 2 the walking permission is withdrawn as well, though decide may grant it again from phase 2
    // on.
    if (touching(u, d.unit) && d.mode == 2 && d.ai.passed_again() && cell == cell_of_unit(d.unit))
      d.step_flag = false;
    return 0;
  }
  if (!area_in_direction(d.unit, dir, area_flags(d))) return 0;
  const bool covers = p.x >= area.x0 && p.x < area.x1 && p.y >= area.y0 && p.y < area.y1;
  const std::int32_t move_mode = covers && d.mode == 1 ? 0 : d.mode;
  if (chain && !d.blocked_cell) {
    const std::vector<unit_ref_t> line = valet_line(d);
    // Runs from the farthest valet to the nearest. The farthest serves as its own front, and since
    // no distance is below 0 it never triggers a side step.
    for (std::size_t i = line.size(); i-- > 0;) {
      const unit::unit_t& w = *line[i];
      const unit::unit_t& front = i + 1 < line.size() ? *line[i + 1] : w;
      if (!may_move_now(w) || !within_one(origin_of(w), p)) continue;
      // Only a goal that is closer to the unit in front of w than w itself is would mean cutting
      // in. If w is 2 away from its front and p is 1 away, the valet looks for a side step.
      if (manhattan(p, origin_of(front)) >= manhattan(origin_of(w), origin_of(front))) continue;
      const stratum::int_point_t ahead = origin_of(*line.front());
      for (std::int32_t k = 1; k <= 3; ++k) {
        // Turns away from dir by k on both sides: for dir 2 the pairs are 3 and 1, then 4 and 0,
        // then 5 and 7. Within a pair the side ending nearer to the closest valet ahead goes
        // first.
        std::int32_t pair[2] = {(dir + k) % 8, (dir - k + 8) % 8};
        if (manhattan(moved(origin_of(d.unit), pair[1]), ahead) < manhattan(moved(origin_of(d.unit), pair[0]), ahead))
          std::swap(pair[0], pair[1]);
        for (std::int32_t side : pair)
          if (take_step(d, side, move_mode)) return -1;
      }
      // Only the first valet found this way is considered; if no side step worked, the direct step
      // below is made after all.
      break;
    }
  }
  make_move_order(d.orders, d.unit, move_mode, 0, dir, true);
  return -1;
}

// Scored unstacking: -1 after a step, else 0.
std::int32_t unstack(decision_t& d) {
  // Each free direction scores one point for ending beside the main target, beside the unit ahead
  // and beside the unit behind. Directions are then tried from score 3 down to 0, so the valet
  // leaves the shared cell while keeping the line together.
  if (!d.unit.system) return 0;
  const unit_ref_t behind = d.unit.system->chain_next(d.unit, true, true);
  std::vector<std::vector<std::int32_t>> groups(4);
  for (std::int32_t dir = 0; dir < 8; ++dir) {
    if (!area_in_direction(d.unit, dir, area_flags(d))) continue;
    const stratum::int_point_t p = moved(origin_of(d.unit), dir);
    std::int32_t score = within_one(p, origin_of(d.main_target)) ? 1 : 0;
    if (d.ahead && inside_widened(d.ahead->has_area_t::area, p)) ++score;
    // The chain may hand back the valet itself, which must not earn a point.
    if (behind && behind.get() != &d.unit && inside_widened(behind->has_area_t::area, p)) ++score;
    groups[static_cast<std::size_t>(score)].push_back(dir);
  }
  for (std::size_t s = groups.size(); s-- > 0;) {
    std::vector<std::int32_t>& group = groups[s];
    if (group.size() > 1) {
      // Shuffling makes equal directions random, and the stable partition keeps that order inside
      // the odd and the even half. Odd directions lead; if the main target faces an even one, the
      // reversal puts the even ones first.
      shuffle_values(d.ai.seeds[0], group.begin(), group.end());
      std::stable_partition(group.begin(), group.end(), [](std::int32_t dir) { return dir % 2 == 1; });
      if (d.main_target.dir % 2 == 0) std::reverse(group.begin(), group.end());
    }
    for (std::int32_t dir : group)
      if (make_move_order(d.orders, d.unit, d.mode, 0, dir, true)) return -1;
  }
  return 0;
}

// The trail search towards the leader: -1 after a step, else 0.
std::int32_t trail_search(decision_t& d) {
  struct cell_key_t {
    std::int32_t cell;
    std::int32_t key;
  };
  // Cells from the main target's trail go to second and are tried only after those of the other
  // owners in first.
  std::vector<cell_key_t> first, second;
  std::set<std::int32_t> collected;
  const stratum::implement_t* floor = floor_of(d.unit);
  if (!floor || !d.unit.system) return 0;
  // Guards against a looping chain. The walk ends with the main target or the first owner that is
  // no valet, whose trail is still collected.
  std::set<const unit::unit_t*> owners;
  for (unit_ref_t owner = d.leader; owner && owners.insert(owner.get()).second;
       owner = d.unit.system->chain_previous(*owner, false, true)) {
    const log_t* c = controller_of(*owner);
    if (c) {
      std::size_t looked = 0;
      for (std::int32_t cell : c->trail) {
        // At most six entries per trail are looked at; empty and repeated entries use up this
        // allowance too.
        if (looked++ == 6) break;
        if (cell == -1 || !collected.insert(cell).second) continue;
        const stratum::int_point_t p = floor->point_of(cell);
        // Length of the detour through the cell. For the valet at (2,2), the cell at (4,3) and the
        // owner at (5,5) it is 2 + 2 = 4.
        const std::int32_t key = chebyshev(origin_of(d.unit), p) + chebyshev(p, origin_of(*owner));
        (owner.get() == &d.main_target ? second : first).push_back({cell, key});
      }
    }
    if (owner.get() == &d.main_target || !is_valet(*owner)) break;
  }
  const auto by_key = [](const cell_key_t& a, const cell_key_t& b) { return a.key < b.key; };
  std::stable_sort(first.begin(), first.end(), by_key);
  std::stable_sort(second.begin(), second.end(), by_key);
  const bool in_room = d.room != -1;
  for (const std::vector<cell_key_t>* list : {&first, &second}) {
    bool stop = false;
    std::int32_t stop_key = 0;
    for (const cell_key_t& c : *list) {
      // In a room, a negative result from step_toward_area still lets cells with the same key be
      // tried, but no longer way and not the second list.
      if (stop && c.key != stop_key) return 0;
      const stratum::int_point_t p = floor->point_of(c.cell);
      if (d.stage && in_room && !can_stand_at(d.unit, p, 0)) continue;
      const std::int32_t r = step_toward_area(d.orders, d.unit, d.mode, 0, 0, one_cell(p));
      if (r > 0) return -1;
      if (in_room) {
        if (r < 0 && !stop) {
          stop = true;
          stop_key = c.key;
        }
      } else if (r != 0) {
        // In a corridor any nonzero result ends the search and counts as a step.
        return -1;
      }
    }
    if (stop) return 0;
  }
  return 0;
}

// The approach of the leader, with a skill attempt when a unit blocks a
// corridor.
std::int32_t approach_leader(decision_t& d, bool allow_skill) {
  const unit::unit_t& leader = *d.leader;
  const bool weigh = within_reach(d.unit, leader, d.room, d.sight);
  // A room needs one approach only. The fallbacks below are for corridors: an approach that
  // reports a blocker, a skill against it, the trail, and a last approach with other arguments.
  if (d.room != -1)
    return approach_area(d.orders, d.unit, d.mode, 1, 0, weigh, d.room, leader.has_area_t::area, nullptr) != 0 ? -1
                                                                                                                : 0;
  bool blocked = false;
  if (approach_area(d.orders, d.unit, d.mode, 1, 1, weigh, -1, leader.has_area_t::area, &blocked) != 0) return -1;
  if (blocked && allow_skill && d.phase > 0 && may_use_skill_now(d.unit)) {
    const treatment_scope_t path = path_from_queue(d.ai.skill_path());
    warpable_t options;
    // Passes on the skill's own result rather than -1, so decide must return this value unchanged.
    if (const std::int32_t r = attempt(d, &options, -1); r != 0) return r;
  }
  // Positive means a step was made and 0 lets the last approach run; a negative value ends the
  // attempt without a step.
  const std::int32_t t = trail_step(d.orders, d.unit, d.mode);
  if (t > 0) return -1;
  if (t == 0 && approach_area(d.orders, d.unit, d.mode, 0, 0, weigh, -1, leader.has_area_t::area, nullptr) != 0)
    return -1;
  return 0;
}

// The spread choice over the entries; -1 after a step, else 0.
std::int32_t spread_choice(decision_t& d, std::vector<spread_entry_t> entries) {
  const std::vector<spread_entry_t> order = spread_order(d.unit, std::move(entries), d.ai.seeds[0]);
  for (const spread_entry_t& e : order) {
    // Direction -1 stands for staying. Entries behind it rank no better than the present cell, so
    // the walk through the order ends here.
    if (e.direction == -1) return 0;
    if (make_move_order(d.orders, d.unit, d.mode, 0, e.direction, true)) return -1;
  }
  return 0;
}

std::int32_t engage_flags(const decision_t& d) { return d.mode == 2 || d.called ? 3 : 0; }

// The search takes the unit rather than a position, so the area is shifted for the call and put
// back afterwards. A return in between would leave the unit displaced. The size is kept: a 2x2
// unit tested at (4,3) covers x 4 to 5 and y 3 to 4.
bool reachable_unit_from(unit::unit_t& u, stratum::int_point_t at) {
  unit::area_t& area = u.has_area_t::area;
  const unit::area_t saved = area;
  area = {at.x, at.y, at.x + (saved.x1 - saved.x0), at.y + (saved.y1 - saved.y0)};
  const bool found = find_reachable_unit(u, 5, false, attack_range_cells_all(u), nullptr, false) != nullptr;
  area = saved;
  return found;
}

// Looks for a neighbouring position that stays within one cell of the leader and from which
// find_reachable_unit finds something. In a corridor only directions 0, 2, 4 and 6 are tested.
std::int32_t engage_step(decision_t& d) {
  std::vector<spread_entry_t> kept;
  const std::int32_t stride = d.room != -1 ? 1 : 2;
  for (std::int32_t dir = 0; dir < 8; dir += stride) {
    if (!area_in_direction(d.unit, dir, engage_flags(d))) continue;
    const stratum::int_point_t p = moved(origin_of(d.unit), dir);
    if (within_one(p, origin_of(*d.leader)) && reachable_unit_from(d.unit, p)) kept.push_back({dir, p, 0.0f});
  }
  if (kept.empty()) return 0;
  // A wary valet first tries the positions farthest from foes; the random order below is used when
  // none of those orders could be made.
  if (wary(d.unit) && spread_choice(d, kept) != 0) return -1;
  shuffle_values(d.ai.seeds[0], kept.begin(), kept.end());
  for (const spread_entry_t& e : kept)
    if (step_toward_area(d.orders, d.unit, d.mode, 0, 0, one_cell(e.at)) != 0) return -1;
  return 0;
}

// Gathers the shifted positions that still touch the leader, adds the present one and lets
// spread_choice rank them by distance from foes.
std::int32_t spread_step(decision_t& d) {
  const unit::area_t& own = d.unit.has_area_t::area;
  const unit::area_t& lead = d.leader->has_area_t::area;
  const bool corridor = d.room == -1;
  system_t* system = d.unit.system;
  std::vector<spread_entry_t> entries;
  for (std::int32_t dir = 0; dir < 8; dir += corridor ? 2 : 1) {
    const stratum::int_point_t o = stratum::dir_offset(dir);
    const stratum::cell_rect_t s{own.x0 + o.x, own.y0 + o.y, own.x1 + o.x, own.y1 + o.y};
    if (!step::rect_touches(s, rect_of(lead)) || lead == own) continue;
    // In a corridor the new position must share a row or a column with the leader's origin;
    // diagonal contact is not enough.
    if (corridor && s.x0 != lead.x0 && s.y0 != lead.y0) continue;
    if (!area_in_direction(d.unit, dir, engage_flags(d))) continue;
    if (system && marked_cells_listed(system) && area_has_marked_cell(*system, s)) continue;
    entries.push_back({dir, {s.x0, s.y0}, 0.0f});
  }
  // With staying among the entries the list is never empty, and the valet moves only to positions
  // ranked ahead of its own.
  entries.push_back({-1, origin_of(d.unit), 0.0f});
  return spread_choice(d, std::move(entries));
}

// Runs the decision in stages and returns at the first order made: -1 for a step, the skill's
// result for a skill, 0 for neither. Calls, leader and position flags come first, then following
// and unstacking, then the trail search, then skills. What remains is engaging or spreading beside
// the leader, or walking towards it. A skill that had to wait is tried once more at the end.
std::int32_t decide(decision_t& d, bool may_use_skill, bool may_move, bool follow_flag) {
  unit::unit_t& u = d.unit;
  ai_t& ai = d.ai;
  system_t* system = u.system;
  // 1.
  const bool bound = hug_state(u) != 0;
  bool can_move = may_move && !bound && d.phase != 1 && may_move_now(u);
  // The mark lasts only while passive 28 is held. Any nonzero mark blocks may_step; a negative one
  // also ends the decision before the skill stage.
  if (!u.has_passive(28)) ai.mark = 0;
  const std::int32_t hold = ai.mark;
  bool may_step = can_move && hold == 0;
  d.room = room_of_unit(u);
  d.ahead = system ? system->chain_previous(u, true, true) : nullptr;
  const data::dung2_t& record = data::dung2_store();
  if (!bound) {
    // Phase 3 listens only to the valet directly ahead, identified by its row id; the other phases
    // listen to the player. A bound valet hears neither, as called stays false.
    if (d.phase == 3) {
      d.called = may_use_skill && !follow_flag && d.ahead && is_valet(*d.ahead) &&
                 companion_called(record, ai, d.ahead->current_row ? d.ahead->current_row->id() : 0);
    } else {
      d.called = !follow_flag && player_called(record, ai);
    }
  }
  if (d.phase == 3) {
    // Phase 3 exists only to answer a call, so without one nothing is done, and with one all
    // movement is off.
    if (!d.called) return 0;
    can_move = false;
    may_step = false;
  }
  d.leader = system ? system->chain_previous(u, false, true) : nullptr;
  // Falls back to the main target, so later code may dereference leader without a test.
  if (!d.leader) d.leader = std::static_pointer_cast<unit::unit_t>(d.main_target.shared_from_this());
  d.at_followed_cell = ai.followed_cell() == cell_of_unit(*d.leader);
  // Once the leader has left the remembered cell the memory is dropped; otherwise its return there
  // would count as not having moved.
  if (!d.at_followed_cell) ai.followed_cell() = -1;
  if (system) {
    const std::vector<std::int32_t>& cells = system->blocking_cells();
    d.blocked_cell = std::find(cells.begin(), cells.end(), cell_of_unit(u)) != cells.end();
  }
  {
    const unit::area_t& a = u.has_area_t::area;
    const unit::area_t& b = d.leader->has_area_t::area;
    const bool single = a.x1 - a.x0 == 1 && a.y1 - a.y0 == 1 && b.x1 - b.x0 == 1 && b.y1 - b.y0 == 1;
    d.adjacent = touching(*d.leader, u) && !(single && d.blocked_cell && a.x0 != b.x0 && a.y0 != b.y0);
  }
  d.stacked = stacked_units(d);
  d.stage = stage_check(u, d.sight);
  // 2. following
  const bool following = !(bound || (d.called && d.stacked.empty()));
  if (following) {
    d.step_flag = can_move;
    if (can_move) {
      // Footprints of stacked units come before the leader's, and scored unstacking is used only
      // when neither gave a step.
      for (const unit_ref_t& s : d.stacked)
        if (footprint_step(d, *s, true) != 0) return -1;
      if (!same_origin(*d.leader, u) && footprint_step(d, *d.leader, false) != 0) return -1;
      if (!d.stacked.empty() && unstack(d) != 0) return -1;
    }
    // 3. positioning
    const log_t* leader_controller = controller_of(*d.leader);
    const bool walked = leader_controller && leader_controller->moved;
    const bool wanted = (!d.adjacent && d.phase != 1) ||
                        ((d.adjacent || d.phase == 1) && d.mode != 2 && (!d.stacked.empty() || walked));
    const bool skipped = (hold < 0 && chebyshev(origin_of(*d.leader), origin_of(u)) > 2) || d.sight.straight_only;
    if (wanted && !skipped && may_step) {
      // Beside the leader but not on its cell, the valet keeps its place if the leader hasn't left
      // the followed cell, or if the stage check holds in a room.
      const bool stay = ((d.room != -1 && d.stage) || d.at_followed_cell) && touching(u, *d.leader) &&
                        !same_origin(*d.leader, u);
      if (!stay && trail_search(d) != 0) return -1;
    }
  }
  // 4. skill
  if (hold > 0) d.step_flag = false;
  if (hold < 0) return 0;
  const std::int32_t second_count = system ? system->detection_second_count : 0;
  const bool called_alone = d.called && d.stacked.empty();
  // Before phase 2 a skill needs a cause: a call while unstacked, contact with the leader, or the
  // stage check.
  const bool no_skill = !may_use_skill || (d.phase < 2 && !called_alone && !d.adjacent && !d.stage) ||
                        (ai.passed_again() && (!may_use_skill || d.mode == 2)) || (d.phase == 3 && !d.called) ||
                        second_count != 0 || u.has_passive(161);
  bool waiting = false;
  if (!no_skill) {
    if (!d.stacked.empty() || d.phase == 0 || !may_use_skill_now(u)) {
      // The skill is allowed but can't be tried yet; late_skill and approach_leader take it up
      // again.
      waiting = true;
    } else {
      const unit_ref_t self = std::static_pointer_cast<unit::unit_t>(u.shared_from_this());
      const unit_ref_t main = std::static_pointer_cast<unit::unit_t>(d.main_target.shared_from_this());
      // Held over both choices: a called valet may strike the meddling
      // units in its way.
      const treatment_scope_t path = d.called ? in_the_way_path(u) : path_from_queue(ai.skill_path());
      warpable_t options;
      // The warp options depend on who called: the valet ahead in phase 3, the main target before
      // phase 2. In other cases they stay empty.
      if (d.phase == 3 && d.ahead) options = make_warpable_from_units(d.ahead, self);
      else if (d.phase < 2 && called_alone) options = make_warpable_from_units(main, self);
      if (const std::int32_t r = attempt(d, &options, -1); r != 0) return r;
      const std::int32_t aim = ai.aim_direction();
      // A second attempt with a fixed aim is made only in the turn right after the warp: with
      // warp_turn 11 it happens in turn 12.
      if (d.phase == 2 && aim != -1 && ai.warp_turn + 1 == battle_turn(u)) {
        warpable_t fixed;
        if (const std::int32_t r = attempt(d, &fixed, aim); r != 0) return r;
      }
    }
  }
  // Runs after movement has failed or was not allowed. Use of skills is tested again here because
  // waiting may have been set by that very test.
  const auto late_skill = [&]() -> std::int32_t {
    if (!waiting || d.phase < 1 || !may_use_skill_now(u)) return 0;
    const treatment_scope_t path = path_from_queue(ai.skill_path());
    warpable_t options;
    return attempt(d, &options, -1);
  };
  // 5. movement gate
  bool go = d.step_flag;
  // From phase 2 on this restores the permission even if footprint_step withdrew it.
  if (!go && d.phase >= 2 && may_step) go = d.step_flag = true;
  // Sets go but not step_flag: a stacked valet may engage or spread beside the leader, yet does
  // not enter the walking stage.
  if (!go && can_move && !d.stacked.empty()) go = true;
  if (!go) return late_skill();
  if (!d.sight.straight_only && d.adjacent) {
    if (u.has_passive(52) || second_count != 0) return spread_step(d) != 0 ? -1 : late_skill();
    const pc_t* pc = d.main_target.pc_controller.get();
    const bool player_busy = pc && (pc->last_action_a == kStayCommand || pc->last_action_b != 0);
    // No engaging step while following in mode 2, while the player is busy, or when a unit can
    // already be reached from the present position.
    const bool engage = !(d.mode == 2 && following) && !player_busy &&
                        find_reachable_unit(u, 5, false, attack_range_cells_all(u), nullptr, false) == nullptr;
    if (engage && engage_step(d) != 0) return -1;
    if ((wary(u) || !d.stacked.empty()) && spread_step(d) != 0) return -1;
    return late_skill();
  }
  // 6. walking
  if (d.step_flag && d.phase >= 2 && !d.adjacent) {
    if (d.sight.straight_only) {
      step_candidate_list_t candidates = shuffled_step_candidates(u);
      // Straight walkers prefer to go on in the direction they face; the other candidates keep
      // their shuffled order.
      std::stable_partition(candidates.begin(), candidates.end(),
                            [&](const step_candidate_t& c) { return c.direction == u.dir; });
      if (try_step_candidates(d.orders, u, d.mode, 0, candidates, d.mode == 2 ? 3 : 0) > 0) return -1;
    } else if (!d.blocked_cell) {
      if (const std::int32_t r = approach_leader(d, waiting); r != 0) return r;
    }
  }
  // 7.
  return late_skill();
}

}  // namespace detail_valet_decider

// Ranks entries by the squared distance to the nearest living foe, farthest first. Values of 4, 9
// and 1 come out as 9, 4, 1.
std::vector<spread_entry_t> spread_order(const unit::unit_t& unit, std::vector<spread_entry_t> entries,
                                         Xorshift::xorshift_t<64>& source) {
  // Without any foe all values stay at this maximum, so the order is decided by the shuffle alone.
  for (spread_entry_t& e : entries) e.value = std::numeric_limits<float>::max();
  if (unit.system) {
    for (const auto& [id, object] : unit.system->units) {
      const auto* v = dynamic_cast<const unit::unit_t*>(object.get());
      if (!v || v->life() < 1.0 || v->type_word().foe_flags() == 0) continue;
      const stratum::float_point_t c = stratum::rect_center(rect_of(v->has_area_t::area));
      for (spread_entry_t& e : entries) {
        // Measured from the entry's top-left cell to the foe's centre: offsets of 3 and 4 give 25.
        // No root is needed, since only the order matters.
        const float dx = static_cast<float>(e.at.x) - c.x;
        const float dy = static_cast<float>(e.at.y) - c.y;
        e.value = std::min(e.value, dx * dx + dy * dy);
      }
    }
  }
  // Must come before the ranking: the strict comparison and the stable sort then keep the random
  // order among equal values.
  shuffle_values(source, entries.begin(), entries.end());
  if (entries.empty()) return entries;
  std::size_t best = 0;
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i].value > entries[best].value) best = i;
  std::vector<spread_entry_t> order{entries[best]};
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(best));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const spread_entry_t& a, const spread_entry_t& b) { return a.value > b.value; });
  order.insert(order.end(), entries.begin(), entries.end());
  return order;
}

bool player_called(const data::dung2_t& record, const ai_t& ai) {
  // Tests for a different serial, not a larger one, so any change since copy_calls counts as a new
  // call.
  return record.footprint_set() && record.player_serial() != ai.seen_calls_a;
}

bool companion_called(const data::dung2_t& record, const ai_t& ai, std::int32_t ahead_row_id) {
  return record.companion_serial() != ai.seen_calls_b && record.companion_footprints().count(ahead_row_id) != 0;
}

// Entry point: binds the arguments by reference into a decision_t that lives only for this call.
// What must last between turns is kept in the unit's ai_t.
std::int32_t decide_valet_action(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit, std::int32_t mode,
                                 unit::unit_t& main_target, std::int32_t phase, bool may_use_skill, bool may_move,
                                 bool follow_flag) {
  namespace dv = detail_valet_decider;
  ai_t& ai = npc_controller(unit);
  dv::decision_t d{{orders, step, unit, mode, main_target, phase, ai, dv::sight_of(unit)}};
  return dv::decide(d, may_use_skill, may_move, follow_flag);
}

}  // namespace varune::battle::logic
