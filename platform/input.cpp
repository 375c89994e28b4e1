/*
 * Holds the state of the keyboard, the mouse and one pad in a single shared object and brings it
 * up to date once per poll. StartInput creates the object and opens the devices; the static
 * methods then work on that object and do nothing useful without it. Mouse packets gather in an
 * accumulator and a queue of button states between polls, while Poll fetches keyboard and pad
 * itself. Poll moves the current states to the previous ones before reading new ones, and from the
 * two StepTimers works out presses and repeats. A pad comes through XInput or DirectInput; both
 * end up in the same joystick-shaped state with the stick and POV merged.
 */
#include "platform/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/error_text.h"
#include "platform/log.h"

using sys::DWORD;
using sys::FAILED;
using sys::HRESULT;
using sys::SUCCEEDED;

namespace {

// Recursive because locked methods call each other: Initialize calls Release, and SetPadDevice
// calls SetAcquire and SetPadRange, on the same thread.
std::recursive_mutex& InputLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The one shared object, owned here: Initialize creates it, Release deletes it. Null means input
// is not running.
DIApplication* g_input = nullptr;
sys::HWND g_main_window = nullptr;

// Positive, so SUCCEEDED accepts it and FAILED does not; whoever cares about a missing pad has to
// compare with it, as ChoosePad does.
constexpr HRESULT kNotConnected = 1;

void LogFailure(const char* operation, HRESULT hr) {
  LogPrintf("%s: %s", operation, GetErrorText(static_cast<std::uint32_t>(hr)));
}

// Failures that belong to normal running, such as a device held elsewhere or pulled out. Poll
// still returns them, but does not log them and goes on with the other devices.
bool IsSilentFailure(HRESULT hr) { return hr == sys::E_ACCESSDENIED || hr == sys::DIERR_UNPLUGGED; }

// Takes the pointer by reference and nulls it, so a second call on the same pointer does nothing.
void ReleaseDevice(sys::IDirectInputDevice8A*& device) {
  if (!device) return;
  device->Unacquire();
  device->Release();
  device = nullptr;
}

// Sums of deltas wrap as the 32-bit sums they are.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// One repeat timer (see the header).
inline void StepTimer(double& timer, bool down, bool newly, double t0, double press, double repeat) {
  // The size of a timer is the time the next repeat is due; a minus sign marks the poll in which a
  // press or repeat fires; 0 is up. With a delay of 0.5 and an interval of 0.04, a press at 10.0
  // gives -10.5, the next poll 10.5, and the poll at 10.5 gives -10.54.
  if (!down) {
    timer = 0;
  } else if (newly) {
    timer = press;
  } else {
    timer = std::fabs(timer);
    // A timer of 0 on something held stays 0: it was not seen as a new press, so it does not
    // repeat either.
    if (timer > 0 && timer <= t0) timer = repeat;
  }
}

void PovStep(DIApplication& in) {
  DIPadState& s = in.pad_state;
  DWORD pov = s.js.rgdwPOV[0];
  // A centred POV may read 0xFFFFFFFF or 0xFFFF depending on the driver, so the low word alone
  // decides.
  if (in.pad_caps.dwPOVs >= 1 && (pov & 0xFFFF) != 0xFFFF) {
    // The POV counts hundredths of a degree clockwise from up; adding 270 degrees turns that into
    // an angle whose sine is negative for up. For 4500 the angle is 315 degrees, which on a range
    // of -1000 to 1000 gives x 707 and y -707.
    float angle = (static_cast<float>(pov) / 100.0f + 270.0f) / 360.0f * 2.0f * 3.1415927f;
    float c = std::cos(angle), sn = std::sin(angle);
    auto scale = [&](float v) {
      return static_cast<std::int32_t>(v > 0 ? v * static_cast<float>(in.axis_max)
                                             : v * static_cast<float>(std::abs(in.axis_min)));
    };
    s.pov_x = scale(c);
    s.pov_y = scale(sn);
    // The stick is the primary pair, so a stick close to rest yields to the POV.
    MergeAxes(s.js.lX, s.js.lY, s.pov_x, s.pov_y, in.axis_min, in.axis_max, &s.merged_x,
              &s.merged_y);
  } else {
    // Without a POV direction the merged axes are the plain stick, small deflections included.
    s.pov_x = s.pov_y = 0;
    s.merged_x = s.js.lX;
    s.merged_y = s.js.lY;
  }
}

// More changes than this between two polls merge into the newest state.
constexpr std::size_t kMouseQueueLimit = 16;

using ButtonState = std::array<std::uint8_t, 8>;

// The buttons the last poll showed, as the device reported them.
ButtonState ShownButtons(const DIApplication& in) {
  ButtonState b;
  std::memcpy(b.data(), in.mouse.rgbButtons, b.size());
  // Poll swapped the first two buttons after copying them; swapping again gives back the device's
  // order, which the accumulator and the queue use.
  if (in.swap_buttons) std::swap(b[0], b[1]);
  return b;
}

// A button's new state (0 or 0x80). A change joins the newest queued state
// unless that state changed the same button already; then it waits for a
// poll of its own.
void ChangeMouseButton(DIApplication& in, int button, std::uint8_t state) {
  sys::DIMOUSESTATE2& acc = *in.mouse_accumulator;
  if (acc.rgbButtons[button] == state) return;
  acc.rgbButtons[button] = state;
  in.input_changed = 1;
  std::deque<ButtonState>& queue = in.mouse_queue;
  // The state just before the newest queued one: the second newest, or what the last poll showed
  // when at most one is queued.
  const ButtonState before = queue.size() >= 2 ? queue[queue.size() - 2] : ShownButtons(in);
  // A click that goes down and up between two polls shows why: the down creates a first entry with
  // 0x80, the up finds that entry already changed from 0 and gets a second one. Two polls then see
  // down and up, where one merged state would lose the click.
  if (queue.empty() || (queue.back()[button] != before[button] && queue.size() < kMouseQueueLimit)) {
    queue.push_back(queue.empty() ? ShownButtons(in) : queue.back());
  }
  queue.back()[button] = state;
}

// Shifts the current states to the previous ones before clearing, so the first poll after losing
// focus still shows the releases. The accumulator is cleared too; a mouse button still held then
// counts as up until a new down packet or PollMouseButtons.
void ReleaseAll(DIApplication& in) {
  std::memcpy(in.previous_keys, in.keys, sizeof in.keys);
  std::memset(in.keys, 0, sizeof in.keys);
  in.previous_mouse = in.mouse;
  in.mouse = {};
  if (in.mouse_accumulator) *in.mouse_accumulator = {};
  in.mouse_queue.clear();
  if (in.xinput) {
    in.xinput->previous = in.xinput->current;
    in.xinput->current = {};
  }
  in.previous_pad_state = in.pad_state;
  // A plain zero fill would not do: a POV of 0 means up, not centred.
  DIApplication::ResetPadState(&in.pad_state);
}

void ZeroTimers(DIApplication& in) {
  std::fill(std::begin(in.key_timers), std::end(in.key_timers), 0.0);
  std::fill(std::begin(in.mouse_timers), std::end(in.mouse_timers), 0.0);
  std::fill(std::begin(in.pad_timers), std::end(in.pad_timers), 0.0);
  std::fill(std::begin(in.axis_timers), std::end(in.axis_timers), 0.0);
  if (in.xinput) std::fill(std::begin(in.xinput->timers), std::end(in.xinput->timers), 0.0);
}

// Needs the current and previous states of the same poll: a press is "down now, up before". The
// due times for a new press and for a repeat are worked out once, already negated, and shared by
// all timers.
void StepTimers(DIApplication& in) {
  const double t0 = in.input_clock;
  const double press = -(t0 + in.repeat_delay);
  const double repeat = -(t0 + in.repeat_interval);
  for (int i = 0; i < 256; ++i) {
    bool down = in.keys[i] & 0x80;
    StepTimer(in.key_timers[i], down, down && !(in.previous_keys[i] & 0x80), t0, press, repeat);
  }
  for (int i = 0; i < 8; ++i) {
    bool down = in.mouse.rgbButtons[i] & 0x80;
    StepTimer(in.mouse_timers[i], down, down && !(in.previous_mouse.rgbButtons[i] & 0x80), t0,
              press, repeat);
  }
  for (int i = 0; i < 128; ++i) {
    bool down = in.pad_state.js.rgbButtons[i] & 0x80;
    StepTimer(in.pad_timers[i], down, down && !(in.previous_pad_state.js.rgbButtons[i] & 0x80), t0,
              press, repeat);
  }
  if (in.xinput) {
    const std::uint32_t now = in.xinput->current.flags, before = in.xinput->previous.flags;
    for (int i = 0; i < 32; ++i) {
      bool down = (now >> i) & 1;
      StepTimer(in.xinput->timers[i], down, down && !((before >> i) & 1), t0, press, repeat);
    }
  }
  const std::int32_t threshold = in.axis_threshold;
  const std::int32_t values[2] = {in.pad_state.merged_x, in.pad_state.merged_y};
  const std::int32_t previous[2] = {in.previous_pad_state.merged_x, in.previous_pad_state.merged_y};
  for (int axis = 0; axis < 2; ++axis) {
    // A direction counts as pressed anew if the axis was inside the threshold at the last poll.
    // The 64-bit cast keeps abs defined for the smallest 32-bit value.
    bool fresh = std::abs(static_cast<std::int64_t>(previous[axis])) < threshold;
    bool negative = values[axis] <= -threshold;
    bool positive = values[axis] >= threshold;
    // The four axis timers are in the order x negative, x positive, y negative, y positive.
    StepTimer(in.axis_timers[axis * 2], negative, negative && fresh, t0, press, repeat);
    StepTimer(in.axis_timers[axis * 2 + 1], positive, positive && fresh, t0, press, repeat);
  }
}

const char* DeviceTypeName(DWORD type_byte) {
  switch (type_byte) {
    case 0x12: return "mouse";
    case 0x13: return "keyboard";
    case 0x14: return "joystick";
    case 0x15: return "game pad";
    case 0x16: return "steering type";
    case 0x17: return "for Flight Simulator";
    case 0x18: return "for 1st person";
    case 0x1A: return "screen pointer";
    case 0x1B: return "remote control device";
    case 0x1C: return "supplemental";
    default: return "unknown";
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void MergeAxes(std::int32_t primary_x, std::int32_t primary_y, std::int32_t secondary_x,
               std::int32_t secondary_y, std::int32_t minimum, std::int32_t maximum,
               std::int32_t* out_x, std::int32_t* out_y) {
  // A value counts once it passes a third of the range: beyond -333 or 333 for -1000 to 1000.
  auto significant = [&](std::int32_t v) {
    return (v < 0 && v < minimum / 3) || (v > 0 && v > maximum / 3);
  };
  auto merge = [&](std::int32_t p, std::int32_t s) {
    std::int64_t r;
    // Both significant: the mean; only the primary: the primary; otherwise the secondary, even if
    // it is 0. For -1000 to 1000, 600 with 1000 gives 800, 600 with 100 gives 600, and 200 with 0
    // gives 0. The sum is taken in 64 bits so it cannot overflow.
    if (significant(p) && significant(s))
      r = (static_cast<std::int64_t>(p) + s) / 2;
    else if (significant(p))
      r = p;
    else
      r = s;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, minimum, maximum));
  };
  *out_x = merge(primary_x, secondary_x);
  *out_y = merge(primary_y, secondary_y);
}

// Fills in only what the pad shows: lZ, the POV and the buttons are left alone when idle, so out
// must arrive reset, with its POV centred. The formulas expect a minimum below 0 and a maximum
// above 0.
void XInputToJoyState(const sys::XINPUT_GAMEPAD& g, std::uint32_t flags, std::int32_t minimum,
                      std::int32_t maximum, sys::DIJOYSTATE2* out) {
  const std::int64_t mn = minimum, mx = maximum;
  // The two halves have their own divisors because a thumb stick runs from -32768 to 32767; both
  // ends thus reach the range exactly: -32768 becomes -1000 and 32767 becomes 1000.
  auto horizontal = [&](std::int64_t v) -> std::int32_t {
    if (v < 0) return static_cast<std::int32_t>(-(v * mn / 32768));
    if (v > 0) return static_cast<std::int32_t>(v * mx / 32767);
    return 0;
  };
  // XInput counts up as positive, the joystick state counts it as negative, so each half scales to
  // the opposite limit: 32767 becomes -1000.
  auto vertical = [&](std::int64_t v) -> std::int32_t {
    if (v < 0) return static_cast<std::int32_t>(-(v * mx / 32768));
    if (v > 0) return static_cast<std::int32_t>(v * mn / 32767);
    return 0;
  };
  out->lX = horizontal(g.sThumbLX);
  out->lRx = horizontal(g.sThumbRX);
  out->lY = vertical(g.sThumbLY);
  out->lRy = vertical(g.sThumbRY);
  // Both triggers share the Z axis: left alone pulls it to the maximum, right alone to the
  // minimum, and equal pressure cancels out.
  std::int64_t d = static_cast<std::int64_t>(g.bLeftTrigger) - g.bRightTrigger;
  if (d > 0)
    out->lZ = static_cast<std::int32_t>(d * mx / 255);
  else if (d < 0)
    out->lZ = static_cast<std::int32_t>(-d * mn / 255);
  // The flags hold the buttons and the trigger bits; with none set there is no POV or button to
  // translate.
  if (flags == 0) return;
  bool up = g.wButtons & sys::XINPUT_GAMEPAD_DPAD_UP, down = g.wButtons & sys::XINPUT_GAMEPAD_DPAD_DOWN;
  bool left = g.wButtons & sys::XINPUT_GAMEPAD_DPAD_LEFT,
       right = g.wButtons & sys::XINPUT_GAMEPAD_DPAD_RIGHT;
  // Opposite directions cancel, so left, right and up together read as plain up.
  if (up && down) up = down = false;
  if (left && right) left = right = false;
  int pov = -1;
  if (up) pov = right ? 4500 : left ? 31500 : 0;
  else if (down) pov = right ? 13500 : left ? 22500 : 18000;
  else if (right) pov = 9000;
  else if (left) pov = 27000;
  if (pov >= 0) out->rgdwPOV[0] = static_cast<DWORD>(pov);
  // The position in this table is the joystick button number: A is 0, the right thumb button 9.
  static constexpr sys::WORD kButtons[10] = {
      sys::XINPUT_GAMEPAD_A,          sys::XINPUT_GAMEPAD_B,
      sys::XINPUT_GAMEPAD_X,          sys::XINPUT_GAMEPAD_Y,
      sys::XINPUT_GAMEPAD_LEFT_SHOULDER, sys::XINPUT_GAMEPAD_RIGHT_SHOULDER,
      sys::XINPUT_GAMEPAD_BACK,       sys::XINPUT_GAMEPAD_START,
      sys::XINPUT_GAMEPAD_LEFT_THUMB, sys::XINPUT_GAMEPAD_RIGHT_THUMB};
  for (int i = 0; i < 10; ++i)
    if (g.wButtons & kButtons[i]) out->rgbButtons[i] = 0x80;
}

// Has to be set before the devices are opened: they take the window as it is then, and a later
// change does not reach them.
void SetInputMainWindow(sys::HWND window) { g_main_window = window; }
sys::HWND InputMainWindow() { return g_main_window; }

// ---------------------------------------------------------------------------

DIApplication::DIApplication() {
  ResetPadState(&pad_state);
  ResetPadState(&previous_pad_state);
}

// The devices go before the DirectInput object that made them. After Release the pointers are
// already null and nothing is left to do here.
DIApplication::~DIApplication() {
  ReleaseDevice(keyboard);
  ReleaseDevice(pad);
  if (direct_input) direct_input->Release();
}

void DIApplication::ResetPadState(DIPadState* state) {
  *state = {};
  for (auto& pov : state->js.rgdwPOV) pov = 0xFFFFFFFFu;
}

DIApplication* DIApplication::Current() { return g_input; }

// Starts afresh: an object from an earlier call is released first, devices included. On failure
// there is no shared object, and the other methods find null.
HRESULT DIApplication::Initialize() {
  std::lock_guard<std::recursive_mutex> guard(InputLock());
  Release();
  auto* in = new DIApplication();
  g_input = in;
  HRESULT hr = sys::DirectInput8Create(in->module_instance, sys::DIRECTINPUT_VERSION, &in->direct_input);
  if (FAILED(hr)) {
    delete in;
    g_input = nullptr;
    LogFailure("DIApplication::Initialize", hr);
  }
  return hr;
}

void DIApplication::SetMouseDevice() {
  std::lock_guard<std::recursive_mutex> guard(InputLock());
  DIApplication* in = g_input;
  if (!in) return;
  // Usage page 1, usage 2 is the mouse; with no target window the packets go to the window that
  // has the keyboard focus.
  sys::RAWINPUTDEVICE device{1, 2, 0, nullptr};
  if (!sys::RegisterRawInputDevices(&device, 1, sizeof device)) {
    LogPrintf("%s: %d", "DIApplication::SetMouseDevice", static_cast<int>(sys::GetLastError()));
    return;
  }
  // Created only after the registration worked: the existence of the accumulator is what tells
  // Poll, OnRawInput and Release that the mouse is in use.
  in->mouse_accumulator = std::make_unique<sys::DIMOUSESTATE2>();
  in->device_flags |= 2;
  in->window = g_main_window;
  sys::InputSystemSettings settings = sys::GetInputSystemSettings();
  in->mouse_caps = {};
  in->mouse_caps.dwSize = sizeof(sys::DIDEVCAPS);
  in->mouse_caps.dwDevType = 0x112;
  in->mouse_caps.dwAxes = settings.wheel_present ? 3 : 2;
  in->mouse_caps.dwButtons = static_cast<DWORD>(std::max(settings.mouse_buttons, 0));
  in->mouse_caps.dwFlags = settings.mouse_buttons > 0 ? 1 : 0;
  in->swap_buttons = settings.swap_buttons ? 1 : 0;
  // With a wheel the three values are 120, 60 and 59, without one they are all 0; the last test
  // keeps the 0 from going below zero.
  in->wheel_step = in->mouse_caps.dwAxes > 2 ? 120 : 0;
  in->wheel_half_step = in->wheel_step / 2;
  in->wheel_rearm = in->wheel_half_step != 0 ? in->wheel_half_step - 1 : 0;
}

void DIApplication::SetKeyboardDevice() {
  std::lock_guard<std::recursive_mutex> guard(InputLock());
  DIApplication* in = g_input;
  if (!in || !in->direct_input) return;
  sys::IDirectInputDevice8A* device = nullptr;
  HRESULT hr = in->direct_input->CreateDevice(sys::GUID_SysKeyboard, &device);
  // Each step runs only if the ones before it succeeded, and a failure at any point releases the
  // device and leaves the shared object without it. DirectInput wants the data format set before
  // the device is acquired.
  if (SUCCEEDED(hr)) hr = device->SetDataFormat(&sys::c_dfDIKeyboard);
  if (SUCCEEDED(hr))
    hr = device->SetCooperativeLevel(g_main_window, sys::DISCL_NONEXCLUSIVE | sys::DISCL_FOREGROUND);
  if (SUCCEEDED(hr)) {
    sys::DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    hr = device->GetCapabilities(&caps);
    if (SUCCEEDED(hr)) in->keyboard_caps = caps;
  }
  if (FAILED(hr)) {
    LogFailure("DIApplication::SetKeyboardDevice", hr);
    ReleaseDevice(device);
    return;
  }
  in->keyboard = device;
  in->device_flags |= 1;
  in->window = g_main_window;
  sys::InputSystemSettings settings = sys::GetInputSystemSettings();
  // The system setting runs from 0 to 3, which gives 0.25 to 1 second.
  in->repeat_delay = (settings.keyboard_delay + 1) * 0.25;
  // The system setting of 0 to 31 maps to 2.5 to 30 repeats a second, and the 1.2 stretches the
  // interval by a fifth: 0.48 seconds at 0, 0.04 at 31.
  in->repeat_interval = 1.2 / (settings.keyboard_speed * 27.5 / 31 + 2.5);
  // Works on the shared object's keyboard, so that has to be stored first. A failure here is not
  // final, as Poll acquires again.
  SetAcquire(1, 1);
}

// Drops the old pad first, then picks by arguments: a user index below XUSER_MAX_COUNT means
// XInput, even with a GUID; otherwise a GUID names a DirectInput device; with neither, the first
// connected XInput pad is taken, then the attached DirectInput pad with the lowest joystick ID.
HRESULT DIApplication::SetPadDevice(sys::HWND window, const sys::GUID* guid,
                                    std::uint32_t user_index) {
  std::lock_guard<std::recursive_mutex> guard(InputLock());
  DIApplication* in = g_input;
  if (!in) return sys::E_FAIL;
  in->device_flags &= ~4u;
  in->pad_caps = {};
  in->pad_button_count = 0;
  ReleaseDevice(in->pad);
  in->xinput.reset();
  // The dropped pad's states and timers go with it, so that no button of it
  // stays down or keeps repeating.
  ResetPadState(&in->pad_state);
  ResetPadState(&in->previous_pad_state);
  std::fill(std::begin(in->pad_timers), std::end(in->pad_timers), 0.0);
  std::fill(std::begin(in->axis_timers), std::end(in->axis_timers), 0.0);

  if (!guid && user_index >= sys::XUSER_MAX_COUNT) {
    for (DWORD i = 0; i < sys::XUSER_MAX_COUNT; ++i) {
      sys::XINPUT_CAPABILITIES caps;
      if (sys::XInputGetCapabilities(i, sys::XINPUT_FLAG_GAMEPAD, &caps) == sys::ERROR_SUCCESS) {
        user_index = i;
        break;
      }
    }
  }

  if (user_index < sys::XUSER_MAX_COUNT) {
    in->xinput = std::make_unique<DIXInputRecord>();
    *in->xinput = {};
    in->xinput->user_index = user_index;
    sys::XINPUT_CAPABILITIES caps;
    DWORD r = sys::XInputGetCapabilities(user_index, sys::XINPUT_FLAG_GAMEPAD, &caps);
    // An unconnected pad is accepted too, with the attached flag left at 0; Poll keeps asking for
    // its user index, so it starts working once plugged in.
    if (r == sys::ERROR_SUCCESS || r == sys::ERROR_DEVICE_NOT_CONNECTED) {
      in->pad_caps.dwSize = sizeof(sys::DIDEVCAPS);
      in->pad_caps.dwDevType = 0x215;
      // These figures match what XInputToJoyState fills in: X, Y, Z, Rx, Ry, one POV and ten
      // buttons. PovStep needs the POV count to use the d-pad.
      in->pad_caps.dwAxes = 5;
      in->pad_caps.dwButtons = 10;
      in->pad_caps.dwPOVs = 1;
      in->pad_caps.dwFlags = r == sys::ERROR_SUCCESS ? 1 : 0;
      in->pad_button_count = 10;
    }
    in->device_flags |= 4;
    in->window = window;
    // No device has to be acquired for XInput, so this passes without effect; SetPadRange then
    // fixes the axis range.
    SetAcquire(4, 1);
    return SetPadRange();
  }

  if (!in->direct_input) return sys::E_FAIL;
  sys::IDirectInputDevice8A* device = nullptr;
  HRESULT hr = sys::S_OK;
  if (guid) {
    hr = in->direct_input->CreateDevice(*guid, &device);
    if (FAILED(hr)) {
      LogFailure("DIApplication::SetPadDevice", hr);
      return hr;
    }
  } else {
    DWORD best_id = 0xFFFFFFFFu;
    in->direct_input->EnumDevices(
        sys::DI8DEVCLASS_GAMECTRL,
        [&](const sys::DIDEVICEINSTANCEA& instance) {
          sys::IDirectInputDevice8A* candidate = nullptr;
          if (FAILED(in->direct_input->CreateDevice(instance.guidInstance, &candidate)))
            return sys::DIENUM_CONTINUE;
          sys::DIPROPDWORD id{};
          id.diph = {sizeof id, sizeof(sys::DIPROPHEADER), 0, sys::DIPH_DEVICE};
          // The first candidate with a readable ID is taken whatever the ID; later ones have to be
          // lower.
          if (FAILED(candidate->GetProperty(sys::DIPROP::JOYSTICKID, &id.diph)) ||
              (device && id.dwData >= best_id)) {
            candidate->Release();
            return sys::DIENUM_CONTINUE;
          }
          // The former best is released as it is replaced and losers are released above, so
          // exactly one reference survives the search.
          if (device) device->Release();
          device = candidate;
          best_id = id.dwData;
          // No ID is lower than 0, so the search can end there.
          return best_id == 0 ? sys::DIENUM_STOP : sys::DIENUM_CONTINUE;
        },
        sys::DIEDFL_ATTACHEDONLY);
    if (!device) return kNotConnected;
  }

  hr = device->SetDataFormat(&sys::c_dfDIJoystick2);
  if (SUCCEEDED(hr))
    hr = device->SetCooperativeLevel(window, sys::DISCL_EXCLUSIVE | sys::DISCL_FOREGROUND);
  sys::DIDEVICEINSTANCEA info{};
  info.dwSize = sizeof info;
  if (SUCCEEDED(hr)) hr = device->GetDeviceInfo(&info);
  sys::DIDEVCAPS caps{};
  caps.dwSize = sizeof caps;
  if (SUCCEEDED(hr)) hr = device->GetCapabilities(&caps);
  if (FAILED(hr)) {
    LogFailure("DIApplication::SetPadDevice", hr);
    ReleaseDevice(device);
    return hr;
  }
  in->pad_caps = caps;
  in->pad_button_count = caps.dwButtons;
  in->device_flags |= 4;
  // Stored only after every step has succeeded; SetAcquire and SetPadRange below work on this
  // pointer.
  in->pad = device;
  in->window = window;
  SetAcquire(4, 1);
  return SetPadRange();
}

HRESULT DIApplication::SetPadRange() {
  std::lock_guard<std::recursive_mutex> guard(InputLock());
  DIApplication* in = g_input;
  if (!in) return sys::E_FAIL;
  if (in->xinput) {
    in->axis_min = -1000;
    in->axis_max = 1000;
    return sys::S_OK;
  }
  if (!in->pad) return sys::E_FAIL;
  // Gives every axis of the pad the same range and returns the first failure, either stopping
  // there or trying the remaining axes as well.
  auto set_all = [&](std::int32_t lo, std::int32_t hi, bool stop_at_failure) {
    HRESULT first = sys::S_OK;
    in->pad->EnumObjects(
        [&](const sys::DIDEVICEOBJECTINSTANCEA& object) {
          sys::DIPROPRANGE range{};
          range.diph = {sizeof range, sizeof(sys::DIPROPHEADER), object.dwType, sys::DIPH_BYID};
          range.lMin = lo;
          range.lMax = hi;
          HRESULT hr = in->pad->SetProperty(sys::DIPROP::RANGE, &range.diph);
          if (FAILED(hr)) {
            LogFailure("DIApplication::SetPadRange", hr);
            if (SUCCEEDED(first)) first = hr;
            if (stop_at_failure) return sys::DIENUM_STOP;
          }
          return sys::DIENUM_CONTINUE;
        },
        sys::DIDFT_AXIS);
    return first;
  };
  HRESULT hr = set_all(-1000, 1000, true);
  if (SUCCEEDED(hr)) {
    in->axis_min = -1000;
    in->axis_max = 1000;
    return sys::S_OK;
  }
  // The first pass may have changed some axes before it failed. This one puts the range still
  // recorded in axis_min and axis_max back on as many as accept it; the caller gets the first
  // pass's error.
  set_all(in->axis_min, in->axis_max, false);
  return hr;
}

// Bit 1 is the keyboard, bit 4 the pad; the mouse, bit 2, comes as raw input and has nothing to
// acquire. Devices that are not open are skipped.
HRESULT DIApplication::SetAcquire(std::uint32_t devices, int acquire) {
  std::lock_guard<std::recursive_mutex> guard(InputLock());
  DIApplication* in = g_input;
  if (!in) return sys::E_FAIL;
  auto apply = [&](sys::IDirectInputDevice8A* device) {
    HRESULT hr;
    do {
      hr = acquire ? device->Acquire() : device->Unacquire();
    } while (hr == sys::DIERR_INPUTLOST);
    // Access denied is what DirectInput answers while another program has the device or the window
    // is in the background; it is returned but not logged.
    if (FAILED(hr) && hr != sys::E_ACCESSDENIED) LogFailure("DIApplication::SetAcquire", hr);
    return hr;
  };
  HRESULT hr = sys::S_OK;
  if ((devices & 1) && in->keyboard) {
    hr = apply(in->keyboard);
    // A keyboard failure ends the call before the pad is touched.
    if (FAILED(hr)) return hr;
  }
  if ((devices & 4) && in->pad) hr = apply(in->pad);
  return hr;
}

HRESULT DIApplication::Poll(std::uint32_t) {
  std::lock_guard<std::recursive_mutex> guard(InputLock());
  DIApplication* in = g_input;
  if (!in) return sys::E_FAIL;
  HRESULT result = sys::S_OK;
  // Skips 0 when the counter wraps.
  if (++in->poll_count == 0) in->poll_count = 1;

  // GetActiveWindow knows only windows of the calling thread, so Poll belongs on the thread of the
  // input window; elsewhere everything would read as released. A null window turns the test off.
  if (in->window && sys::GetActiveWindow() != in->window) {
    // Inactive: everything reads as released and no timer fires.
    ReleaseAll(*in);
    ZeroTimers(*in);
    return result;
  }

  if (in->keyboard) {
    std::memcpy(in->previous_keys, in->keys, sizeof in->keys);
    HRESULT hr = in->keyboard->Poll();
    // A device lost with the focus fails to poll until acquired again; if that works, the state is
    // read in the same poll.
    if (FAILED(hr)) hr = in->keyboard->Acquire();
    if (FAILED(hr)) {
      std::memset(in->keys, 0, sizeof in->keys);
      if (!IsSilentFailure(hr)) {
        LogFailure("DIApplication::Poll", hr);
        // An unexpected failure ends the poll here: mouse, pad and timers keep their values from
        // the last one.
        return hr;
      }
      result = hr;
    } else {
      hr = in->keyboard->GetDeviceState(sizeof in->keys, in->keys);
      if (FAILED(hr)) {
        std::memset(in->keys, 0, sizeof in->keys);
        result = hr;
      }
    }
  }

  if (in->mouse_accumulator) {
    sys::DIMOUSESTATE2& acc = *in->mouse_accumulator;
    in->previous_mouse = in->mouse;
    // Takes all movement since the last poll, but the oldest queued button state if there is one,
    // so quick clicks are handed out one per poll.
    in->mouse = acc;
    if (!in->mouse_queue.empty()) {
      std::memcpy(in->mouse.rgbButtons, in->mouse_queue.front().data(), sizeof in->mouse.rgbButtons);
      in->mouse_queue.pop_front();
    }
    // Only the movement starts over; the buttons stay, since packets report changes and not the
    // full state.
    acc.lX = acc.lY = acc.lZ = 0;
    // Only the copy shown to callers is swapped; accumulator and queue stay in the device's order.
    if (in->swap_buttons) std::swap(in->mouse.rgbButtons[0], in->mouse.rgbButtons[1]);
  }

  if (in->xinput) {
    DIXInputRecord& x = *in->xinput;
    x.previous = x.current;
    x.current = {};
    sys::XINPUT_STATE state{};
    DWORD r = sys::XInputGetState(x.user_index, &state);
    in->previous_pad_state = in->pad_state;
    ResetPadState(&in->pad_state);
    if (r != sys::ERROR_SUCCESS) {
      // A missing pad gives the positive code, which the check at the end does not log; other
      // errors become failures.
      result = r == sys::ERROR_DEVICE_NOT_CONNECTED ? kNotConnected : sys::HRESULT_FROM_WIN32(r);
    } else {
      const sys::XINPUT_GAMEPAD& g = state.Gamepad;
      x.current.gamepad = g;
      x.current.flags = g.wButtons;
      // The triggers act as buttons through flag bits of their own once they pass 30 of 255.
      if (g.bLeftTrigger > 30) x.current.flags |= kXInputLeftTriggerFlag;
      if (g.bRightTrigger > 30) x.current.flags |= kXInputRightTriggerFlag;
      constexpr sys::WORD kDpad = sys::XINPUT_GAMEPAD_DPAD_UP | sys::XINPUT_GAMEPAD_DPAD_DOWN |
                                  sys::XINPUT_GAMEPAD_DPAD_LEFT | sys::XINPUT_GAMEPAD_DPAD_RIGHT;
      if ((g.wButtons & kDpad) == 0) {
        x.current.merged_x = g.sThumbLX;
        x.current.merged_y = g.sThumbLY;
      } else {
        // Both directions at once give -1, which is next to centre, so MergeAxes lets a clearly
        // moved stick win. These merged values keep XInput's sense, with up positive, unlike those
        // in pad_state.
        auto dpad = [](bool positive, bool negative) {
          return positive && negative ? -1 : positive ? 32767 : negative ? -32768 : 0;
        };
        std::int32_t dx = dpad(g.wButtons & sys::XINPUT_GAMEPAD_DPAD_RIGHT,
                               g.wButtons & sys::XINPUT_GAMEPAD_DPAD_LEFT);
        std::int32_t dy = dpad(g.wButtons & sys::XINPUT_GAMEPAD_DPAD_UP,
                               g.wButtons & sys::XINPUT_GAMEPAD_DPAD_DOWN);
        MergeAxes(g.sThumbLX, g.sThumbLY, dx, dy, -32768, 32767, &x.current.merged_x,
                  &x.current.merged_y);
      }
      // Writes into the state reset above, as it leaves idle parts untouched. PovStep then turns
      // the POV made from the d-pad back into axes.
      XInputToJoyState(g, x.current.flags, in->axis_min, in->axis_max, &in->pad_state.js);
      PovStep(*in);
    }
  } else if (in->pad) {
    in->previous_pad_state = in->pad_state;
    HRESULT hr = in->pad->Poll();
    if (FAILED(hr)) hr = in->pad->Acquire();
    if (FAILED(hr)) {
      ResetPadState(&in->pad_state);
      // An earlier failure of the keyboard is kept as the result.
      if (result == sys::S_OK) result = hr;
      if (!IsSilentFailure(hr)) {
        LogFailure("DIApplication::Poll", hr);
        return result;
      }
    } else {
      hr = in->pad->GetDeviceState(sizeof(sys::DIJOYSTATE2), &in->pad_state.js);
      if (FAILED(hr)) {
        ResetPadState(&in->pad_state);
        if (result == sys::S_OK) result = hr;
      } else {
        PovStep(*in);
      }
    }
  }

  // Has to come after all devices, as it compares the states just read with the previous ones.
  // Silent failures get here too, with the affected device reading as released.
  StepTimers(*in);

  if (FAILED(result) && !IsSilentFailure(result)) LogFailure("DIApplication::Poll", result);
  return result;
}

// Replaces gathered movement and queued clicks with the buttons as they are now, then polls.
void DIApplication::PollMouseButtons() {
  DIApplication* in = g_input;
  if (!in) return;
  if (in->mouse_accumulator) {
    sys::DIMOUSESTATE2& acc = *in->mouse_accumulator;
    acc.lX = acc.lY = acc.lZ = 0;
    // A re-read: changes still queued give way to the buttons as they are.
    in->mouse_queue.clear();
    // Starting from what the last poll showed makes ChangeMouseButton see just the real
    // differences. They fall on different buttons, so they join one queued state, which the Poll
    // below hands out at once.
    const ButtonState shown = ShownButtons(*in);
    std::memcpy(acc.rgbButtons, shown.data(), sizeof acc.rgbButtons);
    // GetAsyncKeyState reports the physical buttons, whatever the swap setting, which is the order
    // the accumulator uses.
    static constexpr int kKeys[5] = {sys::VK_LBUTTON, sys::VK_RBUTTON, sys::VK_MBUTTON,
                                     sys::VK_XBUTTON1, sys::VK_XBUTTON2};
    for (int i = 0; i < 5; ++i) {
      ChangeMouseButton(*in, i, (sys::GetAsyncKeyState(kKeys[i]) & 0x8000) ? 0x80 : 0);
    }
  }
  Poll(7);
}

// Adds one mouse packet to the accumulator for the next Poll. Returns 1 on every path, also for
// packets it ignores.
int DIApplication::OnRawInput(std::uintptr_t, sys::HRAWINPUT handle) {
  static std::vector<std::uint8_t> buffer;
  constexpr sys::UINT kFail = static_cast<sys::UINT>(-1);
  constexpr sys::UINT kHeader = sizeof(sys::RAWINPUTHEADER);
  sys::UINT size = 0;
  // With no buffer this call only asks for the size. The buffer is kept between packets and grows
  // when one is larger.
  if (sys::GetRawInputData(handle, sys::RID_INPUT, nullptr, &size, kHeader) == kFail) return 1;
  if (buffer.size() < size) buffer.resize(static_cast<std::size_t>(size) + 64);
  sys::UINT capacity = static_cast<sys::UINT>(buffer.size());
  sys::UINT read = sys::GetRawInputData(handle, sys::RID_INPUT, buffer.data(), &capacity, kHeader);
  if (read == kFail) return 1;
  DIApplication* in = g_input;
  // A packet shorter than the whole structure is ignored, so the copy below reads only bytes that
  // were delivered.
  if (!in || !in->mouse_accumulator || read < sizeof(sys::RAWINPUT)) return 1;
  sys::RAWINPUT packet;
  std::memcpy(&packet, buffer.data(), sizeof packet);
  if (packet.header.dwType != sys::RIM_TYPEMOUSE) return 1;
  sys::DIMOUSESTATE2& acc = *in->mouse_accumulator;
  acc.lX = WrapAdd(acc.lX, packet.mouse.lLastX);
  acc.lY = WrapAdd(acc.lY, packet.mouse.lLastY);
  const sys::WORD flags = packet.mouse.usButtonFlags;
  for (int i = 0; i < 5; ++i) {
    // Each button has two neighbouring bits, down then up: 1 and 2 for the first button, 0x100 and
    // 0x200 for the fifth.
    const sys::WORD down_flag = static_cast<sys::WORD>(1u << (2 * i));
    const sys::WORD up_flag = static_cast<sys::WORD>(2u << (2 * i));
    if (acc.rgbButtons[i] == 0 && (flags & down_flag)) {
      ChangeMouseButton(*in, i, 0x80);
    } else if (acc.rgbButtons[i] != 0 && (flags & up_flag)) {
      ChangeMouseButton(*in, i, 0);
    }
  }
  // The wheel data is a signed number in an unsigned field: 0xFF88 is -120.
  if ((flags & sys::RI_MOUSE_WHEEL) && packet.mouse.usButtonData != 0)
    acc.lZ = WrapAdd(acc.lZ, static_cast<std::int16_t>(packet.mouse.usButtonData));
  return 1;
}

void DIApplication::ReportPad() {
  std::lock_guard<std::recursive_mutex> guard(InputLock());
  DIApplication* in = g_input;
  if (!in || (!in->xinput && !in->pad)) {
    LogPrintf("no devices.");
    return;
  }
  const sys::DIDEVCAPS& caps = in->pad_caps;
  const char* type_name;
  if (in->xinput) {
    LogPrintf("XInput");
    LogPrintf("  User index: %d", static_cast<int>(in->xinput->user_index));
    type_name = "game pad";
  } else {
    LogPrintf("DirectInput");
    sys::DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof info;
    if (SUCCEEDED(in->pad->GetDeviceInfo(&info)))
      LogPrintf("  Device name: %s(%s)", info.tszProductName, info.tszInstanceName);
    LogPrintf("  Firmware Revision: %d", static_cast<int>(caps.dwFirmwareRevision));
    LogPrintf("  Hardware Revision: %d", static_cast<int>(caps.dwHardwareRevision));
    LogPrintf("  Driver Version: %d", static_cast<int>(caps.dwFFDriverVersion));
    type_name = DeviceTypeName(caps.dwDevType & 0xFF);
  }
  // The low byte is the type, the next one the subtype: 0x215 logs as 0x15, sub 0x02.
  LogPrintf("Device Type: %s (0x%02x, sub:0x%02x)", type_name, caps.dwDevType & 0xFF,
            (caps.dwDevType >> 8) & 0xFF);
  LogPrintf("Axes: %d", static_cast<int>(caps.dwAxes));
  LogPrintf("Buttons: %d", static_cast<int>(caps.dwButtons));
  LogPrintf("POVs: %d", static_cast<int>(caps.dwPOVs));
}

void DIApplication::Release() {
  std::lock_guard<std::recursive_mutex> guard(InputLock());
  DIApplication* in = g_input;
  if (!in) return;
  ReleaseDevice(in->keyboard);
  if (in->mouse_accumulator) {
    // Removing a registration requires a null target window.
    sys::RAWINPUTDEVICE device{1, 2, sys::RIDEV_REMOVE, nullptr};
    sys::RegisterRawInputDevices(&device, 1, sizeof device);
    in->mouse_accumulator.reset();
  }
  ReleaseDevice(in->pad);
  in->xinput.reset();
  if (in->direct_input) {
    in->direct_input->Release();
    // Nulled so that the destructor, run by the delete below, does not release it a second time.
    in->direct_input = nullptr;
  }
  g_input = nullptr;
  delete in;
}

// ---------------------------------------------------------------------------

void ChoosePad(const PadSettings& settings) {
  if (settings.pad_enable == 0) return;
  sys::HWND window = g_main_window;
  constexpr std::uint32_t kAutomatic = 0xFFFFFFFFu;
  if (settings.pad_state == 0) {
    HRESULT hr = DIApplication::SetPadDevice(window, nullptr, kAutomatic);
    // The search found neither an XInput nor a DirectInput pad: wait on XInput user 0, which Poll
    // picks up when it is plugged in.
    if (hr < 0 || hr == kNotConnected) DIApplication::SetPadDevice(window, nullptr, 0);
    return;
  }
  // The length tells the kind: 4 bytes are an XInput user index in the machine's byte order, 16
  // bytes a DirectInput device GUID. An index out of range ends up in the automatic search.
  if (settings.identity.size() == 4) {
    std::uint32_t index;
    std::memcpy(&index, settings.identity.data(), 4);
    DIApplication::SetPadDevice(window, nullptr, index);
  } else if (settings.identity.size() == 16) {
    sys::GUID guid;
    std::memcpy(&guid, settings.identity.data(), 16);
    DIApplication::SetPadDevice(window, &guid, kAutomatic);
  } else {
    DIApplication::SetPadDevice(window, nullptr, kAutomatic);
  }
}

// Initialize comes first because the other calls need its object, and its failure ends the start.
// A mouse, keyboard or pad that fails does not keep the rest from being set up. The main window
// has to be known before this.
void StartInput(const PadSettings& settings) {
  LogPrintf("[DirectInput]");
  if (FAILED(DIApplication::Initialize())) return;
  DIApplication::SetMouseDevice();
  DIApplication::SetKeyboardDevice();
  ChoosePad(settings);
  DIApplication::ReportPad();
}
