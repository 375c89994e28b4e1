/*
 * Lists companions with the youkon they hold and lets the player hand it out or return it to the
 * pool. Deciding a row builds a sub-menu for that companion, whose rows carry a command id that
 * both the hover preview and the decision read back. Previews are tokens pushed into an attachment
 * list and last only as long as something holds them. Taking back goes through a yes/no box, whose
 * callback snapshots the companion, changes the record and then reports the difference, in that
 * order. Box callbacks reach the menu through weak pointers, as it may close first.
 */
#include "camp/youkon_menus.h"

#include <algorithm>
#include <array>

#include "camp/command_menu.h"
#include "camp/companion_change.h"
#include "camp/companion_info.h"
#include "camp/item_menu.h"
#include "camp/shop_menus.h"
#include "camp/system.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "interface/hud/msgbox.h"
#include "platform/shell_settings.h"
#include "vlib/format_restricted.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::uint32_t kSubMenuYellow = 0xFFFFFF00u;
constexpr std::int32_t kYoukonMenuGroup = 25;
constexpr std::int32_t kPoolTarget = dynamic_youkon_viewer_t::kReminiscences;

// Copies the record's four youkon entries; an id without a record gives four zeros.
std::array<std::int32_t, 4> youkon_values(std::int32_t id) {
  std::array<std::int32_t, 4> v{};
  if (const data::valet_record_t* r = data::dvalet_find_const(id)) std::copy(r->youkon, r->youkon + 4, v.begin());
  return v;
}

// Entry 0 is passed to the cards but does not count here: {5, 10, 20, 30} totals 60.
std::int32_t youkon_total(std::int32_t id) {
  const std::array<std::int32_t, 4> v = youkon_values(id);
  return v[1] + v[2] + v[3];
}

// A card with a youkon preview keeps the values it points at.
std::shared_ptr<const void> card_with_values(balloon_viewer_t& balloon, std::int32_t id,
                                             const std::array<std::int32_t, 4>& values, bool as_change) {
  // The card is given a raw pointer to these values, so they live on the heap and travel with it
  // in the returned pair; a local array would be gone once this function returns.
  auto held = std::make_shared<std::array<std::int32_t, 4>>(values);
  std::shared_ptr<const void> card = as_change ? show_unit_card_youkon_change(balloon, id, held->data(), 4, 0)
                                               : show_unit_card_youkon_values(balloon, id, held->data(), base_valets_menu_t::youkon_card);
  return std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(std::move(card), held);
}

}  // namespace

// ---------------------------------------------------------------------------
// The list.

std::optional<std::string> youkon_menu_t::data_t::right_text() const { return std::to_string(youkon_total(valet_id)); }

// Pushes the tokens into the caller's list, which then owns the previews. The plain card goes to
// the balloon passed in, the card with values to the scene's own balloon, and either is skipped
// when its balloon is null.
void youkon_menu_t::data_t::describe_into(attachments_t& attachments, balloon_viewer_t* balloon) const {
  if (balloon) attachments.push_back(show_unit_card(*balloon, valet_id, base_valets_menu_t::youkon_card));
  if (system && system->balloon_viewer) {
    attachments.push_back(card_with_values(*system->balloon_viewer, valet_id, youkon_values(valet_id), false));
  }
  attachments.push_back(show_valet_ranks(valet_id, 4, nullptr, 0));
}

std::int32_t youkon_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item* entry, inputter::state_t& state,
                                           bool) const {
  // The placement is read before the sub-menu is made, but stored in the list only once opening
  // has succeeded, so a failed attempt leaves the list's stored placement as it was.
  const menu_node_t::store_t placed = list.menu_placement(list.menu.get());
  std::shared_ptr<system_t> scene = list.scene();
  std::shared_ptr<youkon_sub_menu_t> sub = scene ? make_youkon_sub_menu(*scene, list.path, valet_id) : nullptr;
  // Making the sub-menu can return a node whose menu did not open, so the pointer alone is not
  // enough to go by.
  if (!sub || !sub->menu || !sub->opened) {
    play_sound("se003");
    return -1;
  }
  list.store = placed;
  state.input_enabled = false;
  mark_line_green(list, entry);
  play_sound("se001");
  return 0;
}

youkon_menu_t::plugin_t::plugin_t(system_t* system) : base_valets_menu_t::plugin_t(system) {
  // The cast gives null for a plain money panel or no panel, and then no pool column is requested.
  auto* panel = system ? dynamic_cast<dynamic_youkon_viewer_t*>(system->money_viewer.get()) : nullptr;
  // The panel keeps targets only as weak pointers; this member holds the column up for as long as
  // the plugin lives.
  if (panel) youkon_target = panel->set_target(std::make_shared<std::int32_t>(kPoolTarget), true);
}

std::string youkon_menu_t::plugin_t::footer_left() { return game_text(0, kYoukonCommand).str(); }

std::optional<std::string> youkon_menu_t::plugin_t::footer_right() { return game_text(0, 143).str(); }

std::unique_ptr<itemlike_data_t> youkon_menu_t::plugin_t::make_row(itemlike_menu_t& owner, std::int32_t valet_id) {
  return std::make_unique<data_t>(system, owner.weak_from_this(), valet_id);
}

// ---------------------------------------------------------------------------
// The sub-menu.

youkon_sub_menu_t::youkon_sub_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                                     std::int32_t valet_id_in)
    : menu_node_t(self, scene, parent_path), valet_id(valet_id_in), anchor(row_anchor(-40, 0)) {}

// Each row's value is its command id, which on_cursor and on_decide switch on. Grey on the
// take-back row is only a colour: on_decide tests the total itself and answers an empty companion
// with a notice.
void youkon_sub_menu_t::build() {
  make_menu_at(kYoukonMenuGroup, anchor, -1, -1, 0, [this](menu_t& m, store_t&) {
    m.add_text_row(2, game_text(0, kDistributeLine).str(), any::CAny(kDistributeLine), kSubMenuYellow, 0);
    m.add_text_row(2, game_text(0, kTakeBackLine).str(), any::CAny(kTakeBackLine),
                   youkon_total(valet_id) > 0 ? kRowWhite : kRowGrey, 0);
    m.add_text_row(2, game_text(0, kCloseLine).str(), any::CAny(kCloseLine), kRowWhite, 0);
  });
}

// Fills whichever list it is given. The take-back decision calls it too, with a list of its own,
// to hold a second set of the same previews.
void youkon_sub_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene || !menu) return;
  const std::int32_t id = command_id_of(menu->value_of(entry));
  if (id == kTakeBackLine) {
    // The more derived panel is tried first, because it also passes the cast to
    // dynamic_money_viewer_t and would then lose its reminiscence preview.
    if (auto* youkon = dynamic_cast<dynamic_youkon_viewer_t*>(scene->money_viewer.get())) {
      attachments.push_back(youkon->preview(0));
      attachments.push_back(youkon->modify_reminiscence(youkon_total(valet_id)));
    } else if (auto* money = dynamic_cast<dynamic_money_viewer_t*>(scene->money_viewer.get())) {
      attachments.push_back(money->preview(0));
    }
    if (scene->balloon_viewer) {
      // The card takes changes here, not values, so a stat of 10 is passed as -10.
      std::array<std::int32_t, 4> negated = youkon_values(valet_id);
      for (std::int32_t& v : negated) v = -v;
      attachments.push_back(card_with_values(*scene->balloon_viewer, valet_id, negated, true));
    }
    return;
  }
  if (id == kDistributeLine) {
    if (scene->balloon_viewer) {
      attachments.push_back(card_with_values(*scene->balloon_viewer, valet_id, youkon_values(valet_id), false));
    }
    attachments.push_back(show_valet_ranks(valet_id, 4, nullptr, 0));
    return;
  }
  // Rows other than the two above show the game text of their own id; id 0 shows nothing.
  if (id != 0 && scene->balloon_viewer) attachments.push_back(scene->balloon_viewer->show_text_id(id));
}

void youkon_sub_menu_t::on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state, bool) {
  // Keeps the node alive to the end of this call, even if closing it drops the last outside owner.
  const std::shared_ptr<node_t> keep = shared_from_this();
  const std::int32_t id = command_id_of(value);
  switch (id) {
    case kCloseLine:
      play_sound("se002");
      close(2, state);
      return;
    case kDistributeLine:
      if (open_distribute_menu(*this, valet_id)) {
        if (entry) entry->SetGreen();
        play_sound("se001");
        state.input_enabled = false;
      } else {
        play_sound("se003");
      }
      return;
    case kTakeBackLine: {
      // Captured by the box callbacks below purely for its lifetime: the previews stay up while
      // the box holds its callback, whatever happens to the node's own attachments.
      auto previews = std::make_shared<attachments_t>();
      on_cursor(entry, *previews);
      if (youkon_total(valet_id) >= 1) {
        if (entry) entry->SetGreen();
        const std::int32_t valet = valet_id;
        // The action captures the id by value and not the node, so it can still run once the
        // sub-menu is gone.
        ask_companion_change(*this, valet, kTakeBackQuestion, [previews, valet] { take_back_youkon(valet); }, false);
        return;
      }
      if (std::shared_ptr<system_t> scene = this->scene()) {
        const std::weak_ptr<node_t> weak = keep;
        Interface::make_notice_msgbox(*scene, game_text(0, kNothingToTakeBack), [previews, weak] {
          if (auto node = std::dynamic_pointer_cast<menu_node_t>(weak.lock())) node->rebuild();
        });
      }
      play_sound("se003");
      return;
    }
    default:
      play_sound("se003");
      return;
  }
}

std::shared_ptr<youkon_sub_menu_t> make_youkon_sub_menu(system_t& scene, const path_t& parent_path,
                                                        std::int32_t valet_id) {
  auto made = pre_shared::make_pre_shared<youkon_sub_menu_t>(scene, parent_path, valet_id);
  made->build();
  return made;
}

void ask_companion_change(menu_node_t& node, std::int32_t valet_id, std::int32_t message_id,
                          std::function<void()> action, bool close_after) {
  std::shared_ptr<system_t> scene = node.scene();
  if (!scene) return;
  // The companion's name, text (1, id), fills the placeholder of the message.
  const std::string question =
      format_restricted(game_text(0, message_id).str(), {game_text(1, valet_id).str()});
  const std::weak_ptr<node_t> weak = node.shared_from_this();
  Interface::make_query_msgbox(
      *scene, basic_string_t<char>(question),
      [weak, valet_id, action = std::move(action), close_after](bool yes) {
        // Null when the node has gone before the answer. A yes still runs the action and the
        // report then, only without a scene, a rebuild or a close.
        auto target = std::dynamic_pointer_cast<menu_node_t>(weak.lock());
        if (!yes) {
          if (target && !close_after) target->rebuild();
          // The pointer follows the cursor of the menu that stays open.
          if (target && close_after && CursorAutoMove && target->menu) target->menu->grid->warpState = 1;
          return;
        }
        std::shared_ptr<system_t> scene = target ? target->scene() : nullptr;
        companion_change_t change;
        change.id = valet_id;
        // Must come before the action, since the report compares against these values.
        change.before = take_companion_snapshot(valet_id);
        if (action) action();
        if (scene && scene->balloon_viewer) {
          // Made after the action so that the card is built from the changed record; the change
          // record holds it.
          change.keep_alive.push_back(std::const_pointer_cast<void>(show_unit_card(*scene->balloon_viewer, valet_id, base_valets_menu_t::youkon_card)));
        }
        change.keep_alive.push_back(show_valet_ranks(valet_id, 4, nullptr, 0));
        std::function<void()> after;
        if (!close_after) {
          // Rebuilding waits for the report to end; with close_after this function stays empty and
          // the node is closed below instead.
          after = [weak] {
            if (auto node = std::dynamic_pointer_cast<menu_node_t>(weak.lock())) node->rebuild();
          };
        }
        report_companion_change(change, scene.get(), std::move(after), kChangeReportOffset);
        if (close_after && target) {
          // The callback has no input step of its own, so close() gets a fresh state.
          inputter::state_t state;
          target->close(2, state);
        }
      },
      false);
  play_sound("se001");
}

void take_back_youkon(std::int32_t valet_id) {
  play_sound("ef098");
  data::valet_record_t* record = data::dvalet_find(valet_id);
  if (!record) return;
  // Summed in 64 bits so that neither this nor adding the pool can overflow.
  const std::int64_t total = std::int64_t{record->youkon[1]} + record->youkon[2] + record->youkon[3];
  record->youkon[1] = record->youkon[2] = record->youkon[3] = 0;
  // With nothing to return the pool is not written at all, so it is not clamped either.
  if (total == 0) return;
  const std::int64_t cap = data::config_int(179, 999);
  const std::int64_t pool = std::int64_t{data::get_ivalue(4)} + total;
  // With a pool of 990, a total of 30 and a cap of 999, the pool becomes 999 and 21 points are
  // lost. A negative sum is stored as 0.
  data::set_ivalue(4, static_cast<std::int32_t>(pool > cap ? cap : std::max<std::int64_t>(pool, 0)));
}

bool open_youkon_list(menu_node_t& parent, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  return open_item_list(parent, std::make_unique<youkon_menu_t::plugin_t>(scene.get()), state);
}

}  // namespace varune::camp
