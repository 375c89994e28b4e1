/*
 * Lists companions with their youriki and opens, for one of them, a menu of the ranks it can
 * reach. Building that menu checks each rank against the record, the points and the money and
 * stores the result as a state in the row, which later drives colour, preview and decision.
 * Learning a rank snapshots the companion, applies the gain, reports the change and closes the
 * menu; a reset asks first and then sets the rank to 0. While a message box is open a hold object
 * keeps the line's previews, and releasing it refreshes the menu. A shared flag and a weak pointer
 * tell the list how the last build went.
 */
#include "camp/youriki_menus.h"

#include <algorithm>

#include "camp/command_menu.h"
#include "camp/companion_change.h"
#include "camp/companion_info.h"
#include "camp/companion_skills.h"
#include "camp/item_menu.h"
#include "camp/shop_menus.h"
#include "camp/system.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "interface/hud/msgbox.h"
#include "vlib/format_restricted.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::uint32_t kYrCyan = 0xFF00FFFFu, kYrYellow = 0xFFFFFF00u;
// Master entries of kind 0x7FFF are taught by the rank in their second word.
constexpr std::int32_t kYrRankEntry = 0x7FFF;

// Null without a scene or when the money panel is of another kind; callers then leave out the cost
// preview.
dynamic_youkon_viewer_t* yr_youkon_panel(system_t* scene) {
  return scene ? dynamic_cast<dynamic_youkon_viewer_t*>(scene->money_viewer.get()) : nullptr;
}

std::string yr_with_name(std::int32_t format_id, std::int32_t name_id) {
  return format_restricted(game_text(0, format_id).str(), {game_text(1, name_id).str()});
}

}  // namespace

// Cleared at the start of youriki_menu_t::build and set by the last line of its row callback, so
// true means that the rows were completed. The list's decide reads it to choose its sound.
bool& youriki_built() {
  static bool built = false;
  return built;
}

// Set by each build. It is weak so that this static never keeps a closed menu alive.
std::weak_ptr<youriki_menu_t>& current_youriki_menu() {
  static std::weak_ptr<youriki_menu_t> menu;
  return menu;
}

// ---------------------------------------------------------------------------
// Rows.

std::optional<std::string> youriki_menu_t::data_t::right_text() const {
  return std::to_string(data::valet_youriki(valet_id));
}

// The tests run in order. A rank at its limit is yellow, which includes rank 0 with a limit of 0;
// a rank already begun is white. At rank 0 the row is white only if the points meet the
// requirement of rank 1.
std::uint32_t youriki_menu_t::data_t::colour(bool enabled) const {
  if (!enabled) return kRowGrey;
  const std::int32_t rank = data::valet_youriki_rank(valet_id);
  const std::int32_t limit = data::youriki_rank_limit(valet_id);
  if (rank >= limit) return kYrYellow;
  if (rank > 0) return kRowWhite;
  return limit > 0 && data::valet_youriki(valet_id) >= data::youriki_rank_requirement(1) ? kRowWhite : kRowGrey;
}

void youriki_menu_t::data_t::describe_into(attachments_t& attachments, balloon_viewer_t* balloon) const {
  if (balloon) attachments.push_back(show_unit_card(*balloon, valet_id, youriki_card));
  if (system && system->balloon_viewer) {
    attachments.push_back(show_unit_card(*system->balloon_viewer, valet_id, youriki_card));
  }
  if (dynamic_youkon_viewer_t* panel = yr_youkon_panel(system)) {
    // The panel previews a change of the amount, so a cost of 300 is passed as -300.
    attachments.push_back(panel->preview(-data::check_youriki_rank_add(valet_id, 1).cost));
  }
  attachments.push_back(show_valet_skills(valet_id, 0));
}

std::int32_t youriki_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item* entry, inputter::state_t& state,
                                            bool) const {
  if (!open_youriki_menu(list, state, *this)) {
    play_sound("se003");
    return -1;
  }
  mark_line_green(list, entry);
  // The menu has opened either way. If its rows were not completed, the row's description is
  // handed to that menu, which then holds the previews.
  if (youriki_built()) {
    play_sound("se001");
  } else {
    play_sound("se003");
    if (std::shared_ptr<youriki_menu_t> menu = current_youriki_menu().lock()) {
      describe_into(menu->row_description, system ? system->balloon_viewer.get() : nullptr);
    }
  }
  return 0;
}

std::string youriki_menu_t::plugin_t::footer_left() { return game_text(0, kYourikiCommand).str(); }

std::optional<std::string> youriki_menu_t::plugin_t::footer_right() { return game_text(0, 157).str(); }

std::unique_ptr<itemlike_data_t> youriki_menu_t::plugin_t::make_row(itemlike_menu_t& owner, std::int32_t valet_id) {
  return std::make_unique<data_t>(system, owner.weak_from_this(), valet_id);
}

// ---------------------------------------------------------------------------
// The menu.

youriki_menu_t::youriki_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                               const data_t& opened_on)
    : menu_node_t(self, scene, parent_path), row(std::make_unique<data_t>(opened_on)) {
  // Held by the menu itself and not by the cursor's attachments, so it stays up whichever line is
  // hovered.
  if (scene.balloon_viewer) card = show_unit_card(*scene.balloon_viewer, valet_id(), youriki_card);
}

youriki_menu_t::~youriki_menu_t() = default;

void youriki_menu_t::build() {
  // Must be cleared before the menu is made, because the row callback sets it again.
  youriki_built() = false;
  current_youriki_menu() = std::static_pointer_cast<youriki_menu_t>(shared_from_this());
  const std::int32_t id = valet_id();
  const std::int32_t rank = data::valet_youriki_rank(id);
  const std::int32_t points = data::valet_youriki(id);
  const std::int32_t money = data::money();
  const std::int32_t limit = data::youriki_rank_limit(id);
  const info::unitinf_t* unit = id != 0 ? info::unit_table().find(id) : nullptr;
  // State given to ranks that pass every other test: 0 can be learned, 1 is barred. A companion
  // without a unit entry, or whose unit has the inherits field, is barred.
  const std::int32_t lock = !unit || unit->has(info::fields::creature::inherits) ? 1 : 0;
  std::vector<companion_skill_t> entries;
  if (const data::valet_record_t* record = data::dvalet_find_const(id)) {
    entries = companion_skill_list(*record, data::max_level(), limit, std::string());
  }
  current_rank = rank;
  skills.clear();
  // One row for each rank up to the limit; a limit of 0 leaves only the reset and close rows.
  for (std::int32_t r = 1; r <= limit; ++r) {
    const data::youriki_rank_check_t q = data::check_youriki_rank_change(id, rank, r);
    skill_t s;
    // The first test that applies decides: 2 reached, 3 too few points, 4 too little money. With
    // 50 points against a requirement of 80 the state is 3, even if the money is short as well.
    if (q.target <= rank) {
      s.state = 2;
    } else if (q.requirement > 0 && q.requirement > points) {
      s.state = 3;
    } else if (q.cost > 0 && q.cost > money) {
      s.state = 4;
    } else {
      s.state = lock;
    }
    s.rank = q.target;
    // Counted from the current rank: at rank 2 the row for rank 5 has a gain of 3, and deciding it
    // adds all three at once.
    s.gain = q.target - rank;
    s.required = q.requirement;
    // When the step from the current rank costs nothing, as it may for a rank already reached, the
    // cost counted from rank 0 is stored instead.
    s.cost = q.cost > 0 ? q.cost : data::check_youriki_rank_change(id, 0, r).cost;
    for (const companion_skill_t& e : entries) {
      // The first entry taught at exactly this rank names the skill; without one the skill stays 0
      // and its info null.
      if (e.entry && e.entry->from() == kYrRankEntry && e.entry->to() == r) {
        s.skill = e.entry->skill_id();
        break;
      }
    }
    s.info = s.skill != 0 ? info::skill_table().find(s.skill) : nullptr;
    skills.push_back(s);
  }
  make_menu_default([this](menu_t& m, store_t&) {
    m.set_title(game_text(1, valet_id()).str(), kYrCyan);
    std::int32_t cursor = -1;
    for (const skill_t& s : skills) {
      const std::int32_t format = s.state == 0 ? kRankLearnable : s.state == 2 ? kRankReached : kRankOutOfReach;
      m.add_text_row(2, yr_with_name(format, s.skill), any::CAny::box(s), s.state == 0 ? kRowWhite : kRowGrey, 0);
      // Overwritten by each learnable row, so the cursor ends on the last one: with states 2, 0,
      // 0, 3 it is the third rank's row.
      if (s.state == 0) cursor = m.item_count() - 1;
    }
    if (current_rank > 0) {
      m.add_text_row(2, game_text(0, kYourikiResetLine).str(), any::CAny(kYourikiResetLine), kRowWhite, 0);
    } else {
      // Same text as the active row but another value, which on_decide answers with a notice
      // instead of the question.
      m.add_text_row(2, game_text(0, kYourikiResetLine).str(), any::CAny(kYourikiNoResetLine), kRowGrey, 0);
    }
    m.add_text_row(2, game_text(0, kCloseLine).str(), any::CAny(kCloseLine), kRowWhite, 0);
    // Without a learnable rank the cursor starts on the close row, the last one added.
    m.pending_row = cursor >= 0 ? cursor : m.item_count() - 1;
    youriki_built() = true;
  });
}

// Previews a move between two ranks on card, money panel and skill balloon. A lower `to` previews
// a loss: from 3 to 0 the skill balloon gets -3.
void youriki_menu_t::preview_ranks(attachments_t& list, balloon_viewer_t* viewer, std::int32_t from, std::int32_t to) {
  const std::int32_t id = valet_id();
  std::shared_ptr<system_t> scene = this->scene();
  if (viewer) list.push_back(show_unit_card(*viewer, id, youriki_card));
  const data::youriki_rank_check_t q = id != 0 ? data::check_youriki_rank_change(id, from, to) : data::youriki_rank_check_t{};
  if (scene && scene->balloon_viewer) {
    // The card's gain is measured from the rank in the record, not from `from`.
    list.push_back(show_unit_card_rank_gain(*scene->balloon_viewer, id, q.target - data::valet_youriki_rank(id),
                                            youriki_card));
  }
  if (dynamic_youkon_viewer_t* panel = yr_youkon_panel(scene.get())) list.push_back(panel->preview(-q.cost));
  list.push_back(show_valet_skills(id, to - from));
}

void youriki_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene || !menu) return;
  const any::CAny* value = menu->value_of(entry);
  balloon_viewer_t* balloon = scene->balloon_viewer.get();
  if (value && value->is<skill_t>()) {
    // Hovering a rank already reached previews no change: at rank 3, the row of rank 2 gives 3 to
    // 3.
    preview_ranks(attachments, balloon, current_rank, std::max(current_rank, value->get<skill_t>().rank));
    return;
  }
  if (command_id_of(value) == kYourikiResetLine) {
    preview_ranks(attachments, balloon, current_rank, 0);
    return;
  }
  // Reached by the close row and the grey reset row, which preview a change of 0.
  if (dynamic_youkon_viewer_t* panel = yr_youkon_panel(scene.get())) attachments.push_back(panel->preview(0));
  attachments.push_back(show_valet_skills(valet_id(), 0));
}

// Copies the current attachments, so the previews survive the menu clearing its own list; the menu
// itself is held only weakly.
youriki_menu_t::preview_hold_t youriki_menu_t::hold_previews() { return {attachments, shared_from_this()}; }

std::shared_ptr<youriki_menu_t> youriki_menu_t::release_previews(preview_hold_t& hold) {
  auto menu = std::dynamic_pointer_cast<youriki_menu_t>(hold.menu.lock());
  if (!menu) {
    hold.kept.clear();
    return nullptr;
  }
  if (std::shared_ptr<system_t> scene = menu->scene()) {
    // Handed to the scene before the refresh, so the old previews are still held while the new
    // ones are made.
    for (std::shared_ptr<const void>& a : hold.kept) scene->kept_until_drawn.push_back(std::move(a));
  }
  hold.kept.clear();
  if (menu->menu) menu->refresh();
  return menu;
}

void youriki_menu_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state, bool) {
  const std::shared_ptr<node_t> keep = shared_from_this();
  std::shared_ptr<system_t> scene = this->scene();
  const std::int32_t id = valet_id();
  // A notice that keeps the previews of the line until it is closed.
  auto notice = [&](const std::string& text) {
    if (!scene) return;
    // Shared because the callback is stored and may be copied; its copies all release the same
    // hold.
    auto hold = std::make_shared<preview_hold_t>(hold_previews());
    Interface::make_notice_msgbox(*scene, basic_string_t<char>(text), [hold] { release_previews(*hold); });
  };
  if (value && value->is<skill_t>()) {
    const skill_t& s = value->get<skill_t>();
    // A barred rank gets only the sound; the other refusals also open a notice.
    if (s.state == 1) {
      play_sound("se003");
      return;
    }
    if (s.state != 0) {
      notice(game_text(0, s.state == 2 ? kRankReachedNotice : s.state == 3 ? kTooFewPointsNotice : 109).str());
      play_sound("se003");
      return;
    }
    companion_change_t change;
    change.id = id;
    // Taken before the rank is added, as the report needs the old values.
    change.before = take_companion_snapshot(id);
    // A refusal here ends the decision before any panel is updated or a change reported.
    if (!data::try_add_youriki_rank(id, s.gain).second) {
      play_sound("se003");
      return;
    }
    if (scene && scene->money_viewer) {
      // The amount is read again after the purchase, so the panel shows what is left.
      scene->money_viewer->set_amount(data::money());
      scene->money_viewer->show();
    }
    if (scene) play_buildup_effect(*scene);
    if (scene && scene->balloon_viewer) {
      change.keep_alive.push_back(std::const_pointer_cast<void>(show_unit_card(*scene->balloon_viewer, id, youriki_card)));
    }
    change.keep_alive.push_back(show_valet_skills(id, 0));
    report_companion_change(change, scene.get(), {}, kChangeReportOffset);
    state.input_enabled = false;
    // Closing may destroy the row that `s` refers to, so nothing below may read it.
    close(2, state);
    // The list's line previews the next rank's cost now.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      auto list = std::dynamic_pointer_cast<menu_node_t>(it->lock());
      // Walks up from the nearest ancestor, passing over expired nodes, this menu and nodes
      // without an open menu; just the first match is refreshed.
      if (!list || list.get() == this || !list->menu) continue;
      list->refresh();
      break;
    }
    return;
  }
  switch (command_id_of(value)) {
    case kCloseLine:
      play_sound("se002");
      close(2, state);
      return;
    case kYourikiResetLine: {
      // Taken before the box opens, so the previewed loss stays visible beside the question.
      auto hold = std::make_shared<preview_hold_t>(hold_previews());
      play_sound("se001");
      if (!scene) return;
      const std::weak_ptr<node_t> weak = keep;
      Interface::make_query_msgbox(
          *scene, basic_string_t<char>(yr_with_name(kYourikiResetQuestion, id)),
          [weak, hold, id](bool yes) {
            auto menu = std::dynamic_pointer_cast<youriki_menu_t>(weak.lock());
            if (menu && yes) {
              data::set_valet_youriki_rank(id, 0);
              std::shared_ptr<system_t> scene = menu->scene();
              // The rank is read back, and the reset is announced only if it really is 0.
              if (scene && data::valet_youriki_rank(id) == 0) {
                menu->refresh();
                play_sound("ef098");
                // The second box takes over the hold, so the previews last until it is closed;
                // then they are released and the menu closes.
                Interface::make_notice_msgbox(*scene, basic_string_t<char>(yr_with_name(kYourikiResetDone, id)), [hold] {
                  if (std::shared_ptr<youriki_menu_t> alive = release_previews(*hold)) {
                    inputter::state_t state;
                    alive->close(2, state);
                  }
                });
                // Skips the release below, which the notice now does when it closes.
                return;
              }
            }
            // Runs for a no, for a reset that did not take effect and for a menu already gone; in
            // the last case the hold is just emptied.
            release_previews(*hold);
          },
          false);
      return;
    }
    case kYourikiNoResetLine:
      notice(game_text(0, kYourikiNoResetLine).str());
      play_sound("se003");
      return;
    default:
      play_sound("se003");
      return;
  }
}

std::shared_ptr<youriki_menu_t> make_youriki_menu(system_t& scene, const path_t& parent_path,
                                                  const youriki_menu_t::data_t& row) {
  auto made = pre_shared::make_pre_shared<youriki_menu_t>(scene, parent_path, row);
  made->build();
  return made;
}

bool open_youriki_menu(itemlike_menu_t& list, inputter::state_t& state, const youriki_menu_t::data_t& row) {
  // Read before the new menu exists and stored only on success, so a failure leaves the list's
  // placement alone.
  const menu_node_t::store_t placed = list.menu_placement(list.menu.get());
  std::shared_ptr<system_t> scene = list.scene();
  if (!scene) return false;
  std::shared_ptr<youriki_menu_t> made = make_youriki_menu(*scene, list.path, row);
  // A node can come back without an open menu, which counts as a failure; the caller then plays
  // the refusal sound.
  if (!made || !made->menu || !made->opened) return false;
  list.store = placed;
  state.input_enabled = false;
  return true;
}

bool open_youriki_list(menu_node_t& parent, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  return open_item_list(parent, std::make_unique<youriki_menu_t::plugin_t>(scene.get()), state);
}

}  // namespace varune::camp
