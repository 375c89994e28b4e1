/*
 * Builds the record that the presentation plays for a resolved action, copying what it needs from
 * the parts handed in. make_act_action allocates the record first and fill_action_record then
 * fills it in place, because the record holds pointers to its own members. The player's area and
 * the user part are snapshots, so later moves of those units do not alter them.
 */
#include "battle/step/action_record.h"

#include <cstring>

#include "battle/step/order_makers.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::step {

void snapshot_active_player(act::action_t& action, const unit::unit_t* player) {
  if (player) {
    action.focus_unit = player->id;
    action.focus_rect = unit_rect(*player);
  } else {
    action.focus_unit = 0;
    action.focus_rect = {act::kUnset, act::kUnset, act::kUnset, act::kUnset};
  }
  // Points into this same record; a copy of the record would still point at the original's
  // rectangle.
  action.focus_rect_ptr = &action.focus_rect;
}

void collect_present_valets(system_data_t& system, act::action_t& action) {
  for_each_valet(system, [&](const valet_ptr_t& v) {
    // A valet with 0.5 hit points left is passed over.
    if (v->life() >= 1.0) action.flash_valets.push_back(v->id);
  });
}

void fill_action_record(act::action_t& action, const action_parts_t& parts) {
  action.system = parts.battle;
  snapshot_active_player(action, parts.player);
  if (parts.info) {
    std::memcpy(action.act_record.bytes.data(), parts.info->bytes, action.act_record.bytes.size());
    // The row's flag bytes from the first flag byte (80) on.
    std::memcpy(&action.act_record.act_flags, parts.info->bytes + info::fields::skill::acts_at_once.at,
                sizeof action.act_record.act_flags);
  }
  action.act_record_ptr = &action.act_record;
  action.play_options = parts.mode;
  // A default for actions without a user; the user part replaces it below.
  action.user_system = action.system;
  if (parts.user) {
    // Must come before the assignments that follow, which read the finished part.
    act::make_user_part(action.user, *parts.user, parts.turned, parts.user_flag);
    action.origin_rect = action.user.from;
    // The user fields of the record are the snapshot's own, field by field.
    action.user_system = action.user.battle;
    action.user_direction = action.user.facing;
    action.chain_key = action.user.down_level;
    action.turn_wait = action.user.turned != 0;
    action.user_set = action.user.entries;
    action.conditions_dirty = action.user.user_flag != 0;
    action.conditions_a = action.user.list_a;
    action.conditions_b = action.user.list_b;
  }
  action.motion_id = parts.value;
  action.reserved_byte = 0;
  action.camera_allowed = true;  // the show flag

  // The blinding flag is read from the separate effect row if there is one, while the companion
  // flag below always comes from `info`.
  const info::skillinf_t* effect = parts.record ? parts.record : parts.info;
  if (effect && effect->has(info::fields::skill::blinds_camera) && parts.player && parts.player->has_passive(kPassiveBlind))
    action.camera_allowed = false;
  if (parts.info && parts.info->has(info::fields::skill::calls_companions) && parts.system) collect_present_valets(*parts.system, action);
}

std::shared_ptr<act::action_t> make_act_action(const action_parts_t& parts) {
  auto action = std::make_shared<act::action_t>();
  fill_action_record(*action, parts);
  return action;
}

}  // namespace varune::battle::step
