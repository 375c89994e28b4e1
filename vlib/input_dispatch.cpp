#include "vlib/input_dispatch.h"

namespace varune {

namespace detail_input_dispatch {

pointer_owner_t g_pointer_owner;

bool byte_down(std::uint8_t b) { return (b & 0x80) != 0; }

}  // namespace detail_input_dispatch

void set_pointer_owner(const pointer_owner_t& owner) { detail_input_dispatch::g_pointer_owner = owner; }

const pointer_owner_t& current_pointer_owner() { return detail_input_dispatch::g_pointer_owner; }

int pointer_captured() {
  const pointer_owner_t& p = detail_input_dispatch::g_pointer_owner;
  if (!p.owner) return 0;
  return (p.first ? 1 : 0) + (p.second ? 2 : 0);
}

std::vector<const held_binding_t*>& held_bindings() {
  static std::vector<const held_binding_t*> stack;
  return stack;
}

bool held_key_down(const DIApplication* in) {
  using detail_input_dispatch::byte_down;
  if (!in) return false;
  const std::vector<const held_binding_t*>& stack = held_bindings();
  if (!stack.empty() && stack.back()) {
    const held_binding_t& top = *stack.back();
    if (top.key > 0 && top.key < 256 && byte_down(in->keys[top.key])) return true;
    if (top.button > 0 && top.button <= 128 && byte_down(in->pad_state.js.rgbButtons[top.button - 1])) return true;
    return false;
  }
  if (byte_down(in->keys[sys::DIK_LCONTROL]) || byte_down(in->keys[sys::DIK_RCONTROL])) return true;
  if (pointer_captured() != 0) return false;
  for (std::uint8_t b : in->mouse.rgbButtons)
    if (byte_down(b)) return true;
  return false;
}

bool key_just_pressed(unsigned code, const DIApplication* in) {
  if (!in || code >= 256) return false;
  return detail_input_dispatch::byte_down(in->keys[code]) && !detail_input_dispatch::byte_down(in->previous_keys[code]);
}

}  // namespace varune
