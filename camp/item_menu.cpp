/*
 * Runs a list menu over a row source, the plugin, and the command menus opened beside its lines.
 * build asks the plugin for header, rows, footer and cursor, and a decided line comes back through
 * on_decide, either as a reserved command id (close, empty, tidy) or as a row whose callback
 * answers with a close mode. Number keys arrive through an input node of their own and either
 * register the row under the cursor or end in the same on_decide. Deciding may close or rebuild
 * the menu, so those handlers first take a shared pointer to the node. Child lists are opened
 * through settle_opened_child, which turns success or failure into a sound and a result.
 */
#include "camp/item_menu.h"

#include <utility>

#include "battle/main/keycfg.h"
#include "battle/scene/lifecycle.h"
#include "camp/command_menu.h"
#include "camp/shortcut_menus.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/battle_options.h"
#include "interface/hud/msgbox.h"
#include "platform/input.h"
#include "sys/input.h"
#include "vlib/input_dispatch.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::int32_t kListFontSize = 20;
constexpr std::uint32_t kCaptionFlags = 0x1A;
constexpr std::uint32_t kCommandFlags = 0x200;

// The shell's input record (tests give their own).
const DIApplication* input_record() {
  const auto& source = core::environment().input;
  return source ? source() : DIApplication::Current();
}

// The high bit of a key's byte means it is down. Without an input record Shift counts as released.
bool shift_held() {
  const DIApplication* in = input_record();
  return in && ((in->keys[sys::DIK_LSHIFT] & 0x80) || (in->keys[sys::DIK_RSHIFT] & 0x80));
}

// The owner is a plain pointer that the menu clears in its destructor, so a node that outlives its
// menu does nothing.
class number_keys_t : public inputter::node_t {
 public:
  explicit number_keys_t(itemlike_menu_t* owner) : inputter::node_t(itemlike_menu_t::kNumberKeyOrder), owner(owner) {}
  void input(inputter::state_t& state) override {
    if (owner) owner->number_key_input(state);
  }
  itemlike_menu_t* owner;
};

// One function-local object, handed out by reference, so that setting and requesting work on the
// same callback. It starts empty, which means the real autosave.
autosave_seam_t& autosave_seam() {
  static autosave_seam_t seam;
  return seam;
}

}  // namespace

// 0 stands for no command: a null value, or one that holds something other than an integer, such
// as a list row.
std::int32_t command_id_of(const any::CAny* value) {
  if (!value) return 0;
  if (value->kind() != any::CAny::signed_integer && value->kind() != any::CAny::unsigned_integer) return 0;
  return static_cast<std::int32_t>(value->as_int());
}

std::int32_t pressed_number_key() {
  // The configuration's own press test: the bound key, and the bound pad
  // button unless a widget holds the pointer.
  auto& numbers = data::current_key_config().numbers;
  // The lowest index wins when several keys are pressed in the same frame.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i].binding_pressed(data::input_enable_t(true)).fired) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Returns the former callback so that the caller can put it back.
autosave_seam_t set_autosave_seam(autosave_seam_t seam) { return std::exchange(autosave_seam(), std::move(seam)); }

void request_autosave() {
  if (autosave_seam()) {
    autosave_seam()();
    return;
  }
  battle::battle_autosave(true, false, false);
}

// ---------------------------------------------------------------------------

itemlike_menu_t::itemlike_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                                 std::unique_ptr<itemlike_plugin_t> source, decide_t decided)
    : menu_node_t(self, scene, parent_path), plugin(std::move(source)), on_row_decided(std::move(decided)) {
  number_keys = std::make_shared<number_keys_t>(this);
  scene.input_list.add(number_keys);
  if (plugin->wants_balloon() && scene.balloon_viewer) {
    if (!plugin->in_dungeon()) {
      balloon_token = scene.balloon_viewer->show();
    } else {
      // In a dungeon the token holds two handles in one pair, so resetting balloon_token drops
      // both.
      auto both = std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(
          scene.balloon_viewer->sheer(0), scene.balloon_viewer->show());
      balloon_token = both;
    }
  }
  // A plugin that is not organizable leaves no_tidy_ at true, and the tidy line is then never
  // shown.
  if (auto* organizable = dynamic_cast<organizable_t*>(plugin.get())) no_tidy_ = organizable->no_tidy();
  // Worked out once, so later builds put the list in the same place.
  placement = child_anchor();
  plugin->adjust_placement(placement);
}

itemlike_menu_t::~itemlike_menu_t() {
  // The key node may still be held elsewhere, so it is cut off before anything else is taken down.
  if (auto* keys = static_cast<number_keys_t*>(number_keys.get())) keys->owner = nullptr;
  on_row_decided = nullptr;
  balloon_token.reset();
  plugin.reset();
}

void itemlike_menu_t::set_style(std::int32_t value) { style = value; }

void itemlike_menu_t::sort_now() {
  data::item_store_t* store = tidy_items();
  if (!store || !io) return;
  tidy_items_sort(*store, io->current_character(), io->base_stats());
}

void itemlike_menu_t::build() {
  bool show = true;
  // Holding Shift skips the setting: nothing is sorted on opening, and the tidy line shows
  // wherever tidying is possible.
  if (!shift_held()) {
    switch (BtlSortMode) {
      case 0: show = false; break;
      case 1: show = !plugin->in_dungeon(); break;
      case kAutoTidy: {
        const std::int32_t mode = plugin->auto_tidy_mode();
        // Automatic tidying sorts before the rows are filled, so the list opens in its new order
        // and needs no tidy line. With plugin mode 1 nothing is sorted and the line is offered
        // instead; mode 0 with tidying barred gives neither.
        if ((mode == 0 && !no_tidy_) || mode == 2) {
          sort_now();
          show = false;
        } else {
          show = mode != 0;
        }
        break;
      }
      default: break;
    }
  }
  const bool tidy_line = show && !no_tidy_;
  plugin->set_tidy_row(tidy_line);
  tidy_line_shown = tidy_line;
  // The flag serves one build: reading it also clears it.
  const bool keep = std::exchange(page_turned, false);
  const std::optional<std::string> a = plugin->header_left(), b = plugin->header_right();
  const bool header = a || b;
  // The header takes a line of its own, so 10 visible rows become 11.
  const std::int32_t rows = plugin->visible_rows() + (header ? 1 : 0);

  make_menu_at(kListFontSize, placement, rows, plugin->width(), kTwoColumns, [&](menu_t& m, store_t& saved) {
    if (keep) m.first_prepare = false;
    set_style(kListStyle + (plugin->raised_style() ? 1 : 0));
    auto add_header = [&] {
      if (!header) return;
      // header is true here, so without b there must be an a, and reading it is valid.
      if (!b) {
        m.add_text_row(2, *a, any::CAny(), kTitleCyan, kCaptionFlags);
      } else {
        m.add_pair_item(a.value_or(std::string()), *b, any::CAny(), kTitleCyan, kCaptionFlags, kCaptionFlags);
      }
    };
    add_header();
    const std::string prefix = plugin->command_prefix();
    if (tidy_line) {
      m.add_text_row(2, prefix + game_text(0, kTidyLine).str(), any::CAny(kTidyLine), kRowWhite, kCommandFlags);
    }
    // Counting around fill_rows alone keeps the header and the tidy line from passing for rows.
    const int before = m.item_count();
    plugin->fill_rows(m, *this);
    const int after = m.item_count();
    if (plugin->is_paged() && plugin->page_count() >= 2) {
      // Left and right reach filter_input as they are (a two-column list
      // would scroll by a page on them).
      m.grid->PreInputFilter = [scroll = m.grid->PreInputFilter](menu2::CMenu2& grid, menu2::Input_ID code, bool a,
                                                                 bool b, bool drag_step) {
        // Only plain left and right presses are held back; drag steps and other codes still go to
        // the list's former filter, copied into the capture before this one replaces it.
        if (!drag_step && (code == menu2::Input_Left || code == menu2::Input_Right)) return menu2::Input_None;
        return scroll ? scroll(grid, code, a, b, drag_step) : menu2::Input_None;
      };
    }
    const std::string left = plugin->footer_left();
    if (const std::optional<std::string> right = plugin->footer_right()) {
      m.add_pair_item(left, *right, any::CAny(), kTitleCyan, kCaptionFlags, kCaptionFlags);
    } else {
      m.add_text_row(2, left, any::CAny(), kTitleCyan, kCaptionFlags);
    }
    const bool close_shown = plugin->shows_close_row();
    const bool close_text = close_shown && !plugin->in_dungeon();
    // With no rows, everything laid out so far is dropped, the tidy line and footer included, and
    // the header is put back above one grey line. The values go along with the grid, so none is
    // left for a line that is gone.
    if (after == before) {
      m.remove_button(menu_t::close_slot);
      m.remove_button(menu_t::left_slot);
      m.remove_button(menu_t::right_slot);
      m.grid->ClearAll();
      m.values.clear();
      add_header();
      m.add_text_row(2, (close_text ? prefix : std::string()) + game_text(0, plugin->empty_text_id()).str(),
                     any::CAny(kEmptyLine), kEmptyGrey, close_text ? 0x20Au : 0x202u);
      m.grid->decideNoCell = true;
    }
    // Comes after the empty case, whose clearing would otherwise remove the close line.
    if (close_shown) {
      if (!plugin->in_dungeon()) {
        m.add_text_row(2, prefix + game_text(0, kCloseLine).str(), any::CAny(kCloseLine), kRowWhite, kCommandFlags);
      } else {
        add_close_button();
      }
    }
    std::int32_t cursor = plugin->initial_cursor();
    // -1 means the plugin has no wish. The cursor then starts on the tidy line: row 1 under a
    // header, row 0 without one. An empty list has lost that line and is left out.
    if (cursor == -1 && tidy_line && after != before) cursor = header ? 1 : 0;
    if (cursor != -1) m.pending_row = cursor;
    // Runs last, so the plugin sees the finished list and the chosen cursor row.
    plugin->on_built(*this, m, saved);
  });
}

int itemlike_menu_t::filter_input(int input, bool repeat, bool) {
  // Answers -1 when the plugin turned the page and 0 otherwise, also when turn_page refuses.
  if (!plugin->is_paged() || plugin->page_count() < 2) return 0;
  if (input == menu2::Input_Left && plugin->turn_page(-1, repeat)) return -1;
  if (input == menu2::Input_Right && plugin->turn_page(1, repeat)) return -1;
  return 0;
}

void itemlike_menu_t::on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                                bool by_pointer) {
  if (!on_row_decided || !value) return;
  const std::shared_ptr<node_t> keep = shared_from_this();
  const std::int32_t id = command_id_of(value);
  if (id == kCloseLine || id == kEmptyLine) {
    play_sound("se002");
    const std::int32_t mode = plugin->cancel_mode(state);
    // -2 is the plugin's way of naming no mode of its own; it becomes 2.
    close(mode == -2 ? 2 : mode, state);
    return;
  }
  if (id == kTidyLine) {
    // The store is looked up again at the moment of the press. Without one there is nothing to
    // sort, and the line answers with the refusal sound.
    if (!tidy_items()) {
      play_sound("se003");
      close(-1, state);
      return;
    }
    play_sound("se001");
    // Sorted before the rebuild, so that the new lines follow the new order.
    sort_now();
    rebuild();
    close(0, state);
    return;
  }
  if (const row_value_t* row = row_of(value)) {
    if (!row->second) {
      set_style(kListStyle);
      play_sound("se003");
      return;
    }
    const std::shared_ptr<const itemlike_data_t> held = row->first;  // the rebuild may drop the line
    std::int32_t mode = on_row_decided(*this, entry, *held, state, by_pointer);
    // The callback may have taken the menu away, hence the test before styling.
    if (menu && mode == 1) set_style(kListStyle + (plugin->raised_style() ? 1 : 0));
    // The plugin may replace a closing mode: a row's 2 becomes 0 if cancel_mode answers 0, and
    // stays 2 if it answers -2. Modes below 2 pass unchanged.
    if (mode >= 2) {
      const std::int32_t cancel = plugin->cancel_mode(state);
      if (cancel != -2) mode = cancel;
    }
    if (!close(mode, state)) set_style(kListStyle);
  }
}

void itemlike_menu_t::on_cancel(inputter::state_t& state, bool) {
  play_sound("se002");
  // The press is taken before the plugin is asked for its mode.
  state.input_enabled = false;
  const std::int32_t mode = plugin->cancel_mode(state);
  close(mode == -2 ? 2 : mode, state);
}

void itemlike_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  const any::CAny* value = menu ? menu->value_of(entry) : nullptr;
  if (const row_value_t* row = row_of(value)) {
    row->first->describe_at_cursor(attachments);
    return;
  }
  std::shared_ptr<system_t> scene = this->scene();
  if (!plugin->wants_balloon() || !scene || !scene->balloon_viewer) return;
  // Tidy and close lines get a text by their id; a line without a command id adds nothing.
  if (const std::int32_t id = command_id_of(value); id != 0) {
    attachments.push_back(scene->balloon_viewer->show_text_id(id));
  }
}

void itemlike_menu_t::on_switch_player(std::int32_t) {
  if (!menu) return;
  if (plugin->rebuild_on_switch(*this)) {
    rebuild();
  } else {
    refresh();
  }
}

std::pair<std::int32_t, std::int32_t> itemlike_menu_t::page_state() const {
  return {plugin->page_index(), plugin->page_count()};
}

void itemlike_menu_t::restore_position(menu_t& to, const store_t& saved) {
  menu_node_t::restore_position(to, saved);
  // INT_MIN means no row was saved, and the base class's placement stands. Otherwise the plugin
  // maps the saved row onto the new list, and a negative answer falls back to row 0.
  if (saved.row == INT_MIN) return;
  const std::int32_t row = plugin->row_for(*this, false, saved.row);
  to.pending_row = row < 0 ? 0 : row;
}

data::item_store_t* itemlike_menu_t::tidy_items() {
  // Null means the plugin cannot tidy or has no store, and callers treat both alike.
  auto* organizable = dynamic_cast<organizable_t*>(plugin.get());
  return organizable ? organizable->tidy_items() : nullptr;
}

void itemlike_menu_t::tidy() {
  auto* organizable = dynamic_cast<organizable_t*>(plugin.get());
  if (!organizable) return;
  organizable->tidy();
  // The stored position is put back after the rebuild, so whatever the rebuild does to it is
  // undone.
  const store_t saved = store;
  rebuild();
  store = saved;
  if (!menu) return;
  menu->for_each_row([](const any::CAny& value, menu2::CMenu2Item& first, menu2::CMenu2Item* second) {
    if (command_id_of(&value) != kTidyLine) return true;
    first.SetGreen();
    if (second) second->SetGreen();
    return true;
  });
}

void itemlike_menu_t::number_key_input(inputter::state_t& state) {
  if (!state.input_enabled || !menu || !menu->grid) return;
  const menu2::CMenu2& grid = *menu->grid;
  // The keys bypass the widget, so its state is checked here: a hidden, disabled or covered list
  // must not react.
  if (!grid.IsVisible() || !grid.IsEnabled() || !grid.IsOnTopLayer() || !grid.IsFrontOfLayer()) return;
  const bool registers = plugin->number_keys_register();
  // A plugin that uses the keys for neither purpose leaves the press for others. Registering goes
  // first if both are wanted.
  if (!registers && !plugin->number_keys_decide()) return;
  const std::int32_t key = registers ? shortcut_index_pressed() : pressed_number_key();
  if (key < 0) return;
  // From here the press counts as used, even if it ends in the refusal sound.
  state.input_enabled = false;
  const std::shared_ptr<node_t> keep = shared_from_this();
  if (registers) {
    const row_value_t* row = row_of(menu->value_of(current_entry()));
    if (row && row->first->can_register() &&
        open_register_shortcut(*this, key, row->first->shortcut_key(), attachments, state)) {
      play_sound("se001");
    } else {
      play_sound("se003");
    }
    return;
  }
  // The key is an index over all lines, a header included. Key 9 in a list of 5 lines finds
  // nothing and is refused.
  menu2::CMenu2Item* line = key < menu->item_count() ? menu->grid->GetItem({0, key}) : nullptr;
  const any::CAny* value = line ? menu->value_at(key) : nullptr;
  if (!line || !value) {
    play_sound("se003");
    return;
  }
  on_decide(line, value, state, false);
}

std::shared_ptr<itemlike_menu_t> make_item_menu(system_t& scene, const path_t& parent_path,
                                                std::unique_ptr<itemlike_plugin_t> plugin) {
  // The standard callback leaves the close mode to the row itself.
  auto decide = [](itemlike_menu_t& owner, menu2::CMenu2Item* entry, const itemlike_data_t& row,
                   inputter::state_t& state, bool by_pointer) { return row.decide(owner, entry, state, by_pointer); };
  auto made = pre_shared::make_pre_shared<itemlike_menu_t>(scene, parent_path, std::move(plugin), decide);
  made->build();
  return made;
}

bool open_item_list(menu_node_t& parent, std::unique_ptr<itemlike_plugin_t> plugin, inputter::state_t& state) {
  return open_item_list(parent, std::move(plugin), state, make_item_menu);
}

bool open_item_list(menu_node_t& parent, std::unique_ptr<itemlike_plugin_t> plugin, inputter::state_t& state,
                    const item_menu_maker_t& make) {
  std::shared_ptr<system_t> scene = parent.scene();
  // Taken before the child is made, so that it records the parent's position from before the
  // opening; it is stored only if the child opens.
  const menu_node_t::store_t placed = parent.menu_placement(parent.menu.get());
  std::shared_ptr<itemlike_menu_t> made;
  // Without a scene or plugin made stays null, which is settled as a failed opening.
  if (scene && plugin) made = make(*scene, parent.path, std::move(plugin));
  return settle_opened_child(parent, placed, made.get(), state);
}

bool settle_opened_child(menu_node_t& parent, const menu_node_t::store_t& placed, const menu_node_t* made,
                         inputter::state_t& state) {
  if (made && made->opened) {
    parent.store = placed;
    state.input_enabled = false;
    play_sound("se001");
    return true;
  }
  play_sound("se003");
  return false;
}

// ---------------------------------------------------------------------------

itemlike_submenu_t::itemlike_submenu_t(const std::shared_ptr<node_t>& self, system_t& scene,
                                       const path_t& parent_path, const itemlike_data_t& opened_on)
    : menu_node_t(self, scene, parent_path), row(opened_on.clone()) {}

void itemlike_submenu_ex::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state,
                                    bool by_pointer) {
  const std::shared_ptr<node_t> keep = shared_from_this();
  const std::int32_t id = command_id_of(value);
  const std::int32_t mode = decide_command(id, state, by_pointer);
  // Any mode from 0 up counts as a done action, so even one with mode 0 asks for a save, and it
  // does so before the menu closes.
  if (mode >= 0) request_autosave();
  if (close(mode, state)) return;
  if (std::shared_ptr<system_t> scene = this->scene()) {
    // A disabled line carries its id negated, so -45 looks up the notice of command 45.
    Interface::make_notice_msgbox(*scene, game_text_item(0, id < 0 ? -id : id, 3), nullptr);
  }
}

void itemlike_submenu_ex::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  // Overrides must cope with 0, which arrives without a menu or a command id, and with the
  // negative ids of disabled lines.
  describe_command(command_id_of(menu ? menu->value_of(entry) : nullptr), attachments);
}

}  // namespace varune::camp
