/*
 * Raises a weapon's plus for money, one or more steps at a time. refine_step_options works out the
 * running price of each step count; build offers the counts as rows, on_cursor previews their
 * price and result, and on_decide applies one and charges for it. All of them share the options
 * map, so build must have filled it before the cursor or a decision looks a count up. The list in
 * front of the step menu uses the same prices to preview a single step.
 */
#include "camp/refine_menu.h"

#include <algorithm>

#include "camp/command_menu.h"
#include "camp/facilities.h"
#include "camp/item_texts.h"
#include "camp/solid_flash.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "vlib/format_restricted.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::int32_t kStepFontSize = 20;
constexpr std::int32_t kWeapon = 7;

// Anything that isn't equipment counts as plus 0.
std::int32_t plus_of(const data::item_t& item) { return item.is_equipment() ? item.level() : 0; }

}  // namespace

// The cost table is indexed by the plus being reached, and the map holds running totals. With
// costs {0, 100, 200, 400}, plus 1 and 650 money, step 1 costs 200 and step 2 600, stored as -200
// and -600; with 500 money just step 1 is stored. True with an empty map means the first step is
// too dear, which build tells apart from false.
bool refine_step_options(refine_options_t& options, const data::item_t& item, std::int32_t money,
                         bool ignore_money) {
  options.clear();
  if (!item.info) return false;
  const std::vector<std::int32_t>& costs = data::level_value_table();
  const auto n = static_cast<std::int64_t>(costs.size());
  const std::int64_t plus = plus_of(item);
  // The highest plus is n - 1, so an item already there has no next cost to read.
  if (costs.empty() || plus + 1 >= n) return false;
  std::int64_t total = 0;
  std::int32_t k = 1;
  auto add = [&](std::int64_t step) {
    total += step;
    // Stops before storing, so the counts run from 1 without gaps. Totals are 64-bit, so adding up
    // the prices can't overflow before the comparison with the money.
    if (!ignore_money && total > money) return false;
    // The clamp matters when money is ignored; otherwise the total is already no more than a
    // 32-bit amount.
    options[k++] = static_cast<std::int32_t>(-std::min<std::int64_t>(total, INT32_MAX));
    return true;
  };
  if (plus < 0) {
    // Steps below zero share one price: the first entry, or the second if the first is 0. With {0,
    // 100, 200}, going from -2 to 0 takes two steps of 100.
    const std::int64_t step = costs[0] == 0 && n > 1 ? costs[1] : costs[0];
    for (std::int64_t p = plus; p < 0; ++p) {
      if (!add(step)) return true;
    }
  }
  // Starts at 1 even from a negative plus, because the loop above has already paid the way up to
  // 0.
  for (std::int64_t level = std::max<std::int64_t>(1, plus + 1); level < n; ++level) {
    if (!add(costs[static_cast<std::size_t>(level)])) return true;
  }
  return true;
}

// ---------------------------------------------------------------------------

bool refine_menu_t::data_t::can_go_up() const {
  return system && system->io && item_category(item) == kWeapon &&
         system->io->can_refine(inventory_store(), slot_index, 1);
}

std::uint32_t refine_menu_t::data_t::colour(bool enabled) const {
  return enabled && can_go_up() ? kRowWhite : kRowGrey;
}

// Works on a copy, so the row's own item keeps its plus. Callers must have checked the status
// viewer, which is used here without a test.
void refine_menu_t::data_t::describe_raised(attachments_t& attachments, std::int32_t k) const {
  data::item_t raised = item;
  raised.set_level(plus_of(item) + k);
  raised.set_owner(0);
  attachments.push_back(system->status_viewer->show_equipment(&raised, true, 0));
  if (system->balloon_viewer) attachments.push_back(show_item(*system->balloon_viewer, item, k));
}

void refine_menu_t::data_t::describe_at_cursor(attachments_t& attachments) const {
  if (!system || !system->status_viewer || !can_go_up()) {
    describe(attachments, 3);
    return;
  }
  describe_raised(attachments, 1);
  refine_options_t steps;
  // Ignores the money, so the price of one step shows even when the party can't pay it.
  refine_step_options(steps, item, 0, true);
  if (system->money_viewer && steps.count(1)) attachments.push_back(system->money_viewer->preview(steps[1]));
}

std::int32_t refine_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item* entry,
                                           inputter::state_t& state, bool) const {
  return open_row_menu_of<refine_menu_t>(list, entry, state, *this);
}

refine_menu_t::plugin_t::plugin_t(system_t* system) : belongings_plugin_t(system) {
  if (!system || !system->status_viewer || !system->io) return;
  const info::unitinf_t* character = info::unit_table().find(system->io->current_character());
  // A character without a record is treated like one without the field.
  const bool third = character && character->has(info::fields::creature::shifted_attack);
  remarkable = system->status_viewer->make_remarkable(third ? 3 : 1);
}

std::string refine_menu_t::plugin_t::footer_left() {
  const auto [used, limit] = inventory_fill();
  return counted_caption(kRefineCommand, used, limit);
}

std::unique_ptr<itemlike_data_t> refine_menu_t::plugin_t::make_row(const data::item_t& slot, std::int32_t index) {
  return std::make_unique<data_t>(system, slot, index);
}

// ---------------------------------------------------------------------------

refine_menu_t::refine_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                             const data_t& opened_on)
    : quantity_menu_t(self, scene, parent_path, opened_on) {
  if (scene.balloon_viewer) balloon_token = show_item(*scene.balloon_viewer, refine_row().item, 0);
}

void refine_menu_t::build() {
  // Reset first because build can run again; only the path that lists real steps sets it back.
  offered = false;
  options.clear();
  std::shared_ptr<system_t> scene = this->scene();
  const std::int32_t money = scene && scene->money_viewer ? scene->money_viewer->amount() : 0;
  // The tests run from the general to the particular: no item, not a weapon, already at the top,
  // too little money. The first that applies gives the text shown instead of the counts.
  const data::item_t& item = refine_row().item;
  std::int32_t error = 0;
  if (!item.info) {
    error = kNothingToSellText;
  } else if (item_category(item) != kWeapon) {
    error = kNotWeaponText;
  } else if (!refine_step_options(options, item, money, false)) {
    error = kTopLevelText;
  } else if (options.empty()) {
    error = kNoMoneyText;
    // The cursor still previews the price of one step.
    refine_step_options(options, item, money, true);
  }
  if (error != 0) {
    open_counts(kStepFontSize, error, 0, kStepFormat, 0);
    return;
  }
  const auto n = static_cast<std::int32_t>(options.size());
  // One row more than the steps, for the closing line, with a limit of 10.
  make_menu_at(kStepFontSize, anchor, std::min(n + 1, 10), -1, 0, [&](menu_t& m, store_t&) {
    for (const auto& [k, change] : options) {
      m.add_text_row(2, format_restricted(game_text(0, kStepFormat).view(), {k}), any::CAny(k), kRowWhite, 0);
    }
    m.add_text_row(2, game_text(0, kCloseLine).str(), any::CAny(true), kRowWhite, 0);
    // Points at the last step row, the largest count: with 3 steps these are rows 0 to 2 and the
    // closing line is row 3.
    m.pending_row = n - 1;
    offered = true;
  });
}

void refine_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene || !menu) return;
  const std::int32_t k = quantity_of(menu->value_of(entry));
  if (k == -1) {
    if (scene->money_viewer) attachments.push_back(scene->money_viewer->preview(0));
    if (scene->balloon_viewer) attachments.push_back(scene->balloon_viewer->show_text_id(kCloseLine));
    return;
  }
  if (!scene->money_viewer) return;
  // A count of 0 is looked up as 1, so a menu showing an error can still preview the price of the
  // first step.
  const auto it = options.find(std::max(k, 1));
  if (it == options.end()) {
    refine_row().describe(attachments, 3);
    return;
  }
  attachments.push_back(scene->money_viewer->preview(it->second));
  if (scene->status_viewer && k != 0 && refine_row().can_go_up()) {
    refine_row().describe_raised(attachments, k);
  } else {
    refine_row().describe(attachments, 1);
  }
}

void refine_menu_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state, bool) {
  // Keeps this node alive to the end of the function, even if rebuilding the list or closing drops
  // the last other reference.
  const std::shared_ptr<node_t> keep = shared_from_this();
  if (decide_common(value, state)) return;
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene || !scene->money_viewer || !io) {
    play_sound("se003");
    return;
  }
  const std::int32_t k = quantity_of(value);
  const io_t::count_result_t done = io->refine(inventory_store(), refine_row().slot_index, k);
  // Charges for the steps actually applied, which may differ from the k asked for. With -200 and
  // -600 on offer, a request for 2 that applies 1 takes 200. A count not in the map leaves the
  // money alone.
  if (const auto it = options.find(done.count); it != options.end()) {
    scene->money_viewer->set_amount(scene->money_viewer->amount() + it->second);
    scene->money_viewer->show();
    if (auto* refinery = dynamic_cast<refinery_t*>(scene->facility)) refinery->refined = true;
  }
  if (done.code != io_t::refused) {
    make_solid_flash(*scene);
    play_sound("ef014");
    play_sound("ef228");
    // The list behind still shows the old plus, so it is rebuilt before this menu closes.
    rebuild_parent_list(*this);
  } else {
    play_sound("se003");
  }
  close(done.code, state);
}

bool open_refine_list(menu_node_t& parent, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  return open_item_list(parent, std::make_unique<refine_menu_t::plugin_t>(scene.get()), state);
}

}  // namespace varune::camp
