/*
 * Tests held and freshly pressed keys against the polled input state, and keeps the process-wide
 * pointer owner, held-binding stack, key-table registries and pending click. The held test
 * consults the stack first, then the pointer owner. A fired direction is stored as a click and
 * stays until consumed or replaced by a later one.
 */
#include "vlib/input_dispatch.h"

#include <algorithm>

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

// The stack stores plain pointers, so a binding must outlive its stay here.
std::vector<const held_binding_t*>& held_bindings() {
  static std::vector<const held_binding_t*> stack;
  return stack;
}

bool held_key_down(const DIApplication* in) {
  using detail_input_dispatch::byte_down;
  if (!in) return false;
  const std::vector<const held_binding_t*>& stack = held_bindings();
  // A non-null top entry decides alone: even with both values 0 it hides Ctrl and the mouse. A
  // null top falls through to them.
  if (!stack.empty() && stack.back()) {
    const held_binding_t& top = *stack.back();
    if (top.key > 0 && top.key < 256 && byte_down(in->keys[top.key])) return true;
    // Pad values are one-based: 1 reads rgbButtons[0], 128 reads rgbButtons[127].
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

std::int32_t key_table_registry_t::insert(const void* table) {
  // Numbering follows the last entry, so a number can return: from 1, 2, 3, removing 3 gives 3
  // again, while removing 2 gives 4.
  const std::int32_t number = entries_.empty() ? 1 : entries_.back().first + 1;
  entries_.emplace_back(number, table);
  return number;
}

bool key_table_registry_t::remove(std::int32_t number) {
  // The search relies on ascending numbers, which insert keeps by appending last + 1.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), number,
                             [](const std::pair<std::int32_t, const void*>& e, std::int32_t n) { return e.first < n; });
  if (it == entries_.end() || it->first != number) return false;
  entries_.erase(it);
  return true;
}

key_table_registry_t& key_table_registry(int which) {
  static key_table_registry_t registries[3];
  // Out-of-range indices are clamped: -1 gives registry 0, 7 gives registry 2.
  return registries[which < 0 ? 0 : which > 2 ? 2 : which];
}

std::optional<click_record_t> pointer_manager_t::consume_click() {
  std::optional<click_record_t> click = pending_click;
  pending_click.reset();
  return click;
}

void pointer_manager_t::take_direction(const input_info::input_inf_t& direction) {
  // A rejected direction leaves an earlier pending click in place.
  if (direction.fire <= 0 || direction.dir8 < 0 || direction.dir8 > 7) return;
  pending_click = click_record_t{direction.dir8, direction.fire == 2 ? 2 : 1, 0.0, 1.0f};
}

bool pointer_manager_t::prune_holds() {
  std::erase_if(holds, [](const std::weak_ptr<const void>& h) { return h.expired(); });
  return !holds.empty();
}

std::shared_ptr<pointer_manager_t::mark_t> pointer_manager_t::make_pointer_mark(std::int32_t kind) {
  auto mark = std::make_shared<mark_t>();
  mark->kind = kind;
  return mark;
}

std::int32_t click_repeat_setting = 0;

pointer_manager_t& pointer_manager() {
  static pointer_manager_t manager;
  return manager;
}

}  // namespace varune
