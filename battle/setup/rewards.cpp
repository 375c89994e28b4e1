// Reward items and the kotodama or youkon that come with them.
#include "battle/setup/rewards.h"

#include <algorithm>
#include <cmath>

#include "battle/setup/creation.h"
#include "battle/setup/drops.h"
#include "battle/setup/initial_items.h"
#include "battle/step/steps.h"
#include "battle/setup/populate.h"
#include "battle/step/geometry.h"
#include "battle/unit/lower.h"
#include "data/config_rules.h"
#include "data/drop_tables.h"
#include "data/game_record.h"
#include "stratum/floor.h"

namespace varune::battle {

namespace detail_rewards {

// The lowest 32-bit value marks a missing coordinate, so 0 and ordinary negative coordinates stay
// usable.
constexpr std::int32_t kUnset = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kSkip = 8;
// The row is the grade less one and each number is a slot that gives one item. A slot appears as
// often as its target in reward_slots_for: for grade 3, slots 0 to 3 twice each and slot 4 once,
// nine in all. Change the two together.
constexpr std::int32_t kOrders[3][9] = {
    {4, 5, 6, 0, 0, 0, 7, 3, 3},
    {4, 1, 1, 0, 0, 0, 1, 3, 3},
    {4, 1, 1, 0, 0, 2, 2, 3, 3},
};

bool has_open_slot(const reward_slots_t& slots) {
  for (const reward_slot_t& slot : slots)
    if (slot.open) return true;
  return false;
}

}  // namespace detail_rewards

// The clamp also keeps the index grade - 1 inside the three rows of kOrders.
std::int32_t reward_grade() { return std::clamp(data::get_ivalue(13), 1, 3); }

reward_slots_t reward_slots_for(std::int32_t grade) {
  reward_slots_t slots;
  // The targets add up to nine for each grade: 3+2+1+3 for grade 1, 3+3+2+1 for grade 2 and
  // 2+2+2+2+1 for grade 3.
  const std::int32_t weapons = grade == 3 ? 2 : 3;
  for (std::int32_t k = 0; k < grade; ++k) slots[static_cast<std::size_t>(k)].target = weapons;
  slots[3].target = 2;
  slots[4].target = 1;
  if (grade == 1) slots[5].target = slots[6].target = slots[7].target = 1;
  return slots;
}

std::int32_t reward_slot_of(const info::unitinf_t& row, std::int32_t grade) {
  switch (row.type()) {
    case 7: {
      const std::int32_t classes[3] = {10, 20, 30};
      // The index of the matching class is the slot itself. With grade 1 only row 10 is compared,
      // so a type 7 item that matches row 20 alone gives -1 and is left out.
      for (std::int32_t k = 0; k < grade && k < 3; ++k) {
        const info::unitinf_t* kind = info::unit_table().find(classes[k]);
        if (kind && kind->get(info::fields::item::sub_kind) == row.get(info::fields::item::sub_kind)) return k;
      }
      return -1;
    }
    case 8: return 3;
    case 9: return 4;
    case 10:
      switch (static_cast<std::uint32_t>(row.second_id())) {
        case 0x21000060u: return 5;
        case 0x21000061u: return 6;
        case 0x21000062u: return 7;
        default: return -1;
      }
    default: return -1;
  }
}

// A pass never closes a slot, so one that is open at the start can collect more than its target.
void collect_reward_candidates(system_t& system, bool only_unflagged, std::int32_t grade, reward_slots_t& slots) {
  const info::floorinf_t* table = enemy_table_row(system);
  const std::int32_t level = table ? table->level() : system.floor_entry.floor_level;
  data::for_each_effective_drop(data::script_variable_int("Difficulty"), [&](const info::dropped_row_t& drop) {
    // The top byte of the id is its tag: 0x06300001 gives 6 and goes on to the chance.
    const std::uint32_t tag = static_cast<std::uint32_t>(drop.id()) >> 24;
    if (tag != 2 && tag != 3 && tag != 4 && tag != 6) return;
    // The chance is rolled before the row lookup and the filters, so a row rejected below has
    // still had its roll. Moving it down would change the results of the rows that follow.
    if (!system.ritem.chance(data::level_band_t::value_at(drop, level))) return;
    const info::unitinf_t* row = info::unit_table().find(drop.id());
    if (!row) return;
    if (only_unflagged && row->has(info::fields::item::dungeon_only)) return;
    const std::int32_t slot = reward_slot_of(*row, grade);
    if (slot < 0) return;
    reward_slot_t& target = slots[static_cast<std::size_t>(slot)];
    if (target.open) target.items.push_back({drop.id(), row, row->type() >= 7 && row->type() <= 9});
  });
}

reward_plan_t plan_reward_items(system_t& system, stratum::int_point_t position, std::int32_t direction,
                                std::int32_t group, bool exclude_flagged, float bonus_gate,
                                const reward_placer_t& placer) {
  namespace d = detail_rewards;
  // Both engine states are copied here and put back at the end, so whatever the rolls and the
  // placer draw from them leaves no trace for later code.
  const Xorshift::xorshift_t<64> saved_item = system.ritem;
  const std::array<Xorshift::xorshift_t<64>, 4> saved_acquisitions = system.racqs;
  reward_plan_t plan;
  // An unset coordinate takes half the first room's extent.
  const stratum::implement_t* floor = system.stratum && *system.stratum ? system.stratum->get() : nullptr;
  if (position.x == d::kUnset || position.y == d::kUnset) {
    stratum::cell_rect_t room{};
    if (floor && floor->room_count > 0) room = floor->room_rect(0);
    if (position.x == d::kUnset) position.x = floor && floor->room_count > 0 ? (room.x1 - room.x0 - 1) / 2 : 0;
    if (position.y == d::kUnset) position.y = floor && floor->room_count > 0 ? (room.y1 - room.y0 - 1) / 2 : 0;
  }
  plan.position = position;
  // A direction outside 0 to 7 becomes 4.
  plan.direction = direction >= 0 && direction <= 7 ? direction : 4;

  const std::int32_t grade = reward_grade();
  reward_slots_t slots = reward_slots_for(grade);
  // The limit of 100 passes ends the loop when a slot cannot be filled, for instance because no
  // drop row fits it. Such a slot simply stays short.
  for (int pass = 0; pass < 100 && d::has_open_slot(slots); ++pass) {
    collect_reward_candidates(system, exclude_flagged, grade, slots);
    // Slots are closed between passes only. A slot with target 2 that caught five items keeps all
    // five, and the surplus serves as replacements when a placement fails. A slot with target 0
    // closes after the first pass.
    for (reward_slot_t& slot : slots) slot.open = static_cast<std::int32_t>(slot.items.size()) < slot.target;
  }
  for (std::int32_t number : d::kOrders[grade - 1]) {
    if (number == d::kSkip) continue;
    std::vector<reward_candidate_t>& items = slots[static_cast<std::size_t>(number)].items;
    // A refused candidate is already erased, so no later entry tries it again. When the slot runs
    // dry the entry yields nothing, and the plan can hold fewer than nine items.
    while (!items.empty()) {
      const reward_candidate_t candidate = items.front();
      items.erase(items.begin());
      if (placer && !placer(candidate, plan.position, plan.direction, false)) continue;
      plan.items.push_back(candidate);
      break;
    }
  }

  // Bonus rare items.
  if (bonus_gate >= 1.1920929e-7f && system.floor_entry.floor_row && system.difficulty) {
    // The value is an expected count, not only a probability: 2.25 means two certain items and a
    // 0.25 chance of a third.
    const double p = system.difficulty->element<float>(info::fields::difficulty::bonus_rare,
                                                        static_cast<std::size_t>(difficulty_column(system.floor_entry)));
    if (p > 0.0) {
      std::int64_t n = 0;
      double f = p;
      if (p > 0.9999) {
        // The small addition lets values just under a whole number count as that number: 1.9999
        // gives n = 2, and as p is then not above n, f is 0.
        n = static_cast<std::int64_t>(std::floor(p + 0.00015));
        f = p > static_cast<double>(n) ? p - static_cast<double>(n) : 0.0;
      }
      const auto draw_id = [&] {
        const std::int32_t id = 0x6300001 + uniform_below(system.ritem, 8);
        // The id is recorded before placing, so bonus_ids also lists items that found no cell,
        // unlike `items`.
        plan.bonus_ids.push_back(id);
        if (placer) placer({id, info::unit_table().find(id), false}, plan.position, plan.direction, true);
      };
      for (std::int64_t i = 0; i < n && i < 64; ++i) draw_id();
      if (f > 0.0) {
        if (system.ritem.chance(f)) draw_id();
      } else {
        // With no fraction left the engine is still stepped once, in place of the chance roll.
        system.ritem.step();
      }
    }
  }

  // Kotodama, else youkon.
  if (group != 0) {
    // Youkon is rolled only when the kotodama roll gives 0.
    const std::uint32_t id = roll_kotodama(system, group, true);
    if (id != 0) {
      // Bits 20 to 23 of the id hold the level: 0x00200000 gives 2.
      plan.result = static_cast<std::int32_t>((id >> 20) & 15u);
    } else if (const std::int32_t k = roll_youkon(system, true, false); k != 0) {
      if (!reward_table_row(system)) {
        plan.result = -1;
      } else if (const std::int32_t v = youkon_amount(system, k); v > 0) {
        // The amount is stored negated so that its sign tells it from a kotodama level; an amount
        // of 0 or less leaves the result at 0.
        plan.result = -v;
      }
    }
  }
  system.ritem = saved_item;
  system.racqs = saved_acquisitions;
  return plan;
}

std::int32_t do_BTL_AddRewardItem(system_t& system, stratum::int_point_t position, std::int32_t direction,
                                  std::int32_t group, bool exclude_flagged, float bonus_gate) {
  const reward_placer_t placer = [&system](const reward_candidate_t& candidate, stratum::int_point_t at,
                                           std::int32_t facing, bool nearest) {
    return place_reward_item(system, candidate, at, facing, nearest);
  };
  return plan_reward_items(system, position, direction, group, exclude_flagged, bonus_gate, placer).result;
}

bool place_reward_item(system_t& system, const reward_candidate_t& candidate, stratum::int_point_t position,
                       std::int32_t direction, bool nearest) {
  // A bonus id whose unit row was not found arrives here with a null row.
  if (!candidate.row) return false;
  const info::unitinf_t& row = *candidate.row;
  const step::cell_search_t search = logic::row_cell_search(system, row, 4);
  const step::cell_found_t found = nearest ? step::nearest_free_cell(position, direction, search, 0, std::nullopt)
                                           : step::find_free_cell_around(position, direction, search);
  // On false, plan_reward_items goes on to the slot's next candidate; for a bonus item the answer
  // is ignored.
  if (!found.found) return false;
  const made_item_t made = add_select_item(system, row, found.cell, 3, floor_item_record(row, false), nullptr);
  if (!made.object) return false;
  data::mark_item_seen(made.object->item.id);
  with_acquisition_engines(system, [&](data::item_roll_context_t& context) {
    // The stack count passed on is at least 1, even for a row whose initial stack is 0.
    data::item_generation_t::init_reward(made.object->item, system.floor_entry.floor_row, context,
                                         data::script_variable_int("Difficulty"), std::max(row.stack_init(), 1));
  });
  // The name is shown only when the drop produced a node; the item counts as placed either way.
  if (const Interface::node_ptr fallen = present_item_drop(system, made.command, *made.object, {}, 0.0))
    fallen->push(system.interface->set_footer_text(made.object->id, made.object->display_name()));
  return true;
}

}  // namespace varune::battle
