/*
 * Changes what the whole floor knows or how it runs, mostly through state hung on the system. The
 * floor-wide effects do their work in global_before_compute: they change the floor state first,
 * then add parts and log lines to the order if there is one, so the state changes even when
 * nothing is shown. Exploration memory is the exception, being handled target by target in apply.
 * Forgetting the map depends most on order, because flags read before and after recompute_flags
 * decide what is shown again and which messages appear.
 */
#include "battle/logic/actions/floor_state_actions.h"

#include <algorithm>
#include <set>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/floor_state.h"
#include "battle/logic/actions/detection.h"
#include "battle/unit/controllers.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/floor.h"

namespace varune::battle::logic {

namespace detail_floor_state_actions {

// True when the use carries a source row in free_use. The darkness and time-stop effects refuse
// such a use, while map forgetting accepts it under a further condition.
bool from_source(const action_t& a) { return a.use && a.use->free_use; }

bool user_is_player(const action_t& a) {
  return a.user && a.user->unit && (a.user->unit->type_word().friend_flags() & 0x01) != 0;
}

// Does nothing without an order, and a text that expands to nothing adds no log line.
void log_message(action_t& a, std::int32_t id) {
  if (!a.order) return;
  text_builder_t b;
  expand_text_tags(b, id, 0);
  const basic_string_t<char> text = to_narrow_text(b.text);
  if (text.size() != 0) step::push_show_log4(*a.order, text);
}

// The area is half open: one from x0 = 3 to x1 = 5 holds cells 3 and 4 but not 5.
bool inside(const unit::area_t& area, std::int32_t x, std::int32_t y) {
  return x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1;
}

// Traps whose kind map forgetting resets go back to their ignited state,
// except the one that set the forgetting off: their ids, in list order.
std::vector<gameid::UNIT_ID> reset_traps(const action_t& a, std::set<gameid::UNIT_ID>& ids) {
  // Returns the traps to ignite again and, as a second result, fills `ids` with every object in
  // the lowers list, whether it is a trap or not.
  std::vector<gameid::UNIT_ID> reset;
  const std::int32_t source_trap = a.use ? a.use->spare_word : 0;
  const info::unitinf_t* source_row = a.use ? a.use->free_use : nullptr;
  const unit::area_t* user_area = a.user && a.user->unit ? &a.user->unit->has_area_t::area : nullptr;
  for (const auto& entry : a.system->lowers.entries) {
    if (!entry.object) continue;
    ids.insert(entry.object->id);
    auto* trap = dynamic_cast<unit::ltrap_t*>(entry.object.get());
    if (!trap || !trap->current_row || !trap->current_row->has(info::fields::object::hidden)) continue;
    bool keep = false;
    // Without a trap id in spare_word, the source trap is recognised by its row id together with
    // the user's area covering its cell. Both are needed, since other traps may share the row.
    if (source_trap == 0) {
      keep = source_row && trap->current_row->id() == source_row->id() && user_area &&
             inside(*user_area, trap->cell_x, trap->cell_z);
    } else {
      // With an id given, only that very trap is kept, wherever the user stands.
      keep = trap->id == source_trap;
    }
    if (keep) continue;
    trap->ext = true;
    reset.push_back(trap->id);
  }
  return reset;
}

}  // namespace detail_floor_state_actions

namespace dfs = detail_floor_state_actions;

// Returns false when the effect is refused and true once the map was forgotten, even if the floor
// had nothing revealed.
bool forget_map_t::global_before_compute(combatant_list_t&) {
  // 1-2.
  if (dfs::from_source(*this) && use->outcome_in_free_use == 0) return false;
  if (!system) return false;
  if ((system->floor_rule_flags & 0x01) != 0) {
    // A refusal by the floor's rule is voiced with 14, a success below with 13; both only for a
    // player's use with a source row.
    if (order && dfs::from_source(*this) && dfs::user_is_player(*this)) order->user.voice_ids.push_back(14);
    return false;
  }
  // 3. The dungeon record is marked changed and forgets its map flags.
  data::dungeon_store_t::body_for_change(data::dungeon_store()).map_flags &= 0xF0;
  // 4.
  floor_state_t& floor = system->floor_state;
  // Bit 0 must be read before the mask is cleared and again after recompute_flags. The pair tells
  // a map that was hidden by this effect from one that was hidden before or stays revealed.
  const bool revealed_before = (floor.combined_flags() & 0x01) != 0;
  // Clears the low six bits and keeps the rest, so 0x41 becomes 0x40.
  permanent_detection_mask(floor) &= ~kForgottenDetectBits;
  floor.gacnd.clear();
  floor.recompute_flags();
  const bool revealed_after = (floor.combined_flags() & 0x01) != 0;
  // 5. A detector's count base ends with the map: the player's count limit
  // is computed again.
  if (system->count_base != 0) {
    system->count_base = 0;
    data::status_store_t::body_for_change(data::status_store()).unsaved[0] = 0;
  }
  // 6. The radar forgets everything; a map still revealed shows again.
  if (system->stratum && *system->stratum) {
    stratum::implement_t& f = *system->stratum->get();
    f.forget_radar();
    f.radar.RedrawRadar();
    // This has to come after forget_radar, which would otherwise wipe the map just shown.
    if (revealed_after) f.reveal_radar_map();
  }
  // 7-8. The ids whose markers are reset: every floor object and every
  // inert unit.
  std::set<gameid::UNIT_ID> ids;
  // Runs with or without an order, because it also changes the traps themselves; only the ignite
  // parts below need the order.
  const std::vector<gameid::UNIT_ID> reset = dfs::reset_traps(*this, ids);
  for (const auto& [id, object] : system->units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (u && u->is_static()) ids.insert(id);
  }
  if (order) {
    // 9-10.
    const auto detect = static_cast<std::int32_t>(floor.combined_flags());
    // One part carries both the detection value and the marker ids when there are ids; otherwise a
    // plain detection update is enough.
    if (ids.empty()) {
      auto so = std::make_unique<act::update_detect_so>();
      so->detect = detect;
      order->suborders.push_back(std::move(so));
    } else {
      auto so = std::make_unique<act::reset_marker_t>();
      so->with_detect = true;
      so->detect = detect;
      // `ids` is given away here and must not be read afterwards. The ignite parts use the
      // separate `reset` list.
      so->marker_value = std::move(ids);
      order->suborders.push_back(std::move(so));
    }
    for (const gameid::UNIT_ID id : reset) {
      auto so = std::make_unique<act::ignite_actor_t>();
      so->unit = id;
      order->suborders.push_back(std::move(so));
    }
  }
  // 11.
  dfs::log_message(*this, 112);
  // The second message appears only when a revealed map was really lost, so not if bit 0 survived
  // the recompute.
  if (revealed_before && !revealed_after) dfs::log_message(*this, 113);
  // 12-13.
  if (user && user->unit) step::note_relocated(user->unit);
  if (order && dfs::from_source(*this) && dfs::user_is_player(*this)) order->user.voice_ids.push_back(13);
  return true;
}

bool rev_log_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (act_unit.outcome < 2 || !target.unit) return false;
  unit::unit_t& u = *target.unit;
  // Units with life below 1 and static units are refused.
  if (u.life() < 1.0 || u.is_static()) return false;
  // Only units of an NPC class on a loaded floor have their log changed. Other living units pass
  // through untouched and still return true.
  if (unit::is_npc_class(u.unit_class) && u.system && u.system->stratum && *u.system->stratum)
    reveal_to_log(npc_controller(u), *u.system->stratum->get(), u.has_area_t::area.x0, u.has_area_t::area.y0);
  return true;
}

bool dark_kfh_t::global_before_compute(combatant_list_t&) {
  if (dfs::from_source(*this) || !system || !effect) return false;
  const float value = effect->get(info::fields::dark_params::density);
  // The new darkness replaces the old one, larger or not.
  system->floor_state.dkfh = std::make_unique<float>(value);
  // The density is already stored at this point; without an order it is merely not shown.
  if (order) {
    auto so = std::make_unique<act::show_dark_so>();
    so->density = value;
    so->dark_mode = 1;
    order->suborders.push_back(std::move(so));
  }
  return true;
}

bool the_world_t::global_before_compute(combatant_list_t&) {
  if (dfs::from_source(*this) || !system || !effect) return false;
  const std::int32_t turns = effect->get(info::fields::world_params::turns);
  std::unique_ptr<stw_state_t>& stw = system->floor_state.stw;
  // Text 240 announces a new stop and 239 one that was already running.
  std::int32_t text_id = 240;
  if (stw) {
    // A running stop is never shortened and the turns do not add up: 3 left with a new 5 gives 5,
    // and 5 left with a new 3 stays 5.
    stw->turns = std::max(stw->turns, turns);
    text_id = 239;
  } else {
    stw = std::make_unique<stw_state_t>();
    stw->turns = turns;
  }
  text_builder_t b;
  expand_text_tags(b, text_id, 0);
  if (user && user->unit) unit::unit_colored_name(b, *user->unit);
  const basic_string_t<char> text = to_narrow_text(b.text);
  if (order) {
    // The pointer built below shares the core's ownership count but points at the system. If the
    // core is no longer owned by a shared pointer, `owner` is left as it was constructed.
    auto so = std::make_unique<act::the_world_so>();
    // The scene is held weakly: the part is played frames later.
    if (std::shared_ptr<core::core_t> core = system->weak_from_this().lock())
      so->owner = std::shared_ptr<battle::system_t>(core, system);
    order->suborders.push_back(std::move(so));
    if (text.size() != 0) step::push_show_log4(*order, text);
  }
  return true;
}

// The factories hand the argument fields on in the order the inherited action_t constructor takes
// them.
std::unique_ptr<action_t> make_forget_map_action(const action_args_t& a) {
  return std::make_unique<forget_map_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_rev_log_action(const action_args_t& a) {
  return std::make_unique<rev_log_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_dark_kfh_action(const action_args_t& a) {
  return std::make_unique<dark_kfh_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_the_world_action(const action_args_t& a) {
  return std::make_unique<the_world_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic
