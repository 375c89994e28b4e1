#pragma once
// The input dispatch's pointer and key helpers: who owns the pointer, the
// held-binding stack and the held test over it, and the plain key edge.
// Main thread only; they read the polled state of DIApplication.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/input.h"
#include "vlib/input_info.h"

namespace varune {

// The pointer owner: the widget holding the pointer and its two flags. The
// widget container sets it; tests set it directly.
struct pointer_owner_t {
  const void* owner = nullptr;
  bool first = false;
  bool second = false;
};
void set_pointer_owner(const pointer_owner_t& owner);
const pointer_owner_t& current_pointer_owner();

// 0 while no widget owns the pointer; else the first flag (0 or 1) plus 2
// when the second flag is set.
int pointer_captured();

// One entry of the held-binding stack: a key code and a pad value (button
// index + 1), 0 for none.
struct held_binding_t {
  int key = 0;
  int button = 0;
};
std::vector<const held_binding_t*>& held_bindings();

// While the stack holds an entry: its key or its button is down. Empty: a
// Ctrl key is down, or a pointer button is down while no widget owns the
// pointer.
bool held_key_down(const DIApplication* in = DIApplication::Current());

// The code is below 256, down now and up in the previous frame.
bool key_just_pressed(unsigned code, const DIApplication* in = DIApplication::Current());

// The frame's click record: direction, kind and a real. The direction is
// -1 when the click was not around the player; kind 0 is no click, 2 an
// immediate one; `distance` is the click's distance from the player.
struct click_record_t {
  std::int32_t direction = 0;
  std::int32_t kind = 0;
  double value = 0.0;
  float distance = 0.0f;
  friend bool operator==(const click_record_t&, const click_record_t&) = default;
};

// The frame's input record as an inputter node reads it.
struct frame_input_t {
  struct cursor_t {
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t captured = 0;  // the cursor's flag byte
    std::uint32_t change = 0;   // change counter, acknowledged by the receiver
    std::int32_t wheel = 0;     // wheel counter
  };
  double frame_time = 0.0;
  bool enabled = false;
  bool active = false;
  bool accepting = false;
  cursor_t cursor;
  bool unconsumed = true;      // cleared by a command that takes the frame's input
  std::int32_t stick_state = 0;  // 0 idle, otherwise tilted
  click_record_t click;
};

// A registry of key tables: (number, table) pairs in ascending number; a
// new entry takes the last number + 1 (1 when empty).
class key_table_registry_t {
 public:
  std::int32_t insert(const void* table);
  // Erases the pair of that number (binary search); false when absent.
  bool remove(std::int32_t number);
  const std::vector<std::pair<std::int32_t, const void*>>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<std::int32_t, const void*>> entries_;
};
// The three registries of the input dispatch: 0 the whole key
// configurations, 1 and 2 their fixed direction keys.
key_table_registry_t& key_table_registry(int which);

// The process-wide pointer object.
class pointer_manager_t {
 public:
  // A pointer-mark draw node: kind 2 pointing, 3 turning.
  struct mark_t {
    std::int32_t kind = 0;
  };

  // Takes the pending click (none: empty).
  std::optional<click_record_t> consume_click();
  // A direction of the keys or the pad that fired in this step (a press or
  // an auto-repeat) becomes the pending click one cell away: kind 2 for a
  // press, 1 for a repeat. The click waits until a command takes it.
  void take_direction(const input_info::input_inf_t& direction);
  // Drops expired hold entries; true when any remains.
  bool prune_holds();
  std::shared_ptr<mark_t> make_pointer_mark(std::int32_t kind);

  bool active = false;
  bool moved = false;
  std::optional<click_record_t> pending_click;
  std::vector<std::weak_ptr<const void>> holds;
};
pointer_manager_t& pointer_manager();

// The program-wide click repeat setting read at start-up: 0 makes a held
// click wait five frame steps before it repeats instead of one.
extern std::int32_t click_repeat_setting;

}  // namespace varune
