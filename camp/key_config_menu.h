#pragma once
// The key configuration of the camp's settings: the device menu (keyboard
// or pad), the list of actions with their bindings and a reset row, and
// the reception node that waits for the key or pad button the chosen
// action gets. Every accepted change is saved to the key configuration's
// file at once. The bindings are the battle's (data::KEYCFG); the
// operations below change them by action, for one device.
//
// Main thread only.
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "battle/main/keycfg.h"
#include "camp/menu_node.h"
#include "camp/settings_menu.h"
#include "vlib/inputter.h"

namespace varune::camp {

// The actions offered and the device each is not shown on (-1: shown on
// both), in display order.
struct key_target_t {
  std::int32_t action;
  std::int32_t excluded_device;
};
const std::array<key_target_t, 32>& key_config_targets();

// Rows of the key configuration menus.
inline constexpr std::int32_t kResetRow = INT_MIN;
inline constexpr std::int32_t kRemoveRow = 64;
inline constexpr std::int32_t kCancelRow = 41;

// Binding operations by action on one device; false when the action has
// no record for the device (nothing changes). Keys of ordinary actions are
// stored as their left-hand twins (data::fold_modifier_key); the fixed
// actions 50-57 keep the key as it is and have no pad record. The get and
// set operations reach the first record of action 6, the has-tests and
// resets both.
bool kc_has_key(data::KEYCFG& config, std::int32_t action);
bool kc_has_button(data::KEYCFG& config, std::int32_t action);
std::int32_t kc_get_key(data::KEYCFG& config, std::int32_t action);
std::int32_t kc_get_button(data::KEYCFG& config, std::int32_t action);  // -1: none
bool kc_set_key(data::KEYCFG& config, std::int32_t action, std::int32_t key);
bool kc_set_button(data::KEYCFG& config, std::int32_t action, std::int32_t button);
void kc_reset_keys(data::KEYCFG& config, const data::KEYCFG& defaults);
void kc_reset_buttons(data::KEYCFG& config, const data::KEYCFG& defaults);
// Saves the live configuration (its shared-key links made again first).
bool kc_save(data::KEYCFG& config);
// The device's name: (0, 62) keyboard, (0, 63) pad.
std::string key_device_name(std::int32_t device);
// The text of an action's bindings on a device: the names joined with
// " / ", (0, 15) when there is none; pad names rewritten while a pad is
// connected.
std::string key_binding_text(const data::KEYCFG& config, std::int32_t device, std::int32_t action);

// The base of the three menus: the live configuration.
class key_config_base_t : public settings_node_t {
 public:
  key_config_base_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path);

  // The description of an action row (INT_MIN: the reset, 0: back).
  std::shared_ptr<const void> action_caption(std::int32_t device, std::int32_t action) const;

  data::KEYCFG* key_config;
};

class key_config_menu_t : public key_config_base_t {
 public:
  key_config_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path);

  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
};

class kc_targets_menu_t : public key_config_base_t {
 public:
  static constexpr std::int32_t kRows = 15;
  static constexpr std::int32_t kWidth = 380;

  kc_targets_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                    std::int32_t device);

  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;

  std::int32_t device;

 private:
  void reset(bool yes);
  // After the reset's question or notice: refreshed, and the pointer follows
  // the cursor again when the pointer moves with it.
  void settle();
};

class kc_reception_node_t : public key_config_base_t, public inputter::node_t {
 public:
  static constexpr std::int32_t kPriority = INT_MIN + 4;

  kc_reception_node_t(const std::shared_ptr<camp::node_t>& self, system_t& scene, const path_t& parent_path,
                      std::int32_t device, std::int32_t action);

  void build() override;
  int filter_input(int input, bool repeat, bool by_pointer) override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
  // Reads the keyboard or pad of this poll against the previous one.
  void input(inputter::state_t& state) override;

  std::int32_t device;
  std::int32_t action;
  std::shared_ptr<const void> caption;
  bool hide_cancel_caption = true;
  bool ready = false;
  std::array<bool, 256> key_held;
  std::array<bool, 32> button_held;

 private:
  // Binds the key (keyboard) or button (pad); true when the node is done.
  bool bind_key(std::int32_t key, inputter::state_t& state);
  bool bind_button(std::int32_t button, inputter::state_t& state);
  void accepted(inputter::state_t& state);
};

}  // namespace varune::camp
