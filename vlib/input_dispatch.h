#pragma once
// The input dispatch's pointer and key helpers: who owns the pointer, the
// held-binding stack and the held test over it, and the plain key edge.
// Main thread only; they read the polled state of DIApplication.
#include <vector>

#include "platform/input.h"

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

}  // namespace varune
