/*
 * Follows key and pad bindings frame by frame, from raw device state to the press results of the
 * records. A test sets keys or buttons, calls step() and then queries, so an edge is measured
 * against the previous step. By default actions 3 and 7 share SPACE and a pad button through
 * overlap links, and both records read and change the same link state (0 idle, 1 held, 2 claimed),
 * which decides whether a release fires. The battle half checks raw edges, modifier twins and pad
 * value ranges, then words matched against the global typed text and the step to the next larger
 * double.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "battle/main/keycfg.h"
#include "platform/shell_settings.h"
#include "sys/input.h"
#include "tests/support/fake_input.h"
#include "vlib/input_dispatch.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

using testsupport::fake_input_t;

// SPACE (or the pad's X button) over four frames: up, down, held, up.
constexpr bool kFrames[4] = {false, true, true, false};

// What happens in frame 2, the second held frame, before or during the test of action 7. Frame 2
// comes after the down edge and before the release, so an interference there decides whether frame
// 3 still fires.
enum class extra_t { none, started_on_f2, settle_on_f2, down_disabled_on_f2, forced_on_f2 };

// Runs the four frames on the defaults, testing action 7 with
// binding_pressed every frame, and answers its results.
std::vector<press_t> run_shared(fake_input_t& input, bool pad, extra_t extra,
                                input_enable_t enable = input_enable_t(true, true)) {
  // One record set lives through all four frames, because the link state must carry over from one
  // frame to the next.
  KEYCFG c = default_key_config();
  std::vector<press_t> got;
  for (int f = 0; f < 4; ++f) {
    if (pad) input.pad_button(input.mode() == fake_input_t::mode_t::devices ? SDL_CONTROLLER_BUTTON_X : 2, kFrames[f]);
    else input.key(sys::DIK_SPACE, kFrames[f]);
    // The step makes the state set above the current frame; the queries below compare it with the
    // frame before.
    input.step();
    if (f == 2) {
      // The claim goes through action 3 while action 7 is the one tested later, which shows that
      // the two records share one link.
      if (extra == extra_t::started_on_f2) {
        EXPECT_FALSE(c.action3.binding_started(enable));
      }
      if (extra == extra_t::settle_on_f2) {
        EXPECT_FALSE(c.settle_all_bindings(true));
      }
      // A held test with both devices disabled answers false and also claims the link of a held
      // key, so the later release gives action 7 nothing.
      if (extra == extra_t::down_disabled_on_f2) {
        EXPECT_FALSE(c.action3.binding_down(pad ? kDevicePad : kDeviceKeyboard, input_enable_t(false, false)));
      }
    }
    got.push_back(c.action7.binding_pressed(enable, extra == extra_t::forced_on_f2 && f == 2));
    if (extra == extra_t::forced_on_f2 && f == 2) {
      // Read through action 3 although action 7 was forced. Forcing idles the keyboard and the pad
      // link together, whichever device this run holds down.
      EXPECT_EQ(c.action3.key_overlaps[0]->state, 0);
      EXPECT_EQ(c.action3.pad_overlaps[0]->state, 0);
    }
  }
  return got;
}

// A shared key fires on its release, not on its down edge, so that the other record can still
// claim it while it is held. Frames 0 to 2 give nothing and frame 3 sets both fields.
const std::vector<press_t> kFiresOnRelease{{false, false}, {false, false}, {false, false}, {true, true}};
// Four value-initialised results, one for each frame: no press at all.
const std::vector<press_t> kNothing(4);

TEST(SharedKeys, ArbitrationOnTheKeyboardAndThePad) {
  const struct {
    const char* name;
    extra_t extra;
    std::vector<press_t> expected;
  } cases[] = {
      {"the release fires once", extra_t::none, kFiresOnRelease},
      {"started by the other record while held", extra_t::started_on_f2, kNothing},
      {"settled with input allowed while held", extra_t::settle_on_f2, kNothing},
      {"held test with the device disabled", extra_t::down_disabled_on_f2, kNothing},
      {"forced", extra_t::forced_on_f2, {{false, false}, {false, false}, {true, false}, {false, false}}},
  };
  for (bool pad : {false, true}) {
    for (const auto& c : cases) {
      // A new fake for each run, so that no key or button is still held from the case before.
      fake_input_t input;
      EXPECT_EQ(run_shared(input, pad, c.extra), c.expected) << c.name << (pad ? " (pad)" : " (keyboard)");
    }
  }
}

TEST(SharedKeys, DeviceEdgeAndLinkStatesWhileHeld) {
  fake_input_t input;
  KEYCFG c = default_key_config();
  const input_enable_t on(true, true);
  // The link after each press test: idle, held, held, and idle again once the release in frame 3
  // has been used.
  const std::uint16_t states[4] = {0, 1, 1, 0};
  for (int f = 0; f < 4; ++f) {
    input.key(sys::DIK_SPACE, kFrames[f]);
    input.step();
    const press_t edge = c.action3.binding_device_edge(kDeviceKeyboard, true);
    // With the device enabled the second field is set even on the idle frame 0, while the first
    // waits for the release. With the device disabled both stay false.
    EXPECT_EQ(edge, (press_t{f == 3, true})) << f;
    EXPECT_EQ(c.action3.binding_device_edge(kDeviceKeyboard, false), press_t{}) << f;
    const press_t r = c.action3.binding_pressed(on);
    EXPECT_EQ(r, (press_t{f == 3, f == 3})) << f;
    EXPECT_EQ(c.action7.key_overlaps[0]->state, states[f]) << "the other record sees the same link, frame " << f;
  }
  // Forced fires on an idle frame too, and leaves the links idle.
  c.action7.key_overlaps[0]->state = 2;
  // The two links start from different states, 2 and 1, to show that forcing resets a claimed link
  // as well as a held one.
  c.action7.pad_overlaps[0]->state = 1;
  // Forcing overrides the disabled devices and sets the first field only; no release took place,
  // so the second stays false.
  EXPECT_EQ(c.action7.binding_pressed(input_enable_t(false, false), true), (press_t{true, false}));
  EXPECT_EQ(c.action3.key_overlaps[0]->state, 0);
  EXPECT_EQ(c.action3.pad_overlaps[0]->state, 0);
}

// Action 2 shares no key, so there is nothing to arbitrate: it fires in frame 1 as the key goes
// down, not again in frame 2 while held, and not on the release in frame 3.
TEST(SharedKeys, RecordWithoutLinksFiresOnTheDownEdgeOnly) {
  fake_input_t input;
  KEYCFG c = default_key_config();
  const bool frames[5] = {false, true, true, false, false};
  std::vector<bool> fired, pad_fired;
  for (bool down : frames) {
    input.key(sys::DIK_RETURN, down);
    input.pad_button(0, down);
    input.step();
    // Key and button go down together, and each call enables a single device, so the two result
    // lists prove the devices separately.
    fired.push_back(c.action2.binding_pressed(input_enable_t(true, false)).fired);
    pad_fired.push_back(c.action2.binding_pressed(input_enable_t(false, true)).fired);
  }
  EXPECT_EQ(fired, (std::vector<bool>{false, true, false, false, false}));
  EXPECT_EQ(pad_fired, (std::vector<bool>{false, true, false, false, false}));
}

TEST(SharedKeys, HoldTrackingAndSettling) {
  fake_input_t input;
  KEYCFG c = default_key_config();
  auto& link = *c.action3.key_overlaps[0];
  input.key(sys::DIK_SPACE, true);
  input.step();
  // The second argument enables the device and the third clears: a held key moves the link to 1,
  // while a disabled device or a clear puts it back to 0.
  c.action3.binding_track_holds(kDeviceKeyboard, true, false);
  EXPECT_EQ(link.state, 1);
  c.action3.binding_track_holds(kDeviceKeyboard, false, false);
  EXPECT_EQ(link.state, 0) << "disabled device";
  c.action3.binding_track_holds(kDeviceKeyboard, true, false);
  c.action3.binding_track_holds(kDeviceKeyboard, true, true);
  EXPECT_EQ(link.state, 0) << "clear";
  c.action3.binding_settle(kDeviceKeyboard, input_enable_t(false, false));
  EXPECT_EQ(link.state, 0) << "settling a disabled device idles";
  // Settling an enabled device claims the key that is held at that moment, taking the link from 0
  // to 2.
  c.action3.binding_settle(kDeviceKeyboard, input_enable_t(true, false));
  EXPECT_EQ(link.state, 2);
  c.action3.binding_settle(kDeviceKeyboard, input_enable_t(false, false));
  EXPECT_EQ(link.state, 2) << "claimed stays";
  // The held test reads the device and not the link, so it answers true even though the link is
  // claimed.
  EXPECT_TRUE(c.action3.binding_down(kDeviceBoth, input_enable_t(true, false)));
  c.action3.set_overlap_states(kDeviceBoth, 1);
  EXPECT_TRUE(c.action3.binding_down(kDeviceKeyboard, input_enable_t(true, false)));
  EXPECT_EQ(link.state, 1) << "a held test that holds keeps the link";
  // A refused held test claims the links of what is physically down: SPACE goes from 1 to 2, while
  // the pad link stays at 1.
  EXPECT_FALSE(c.action3.binding_down_any(input_enable_t(false, false)));
  EXPECT_EQ(link.state, 2);
  EXPECT_EQ(c.action3.pad_overlaps[0]->state, 1) << "the pad button is up";
  input.key(sys::DIK_SPACE, false);
  input.step();
  EXPECT_EQ(c.action7.binding_pressed(input_enable_t(true, true)), press_t{});
  EXPECT_EQ(link.state, 0) << "claimed goes back to idle once the key is up";
}

TEST(SharedKeys, ThroughTheRealInputLayer) {
  const struct {
    const char* name;
    extra_t extra;
    std::vector<press_t> expected;
  } cases[] = {
      {"release", extra_t::none, kFiresOnRelease},
      {"started", extra_t::started_on_f2, kNothing},
      {"settled", extra_t::settle_on_f2, kNothing},
  };
  for (bool pad : {false, true}) {
    for (const auto& c : cases) {
      fake_input_t input(fake_input_t::mode_t::devices, true);
      ASSERT_NE(input.app().xinput, nullptr);
      EXPECT_EQ(run_shared(input, pad, c.extra), c.expected) << c.name << (pad ? " (pad)" : " (keyboard)");
    }
  }
  // While a widget owns the pointer, input_enable_t(true) listens to the keyboard only.
  const int owner = 0;
  // The capture is global state. It has to be set before input_enable_t is built below, because
  // that object holds its keyboard and pad flags from then on.
  set_pointer_owner({&owner, true, false});
  EXPECT_EQ(pointer_captured(), 1);
  const input_enable_t allowed(true);
  EXPECT_TRUE(allowed.keyboard);
  EXPECT_FALSE(allowed.pad);
  {
    fake_input_t input(fake_input_t::mode_t::devices, true);
    EXPECT_EQ(run_shared(input, true, extra_t::none, allowed), kNothing);
  }
  {
    fake_input_t input(fake_input_t::mode_t::devices, true);
    EXPECT_EQ(run_shared(input, false, extra_t::none, allowed), kFiresOnRelease);
  }
  // The owner is a local variable, so its address must not stay registered after this test; a
  // capture left behind would also keep the pad disabled for later tests.
  set_pointer_owner({});
  EXPECT_TRUE(input_enable_t(true).pad);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data

namespace varune::battle {
namespace VARUNE_TEST_NS {

using data::KEYCFG;
using testsupport::fake_input_t;

TEST(RawInput, EdgesOfAKeyHeldTwoFrames) {
  fake_input_t input;
  KEYCFG::overlapable_t z;
  z.key = sys::DIK_Z;
  // Down in frames 0 and 1. The press edge falls in frame 0 and the release edge in frame 2, the
  // first frame with the key up.
  const bool frames[4] = {true, true, false, false};
  std::vector<bool> pressed, released, down, record_pressed;
  for (bool d : frames) {
    input.key(sys::DIK_Z, d);
    input.step();
    pressed.push_back(key_just_pressed(sys::DIK_Z));
    record_pressed.push_back(record_key_pressed(z));
    released.push_back(key_released(sys::DIK_Z));
    down.push_back(record_key_down(z));
  }
  EXPECT_EQ(pressed, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(record_pressed, pressed);
  EXPECT_EQ(released, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(down, (std::vector<bool>{true, true, false, false}));
  // Codes past the 256 keys answer false.
  EXPECT_FALSE(key_released(256));
  EXPECT_FALSE(key_just_pressed(300));

  input.mouse_button(1, true);
  input.step();
  EXPECT_FALSE(mouse_button_released(1));
  input.mouse_button(1, false);
  input.step();
  EXPECT_TRUE(mouse_button_released(1));
  EXPECT_FALSE(mouse_button_released(0));
  EXPECT_FALSE(mouse_button_released(8));
}

TEST(RawInput, ModifierTwinsCountAsTheBoundKey) {
  fake_input_t input;
  input.key(sys::DIK_LSHIFT, true);
  input.step();
  EXPECT_TRUE(code_down(data::kDeviceKeyboard, sys::DIK_RSHIFT));
  EXPECT_TRUE(code_down(data::kDeviceKeyboard, sys::DIK_LSHIFT));
  EXPECT_FALSE(code_down(data::kDeviceKeyboard, 0));
  // The low byte of 0x12A is 0x2A, the code of the Left Shift held here, so a code cut down to one
  // byte would wrongly answer true.
  EXPECT_FALSE(code_down(data::kDeviceKeyboard, 0x12A));
  EXPECT_FALSE(code_down(3, sys::DIK_LSHIFT));
  // Left Shift must be up before the next part; as a twin it would keep the bound key down and
  // hide the edges of Right Shift.
  input.key(sys::DIK_LSHIFT, false);
  input.step();

  // Action 5 (Left Shift) shares its key with action 8: Right Shift alone
  // is down, pressed and released for both.
  KEYCFG c = data::default_key_config();
  c.action8.key = sys::DIK_LSHIFT;
  // The links are built from the keys, so a changed key needs a rebuild. Without it action 8 would
  // have no link to action 5 and would not wait for the release.
  data::rebuild_key_overlaps(c);
  const data::input_enable_t on(true, false);
  const bool frames[3] = {true, true, false};
  std::vector<bool> down, pressed;
  std::vector<data::press_t> shared;
  for (bool d : frames) {
    input.key(sys::DIK_RSHIFT, d);
    input.step();
    down.push_back(record_key_down(c.action5));
    pressed.push_back(record_key_pressed(c.action5));
    shared.push_back(c.action8.binding_pressed(on));
  }
  EXPECT_EQ(down, (std::vector<bool>{true, true, false}));
  // The raw record test ignores sharing and reports the down edge in frame 0, while the arbitrated
  // action 8 below waits for frame 2.
  EXPECT_EQ(pressed, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(shared, (std::vector<data::press_t>{{false, false}, {false, false}, {true, true}}));
  EXPECT_TRUE(record_code_pressed(c.action5, data::kDeviceKeyboard) == false);
}

TEST(RawInput, PadValuesOutsideTheButtonsAreNeverDown) {
  fake_input_t input;
  // Every button is down, so a false answer below can only come from the value itself.
  for (int b = 0; b < 128; ++b) input.pad_button(b, true);
  input.step();
  EXPECT_FALSE(code_down(data::kDevicePad, 0));
  EXPECT_FALSE(code_down(data::kDevicePad, -5));
  // Pad values are stored one higher than the button they name, which leaves 0 for no button:
  // value 1 is button 0 and value 128 is button 127.
  EXPECT_TRUE(code_down(data::kDevicePad, 1));
  EXPECT_TRUE(code_down(data::kDevicePad, 128)) << "button 127";
  EXPECT_TRUE(pad_button_down(127));
  EXPECT_FALSE(pad_button_down(128));
  KEYCFG::overlapable_t r;
  for (std::int8_t value : {std::int8_t{0}, std::int8_t{-5}, std::int8_t{-128}}) {
    r.button = value;
    EXPECT_FALSE(r.binding_down(data::kDevicePad, data::input_enable_t(true, true))) << int{value};
    EXPECT_FALSE(record_button_pressed(r)) << int{value};
    EXPECT_FALSE(record_code_pressed(r, data::kDevicePad)) << int{value};
  }
  // 127 is the largest value the signed byte holds and names button 126.
  r.button = 127;
  EXPECT_TRUE(record_button_pressed(r));
  EXPECT_TRUE(record_code_pressed(r, data::kDevicePad));
  EXPECT_FALSE(record_code_pressed(r, 0));
}

TEST(TypedWords, MatchTheEndOfTheTypedText) {
  const auto type = [](const char* text) {
    std::memset(TypedText, 0, sizeof TypedText);
    for (const char* p = text; *p; ++p) AppendTypedCharacter(*p);
  };
  type("xxLOG");
  // Letter case is ignored and only the end of the text has to match; a match empties the buffer,
  // while the misses below leave it as it was.
  EXPECT_TRUE(typed_word_matches("log"));
  EXPECT_EQ(TypedText[0], 0) << "emptied";
  type("xxLOG");
  EXPECT_FALSE(typed_word_matches("logx"));
  EXPECT_STREQ(TypedText, "xxLOG");
  EXPECT_FALSE(typed_word_matches("axxlog")) << "longer than the text";
  EXPECT_STREQ(TypedText, "xxLOG");
  EXPECT_TRUE(typed_word_matches(basic_string_t<char>("XLog")));
  type("abc");
  EXPECT_FALSE(typed_word_matches(static_cast<const char*>(nullptr)));
  // A null word matches nothing but still wipes the whole buffer, not just its first byte.
  EXPECT_EQ(std::memcmp(TypedText, std::string(80, '\0').data(), 80), 0) << "80 zero bytes";
  type("abc");
  EXPECT_FALSE(typed_word_matches(basic_string_t<char>()));
  // The second byte is checked because ending the text at its first byte alone would leave the 'b'
  // here.
  EXPECT_EQ(TypedText[1], 0);
}

TEST(NextDoubleUp, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    double up;
  } cases[] = {
      {-0.0, 4.9406564584124654e-324}, {0.0, 4.9406564584124654e-324}, {DBL_MAX, inf},
      {1.0, 1.0000000000000002},       {-1.0, -0.9999999999999999},   {-inf, -DBL_MAX},
      {inf, inf},                      {-4.9406564584124654e-324, -0.0},
  };
  for (const auto& c : cases) {
    const double got = next_double_up(c.x);
    EXPECT_EQ(got, c.up) << c.x;
    // -0.0 and 0.0 compare equal, so the sign needs its own check: the smallest negative denormal
    // must step up to -0.0.
    EXPECT_EQ(std::signbit(got), std::signbit(c.up)) << c.x;
  }
  // NaN is unequal even to itself and cannot be a row of the table.
  EXPECT_TRUE(std::isnan(next_double_up(std::nan(""))));
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::battle
