#pragma once
// The game's input devices: the keyboard, the raw mouse and one pad (an
// XInput controller or a DirectInput game controller), polled once per frame
// into one state record with a repeat timer per button.
//
// Repeat timers: 0 released; negative: the button fires in this poll and the
// absolute value is the input-clock time of its next repeat; positive: held,
// waiting until the input clock reaches the value. Readers test "fires now"
// as timer < 0, "down" as bit 7 of the current state and "just pressed" as
// down now and not down in the previous state.
//
// Mouse buttons are queued between polls: a button that changes again
// before the poll that shows its first change (a press and its release
// within one frame, as a touchpad's tap gives) waits for the next poll, so
// every click is seen down once and up once.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sys/input.h"

// The pad state: DIJOYSTATE2 followed by the POV vector and the stick merged
// with the POV (axis range units, DirectInput sign: up is negative).
struct DIPadState {
  sys::DIJOYSTATE2 js;
  std::int32_t pov_x;
  std::int32_t pov_y;
  std::int32_t merged_x;
  std::int32_t merged_y;
};
static_assert(sizeof(DIPadState) == 288);

// One copy of the XInput controller's reading.
struct DIXInputReading {
  sys::XINPUT_GAMEPAD gamepad;
  // XInput button bits, plus 0x10000 / 0x20000 while the left / right trigger
  // is above 30.
  std::uint32_t flags;
  // Thumb merged with the D-pad (XInput sign: up is positive).
  std::int32_t merged_x;
  std::int32_t merged_y;
};
static_assert(sizeof(DIXInputReading) == 24);

// Present while an XInput controller is the pad.
struct DIXInputRecord {
  std::uint32_t user_index;
  DIXInputReading current;
  DIXInputReading previous;
  double timers[32];  // timer i belongs to bit i of the flags
};
static_assert(sizeof(DIXInputRecord) == 312);

constexpr std::uint32_t kXInputLeftTriggerFlag = 0x10000;
constexpr std::uint32_t kXInputRightTriggerFlag = 0x20000;

class DIApplication {
 public:
  sys::IDirectInput8A* direct_input = nullptr;
  sys::IDirectInputDevice8A* keyboard = nullptr;
  // Filled by OnRawInput between polls; its buttons are the newest state.
  std::unique_ptr<sys::DIMOUSESTATE2> mouse_accumulator;
  // The button states (as the device reports them, before swapping) that
  // the coming polls show, oldest first; the last one is the newest state.
  // Empty: the polls show the accumulator's buttons.
  std::deque<std::array<std::uint8_t, 8>> mouse_queue;
  sys::IDirectInputDevice8A* pad = nullptr;
  std::uint32_t device_flags = 0;  // bit 0 keyboard, bit 1 mouse, bit 2 pad
  std::uint32_t poll_count = 1;
  std::uint8_t input_changed = 0;  // a mouse button changed; the message loop clears it
  void* module_instance = nullptr;
  sys::HWND window = nullptr;  // input is live only while it is the active window
  sys::DIDEVCAPS keyboard_caps{};
  std::uint8_t keys[256] = {};
  std::uint8_t previous_keys[256] = {};
  double repeat_delay = 0;     // seconds before the first repeat
  double repeat_interval = 0;  // seconds between later repeats
  // Advanced by the frame step by the frame time (so it stops while the game
  // is paused); the repeat timers run on it.
  double input_clock = 0;
  sys::DIDEVCAPS mouse_caps{};
  std::uint32_t swap_buttons = 0;
  std::int32_t wheel_step = 0;       // 120 with a wheel
  std::int32_t wheel_half_step = 0;  // 60
  std::int32_t wheel_rearm = 0;      // 59
  sys::DIMOUSESTATE2 mouse{};
  sys::DIMOUSESTATE2 previous_mouse{};
  sys::DIDEVCAPS pad_caps{};
  std::uint32_t pad_button_count = 0;
  std::int32_t axis_min = 0;
  std::int32_t axis_max = 0;
  DIPadState pad_state{};
  DIPadState previous_pad_state{};
  std::int32_t axis_threshold = 500;
  std::unique_ptr<DIXInputRecord> xinput;
  double key_timers[256] = {};
  double mouse_timers[8] = {};
  double pad_timers[128] = {};
  // Merged X negative, merged X positive, merged Y negative, merged Y positive.
  double axis_timers[4] = {};

  // A zero-filled record with reset pad states (no devices); the program's
  // one instance is made by Initialize.
  DIApplication();
  ~DIApplication();
  DIApplication(const DIApplication&) = delete;
  DIApplication& operator=(const DIApplication&) = delete;

  // The program's instance, null while input is not initialised. Readers of
  // the state record take no lock.
  static DIApplication* Current();

  static sys::HRESULT Initialize();
  static void SetMouseDevice();
  static void SetKeyboardDevice();
  // Returns 1 when no pad was found. A user index below 4 selects XInput;
  // otherwise the device `guid` (or, without one, XInput controllers 0 to 3
  // first and then the attached game controller with the lowest id).
  static sys::HRESULT SetPadDevice(sys::HWND window, const sys::GUID* guid,
                                   std::uint32_t user_index);
  static sys::HRESULT SetPadRange();
  // devices: bit 0 keyboard, bit 2 pad.
  static sys::HRESULT SetAcquire(std::uint32_t devices, int acquire);
  static sys::HRESULT Poll(std::uint32_t devices = 7);
  static void PollMouseButtons();
  static int OnRawInput(std::uintptr_t wparam, sys::HRAWINPUT handle);
  static void ReportPad();
  static void Release();

  // Both pad states reset: all zero but the four POVs, which are centred.
  static void ResetPadState(DIPadState* state);
};

// Merges a primary and a secondary axis pair: per axis, both significant
// (beyond a third of the range) → their mean; only the primary → the primary;
// otherwise the secondary; then clamped into [minimum, maximum].
void MergeAxes(std::int32_t primary_x, std::int32_t primary_y, std::int32_t secondary_x,
               std::int32_t secondary_y, std::int32_t minimum, std::int32_t maximum,
               std::int32_t* out_x, std::int32_t* out_y);

// Converts an XInput reading into DirectInput's pad state on the axis range.
void XInputToJoyState(const sys::XINPUT_GAMEPAD& gamepad, std::uint32_t flags,
                      std::int32_t minimum, std::int32_t maximum, sys::DIJOYSTATE2* out);

// The main window, set by the shell before input starts; the devices record it.
void SetInputMainWindow(sys::HWND window);
sys::HWND InputMainWindow();

// The pad settings of the "main" section as the shell reads them.
struct PadSettings {
  std::uint32_t pad_enable = 1;          // "PadEnable"
  std::uint32_t pad_state = 0;           // "PadState", 0 when missing
  std::vector<std::uint8_t> identity;    // "PadIdentity", empty when missing
};

// Chooses the pad from the settings: nothing while disabled; automatically
// (then XInput user 0 when that finds nothing) unless a state is set; else by
// identity (4 bytes: a user index, 16 bytes: a device guid, else automatic).
void ChoosePad(const PadSettings& settings);

// The start-up block of the log: "[DirectInput]", then Initialize, the mouse,
// the keyboard, the pad (from the settings) and the pad report.
void StartInput(const PadSettings& settings);
