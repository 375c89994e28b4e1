#pragma once
// The key configuration of the battle actions (keyboard key and pad button
// per action, saved as save slot 910), the binding tests with the
// arbitration of keys shared by two scopes, the raw input-state tests and
// typed words, and the names of bound keys.
//
// Device kinds: 1 keyboard, 2 pad, -1 both where an operation says so.
// Scope A: actions 1-6; scope B: action 6 (its second record), 7-14,
// 100-109. Fixed codes 50-57 are plain keys (the direction tables).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "vlib/basic_string.h"

namespace varune::data {

constexpr int kDeviceKeyboard = 1;
constexpr int kDevicePad = 2;
constexpr int kDeviceBoth = -1;
constexpr int kKeyConfigSlot = 910;

// Right-hand modifier codes to the left-hand ones; other codes unchanged.
int fold_modifier_key(int code);

// The 45 key codes that can never be bound, ascending.
const std::vector<std::uint8_t>& reserved_keys();

// Which devices may be listened to this frame.
struct input_enable_t {
  bool keyboard = false;
  bool pad = false;
  input_enable_t() = default;
  input_enable_t(bool keyboard_on, bool pad_on) : keyboard(keyboard_on), pad(pad_on) {}
  // The pad only while no widget owns the pointer.
  explicit input_enable_t(bool allowed);
};

// A press test: the action triggered this frame; it did through a shared key.
struct press_t {
  bool fired = false;
  bool shared = false;
  friend bool operator==(const press_t&, const press_t&) = default;
};

class KEYCFG {
 public:
  struct overlapable_t {
    // One key or button shared with a record of the other scope; owned by
    // both records' lists.
    struct overlap_t {
      std::uint16_t code = 0;   // key code, or the button value as stored
      std::uint16_t state = 0;  // 0 idle, 1 armed, 2 claimed
    };
    using links_t = std::vector<std::shared_ptr<overlap_t>>;

    std::uint8_t key = 0;     // 0: none
    std::int8_t button = 0;   // button index + 1; 0: none
    std::uint8_t spare[2] = {};
    links_t key_overlaps;
    links_t pad_overlaps;

    // key | button << 8 (spare bytes above).
    std::uint32_t stored_value() const;
    void set_stored_value(std::uint32_t value);
    // The key, or the button value sign-extended; 0 for another kind.
    int code(int kind) const;
    links_t* links(int kind);

    void set_overlap_states(int kind, std::uint16_t value);
    press_t binding_device_edge(int kind, bool enabled);
    press_t binding_pressed(input_enable_t enable, bool forced = false);
    void binding_track_holds(int kind, bool enabled, bool clear);
    bool binding_started(input_enable_t enable);
    bool binding_down(int kind, input_enable_t enable, bool forced = false);
    bool binding_down_any(input_enable_t enable, bool forced = false);
    void binding_claim_held(int kind, bool keep);
    void binding_settle(int kind, input_enable_t enable);
    void binding_settle_all(input_enable_t enable);
  };
  using overlap_t = overlapable_t::overlap_t;

  // Members in the stored order.
  overlapable_t action1;
  overlapable_t action2;
  std::uint8_t fixed_keys[8] = {};  // codes 50..57
  overlapable_t action3;
  overlapable_t action4;
  overlapable_t action5;
  overlapable_t action6_a;
  overlapable_t action6_b;
  overlapable_t action7;
  overlapable_t action8;
  overlapable_t action9;
  overlapable_t action10;
  overlapable_t action11;
  overlapable_t action12;
  overlapable_t action13;
  overlapable_t action14;
  std::array<overlapable_t, 10> numbers;  // 100..109

  struct record_ref_t {
    int id;
    bool scope_b;
    overlapable_t* record;
  };
  // The 25 records in member order: 1, 2, 3, 4, 5, 6 (A), 6 (B), 7..14, 100..109.
  std::array<record_ref_t, 25> records();
  std::array<record_ref_t, 25> records() const { return const_cast<KEYCFG*>(this)->records(); }
  // The first record of an id (action 6: scope A), null for none.
  overlapable_t* record(int id);

  // Fills `ids` with the other actions whose binding of that device equals
  // the code; true when none.
  bool collect_key_conflicts(std::vector<int>& ids, int kind, int action, int code) const;
  // Whether a keyboard key may be bound to the action, and what it clashes with.
  std::pair<bool, std::vector<int>> check_key_assignment(int action, int key) const;
  // The name of what is bound to an action; null when nothing is.
  basic_string_t<char> input_key_text(int kind, int id, const std::function<bool(unsigned)>& filter) const;
  basic_string_t<char> input_key_text(int kind, int id) const;
  // Settles every record's links with the devices `allowed` gives; false.
  bool settle_all_bindings(bool allowed);
};

// The live configuration: read from its file on the first call.
KEYCFG& current_key_config();
// Fills the live configuration from the file; false when the defaults were taken.
bool load_key_config();
bool load_key_config(KEYCFG& target);
// The loader's steps after the file was read: false (target untouched) when
// the bytes do not hold the three arrays.
bool read_key_config(KEYCFG& target, const std::uint8_t* data, std::size_t size);
// The file's bytes: three arrays of 27 integers.
std::vector<std::uint8_t> write_key_config(const KEYCFG& config);
// Writes the file through a temporary file; true when written.
bool save_key_config(const KEYCFG& config);
KEYCFG default_key_config();
// The keyboard layout's marker: the fixed keys of the four directions
// (codes 50..53), one byte each.
std::uint32_t key_layout_marker(const KEYCFG& config);
KEYCFG empty_key_config();
// Copies every stored value and the fixed keys, and moves the link lists
// (the source's become empty).
void assign_key_config(KEYCFG& target, KEYCFG& source);
void assign_key_config(KEYCFG& source);
// Drops every link and links the scope-A records with the scope-B records
// (of another id) that share a key or a button value.
void rebuild_key_overlaps(KEYCFG& config);

}  // namespace varune::data

namespace varune::battle {

// Raw input tests on the polled state (current and previous frame).
bool key_released(unsigned code);
bool mouse_button_released(unsigned button);
bool pad_button_down(unsigned index);
bool code_down(int kind, int code);
bool record_key_down(const data::KEYCFG::overlapable_t& record);
bool record_key_pressed(const data::KEYCFG::overlapable_t& record);
bool record_button_pressed(const data::KEYCFG::overlapable_t& record);
bool record_code_pressed(const data::KEYCFG::overlapable_t& record, int kind);

// Whether the typed text ends with the word (ignoring ASCII case); a match
// empties it. No word: the buffer is cleared, false.
bool typed_word_matches(const char* word);
bool typed_word_matches(const basic_string_t<char>& word);  // null text: no word

// The next representable double above x.
double next_double_up(double x);

}  // namespace varune::battle
