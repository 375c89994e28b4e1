#include "battle/logic/actions/traps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "data/game_ports.h"
#include "battle/records/btText.h"
#include "battle/unit/controllers.h"
#include "battle/logic/range_table.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/npc.h"
#include "battle/unit/unit.h"
#include "data/camp_rows.h"
#include "data/info_tables.h"
#include "data/param_store.h"
#include "stratum/floor.h"
#include "vlib/fmath.h"

namespace varune::battle::logic {

namespace detail_traps {

using stratum::int_point_t;

constexpr std::int32_t kFirstTrapId = 198;  // configuration: trap id, weight, ...
constexpr std::int32_t kLastTrapId = 0x7FFF;
constexpr std::int32_t kAnyCellType = 12;   // a trap type that may land on occupied cells

unit::unit_t* acting_unit(const action_t& a) { return a.user && a.user->unit ? a.user->unit.get() : nullptr; }

bool is_npc(const unit::unit_t* u) { return dynamic_cast<const unit::npc_unit_t*>(u) != nullptr; }

const stratum::implement_t* floor_of(const system_t& system) {
  return system.stratum && *system.stratum ? system.stratum->get() : nullptr;
}

bool has_lower(system_t& system, int_point_t p) { return system.lowers.occupied({p.x, p.y, p.x + 1, p.y + 1}); }

// The placement record every hook shares between its placements.
std::shared_ptr<std::int32_t> make_placement_record() { return std::make_shared<std::int32_t>(0); }

void place(system_t& system, const info::unitinf_t& row, int_point_t p, bool ignited) {
  // A nonzero hidden argument of 1 lays the trap ignited (shown).
  system.add_lower(row, p, 0, ignited ? 1 : 0, nullptr, 0);
}

void push_placement(action_t& a, std::shared_ptr<std::int32_t> record) {
  if (!a.order) return;
  auto so = std::make_unique<act::discard_object_t<4>>();
  so->object = std::move(record);
  a.order->suborders.push_back(std::move(so));
}

void push_message(action_t& a, std::int32_t id) {
  if (id == 0 || !a.order) return;
  text_builder_t b;
  expand_text_tags(b, id, 0);
  if (const unit::unit_t* u = acting_unit(a)) unit::unit_colored_name(b, *u);
  step::push_show_log5(*a.order, to_narrow_text(b.text));
}

// One pick by weight over (weight, row) pairs: the index into the list.
const info::unitinf_t* pick_row(xorshift64_t& engine, const std::vector<weighted_entry_t>& entries,
                                const std::vector<const info::unitinf_t*>& rows, double total) {
  if (entries.empty()) return nullptr;
  const std::uint64_t at = engine.pick_weighted(entries, total);
  return at < rows.size() ? rows[static_cast<std::size_t>(at)] : nullptr;
}

// The ring traps of the configuration: trap ids at 198, 200, ... each
// followed by its weight, up to the first id of 0.
void configured_traps(std::vector<weighted_entry_t>& entries, std::vector<const info::unitinf_t*>& rows,
                      double& total) {
  for (std::int32_t id = kFirstTrapId; id < kLastTrapId; id += 2) {
    const std::int32_t trap = data::config_int(id, 0);
    if (trap == 0) break;
    const info::unitinf_t* row = info::unit_table().find(trap);
    if (!row) continue;
    const double weight = data::config_real(id + 1, 0.0);
    entries.push_back({weight, static_cast<std::uint64_t>(rows.size())});
    rows.push_back(row);
    total += weight;
  }
}

// n = count x share, half to even; a share that is not a number or not
// above 0 gives 0, and n never exceeds the count.
std::size_t share_of(std::int32_t count, float share) {
  if (!(share > 0.0f) || count <= 0) return 0;
  const float n = round_half_even(static_cast<float>(count) * share);
  if (!(n >= 1.0f)) return 0;
  return n >= static_cast<float>(count) ? static_cast<std::size_t>(count) : static_cast<std::size_t>(n);
}

}  // namespace detail_traps

namespace dt = detail_traps;

room_cells_t collect_room_floor_cells(action_t& action, xorshift64_t& engine, bool skip_occupied) {
  room_cells_t out;
  if (!action.system) return out;
  system_t& system = *action.system;
  const stratum::implement_t* floor = dt::floor_of(system);
  if (!floor) return out;
  const std::shared_ptr<unit::unit_t> player = skip_occupied ? system.active_player() : nullptr;
  for (std::uint32_t r = 0; r < floor->room_count; ++r) {
    const stratum::cell_rect_t room = floor->room_rect(r);
    for (std::int32_t y = room.y0; y < room.y1; ++y)
      for (std::int32_t x = room.x0; x < room.x1; ++x) {
        const stratum::grid_no n = floor->cell_of({x, y});
        if (n < 0 || floor->cell_at(n).walkable == 0) continue;
        ++out.floor_cells;
        if (skip_occupied) {
          if (player && player->area()) {
            const unit::area_t& a = *player->area();
            if (x == a.x0 && y == a.y0) continue;
          }
          if (dt::has_lower(system, {x, y})) continue;
        }
        out.cells.push_back(n);
      }
  }
  shuffle_values(engine, out.cells.begin(), out.cells.end());
  return out;
}

bool add_trap_t::global_before_compute(combatant_list_t&) {
  unit::unit_t* npc = dt::acting_unit(*this);
  if (!system || !effect || !dt::is_npc(npc) || !npc->area()) return true;
  const unit::area_t me = *npc->area();
  // Each cell goes to the first ring with a nonzero count that holds it.
  std::array<std::vector<dt::int_point_t>, 4> rings;
  for (std::int32_t y = me.y0 - 4; y <= me.y1 + 3; ++y)
    for (std::int32_t x = me.x0 - 4; x <= me.x1 + 3; ++x) {
      if (x >= me.x0 && x < me.x1 && y >= me.y0 && y < me.y1) continue;
      for (std::int32_t r = 1; r <= 4; ++r) {
        if (effect->element<std::int8_t>(info::fields::trap_ring_params::counts, static_cast<std::size_t>(r - 1)) <= 0) continue;
        if (x < me.x0 - r || x >= me.x1 + r || y < me.y0 - r || y >= me.y1 + r) continue;
        const dt::int_point_t p{x, y};
        if (stratum::to_grid_no(p) >= 0 && rule_cell(system, p).walkable != 0 && !dt::has_lower(*system, p))
          rings[static_cast<std::size_t>(r - 1)].push_back(p);
        break;
      }
    }
  // The draws come from a copy: the NPC's own state stays.
  xorshift64_t engine = npc_controller(*npc).seeds[0];
  for (std::size_t r = 0; r < 4; ++r) {
    std::vector<dt::int_point_t>& ring = rings[r];
    if (ring.empty()) continue;
    const float p = effect->element<float>(info::fields::trap_ring_params::chances, r);
    if (p < 1.0f) std::erase_if(ring, [&](const dt::int_point_t&) { return !engine.chance(p); });
    const auto count = static_cast<std::size_t>(
        std::max<std::int8_t>(effect->element<std::int8_t>(info::fields::trap_ring_params::counts, r), 0));
    if (ring.size() > count) {
      shuffle_values(engine, ring.begin(), ring.end());
      ring.resize(count);
    }
  }
  std::vector<weighted_entry_t> entries;
  std::vector<const info::unitinf_t*> rows;
  double total = 0.0;
  dt::configured_traps(entries, rows, total);
  if (rows.empty()) return true;
  auto record = dt::make_placement_record();
  for (const auto& ring : rings)
    for (const dt::int_point_t& p : ring)
      if (const info::unitinf_t* row = dt::pick_row(engine, entries, rows, total)) dt::place(*system, *row, p, false);
  dt::push_placement(*this, std::move(record));
  dt::push_message(*this, effect->get(info::fields::trap_ring_params::message));
  return true;
}

bool add_trap_fr_t::global_before_compute(combatant_list_t&) {
  if (!system || !effect || !dt::is_npc(dt::acting_unit(*this))) return true;
  const info::unitinf_t* row = info::unit_table().find(effect->get(info::fields::strewn_trap_params::trap));
  if (!row) return true;
  xorshift64_t& source = step::battle_engine(*system);
  xorshift64_t engine = source;
  source.step();
  room_cells_t rooms = collect_room_floor_cells(*this, engine, row->type() != dt::kAnyCellType);
  const bool ignited_only = system->difficulty && (system->difficulty->get(info::fields::difficulty::flags) & info::fields::kShowAllTraps) != 0;
  const float normal = ignited_only ? 0.0f : effect->get(info::fields::strewn_trap_params::normal_share);
  const float ignited = effect->get(info::fields::strewn_trap_params::ignited_share);
  auto record = dt::make_placement_record();
  for (const auto& [share, lit] : {std::pair{normal, false}, std::pair{ignited, true}}) {
    const std::size_t n = dt::share_of(rooms.floor_cells, share);
    for (std::size_t k = 0; k < n && !rooms.cells.empty(); ++k) {
      const std::int32_t cell = rooms.cells.back();
      rooms.cells.pop_back();
      dt::place(*system, *row, stratum::from_grid_no(cell), lit);
    }
  }
  dt::push_placement(*this, std::move(record));
  dt::push_message(*this, effect->get(info::fields::strewn_trap_params::message));
  return true;
}

bool add_trap_eff_t::global_before_compute(combatant_list_t&) {
  if (!system || !effect) return true;
  const info::unitinf_t* row = info::unit_table().find(effect->get(info::fields::strewn_trap_params::trap));
  if (!row) return true;
  stratum::cell_rect_t room{};
  const unit::unit_t* me = dt::acting_unit(*this);
  if (const stratum::implement_t* floor = dt::floor_of(*system); floor && me && me->area()) {
    const std::int32_t index = rule_room_index(system, {me->area()->x0, me->area()->y0});
    if (index >= 0) room = floor->room_rect(static_cast<std::uint32_t>(index));
  }
  auto record = dt::make_placement_record();
  if (order)
    for (const std::int32_t cell : order->aim_cells) {
      const dt::int_point_t p = stratum::from_grid_no(cell);
      const bool inside = p.x >= room.x0 && p.x < room.x1 && p.y >= room.y0 && p.y < room.y1;
      dt::place(*system, *row, p, inside);
    }
  dt::push_placement(*this, std::move(record));
  dt::push_message(*this, effect->get(info::fields::strewn_trap_params::message));
  return true;
}

bool add_trap_ex_t::global_before_compute(combatant_list_t&) {
  unit::unit_t* npc = dt::acting_unit(*this);
  // Only an NPC keeps the use counter; the player and traps lay nothing.
  if (!system || !effect || !dt::is_npc(npc)) return false;
  const data::param_table_t record = data::param_table_for(static_cast<std::int32_t>(
      static_cast<std::uint32_t>(effect->id()) & ~0x00800000u));
  const std::uint32_t use = npc_controller(*npc).trap_counter++;
  const data::deliverable_units_t traps = data::deliverable_units(record, use);
  if (traps.units.empty()) return false;
  std::vector<weighted_entry_t> entries;
  std::vector<const info::unitinf_t*> rows;
  for (const auto& [weight, row] : traps.units) {
    entries.push_back({weight, static_cast<std::uint64_t>(rows.size())});
    rows.push_back(row);
  }
  const double ratio = data::param_real(record, "area-ratio", 0.25);
  xorshift64_t& source = step::battle_engine(*system);
  xorshift64_t engine = source;
  source.step();
  room_cells_t rooms = collect_room_floor_cells(*this, engine, true);
  const double n = camp::round_half_even_d(static_cast<double>(rooms.cells.size()) * ratio);
  if (!(n >= 0.0))
    rooms.cells.clear();
  else if (n <= static_cast<double>(rooms.cells.size()))
    rooms.cells.resize(static_cast<std::size_t>(n));
  if (rooms.cells.empty()) return false;
  auto placement = dt::make_placement_record();
  while (!rooms.cells.empty()) {
    const info::unitinf_t* row = dt::pick_row(engine, entries, rows, traps.total);
    const std::int32_t cell = rooms.cells.back();
    rooms.cells.pop_back();
    if (row) dt::place(*system, *row, stratum::from_grid_no(cell), false);
  }
  dt::push_placement(*this, std::move(placement));
  return true;
}

std::unique_ptr<action_t> make_add_trap_action(const action_args_t& a) {
  return std::make_unique<add_trap_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_add_trap_fr_action(const action_args_t& a) {
  return std::make_unique<add_trap_fr_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_add_trap_eff_action(const action_args_t& a) {
  return std::make_unique<add_trap_eff_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_add_trap_ex_action(const action_args_t& a) {
  return std::make_unique<add_trap_ex_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic
