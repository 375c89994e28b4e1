/*
 * Switches the floor's detection bits on and off, and records a retreat. The bits live in two
 * stores of the floor state: a permanent mask in flags[2], and gacnd, whose entries pair a
 * duration with a mask. detector_t adds to one store, jamming_t clears from both, and each calls
 * recompute_flags before pushing a marker refresh, which carries the combined flags. retreat_t
 * touches neither store; it shares a token between the battle and the order.
 */
#include "battle/logic/actions/detection.h"

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/floor_state.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_detection {

// Without an order, or when the text expands to nothing, no log entry is made.
void log_text(action_t& a, std::int32_t id) {
  if (!a.order) return;
  text_builder_t b;
  expand_text_tags(b, id, 0);
  const basic_string_t<char> text = to_narrow_text(b.text);
  if (text.size() != 0) step::push_show_log4(*a.order, text);
}

}  // namespace detail_detection

namespace dd = detail_detection;

// The reference writes straight into the floor state, so recompute_flags has to follow a change,
// as both callers here do.
std::uint32_t& permanent_detection_mask(floor_state_t& floor) { return floor.flags[2]; }

void push_marker_refresh(battle::system_t& system, act::action_t& order) {
  auto so = std::make_unique<act::update_marker_t>();
  so->with_detect = true;
  so->detect = static_cast<std::int32_t>(system.floor_state.combined_flags());
  so->delay = act::kNaN;
  order.suborders.push_back(std::move(so));
}

// p1 may set several bits at once, yet at most one text is logged, tested in the order 0x01, 0x08,
// 0x02: p1 = 0x0B logs text 7 only.
bool detector_t::global_before_compute(combatant_list_t&) {
  if (!system || !effect) return true;
  namespace params = info::fields::detection_params;
  // p2 picks the store: 10 adds a gacnd entry with duration 10, while kDetectForFloor merges the
  // bits into the permanent mask.
  const std::int32_t p1 = effect->get(params::bits), p2 = effect->get(params::duration),
                     p3 = effect->get(params::count_base);
  floor_state_t& floor = system->floor_state;
  // 1-2.
  if (p2 < kDetectForFloor)
    floor.gacnd.emplace_back(p2, static_cast<std::uint32_t>(p1));
  else
    permanent_detection_mask(floor) |= static_cast<std::uint32_t>(p1);
  floor.recompute_flags();
  // 3.
  if (order) push_marker_refresh(*system, *order);
  // 4. A new count base: the player's count limit is computed again.
  if (p3 != kCountBaseUnchanged && p3 != system->count_base) {
    // Reached only when the base really differs, so repeating the same p3 leaves the status record
    // alone.
    system->count_base = p3;
    data::status_store_t::body_for_change(data::status_store()).unsaved[0] = 0;
    if (user && user->unit) step::note_relocated(user->unit);
  }
  // 5. Hidden traps come to light, in index order.
  if ((p1 & 0x08) != 0) {
    bool first = true;
    for (const auto& entry : system->lowers.entries) {
      auto* trap = dynamic_cast<unit::ltrap_t*>(entry.object.get());
      if (!trap || !trap->ext) continue;
      // The trap is revealed even when there is no order to show it; a set ext is what marks it as
      // hidden.
      trap->ext = false;
      if (order) {
        auto so = std::make_unique<act::ignite_actor_t>();
        so->unit = trap->id;
        so->burning = true;
        // Only the first revealed trap plays the sound, however many follow.
        so->with_sound = first;
        order->suborders.push_back(std::move(so));
      }
      first = false;
    }
  }
  // 6.
  if ((p1 & 0x01) != 0)
    dd::log_text(*this, 7);
  else if ((p1 & 0x08) != 0)
    dd::log_text(*this, 72);
  else if ((p1 & 0x02) != 0)
    dd::log_text(*this, 70);
  return true;
}

bool jamming_t::global_before_compute(combatant_list_t&) {
  if (!system || !effect) return true;
  const auto bits = static_cast<std::uint32_t>(effect->get(info::fields::detection_params::bits));
  floor_state_t& floor = system->floor_state;
  permanent_detection_mask(floor) &= ~bits;
  // Entries lose the jammed bits but keep their duration. Jamming 0x01 turns a mask of 0x03 into
  // 0x02 and drops an entry of 0x01. erase returns the next entry, so the iterator advances only
  // when nothing was erased.
  for (auto it = floor.gacnd.begin(); it != floor.gacnd.end();) {
    it->second &= ~bits;
    if (it->second == 0)
      it = floor.gacnd.erase(it);
    else
      ++it;
  }
  floor.recompute_flags();
  if (order) push_marker_refresh(*system, *order);
  return true;
}

bool retreat_t::global_before_compute(combatant_list_t&) {
  data::result_t& result = data::result_section();
  // Only the value -1 is replaced; a result recorded earlier stands.
  if (result.first == -1) step::result_section_for_update().first = 1;
  // The battle keeps the token weakly; the sub-order holds it until the
  // presentation reaches the end of this action.
  auto token = std::make_shared<std::int32_t>(0);
  // With no order to hold it, the token expires when this method returns.
  if (system) system->busy_tokens.tokens.push_back(token);
  if (order) {
    auto so = std::make_unique<act::discard_object_t<7>>();
    so->object = std::move(token);
    order->suborders.push_back(std::move(so));
  }
  return true;
}

std::int32_t detector_usable(const battle::system_t& system, const info::skillinf_t& row) {
  const auto bits = static_cast<std::uint32_t>(row.get(info::fields::detection_params::bits));
  // Only the permanent mask counts, so bits that are on through a timed entry still give 0. With m
  // = 0x01, a row of 0x03 gives 0 and a row of 0x01 gives 2.
  const std::uint32_t m = system.floor_state.flags[2];
  return (bits | m) != m ? 0 : 2;
}

std::unique_ptr<action_t> make_detector_action(const action_args_t& a) {
  return std::make_unique<detector_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_jamming_action(const action_args_t& a) {
  return std::make_unique<jamming_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_retreat_action(const action_args_t& a) {
  return std::make_unique<retreat_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic
