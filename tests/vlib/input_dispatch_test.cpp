/*
 * Tests three input queries against a fake device: whether a widget captures the pointer, whether
 * the held key is down, and whether a key was pressed just now. Changes made on fake_input_t are
 * followed by step() before they are queried. The pointer owner and the held bindings are global,
 * so the tests reset them when done.
 */
#include "vlib/input_dispatch.h"

#include <gtest/gtest.h>

#include "sys/input.h"
#include "tests/support/fake_input.h"

namespace varune {
namespace VARUNE_TEST_NS {

using testsupport::fake_input_t;

TEST(PointerCaptured, FromTheOwnersFlags) {
  // Only the address of widget matters; it stands for an owner.
  const int widget = 0;
  const struct {
    pointer_owner_t owner;
    int captured;
  } cases[] = {
      {{nullptr, true, true}, 0}, {{&widget, false, false}, 0}, {{&widget, true, false}, 1},
      {{&widget, false, true}, 2}, {{&widget, true, true}, 3},
  };
  for (const auto& c : cases) {
    set_pointer_owner(c.owner);
    EXPECT_EQ(pointer_captured(), c.captured);
  }
  set_pointer_owner({});
}

TEST(HeldKeyDown, TopBindingElseCtrlOrAFreePointerButton) {
  fake_input_t input;
  EXPECT_FALSE(held_key_down());
  input.key(sys::DIK_RCONTROL, true);
  input.step();
  EXPECT_TRUE(held_key_down()) << "either Ctrl";
  input.key(sys::DIK_RCONTROL, false);
  input.mouse_button(0, true);
  input.step();
  EXPECT_TRUE(held_key_down()) << "pointer button, no owner";
  const int widget = 0;
  set_pointer_owner({&widget, false, false});
  EXPECT_TRUE(held_key_down()) << "an owner with no flags does not capture";
  set_pointer_owner({&widget, true, false});
  EXPECT_FALSE(held_key_down()) << "a widget owns the pointer";
  set_pointer_owner({});

  // With an entry, only its key or button counts.
  const held_binding_t lower{sys::DIK_A, 0};
  // The button value counts from 1, so 3 matches pad_button(2) below.
  const held_binding_t top{sys::DIK_X, 3};
  held_bindings().push_back(&lower);
  // The entry added last is the top one, and it alone is consulted.
  held_bindings().push_back(&top);
  input.key(sys::DIK_LCONTROL, true);
  input.key(sys::DIK_A, true);
  input.step();
  EXPECT_FALSE(held_key_down()) << "Ctrl, the pointer and a lower entry do not count";
  input.key(sys::DIK_X, true);
  input.step();
  EXPECT_TRUE(held_key_down());
  input.key(sys::DIK_X, false);
  input.pad_button(2, true);
  input.step();
  EXPECT_TRUE(held_key_down()) << "the entry's button (value 3)";
  // The list holds pointers to local bindings, so it is emptied before they go out of scope.
  held_bindings().clear();
  EXPECT_FALSE(held_key_down(nullptr));
}

TEST(KeyJustPressed, DownNowAndUpBefore) {
  fake_input_t input;
  const bool frames[3] = {true, true, false};
  std::vector<bool> got;
  for (bool d : frames) {
    input.key(sys::DIK_SPACE, d);
    input.step();
    got.push_back(key_just_pressed(sys::DIK_SPACE));
  }
  EXPECT_EQ(got, (std::vector<bool>{true, false, false}));
  // Key codes run from 0 to 255; 256 is out of range and reports not pressed.
  EXPECT_FALSE(key_just_pressed(256));
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune
