#pragma once
// The calls (effect kinds 13, 41, 73 and 77): a unit calls enemies onto the
// floor, each kind with its own way to choose the units, their cells, their
// facing and their level; every call ends in announce_new_units, which tells
// the presentation and the turn step about the new units. Also the NPC
// usage tests of the e-, y- and z-summon rows.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"
#include "stratum/grid.h"

namespace varune::battle::logic {

// The common base of the calls and the bomb throw; no data of its own.
class base_call_t : public action_t {
 public:
  using action_t::action_t;
};

// Units of the unit map with foe bit 0x01, not static, life at least 1.
std::int32_t count_live_foes(const system_t& system);
// Appends the cells of the unit's area grown by 3 on every side, rows
// ascending, x ascending within a row.
void grown_area_cells(std::vector<stratum::int_point_t>& list, const unit::unit_t& unit);
// The 8-way direction from the centre of `from` to the centre of `to`
// (-1 when the centres coincide).
std::int32_t direction_between(const unit::area_t& from, const unit::area_t& to);
// The level of an e-summon: p2 (plus the floor's base level when p2 is not
// positive) times the factor in single precision, rounded half to even,
// within 1..99.
std::int32_t e_summon_level(std::int32_t p2, std::int32_t floor_level, float factor);
// A count from an effect row, at most the floor's cell count (one log line
// when it was larger): no floor takes more units.
std::int64_t capped_count(const system_t& system, std::int64_t count, const char* what);

// The ring of width one around the user's area, ordered by the angle to
// the user's facing (the negative side first at equal magnitude), each
// cell with its facing offset in eighths of a turn.
struct ring_cell_t {
  stratum::int_point_t cell;
  std::int32_t offset = 0;
};
std::vector<ring_cell_t> facing_ring(const unit::area_t& area, std::int32_t facing);

// Makes the new units known: their marker handles, an add_actor_t each
// (mode 4 for a unit whose marker handle was found), the NPCs' step flags,
// the pending-units list. False only for an empty list.
bool announce_new_units(action_t& action, const std::vector<std::shared_ptr<unit::unit_t>>& units, bool keep_plan,
                        std::int32_t mode, std::uint8_t flag, const std::shared_ptr<void>& keep);
// The same for an order of a battle (either may be null).
bool announce_new_units(act::action_t* order, system_t* system, const std::vector<std::shared_ptr<unit::unit_t>>& units,
                        bool keep_plan, std::int32_t mode, std::uint8_t flag, const std::shared_ptr<void>& keep);
// Text 89 of group 2, the call's log line.
basic_string_t<char> call_text();

// The NPC usage tests: 0 allowed, 2 refused.
std::int32_t e_summon_usable(unit::unit_t& user, const info::skillinf_t& row);
std::int32_t y_summon_usable(unit::unit_t& user, const info::skillinf_t& row);
std::int32_t z_summon_usable(unit::unit_t& user, const info::skillinf_t& row);
// The chance of a z-summon with n live foes (n within 1..p3).
float z_summon_chance(std::int32_t n, std::int32_t p3, float p6, float p7);

class call_t : public base_call_t {
 public:
  using base_call_t::base_call_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

class e_summon_t : public base_call_t {
 public:
  using base_call_t::base_call_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

class y_summon_t : public base_call_t {
 public:
  using base_call_t::base_call_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

class z_summon_t : public base_call_t {
 public:
  using base_call_t::base_call_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

std::unique_ptr<action_t> make_call_action(const action_args_t& args);
std::unique_ptr<action_t> make_e_summon_action(const action_args_t& args);
std::unique_ptr<action_t> make_y_summon_action(const action_args_t& args);
std::unique_ptr<action_t> make_z_summon_action(const action_args_t& args);

}  // namespace varune::battle::logic
