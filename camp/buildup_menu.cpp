/*
 * Shows one row per companion with its build-up level, and sells further levels through a menu
 * opened beside the decided row. That menu works from one price table, level_costs, whose index is
 * the number of levels bought: build() fills it, and on_cursor() and on_decide() look prices and
 * limits up in it. A purchase must run in a fixed order: snapshot of the old state, the raise
 * itself, refresh of the money display, effect, report, close. The list is rebuilt from the
 * report's callback.
 */
#include "camp/buildup_menu.h"

#include <algorithm>

#include "camp/command_menu.h"
#include "camp/companion_change.h"
#include "camp/item_menu.h"
#include "camp/system.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "data/valets.h"
#include "vlib/inputter_state.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::int32_t kLevelMenuFont = 20;
constexpr std::int32_t kBuildupTitle = 52, kBuildupFooter = 142;

bool has_record(std::int32_t id) { return id != 0 && data::dvalet_find_const(id) != nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Rows.

std::optional<std::string> buildup_menu_t::data_t::right_text() const {
  // Id 0 and an id without a record give an empty text instead of a level.
  if (!has_record(valet_id)) return std::string();
  return std::to_string(data::valet_build_level_of(valet_id));
}

std::uint32_t buildup_menu_t::data_t::colour(bool enabled) const {
  return enabled && data::valet_build_level_of(valet_id) < data::max_level() ? kRowWhite : kRowGrey;
}

void buildup_menu_t::data_t::describe_into(attachments_t& attachments, balloon_viewer_t* balloon) const {
  if (balloon) attachments.push_back(show_unit_card(*balloon, valet_id, buildup_card));
  if (!has_record(valet_id)) return;
  const std::int32_t level = data::valet_build_level_of(valet_id);
  // The range ends one level up but stops at the cap. With a cap of 10, level 4 asks for 4 to 5
  // and entry 1 is the price of one level; level 10 asks for 10 to 10. A list without an entry 1
  // previews no price.
  const std::vector<std::int32_t> one = data::build_costs(level, std::min(level + 1, data::max_level()), false);
  if (one.size() >= 2 && system && system->money_viewer) attachments.push_back(system->money_viewer->preview(-one[1]));
}

std::int32_t buildup_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item* entry,
                                            inputter::state_t& state, bool) const {
  return open_row_menu_of<buildup_menu_t>(list, entry, state, *this);
}

buildup_menu_t::plugin_t::plugin_t(system_t* system)
    : base_valets_menu_t::plugin_t(system), marker(std::make_shared<bool>(true)) {
  buildup_markers().push_back(marker);
}

std::string buildup_menu_t::plugin_t::footer_left() { return game_text(0, kBuildupTitle).str(); }

std::optional<std::string> buildup_menu_t::plugin_t::footer_right() { return game_text(0, kBuildupFooter).str(); }

std::unique_ptr<itemlike_data_t> buildup_menu_t::plugin_t::make_row(itemlike_menu_t& owner, std::int32_t valet_id) {
  return std::make_unique<data_t>(system, owner.weak_from_this(), valet_id);
}

// ---------------------------------------------------------------------------
// The level menu.

buildup_menu_t::buildup_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                               const data_t& opened_on)
    : quantity_menu_t(self, scene, parent_path, opened_on) {
  // valet_id() reads the row, so this relies on the base constructor having stored it already.
  if (scene.balloon_viewer) unit_card = show_unit_card(*scene.balloon_viewer, valet_id(), buildup_card);
}

void buildup_menu_t::build() {
  offered = false;
  // build() can run again, so what an earlier message line held is dropped first.
  held_description.clear();
  level_costs = data::valet_build_costs(valet_id(), true);
  // Entry 0 stands for no level at all, so the highest count on offer is one less than the size:
  // four entries offer up to three levels. A size of 0 or 1 means that nothing can be bought.
  const auto n = static_cast<std::int32_t>(level_costs.size());
  if (n > 1) {
    open_counts(kLevelMenuFont, 0, n - 1, kLevelFormat, 0);
    return;
  }
  // Asked again without the limit of the money, the table tells the two refusals apart: more than
  // one entry means a further level exists but costs too much, otherwise there is no further
  // level.
  const bool exists = data::valet_build_costs(valet_id(), false).size() > 1;
  open_counts(kLevelMenuFont, exists ? kCannotPayText : kNoLevelText, 0, kLevelFormat, 0);
  // The card, and the price of the level that cannot be paid, stay shown.
  if (std::shared_ptr<system_t> scene = this->scene()) {
    static_cast<const data_t&>(*row).describe_into(held_description, scene->balloon_viewer.get());
  }
}

void buildup_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene || !menu) return;
  const any::CAny* value = menu->value_of(entry);
  const std::int32_t k = quantity_of(value);
  // Lines with a boolean value are not counts, so the money preview is set to no change; the one
  // that reads as -1 is the close line and gets its own text.
  if (value && value->kind() == any::CAny::boolean) {
    if (scene->money_viewer) attachments.push_back(scene->money_viewer->preview(0));
    if (k == -1 && scene->balloon_viewer) attachments.push_back(scene->balloon_viewer->show_text_id(kCloseLine));
    return;
  }
  // k indexes level_costs below, so anything outside 1 to size - 1 shows neither price nor card.
  if (k <= 0 || !scene->money_viewer || k >= static_cast<std::int32_t>(level_costs.size())) return;
  attachments.push_back(scene->money_viewer->preview(-level_costs[static_cast<std::size_t>(k)]));
  if (scene->balloon_viewer) {
    attachments.push_back(show_unit_card_level_gain(*scene->balloon_viewer, valet_id(), k, buildup_card));
  }
}

void buildup_menu_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state, bool) {
  // Holds this node until the function returns, since close() below may drop the other references
  // to it.
  const std::shared_ptr<node_t> keep = shared_from_this();
  if (decide_common(value, state)) return;
  const std::int32_t k = quantity_of(value);
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene || k >= static_cast<std::int32_t>(level_costs.size())) {
    play_sound("se003");
    return;
  }
  companion_change_t change;
  change.id = valet_id();
  // Must come before dvalet_advance(): report_companion_change() takes the second snapshot itself,
  // and both would show the same level if this one were taken later.
  change.before = take_buildup_snapshot(change.id);
  change.buildup = true;
  // When the raise is refused, the menu stays open and neither effect nor report follows.
  if (!data::dvalet_advance(change.id, k).second) {
    play_sound("se003");
    return;
  }
  if (scene->money_viewer) {
    // Read after the raise, so the display shows what is left once the price is paid.
    scene->money_viewer->set_amount(data::money());
    scene->money_viewer->show();
  }
  play_buildup_effect(*scene);
  if (scene->balloon_viewer) {
    // The card is handed to the report, which lets go of it when its box closes.
    change.keep_alive.push_back(std::const_pointer_cast<void>(show_unit_card(*scene->balloon_viewer, change.id, buildup_card)));
  }
  // The list shows the new level once the report is closed (rebuilt now,
  // the list would come in front of the report).
  std::weak_ptr<node_t> list;
  // The entry before the last in the path is the list this menu was opened from. It is held
  // weakly, so a list closed in the meantime is skipped by the callback.
  if (path.size() >= 2) list = path[path.size() - 2];
  report_companion_change(change, scene.get(), [list] {
    if (auto node = std::dynamic_pointer_cast<menu_node_t>(list.lock()); node && node->menu) node->rebuild();
  }, kChangeReportOffset);
  close(2, state);
}

bool open_buildup_list(menu_node_t& parent, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  return open_item_list(parent, std::make_unique<buildup_menu_t::plugin_t>(scene.get()), state);
}

}  // namespace varune::camp
