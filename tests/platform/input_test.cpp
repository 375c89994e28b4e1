#include "platform/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sys/codepage.h"
#include "sys/debug_output.h"

namespace VARUNE_TEST_NS {

constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
const sys::HWND kWindow = reinterpret_cast<sys::HWND>(0x100);
const sys::HWND kOtherWindow = reinterpret_cast<sys::HWND>(0x200);

// SDL axis value that a game controller reads as the given trigger byte.
int TriggerAxis(int byte) { return 2 * (byte * 32767 / 255) - 32768; }

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(kSubsystems), 0) << SDL_GetError();
    sys::InputSystemSettings settings;
    settings.keyboard_delay = 0;   // 0.25 s
    settings.keyboard_speed = 31;  // 0.04 s
    sys::SetInputSystemSettings(settings);
    SetInputMainWindow(kWindow);
    sys::SetActiveWindowForTest(kWindow);
    sys::SetDebugOutputHook([this](std::wstring_view text) { log += sys::WideToCp932(text); });
  }
  void TearDown() override {
    DIApplication::Release();
    EXPECT_EQ(DIApplication::Current(), nullptr);
    sys::SetDebugOutputHook(nullptr);
    sys::SetRawInputListener(nullptr);
    sys::ClearActiveWindowForTest();
    sys::SetInputSystemSettings({});
    SetInputMainWindow(nullptr);
    sys::ResetInjectedInput();
    SDL_QuitSubSystem(kSubsystems);
  }

  DIApplication& Start() {
    EXPECT_EQ(DIApplication::Initialize(), sys::S_OK);
    DIApplication::SetMouseDevice();
    DIApplication::SetKeyboardDevice();
    sys::SetRawInputListener([](sys::HRAWINPUT h) { DIApplication::OnRawInput(0, h); });
    return *DIApplication::Current();
  }

  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(log.substr(start, end - start));
    return lines;
  }

  std::string log;
};

TEST_F(InputTest, KeyRepeatTimersRunOnTheInputClock) {
  DIApplication& in = Start();
  ASSERT_DOUBLE_EQ(in.repeat_delay, 0.25);
  ASSERT_DOUBLE_EQ(in.repeat_interval, 1.2 / (31 * 27.5 / 31 + 2.5));
  const double delay = in.repeat_delay, interval = in.repeat_interval;
  const double first = 10.0 + delay, second = first + interval, third = second + interval;
  const struct {
    double clock;
    bool down;
    double timer;
  } steps[] = {
      {10.0, true, -first},    // pressed: fires, next repeat after the delay
      {10.1, true, first},     // held, waiting
      {first, true, -second},  // the delay has passed: fires again
      {first, true, second},   // paused clock: no repeat however often we poll
      {first, true, second},
      {second - 0.001, true, second},
      {third, true, -(third + interval)},  // late poll: the next repeat counts from now
      {third + 0.01, false, 0.0},          // released
      {third + 0.02, true, -(third + 0.02 + delay)},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.clock);
    in.input_clock = s.clock;
    sys::InjectKey(sys::DIK_Z, s.down);
    ASSERT_EQ(DIApplication::Poll(7), sys::S_OK);
    EXPECT_EQ(in.keys[sys::DIK_Z], s.down ? 0x80 : 0);
    EXPECT_DOUBLE_EQ(in.key_timers[sys::DIK_Z], s.timer);
  }
  EXPECT_EQ(in.key_timers[sys::DIK_X], 0.0);
}

TEST_F(InputTest, PollCountSkipsZero) {
  DIApplication& in = Start();
  EXPECT_EQ(in.poll_count, 1u);
  DIApplication::Poll(7);
  EXPECT_EQ(in.poll_count, 2u);
  in.poll_count = 0xFFFFFFFFu;
  DIApplication::Poll(7);
  EXPECT_EQ(in.poll_count, 1u);
}

TEST_F(InputTest, InjectedKeysArriveAsDirectInputCodes) {
  DIApplication& in = Start();
  const sys::BYTE keys[] = {200, 205, 208, 203, 72, 73, 77, 81, 80, 79, 75, 71, 29, 157, 0xDD};
  for (sys::BYTE k : keys) sys::InjectKey(k, true);
  DIApplication::Poll(7);
  int down = 0;
  for (int k = 0; k < 256; ++k) down += in.keys[k] ? 1 : 0;
  EXPECT_EQ(down, static_cast<int>(std::size(keys)));
  for (sys::BYTE k : keys) {
    EXPECT_EQ(in.keys[k], 0x80) << int(k);
    EXPECT_LT(in.key_timers[k], 0) << int(k);  // just pressed: fires
  }
}

TEST_F(InputTest, RawMouseAccumulatesBetweenPolls) {
  DIApplication& in = Start();
  EXPECT_EQ(in.device_flags, 3u);
  EXPECT_EQ(in.mouse_caps.dwDevType, 0x112u);
  EXPECT_EQ(in.mouse_caps.dwAxes, 3u);
  EXPECT_EQ(in.wheel_step, 120);
  EXPECT_EQ(in.wheel_half_step, 60);
  EXPECT_EQ(in.wheel_rearm, 59);

  sys::InjectMouseMotion(3, -2, 0, 0);
  sys::InjectMouseMotion(4, 1, 0, 0);
  sys::InjectMouseWheel(1);
  EXPECT_EQ(in.input_changed, 0);
  sys::InjectMouseButton(0, true);
  EXPECT_EQ(in.input_changed, 1);
  in.input_changed = 0;
  DIApplication::Poll(7);
  EXPECT_EQ(in.mouse.lX, 7);
  EXPECT_EQ(in.mouse.lY, -1);
  EXPECT_EQ(in.mouse.lZ, 120);
  EXPECT_EQ(in.mouse.rgbButtons[0], 0x80);
  EXPECT_LT(in.mouse_timers[0], 0);
  DIApplication::Poll(7);  // deltas are per poll, buttons stay
  EXPECT_EQ(in.mouse.lX, 0);
  EXPECT_EQ(in.mouse.lZ, 0);
  EXPECT_EQ(in.mouse.rgbButtons[0], 0x80);
  EXPECT_GT(in.mouse_timers[0], 0);
  sys::InjectMouseButton(0, false);
  EXPECT_EQ(in.input_changed, 1);
  DIApplication::Poll(7);
  EXPECT_EQ(in.mouse.rgbButtons[0], 0);
  EXPECT_EQ(in.mouse_timers[0], 0);
}

// Button changes that come faster than the polls: each poll shows the next
// state, so a press and its release within one frame are both seen.
TEST_F(InputTest, ButtonChangesBetweenTwoPollsWaitForPollsOfTheirOwn) {
  struct Change {
    int button;  // 0 left, 1 right
    bool down;
  };
  struct Case {
    const char* what;
    bool left_held;  // down and polled before the changes
    std::vector<Change> changes;
    std::vector<std::string> polls;  // buttons down after each poll: "L", "R", "LR", "-"
  };
  const Case cases[] = {
      {"a tap", false, {{0, true}, {0, false}}, {"L", "-", "-"}},
      {"two buttons at once share a poll", false, {{0, true}, {1, true}}, {"LR", "LR"}},
      {"a double tap", false, {{0, true}, {0, false}, {0, true}, {0, false}}, {"L", "-", "L", "-", "-"}},
      {"a tap, then the other button", false, {{0, true}, {0, false}, {1, true}}, {"L", "R", "R"}},
      {"a held button let go and pressed again", true, {{0, false}, {0, true}}, {"-", "L", "L"}},
      {"a press that was already seen", true, {{0, true}}, {"L"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DIApplication& in = Start();
    if (c.left_held) {
      sys::InjectMouseButton(0, true);
      DIApplication::Poll(7);
    }
    for (const Change& change : c.changes) sys::InjectMouseButton(change.button, change.down);
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < c.polls.size(); ++i) {
      DIApplication::Poll(7);
      std::string down;
      if (in.mouse.rgbButtons[0] & 0x80) down += "L";
      if (in.mouse.rgbButtons[1] & 0x80) down += "R";
      shown.push_back(down.empty() ? "-" : down);
    }
    EXPECT_EQ(shown, c.polls);
    DIApplication::Release();
    sys::ResetInjectedInput();
  }
}

TEST_F(InputTest, AReReadDropsTheQueuedChangesForTheButtonsAsTheyAre) {
  DIApplication& in = Start();
  sys::InjectMouseButton(1, true);
  sys::InjectMouseButton(1, false);
  DIApplication::Poll(7);
  ASSERT_EQ(in.mouse.rgbButtons[1], 0x80);
  // The press acted (a choice was cancelled): the re-read shows the button
  // as it is, and the queued release does not come after it.
  DIApplication::PollMouseButtons();
  EXPECT_EQ(in.mouse.rgbButtons[1], 0);
  DIApplication::Poll(7);
  EXPECT_EQ(in.mouse.rgbButtons[1], 0);
  EXPECT_EQ(in.previous_mouse.rgbButtons[1], 0);
}

TEST_F(InputTest, SwappedButtonsAndButtonRereads) {
  sys::InputSystemSettings settings;
  settings.swap_buttons = true;
  settings.wheel_present = false;
  sys::SetInputSystemSettings(settings);
  DIApplication& in = Start();
  EXPECT_EQ(in.wheel_step, 0);
  EXPECT_EQ(in.wheel_rearm, 0);
  EXPECT_EQ(in.mouse_caps.dwAxes, 2u);
  sys::InjectMouseButton(0, true);  // physical left acts as right
  DIApplication::Poll(7);
  EXPECT_EQ(in.mouse.rgbButtons[0], 0);
  EXPECT_EQ(in.mouse.rgbButtons[1], 0x80);

  // Buttons pressed while nobody listened are picked up by the re-read.
  sys::SetRawInputListener(nullptr);
  sys::InjectMouseButton(2, true);
  in.input_changed = 0;
  DIApplication::PollMouseButtons();
  EXPECT_EQ(in.input_changed, 1);
  EXPECT_EQ(in.mouse.rgbButtons[2], 0x80);
}

TEST_F(InputTest, GameControllerIsTheXInputPad) {
  sys::VirtualPad pad = sys::VirtualPad::GameController();
  DIApplication& in = Start();
  ChoosePad(PadSettings{});
  ASSERT_NE(in.xinput, nullptr);
  EXPECT_EQ(in.xinput->user_index, 0u);
  EXPECT_EQ(in.device_flags, 7u);
  EXPECT_EQ(in.pad_caps.dwDevType, 0x215u);
  EXPECT_EQ(in.pad_caps.dwFlags, 1u);
  EXPECT_EQ(in.pad_button_count, 10u);
  EXPECT_EQ(in.axis_min, -1000);
  EXPECT_EQ(in.axis_max, 1000);

  // D-pad up and down together: no POV, but -1 as the D-pad Y of the merge.
  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  ASSERT_EQ(DIApplication::Poll(7), sys::S_OK);
  EXPECT_EQ(in.xinput->current.merged_y, -1);
  EXPECT_EQ(in.xinput->current.merged_x, 0);
  EXPECT_EQ(in.pad_state.js.rgdwPOV[0], 0xFFFFFFFFu);
  EXPECT_EQ(in.pad_state.merged_y, 0);
  EXPECT_LT(in.xinput->timers[0], 0);  // both D-pad bits fire as buttons
  EXPECT_LT(in.xinput->timers[1], 0);
  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  DIApplication::Poll(7);
  EXPECT_EQ(in.pad_state.js.rgdwPOV[0], 0u);
  EXPECT_EQ(in.pad_state.pov_y, -1000);
  EXPECT_EQ(in.pad_state.merged_y, -1000);
  EXPECT_LT(in.axis_timers[2], 0);  // up
  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);

  // Triggers: flags above 30, and the difference on lZ.
  pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, TriggerAxis(31));
  pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, TriggerAxis(30));
  DIApplication::Poll(7);
  ASSERT_EQ(in.xinput->current.gamepad.bLeftTrigger, 31);
  ASSERT_EQ(in.xinput->current.gamepad.bRightTrigger, 30);
  EXPECT_EQ(in.xinput->current.flags, kXInputLeftTriggerFlag);
  EXPECT_LT(in.xinput->timers[16], 0);
  EXPECT_EQ(in.pad_state.js.lZ, 1 * 1000 / 255);
  pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, TriggerAxis(255));
  DIApplication::Poll(7);
  EXPECT_EQ(in.xinput->current.flags, kXInputLeftTriggerFlag | kXInputRightTriggerFlag);
  EXPECT_EQ(in.pad_state.js.lZ, -(224 * 1000 / 255));
  for (int b = 0; b < 128; ++b) EXPECT_EQ(in.pad_state.js.rgbButtons[b], 0);  // not buttons
  pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);

  // Buttons in DirectInput order: A B X Y LB RB back start LS RS.
  pad.set_button(SDL_CONTROLLER_BUTTON_B, true);
  pad.set_button(SDL_CONTROLLER_BUTTON_START, true);
  DIApplication::Poll(7);
  EXPECT_EQ(in.pad_state.js.rgbButtons[1], 0x80);
  EXPECT_EQ(in.pad_state.js.rgbButtons[7], 0x80);
  EXPECT_LT(in.pad_timers[1], 0);
  EXPECT_EQ(in.pad_timers[0], 0);
}

TEST_F(InputTest, FlippedStickDoesNotFireTheOtherDirection) {
  sys::VirtualPad pad = sys::VirtualPad::GameController();
  DIApplication& in = Start();
  ChoosePad(PadSettings{});
  ASSERT_NE(in.xinput, nullptr);
  pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  DIApplication::Poll(7);
  EXPECT_EQ(in.pad_state.js.lX, -1000);
  EXPECT_EQ(in.pad_state.merged_x, -1000);
  EXPECT_LT(in.axis_timers[0], 0);
  pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  DIApplication::Poll(7);
  EXPECT_EQ(in.pad_state.merged_x, 1000);
  EXPECT_EQ(in.axis_timers[0], 0);
  EXPECT_EQ(in.axis_timers[1], 0);
  in.input_clock += 10;  // held long: still never fires
  DIApplication::Poll(7);
  EXPECT_EQ(in.axis_timers[1], 0);
  pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  DIApplication::Poll(7);
  pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  DIApplication::Poll(7);
  EXPECT_LT(in.axis_timers[1], 0);
  // Stick down reads positive Y, as DirectInput has it.
  pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
  DIApplication::Poll(7);
  EXPECT_EQ(in.xinput->current.gamepad.sThumbLY, -32767);
  EXPECT_EQ(in.pad_state.js.lY, 999);  // -(-32767 * 1000 / 32768), truncated
  EXPECT_LT(in.axis_timers[3], 0);
}

TEST_F(InputTest, ThumbInsideAThirdGivesWayToTheDpad) {
  sys::VirtualPad pad = sys::VirtualPad::GameController();
  DIApplication& in = Start();
  ChoosePad(PadSettings{});
  ASSERT_NE(in.xinput, nullptr);
  const struct {
    int thumb;
    bool right;
    int xinput_merged;
    int pad_merged;
  } cases[] = {
      {10000, false, 10000, 305},           // no D-pad: the thumb passes unchanged
      {10000, true, 32767, 1000},           // inside a third: replaced
      {-10000, true, 32767, 1000},
      {20000, true, (20000 + 32767) / 2, (610 + 1000) / 2},  // both significant: mean
      {-20000, true, (-20000 + 32767) / 2, (-610 + 1000) / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thumb);
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, c.thumb);
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, c.right);
    DIApplication::Poll(7);
    EXPECT_EQ(in.xinput->current.merged_x, c.xinput_merged);
    EXPECT_EQ(in.pad_state.merged_x, c.pad_merged);
  }
}

TEST(MergeAxes, SignificanceIsAThirdOfEachSide) {
  const struct {
    int p, s, min, max, out;
  } cases[] = {
      {0, 700, -1000, 1000, 700},     {333, 700, -1000, 1000, 700},
      {334, 700, -1000, 1000, 517},   {-334, 0, -1000, 1000, -334},
      {-333, -900, -1000, 1000, -900}, {900, -900, -1000, 1000, 0},
      {32767, 32767, -32768, 32767, 32767}, {-32768, -32768, -32768, 32767, -32768},
      {-32768, 5, -32768, 32767, -32768},    {5000, 0, 0, 3000, 3000},  // clamped
  };
  for (const auto& c : cases) {
    std::int32_t x, y;
    MergeAxes(c.p, c.p, c.s, c.s, c.min, c.max, &x, &y);
    EXPECT_EQ(x, c.out) << c.p << " " << c.s;
    EXPECT_EQ(y, c.out);
  }
}

TEST(XInputToJoyState, ScalesThumbsAndTriggersIntoTheAxisRange) {
  sys::XINPUT_GAMEPAD g{};
  g.sThumbLX = -32768;
  g.sThumbLY = 32767;
  g.sThumbRX = 16384;
  g.sThumbRY = -16384;
  g.bLeftTrigger = 0;
  g.bRightTrigger = 255;
  sys::DIJOYSTATE2 js{};
  js.rgdwPOV[0] = 0xFFFFFFFFu;
  XInputToJoyState(g, 0, -1000, 1000, &js);
  EXPECT_EQ(js.lX, -1000);
  EXPECT_EQ(js.lY, -1000);  // up reads negative
  EXPECT_EQ(js.lRx, 16384 * 1000 / 32767);
  EXPECT_EQ(js.lRy, 500);
  EXPECT_EQ(js.lZ, -1000);
  EXPECT_EQ(js.rgdwPOV[0], 0xFFFFFFFFu);  // no flag: POV and buttons untouched

  const struct {
    sys::WORD dpad;
    sys::DWORD pov;
  } povs[] = {
      {sys::XINPUT_GAMEPAD_DPAD_UP | sys::XINPUT_GAMEPAD_DPAD_RIGHT, 4500},
      {sys::XINPUT_GAMEPAD_DPAD_DOWN | sys::XINPUT_GAMEPAD_DPAD_LEFT, 22500},
      {sys::XINPUT_GAMEPAD_DPAD_UP | sys::XINPUT_GAMEPAD_DPAD_LEFT, 31500},
      {sys::XINPUT_GAMEPAD_DPAD_LEFT | sys::XINPUT_GAMEPAD_DPAD_RIGHT | sys::XINPUT_GAMEPAD_DPAD_DOWN,
       18000},
      {sys::XINPUT_GAMEPAD_DPAD_LEFT | sys::XINPUT_GAMEPAD_DPAD_RIGHT, 0xFFFFFFFFu},
  };
  for (const auto& p : povs) {
    sys::XINPUT_GAMEPAD d{};
    d.wButtons = p.dpad;
    sys::DIJOYSTATE2 out{};
    out.rgdwPOV[0] = 0xFFFFFFFFu;
    XInputToJoyState(d, d.wButtons, -1000, 1000, &out);
    EXPECT_EQ(out.rgdwPOV[0], p.pov) << p.dpad;
  }
}

TEST_F(InputTest, ReportWithoutAPadSaysNoDevices) {
  Start();
  DIApplication::ReportPad();
  EXPECT_EQ(Lines(), std::vector<std::string>{"no devices."});
  DIApplication& in = *DIApplication::Current();
  DIApplication::Poll(7);
  EXPECT_EQ(in.pad_state.js.rgdwPOV[0], 0xFFFFFFFFu);
  EXPECT_EQ(in.pad_state.js.lX, 0);
}

TEST_F(InputTest, StartupBlockWithThePadSwitchedOff) {
  PadSettings off;
  off.pad_enable = 0;
  StartInput(off);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[DirectInput]", "no devices."}));
  EXPECT_EQ(DIApplication::Current()->device_flags, 3u);
}

TEST_F(InputTest, AcquiringBehindAnotherWindowIsRefusedSilently) {
  Start();
  sys::SetActiveWindowForTest(kOtherWindow);
  EXPECT_EQ(DIApplication::SetAcquire(1, 0), sys::S_OK);
  EXPECT_EQ(DIApplication::SetAcquire(1, 1), sys::E_ACCESSDENIED);
  EXPECT_EQ(log, "");
  sys::SetActiveWindowForTest(kWindow);
  EXPECT_EQ(DIApplication::SetAcquire(5, 1), sys::S_OK);
}

TEST_F(InputTest, StartupBlockReportsTheXInputPad) {
  sys::VirtualPad pad = sys::VirtualPad::GameController();
  StartInput(PadSettings{});
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[DirectInput]", "XInput", "  User index: 0",
                                               "Device Type: game pad (0x15, sub:0x02)", "Axes: 5",
                                               "Buttons: 10", "POVs: 1"}));
}

TEST_F(InputTest, DirectInputPadIsReportedAndPolled) {
  sys::VirtualPad stick = sys::VirtualPad::Joystick(2, 12, 1);
  DIApplication& in = Start();
  ChoosePad(PadSettings{});  // no controller: XInput finds nothing, the joystick is taken
  ASSERT_EQ(in.xinput, nullptr);
  ASSERT_NE(in.pad, nullptr);
  EXPECT_EQ(in.pad_button_count, 12u);
  log.clear();
  DIApplication::ReportPad();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "DirectInput", "  Device name: Virtual Joystick(Virtual Joystick)",
                         "  Firmware Revision: 0", "  Hardware Revision: 0", "  Driver Version: 0",
                         "Device Type: joystick (0x14, sub:0x02)", "Axes: 2", "Buttons: 12",
                         "POVs: 1"}));

  stick.set_hat(0, SDL_HAT_RIGHTUP);
  stick.set_axis(0, 32767);
  stick.set_button(11, true);
  ASSERT_EQ(DIApplication::Poll(7), sys::S_OK);
  EXPECT_EQ(in.pad_state.js.lX, 1000);
  EXPECT_EQ(in.pad_state.js.lY, 0);
  EXPECT_EQ(in.pad_state.pov_x, 707);
  EXPECT_EQ(in.pad_state.pov_y, -707);
  EXPECT_EQ(in.pad_state.merged_x, (1000 + 707) / 2);
  EXPECT_EQ(in.pad_state.merged_y, -707);
  EXPECT_LT(in.axis_timers[1], 0);
  EXPECT_LT(in.axis_timers[2], 0);
  EXPECT_LT(in.pad_timers[11], 0);

  // Unplugged: silent, released, and the poll says so.
  log.clear();
  stick.detach();
  EXPECT_EQ(DIApplication::Poll(7), sys::DIERR_UNPLUGGED);
  EXPECT_EQ(log, "");
  EXPECT_EQ(in.pad_state.js.rgbButtons[11], 0);
  EXPECT_EQ(in.pad_state.js.rgdwPOV[0], 0xFFFFFFFFu);
  EXPECT_EQ(in.pad_timers[11], 0);
  EXPECT_EQ(in.axis_timers[1], 0);
}

TEST_F(InputTest, UnpluggedXInputControllerReadsReleasedAndAnswersOne) {
  sys::VirtualPad pad = sys::VirtualPad::GameController();
  DIApplication& in = Start();
  ChoosePad(PadSettings{});
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  DIApplication::Poll(7);
  EXPECT_EQ(in.pad_state.js.rgbButtons[0], 0x80);
  pad.detach();
  log.clear();
  EXPECT_EQ(DIApplication::Poll(7), 1);
  EXPECT_EQ(log, "");
  EXPECT_EQ(in.pad_state.js.rgbButtons[0], 0);
  EXPECT_EQ(in.xinput->current.flags, 0u);
  EXPECT_EQ(in.xinput->timers[12], 0);
  EXPECT_EQ(in.pad_timers[0], 0);
}

TEST_F(InputTest, SettingsChooseThePad) {
  sys::VirtualPad stick = sys::VirtualPad::Joystick(2, 4, 0);
  sys::VirtualPad controller = sys::VirtualPad::GameController();
  DIApplication& in = Start();

  PadSettings off;
  off.pad_enable = 0;
  ChoosePad(off);
  EXPECT_EQ(in.device_flags & 4, 0u);

  PadSettings by_guid;
  by_guid.pad_state = 1;
  sys::GUID guid = stick.guid();
  by_guid.identity.assign(reinterpret_cast<const std::uint8_t*>(&guid),
                          reinterpret_cast<const std::uint8_t*>(&guid) + 16);
  ChoosePad(by_guid);
  EXPECT_NE(in.pad, nullptr);
  EXPECT_EQ(in.xinput, nullptr);

  PadSettings by_index;
  by_index.pad_state = 1;
  by_index.identity = {0, 0, 0, 0};
  ChoosePad(by_index);
  EXPECT_EQ(in.pad, nullptr);
  ASSERT_NE(in.xinput, nullptr);
  EXPECT_EQ(in.pad_caps.dwFlags, 1u);

  // A user index with nothing on it is still an XInput pad, not attached.
  by_index.identity = {3, 0, 0, 0};
  ChoosePad(by_index);
  ASSERT_NE(in.xinput, nullptr);
  EXPECT_EQ(in.xinput->user_index, 3u);
  EXPECT_EQ(in.pad_caps.dwDevType, 0x215u);
  EXPECT_EQ(in.pad_caps.dwFlags, 0u);
}

TEST_F(InputTest, AutomaticChoiceFallsBackToXInputUserZero) {
  DIApplication& in = Start();
  ChoosePad(PadSettings{});
  ASSERT_NE(in.xinput, nullptr);
  EXPECT_EQ(in.xinput->user_index, 0u);
  EXPECT_EQ(in.pad_caps.dwFlags, 0u);  // not connected
  EXPECT_EQ(DIApplication::Poll(7), 1);
}

TEST_F(InputTest, DroppingAPadReleasesItsButtons) {
  sys::VirtualPad pad = sys::VirtualPad::GameController();
  DIApplication& in = Start();
  ChoosePad(PadSettings{});
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  DIApplication::Poll(7);
  ASSERT_LT(in.pad_timers[0], 0);
  PadSettings off;
  off.pad_state = 1;
  off.identity = std::vector<std::uint8_t>(16, 0xEE);  // no such device
  ChoosePad(off);
  EXPECT_EQ(in.device_flags & 4, 0u);
  DIApplication::Poll(7);
  EXPECT_EQ(in.pad_state.js.rgbButtons[0], 0);
  EXPECT_EQ(in.pad_timers[0], 0);
}

TEST_F(InputTest, LosingFocusReleasesEverythingAndZeroesEveryTimer) {
  sys::VirtualPad pad = sys::VirtualPad::GameController();
  DIApplication& in = Start();
  ChoosePad(PadSettings{});
  ASSERT_NE(in.xinput, nullptr);
  sys::InjectKey(sys::DIK_RETURN, true);
  sys::InjectMouseMotion(5, 5, 1, 1);
  sys::InjectMouseButton(0, true);
  pad.set_button(SDL_CONTROLLER_BUTTON_X, true);
  pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  DIApplication::Poll(7);
  ASSERT_LT(in.key_timers[sys::DIK_RETURN], 0);
  ASSERT_LT(in.mouse_timers[0], 0);
  ASSERT_LT(in.pad_timers[2], 0);
  ASSERT_LT(in.axis_timers[1], 0);
  ASSERT_LT(in.xinput->timers[14], 0);

  sys::SetActiveWindowForTest(kOtherWindow);
  EXPECT_EQ(DIApplication::Poll(7), sys::S_OK);
  EXPECT_EQ(in.keys[sys::DIK_RETURN], 0);
  EXPECT_EQ(in.previous_keys[sys::DIK_RETURN], 0x80);
  EXPECT_EQ(in.mouse.rgbButtons[0], 0);
  EXPECT_EQ(in.mouse_accumulator->rgbButtons[0], 0);
  EXPECT_EQ(in.pad_state.js.rgbButtons[2], 0);
  EXPECT_EQ(in.pad_state.js.lX, 0);
  EXPECT_EQ(in.xinput->current.flags, 0u);
  auto all_zero = [](const double* t, int n) {
    for (int i = 0; i < n; ++i)
      if (t[i] != 0) return false;
    return true;
  };
  EXPECT_TRUE(all_zero(in.key_timers, 256));
  EXPECT_TRUE(all_zero(in.mouse_timers, 8));
  EXPECT_TRUE(all_zero(in.pad_timers, 128));
  EXPECT_TRUE(all_zero(in.axis_timers, 4));
  EXPECT_TRUE(all_zero(in.xinput->timers, 32));

  // Back in front: the held key comes back as a fresh press.
  sys::SetActiveWindowForTest(kWindow);
  DIApplication::SetAcquire(5, 1);
  DIApplication::Poll(7);
  EXPECT_EQ(in.keys[sys::DIK_RETURN], 0x80);
  EXPECT_LT(in.key_timers[sys::DIK_RETURN], 0);
}

TEST_F(InputTest, OperationsWithoutAnInstanceAreHarmless) {
  EXPECT_EQ(DIApplication::Poll(7), sys::E_FAIL);
  EXPECT_EQ(DIApplication::SetAcquire(5, 1), sys::E_FAIL);
  EXPECT_EQ(DIApplication::SetPadRange(), sys::E_FAIL);
  EXPECT_EQ(DIApplication::SetPadDevice(kWindow, nullptr, 0), sys::E_FAIL);
  DIApplication::SetMouseDevice();
  DIApplication::SetKeyboardDevice();
  DIApplication::PollMouseButtons();
  EXPECT_EQ(DIApplication::OnRawInput(0, nullptr), 1);
  DIApplication::Release();
  DIApplication::ReportPad();
  EXPECT_EQ(Lines(), std::vector<std::string>{"no devices."});
  // Initialising twice replaces the instance.
  ASSERT_EQ(DIApplication::Initialize(), sys::S_OK);
  DIApplication* first = DIApplication::Current();
  ASSERT_EQ(DIApplication::Initialize(), sys::S_OK);
  EXPECT_NE(DIApplication::Current(), nullptr);
  (void)first;
  EXPECT_EQ(DIApplication::Current()->poll_count, 1u);
  EXPECT_EQ(DIApplication::Current()->axis_threshold, 500);
  EXPECT_EQ(DIApplication::SetPadRange(), sys::E_FAIL);  // no pad
}

}  // namespace
