/*
 * Works out which cells and units a skill reaches, as a list of candidates that each pair an aim
 * rectangle with its cells and units. A search settles the range record, collects range cells, may
 * fix an aim from them, and then builds candidates by the kind of area; passives can replace or
 * extend several of these inputs. Its working state lives in one record for the length of a call.
 * The reach queries are thin layers that choose the search's switches and reshape its result. A
 * unit's cached skill list is also built here, since its reach is measured from the same range
 * tables.
 */
#include "battle/logic/targets.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "data/game_ports.h"
#include "battle/logic/rules.h"
#include "battle/step/geometry.h"
#include "battle/step/orderings.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_lists.h"
#include "data/item_slot.h"
#include "data/passive_sets.h"
#include "stratum/floor.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace varune::battle::logic {

namespace detail_targets {

using stratum::float_point_t;

float distance_sq(const float_point_t& c, const int_point_t& p) {
  const float dx = static_cast<float>(p.x) - c.x;
  const float dy = static_cast<float>(p.y) - c.y;
  return dx * dx + dy * dy;
}

// The cell farthest from the centre; a later cell replaces the current one
// only when strictly farther. `cells` is not empty.
const int_point_t& farthest_cell(const point_list_t& cells, const float_point_t& centre) {
  // Strict comparison in the loop keeps the earliest of equally far cells, so the order of the
  // list decides ties.
  const int_point_t* far = &cells.front();
  float best = distance_sq(centre, *far);
  for (const int_point_t& c : cells) {
    const float d = distance_sq(centre, c);
    if (d > best) {
      best = d;
      far = &c;
    }
  }
  return *far;
}

cell_rect_t one_cell(const int_point_t& p) {
  // The upper bounds are exclusive. At the largest int32 the bound stays put, which gives an empty
  // rectangle instead of an overflow.
  const auto next = [](std::int32_t v) { return v == std::numeric_limits<std::int32_t>::max() ? v : v + 1; };
  return {p.x, p.y, next(p.x), next(p.y)};
}

bool holds(const cell_rect_t& r, const int_point_t& p) {
  return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

bool overlaps(const cell_rect_t& a, const cell_rect_t& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

std::int32_t row_size(const info::unitinf_t* row) { return row ? row->get(info::fields::placed::size) : 1; }

// The first passive of the kind (in the unit's visit order) that the test
// accepts, or null.
const info::passiveinf_t* first_passive(const unit::unit_t& u, std::int32_t kind,
                                        const std::function<bool(const info::passiveinf_t&)>& test) {
  const info::passiveinf_t* found = nullptr;
  if (!u.has_passive(kind)) return nullptr;
  // The visitor answers true at the first accepted row and leaves its address in found; the return
  // value of the visit itself is not needed.
  u.has_passive_if(kind, [&](const info::passiveinf_t& row) {
    if (!test(row)) return false;
    found = &row;
    return true;
  });
  return found;
}

// Every passive of the kind, in visit order.
std::vector<const info::passiveinf_t*> all_passives(const unit::unit_t& u, std::int32_t kind) {
  std::vector<const info::passiveinf_t*> out;
  if (!u.has_passive(kind)) return out;
  // Answering false for each row keeps the visit going, so that the whole kind is collected.
  u.has_passive_if(kind, [&](const info::passiveinf_t& row) {
    out.push_back(&row);
    return false;
  });
  return out;
}

// The ids of the items of kind 7, 8 and 9 the owner has equipped (0 for
// none).
void equipped_item_triple(std::int32_t owner, std::int32_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (owner == 0) return;
  for (const data::item_t& slot : data::item_store_t::slots(data::game_record().items)) {
    if (!slot.info || !slot.is_equipment() || slot.owner() != owner) continue;
    const std::int32_t t = slot.info->type();
    // Kinds 7, 8 and 9 land in places 0, 1 and 2. The first matching slot in store order wins, and
    // a later one of the same kind is ignored.
    if (t >= 7 && t <= 9 && out[t - 7] == 0) out[t - 7] = slot.id;
  }
}

// The working state of one search. It holds references to the row and the actor, so it must not
// outlive the call that made it. The aim starts as the actor's own rectangle and stays there
// unless a stage moves it; fixed_aim then stops the later choice among the range cells.
struct search_t {
  const info::skillinf_t& row;
  const unit::unit_t& actor;
  const system_t* system;
  std::int32_t direction;
  bool keep_aim;
  bool wide;
  bool line;
  float_point_t centre;
  cell_rect_t aim;
  bool fixed_aim = false;
  std::int32_t range_id = 0;
  candidate_list_t result;
  point_list_t offsets;        // of the area kind
  point_list_t extra;          // passive 59, laid from the actor's cell
  bool extra_given = false;

  unit_list_t reachable(const point_list_t& cells, bool force_all) const {
    return collect_reachable_units({&actor, wide, &row, line}, cells, force_all);
  }

  // Lays the area offsets around every cell of r, but the extra offsets once, from the actor's low
  // corner, wherever the aim is. Sums are made in 64 bits and clamped, so far-off cells do not
  // overflow. Neighbouring centres can produce the same cell twice, hence the final sort.
  point_list_t area_cells_of(const cell_rect_t& r) const {
    point_list_t out;
    const auto add_around = [&](const int_point_t& c) {
      for (const int_point_t& o : offsets)
        out.push_back({static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(c.x) + o.x, INT32_MIN, INT32_MAX)),
                       static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(c.y) + o.y, INT32_MIN, INT32_MAX))});
    };
    for (const int_point_t& c : cells_of_rect(r)) add_around(c);
    const int_point_t origin{area_of(actor).x0, area_of(actor).y0};
    for (const int_point_t& o : extra)
      out.push_back({static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(origin.x) + o.x, INT32_MIN, INT32_MAX)),
                     static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(origin.y) + o.y, INT32_MIN, INT32_MAX))});
    add_hug_held_cell(out, actor);
    sort_unique_cells(out);
    return out;
  }

  // The aim-cell choice (made once per search: a later ask keeps it).
  bool aim_chosen = false;
  // Takes the range cell nearest to the centre, or the farthest for an automatic or ray aim, and
  // draws among equals. The early return matters because a second draw could move the aim and
  // would advance the shared generator again. A lone cell uses no draw.
  void choose_aim_cell() {
    if (fixed_aim || aim_chosen) return;
    aim_chosen = true;
    const point_list_t& cells = result.range_cells;
    if (cells.empty()) return;
    if (cells.size() == 1) {
      aim = one_cell(cells.front());
      return;
    }
    const bool greatest = result.auto_aimed || result.ray;
    float best = distance_sq(centre, cells.front());
    for (const int_point_t& c : cells) {
      const float d = distance_sq(centre, c);
      if (greatest ? d > best : d < best) best = d;
    }
    // Exact float equality works here because the same function recomputes the same distances that
    // best was taken from.
    point_list_t tied;
    for (const int_point_t& c : cells)
      if (distance_sq(centre, c) == best) tied.push_back(c);
    if (tied.empty()) return;  // NaN distances
    const std::size_t pick = tied.size() == 1 ? 0 : global_xorshift_next() % tied.size();
    aim = one_cell(tied[pick]);
  }

  // Makes one candidate per unit, except that two units joined by a hug share one. With no units,
  // a candidate is made only when the aim is to be kept. The list is taken by value because it is
  // emptied along the way.
  void pair_units(unit_list_t units) {
    auto& list = result.candidates;
    if (units.empty()) {
      if (keep_aim) {
        choose_aim_cell();
        push_empty_candidate(list, aim);
      }
      return;
    }
    if (units.size() == 1) {
      const cell_rect_t own = rect_of(area_of(*units.front()));
      // With an automatic or ray aim that touches the unit, the aim already found is kept in place
      // of the unit's whole rectangle.
      const cell_rect_t area = (result.auto_aimed || result.ray) && overlaps(own, aim) ? aim : own;
      push_unit_candidate(list, area, std::move(units));
      return;
    }
    // The outer loop starts over after each pair, since erasing shifts the indexes. For units X,
    // A, B, where A has a live hug partner and B's rectangle holds A's low corner, the list
    // receives A with B first and X afterwards.
    for (bool paired = true; paired;) {
      paired = false;
      for (std::size_t i = 0; i < units.size() && !paired; ++i) {
        const unit_ptr_t& a = units[i];
        if (!a->hug_partner.lock()) continue;
        for (std::size_t j = 0; j < units.size(); ++j) {
          const unit_ptr_t& b = units[j];
          // The other half of the pair has a hug but no live partner pointer of its own, which
          // tells the two roles apart.
          if (j == i || b->hug_partner.lock() || !b->hug) continue;
          if (!holds(rect_of(area_of(*b)), {area_of(*a).x0, area_of(*a).y0})) continue;
          const cell_rect_t area = rect_of(area_of(*b));
          unit_list_t both{a, b};
          push_unit_candidate(list, area, std::move(both));
          // The larger index goes first so that the smaller one still points at the right unit.
          // The references a and b are void from here on; the pointers were copied into the pair
          // beforehand.
          units.erase(units.begin() + static_cast<std::ptrdiff_t>(std::max(i, j)));
          units.erase(units.begin() + static_cast<std::ptrdiff_t>(std::min(i, j)));
          paired = true;
          break;
        }
      }
    }
    for (unit_ptr_t& u : units) {
      const cell_rect_t area = rect_of(area_of(*u));
      push_unit_candidate(list, area, unit_list_t{std::move(u)});
    }
  }

  // The per-cell candidates of the general areas.
  void cells_candidates(const point_list_t& aims, bool only_held) {
    // Tries the area around each aim cell and drops those that reach nobody. Unless the aim is
    // kept or the range is area_default, a cell also needs a reached unit standing on it, so an
    // area that merely touches a unit from an empty cell does not count.
    for (const int_point_t& c : aims) {
      point_list_t cells = area_cells_of(one_cell(c));
      unit_list_t units = reachable(cells, false);
      if (units.empty()) continue;
      if (only_held && !(keep_aim || range_id == range_id::area_default)) {
        const bool held = std::any_of(units.begin(), units.end(), [&](const unit_ptr_t& u) { return holds(rect_of(area_of(*u)), c); });
        if (!held) continue;
      }
      push_candidate(result.candidates, one_cell(c), cells, std::move(units));
    }
  }
};

}  // namespace detail_targets

void push_candidate(std::vector<target_candidate_t>& list, const cell_rect_t& area, const point_list_t& cells,
                    unit_list_t&& units) {
  list.push_back({area, cells, std::move(units)});
}

void push_unit_candidate(std::vector<target_candidate_t>& list, const cell_rect_t& area, unit_list_t&& units) {
  list.push_back({area, cells_of_rect(area), std::move(units)});
}

void push_empty_candidate(std::vector<target_candidate_t>& list, const cell_rect_t& area) {
  list.push_back({area, cells_of_rect(area), {}});
}

// Moves one cell from the frontier to the output and marks it visited. The cell is read before the
// erase voids the iterator; the returned one points at the next cell, so a caller's loop must go
// on from it. Nothing here checks whether the cell was visited before.
point_list_t::iterator move_cell_to_visited(std::set<std::pair<std::int32_t, std::int32_t>>& visited,
                                            point_list_t& output, point_list_t& frontier,
                                            point_list_t::iterator at) {
  visited.insert({at->x, at->y});
  output.push_back(*at);
  return frontier.erase(at);
}

random_source_t default_random_source(const info::skillinf_t& row) {
  random_source_t s;
  s.kind = effect_id_family(row);
  // A row with an effect family starts from the fixed standard seed, so repeated default searches
  // start from the same random state.
  s.state.x = s.kind != 0 ? standard_seed : 0;
  return s;
}

// Runs the stages described by the numbered notes and replaces out at the end. A given record with
// action id 0 means that the range is derived from the row and the actor. With keep_aim there is
// at least one candidate in the result, possibly without units; without it the list can be empty.
void find_skill_targets(candidate_list_t& out, const info::skillinf_t& row, const range_record_t& given, bool line,
                        const unit::unit_t& actor, std::int32_t direction, bool keep_aim, bool wide,
                        bool attack_limited, const random_source_t& source) {
  using namespace detail_targets;
  search_t s{row, actor, actor.system, direction, keep_aim, wide, line, stratum::rect_center(rect_of(area_of(actor))),
             rect_of(area_of(actor)), false, 0, {}, {}, {}, false, false};
  candidate_list_t& result = s.result;
  const std::int32_t skill_id = row.id();

  // 1. Free aim.
  const bool free_aim = wide && keep_aim && actor.has_passive(26);

  // 2. The range record.
  range_record_t record;
  // A given record wins, then the actor's basic range, then the row's own id. In the last case
  // alone, a passive 106 naming this skill can swap the id, and passive 86 rows add their counts
  // for the table lookup.
  if (given.action_id != 0) {
    record = given;
  } else if (row.action_id() == range_id::basic_attack) {
    record = basic_range_record(actor);
  } else {
    record.action_id = row.action_id();
    if (const info::passiveinf_t* p =
            first_passive(actor, 106, [&](const info::passiveinf_t& r) { return r.value_a() == skill_id; })) {
      record.action_id = p->value_b();
      record.byte = p->value_c() != 0 ? 1 : 0;
    }
    if (const unit::passive_source_t* src = actor.passive_source())
      for (const auto& [p, count] : data::collect_passives(86, *src, actor.conditions(), nullptr))
        if (p) record.counts[p] = count;
  }
  s.range_id = record.action_id;

  // 5 (first: step 4 reads it). The area kind and its offsets.
  std::int32_t area_kind = source.kind;
  std::int32_t area_index = 0;
  // A passive 104 naming this skill replaces both the area kind and its index. Its third value is
  // inverted: 0 selects index 1, anything else index 0.
  if (const info::passiveinf_t* p =
          first_passive(actor, 104, [&](const info::passiveinf_t& r) { return r.value_a() == skill_id; })) {
    area_kind = p->value_b();
    area_index = p->value_c() == 0 ? 1 : 0;
  }
  // Kind 0 is replaced for the shape lookup alone; area_kind keeps its 0, which the choice of
  // branch further down depends on.
  const std::int32_t shape_kind = area_kind == 0 ? range_id::area_default : area_kind;

  // 3. The range cells.
  const range_entry_t* entry = nullptr;
  point_list_t& cells = result.range_cells;
  const std::int32_t id = record.action_id;
  // Collects the open cells of the whole floor, leaving out the actor's footprint when but_self is
  // set. Without a floor it adds nothing.
  const auto floor_cells = [&](bool but_self) {
    if (!s.system || !s.system->stratum || !*s.system->stratum) return;
    const stratum::implement_t& f = *s.system->stratum->get();
    for (std::uint32_t y = 0; y < f.height; ++y)
      for (std::uint32_t x = 0; x < f.width; ++x) {
        const int_point_t p{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
        if (!cell_open(s.system, p)) continue;
        if (but_self && holds(rect_of(area_of(actor)), p)) continue;
        cells.push_back(p);
      }
  };
  auto* system = const_cast<system_t*>(s.system);
  // The ids handled by name leave entry null, so the aim stage is skipped for them. Their aim
  // stays on the actor's rectangle, except in the bounding-sphere case, which sets it itself.
  bool special = true;
  switch (static_cast<std::uint32_t>(id)) {
    case 0x220000F0u: floor_cells(false); break;
    case 0x220000F5u: floor_cells(true); break;
    case 0x220000FBu: {
      // The cells of the companions' saved positions in the dungeon record,
      // each once, in ascending cell number.
      std::set<std::uint32_t> saved;
      for (const auto& [race, place] : data::dungeon_store_t::body(data::dungeon_store()).rows) saved.insert(place.first);
      const stratum::implement_t* f = s.system && s.system->stratum && *s.system->stratum ? s.system->stratum->get() : nullptr;
      // Without a floor every saved number becomes the unset point, and the later sort folds these
      // into one.
      for (const std::uint32_t n : saved)
        cells.push_back(f ? f->point_of(static_cast<stratum::grid_no>(n)) : stratum::unset_point);
      break;
    }
    case 0x220000F8u:
      if (system) step::collect_valet_cells(*system, cells);
      break;
    case 0x220000FAu:
      if (system) {
        if (const auto player = system->active_player()) cells.push_back({area_of(*player).x0, area_of(*player).y0});
        step::collect_valet_cells(*system, cells);
      }
      break;
    case 0x220000FCu:
      if (system)
        step::for_each_valet(*system, [&](const step::valet_ptr_t& v) {
          // The dead and those with passive 131 are left out, and a larger one contributes just
          // its low corner.
          if (v && is_alive(*v) && !v->has_passive(131)) cells.push_back({area_of(*v).x0, area_of(*v).y0});
        });
      break;
    case 0x220000FDu: {
      // Finds the middle of the floor objects named by matching passive 164 rows. Cell centres go
      // in as x and z, and the sphere's centre is cut down to a cell: objects at (2, 4) and (6, 4)
      // give points 2.5 and 6.5 with z 4.5, so the result is cell (4, 4).
      std::vector<D3DXVECTOR3> points;
      for (const info::passiveinf_t* p : all_passives(actor, 164)) {
        if (p->value_a() != skill_id || p->value_c() != 1 || !system) continue;
        for (const auto& e : system->lowers.entries) {
          if (!e.object || current_row_id(*e.object) != p->value_b()) continue;
          const unit::area_t* a = e.object->area();
          if (a) points.emplace_back(static_cast<float>(a->x0) + 0.5f, 0.0f, static_cast<float>(a->y0) + 0.5f);
        }
      }
      D3DXVECTOR3 centre;
      float radius = 0.0f;
      // The finite and 2.0e9 tests come before the casts because converting a float outside the
      // int32 range is undefined.
      if (!points.empty() &&
          D3DXComputeBoundingSphere(points.data(), static_cast<UINT>(points.size()), sizeof(D3DXVECTOR3), &centre,
                                  &radius) == D3D_OK &&
          std::isfinite(centre.x) && std::isfinite(centre.z) && std::fabs(centre.x) < 2.0e9f &&
          std::fabs(centre.z) < 2.0e9f) {
        cells.push_back({static_cast<std::int32_t>(centre.x), static_cast<std::int32_t>(centre.z)});
        s.aim = one_cell(cells.front());
      }
      result.range_marked = 1;
      break;
    }
    default: {
      special = false;
      // The table lookup takes the actor's width into account. A set record byte forces line index
      // 0 in place of the rule for the row, and a range that does not depend on direction is
      // marked as such in the result.
      entry = find_range_entry(record, unit_width(actor));
      if (entry) {
        const std::int32_t index = record.byte ? 0 : line_index_rule(&row, actor);
        point_list_t offsets;
        sorted_range_offsets(*entry, offsets, index, direction);
        cells = expand_range(offsets, entry, s.system, &actor, rect_of(area_of(actor)), hug_state(actor) == -1, 1);
        sort_unique_cells(cells);
        if (!entry->directional()) result.range_marked = 1;
      }
    }
  }
  if (special && static_cast<std::uint32_t>(id) != 0x220000FDu) {
    sort_unique_cells(cells);
    result.range_marked = 1;
  }

  // 4. The aim of a table range.
  bool skip_to_area = false;
  // The automatic aim: the reached unit nearest to the centre, or the farthest range cell when
  // nobody is reached. Among equally near units the first in the list stays.
  if (entry && (entry->flags & range_flag::at_unit)) {
    result.auto_aimed = 1;
    if (!cells.empty()) {
      if (keep_aim) s.fixed_aim = true;
      unit_list_t units = s.reachable(cells, (entry->flags & range_flag::any_side) != 0);
      if (units.empty()) {
        s.aim = one_cell(farthest_cell(cells, s.centre));
      } else {
        std::size_t nearest = 0;
        float best = step::unit_distance_sq(*units[0], s.centre);
        for (std::size_t i = 1; i < units.size(); ++i) {
          const float d = step::unit_distance_sq(*units[i], s.centre);
          if (d < best) {
            best = d;
            nearest = i;
          }
        }
        const unit_ptr_t target = units[nearest];
        s.aim = rect_of(area_of(*target));
        // When the target fails the reach and cover test, the aim stays its whole rectangle and is
        // fixed, and the narrowing to one cell is skipped.
        if ((entry->flags & range_flag::any_side) && !wide &&
            !reach_and_cover_test(actor, *target, reach_mode(row), line, cells)) {
          s.fixed_aim = true;
          skip_to_area = true;
        }
        if (!skip_to_area) {
          bool found = false;
          // A one-cell actor prefers the first cell of the target on the line it faces, looking at
          // most 19 cells ahead. From (3, 3) facing (1, 0), a target covering (6, 2) to (8, 4) is
          // met at k = 3, so the aim becomes (6, 3).
          if (row_size(actor.current_row) == 1) {
            const int_point_t step = stratum::dir_offset(actor.dir);
            for (std::int64_t k = 0; k < 20 && !found; ++k) {
              const std::int64_t x = area_of(actor).x0 + k * step.x, y = area_of(actor).y0 + k * step.y;
              if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) break;
              const int_point_t c{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
              if (holds(s.aim, c)) {
                s.aim = one_cell(c);
                found = true;
              }
            }
          }
          // Off that line, or for a larger actor, the target's cell nearest to the centre is used.
          if (!found) {
            const point_list_t in_aim = cells_of_rect(s.aim);
            if (!in_aim.empty()) {
              const int_point_t* best_cell = &in_aim.front();
              float bd = distance_sq(s.centre, *best_cell);
              for (const int_point_t& c : in_aim)
                if (distance_sq(s.centre, c) < bd) {
                  bd = distance_sq(s.centre, c);
                  best_cell = &c;
                }
              s.aim = one_cell(*best_cell);
            }
          }
          if (area_kind == range_id::one_unit) s.fixed_aim = true;
        }
      }
    }
  } else if (entry && (entry->flags & range_flag::ray_aim)) {
    if (!cells.empty()) {
      result.ray = 1;
      point_list_t ray = cells;
      // Walks the range outward and cuts it at the first closed cell. With open, open, closed,
      // open in order of distance, the second cell becomes the aim and the sole range cell. When
      // the nearest cell is closed, the aim and the range cells stay as they were.
      step::battle_sort(ray.begin(), ray.end(), [&](const int_point_t& a, const int_point_t& b) {
        return distance_sq(s.centre, a) < distance_sq(s.centre, b);
      });
      const auto closed =
          std::find_if(ray.begin(), ray.end(), [&](const int_point_t& c) { return !cell_open(s.system, c); });
      ray.erase(closed, ray.end());
      if (!ray.empty()) {
        s.aim = one_cell(ray.back());
        s.fixed_aim = true;
        cells = {ray.back()};
      }
    }
  } else if (entry && (entry->flags & range_flag::farthest)) {
    if (!cells.empty()) {
      s.aim = one_cell(farthest_cell(cells, s.centre));
      s.fixed_aim = true;
    }
  }

  // 6. Candidates by area kind.
  auto& list = result.candidates;
  const std::uint32_t kind = static_cast<std::uint32_t>(area_kind);
  // These kinds give one candidate that covers the whole range. The filters below change
  // result.range_cells itself, because cells is a reference to it.
  if (kind == 0x220000F0u || kind == 0x220000FDu) {
    if (attack_limited && line) {
      const auto outside = cell_outside_attack_range(actor, line, direction);
      cells.erase(std::remove_if(cells.begin(), cells.end(), outside), cells.end());
    }
    if (kind == 0x220000FDu && system) {
      // Each matching passive 163 row filters what the previous one left, so a cell must hold an
      // object for every one of them. The floor objects are refreshed before they are looked up by
      // cell.
      for (const info::passiveinf_t* p : all_passives(actor, 163)) {
        if (p->value_a() != skill_id || p->value_c() != 1) continue;
        system->lowers.refresh();
        cells.erase(std::remove_if(cells.begin(), cells.end(),
                                   [&](const int_point_t& c) {
                                     const stratum::grid_no n = stratum::to_grid_no(c);
                                     if (n < 0) return true;
                                     for (const auto& e : system->lowers.cell_range(n))
                                       if (e.object && current_row_id(*e.object) == p->value_b()) return false;
                                     return true;
                                   }),
                    cells.end());
      }
    }
    push_candidate(list, s.aim, cells, s.reachable(cells, false));
  } else if (kind == 0x220000F9u) {
    point_list_t kept;
    // Keeps the range cells under valets, then widens each to a block of three by three. Two kept
    // cells side by side give 12 cells after sorting, not 18.
    if (system) {
      std::vector<cell_rect_t> areas;
      step::for_each_valet(*system, [&](const step::valet_ptr_t& v) {
        if (v) areas.push_back(rect_of(area_of(*v)));
      });
      for (const int_point_t& c : cells)
        if (std::any_of(areas.begin(), areas.end(), [&](const cell_rect_t& a) { return holds(a, c); }))
          kept.push_back(c);
    }
    point_list_t widened;
    for (const int_point_t& c : kept)
      for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) widened.push_back({c.x + dx, c.y + dy});
    sort_unique_cells(widened);
    unit_list_t units = s.reachable(widened, true);
    if ((row.get(info::fields::skill::target_set) & info::fields::kTargetsPlayer) != 0)
      units.erase(std::remove_if(units.begin(), units.end(),
                                 [](const unit_ptr_t& u) { return u->type_word().is_player(); }),
                  units.end());
    push_candidate(list, s.aim, widened, std::move(units));
  } else if (kind == 0x220000F6u || kind == 0x220000F7u) {
    // Both kinds end in a single random cell. The second first narrows the choice to range cells
    // that reached units stand on.
    point_list_t pick = cells;
    sort_unique_cells(pick);
    if (kind == 0x220000F7u && pick.size() > 1) {
      const unit_list_t units = s.reachable(pick, false);
      const auto unit_cells = [&](bool all) {
        point_list_t out;
        for (const unit_ptr_t& u : units) {
          if (!all && u->current_row && u->current_row->has(info::fields::creature::standing)) continue;
          // The binary search needs the same order, y before x, in which sort_unique_cells leaves
          // pick.
          for (const int_point_t& c : cells_of_rect(rect_of(area_of(*u))))
            if (std::binary_search(pick.begin(), pick.end(), c, [](const int_point_t& a, const int_point_t& b) {
                  return a.y != b.y ? a.y < b.y : a.x < b.x;
                }))
              out.push_back(c);
        }
        sort_unique_cells(out);
        return out;
      };
      point_list_t taken = unit_cells(false);
      // Units with a standing row count only when no other reached unit covers a cell of the
      // range.
      if (taken.empty()) taken = unit_cells(true);
      if (!taken.empty()) pick = std::move(taken);
    }
    if (pick.size() > 1) {
      // The engine is a copy, so the caller's source does not move on: the same source and the
      // same cells give the same pick again.
      Xorshift::xorshift_t<64> engine = source.state;
      engine.discard(4);
      const std::uint32_t i = uniform_index(engine, static_cast<std::uint32_t>(pick.size()), 0xFFFFFFFFu);
      pick = {pick[i]};
    }
    if (!pick.empty()) s.aim = one_cell(pick.front());
    push_candidate(list, s.aim, pick, s.reachable(pick, false));
  } else {
    // General areas: passive 59's extra offsets first.
    const bool may_extend = (actor.type_word().friend_flags() & 0x01) &&
                            (row.has(info::fields::skill::basic_attack) || row.has(info::fields::skill::basic_like)) && kind != 0x220000F2u;
    if (may_extend) {
      std::int32_t worn[3];
      bool have_worn = false;
      // The first passive 59 that matches the worn items and yields offsets is used; one with an
      // empty shape passes the turn to the next. The worn items are read once, at the first such
      // passive. Setting extra_given also sends plain kinds down the area route below, where the
      // extra cells are added.
      for (const info::passiveinf_t* p : all_passives(actor, 59)) {
        if (!have_worn) {
          equipped_item_triple(actor.initial_row ? actor.initial_row->id() : 0, worn);
          have_worn = true;
        }
        const std::int32_t filter[3] = {p->value_a(), p->value_b(), p->value_c()};
        if (!data::signs_match3(worn, filter)) continue;
        point_list_t own;
        range_offsets_of_id(own, p->value_d(), 0, actor.dir);
        if (own.empty()) continue;
        s.extra = std::move(own);
        s.extra_given = true;
        break;
      }
    }
    const bool plain_kind = kind == 0 || kind == 0x220000F1u;
    // Free aim offers the cells themselves as choices. It gives way to an automatic or ray aim,
    // which has already settled where the skill goes.
    if (free_aim && !result.auto_aimed && !result.ray) {
      point_list_t aims = cells;
      switch (static_cast<std::uint32_t>(id)) {
        case 0x220000F0u:
        case 0x220000F5u:
        case 0x220000F8u:
        case 0x220000F9u:
        case 0x220000FAu:
        case 0x220000FCu: break;
        default: {
          // Other ranges are narrowed to the cells in the direction the actor faces; if none lies
          // there, all of them remain.
          point_list_t facing;
          for (const int_point_t& c : cells)
            if (step::direction_index_of(static_cast<float>(c.x) - s.centre.x, static_cast<float>(c.y) - s.centre.y) ==
                actor.dir)
              facing.push_back(c);
          if (!facing.empty()) aims = std::move(facing);
        }
      }
      if (plain_kind || kind == 0x220000F2u) {
        // One candidate per occupied cell, with the first unit found on it. A unit of two by two
        // cells wholly inside the range therefore appears four times, each with a different aim.
        const unit_list_t units = s.reachable(aims, false);
        for (const int_point_t& c : aims)
          for (const unit_ptr_t& u : units)
            if (holds(rect_of(area_of(*u)), c)) {
              push_unit_candidate(list, one_cell(c), unit_list_t{u});
              break;
            }
      } else {
        range_offsets_of_id(s.offsets, shape_kind, area_index, actor.dir);
        if (!s.offsets.empty())
          for (const int_point_t& c : aims) {
            point_list_t area = s.area_cells_of(one_cell(c));
            push_candidate(list, one_cell(c), area, s.reachable(area, false));
          }
      }
    } else if (kind == 0x220000F2u) {
      unit_list_t units = s.reachable(cells, false);
      // The aim has to be chosen before the filter, which keeps the units that touch it. If none
      // is left, pair_units asks for the aim again and gets the same one.
      s.choose_aim_cell();
      units.erase(std::remove_if(units.begin(), units.end(),
                                 [&](const unit_ptr_t& u) { return !overlaps(rect_of(area_of(*u)), s.aim); }),
                  units.end());
      s.pair_units(std::move(units));
    } else if (plain_kind && !s.extra_given) {
      s.pair_units(s.reachable(cells, false));
    } else {
      range_offsets_of_id(s.offsets, shape_kind, area_index, actor.dir);
      // Without a shape there is no area to lay, so a kept aim alone still gives a candidate.
      if (s.offsets.empty()) {
        if (keep_aim) {
          s.choose_aim_cell();
          push_empty_candidate(list, s.aim);
        }
      } else {
        list.reserve(cells.size());
        // A fixed aim limits the tried centres to its own cells; otherwise each range cell is a
        // possible centre.
        if (s.fixed_aim) {
          s.cells_candidates(cells_of_rect(s.aim), true);
        } else {
          s.cells_candidates(cells, true);
        }
        if (list.empty() && keep_aim) {
          // No centre reached anyone: the area is still laid at one chosen aim, with an empty unit
          // list, so that the caller has cells to work with.
          s.choose_aim_cell();
          push_candidate(list, s.aim, s.area_cells_of(s.aim), {});
        }
      }
    }
  }

  // 7, 8.
  if (list.empty() && keep_aim) push_empty_candidate(list, s.aim);
  // The references list and cells point into result and must not be used after this move.
  out = std::move(result);
}

void find_skill_targets_by_row(candidate_list_t& out, const info::skillinf_t& row, const random_source_t& source,
                               const unit::unit_t& actor, std::int32_t direction, bool keep_aim, bool wide) {
  find_skill_targets(out, row, range_record_t{}, line_flag(row), actor, direction, keep_aim, wide, false, source);
}

// Keeps the aim, leaves wide off and turns on the attack range limit, which matters for the
// whole-range kinds when the row's line flag is set.
void find_skill_targets_default(candidate_list_t& out, const info::skillinf_t& row, const unit::unit_t& actor,
                                std::int32_t direction) {
  find_skill_targets(out, row, range_record_t{}, line_flag(row), actor, direction, true, false, true,
                     default_random_source(row));
}

reach_t reach_query(const info::skillinf_t& row, bool line, const unit::unit_t& actor, std::int32_t direction,
                    const random_source_t& source) {
  return reach_query(row, range_record_t{}, line, actor, direction, source);
}

// Turns candidates into groups and drops the aim rectangles. Groups without targets are kept, and
// since the aim is kept there is at least one group.
reach_t reach_query(const info::skillinf_t& row, const range_record_t& record, bool line, const unit::unit_t& actor,
                    std::int32_t direction, const random_source_t& source) {
  candidate_list_t found;
  find_skill_targets(found, row, record, line, actor, direction, true, false, false, source);
  reach_t out;
  out.own_group = found.range_marked != 0;
  out.groups.reserve(found.candidates.size());
  for (target_candidate_t& c : found.candidates) {
    reach_group_t g;
    g.cells = std::move(c.cells);
    for (unit_ptr_t& u : c.units)
      if (u) g.targets.push_back(std::move(u));
    out.groups.push_back(std::move(g));
  }
  return out;
}

reach_t plain_reach(const unit::unit_t& actor, std::int32_t direction) {
  const info::skillinf_t* row = actor.basic_skill_record().row;
  reach_group_t g;
  g.cells = attack_range_cells(actor, direction);
  // With no basic skill row the line rule is taken as on.
  g.targets = collect_reachable_units({&actor, false, row, row ? line_flag(*row) : true}, g.cells, false);
  reach_t out;
  if (!g.cells.empty() || !g.targets.empty()) out.groups.push_back(std::move(g));
  return out;
}

// The largest distance at which a listed skill can reach, never below the configured base. A skill
// with one of the ids named below settles the answer at once with the fixed value, without the
// far_sight addition. Passives that change ranges are not considered, as the lookup record carries
// just the id.
std::int32_t skill_reach_distance(const unit::unit_skill_list_t& list, const unit::unit_t& u) {
  const std::int32_t r = data::config_int(176, 10);
  // A set, so that skills sharing a range, line index and reach_far flag are measured once.
  std::set<std::tuple<std::int32_t, std::int32_t, bool>> triples;
  for (const unit::skill_choice_t& choice : list.choices) {
    if (!choice.entry) continue;
    const info::skillinf_t* row = info::skill_table().find(choice.entry->skill_id());
    if (!row) continue;
    // A unit with foe flags counts only the skills marked reach_far.
    if (u.type_word().foe_flags() != 0 && !row->has(info::fields::skill::reach_far)) continue;
    switch (static_cast<std::uint32_t>(row->action_id())) {
      case 0x220000F0u:
      case 0x220000F5u:
      case 0x220000F6u:
      case 0x220000F7u:
      case 0x220000F8u:
      case 0x220000F9u:
      case 0x220000FAu:
      case 0x220000FCu:
      case 0x220000FDu: return r;
      case 0x22FFFFFFu: continue;
      default: break;
    }
    triples.insert({row->action_id(), line_index_rule(row, u), row->has(info::fields::skill::reach_far)});
  }
  std::int64_t d = data::config_int(175, 3);
  const std::int32_t width = detail_targets::row_size(u.current_row);
  for (const auto& [id, index, bit] : triples) {
    range_record_t record;
    record.action_id = id;
    const range_entry_t* e = find_range_entry(record, width);
    if (!e) continue;
    for (const int_point_t& p : all_direction_offsets(*e, index)) {
      // Distance is the larger of the two absolute coordinates: an offset of (-5, 2) counts 5. The
      // 64-bit copies let the smallest int32 be negated.
      const std::int64_t x = p.x, y = p.y;
      d = std::max({d, x < 0 ? -x : x, y < 0 ? -y : y});
    }
  }
  if (u.current_row && u.current_row->has(info::fields::creature::far_sight)) d += data::config_int(177, 2);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, INT32_MIN, INT32_MAX));
}

std::string dump_candidates(const candidate_list_t& list) {
  std::ostringstream out;
  const auto cells = [&out](const point_list_t& l) {
    for (std::size_t i = 0; i < l.size(); ++i) out << (i ? " " : "") << l[i].x << "," << l[i].y;
  };
  out << "flags auto_aimed=" << int(list.auto_aimed) << " ray=" << int(list.ray)
      << " range_marked=" << int(list.range_marked) << "\nrange: ";
  cells(list.range_cells);
  out << "\n";
  for (const target_candidate_t& c : list.candidates) {
    out << "aim (" << c.area.x0 << "," << c.area.y0 << ")-(" << c.area.x1 << "," << c.area.y1 << ") cells: ";
    cells(c.cells);
    out << " units:";
    // The stream is set back to decimal after each id, as the coordinates of the next line would
    // otherwise print in hex.
    for (const unit_ptr_t& u : c.units) out << " " << std::hex << "0x" << (u ? u->id : 0) << std::dec;
    out << "\n";
  }
  return out.str();
}

}  // namespace varune::battle::logic

// The unit's skill list is built here: its reach needs the range rules.
namespace varune::battle::unit {

namespace detail_skill_list {
// Nesting of unit_t::skill_list.
struct depth_guard_t {
  // outermost is taken from the depth before the body raises it, so it is true for the first call
  // alone. The destructor lowers the depth on every way out.
  explicit depth_guard_t(std::int32_t& d) : depth(d), outermost(d == 0) { ++depth; }
  ~depth_guard_t() { --depth; }
  depth_guard_t(const depth_guard_t&) = delete;
  depth_guard_t& operator=(const depth_guard_t&) = delete;
  std::int32_t& depth;
  bool outermost;
};
}  // namespace detail_skill_list

// Builds the list on first use and keeps it. A call made while another is running uses the inner
// cache, whose key stays 0, so it neither replaces the outer list nor applies passive 94. The
// method drops a kept list only when the key changes, and a reference returned earlier is void
// from then on.
const unit_skill_list_t& unit_t::skill_list() const {
  detail_skill_list::depth_guard_t guard(skill_list_depth);
  skill_list_cache_t& cache = guard.outermost ? outer_skill_list : inner_skill_list;
  const std::int32_t key = guard.outermost && has_passive(94) ? 1 : 0;
  if (cache.key != key) {
    cache.key = key;
    cache.list.reset();
  }
  if (cache.list) return *cache.list;
  std::vector<skill_choice_t> choices =
      current_row ? info::master_entries_at(current_row->id(), reference_level(), mapped_id())
                  : std::vector<skill_choice_t>{};
  // Under passive 94 the first basic attack in the list is replaced by the unit's current basic
  // skill, keeping its from, to and factor values. The new entry is stored in the cache next to
  // the list, because the choice holds only a pointer to it.
  if (key == 1) {
    for (skill_choice_t& choice : choices) {
      if (!choice.entry) continue;
      const std::int32_t id = choice.entry->skill_id();
      const info::skillinf_t* row = id == 0x10000001 ? nullptr : info::skill_table().find(id);
      if (id != 0x10000001 && !(row && row->is_basic_attack())) continue;
      const info::skill_entry_t& found = *choice.entry;
      const std::int32_t basic = basic_skill_record().skill_id;
      cache.entry.set(basic, found.from(), found.to(), found.factor());
      choice.entry = &cache.entry;
      break;
    }
  }
  // Superseded skills: a choice goes when one of its removers is in the list.
  const auto removers = info::remover_table().rows();
  // The index stays where it is after an erase, as the next choice moves into its place. A removed
  // choice no longer removes others, so order counts: where B removes A and C removes B, the list
  // A, B, C ends as C, but B, A, C ends as A, C.
  for (std::size_t i = 0; i < choices.size();) {
    const std::int32_t k = choices[i].entry ? choices[i].entry->skill_id() : 0;
    // The binary search needs the remover rows sorted by id; several rows may share one id, and
    // the loop goes through them until one applies.
    auto it = std::lower_bound(removers.begin(), removers.end(), k, id_less_t{});
    bool superseded = false;
    for (; it != removers.end() && it->id() == k && !superseded; ++it) {
      const std::int32_t remover = it->remover_id();
      superseded = std::any_of(choices.begin(), choices.end(), [&](const skill_choice_t& c) {
        return c.entry && c.entry->skill_id() == remover;
      });
    }
    if (superseded) choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
  // The boss skills are set after the removal pass, so they are not tested against the removers.
  if ((type & foe_boss) != 0) {
    const std::int32_t rank = system ? system->stage_rank_of_floor() : 0;
    if (rank == 2) set_extra_skill(0x100801B2, choices);
    else if (rank == 3) set_extra_skill(0x100801B3, choices);
  }
  auto list = std::make_unique<unit_skill_list_t>();
  list->choices = std::move(choices);
  // The reach is measured before the list enters the cache, so the cache does not hold a list
  // whose reach is still unset.
  list->reach = logic::skill_reach_distance(*list, *this);
  cache.list = std::move(list);
  return *cache.list;
}

}  // namespace varune::battle::unit
