#pragma once
// What both deciders share: the unit's place on the floor, the rule core's
// permissions, the unit-info flags and one skill attempt.
#include <cstdint>
#include <memory>

#include "battle/act/order.h"
#include "battle/ai/skill_choice.h"
#include "battle/unit/controllers.h"
#include "battle/logic/predicates.h"
#include "battle/logic/range_table.h"
#include "battle/logic/reach.h"
#include "battle/logic/warp_reach.h"
#include "battle/step/geometry.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle::logic::detail_deciders {

inline const stratum::implement_t* floor_of(const unit::unit_t& u) {
  if (!u.system || !u.system->stratum || !*u.system->stratum) return nullptr;
  return u.system->stratum->get();
}
inline stratum::cell_rect_t rect_of_unit(const unit::unit_t& u) { return rect_of(u.has_area_t::area); }
inline stratum::int_point_t origin_of(const unit::unit_t& u) {
  return {u.has_area_t::area.x0, u.has_area_t::area.y0};
}
// The room of the unit's top-left cell, -1 in a corridor.
inline std::int32_t room_of_unit(const unit::unit_t& u) { return rule_room_index(u.system, origin_of(u)); }
inline std::int32_t room_of_cell(const unit::unit_t& u, std::int32_t cell) {
  const stratum::implement_t* floor = floor_of(u);
  return floor && cell >= 0 ? floor->room_of_cell(cell) : -1;
}
inline std::int32_t cell_of_unit(const unit::unit_t& u) {
  const stratum::implement_t* floor = floor_of(u);
  return floor ? floor->cell_of(origin_of(u)) : -1;
}
// Overlap or 8-neighbour contact.
inline bool touching(const unit::unit_t& a, const unit::unit_t& b) {
  return step::rect_touches(rect_of_unit(a), rect_of_unit(b));
}
inline std::int32_t battle_turn(const unit::unit_t& u) { return u.system ? u.system->turn_second : 0; }
inline std::int32_t detection_count(const unit::unit_t& u) { return u.system ? u.system->detection_count : 0; }
inline bool alive(const unit::unit_t& u) { return u.life() >= 1.0; }

// The rule core's permissions.
inline bool may_move_now(const unit::unit_t& u) { return can_act(u); }
inline bool may_use_skill_now(const unit::unit_t& u) { return can_act(u) && can_use_any_skill(u); }

// The unit-info flags the deciders read.
inline bool info_flag(const unit::unit_t& u, info::fields::flag_t flag) {
  return u.current_row && u.current_row->has(flag);
}
inline bool wary(const unit::unit_t& u) { return info_flag(u, info::fields::creature::wary); }
inline bool short_patrol(const unit::unit_t& u) { return info_flag(u, info::fields::creature::short_patrol); }
inline bool phase2_kind3(const unit::unit_t& u) { return info_flag(u, info::fields::creature::second_phase_kind3); }
inline bool foe_ai(const unit::unit_t& u) { return u.type_word().is_boss(); }

// Reach (0 with passive 29) and whether only straight steps are made.
struct sight_t {
  std::int32_t reach = 0;
  bool straight_only = false;
};
inline sight_t sight_of(const unit::unit_t& u) {
  const unit::count_limit_t limit = u.count_limit();
  if (u.has_passive(29)) return {0, true};
  return {limit.unlimited ? (1 << 20) : limit.count, false};
}
// What one decision of an NPC works on; each decider adds its own state.
struct decision_base_t {
  act::order_list_t& orders;
  std::int32_t step;
  unit::unit_t& unit;
  std::int32_t mode;
  unit::unit_t& main_target;
  std::int32_t phase;
  ai_t& ai;
  sight_t sight;
  std::int32_t room = -1;
};

// Within reach: in the unit's room (not for straight walkers), or the areas
// widened by the reach overlap.
inline bool within_reach(const unit::unit_t& u, const unit::unit_t& other, std::int32_t room, const sight_t& s) {
  return areas_touch(u, other, s.straight_only ? -1 : room, touch_options_t{s.reach, s.straight_only});
}

// The passive-94 answer: a hostile unit of the main target's side within
// the unit's reach while the unit holds passive 94.
inline bool passive94_answers(const unit::unit_t& u, const unit::unit_t& target, const sight_t& s) {
  if (!u.has_passive(94) || target.is_away() || !alive(target)) return false;
  return areas_touch(u, target, -1, touch_options_t{s.reach, true});
}

// One skill choice; the resolution's result (0 none).
inline std::int32_t skill_attempt(act::order_list_t& orders, std::int32_t step, unit::unit_t& u,
                                  unit::unit_t& main_target, std::int32_t mode, warpable_t* options,
                                  bool straight_only, std::shared_ptr<void>* override_slot, std::int32_t aim,
                                  std::int32_t kind) {
  skill_choice_args_t args;
  args.mode = mode;
  args.options = options;
  args.straight_only = straight_only;
  args.override_slot = override_slot;
  args.fixed_aim = aim;
  args.kind = kind;
  return choose_npc_skill(orders, step, u, main_target, args);
}

}  // namespace varune::battle::logic::detail_deciders
