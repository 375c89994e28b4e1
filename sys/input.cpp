/*
 * Implements DirectInput, XInput, raw mouse input and cursor queries on top of SDL. An event watch
 * writes keys, mouse buttons and the pointer into one shared hub under a mutex and turns mouse
 * events into raw packets when these are registered for; joysticks and controllers are read from
 * SDL directly. A session count keeps SDL's subsystems and the watch running while a device, the
 * DirectInput object or the raw mouse registration holds one. A device needs a data format and
 * then an acquisition before its state can be read. Injected events take the same path through the
 * watch as real ones.
 */
#include "sys/input.h"
#include "sys/shown_picture.h"
#include "sys/window_size.h"

#include "sys/main_window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sys/codepage.h"
#include "sys/sdl_events.h"

namespace sys {

// Comparing bytes works because a GUID is 4 + 2 + 2 + 8 bytes, 16 in all, with no padding between
// the fields that could differ.
bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The size is all the devices check of a format: 256 bytes, one for each key code a BYTE can hold.
// KeyboardDevice::read_state writes exactly that many, so the two must stay equal.
const DIDATAFORMAT c_dfDIKeyboard = {256};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIJOYSTATE2)};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// ---------------------------------------------------------------------------
// Key codes.
namespace {

struct KeyPair {
  SDL_Scancode scancode;
  BYTE key;
};

// Order matters where two scancodes share a key code: the pair listed first is the one
// ScancodeFromKeyCode gives back. A scancode without a pair maps to key code 0, which the event
// watch ignores.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE}, {SDL_SCANCODE_1, DIK_1}, {SDL_SCANCODE_2, DIK_2},
    {SDL_SCANCODE_3, DIK_3}, {SDL_SCANCODE_4, DIK_4}, {SDL_SCANCODE_5, DIK_5},
    {SDL_SCANCODE_6, DIK_6}, {SDL_SCANCODE_7, DIK_7}, {SDL_SCANCODE_8, DIK_8},
    {SDL_SCANCODE_9, DIK_9}, {SDL_SCANCODE_0, DIK_0}, {SDL_SCANCODE_MINUS, DIK_MINUS},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS}, {SDL_SCANCODE_BACKSPACE, DIK_BACK},
    {SDL_SCANCODE_TAB, DIK_TAB}, {SDL_SCANCODE_Q, DIK_Q}, {SDL_SCANCODE_W, DIK_W},
    {SDL_SCANCODE_E, DIK_E}, {SDL_SCANCODE_R, DIK_R}, {SDL_SCANCODE_T, DIK_T},
    {SDL_SCANCODE_Y, DIK_Y}, {SDL_SCANCODE_U, DIK_U}, {SDL_SCANCODE_I, DIK_I},
    {SDL_SCANCODE_O, DIK_O}, {SDL_SCANCODE_P, DIK_P}, {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET}, {SDL_SCANCODE_RETURN, DIK_RETURN},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL}, {SDL_SCANCODE_A, DIK_A}, {SDL_SCANCODE_S, DIK_S},
    {SDL_SCANCODE_D, DIK_D}, {SDL_SCANCODE_F, DIK_F}, {SDL_SCANCODE_G, DIK_G},
    {SDL_SCANCODE_H, DIK_H}, {SDL_SCANCODE_J, DIK_J}, {SDL_SCANCODE_K, DIK_K},
    {SDL_SCANCODE_L, DIK_L}, {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE}, {SDL_SCANCODE_GRAVE, DIK_GRAVE},
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT}, {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH},
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH}, {SDL_SCANCODE_Z, DIK_Z}, {SDL_SCANCODE_X, DIK_X},
    {SDL_SCANCODE_C, DIK_C}, {SDL_SCANCODE_V, DIK_V}, {SDL_SCANCODE_B, DIK_B},
    {SDL_SCANCODE_N, DIK_N}, {SDL_SCANCODE_M, DIK_M}, {SDL_SCANCODE_COMMA, DIK_COMMA},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD}, {SDL_SCANCODE_SLASH, DIK_SLASH},
    {SDL_SCANCODE_RSHIFT, DIK_RSHIFT}, {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY},
    {SDL_SCANCODE_LALT, DIK_LMENU}, {SDL_SCANCODE_SPACE, DIK_SPACE},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL}, {SDL_SCANCODE_F1, DIK_F1}, {SDL_SCANCODE_F2, DIK_F2},
    {SDL_SCANCODE_F3, DIK_F3}, {SDL_SCANCODE_F4, DIK_F4}, {SDL_SCANCODE_F5, DIK_F5},
    {SDL_SCANCODE_F6, DIK_F6}, {SDL_SCANCODE_F7, DIK_F7}, {SDL_SCANCODE_F8, DIK_F8},
    {SDL_SCANCODE_F9, DIK_F9}, {SDL_SCANCODE_F10, DIK_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK}, {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7}, {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9}, {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4}, {SDL_SCANCODE_KP_5, DIK_NUMPAD5},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6}, {SDL_SCANCODE_KP_PLUS, DIK_ADD},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1}, {SDL_SCANCODE_KP_2, DIK_NUMPAD2},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3}, {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL}, {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
    {SDL_SCANCODE_F11, DIK_F11}, {SDL_SCANCODE_F12, DIK_F12}, {SDL_SCANCODE_F13, DIK_F13},
    {SDL_SCANCODE_F14, DIK_F14}, {SDL_SCANCODE_F15, DIK_F15},
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA}, {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1},
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT}, {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN}, {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS},
    {SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK}, {SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER}, {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
    {SDL_SCANCODE_MUTE, DIK_MUTE}, {SDL_SCANCODE_CALCULATOR, DIK_CALCULATOR},
    {SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE}, {SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP},
    {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN}, {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP},
    {SDL_SCANCODE_AC_HOME, DIK_WEBHOME}, {SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA},
    {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE}, {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
    {SDL_SCANCODE_RALT, DIK_RMENU}, {SDL_SCANCODE_PAUSE, DIK_PAUSE},
    {SDL_SCANCODE_HOME, DIK_HOME}, {SDL_SCANCODE_UP, DIK_UP}, {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
    {SDL_SCANCODE_LEFT, DIK_LEFT}, {SDL_SCANCODE_RIGHT, DIK_RIGHT}, {SDL_SCANCODE_END, DIK_END},
    {SDL_SCANCODE_DOWN, DIK_DOWN}, {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
    {SDL_SCANCODE_INSERT, DIK_INSERT}, {SDL_SCANCODE_DELETE, DIK_DELETE},
    {SDL_SCANCODE_LGUI, DIK_LWIN}, {SDL_SCANCODE_RGUI, DIK_RWIN},
    {SDL_SCANCODE_APPLICATION, DIK_APPS}, {SDL_SCANCODE_POWER, DIK_POWER},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP}, {SDL_SCANCODE_AC_SEARCH, DIK_WEBSEARCH},
    {SDL_SCANCODE_AC_BOOKMARKS, DIK_WEBFAVORITES}, {SDL_SCANCODE_AC_REFRESH, DIK_WEBREFRESH},
    {SDL_SCANCODE_AC_STOP, DIK_WEBSTOP}, {SDL_SCANCODE_AC_FORWARD, DIK_WEBFORWARD},
    {SDL_SCANCODE_AC_BACK, DIK_WEBBACK}, {SDL_SCANCODE_COMPUTER, DIK_MYCOMPUTER},
    {SDL_SCANCODE_MAIL, DIK_MAIL}, {SDL_SCANCODE_MEDIASELECT, DIK_MEDIASELECT},
};

// Both directions of kKeys as direct lookups. The arrays start zeroed, so 0 means no counterpart
// in either direction.
struct KeyTables {
  std::array<BYTE, SDL_NUM_SCANCODES> to_key{};
  std::array<int, 256> to_scancode{};
  KeyTables() {
    // The first pair of a key code names its scancode (NONUSHASH shares the
    // backslash key).
    for (auto it = std::rbegin(kKeys); it != std::rend(kKeys); ++it) {
      to_key[it->scancode] = it->key;
      // Walking the pairs backwards lets the earlier one overwrite the later: for DIK_BACKSLASH
      // this first stores NONUSHASH and then BACKSLASH, which stays. Both scancodes still lead to
      // DIK_BACKSLASH in to_key.
      to_scancode[it->key] = it->scancode;
    }
  }
};

// Built on first use; C++ makes the initialisation of a local static happen once, even when an
// event thread and a reading thread arrive together. After that the tables are constant and need
// no lock.
const KeyTables& Tables() {
  static const KeyTables tables;
  return tables;
}

}  // namespace

// Gives 0 for scancodes outside SDL's range as well as for those without a pair, so callers have
// one value to test.
BYTE KeyCodeFromScancode(int sdl_scancode) {
  if (sdl_scancode <= 0 || sdl_scancode >= SDL_NUM_SCANCODES) return 0;
  return Tables().to_key[sdl_scancode];
}

// Needs no range check, as a BYTE cannot exceed the table's 256 entries. A key code without a pair
// gives 0, SDL's unknown scancode.
int ScancodeFromKeyCode(BYTE key) { return Tables().to_scancode[key]; }

// ---------------------------------------------------------------------------
// The state that SDL events feed: key and button states, pointer position,
// raw-input packets, XInput slots.
namespace {

// The same mask goes to SDL_InitSubSystem and SDL_QuitSubSystem. SDL counts the users of a
// subsystem, so the two calls have to name the same ones for the counts to come out even.
constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
// How many of the newest raw packets stay readable. A reader that falls further behind finds its
// handle refused rather than another packet's data.
constexpr std::size_t kRawRing = 256;

// The one state shared by the event watch and all reading calls. Its members are read and written
// with lock held; the mutex is not recursive, so a function that takes it must not be called while
// it is held.
struct Hub {
  std::mutex lock;
  int sessions = 0;
  // 0x80 while a key is down, else 0, by DirectInput key code. This is the state now; presses adds
  // what happened between two reads.
  BYTE keys[256] = {};
  // Presses of each key, counted as they come: a keyboard reads a key down
  // once for a press it has not seen, also when the key was let go before
  // the read (a slow frame does not lose a short press). A clear of the
  // key states moves `clears`, and each keyboard then forgets what it had
  // not seen.
  std::uint32_t presses[256] = {};
  // Compared for change, not size. Moving it makes keyboards drop unread presses without touching
  // the press counters themselves, which several keyboards may be comparing with their own copies.
  std::uint32_t clears = 0;
  // Keys held when the presses were last forgotten: read up until let go.
  bool held_out[256] = {};
  BYTE buttons[5] = {};
  bool have_pointer = false;
  int pointer_x = 0, pointer_y = 0;
  Uint32 pointer_window = 0;  // SDL id of the window the position is in
  // Width and height that GetCursorClientPos maps the pointer to. A width of 0 leaves the position
  // in window pixels.
  int back_buffer[2] = {0, 0};
  // Also stands for the session that raw input holds: RegisterRawInputDevices starts one when this
  // turns true and ends it when it turns false.
  bool raw_mouse = false;
  std::uint32_t raw_sequence = 0;
  std::array<RAWINPUT, kRawRing> raw{};
  // The id of the packet in each place of raw. An id that no longer matches tells GetRawInputData
  // that the place was used again; 0 marks a place not yet used.
  std::array<std::uint32_t, kRawRing> raw_ids{};
  std::function<void(HRAWINPUT)> raw_listener;
  // Optional around a handle that may itself be null: a set null means that no window is active,
  // an empty optional means that SDL is asked.
  std::optional<HWND> active_override;
  InputSystemSettings settings;
  SDL_GameController* slots[XUSER_MAX_COUNT] = {};
  // Counts changes of each slot's pad against last_pad, so a caller can tell from an equal number
  // that nothing moved. Both start again when a controller takes the slot.
  DWORD packets[XUSER_MAX_COUNT] = {};
  XINPUT_GAMEPAD last_pad[XUSER_MAX_COUNT] = {};
};

Hub& TheHub() {
  static Hub hub;
  return hub;
}

// Stores a packet and gives its id disguised as a handle. The caller holds the hub's lock. Ids 1
// and 257 share place 1 (both leave 1 when divided by 256), so after packet 257 handle 1 is no
// longer valid.
HRAWINPUT AddRawPacket(Hub& hub, const RAWMOUSE& mouse) {
  std::uint32_t id = ++hub.raw_sequence;
  // When the counter wraps round to 0 that id is skipped, because 0 is the null handle and also
  // marks empty places in raw_ids.
  if (id == 0) id = ++hub.raw_sequence;
  RAWINPUT& packet = hub.raw[id % kRawRing];
  packet = {};
  packet.header.dwType = RIM_TYPEMOUSE;
  packet.header.dwSize = sizeof(RAWINPUT);
  packet.mouse = mouse;
  hub.raw_ids[id % kRawRing] = id;
  return reinterpret_cast<HRAWINPUT>(static_cast<std::uintptr_t>(id));
}

// In the order ButtonIndex gives. The matching release flag is the next higher bit, so shifting an
// entry left by one gives it: left down is 1 and left up is 2.
const WORD kButtonDown[5] = {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_DOWN,
                             RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_BUTTON_4_DOWN,
                             RI_MOUSE_BUTTON_5_DOWN};

// SDL button number (1 left, 2 middle, 3 right, 4 X1, 5 X2) to 0 left,
// 1 right, 2 middle, 3 X1, 4 X2.
int ButtonIndex(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

// Runs inside SDL as an event is added, before the program takes it from the queue, so states are
// current even when the queue is read late. The hub is updated under the lock; a raw packet is
// only prepared there and handed out afterwards. SDL ignores the return value of a watch.
int EventWatch(void*, SDL_Event* event) {
  Hub& hub = TheHub();
  std::optional<RAWMOUSE> packet;
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    switch (event->type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        BYTE key = KeyCodeFromScancode(event->key.keysym.scancode);
        // Alt+Enter switches the screen mode: its Return is the shell's
        // key, not the game's.
        const SDL_Keycode code = event->key.keysym.sym;
        const bool switching = event->type == SDL_KEYDOWN && (event->key.keysym.mod & KMOD_ALT) != 0 &&
                               (code == SDLK_RETURN || code == SDLK_KP_ENTER);
        // Must come before the check below: the release lifts the hold and then passes the check
        // itself. Until then auto-repeat key-downs of a held-out key are ignored, which would
        // otherwise bring the key back.
        if (key != 0 && event->type == SDL_KEYUP) hub.held_out[key] = false;
        if (key != 0 && !switching && !hub.held_out[key]) {
          // Auto-repeat sets the key down again but is not counted as a press, so holding a key
          // adds one press however long it lasts. A release sets the state to 0 but leaves the
          // count, so an unread press survives it.
          hub.keys[key] = event->type == SDL_KEYDOWN ? 0x80 : 0;
          if (event->type == SDL_KEYDOWN && event->key.repeat == 0) ++hub.presses[key];
        }
        break;
      }
      case SDL_MOUSEMOTION: {
        // SDL also reports touches as mouse events under this id. They are left out here and in
        // the button and wheel cases, so a finger moves neither the pointer state nor the raw
        // input.
        if (event->motion.which == SDL_TOUCH_MOUSEID) break;
        hub.have_pointer = true;
        hub.pointer_x = event->motion.x;
        hub.pointer_y = event->motion.y;
        hub.pointer_window = event->motion.windowID;
        RAWMOUSE m{};
        // Raw input takes the relative movement, while the hub keeps the position in the window.
        // The zeroed flags of a RAWMOUSE stand for relative motion.
        m.lLastX = event->motion.xrel;
        m.lLastY = event->motion.yrel;
        packet = m;
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (event->button.which == SDL_TOUCH_MOUSEID) break;
        int index = ButtonIndex(event->button.button);
        if (index < 0) break;
        bool down = event->type == SDL_MOUSEBUTTONDOWN;
        hub.buttons[index] = down ? 0x80 : 0;
        RAWMOUSE m{};
        m.usButtonFlags = static_cast<WORD>(down ? kButtonDown[index] : kButtonDown[index] << 1);
        packet = m;
        break;
      }
      case SDL_MOUSEWHEEL: {
        if (event->wheel.which == SDL_TOUCH_MOUSEID) break;
        // A wheel notch is 120 units in Windows input. Two notches give 240; 300 notches would
        // give 36000 and are cut to 32767, as the amount has to fit a signed 16-bit value.
        long delta = static_cast<long>(event->wheel.y) * 120;
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
        delta = std::clamp(delta, -32768L, 32767L);
        // A purely sideways scroll has y = 0 and makes no packet.
        if (delta == 0) break;
        RAWMOUSE m{};
        m.usButtonFlags = RI_MOUSE_WHEEL;
        // The signed amount is kept as its bit pattern in an unsigned field: one notch back, -120,
        // is stored as 0xFF88, and the reader casts it back to a signed 16-bit value.
        m.usButtonData = static_cast<WORD>(static_cast<std::int16_t>(delta));
        packet = m;
        break;
      }
      case SDL_WINDOWEVENT:
        if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          // The releases of keys held now may go to another window, so everything is taken as let
          // go. Moving clears also discards presses that the keyboards have not read yet. Keys in
          // held_out keep waiting for their release.
          std::memset(hub.keys, 0, sizeof hub.keys);
          ++hub.clears;
          std::memset(hub.buttons, 0, sizeof hub.buttons);
        }
        break;
      default:
        break;
    }
    if (!packet || !hub.raw_mouse) return 0;
  }
  HRAWINPUT handle;
  std::function<void(HRAWINPUT)> listener;
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    handle = AddRawPacket(hub, *packet);
    // The listener is copied under the lock and called without it. It can therefore fetch the
    // packet with GetRawInputData, which takes the same lock and would deadlock if it were still
    // held here.
    listener = hub.raw_listener;
  }
  if (listener) listener(handle);
  return 0;
}

// Sessions: the SDL subsystems and the event watch live while any input
// object does.
bool StartSession() {
  if (SDL_InitSubSystem(kSubsystems) != 0) return false;
  Hub& hub = TheHub();
  bool first;
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    first = hub.sessions++ == 0;
  }
  // SDL calls stay outside the hub's lock: the watch takes it from inside SDL.
  if (first) SDL_AddEventWatch(EventWatch, nullptr);
  return true;
}

// The last session takes the open controllers out of the hub under the lock and closes them after
// releasing it. The closing comes before SDL_QuitSubSystem, since that may shut down the subsystem
// they belong to. A call with no session open does nothing.
void EndSession() {
  Hub& hub = TheHub();
  bool last;
  SDL_GameController* slots[XUSER_MAX_COUNT] = {};
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    if (hub.sessions <= 0) return;
    last = --hub.sessions == 0;
    if (last) {
      std::copy(std::begin(hub.slots), std::end(hub.slots), slots);
      std::fill(std::begin(hub.slots), std::end(hub.slots), nullptr);
    }
  }
  if (last) {
    SDL_DelEventWatch(EventWatch, nullptr);
    for (auto* slot : slots)
      if (slot) SDL_GameControllerClose(slot);
  }
  SDL_QuitSubSystem(kSubsystems);
}

// A device that was given no window counts as active, so a foreground device without one is not
// cut off by focus changes.
bool WindowIsActive(HWND window) { return window == nullptr || GetActiveWindow() == window; }

// Copies SDL's 16 identifying bytes unchanged. Enumeration and CreateDevice both convert with
// this, so a GUID from the list can be compared when a device is opened by it.
GUID ToGuid(SDL_JoystickGUID guid) {
  GUID out;
  static_assert(sizeof(out) == sizeof(guid.data));
  std::memcpy(&out, guid.data, sizeof out);
  return out;
}

// ---------------------------------------------------------------------------
// Devices.

class DeviceBase : public IDirectInputDevice8A {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    unsigned long left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (!format) return DIERR_INVALIDPARAM;
    // Formats are told apart by size alone: the state a caller asks for later must have the size
    // of the device's own structure.
    if (format->dwDataSize != expected_size()) return DIERR_INVALIDPARAM;
    format_set_ = true;
    return DI_OK;
  }
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
    bool fore = flags & DISCL_FOREGROUND, back = flags & DISCL_BACKGROUND;
    // Exactly one flag of each pair has to be given; both or neither makes the two values equal
    // and is refused. Without a call to this method the device works in the background. Exclusive
    // use is accepted but not stored.
    if (exclusive == shared || fore == back) return DIERR_INVALIDPARAM;
    window_ = window;
    foreground_ = fore;
    return DI_OK;
  }
  // Checks in a fixed order: format, plug, active window, then whether it is already acquired. An
  // acquired device whose window lost the focus thus gets DIERR_OTHERAPPHASPRIO, not DI_NOEFFECT.
  HRESULT Acquire() override {
    if (!format_set_) return DIERR_INVALIDPARAM;
    if (!plugged()) return DIERR_UNPLUGGED;
    if (foreground_ && !WindowIsActive(window_)) return DIERR_OTHERAPPHASPRIO;
    if (acquired_) return DI_NOEFFECT;
    acquired_ = true;
    return DI_OK;
  }
  HRESULT Unacquire() override {
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    return DI_OK;
  }
  HRESULT Poll() override {
    HRESULT hr = check_acquired();
    if (FAILED(hr)) return hr;
    return poll_device();
  }
  // The size is checked before read_state, which writes a full state of expected_size() bytes
  // without knowing the caller's buffer.
  HRESULT GetDeviceState(DWORD size, void* data) override {
    if (!data || size != expected_size()) return DIERR_INVALIDPARAM;
    HRESULT hr = check_acquired();
    if (FAILED(hr)) return hr;
    read_state(data);
    return DI_OK;
  }

 protected:
  virtual DWORD expected_size() const = 0;
  virtual bool plugged() const { return true; }
  virtual HRESULT poll_device() { return DI_NOEFFECT; }
  virtual void read_state(void* data) = 0;

  // A foreground device loses its acquisition when its window stops being
  // the active one, and any device when it is unplugged.
  HRESULT check_acquired() {
    if (!acquired_) return DIERR_NOTACQUIRED;
    if ((foreground_ && !WindowIsActive(window_)) || !plugged()) {
      // The loss is reported once as DIERR_INPUTLOST; later calls give DIERR_NOTACQUIRED until
      // Acquire succeeds again. Regaining the focus alone does not bring the device back.
      acquired_ = false;
      return DIERR_INPUTLOST;
    }
    return DI_OK;
  }

 private:
  std::atomic<unsigned long> refs_{1};
  bool format_set_ = false;
  bool acquired_ = false;
  bool foreground_ = false;
  HWND window_ = nullptr;
};

class KeyboardDevice final : public DeviceBase {
 public:
  // Takes over the current press counts, so presses from before this keyboard existed do not show
  // up in its first read. Keys still held do, through the hub's key states.
  KeyboardDevice() : started_(StartSession()) {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> guard(hub.lock);
    std::memcpy(seen_, hub.presses, sizeof seen_);
    clears_ = hub.clears;
  }
  ~KeyboardDevice() override {
    // A session that failed to start must not be ended, or it would take away one that another
    // object holds.
    if (started_) EndSession();
  }

  HRESULT GetCapabilities(DIDEVCAPS* caps) override {
    // The caller states the structure's size first, as DirectInput asks. It is written again below
    // because clearing the structure wipes it.
    if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    *caps = {};
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwFlags = DIDC_ATTACHED;
    caps->dwDevType = DI8DEVTYPE_KEYBOARD | (4 << 8);  // keyboard, PC enhanced
    caps->dwButtons = 128;
    return DI_OK;
  }
  HRESULT EnumObjects(const std::function<int(const DIDEVICEOBJECTINSTANCEA&)>&, DWORD) override {
    return DI_OK;  // a keyboard has no axes
  }
  HRESULT GetProperty(DIPROP, DIPROPHEADER*) override { return DIERR_UNSUPPORTED; }
  HRESULT SetProperty(DIPROP, const DIPROPHEADER*) override { return DIERR_UNSUPPORTED; }
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) override {
    if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
    *info = {};
    info->dwSize = sizeof(DIDEVICEINSTANCEA);
    info->guidInstance = info->guidProduct = GUID_SysKeyboard;
    info->dwDevType = DI8DEVTYPE_KEYBOARD | (4 << 8);
    std::strcpy(info->tszInstanceName, "Keyboard");
    std::strcpy(info->tszProductName, "Keyboard");
    return DI_OK;
  }

 protected:
  DWORD expected_size() const override { return c_dfDIKeyboard.dwDataSize; }
  void read_state(void* data) override {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> guard(hub.lock);
    // The keys were cleared since the last read: the current counts are taken as read, so a press
    // from before the clear is not reported afterwards.
    if (clears_ != hub.clears) {
      clears_ = hub.clears;
      std::memcpy(seen_, hub.presses, sizeof seen_);
    }
    auto* out = static_cast<BYTE*>(data);
    for (std::size_t k = 0; k < 256; ++k) {
      // Down now, or pressed since this keyboard's last read. If a key goes down and up between
      // two reads, its count moves from 5 to 6 while its state is 0: this read gives 0x80, the
      // next gives 0. Testing for inequality also works when the counter wraps round.
      out[k] = hub.keys[k] | (hub.presses[k] != seen_[k] ? 0x80 : 0);
      seen_[k] = hub.presses[k];
    }
  }

 private:
  bool started_;
  // The presses this keyboard has read, and the clear it last saw.
  std::uint32_t seen_[256] = {};
  std::uint32_t clears_ = 0;
};

constexpr int kMaxAxes = 8, kMaxPovs = 4, kMaxButtons = 128;

// Hundredths of a degree clockwise from up: right and down together are 135 degrees, 13500. A
// centred hat, or a combination not listed, gives 0xFFFFFFFF.
DWORD PovFromHat(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
  }
}

// Device names come in UTF-8; DirectInput gives them in the ANSI code page.
void SetNames(DIDEVICEINSTANCEA* info, const char* utf8_name) {
  std::string name = Utf8ToCp932(utf8_name ? utf8_name : "");
  std::snprintf(info->tszInstanceName, sizeof info->tszInstanceName, "%s", name.c_str());
  std::snprintf(info->tszProductName, sizeof info->tszProductName, "%s", name.c_str());
}

DWORD DevTypeOf(SDL_JoystickType type) {
  switch (type) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return DI8DEVTYPE_GAMEPAD;
    case SDL_JOYSTICK_TYPE_WHEEL: return DI8DEVTYPE_DRIVING;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE: return DI8DEVTYPE_FLIGHT;
    default: return DI8DEVTYPE_JOYSTICK;
  }
}

// The DirectInput view of an SDL joystick.
class JoystickDevice final : public DeviceBase {
 public:
  // Takes ownership of the opened joystick and closes it in the destructor. The device index is
  // noted as it was at opening and serves as the joystick id property. Axes start with the range 0
  // to 65535.
  JoystickDevice(SDL_Joystick* joystick, int device_index)
      : started_(StartSession()), joystick_(joystick), joystick_id_(static_cast<DWORD>(device_index)) {
    for (auto& r : range_) r = {0, 65535};
  }
  ~JoystickDevice() override {
    // Closed before the session ends, because the last EndSession shuts the joystick subsystem
    // down.
    SDL_JoystickClose(joystick_);
    if (started_) EndSession();
  }

  HRESULT GetCapabilities(DIDEVCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    *caps = {};
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwFlags = plugged() ? DIDC_ATTACHED : 0;
    caps->dwDevType = dev_type();
    caps->dwAxes = axes();
    caps->dwButtons = static_cast<DWORD>(std::clamp(SDL_JoystickNumButtons(joystick_), 0, kMaxButtons));
    caps->dwPOVs = static_cast<DWORD>(std::clamp(SDL_JoystickNumHats(joystick_), 0, kMaxPovs));
    caps->dwFirmwareRevision = SDL_JoystickGetFirmwareVersion(joystick_);
    caps->dwHardwareRevision = SDL_JoystickGetProductVersion(joystick_);
    return DI_OK;
  }
  HRESULT EnumObjects(const std::function<int(const DIDEVICEOBJECTINSTANCEA&)>& callback,
                      DWORD flags) override {
    // Axes are the only objects listed: flags of 0 ask for everything and get them, while flags
    // naming other kinds without axes get an empty but successful list.
    if (!(flags & DIDFT_AXIS) && flags != 0) return DI_OK;
    for (DWORD i = 0; i < axes(); ++i) {
      DIDEVICEOBJECTINSTANCEA object{};
      object.dwSize = sizeof object;
      // Four bytes for each axis, as DIJOYSTATE2 begins with its six LONG axes and two sliders.
      // Axis 6 is at 24, the first slider, which matches the order in read_state.
      object.dwOfs = i * 4;
      object.dwType = axis_id(i);
      std::snprintf(object.tszName, sizeof object.tszName, "Axis %u", i);
      if (callback(object) == DIENUM_STOP) break;
    }
    return DI_OK;
  }
  HRESULT GetProperty(DIPROP property, DIPROPHEADER* header) override {
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (property == DIPROP::JOYSTICKID) {
      // The size shows that the header really starts a DIPROPDWORD, which makes the cast below
      // valid. The range properties check theirs the same way.
      if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE)
        return DIERR_INVALIDPARAM;
      reinterpret_cast<DIPROPDWORD*>(header)->dwData = joystick_id_;
      return DI_OK;
    }
    if (property == DIPROP::RANGE) {
      if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
      // A range is read for one axis, named by id or offset. Asking for the whole device finds no
      // axis and fails, whereas SetProperty accepts that and sets all axes.
      int axis = find_axis(*header);
      if (axis < 0) return DIERR_OBJECTNOTFOUND;
      auto* range = reinterpret_cast<DIPROPRANGE*>(header);
      range->lMin = range_[axis][0];
      range->lMax = range_[axis][1];
      return DI_OK;
    }
    return DIERR_UNSUPPORTED;
  }
  HRESULT SetProperty(DIPROP property, const DIPROPHEADER* header) override {
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (property != DIPROP::RANGE) return DIERR_UNSUPPORTED;
    if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
    const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
    // An empty or reversed range is refused, so the scaling in read_state has a positive width to
    // work with.
    if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
    if (header->dwHow == DIPH_DEVICE) {
      for (auto& r : range_) r = {range->lMin, range->lMax};
      return DI_OK;
    }
    int axis = find_axis(*header);
    if (axis < 0) return DIERR_OBJECTNOTFOUND;
    range_[axis] = {range->lMin, range->lMax};
    return DI_OK;
  }
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) override {
    if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
    *info = {};
    info->dwSize = sizeof(DIDEVICEINSTANCEA);
    info->guidInstance = info->guidProduct = ToGuid(SDL_JoystickGetGUID(joystick_));
    info->dwDevType = dev_type();
    SetNames(info, SDL_JoystickName(joystick_));
    info->wUsagePage = 1;
    info->wUsage = (dev_type() & 0xFF) == DI8DEVTYPE_GAMEPAD ? 5 : 4;
    return DI_OK;
  }

 protected:
  DWORD expected_size() const override { return c_dfDIJoystick2.dwDataSize; }
  bool plugged() const override { return SDL_JoystickGetAttached(joystick_) == SDL_TRUE; }
  HRESULT poll_device() override {
    // Has SDL fetch fresh values; read_state itself returns what SDL last stored.
    SDL_JoystickUpdate();
    return DI_OK;
  }
  void read_state(void* data) override {
    DIJOYSTATE2 state{};
    LONG* axes_out[kMaxAxes] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
    for (DWORD i = 0; i < axes(); ++i) {
      // Moves SDL's -32768..32767 to 0..65535 and scales that to the set range, rounding to
      // nearest. With -1000 to 1000 a centred stick is 32768 * 2000 + 32767, divided by 65535 is
      // 1000, and so comes out as 0; the ends give exactly -1000 and 1000. The 64-bit type holds
      // the product for the widest LONG range.
      long long raw = SDL_JoystickGetAxis(joystick_, static_cast<int>(i)) + 32768LL;
      long long lo = range_[i][0], hi = range_[i][1];
      *axes_out[i] = static_cast<LONG>(lo + (raw * (hi - lo) + 32767) / 65535);
    }
    // The zeroed state would mean that every hat points up, so hats the joystick lacks are set to
    // centred here.
    for (auto& pov : state.rgdwPOV) pov = 0xFFFFFFFFu;
    int hats = std::min(SDL_JoystickNumHats(joystick_), kMaxPovs);
    for (int i = 0; i < hats; ++i) state.rgdwPOV[i] = PovFromHat(SDL_JoystickGetHat(joystick_, i));
    int buttons = std::min(SDL_JoystickNumButtons(joystick_), kMaxButtons);
    for (int i = 0; i < buttons; ++i)
      state.rgbButtons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
    std::memcpy(data, &state, sizeof state);
  }

 private:
  DWORD axes() const {
    return static_cast<DWORD>(std::clamp(SDL_JoystickNumAxes(joystick_), 0, kMaxAxes));
  }
  DWORD dev_type() const {
    return 0x10000 | (2 << 8) | DevTypeOf(SDL_JoystickGetType(joystick_));  // HID, standard
  }
  // The axis number sits above the type byte: axis 3 gives 0x300 with DIDFT_ABSAXIS added.
  // EnumObjects gives out these ids and find_axis recognises them.
  static DWORD axis_id(DWORD index) { return (index << 8) | DIDFT_ABSAXIS; }
  int find_axis(const DIPROPHEADER& header) const {
    for (DWORD i = 0; i < axes(); ++i) {
      if ((header.dwHow == DIPH_BYID && header.dwObj == axis_id(i)) ||
          (header.dwHow == DIPH_BYOFFSET && header.dwObj == i * 4))
        return static_cast<int>(i);
    }
    return -1;
  }

  bool started_;
  SDL_Joystick* joystick_;
  DWORD joystick_id_;
  std::array<std::array<LONG, 2>, kMaxAxes> range_;
};

// Describes a joystick by its index without opening it, so listing devices does not take hold of
// them.
bool FillJoystickInstance(int index, DIDEVICEINSTANCEA* info) {
  *info = {};
  info->dwSize = sizeof(DIDEVICEINSTANCEA);
  info->guidInstance = info->guidProduct = ToGuid(SDL_JoystickGetDeviceGUID(index));
  info->dwDevType = 0x10000 | (2 << 8) | DevTypeOf(SDL_JoystickGetDeviceType(index));
  SetNames(info, SDL_JoystickNameForIndex(index));
  return true;
}

// Holds the session that DirectInput8Create started and ends it with its last reference. Devices
// hold sessions of their own, so they go on working after this object is released.
class DirectInput final : public IDirectInput8A {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    unsigned long left = --refs_;
    if (left == 0) {
      EndSession();
      delete this;
    }
    return left;
  }
  HRESULT CreateDevice(const GUID& guid, IDirectInputDevice8A** device) override {
    if (!device) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (guid == GUID_SysKeyboard) {
      *device = new KeyboardDevice();
      return DI_OK;
    }
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      // The first joystick with this GUID is opened. Controllers that EnumDevices leaves out can
      // be opened here too, as no such test is made.
      if (!(ToGuid(SDL_JoystickGetDeviceGUID(i)) == guid)) continue;
      SDL_Joystick* joystick = SDL_JoystickOpen(i);
      if (!joystick) return DIERR_DEVICENOTREG;
      *device = new JoystickDevice(joystick, i);
      return DI_OK;
    }
    return DIERR_DEVICENOTREG;
  }
  HRESULT EnumDevices(DWORD device_class,
                      const std::function<int(const DIDEVICEINSTANCEA&)>& callback,
                      DWORD) override {
    DIDEVICEINSTANCEA info;
    if (device_class == DI8DEVCLASS_ALL || device_class == DI8DEVCLASS_KEYBOARD) {
      // A temporary keyboard on the stack supplies its own description; it is destroyed at the end
      // of the block and not released. Its session is nested in the one this object holds.
      KeyboardDevice keyboard;
      // GetDeviceInfo refuses a structure whose size is not filled in. FillJoystickInstance sets
      // the size itself.
      info.dwSize = sizeof info;
      keyboard.GetDeviceInfo(&info);
      if (callback(info) == DIENUM_STOP) return DI_OK;
    }
    if (device_class == DI8DEVCLASS_ALL || device_class == DI8DEVCLASS_GAMECTRL) {
      // Game controllers are XInput controllers; the others are listed here.
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i)) continue;
        FillJoystickInstance(i, &info);
        if (callback(info) == DIENUM_STOP) return DI_OK;
      }
    }
    return DI_OK;
  }

 private:
  std::atomic<unsigned long> refs_{1};
};

// XInput slots: a game controller keeps the lowest free user index from the
// moment it is seen until it is unplugged.
void RefreshSlots(Hub& hub) {
  for (auto& slot : hub.slots) {
    if (slot && !SDL_GameControllerGetAttached(slot)) {
      SDL_GameControllerClose(slot);
      slot = nullptr;
    }
  }
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    // Controllers are recognised by SDL's instance id, which stays the same while plugged in; the
    // device index shifts when another device comes or goes.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    bool known = false;
    for (auto* slot : hub.slots)
      if (slot && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot)) == id) known = true;
    if (known) continue;
    for (DWORD s = 0; s < XUSER_MAX_COUNT; ++s) {
      if (hub.slots[s]) continue;
      // If opening fails the slot stays empty and the next refresh tries again. With all slots
      // taken the loop ends without opening, and the controller waits until one is free.
      hub.slots[s] = SDL_GameControllerOpen(i);
      hub.packets[s] = 0;
      hub.last_pad[s] = {};
      break;
    }
  }
}

// Refreshes the slots on each call, so plugging and unplugging is noticed without handling device
// events. Gives null when no session is open, since slots are closed with the last one.
SDL_GameController* SlotController(DWORD user_index) {
  if (user_index >= XUSER_MAX_COUNT || SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return nullptr;
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  if (hub.sessions == 0) return nullptr;
  RefreshSlots(hub);
  return hub.slots[user_index];
}

// SDL counts a stick's vertical axis downwards, XInput upwards. Pushed fully up, -32768 turns into
// 32768, which does not fit 16 bits and becomes 32767.
std::int16_t ThumbUp(Sint16 sdl_value) {
  return static_cast<std::int16_t>(std::clamp(-static_cast<int>(sdl_value), -32768, 32767));
}

// Scales 0..32767 to 0..255, rounded to nearest: 16384 gives (4177920 + 16383) / 32767 = 128 and
// 32767 gives 255. Negative values count as released.
BYTE TriggerByte(Sint16 sdl_value) {
  int v = std::max<int>(sdl_value, 0);
  return static_cast<BYTE>((v * 255 + 16383) / 32767);
}

}  // namespace

// Accepts exactly DIRECTINPUT_VERSION, with separate errors for older and newer. The session is
// started before the object exists and belongs to it from then on; on failure the output is null.
HRESULT DirectInput8Create(void*, DWORD version, IDirectInput8A** out) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
  if (!StartSession()) return DIERR_NOTINITIALIZED;
  *out = new DirectInput();
  return DI_OK;
}

DWORD XInputGetState(DWORD user_index, XINPUT_STATE* state) {
  if (!state) return ERROR_BAD_ARGUMENTS;
  if (user_index >= XUSER_MAX_COUNT) return ERROR_BAD_ARGUMENTS;
  SDL_GameController* pad = SlotController(user_index);
  if (!pad) return ERROR_DEVICE_NOT_CONNECTED;
  SDL_GameControllerUpdate();
  // Asked again after the update, which may be where SDL first notices that the controller has
  // gone.
  if (!SDL_GameControllerGetAttached(pad)) return ERROR_DEVICE_NOT_CONNECTED;
  // Buttons without an entry, such as SDL's guide button, change neither the reported buttons nor
  // the packet number.
  static constexpr struct {
    SDL_GameControllerButton button;
    WORD bit;
  } kButtons[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
      {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
      {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
      {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
      {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
      {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
  };
  XINPUT_GAMEPAD g{};
  for (const auto& b : kButtons)
    if (SDL_GameControllerGetButton(pad, b.button)) g.wButtons |= b.bit;
  g.bLeftTrigger = TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  g.bRightTrigger = TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  g.sThumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  g.sThumbLY = ThumbUp(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
  g.sThumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
  g.sThumbRY = ThumbUp(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  // The number moves when the pad differs from what the last call for this slot saw, not for each
  // call. A controller at rest from the start keeps 0.
  if (std::memcmp(&g, &hub.last_pad[user_index], sizeof g) != 0) {
    hub.last_pad[user_index] = g;
    ++hub.packets[user_index];
  }
  state->dwPacketNumber = hub.packets[user_index];
  state->Gamepad = g;
  return ERROR_SUCCESS;
}

DWORD XInputGetCapabilities(DWORD user_index, DWORD flags, XINPUT_CAPABILITIES* caps) {
  if (!caps || user_index >= XUSER_MAX_COUNT || (flags & ~XINPUT_FLAG_GAMEPAD) != 0)
    return ERROR_BAD_ARGUMENTS;
  if (!SlotController(user_index)) return ERROR_DEVICE_NOT_CONNECTED;
  *caps = {};
  caps->Type = 1;     // XINPUT_DEVTYPE_GAMEPAD
  caps->SubType = 1;  // XINPUT_DEVSUBTYPE_GAMEPAD
  // All fourteen button bits that the table in XInputGetState can set; 0x0400 and 0x0800 are left
  // out.
  caps->Gamepad.wButtons = 0xF3FF;
  caps->Gamepad.bLeftTrigger = caps->Gamepad.bRightTrigger = 0xFF;
  caps->Gamepad.sThumbLX = caps->Gamepad.sThumbLY = static_cast<std::int16_t>(0xFFC0);
  caps->Gamepad.sThumbRX = caps->Gamepad.sThumbRY = static_cast<std::int16_t>(0xFFC0);
  return ERROR_SUCCESS;
}

bool RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size) {
  if (!devices || count == 0 || size != sizeof(RAWINPUTDEVICE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // All entries are checked before anything changes, so one that is not a generic desktop mouse
  // (page 1, usage 2) leaves the registration as it was.
  for (UINT i = 0; i < count; ++i) {
    if (devices[i].usUsagePage != 1 || devices[i].usUsage != 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  }
  Hub& hub = TheHub();
  // With several entries the last decides, as if they were applied in turn.
  bool remove = devices[count - 1].dwFlags & RIDEV_REMOVE;
  bool was;
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    // The old value is read and the new one set under one lock, so a session starts or ends just
    // on a change: registering twice holds one session and removing twice ends one. StartSession
    // and EndSession take the lock themselves and are called after it is released.
    was = hub.raw_mouse;
    hub.raw_mouse = !remove;
  }
  if (!remove && !was) {
    if (!StartSession()) {
      std::lock_guard<std::mutex> guard(hub.lock);
      hub.raw_mouse = false;
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
    }
  } else if (remove && was) {
    EndSession();
  }
  return true;
}

UINT GetRawInputData(HRAWINPUT handle, UINT command, void* data, UINT* size, UINT header_size) {
  constexpr UINT kFail = static_cast<UINT>(-1);
  if (!size || command != RID_INPUT || header_size != sizeof(RAWINPUTHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kFail;
  }
  auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  // Id 0 needs its own test: it falls on place 0, whose stored id is 0 until that place is first
  // used, and would otherwise match.
  if (id == 0 || hub.raw_ids[id % kRawRing] != id) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kFail;
  }
  // Without a buffer the call tells the size needed and returns 0. The handle was checked first,
  // so an expired one fails here too.
  if (!data) {
    *size = sizeof(RAWINPUT);
    return 0;
  }
  if (*size < sizeof(RAWINPUT)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return kFail;
  }
  // The packet stays in the ring and can be read again until newer packets overwrite it.
  std::memcpy(data, &hub.raw[id % kRawRing], sizeof(RAWINPUT));
  return sizeof(RAWINPUT);
}

// An empty function turns the calls off. The watch works on a copy, so a listener being replaced
// can still be called once by an event already under way.
void SetRawInputListener(std::function<void(HRAWINPUT)> listener) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  hub.raw_listener = std::move(listener);
}

// Mouse buttons come from the hub in its order: left, right, middle, X1, X2. Other keys go to
// GetKeyState. In both cases just the top bit, down now, is reported.
std::int16_t GetAsyncKeyState(int virtual_key) {
  int index;
  switch (virtual_key) {
    case VK_LBUTTON: index = 0; break;
    case VK_RBUTTON: index = 1; break;
    case VK_MBUTTON: index = 2; break;
    case VK_XBUTTON1: index = 3; break;
    case VK_XBUTTON2: index = 4; break;
    default: return static_cast<std::int16_t>(GetKeyState(virtual_key) & 0x8000);
  }
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  return hub.buttons[index] ? static_cast<std::int16_t>(0x8000) : 0;
}

HWND GetActiveWindow() {
  Hub& hub = TheHub();
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    if (hub.active_override) return *hub.active_override;
  }
  // The lock has been released by this point, as the event watch takes it from inside SDL. Window
  // handles are SDL_Window pointers in another type, so the focused window can be compared with a
  // device's window directly.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
  return reinterpret_cast<HWND>(SDL_GetKeyboardFocus());
}

// Records a position as a motion event would, but makes no raw packet, so the jump does not appear
// as mouse movement.
void NotePointerWarp(unsigned window_id, int x, int y) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  hub.have_pointer = true;
  hub.pointer_x = x;
  hub.pointer_y = y;
  hub.pointer_window = window_id;
}

// False, with the outputs untouched, until a position is known. The values are copied under the
// lock and the SDL calls made after it. Without a window id or a back-buffer width the position is
// returned in window pixels, which is what injected motion gets, as it carries no window.
bool GetCursorClientPos(int* x, int* y) {
  Hub& hub = TheHub();
  int px, py, bw, bh;
  Uint32 id;
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    if (!hub.have_pointer) return false;
    px = hub.pointer_x;
    py = hub.pointer_y;
    id = hub.pointer_window;
    bw = hub.back_buffer[0];
    bh = hub.back_buffer[1];
  }
  // Window pixels to back-buffer pixels, through the picture's place in
  // a window of another size.
  if (SDL_Window* w = id && bw > 0 && SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetWindowFromID(id) : nullptr) {
    int ww = 0, wh = 0;
    WindowSize(w, &ww, &wh);
    WindowToBackBufferPoint(bw, bh, ww, wh, &px, &py);
  }
  if (x) *x = px;
  if (y) *y = py;
  return true;
}

bool GetCursorPos(int* x, int* y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  Hub& hub = TheHub();
  int px = 0, py = 0;
  Uint32 id = 0;
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    if (hub.have_pointer) {
      px = hub.pointer_x;
      py = hub.pointer_y;
      id = hub.pointer_window;
    }
  }
  // The last motion seen, on its window; else what the display says (which
  // some drivers only refresh now and then).
  if (SDL_Window* w = id ? SDL_GetWindowFromID(id) : nullptr) {
    // Positions in the hub count from the window's corner; adding the window's place on the
    // desktop makes them screen positions.
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(w, &wx, &wy);
    px += wx;
    py += wy;
  } else {
    SDL_GetGlobalMouseState(&px, &py);
  }
  if (x) *x = px;
  if (y) *y = py;
  return true;
}

void SetClientBackBufferSize(int width, int height) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  // Negative sizes become 0, which switches the conversion in GetCursorClientPos off.
  hub.back_buffer[0] = std::max(width, 0);
  hub.back_buffer[1] = std::max(height, 0);
}

void ClientBackBufferSize(int* width, int* height) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  if (width) *width = hub.back_buffer[0];
  if (height) *height = hub.back_buffer[1];
}

namespace {
int g_drag_size[2] = {4, 4};
}  // namespace

void GetSystemDragSize(int* cx, int* cy) {
  if (cx) *cx = g_drag_size[0];
  if (cy) *cy = g_drag_size[1];
}

// A negative value brings back the default of 4 for that direction; 0 is kept as given.
void SetSystemDragSizeForTest(int cx, int cy) {
  g_drag_size[0] = cx < 0 ? 4 : cx;
  g_drag_size[1] = cy < 0 ? 4 : cy;
}

InputSystemSettings GetInputSystemSettings() {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  return hub.settings;
}

void SetInputSystemSettings(const InputSystemSettings& settings) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  hub.settings = settings;
}

// Null is an override too: it says that no window is active, so foreground devices with a window
// lose their input until ClearActiveWindowForTest.
void SetActiveWindowForTest(HWND window) {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  hub.active_override = window;
}

void ClearActiveWindowForTest() {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  hub.active_override.reset();
}

namespace {

// SDL_PushEvent runs the event watch before it returns, so the hub is up to date by then; flushing
// afterwards keeps the event from the program's own loop. The flush removes all queued events of
// that type, including real ones. Without an open session no watch is installed and nothing is
// recorded.
void PushAndDrain(SDL_Event& event) {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  SDL_PushEvent(&event);
  SDL_FlushEvent(event.type);
}

}  // namespace

// Just the scancode is filled in. With no key symbol or modifiers the Alt+Enter test does not
// match, and with repeat at 0 each key-down counts as a new press. A key code without a scancode
// becomes 0 and is ignored.
void InjectKey(BYTE key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(ScancodeFromKeyCode(key));
  PushAndDrain(e);
}

// The relative part goes into the raw packet and x and y into the pointer position; neither is
// worked out from the other.
void InjectMouseMotion(int dx, int dy, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  e.motion.x = x;
  e.motion.y = y;
  PushAndDrain(e);
}

void InjectMouseButton(int button, bool down) {
  // Turns the hub's order, left, right, middle, into SDL's numbers; ButtonIndex turns them back in
  // the watch.
  static constexpr Uint8 kSdlButtons[5] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                           SDL_BUTTON_X1, SDL_BUTTON_X2};
  if (button < 0 || button > 4) return;
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = kSdlButtons[button];
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  PushAndDrain(e);
}

void InjectMouseWheel(int notches) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = notches;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  PushAndDrain(e);
}

void ForgetKeysUntilReleased() {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  for (std::size_t k = 0; k < 256; ++k) {
    // Just the keys down at this moment are held out, so a key that is up works again with its
    // next press. Its release lifts the hold.
    if (hub.keys[k]) hub.held_out[k] = true;
    hub.keys[k] = 0;
  }
  // The press counts stay as they are: setting them to 0 would make them differ from what the
  // keyboards have seen and look like new presses.
  ++hub.clears;
}

void ResetInjectedInput() {
  Hub& hub = TheHub();
  // Queued events go first, and outside the lock. Flushing does not run the watch again, so it
  // cannot bring back states cleared below.
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  std::lock_guard<std::mutex> guard(hub.lock);
  std::memset(hub.keys, 0, sizeof hub.keys);
  // Unlike a loss of focus, this also lifts the holds, so keys respond without a release coming
  // first.
  std::memset(hub.held_out, 0, sizeof hub.held_out);
  ++hub.clears;
  std::memset(hub.buttons, 0, sizeof hub.buttons);
  hub.have_pointer = false;
}

// ---------------------------------------------------------------------------
// Virtual pads.

namespace {

// Finds where a device stands in SDL's list now, since the index can change as devices come and
// go. Gives -1 when it is no longer there.
int DeviceIndexOf(int instance) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
  return -1;
}

void Attach(void** joystick, int* instance, SDL_JoystickType type, int axes, int buttons,
            int hats) {
  int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
  // If SDL cannot add the device the pad is left as constructed, and the methods below do nothing
  // without a joystick.
  if (index < 0) return;
  SDL_Joystick* js = SDL_JoystickOpen(index);
  *joystick = js;
  *instance = js ? SDL_JoystickInstanceID(js) : -1;
}

}  // namespace

VirtualPad VirtualPad::GameController() {
  VirtualPad pad;
  // Six axes for two sticks and two triggers, and fifteen buttons up to d-pad right in SDL's
  // controller order. The d-pad is made of buttons, so there is no hat.
  Attach(&pad.joystick_, &pad.instance_, SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  return pad;
}

VirtualPad VirtualPad::Joystick(int axes, int buttons, int hats) {
  VirtualPad pad;
  Attach(&pad.joystick_, &pad.instance_, SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats);
  return pad;
}

VirtualPad::VirtualPad(VirtualPad&& other) noexcept
    : joystick_(other.joystick_), instance_(other.instance_) {
  // The emptied pad detaches nothing when destroyed; otherwise the device would vanish from under
  // the new owner.
  other.joystick_ = nullptr;
  other.instance_ = -1;
}

VirtualPad::~VirtualPad() { detach(); }

bool VirtualPad::attached() const {
  return joystick_ && SDL_JoystickGetAttached(static_cast<SDL_Joystick*>(joystick_));
}

void VirtualPad::detach() {
  if (!joystick_) return;
  // Looked up before closing, as SDL detaches by index while the pad keeps the instance id. The
  // pointer is cleared too, so a second call, such as the destructor's, does nothing.
  int index = DeviceIndexOf(instance_);
  SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
  joystick_ = nullptr;
  if (index >= 0) SDL_JoystickDetachVirtual(index);
  instance_ = -1;
}

// Values beyond the 16-bit range are cut to its ends. SDL applies what is set here, as for buttons
// and hats, at its next joystick update, which Poll or XInputGetState brings about.
void VirtualPad::set_axis(int axis, int value) {
  if (!joystick_) return;
  SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(joystick_), axis,
                             static_cast<Sint16>(std::clamp(value, -32768, 32767)));
}

void VirtualPad::set_button(int button, bool down) {
  if (!joystick_) return;
  SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), button, down ? 1 : 0);
}

void VirtualPad::set_hat(int hat, int bits) {
  if (!joystick_) return;
  SDL_JoystickSetVirtualHat(static_cast<SDL_Joystick*>(joystick_), hat, static_cast<Uint8>(bits));
}

// In the form CreateDevice compares, so a test can open this pad by it. A detached pad gives an
// all-zero GUID.
GUID VirtualPad::guid() const {
  if (!joystick_) return GUID{};
  return ToGuid(SDL_JoystickGetGUID(static_cast<SDL_Joystick*>(joystick_)));
}

}  // namespace sys
