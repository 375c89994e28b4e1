#pragma once
// Scattering the player's items over the floor: drop_items_t (effect kind
// 32) puts unworn inventory items on free cells near the player; fragile
// ones may break on landing.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "stratum/grid.h"
#include "vlib/rng.h"

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

// The category word of the fragile items.
inline constexpr std::int32_t kFragileCategory = 0x21000061;

// Row: count at 32, its upper bound at 36 (a uniform count between the
// two when larger), mode word at 40.
class drop_items_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

// Row: equipment mask at 32 (bit c - 7 for categories 7..9); words 36
// and 40 both 0 drop at the player's feet, else the items are thrown over
// the floor, nearer cells first in a shuffled order.
class drop_equip_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

// A candidate cell of the thrown equipment and its priority (lower first).
struct drop_candidate_cell_t {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t priority = 0;
};
// Every cell with 1 <= x < width and 1 <= y < height (x fastest): priority
// d for a king-move distance d of 1..3 from the player's cell, 4 for the
// cell itself, 5 farther; shuffled with the engine, then sorted by
// priority with the battle sort.
std::vector<drop_candidate_cell_t> thrown_equipment_cells(std::int32_t width, std::int32_t height,
                                                          stratum::int_point_t player,
                                                          Xorshift::xorshift_t<64> engine);

// How many of n fragile units break: the thrown items' rule (break_count)
// unless a test installs its own answer (an empty function puts it back).
std::int32_t fragile_break_count(std::int32_t n);
void set_fragile_break_count_for_test(std::function<std::int32_t(std::int32_t)> count);

std::unique_ptr<action_t> make_drop_items_action(const action_args_t& args);
std::unique_ptr<action_t> make_drop_equip_action(const action_args_t& args);

}  // namespace varune::battle::logic
