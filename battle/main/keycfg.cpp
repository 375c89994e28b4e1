/*
 * Holds the key and pad bindings, tests them against the current and previous input state, and
 * stores them in a save slot. Two records from different scopes may use the same code;
 * rebuild_key_overlaps() then gives both one shared link, and its state settles which of them
 * reacts: 0 is idle, 1 is down and waiting for its release, 2 is claimed by a hold. Links follow
 * from the codes and are not saved, so they must be rebuilt after codes change. The live
 * configuration loads itself on first use through current_key_config(). The battle functions at
 * the end test the same input state without touching links.
 */
#include "battle/main/keycfg.h"

#include "data/saveload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "battle/records/btText.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "platform/file_access.h"
#include "platform/input.h"
#include "platform/shell_settings.h"
#include "sys/file.h"
#include "vlib/input_dispatch.h"
#include "vlib/input_info.h"
#include "vlib/packed_value.h"
#include "vlib/program_constants.h"
#include "vlib/packed_writer.h"

namespace varune::data {

namespace detail_keycfg {

// DirectInput marks a held key or button with the top bit of its state byte.
bool held_byte(std::uint8_t b) { return (b & 0x80) != 0; }

const DIApplication* input_state() { return DIApplication::Current(); }

// Keyboard state of one key alone (no twin).
bool key_is_down(int code, bool previous) {
  const DIApplication* in = input_state();
  if (!in || code <= 0 || code >= 256) return false;
  return held_byte(previous ? in->previous_keys[code] : in->keys[code]);
}

int twin_of(int code) {
  if (code <= 0 || code >= 256) return 0;
  const int twin = input_info::modifier_key_twin(code);
  return twin > 0 && twin < 256 ? twin : 0;
}

bool key_down_now(int code) {
  if (code <= 0 || code >= 256) return false;
  // A key without a twin gives 0 here, which key_is_down() refuses, so no extra test is needed.
  return key_is_down(code, false) || key_is_down(twin_of(code), false);
}

bool key_edge(int code, bool now, bool before) {
  return key_is_down(code, false) == now && key_is_down(code, true) == before;
}

// Down now and up before, for the key or its twin.
bool key_pressed_now(int code) {
  if (code <= 0 || code >= 256) return false;
  // Each key of a pair is judged by itself: pressing one while its twin is already held still
  // counts as a press.
  if (key_edge(code, true, false)) return true;
  const int twin = twin_of(code);
  return twin != 0 && key_edge(twin, true, false);
}

bool key_released_now(int code) {
  if (code <= 0 || code >= 256) return false;
  if (key_edge(code, false, true)) return true;
  const int twin = twin_of(code);
  return twin != 0 && key_edge(twin, false, true);
}

// Pad values are button index + 1, valid from 1 to 127.
bool valid_button(int value) { return value >= 1 && value <= 127; }

bool button_is_down(int value, bool previous) {
  const DIApplication* in = input_state();
  if (!in || !valid_button(value)) return false;
  const DIPadState& s = previous ? in->previous_pad_state : in->pad_state;
  return held_byte(s.js.rgbButtons[value - 1]);
}

bool button_down_now(int value) { return button_is_down(value, false); }
bool button_pressed_now(int value) { return button_is_down(value, false) && !button_is_down(value, true); }
bool button_released_now(int value) { return !button_is_down(value, false) && button_is_down(value, true); }

bool code_is_down(int kind, int code) {
  if (kind == kDeviceKeyboard) return key_down_now(code);
  if (kind == kDevicePad) return button_down_now(code);
  return false;
}

// A link's code as the record's code of that device.
int link_code(int kind, const KEYCFG::overlap_t& link) {
  // The link stores the code as 16 unsigned bits, so a negative button needs the signed cast to
  // come back: -3 is kept as 0xFFFD and read as -3 again.
  if (kind == kDevicePad) return static_cast<std::int16_t>(link.code);
  return link.code;
}

bool in_scope_b_range(int id) { return (id >= 7 && id <= 14) || (id >= 100 && id <= 109); }

}  // namespace detail_keycfg

using namespace detail_keycfg;

// Maps the right-hand key of a pair to the left-hand one, so that a binding is stored under a
// single code; the key tests reach the other key through twin_of(). Folding a folded code changes
// nothing.
int fold_modifier_key(int code) {
  switch (code) {
    case 0x36: return 0x2A;  // RSHIFT
    case 0x9D: return 0x1D;  // RCONTROL
    case 0xB8: return 0x38;  // RMENU
    case 0xDC: return 0xDB;  // RWIN
    default: return code;
  }
}

// The program-wide list of the keys the battle scene treats specially.
const std::vector<std::uint8_t>& reserved_keys() {
  static const std::vector<std::uint8_t> keys = [] {
    const std::span<const std::uint8_t> special = battle_special_keys();
    std::vector<std::uint8_t> v(special.begin(), special.end());
    // check_key_assignment() searches this list by bisection, which needs it sorted.
    std::sort(v.begin(), v.end());
    return v;
  }();
  return keys;
}

// The pad needs more than permission: it also stays off while the pointer is captured.
input_enable_t::input_enable_t(bool allowed) : keyboard(allowed), pad(allowed && pointer_captured() == 0) {}

// ---------------------------------------------------------------------------
// Binding records.

std::uint32_t KEYCFG::overlapable_t::stored_value() const {
  // Packs the record into one word for the file: key in the low byte, then button, then the two
  // spares. The button passes through an unsigned byte first, or a negative one would spread its
  // sign over the spares. Key 0x1D with button 2 and zero spares gives 0x0000021D.
  return static_cast<std::uint32_t>(key) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(button)) << 8 |
         static_cast<std::uint32_t>(spare[0]) << 16 | static_cast<std::uint32_t>(spare[1]) << 24;
}

void KEYCFG::overlapable_t::set_stored_value(std::uint32_t value) {
  key = static_cast<std::uint8_t>(value);
  button = static_cast<std::int8_t>(static_cast<std::uint8_t>(value >> 8));
  spare[0] = static_cast<std::uint8_t>(value >> 16);
  spare[1] = static_cast<std::uint8_t>(value >> 24);
}

int KEYCFG::overlapable_t::code(int kind) const {
  if (kind == kDeviceKeyboard) return key;
  if (kind == kDevicePad) return button;
  return 0;
}

KEYCFG::overlapable_t::links_t* KEYCFG::overlapable_t::links(int kind) {
  if (kind == kDeviceKeyboard) return &key_overlaps;
  if (kind == kDevicePad) return &pad_overlaps;
  return nullptr;
}

void KEYCFG::overlapable_t::set_overlap_states(int kind, std::uint16_t value) {
  for (int k : {kDeviceKeyboard, kDevicePad}) {
    if (kind != kDeviceBoth && kind != k) continue;
    for (const auto& link : *links(k)) link->state = value;
  }
}

// Without links the binding fires on the press. With links it waits for the release, and only if
// the first link has reached state 1, which track_links() sets while the code is held; a claimed
// link (2) therefore swallows the release. The second value of the result tells that the code is
// shared.
press_t KEYCFG::overlapable_t::binding_device_edge(int kind, bool enabled) {
  links_t* list = links(kind);
  if (!enabled || !list) return {};
  if (list->empty())
    return {kind == kDeviceKeyboard ? key_pressed_now(key) : button_pressed_now(button), false};
  const overlap_t& first = *list->front();
  if (first.state != 1) return {false, true};
  const int c = link_code(kind, first);
  // Asked before the release because it covers the twin: key_released_now() is already true when
  // one key of a pair goes up, but the binding must wait until both are up.
  if (code_is_down(kind, c)) return {false, true};
  const bool released = kind == kDeviceKeyboard ? key_released_now(c) : button_released_now(c);
  return {released, true};
}

namespace detail_keycfg {

// 0 -> 1 while the code is down and the device enabled (1 and 2 stay);
// 0 when the code is up or the device disabled.
void track_links(KEYCFG::overlapable_t::links_t& list, int kind, bool enabled) {
  for (const auto& link : list) {
    if (enabled && code_is_down(kind, link_code(kind, *link))) {
      if (link->state == 0) link->state = 1;
    } else {
      link->state = 0;
    }
  }
}

// Every link not claimed whose code is physically down becomes claimed.
void claim_links(KEYCFG::overlapable_t::links_t& list, int kind) {
  for (const auto& link : list)
    if (link->state != 2 && code_is_down(kind, link_code(kind, *link))) link->state = 2;
}

}  // namespace detail_keycfg

// Tests the binding once and moves its links on, so it has to be called on each input step while
// the key is held. Traced for a shared key: on the press the link is 0, nothing fires and tracking
// sets it to 1; while held it stays 1; on the release the binding fires and the link returns to 0.
// If the link was claimed in between, the release only resets it. `forced` fires without looking
// at any device.
press_t KEYCFG::overlapable_t::binding_pressed(input_enable_t enable, bool forced) {
  press_t result;
  if (forced) {
    result.fired = true;
  } else {
    const press_t r = binding_device_edge(kDeviceKeyboard, enable.keyboard);
    if (r.fired) {
      result.fired = true;
      result.shared = result.shared || r.shared;
    }
    if (enable.pad) {
      bool p = false;
      bool s = false;
      bool skip = false;
      if (pad_overlaps.empty()) {
        p = button_pressed_now(button);
      } else {
        s = true;
        const overlap_t& first = *pad_overlaps.front();
        const int c = link_code(kDevicePad, first);
        // Same rule as for the keyboard: a code still down holds the binding back, and only its
        // release fires it.
        if (first.state == 1 && valid_button(c)) {
          if (button_down_now(c)) skip = true;
          else p = button_released_now(c);
        }
      }
      if (!skip && p) {
        result.fired = true;
        result.shared = result.shared || s;
      }
    }
  }
  // Links are shared objects, so this reset is seen by the partner record at once. When both are
  // polled in the same step, the one asked first takes the release and the other finds state 0.
  if (result.fired) {
    set_overlap_states(kDeviceBoth, 0);
  } else {
    track_links(key_overlaps, kDeviceKeyboard, enable.keyboard);
    track_links(pad_overlaps, kDevicePad, enable.pad);
  }
  return result;
}

// Moves the links on without testing the binding, or drops their progress when `clear` is set.
void KEYCFG::overlapable_t::binding_track_holds(int kind, bool enabled, bool clear) {
  if (clear) {
    set_overlap_states(kind, 0);
    return;
  }
  if (links_t* list = links(kind)) track_links(*list, kind, enabled);
}

bool KEYCFG::overlapable_t::binding_started(input_enable_t enable) {
  const bool fired = (enable.keyboard && key_pressed_now(key)) || (enable.pad && button_pressed_now(button));
  // On the test after a press the key is held but no longer new, so its links are claimed here and
  // the later release does not fire the partner. A tap already up by then is not claimed, and a
  // partner whose link stands at 1 can still fire.
  if (!fired) {
    binding_claim_held(kDeviceKeyboard, false);
    claim_links(pad_overlaps, kDevicePad);
  }
  return fired;
}

bool KEYCFG::overlapable_t::binding_down(int kind, input_enable_t enable, bool forced) {
  if (kind == kDeviceBoth) return binding_down_any(enable, forced);
  bool result = forced;
  if (!result && kind == kDeviceKeyboard) result = enable.keyboard && key_down_now(key);
  if (!result && kind == kDevicePad) result = enable.pad && button_down_now(button);
  // Claims only when the answer is false. Since links carry this record's own code, that matters
  // when the key is held while its device is disabled: the release must not fire the partner
  // afterwards.
  binding_claim_held(kind, result);
  return result;
}

bool KEYCFG::overlapable_t::binding_down_any(input_enable_t enable, bool forced) {
  const bool result =
      forced || (enable.keyboard && key_down_now(key)) || (enable.pad && button_down_now(button));
  if (!result) {
    claim_links(key_overlaps, kDeviceKeyboard);
    claim_links(pad_overlaps, kDevicePad);
  }
  return result;
}

void KEYCFG::overlapable_t::binding_claim_held(int kind, bool keep) {
  if (keep) return;
  for (int k : {kDeviceKeyboard, kDevicePad})
    if (kind == kDeviceBoth || kind == k) claim_links(*links(k), k);
}

// Turns every code that is held now into a claimed one and resets the others, so a key held across
// this call does not fire a linked binding on its release. Links already claimed stay so even if
// their code is up; track_links() clears them later.
void KEYCFG::overlapable_t::binding_settle(int kind, input_enable_t enable) {
  links_t* list = links(kind);
  if (!list) return;
  const bool enabled = kind == kDeviceKeyboard ? enable.keyboard : enable.pad;
  for (const auto& link : *list) {
    if (link->state == 2) continue;
    link->state = enabled && code_is_down(kind, link_code(kind, *link)) ? 2 : 0;
  }
}

void KEYCFG::overlapable_t::binding_settle_all(input_enable_t enable) {
  binding_settle(kDeviceKeyboard, enable);
  binding_settle(kDevicePad, enable);
}

// ---------------------------------------------------------------------------
// The configuration.

std::array<KEYCFG::record_ref_t, 25> KEYCFG::records() {
  std::array<record_ref_t, 25> r{{{1, false, &action1},   {2, false, &action2},  {3, false, &action3},
                                  {4, false, &action4},   {5, false, &action5},  {6, false, &action6_a},
                                  {6, true, &action6_b},  {7, true, &action7},   {8, true, &action8},
                                  {9, true, &action9},    {10, true, &action10}, {11, true, &action11},
                                  {12, true, &action12},  {13, true, &action13}, {14, true, &action14}}};
  for (std::size_t i = 0; i < numbers.size(); ++i)
    r[15 + i] = {100 + static_cast<int>(i), true, &numbers[i]};
  return r;
}

// The first match wins, so id 6 gives action6_a.
KEYCFG::overlapable_t* KEYCFG::record(int id) {
  for (const record_ref_t& r : records())
    if (r.id == id) return r.record;
  return nullptr;
}

// Adds to `ids` the records of the same scope that already use the code, and answers true when no
// conflict is left. Ids put there by the caller are kept and count as conflicts. Action 6 is
// compared with nothing, and an action outside both scopes is compared with every record. A match
// across scopes is no conflict but an overlap: action3 and action7 may share 0x39.
bool KEYCFG::collect_key_conflicts(std::vector<int>& ids, int kind, int action, int code) const {
  if (action != 6) {
    const bool scope_b = in_scope_b_range(action);
    const bool scope_a = action >= 1 && action <= 5;
    for (const record_ref_t& r : records()) {
      const bool compare = (scope_b && r.scope_b) || (scope_a && !r.scope_b) || (!scope_a && !scope_b);
      if (compare && r.record->code(kind) == code) ids.push_back(r.id);
    }
  }
  // std::unique removes only neighbours, so the sort must come first. The action itself is taken
  // out last, as keeping its own key is no conflict.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ids.erase(std::remove(ids.begin(), ids.end(), action), ids.end());
  return ids.empty();
}

// The first value tells whether the key may be used at all, the second lists the ids it would
// collide with. A refused key comes with an empty list, so callers must look at the first value
// before reading the list as free of conflicts.
std::pair<bool, std::vector<int>> KEYCFG::check_key_assignment(int action, int key) const {
  const std::vector<std::uint8_t>& reserved = reserved_keys();
  if (key >= 0 && key < 256 && std::binary_search(reserved.begin(), reserved.end(), static_cast<std::uint8_t>(key)))
    return {false, {}};
  std::vector<int> ids;
  // Fixed keys are reported under ids 50 to 57, the same numbers input_key_text() turns back into
  // names.
  for (int i = 0; i < 8; ++i)
    if (fixed_keys[i] == key) ids.push_back(50 + i);
  if (action >= 100 && action <= 109 && (key == 0x01 || key == 0x0E || key == 0x39)) return {false, {}};
  collect_key_conflicts(ids, kDeviceKeyboard, action, key);
  return {true, std::move(ids)};
}

// Joins the names of all keys bound to the id with " / ". Pad names are looked up by button index,
// one less than the stored value. An id of 0, or one without a match, gives an empty text.
basic_string_t<char> KEYCFG::input_key_text(int kind, int id, const std::function<bool(unsigned)>& filter) const {
  if (id == 0) return {};
  if (kind == kDeviceKeyboard && id >= 50 && id <= 57) return *bt_text_find(5, fixed_keys[id - 50]);
  std::set<std::string> seen;
  basic_string_t<char> result;
  for (const record_ref_t& r : records()) {
    if (r.id != id || (filter && !filter(0))) continue;
    basic_string_t<char> name;
    if (kind == kDeviceKeyboard) name = *bt_text_find(5, r.record->key);
    else if (kind == kDevicePad) name = *bt_text_find(6, static_cast<int>(r.record->button) - 1);
    else continue;
    // The two records of id 6 often hold the same key; its name is then shown once.
    if (name.empty() || !seen.insert(name.str()).second) continue;
    if (result.empty()) result = name;
    else result = basic_string_t<char>(result.str() + " / " + name.str());
  }
  return result;
}

basic_string_t<char> KEYCFG::input_key_text(int kind, int id) const {
  return input_key_text(kind, id, [](unsigned) { return true; });
}

// The return value is always false and says nothing about the bindings.
bool KEYCFG::settle_all_bindings(bool allowed) {
  const input_enable_t enable(allowed);
  for (const record_ref_t& r : records()) r.record->binding_settle_all(enable);
  return false;
}

// Pairs each record outside scope b with the scope b records of the same code, separately for
// keyboard and pad. In the default layout only action3 and action7 meet, by key 0x39 and by button
// 3, so each of them gets one link per device. All lists are emptied first, which also drops any
// state gathered so far.
void rebuild_key_overlaps(KEYCFG& config) {
  const auto records = config.records();
  for (const auto& r : records) {
    r.record->key_overlaps.clear();
    r.record->pad_overlaps.clear();
  }
  for (const auto& a : records) {
    if (a.scope_b) continue;
    for (int kind : {kDeviceKeyboard, kDevicePad}) {
      const int code = a.record->code(kind);
      // Code 0 means unbound; without this test all unbound records would be linked to each other.
      if (code == 0) continue;
      for (const auto& b : records) {
        if (!b.scope_b || b.id == a.id || b.record->code(kind) != code) continue;
        // One object goes into both lists, so that a state set through one record is seen by the
        // other.
        auto link = std::make_shared<KEYCFG::overlap_t>();
        link->code = static_cast<std::uint16_t>(code);
        a.record->links(kind)->push_back(link);
        b.record->links(kind)->push_back(std::move(link));
      }
    }
  }
}

KEYCFG empty_key_config() { return KEYCFG{}; }

// Packs the first four fixed keys with the first in the low byte; the default layout gives
// 0xD0CDC8CB.
std::uint32_t key_layout_marker(const KEYCFG& config) {
  std::uint32_t marker = 0;
  for (int b = 0; b < 4; ++b) marker |= static_cast<std::uint32_t>(config.fixed_keys[b]) << (8 * b);
  return marker;
}

KEYCFG default_key_config() {
  KEYCFG c;
  // Takes a button index and stores it plus one, so that `none` (-1) becomes 0, the unbound value.
  const auto bind = [](KEYCFG::overlapable_t& r, int key, int button_index) {
    r.key = static_cast<std::uint8_t>(fold_modifier_key(key));
    r.button = static_cast<std::int8_t>(button_index + 1);
  };
  constexpr int none = -1;
  bind(c.action1, 0x1D, 1);
  bind(c.action2, 0x1C, 0);
  const std::uint8_t fixed[8] = {0xCB, 0xC8, 0xCD, 0xD0, 0, 0, 0, 0};
  std::memcpy(c.fixed_keys, fixed, sizeof fixed);
  bind(c.action3, 0x39, 2);
  bind(c.action4, 0, none);
  bind(c.action5, 0x2A, 4);
  bind(c.action6_a, 0x0F, 3);
  bind(c.action6_b, 0x0F, 3);
  bind(c.action7, 0x39, 2);
  bind(c.action8, 0xC7, none);
  bind(c.action9, 0xCF, 5);
  bind(c.action10, 0xC9, 6);
  bind(c.action11, 0xD1, none);
  bind(c.action12, 0xD2, none);
  bind(c.action13, 0xD3, none);
  bind(c.action14, 0, none);
  for (int i = 0; i < 10; ++i) bind(c.numbers[static_cast<std::size_t>(i)], i < 9 ? 0x02 + i : 0x0B, none);
  rebuild_key_overlaps(c);
  return c;
}

// Copies the codes but moves the links, so the source keeps its bindings and loses its overlaps.
// Links are shared between records of one configuration; moving all the lists together keeps the
// pairs whole.
void assign_key_config(KEYCFG& target, KEYCFG& source) {
  // Assigning to itself would clear the links it has just moved.
  if (&target == &source) return;
  const auto to = target.records();
  const auto from = source.records();
  for (std::size_t i = 0; i < to.size(); ++i) {
    to[i].record->set_stored_value(from[i].record->stored_value());
    to[i].record->key_overlaps = std::move(from[i].record->key_overlaps);
    to[i].record->pad_overlaps = std::move(from[i].record->pad_overlaps);
    from[i].record->key_overlaps.clear();
    from[i].record->pad_overlaps.clear();
  }
  std::memcpy(target.fixed_keys, source.fixed_keys, sizeof target.fixed_keys);
}

namespace detail_keycfg {

KEYCFG& live_config() {
  static KEYCFG config;
  return config;
}

// Always false, so load_key_config() can return it directly to say that no file was read.
bool take_defaults(KEYCFG& target) {
  KEYCFG defaults = default_key_config();
  assign_key_config(target, defaults);
  rebuild_key_overlaps(target);
  return false;
}

}  // namespace detail_keycfg

KEYCFG& current_key_config() {
  // Initialised once, on the first call. The load inside must reach live_config() directly, since
  // a call back to current_key_config() would enter this initialisation again.
  static const bool loaded = (load_key_config(), true);
  (void)loaded;
  return live_config();
}

bool load_key_config() { return load_key_config(live_config()); }

// Reads three parallel arrays: ids, second numbers and values. Every check on their shape comes
// before the first write, so a false answer leaves the target as it was. Longer second or third
// arrays are accepted and their surplus is ignored.
bool read_key_config(KEYCFG& target, const std::uint8_t* data, std::size_t size) {
  if (!data || size == 0) return false;
  const std::uint8_t* cursor = data;
  const packed_value_t root = packed_parse(cursor, data + size);
  if (!root.is_array() || root.size() < 3) return false;
  const packed_value_t* ids = root.at(0);
  const packed_value_t* seconds = root.at(1);
  const packed_value_t* values = root.at(2);
  if (!ids->is_array() || !seconds->is_array() || !values->is_array()) return false;
  const std::size_t count = ids->size();
  if (count > seconds->size() || count > values->size()) return false;

  std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> items;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t id = packed_value_to_integer_or(*ids->at(i), 0);
    if (id == 0) continue;
    const std::int32_t second = packed_value_to_integer_or(*seconds->at(i), 0);
    const std::int32_t value = packed_value_to_integer_or(*values->at(i), 0);
    // emplace keeps the first value of a repeated pair. A written file holds id 6 twice, and on
    // reading both of its records take the first one.
    items.emplace(std::make_pair(id, second), static_cast<std::uint32_t>(value));
  }
  const auto find = [&items](std::int32_t id) -> const std::uint32_t* {
    // Only entries whose second number is 0 are used.
    const auto it = items.find({id, 0});
    return it == items.end() ? nullptr : &it->second;
  };

  // Emptied before filling, so an id absent from the file does not keep its old binding.
  KEYCFG loaded = empty_key_config();
  assign_key_config(target, loaded);
  for (int half = 0; half < 2; ++half) {
    // Id -1 holds fixed keys 0 to 3 and id -2 holds 4 to 7, lowest byte first.
    if (const std::uint32_t* v = find(-1 - half))
      for (int b = 0; b < 4; ++b) target.fixed_keys[half * 4 + b] = static_cast<std::uint8_t>(*v >> (8 * b));
  }
  for (const auto& r : target.records())
    if (const std::uint32_t* v = find(r.id)) r.record->set_stored_value(*v);
  rebuild_key_overlaps(target);
  return true;
}

// Answers true only when the file was read. Every other way out, including an exception, ends in
// the default keys, so the target is always usable afterwards.
bool load_key_config(KEYCFG& target) {
  try {
    const std::wstring path = save_file_path(kKeyConfigSlot);
    if (path.empty() || !ResolveExistingPathW(path.c_str())) return take_defaults(target);
    const sys::LocalBlock file = LoadFileBlockW(path.c_str());
    if (!file) return take_defaults(target);
    if (read_key_config(target, file.data(), file.size())) return true;
    // A file that does not read is kept aside; the keys start anew.
    data::keep_damaged_save(path, "not a key configuration");
  } catch (...) {
  }
  return take_defaults(target);
}

// Writes the layout that read_key_config() expects: the fixed keys under ids -1 and -2, then one
// entry per record. `ids` and `values` must grow in step, since only their position connects them.
std::vector<std::uint8_t> write_key_config(const KEYCFG& config) {
  std::vector<std::int32_t> ids{-1, -2};
  std::vector<std::uint32_t> values;
  std::uint32_t low = 0, high = 0;
  for (int b = 0; b < 4; ++b) {
    low |= static_cast<std::uint32_t>(config.fixed_keys[b]) << (8 * b);
    high |= static_cast<std::uint32_t>(config.fixed_keys[4 + b]) << (8 * b);
  }
  values.push_back(low);
  values.push_back(high);
  for (const auto& r : config.records()) {
    ids.push_back(r.id);
    values.push_back(r.record->stored_value());
  }
  value_writer_t w = value_writer_t::array();
  {
    auto a = w.open_array();
    for (std::int32_t id : ids) a.write(id);
  }
  {
    auto a = w.open_array();
    for (std::size_t i = 0; i < ids.size(); ++i) a.write(std::int32_t{0});
  }
  {
    auto a = w.open_array();
    // Words with the top bit set go out as negative numbers, and the reader's cast back restores
    // the same bits.
    for (std::uint32_t v : values) a.write(static_cast<std::int32_t>(v));
  }
  return w.finish();
}

bool save_key_config(const KEYCFG& config) {
  const std::wstring path = save_file_path(kKeyConfigSlot);
  if (path.empty()) return false;
  const std::size_t slash = path.find_last_of(L"/\\");
  // The folder is made first; a path without a separator needs none.
  if (slash != std::wstring::npos) sys::CreateDirectories(path.substr(0, slash));
  const std::vector<std::uint8_t> bytes = write_key_config(config);
  return SaveBufferFile(path.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0;
}

// Through current_key_config(): its one load from the file runs first, so
// it never comes later over what is assigned here.
void assign_key_config(KEYCFG& source) { assign_key_config(current_key_config(), source); }

}  // namespace varune::data

// ---------------------------------------------------------------------------
// Raw input tests.

namespace varune::battle {

// Tests this one key only. Unlike key_released_now() it does not consider the twin.
bool key_released(unsigned code) {
  const DIApplication* in = DIApplication::Current();
  if (!in || code >= 256) return false;
  return data::detail_keycfg::held_byte(in->previous_keys[code]) && !data::detail_keycfg::held_byte(in->keys[code]);
}

bool mouse_button_released(unsigned button) {
  const DIApplication* in = DIApplication::Current();
  if (!in || button >= 8) return false;
  return data::detail_keycfg::held_byte(in->previous_mouse.rgbButtons[button]) &&
         !data::detail_keycfg::held_byte(in->mouse.rgbButtons[button]);
}

bool pad_button_down(unsigned index) {
  const DIApplication* in = DIApplication::Current();
  if (!in || index >= 128) return false;
  return data::detail_keycfg::held_byte(in->pad_state.js.rgbButtons[index]);
}

bool code_down(int kind, int code) {
  // Pad codes count from 1, while the button array counts from 0.
  if (kind == data::kDevicePad) return code > 0 && pad_button_down(static_cast<unsigned>(code - 1));
  return kind == data::kDeviceKeyboard && data::detail_keycfg::key_down_now(code);
}

bool record_key_down(const data::KEYCFG::overlapable_t& record) {
  return data::detail_keycfg::key_down_now(record.key);
}

// Bindings are stored folded, so the twin must be asked as well or the other key of a pair would
// go unnoticed.
bool record_key_pressed(const data::KEYCFG::overlapable_t& record) {
  if (record.key == 0) return false;
  if (key_just_pressed(record.key)) return true;
  const int twin = data::detail_keycfg::twin_of(record.key);
  return twin != 0 && key_just_pressed(static_cast<unsigned>(twin));
}

bool record_button_pressed(const data::KEYCFG::overlapable_t& record) {
  const int v = record.button;
  // The unsigned comparison also turns away negative buttons, which wrap to large numbers.
  if (v == 0 || static_cast<unsigned>(v - 1) >= 128u) return false;
  return data::detail_keycfg::button_pressed_now(v);
}

bool record_code_pressed(const data::KEYCFG::overlapable_t& record, int kind) {
  if (kind == data::kDeviceKeyboard) return record_key_pressed(record);
  if (kind == data::kDevicePad) return record_button_pressed(record);
  return false;
}

namespace detail_keycfg_words {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace detail_keycfg_words

// Compares the word with the end of the typed text, ignoring ASCII case: with "xxAbc" typed and
// the word "abc", the comparison starts at offset 2. A null word empties the buffer and answers
// false.
bool typed_word_matches(const char* word) {
  if (!word) {
    std::memset(TypedText, 0, sizeof TypedText);
    return false;
  }
  // Bounded by the buffer size, so a buffer filled without a terminator is not read past its end.
  const std::size_t typed = ::strnlen(TypedText, sizeof TypedText);
  const std::size_t length = std::strlen(word);
  if (length > typed) return false;
  const char* tail = TypedText + (typed - length);
  for (std::size_t i = 0; i < length; ++i)
    if (detail_keycfg_words::lower_ascii(tail[i]) != detail_keycfg_words::lower_ascii(word[i])) return false;
  // The text is dropped after a match, so the same typing does not match a second time.
  TypedText[0] = 0;
  return true;
}

bool typed_word_matches(const basic_string_t<char>& word) {
  // An empty string goes on as null and clears the buffer, instead of matching as a word of length
  // zero.
  return typed_word_matches(word.empty() ? nullptr : word.c_str());
}

// Gives the next larger double by stepping its bit pattern as an integer, which works because IEEE
// doubles of one sign are ordered like their bits. From 1.0 it gives 1 + 2^-52, and from the
// largest finite value infinity. NaN and positive infinity come back unchanged.
double next_double_up(double x) {
  if (std::isnan(x)) return x;
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  if (x > 0) {
    if (std::isinf(x)) return x;
    ++bits;
  } else if (x < 0) {
    // For negative numbers a smaller pattern means a smaller magnitude, so counting down moves
    // toward zero.
    --bits;
  } else {
    // Both zeros go to the smallest positive subnormal; counting up from the bits of -0.0 would
    // give a negative number.
    bits = 1;
  }
  double r;
  std::memcpy(&r, &bits, sizeof r);
  return r;
}

}  // namespace varune::battle
