/*
 * Tests how polled keyboard, pad, wheel and pointer state becomes directions, repeats, notches and
 * cursor visibility. Tests fill the input record in, replace the clock, pointer and cursor calls
 * through the global environment, then call update_step on a cursor_t, which keeps its last
 * directions and counters between steps. The later tests put cursor_t objects under a
 * cursor_manager_t, which reads the pointer through the most recently registered live one and
 * hides or shows the cursor. Repeats need previous and current state, so the helpers save the old
 * state before writing the new.
 */
#include "vlib/input_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace VARUNE_TEST_NS {

using varune::input_info::cursor_manager_t;
using varune::input_info::diagonal_keys_t;
using varune::input_info::direction_keys_t;
using varune::input_info::environment;
using varune::input_info::environment_t;
using varune::input_info::fast_forward_keys_t;
using varune::input_info::input_inf_t;
using cursor_t = varune::input_info::input_inf_t::cursor_t;

// A polled input state with a pad on the usual range and a wheel, and a fake
// clock, pointer and cursor port.
class StepInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both are in the clock's unit: a held direction repeats after 0.25, then at intervals of
    // 0.05.
    in.repeat_delay = 0.25;
    in.repeat_interval = 0.05;
    in.axis_min = -1000;
    in.axis_max = 1000;
    in.wheel_step = 120;
    in.wheel_half_step = 60;
    in.wheel_rearm = 59;
    // The environment is global and its callbacks capture this fixture, so TearDown must put the
    // defaults back before the fixture is gone.
    environment_t& env = environment();
    env.clock = [this] { return now; };
    env.pointer = [this](int* x, int* y) {
      if (!pointer_known) return false;
      *x = px;
      *y = py;
      return true;
    };
    env.set_cursor_type = [this](int type) { cursor_types.push_back(type); };
    env.story_skip = [this] { return story_skip; };
    // Left, top, right and bottom of the drawing area, with right and bottom just outside it.
    env.drawing_rect[0] = 160;
    env.drawing_rect[1] = 0;
    env.drawing_rect[2] = 1120;
    env.drawing_rect[3] = 720;
  }
  void TearDown() override {
    environment() = varune::input_info::default_environment();
    // The binding lists hold pointers to objects local to a test, so they are emptied before the
    // next test starts.
    varune::input_info::direction_bindings().clear();
    varune::input_info::diagonal_bindings().clear();
    varune::input_info::fast_forward_bindings().clear();
  }

  // One poll's worth of key changes followed by a step.
  void Keys(std::initializer_list<int> down) {
    // The current keys are saved before they are cleared; in the other order a held key would look
    // newly pressed.
    std::memcpy(in.previous_keys, in.keys, 256);
    std::memset(in.keys, 0, 256);
    for (int k : down) in.keys[k] = 0x80;
  }
  // Sets the left stick only. Calling it twice with the same values makes a held stick, and
  // calling it with zeros first makes a new deflection.
  void Stick(int x, int y) {
    in.previous_pad_state = in.pad_state;
    in.pad_state.js.lX = x;
    in.pad_state.js.lY = y;
  }
  void Step() { cursor.update_step(&in); }

  DIApplication in;
  cursor_t cursor;
  double now = 100.0;
  bool pointer_known = true;
  int px = 500, py = 300;
  bool story_skip = false;
  std::vector<int> cursor_types;
};

TEST_F(StepInputTest, KeysGiveEightDirections) {
  const struct {
    std::vector<int> keys;
    // dir8 counts eighths of a turn clockwise from up: 0 up, 2 right, 4 down, 6 left. dir4 uses
    // the even values only. For diagonals, cursor keys give dir4 as up or down, while a numeric
    // pad key gives the next even value clockwise, so 1 becomes 2 and 5 becomes 6.
    int source, dir8, dir4;
  } cases[] = {
      {{205}, 1, 2, 2},             // right
      {{205, 200}, 1, 1, 0},        // right, then also up: up-right, dir4 up
      {{208, 203}, 1, 5, 4},        // down-left
      {{203, 200}, 1, 7, 0},
      {{203, 205}, -1, 7, 0},       // left and right cancel: none (last values kept)
      {{203, 205, 200}, 1, 0, 0},   // ... leaving only up
      {{200, 208, 205}, 1, 2, 2},   // up and down cancel
      {{73}, 1, 1, 2},              // numeric pad 9: up-right, dir4 right
      {{79}, 1, 5, 6},              // numeric pad 1
      {{72}, 1, 0, 0},
      {{81}, 1, 3, 4},
      {{73, 79}, -1, 3, 4},         // two numeric-pad keys: the group is ignored
      {{73, 205}, 1, 2, 2},         // a cursor key wins over the numeric pad
  };
  // The same cursor runs through the rows, and a row with source -1 expects the directions of the
  // row before it, so the rows cannot be reordered.
  for (const auto& c : cases) {
    std::memset(in.keys, 0, 256);
    for (int k : c.keys) in.keys[k] = 0x80;
    // With no previous keys each row is a new press, which is what fire 2 below stands for.
    std::memset(in.previous_keys, 0, 256);
    Step();
    EXPECT_EQ(cursor.digital.source, c.source) << c.keys[0];
    EXPECT_EQ(cursor.digital.dir8, c.dir8) << c.keys[0];
    EXPECT_EQ(cursor.digital.dir4, c.dir4) << c.keys[0];
    if (c.source == 1) {
      // The angle is in radians, clockwise from up: dir8 2 gives pi / 2.
      EXPECT_FLOAT_EQ(cursor.digital.angle, static_cast<float>(c.dir8 * std::numbers::pi / 4));
      EXPECT_EQ(cursor.digital.magnitude, 1.0f);
      EXPECT_EQ(cursor.digital.fire, 2);
    } else {
      EXPECT_EQ(cursor.digital.fire, 0);
      EXPECT_EQ(cursor.digital.magnitude, 0.0f);
    }
  }
}

TEST_F(StepInputTest, HeldDirectionRepeatsOnTheClock) {
  const struct {
    double t;
    bool down;
    // 2 is a new press, 1 a repeat, -1 held without a repeat, and 0 no direction.
    int fire;
  } steps[] = {
      {100.0, true, 2},    // pressed; next repeat at 100.25
      {100.1, true, -1},
      {100.25, true, -1},  // not yet past
      {100.26, true, 1},   // next at 100.31
      {100.3, true, -1},
      {100.32, true, 1},
      {100.4, false, 0},
      {100.5, true, 2},
  };
  for (const auto& s : steps) {
    now = s.t;
    if (s.down)
      Keys({200});
    else
      Keys({});
    Step();
    EXPECT_EQ(cursor.digital.fire, s.fire) << s.t;
  }
  // The release at 100.4 ended the old repeat, so the new press at 100.5 waits the full 0.25
  // again.
  EXPECT_DOUBLE_EQ(cursor.digital.next_repeat, 100.75);
}

TEST_F(StepInputTest, BindingsReplaceTheDefaultKeys) {
  // The fields are in the order left, up, right, down.
  const direction_keys_t wasd{0x1E, 0x11, 0x20, 0x1F};  // A W D S
  // The fields run clockwise from up-left: up-left, up-right, down-right, down-left.
  const diagonal_keys_t qezc{0x10, 0x12, 0x2E, 0x2C};   // Q E C Z
  varune::input_info::direction_bindings().push_back(&wasd);
  Keys({0x11, 0x20});
  Step();
  EXPECT_EQ(cursor.digital.dir8, 1);
  Keys({200});  // the cursor keys no longer count
  Step();
  EXPECT_EQ(cursor.digital.source, -1);
  // The two binding lists are independent: a direction binding replaces the cursor keys and leaves
  // the numeric pad alone.
  Keys({73});  // numeric pad 9 still counts without a diagonal binding
  Step();
  EXPECT_EQ(cursor.digital.dir8, 1);
  varune::input_info::diagonal_bindings().push_back(&qezc);
  Keys({0x2C});
  Step();
  EXPECT_EQ(cursor.digital.dir8, 5);
  EXPECT_EQ(cursor.digital.dir4, 6);
  Keys({73});  // replaced by E
  Step();
  EXPECT_EQ(cursor.digital.source, -1);
}

TEST_F(StepInputTest, StickSectorsAreOffsetBy23And46Degrees) {
  const struct {
    int x, y;  // DirectInput axes: up is negative
    int source, dir8, dir4;
  } cases[] = {
      {0, -1000, 2, 0, 0},
      {375, -927, 2, 1, 0},    // 22.0 degrees: already up-right
      {373, -928, 2, 0, 0},    // 21.9 degrees: still up
      {693, -720, 2, 1, 0},    // 43.9 degrees
      {718, -696, 2, 1, 2},    // 45.9 degrees: dir4 turns right
      {1000, 0, 2, 2, 2},
      {-1000, 0, 2, 6, 6},
      {-375, -927, 2, 0, 0},   // 338 degrees: sector 0 starts at 337
      {-400, -900, 2, 7, 0},   // 336 degrees
      {0, 1000, 2, 4, 4},
      {300, -250, -1, 4, 4},   // inside the dead zone: none, last values kept
  };
  for (const auto& c : cases) {
    // Centring first makes each row a new deflection; otherwise the stick would count as held from
    // the row before and fire would not be 2.
    Stick(0, 0);
    Stick(c.x, c.y);
    Step();
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(cursor.pad.source, c.source);
    EXPECT_EQ(cursor.pad.dir8, c.dir8);
    EXPECT_EQ(cursor.pad.dir4, c.dir4);
    if (c.source == 2) {
      EXPECT_EQ(cursor.pad.fire, 2);
      // Angles on the left side must also be in the range from 0 up to a full turn, not negative.
      EXPECT_GE(cursor.pad.angle, 0.0f);
      EXPECT_LT(cursor.pad.angle, static_cast<float>(2 * std::numbers::pi));
    }
  }
  // Held past the threshold: repeats like a key.
  Stick(1000, 0);
  Step();
  EXPECT_EQ(cursor.pad.fire, 2);
  // The second identical call makes previous and current state equal, so the stick is now held and
  // waits for the clock.
  Stick(1000, 0);
  Step();
  EXPECT_EQ(cursor.pad.fire, -1);
  // 0.3 is past the repeat delay of 0.25.
  now += 0.3;
  Stick(1000, 0);
  Step();
  EXPECT_EQ(cursor.pad.fire, 1);
}

TEST_F(StepInputTest, PadWithoutARangeGivesNoDirection) {
  // With equal ends there is no span to measure the deflection against, so the stick is ignored
  // however far it moves.
  in.axis_min = in.axis_max = 0;
  Stick(700, -700);
  Step();
  EXPECT_EQ(cursor.pad.source, -1);
  EXPECT_EQ(cursor.combined.source, -1);
}

TEST_F(StepInputTest, CombinedKeepsToTheSourceItUsedLast) {
  Stick(0, -1000);  // pad up
  Keys({205});      // key right
  Step();
  EXPECT_EQ(cursor.combined.source, 2);  // nothing before: the pad first
  EXPECT_EQ(cursor.combined.dir8, 0);
  // Centring the pad while the key stays held hands the combined direction to the keys, and they
  // keep it when the pad comes back, until they are released.
  Stick(0, 0);
  Keys({205});
  Step();
  EXPECT_EQ(cursor.combined.source, 1);
  EXPECT_EQ(cursor.combined.dir8, 2);
  Stick(0, -1000);
  Keys({205});
  Step();
  EXPECT_EQ(cursor.combined.source, 1);  // keys used last: keys first
  Keys({});
  Step();
  EXPECT_EQ(cursor.combined.source, 2);
}

TEST_F(StepInputTest, RightStickAndTriggersOfAnXInputPad) {
  in.xinput = std::make_unique<DIXInputRecord>();
  *in.xinput = {};
  in.xinput->current.gamepad.sThumbRX = 32767;
  in.xinput->current.gamepad.bLeftTrigger = 255;
  Step();
  EXPECT_EQ(cursor.stick.source, 2);
  EXPECT_EQ(cursor.stick.dir8, 2);
  EXPECT_EQ(cursor.stick.fire, 2);
  // The axis is left minus right over 255: 255 alone gives 1, and 20 against 30 below gives -10 /
  // 255.
  EXPECT_FLOAT_EQ(cursor.trigger_axis, 1.0f);
  EXPECT_EQ(cursor.trigger_state, 2);
  // Copying current to previous turns the deflected right stick into a held one, so its fire drops
  // from 2 to -1 while the clock stands still.
  in.xinput->previous = in.xinput->current;
  in.xinput->current.gamepad.bLeftTrigger = 20;
  in.xinput->current.gamepad.bRightTrigger = 30;
  Step();
  EXPECT_FLOAT_EQ(cursor.trigger_axis, -10 / 255.0f);
  EXPECT_EQ(cursor.trigger_state, -1);
  EXPECT_EQ(cursor.stick.fire, -1);
  in.xinput.reset();
  Step();
  EXPECT_EQ(cursor.stick.source, -1);
  // Without the XInput record the stick direction is cleared to -1, unlike the keys and the left
  // stick, which keep their last direction.
  EXPECT_EQ(cursor.stick.dir8, -1);
  EXPECT_TRUE(std::isnan(cursor.stick.angle));
  EXPECT_EQ(cursor.trigger_axis, 0.0f);
}

TEST_F(StepInputTest, WheelDeltasBecomeNotches) {
  const struct {
    int delta;
    // An upward notch leaves the rest at -59 and a downward one at 59, so a full step of 120 the
    // same way reaches 61 and passes the half step of 60. From -59, four deltas of 30 give -29, 1,
    // 31 and then a notch. Even the delta of 240 moves the count by one.
    int notches, rest;
  } steps[] = {
      {120, 1, -59},  {120, 2, -59}, {0, 2, -59},    {30, 2, -29},  {30, 2, 1},
      {30, 2, 31},    {30, 3, -59},  {-120, 2, 59},  {-120, 1, 59}, {240, 2, -59},
  };
  for (const auto& s : steps) {
    in.mouse.lZ = s.delta;
    Step();
    EXPECT_EQ(cursor.wheel_notches, s.notches) << s.delta;
    EXPECT_EQ(cursor.wheel_rest, s.rest) << s.delta;
  }
  // The total sums the raw deltas, whatever happened to the notches.
  EXPECT_EQ(cursor.wheel_total, 120 + 120 + 4 * 30 - 240 + 240);

  cursor_t fresh;
  in.mouse.lZ = -120;
  fresh.update_step(&in);
  EXPECT_EQ(fresh.wheel_notches, -1);  // armed at +59 for a downward first move
  // The delta is still -120, so the unchanged count shows that the wheel is ignored when disabled
  // and, further down, when the step size is 0.
  environment().wheel_enable = 0;
  fresh.update_step(&in);
  EXPECT_EQ(fresh.wheel_notches, -1);
  environment().wheel_enable = 1;
  in.wheel_step = 0;
  fresh.update_step(&in);
  EXPECT_EQ(fresh.wheel_notches, -1);
}

TEST_F(StepInputTest, CountersSkipZero) {
  // Adding one to -1 would give 0, so both counters go on to 1.
  cursor.step_counter = -1;
  cursor.version = -1;
  Step();
  EXPECT_EQ(cursor.step_counter, 1);
  EXPECT_EQ(cursor.version, 1);
  // Past the largest int the version wraps to a negative number, so versions should be compared
  // for equality and not for order.
  cursor.version = 0x7fffffff;
  Step();
  EXPECT_LT(cursor.version, 0);
}

TEST_F(StepInputTest, WithoutInputDevicesEverythingIsNone) {
  // A real direction is set first, so the -1 values after the null step show a reset and not the
  // initial state.
  Keys({200});
  Step();
  ASSERT_EQ(cursor.combined.source, 1);
  cursor.update_step(nullptr);
  EXPECT_EQ(cursor.digital.source, -1);
  EXPECT_EQ(cursor.pad.source, -1);
  EXPECT_EQ(cursor.combined.source, -1);
  EXPECT_FALSE(varune::input_info::fast_forward_held(nullptr));
  EXPECT_EQ(varune::input_info::pad_triggers(nullptr), 0);
}

TEST_F(StepInputTest, FastForwardAndSkip) {
  using varune::input_info::fast_forward_held;
  using varune::input_info::skip_requested;
  const struct {
    std::vector<int> keys;
    int pad_button;  // 1-based, 0 none
    std::uint32_t triggers;
    bool fast;
  } defaults[] = {
      {{}, 0, 0, false},
      {{29}, 0, 0, true},
      {{157}, 0, 0, true},
      {{42}, 0, 0, false},
      {{}, 2, 0, true},
      {{}, 2, kXInputLeftTriggerFlag, false},  // with a trigger held, button 2 is something else
      {{29}, 2, kXInputRightTriggerFlag, true},
      {{}, 3, 0, false},
  };
  // The record must exist before the loop, because each row writes its trigger flags into it.
  in.xinput = std::make_unique<DIXInputRecord>();
  *in.xinput = {};
  for (const auto& c : defaults) {
    std::memset(in.keys, 0, 256);
    for (int k : c.keys) in.keys[k] = 0x80;
    std::memset(in.pad_state.js.rgbButtons, 0, 128);
    if (c.pad_button) in.pad_state.js.rgbButtons[c.pad_button - 1] = 0x80;
    in.xinput->current.flags = c.triggers;
    EXPECT_EQ(fast_forward_held(&in), c.fast) << c.pad_button << " " << c.triggers;
    // While the story skip callback returns false, a skip is requested exactly when fast forward
    // is held.
    EXPECT_EQ(skip_requested(&in), c.fast);
  }
  // The left trigger contributes 1 and the right 2.
  in.xinput->current.flags = kXInputLeftTriggerFlag | kXInputRightTriggerFlag;
  EXPECT_EQ(varune::input_info::pad_triggers(&in), 3);
  in.xinput->current.flags = kXInputRightTriggerFlag;
  EXPECT_EQ(varune::input_info::pad_triggers(&in), 2);

  // The binding names a key code and a button counted from 1, and replaces both defaults.
  const fast_forward_keys_t shift_or_button3{42, 3};
  varune::input_info::fast_forward_bindings().push_back(&shift_or_button3);
  in.xinput->current.flags = 0;
  std::memset(in.keys, 0, 256);
  std::memset(in.pad_state.js.rgbButtons, 0, 128);
  in.keys[29] = 0x80;
  EXPECT_FALSE(fast_forward_held(&in));  // Ctrl is not the bound key
  in.keys[54] = 0x80;
  EXPECT_TRUE(fast_forward_held(&in));  // the right-hand twin of left Shift
  in.keys[54] = 0;
  in.pad_state.js.rgbButtons[2] = 0x80;
  EXPECT_TRUE(fast_forward_held(&in));
  // A held trigger blocks the bound button just as it blocks the default one.
  in.xinput->current.flags = kXInputLeftTriggerFlag;
  EXPECT_FALSE(fast_forward_held(&in));

  // With keys and buttons cleared, only the story skip callback can cause the next result.
  std::memset(in.keys, 0, 256);
  std::memset(in.pad_state.js.rgbButtons, 0, 128);
  EXPECT_FALSE(skip_requested(&in));
  story_skip = true;
  EXPECT_TRUE(skip_requested(&in));
}

TEST(ModifierKeyTwin, PairsTheSidesOfTheKeyboard) {
  const int pairs[][2] = {{29, 157}, {42, 54}, {56, 184}, {219, 220}};
  for (const auto& p : pairs) {
    EXPECT_EQ(varune::input_info::modifier_key_twin(p[0]), p[1]);
    EXPECT_EQ(varune::input_info::modifier_key_twin(p[1]), p[0]);
  }
  // A key without a twin gives 0, and so does 0 itself.
  EXPECT_EQ(varune::input_info::modifier_key_twin(30), 0);
  EXPECT_EQ(varune::input_info::modifier_key_twin(0), 0);
}

// ---------------------------------------------------------------------------

TEST_F(StepInputTest, PointerIsRefreshedOnlyWhenItMoves) {
  cursor.update();
  // Positions are pixel centres, so pixel 500 is reported as 500.5.
  EXPECT_EQ(cursor.position.x, 500.5f);
  EXPECT_EQ(cursor.position.y, 300.5f);
  EXPECT_TRUE(cursor.inside);
  EXPECT_EQ(cursor.position_version, 2);
  cursor.update();
  EXPECT_EQ(cursor.position_version, 2);
  const struct {
    int x, y;
    bool inside;
  } cases[] = {{160, 0, true}, {159, 0, false}, {1119, 719, true}, {1120, 10, false}, {600, 720, false}};
  for (const auto& c : cases) {
    px = c.x;
    py = c.y;
    cursor.update();
    EXPECT_EQ(cursor.inside, c.inside) << c.x << "," << c.y;
  }
  // Each of the five moves raised the version from 2 by one, including the moves that ended
  // outside the rectangle.
  EXPECT_EQ(cursor.position_version, 7);
  pointer_known = false;
  // When the pointer cannot be read, the last record and its version stay as they were.
  cursor.update();
  EXPECT_EQ(cursor.position_version, 7);
}

TEST_F(StepInputTest, ManagerFollowsTheLastLiveCore) {
  cursor_manager_t manager;
  auto a = std::make_shared<cursor_t>();
  auto b = std::make_shared<cursor_t>();
  // The result tells whether the core was already registered; registering it again moves it and
  // adds no second entry.
  EXPECT_FALSE(manager.register_core(a));
  EXPECT_FALSE(manager.register_core(b));
  EXPECT_TRUE(manager.register_core(a));  // moved to the back
  ASSERT_EQ(manager.cores.size(), 2u);
  EXPECT_EQ(manager.cores.back().lock(), a);

  auto p = manager.current_position();
  EXPECT_EQ(p.x, 500.5f);
  EXPECT_TRUE(p.inside);
  // The manager marks the record as read for this version and reuses it until a step changes the
  // version.
  EXPECT_EQ(a->seen_version, a->version);
  px = 10;  // moved, but the record refreshes once per step
  EXPECT_EQ(manager.current_position().x, 500.5f);
  a->update_step(nullptr);
  EXPECT_EQ(manager.current_position().x, 10.5f);
  EXPECT_FALSE(manager.current_position().inside);

  // The manager holds weak references, so this destroys the core; the next query drops the dead
  // entry and falls back to b.
  a.reset();
  px = 700;
  EXPECT_EQ(manager.current_position().x, 700.5f);  // b's record
  EXPECT_EQ(manager.cores.size(), 1u);
  b.reset();
  px = 701;
  p = manager.current_position();  // no core: read directly
  EXPECT_EQ(p.x, 701.5f);
  EXPECT_TRUE(p.inside);
  EXPECT_TRUE(manager.cores.empty());
}

TEST_F(StepInputTest, StillPointerIsHiddenAndMovementShowsIt) {
  cursor_manager_t manager;
  auto core = std::make_shared<cursor_t>();
  manager.register_core(core);
  // With no request alive, this stores the current pointer position, from which later movement is
  // measured.
  manager.refresh();
  auto token = manager.request_hide(0);  // keyboard control asks for the pointer to go
  EXPECT_FALSE(manager.pending);

  auto step = [&] {
    // The core must step first: without a new version the manager would go on using the pointer
    // position from the step before.
    core->update_step(nullptr);
    manager.step(true, true);
  };
  step();
  // Hiding makes two calls, 4 and then 0, while showing makes one call with 1. The list only
  // grows, so an unchanged list means the step made no call.
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0}));
  px += 3;  // less than 4 pixels
  step();
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0}));
  px += 4;  // now 7 pixels away
  step();
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0, 1}));
  EXPECT_TRUE(manager.pending);
  step();  // stays shown while pending
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0, 1}));

  // Keys used again: a new request hides the pointer where it now stands.
  manager.refresh();
  token = manager.request_hide(0);
  step();
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0, 1, 4, 0}));
  // Outside the logical screen the pointer stays hidden however it moves.
  px = 50;
  // The pointer went from 507 to 50, far more than 4 pixels, but 50 lies left of the drawing
  // area's edge at 160.
  step();
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0, 1, 4, 0}));
}

TEST_F(StepInputTest, PausedOrLowerScenesShowThePointer) {
  cursor_manager_t manager;
  // The first argument says whether the scene is on top, the second whether it is running. A still
  // pointer is hidden here without any request.
  manager.step(true, true);
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0}));
  manager.step(false, true);  // not the top scene: ignored
  manager.step(false, false);
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0}));
  px += 100;
  manager.step(true, false);
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0, 1}));
  EXPECT_FALSE(manager.pending);
  // The new position, 600.5, is stored as the one to measure from, so this move will not count
  // again later.
  EXPECT_EQ(manager.requests->x, px + 0.5f);  // kept up to date while not running
  manager.step(true, false);
  EXPECT_EQ(cursor_types, (std::vector<int>{4, 0, 1}));
}

TEST_F(StepInputTest, ExpiredHideRequestsAreDropped) {
  cursor_manager_t manager;
  // The returned token keeps the request alive, so it has to be held for as long as the pointer
  // should stay hidden.
  auto token = manager.request_hide(3);
  EXPECT_TRUE(manager.pending);
  ASSERT_TRUE(manager.requests);
  // NaN marks that no position has been stored yet.
  EXPECT_TRUE(std::isnan(manager.requests->x));
  manager.request_hide(5);  // dropped at once by the caller
  // The dropped request is still listed, since expired tokens are removed by refresh() and not at
  // the moment they die.
  EXPECT_EQ(manager.requests->tokens.size(), 2u);
  manager.refresh();
  EXPECT_FALSE(manager.pending);
  EXPECT_EQ(manager.requests->tokens.size(), 1u);
  EXPECT_TRUE(std::isnan(manager.requests->x));  // a request remains: nothing stored
  token.reset();
  // With the last token gone the list becomes empty, and only then does refresh() store the
  // pointer position.
  manager.refresh();
  EXPECT_TRUE(manager.requests->tokens.empty());
  EXPECT_EQ(manager.requests->x, 500.5f);
}

}  // namespace
