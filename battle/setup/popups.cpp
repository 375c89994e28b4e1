// Kotodama and youkon pop-ups.
#include "battle/setup/popups.h"

#include <set>

#include "battle/scene/actor_setup.h"
#include "battle/setup/amounts.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/records/reward_ids.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/info_tables.h"
#include "data/levels.h"

namespace varune::battle {

namespace detail_popups {

// The pop-up is anchored at the area's first corner; x1 and y1 play no part, so a unit covering
// several cells still gets it at x0, y0.
Interface::cell_t cell_of(const Interface::grid_rect_t& area) { return {area.x0, area.y0}; }

// The log line 0.25 s after the pop-up: the wait, then the line after it.
void push_log(Interface::interface_t& view, const text_builder_t& text) {
  // The second push goes to what the first returned, not to the main node again; this chaining
  // puts the line behind the wait.
  view.main_node()->push(view.make_wait_time(0.25))->push(view.post_log(decision_serial(), to_narrow_text(text.text)));
}

const wchar_t* const kSkillColour = L"[ff80ff]";

// The player's area, or false without a battle or a player.
bool player_area(system_t*& system, Interface::grid_rect_t& area) {
  // `system` is written even when the answer is false and may then be null, so callers must test
  // the answer before they dereference it.
  system = current_system();
  if (!system || !system->interface) return false;
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  if (!player) return false;
  const unit::area_t& a = player->has_area_t::area;
  area = {a.x0, a.y0, a.x1, a.y1};
  return true;
}

}  // namespace detail_popups

void do_BTL_PopupKotodama(system_t& system, std::uint32_t id, bool with_log, const Interface::grid_rect_t& area) {
  if (!system.interface) return;
  Interface::interface_t& view = *system.interface;
  view.main_node()->push(view.popup_kotodama(static_cast<std::int32_t>(id), detail_popups::cell_of(area)));
  // The pop-up is already queued here, so an id of 0 is still shown and only its log line is
  // dropped.
  if (!with_log || id == 0) return;
  text_builder_t text;
  expand_text_tags(text, 206, 0);
  text.replace_name_placeholder(static_cast<std::int32_t>(id));
  detail_popups::push_log(view, text);
}

void do_BTL_PopupYoukon(system_t& system, std::int32_t amount, bool with_log, const Interface::grid_rect_t& area) {
  if (!system.interface) return;
  Interface::interface_t& view = *system.interface;
  view.main_node()->push(view.popup_youkon_amount(amount, detail_popups::cell_of(area)));
  if (!with_log || amount <= 0) return;
  text_builder_t text;
  // An amount of 1 takes text 207 and has no number filled in; an amount of 5 takes text 208 with
  // 5 in its placeholder.
  expand_text_tags(text, amount == 1 ? 207 : 208, 0);
  if (amount != 1) text.replace_num_placeholder(amount);
  detail_popups::push_log(view, text);
}

void do_BTL_AddedSummons(system_t& system) {
  // Held by value and taken before the counter moves, so that it still describes the old set when
  // the two are compared.
  const info::skill_set_t before = valet_skill_set(system);
  ++unit::valet_revision();
  const info::skill_set_t after = valet_skill_set(system);
  std::set<std::int32_t> known;
  for (const info::skill_entry_ref_t& e : before.skills)
    if (e.entry) known.insert(e.entry->skill_id());
  // The counter has moved by now even without a presentation; only the log lines are skipped.
  if (!system.interface) return;
  Interface::interface_t& view = *system.interface;
  for (const info::skill_entry_ref_t& e : after.skills) {
    // `known` holds the old ids only and is not extended here, so a new id listed twice in the new
    // set would be logged twice.
    if (!e.entry || known.count(e.entry->skill_id()) != 0) continue;
    text_builder_t text;
    expand_text_tags(text, 235, 0);
    const text_handle_t* name = bt_text_find(1, e.entry->skill_id());
    // A skill without a name text still gets its line, with an empty name.
    text.replace_placeholder(placeholder_skill, name ? to_wstring(*name).c_str() : L"", detail_popups::kSkillColour);
    view.main_node()->push(view.post_log(decision_serial(), to_narrow_text(text.text)));
  }
}

void popup_kotodama_for_script(std::int32_t a, std::int32_t b, bool with_log) {
  system_t* system = nullptr;
  Interface::grid_rect_t area;
  // Testing b first leaves `system` null on that path, which is harmless because the return comes
  // before its use.
  if (b == 0 || !detail_popups::player_area(system, area)) return;
  do_BTL_PopupKotodama(*system, make_kotodama_id(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)),
                       with_log, area);
}

void popup_youkon_for_script(std::int32_t amount, bool with_log) {
  system_t* system = nullptr;
  Interface::grid_rect_t area;
  // Amounts below 1 stop here, although do_BTL_PopupYoukon itself would show the pop-up for them
  // without a log line.
  if (amount < 1 || !detail_popups::player_area(system, area)) return;
  do_BTL_PopupYoukon(*system, amount, with_log, area);
}

void added_summons_for_script() {
  // No player is asked for, unlike the two pop-up functions, since the log lines need no area.
  if (system_t* system = current_system()) do_BTL_AddedSummons(*system);
}

void preload_unit_for_script(std::int32_t unit_id) {
  system_t* system = current_system();
  if (!system || !system->interface) return;
  if (const info::unitinf_t* row = info::unit_table().find(unit_id))
    system->interface->prepare_actor(picture_id_of(*row));
}

}  // namespace varune::battle
