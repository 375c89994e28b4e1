/*
 * Shows and edits the key and pad bindings in three nested menus: the device, then its actions,
 * then a node that waits for the new input. Each menu works on the one live KEYCFG that the base
 * class points to, through the kc_ functions, which address bindings by action number. The waiting
 * node compares this poll's input with the previous one, hands what counts to bind_key or
 * bind_button, and on success saves and closes itself. Rows carry an integer that on_decide and
 * on_cursor read back. Row texts are fixed when a menu is built, so a changed binding shows only
 * after a rebuild.
 */
#include "camp/key_config_menu.h"

#include <vector>

#include "camp/command_menu.h"
#include "camp/settings_menu.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/game_io.h"
#include "interface/hud/key_texts.h"
#include "interface/hud/msgbox.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "vlib/format_restricted.h"
#include "vlib/inputter_state.h"
#include "vlib/scene_core.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

using data::KEYCFG;
using data::kDeviceKeyboard;
using data::kDevicePad;

// Colour of the remove row while the action has nothing bound on the device.
constexpr std::uint32_t kKeyGreyRow = 0xFF808080u;
constexpr std::uint32_t kKeyboardRowFlags = 0x800;
// DirectInput scan codes, used as indices into the record's key state arrays.
constexpr int kEscape = 1, kBackspace = 14, kSpace = 57;


// The eight fixed actions live in fixed_keys, at index action - 50 (50 gives 0, 57 gives 7), and
// not among the records.
bool fixed_key_action(std::int32_t action) { return action >= 50 && action <= 57; }

// DirectInput sets the high bit of a state byte while the key is down. Pad buttons use the same
// form, so input() reads both with this.
bool key_byte_down(const std::uint8_t* keys, int index) { return (keys[index] & 0x80) != 0; }

// The input layer's record, through the scene cores' seam.
const DIApplication* key_input_record() {
  // Null when no input hook is installed; callers must test for it.
  const core::environment_t& env = core::environment();
  return env.input ? env.input() : nullptr;
}

// A key or button that must be seen up before it counts; then it counts on
// its release. Others count on their press.
bool binding_input_counts(bool now, bool before, bool guarded, bool& held) {
  // An unguarded input counts on the one poll where it goes from up to down, so holding it does
  // not repeat it.
  if (!guarded) return now && !before;
  // `held` starts true. A guarded key polled as down, up, down, up gives nothing until the last
  // up: the first up only clears `held`, so the press that may have opened the node is not taken
  // as a binding.
  if (held) {
    if (!now) held = false;
    return false;
  }
  return before && !now;
}

}  // namespace

// Order here is display order. The entries with 2 are left out of the pad list: 50-57, which have
// no pad record, and 100-109.
const std::array<key_target_t, 32>& key_config_targets() {
  static const std::array<key_target_t, 32> targets = {{
      {2, -1},   {3, -1},   {4, -1},   {51, 2},   {50, 2},   {53, 2},   {52, 2},   {54, 2},
      {57, 2},   {56, 2},   {55, 2},   {1, -1},   {5, -1},   {6, -1},   {7, -1},   {8, -1},
      {9, -1},   {10, -1},  {11, -1},  {12, -1},  {13, -1},  {14, -1},  {100, 2}, {101, 2},
      {102, 2},  {103, 2},  {104, 2},  {105, 2},  {106, 2},  {107, 2},  {108, 2},  {109, 2},
  }};
  return targets;
}

// --- Binding operations ----------------------------------------------------

bool kc_has_key(KEYCFG& config, std::int32_t action) {
  // A fixed action is bound when its slot is not 0. For the others the whole record list is
  // walked, because an action may have two records and either one counts. Records ahead of the
  // first match get their key folded in passing, so this test can write to the configuration.
  if (fixed_key_action(action)) return config.fixed_keys[action - 50] != 0;
  bool found = false, has = false;
  for (const KEYCFG::record_ref_t& r : config.records()) {
    if (r.id == action) {
      found = true;
      has = has || r.record->key != 0;
    } else if (!found) {
      r.record->key = static_cast<std::uint8_t>(data::fold_modifier_key(r.record->key));
    }
  }
  return has;
}

// True when at least one record of the action has a button; 0 is the stored form of none. Fixed
// actions have no pad binding and give false.
bool kc_has_button(KEYCFG& config, std::int32_t action) {
  if (fixed_key_action(action)) return false;
  bool has = false;
  for (const KEYCFG::record_ref_t& r : config.records()) {
    if (r.id == action) has = has || r.record->button != 0;
  }
  return has;
}

// 0 stands both for an action without a key and for one without a record.
std::int32_t kc_get_key(KEYCFG& config, std::int32_t action) {
  if (fixed_key_action(action)) return config.fixed_keys[action - 50];
  const KEYCFG::overlapable_t* record = config.record(action);
  return record ? record->key : 0;
}

// Buttons are stored one higher than their index, so that 0 can mean none: a stored 1 is button 0,
// and a stored 0 comes back as -1.
std::int32_t kc_get_button(KEYCFG& config, std::int32_t action) {
  const KEYCFG::overlapable_t* record = fixed_key_action(action) ? nullptr : config.record(action);
  return record ? record->button - 1 : -1;
}

// Key 0 clears the binding. Values outside 0-255 are refused before the cast to a byte could wrap
// them.
bool kc_set_key(KEYCFG& config, std::int32_t action, std::int32_t key) {
  if (key < 0 || key > 255) return false;
  if (fixed_key_action(action)) {
    config.fixed_keys[action - 50] = static_cast<std::uint8_t>(key);
    return true;
  }
  // Every record is brought to the folded form, not only the target, so that no unfolded key stays
  // beside folded ones.
  for (const KEYCFG::record_ref_t& r : config.records()) {
    r.record->key = static_cast<std::uint8_t>(data::fold_modifier_key(r.record->key));
  }
  KEYCFG::overlapable_t* record = config.record(action);
  if (!record) return false;
  record->key = static_cast<std::uint8_t>(data::fold_modifier_key(key));
  return true;
}

// Takes the button index, or -1 to clear. The limits keep button + 1 within 0-127, which fits the
// signed byte it is stored in.
bool kc_set_button(KEYCFG& config, std::int32_t action, std::int32_t button) {
  if (button < -1 || button > 126) return false;
  KEYCFG::overlapable_t* record = fixed_key_action(action) ? nullptr : config.record(action);
  if (!record) return false;
  record->button = static_cast<std::int8_t>(button + 1);
  return true;
}

// Pairs the records of both configurations by position, so they must list the same records in the
// same order. Fixed keys are copied as they are, the rest folded as in kc_set_key. Buttons stay
// untouched.
void kc_reset_keys(KEYCFG& config, const KEYCFG& defaults) {
  for (int i = 0; i < 8; ++i) config.fixed_keys[i] = defaults.fixed_keys[i];
  const auto to = config.records();
  const auto from = defaults.records();
  for (std::size_t i = 0; i < to.size(); ++i) {
    to[i].record->key = static_cast<std::uint8_t>(data::fold_modifier_key(from[i].record->key));
  }
}

// The pad half of the reset, paired by position as well; keys stay untouched.
void kc_reset_buttons(KEYCFG& config, const KEYCFG& defaults) {
  const auto to = config.records();
  const auto from = defaults.records();
  for (std::size_t i = 0; i < to.size(); ++i) to[i].record->button = from[i].record->button;
}

bool kc_save(KEYCFG& config) {
  // The battle reads shared keys through the links: they follow the change.
  data::rebuild_key_overlaps(config);
  return data::save_key_config(config);
}

// Any device other than the pad gets the keyboard's name.
std::string key_device_name(std::int32_t device) { return game_text(0, device == kDevicePad ? 63 : 62).str(); }

std::string key_binding_text(const KEYCFG& config, std::int32_t device, std::int32_t action) {
  basic_string_t<char> text = config.input_key_text(device, action, [](unsigned) { return true; });
  if (text.empty()) return game_text(0, 15).str();
  const DIApplication* in = key_input_record();
  if (device == kDevicePad && in && (in->device_flags & 4) != 0) text = Interface::apply_text_rules(text);
  return text.str();
}

// --- The base ----------------------------------------------------------------

key_config_base_t::key_config_base_t(const std::shared_ptr<node_t>& self, system_t& scene,
                                     const path_t& parent_path)
    : settings_node_t(self, scene, parent_path), key_config(&data::current_key_config()) {}

// Null when the scene or its balloon is gone. The two special rows are handled first, since their
// values are not action numbers with texts of their own. The title falls back to the plain action
// name when the longer one is empty. The body for action 1 depends on whether action 4 is bound on
// the same device: text 297 if so, 296 if not.
std::shared_ptr<const void> key_config_base_t::action_caption(std::int32_t device, std::int32_t action) const {
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene || !scene->balloon_viewer) return nullptr;
  balloon_viewer_t& balloon = *scene->balloon_viewer;
  if (action == kResetRow) return balloon.show_text_id(65);
  if (action == 0) return balloon.show_text_id(kCancelRow);
  std::string title = game_text_item(4, action, 5).str();
  if (title.empty()) title = game_text(4, action).str();
  std::string body = game_text_item(4, action, 1).str();
  if (action == 1) {
    const bool partner = device == kDevicePad ? kc_has_button(*key_config, 4) : kc_has_key(*key_config, 4);
    body = game_text(0, partner ? 297 : 296).str();
  }
  return balloon.show_text(title, body, true, true);
}

// --- Device menu -----------------------------------------------------------

key_config_menu_t::key_config_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path)
    : key_config_base_t(self, scene, parent_path) {
  build();
}

// In a dungeon the cancel row is replaced by a close button. The cancel row's -1 matches neither
// device, so on_decide falls through to on_cancel.
void key_config_menu_t::build() {
  const bool dungeon = io && io->in_dungeon();
  make_menu_at(kSettingsFontSize, anchor, -1, -1, 0, [dungeon](menu_t& m, store_t&) {
    m.add_text_row(2, game_text(0, kKeyConfigRow).str(), any::CAny(), kHeadingColour, kHeadingFlags);
    m.add_text_row(2, game_text(0, 62).str(), any::CAny(kDeviceKeyboard), kSettingsRowColour, 0);
    m.add_text_row(2, game_text(0, 63).str(), any::CAny(kDevicePad), kSettingsRowColour, 0);
    if (!dungeon) m.add_text_row(2, game_text(0, kCancelRow).str(), any::CAny(-1), kSettingsRowColour, 0);
  });
  if (dungeon) add_close_button();
}

void key_config_menu_t::on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                                  bool by_pointer) {
  const std::int32_t device = settings_row_value(value);
  if (device == kDeviceKeyboard || device == kDevicePad) {
    open_child_node<kc_targets_menu_t>(*this, entry, state, device);
    return;
  }
  on_cancel(state, by_pointer);
}

void key_config_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  const any::CAny* value = menu && entry ? menu->value_of(entry) : nullptr;
  std::shared_ptr<system_t> scene = this->scene();
  if (!value || !scene || !scene->balloon_viewer) return;
  // A row value of 0 is treated like -1 and shows the cancel text; a value that is none of 1, 2
  // and -1 shows nothing.
  const std::int32_t v = settings_row_value(value) != 0 ? settings_row_value(value) : -1;
  const std::int32_t text = v == 1 ? 62 : v == 2 ? 63 : v == -1 ? kCancelRow : 0;
  if (text != 0) attachments.push_back(scene->balloon_viewer->show_text_id(text));
}

// --- Action list -------------------------------------------------------------

kc_targets_menu_t::kc_targets_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                                     std::int32_t device)
    : key_config_base_t(self, scene, parent_path), device(device) {
  // `device` must be set before this, as build() picks the rows and their texts by it.
  build();
}

// Heading, one row per action offered on this device with its binding beside it, then the reset
// row and, outside a dungeon, the cancel row. Here the cancel row's value is 0, not -1 as in the
// device menu; on_decide and action_caption both rely on that.
void kc_targets_menu_t::build() {
  const bool dungeon = io && io->in_dungeon();
  make_menu_at(kSettingsFontSize, anchor, kRows, kWidth, kTwoColumns, [this, dungeon](menu_t& m, store_t&) {
    m.add_pair_item(key_device_name(device), std::string(), any::CAny(), kHeadingColour, kHeadingFlags,
                    kHeadingFlags);
    for (const key_target_t& target : key_config_targets()) {
      if (target.excluded_device == device) continue;
      m.add_pair_item(game_text(4, target.action).str(), key_binding_text(*key_config, device, target.action),
                      any::CAny(target.action), kSettingsRowColour, device == kDeviceKeyboard ? kKeyboardRowFlags : 0,
                      device == kDeviceKeyboard ? kKeyboardRowFlags : 0);
    }
    m.add_pair_item(game_text(0, 65).str(), std::string(), any::CAny(kResetRow), kSettingsRowColour, 0, 0);
    if (!dungeon) m.add_pair_item(game_text(0, kCancelRow).str(), std::string(), any::CAny(0), kSettingsRowColour, 0, 0);
  });
  if (dungeon) add_close_button();
}

void kc_targets_menu_t::on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                                  bool by_pointer) {
  const std::int32_t action = settings_row_value(value);
  if (action == 0) {
    on_cancel(state, by_pointer);
    return;
  }
  if (action != kResetRow) {
    open_child_node<kc_reception_node_t>(*this, entry, state, device, action);
    return;
  }
  play_sound("se001");
  // Ends input handling for this poll: a node that checks the flag, as the reception node's
  // input() does, ignores the press that opened the question.
  state.input_enabled = false;
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene) return;
  // The box may outlive this menu, so its callback holds only a weak reference and does nothing
  // once the menu is gone. `described` is never read there; capturing it keeps the balloon handle
  // alive as long as the callback.
  const std::weak_ptr<kc_targets_menu_t> self = std::static_pointer_cast<kc_targets_menu_t>(shared_from_this());
  std::shared_ptr<const void> described = scene->balloon_viewer ? scene->balloon_viewer->show_text_id(65) : nullptr;
  const std::string question = format_restricted(game_text(0, 292).view(), {key_device_name(device)});
  Interface::make_query_msgbox(*scene, basic_string_t<char>(question), [self, described](bool yes) {
    if (std::shared_ptr<kc_targets_menu_t> menu = self.lock()) menu->reset(yes);
  }, true);
}

void kc_targets_menu_t::settle() {
  refresh();
  // The list carries the pointer onto its cursor again (a glide). Asked of
  // the list itself: the container's warp pass tries only the front layer's
  // widgets within two frames of a widget's making, which the closing box
  // or the balloon may hold.
  if (CursorAutoMove == 0 || !menu || !menu->grid) return;
  menu->grid->WarpPointer(false, false);
}

// Runs with the answer to the question. No only settles the list. Yes restores the defaults for
// this device alone, saves, rebuilds, and settles once the notice is closed.
void kc_targets_menu_t::reset(bool yes) {
  if (!yes) {
    settle();
    return;
  }
  const data::KEYCFG defaults = data::default_key_config();
  if (device == kDeviceKeyboard) {
    kc_reset_keys(*key_config, defaults);
  } else if (device == kDevicePad) {
    kc_reset_buttons(*key_config, defaults);
  } else {
    play_sound("se003");
    return;
  }
  kc_save(*key_config);
  // The rows hold their binding texts from the last build, so they must be made again after the
  // values change.
  rebuild();
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene) return;
  const std::weak_ptr<kc_targets_menu_t> self = std::static_pointer_cast<kc_targets_menu_t>(shared_from_this());
  std::shared_ptr<const void> described = scene->balloon_viewer ? scene->balloon_viewer->show_text_id(65) : nullptr;
  const std::string notice = format_restricted(game_text(0, 293).view(), {key_device_name(device)});
  Interface::make_notice_msgbox(*scene, basic_string_t<char>(notice), [self, described] {
    if (std::shared_ptr<kc_targets_menu_t> menu = self.lock()) menu->settle();
  });
}

void kc_targets_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  const any::CAny* value = menu && entry ? menu->value_of(entry) : nullptr;
  if (!value) return;
  if (std::shared_ptr<const void> caption = action_caption(device, settings_row_value(value))) attachments.push_back(caption);
}

// --- Reception -----------------------------------------------------------------

kc_reception_node_t::kc_reception_node_t(const std::shared_ptr<camp::node_t>& self, system_t& scene,
                                         const path_t& parent_path, std::int32_t device, std::int32_t action)
    : key_config_base_t(self, scene, parent_path), inputter::node_t(kPriority), device(device), action(action) {
  caption = action_caption(device, action);
  // All inputs start as held, but only the guarded ones look at these flags.
  key_held.fill(true);
  button_held.fill(true);
  // The aliasing constructor shares ownership with `self` while pointing at the input base of this
  // object. A separate shared_ptr made from `this` would be a second owner and delete the node
  // twice.
  scene.input_list.add(std::shared_ptr<inputter::node_t>(self, static_cast<inputter::node_t*>(this)));
  build();
}

// The remove row carries 64 when there is a binding and -64 when there is none. on_decide does not
// know -64 and plays the refusal sound, while on_cursor drops the sign, so the greyed row still
// gets its description.
void kc_reception_node_t::build() {
  const bool keyboard = device == kDeviceKeyboard;
  const bool has = keyboard ? kc_has_key(*key_config, action) : kc_has_button(*key_config, action);
  const std::string name = game_text(4, action).str();
  make_menu_default([&](menu_t& m, store_t&) {
    const std::string heading = format_restricted(game_text(0, keyboard ? 288 : 289).view(), {name});
    m.add_text_row(2, heading, any::CAny(), kHeadingColour, kHeadingFlags);
    m.add_text_row(2, game_text(0, 295).str(), any::CAny(has ? kRemoveRow : -kRemoveRow), has ? kSettingsRowColour : kKeyGreyRow,
                   0);
    m.add_text_row(2, game_text(0, 294).str(), any::CAny(kCancelRow), kSettingsRowColour, 0);
    // The cursor starts on the cancel row (below the heading).
    m.pending_row = 2;
  });
  if (const core::environment_t& env = core::environment(); env.poll_mouse_buttons) env.poll_mouse_buttons();
  // on_cursor and input() do nothing until this is set, so the node, already in the input list,
  // cannot react to a half-built menu.
  ready = true;
}

// Returns 0 for pointer input and for the pad device, and -1 for keyboard input while a key is
// awaited. The exception is a cancel with Escape itself down; another key that also means cancel
// stays available for binding.
int kc_reception_node_t::filter_input(int input, bool, bool by_pointer) {
  if (device != kDeviceKeyboard || by_pointer) return 0;
  const DIApplication* in = key_input_record();
  if (input == menu2::Input_Cancel && in && key_byte_down(in->keys, kEscape)) return 0;
  // Keys pressed for binding neither move the cursor nor decide a row.
  return -1;
}

void kc_reception_node_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state,
                                    bool by_pointer) {
  // On the keyboard only the pointer may decide a row, since Enter and the like are keys to bind.
  if (device == kDeviceKeyboard && !by_pointer) return;
  const std::int32_t id = settings_row_value(value);
  if (id == kCancelRow) {
    on_cancel(state, by_pointer);
    return;
  }
  if (id != kRemoveRow) {
    play_sound("se003");
    return;
  }
  // Key 0 and button -1 both end up stored as 0, the empty binding.
  const bool removed = device == kDeviceKeyboard ? kc_set_key(*key_config, action, 0)
                                                 : kc_set_button(*key_config, action, -1);
  if (!removed) {
    play_sound("se003");
    return;
  }
  accepted(state);
}

void kc_reception_node_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  const any::CAny* value = menu && entry ? menu->value_of(entry) : nullptr;
  std::shared_ptr<system_t> scene = this->scene();
  if (!value || !ready || !scene || !scene->balloon_viewer) return;
  // Nothing while the pointer is being moved to the cursor.
  if (CursorAutoMove != 0 && GetFrameState().cursor_target_x >= 0) return;
  // The cancel row's text is held back until the cursor has been on the remove row. The cursor
  // starts on the cancel row, so it would otherwise appear as soon as the menu opens.
  const std::int32_t v = settings_row_value(value) < 0 ? -settings_row_value(value) : settings_row_value(value);
  if (v == kCancelRow && !hide_cancel_caption) {
    attachments.push_back(scene->balloon_viewer->show_text_id(kCancelRow));
  } else if (v == kRemoveRow) {
    hide_cancel_caption = false;
    attachments.push_back(scene->balloon_viewer->show_text_id(kRemoveRow));
  }
}

// The common end of a binding or removal: save, then stop further input in this poll, then close
// the node. Callers must return right after it.
void kc_reception_node_t::accepted(inputter::state_t& state) {
  kc_save(*key_config);
  play_sound("se001");
  state.input_enabled = false;
  suicide();
}

// A key the configuration does not allow brings up a notice naming it, and the node stays open for
// another try. Otherwise the key is taken away from the actions that conflict with it.
bool kc_reception_node_t::bind_key(std::int32_t key, inputter::state_t& state) {
  const auto [allowed, others] = key_config->check_key_assignment(action, key);
  if (!allowed) {
    if (std::shared_ptr<system_t> scene = this->scene()) {
      const std::string notice = format_restricted(game_text(0, 290).view(), {game_text(5, key).str()});
      Interface::make_notice_msgbox(*scene, basic_string_t<char>(notice), nullptr);
    }
    play_sound("se003");
    return false;
  }
  // Written first as a test: if the action has no record, this fails before any other action has
  // lost its key.
  if (!kc_set_key(*key_config, action, key)) {
    play_sound("se003");
    return false;
  }
  for (int other : others) kc_set_key(*key_config, other, 0);
  // Actions 3 and 4 do not keep keys at the same time: giving one a key clears the other's, even
  // if that key was a different one.
  if (action == 3) kc_set_key(*key_config, 4, 0);
  if (action == 4) kc_set_key(*key_config, 3, 0);
  // Written again after the clearing, so the action ends up with the key even if one of those
  // steps emptied its record.
  if (!kc_set_key(*key_config, action, key)) {
    play_sound("se003");
    return false;
  }
  accepted(state);
  return true;
}

bool kc_reception_node_t::bind_button(std::int32_t button, inputter::state_t& state) {
  std::vector<int> others;
  // The conflict search takes the stored form, one higher than the index; kc_set_button takes the
  // index and adds the one itself.
  key_config->collect_key_conflicts(others, kDevicePad, action, button + 1);
  // As in bind_key, the first write proves that the action has a pad record before other actions
  // are cleared.
  if (!kc_set_button(*key_config, action, button)) {
    play_sound("se003");
    return false;
  }
  for (int other : others) kc_set_button(*key_config, other, -1);
  if (action == 3) kc_set_key(*key_config, 4, 0);
  if (action == 4) kc_set_key(*key_config, 3, 0);
  if (!kc_set_button(*key_config, action, button)) {
    play_sound("se003");
    return false;
  }
  accepted(state);
  return true;
}

// Runs once per poll. Nothing is read while the menu is hidden or another layer is in front of it,
// so keys pressed at a box on top are not bound.
void kc_reception_node_t::input(inputter::state_t& state) {
  if (!state.input_enabled || !ready || !menu || !menu->grid) return;
  if (!menu->grid->IsVisible() || !menu->grid->IsOnTopLayer()) return;
  const DIApplication* in = key_input_record();
  if (!in) return;
  // Cancelling or accepting may drop the last outside reference to this node; this one keeps its
  // members valid until the function returns.
  const std::shared_ptr<camp::node_t> keep = shared_from_this();
  if (device == kDeviceKeyboard) {
    // Escape cancels on its release and can never be bound: the loop below starts at 2, past
    // Escape (1) and the empty value (0).
    if (key_byte_down(in->previous_keys, kEscape) && !key_byte_down(in->keys, kEscape)) {
      on_cancel(state, false);
      return;
    }
    for (int k = 2; k < 256; ++k) {
      const bool guarded = k == kBackspace || k == kSpace;
      bool& held = key_held[static_cast<std::size_t>(k)];
      if (!binding_input_counts(key_byte_down(in->keys, k), key_byte_down(in->previous_keys, k), guarded, held)) continue;
      // Stops at the first key that is bound, as the node is closing by then. After a refused key
      // the scan goes on with the next one.
      if (bind_key(k, state)) return;
    }
    return;
  }
  if (device == kDevicePad) {
    const std::uint8_t* now = in->pad_state.js.rgbButtons;
    const std::uint8_t* before = in->previous_pad_state.js.rgbButtons;
    for (int b = 0; b < 32; ++b) {
      // Buttons 1 and 2 must be seen up once and then count on release, like Backspace and Space
      // above; the other buttons count on the press.
      const bool guarded = b == 1 || b == 2;
      bool& held = button_held[static_cast<std::size_t>(b)];
      if (!binding_input_counts(key_byte_down(now, b), key_byte_down(before, b), guarded, held)) continue;
      if (bind_button(b, state)) return;
    }
  }
}

}  // namespace varune::camp
