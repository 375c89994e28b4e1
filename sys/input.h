#pragma once
// Input devices shaped like DirectInput 8, XInput and raw mouse input, over SDL.
//
// Keyboard: SDL scancodes become DirectInput key codes (DIK_*); the key states
// are kept from SDL key events (real or pushed), so a test feeds them by
// pushing events. Mouse: SDL mouse events become raw-input packets handed to a
// listener (the window procedure's WM_INPUT). Pads: an SDL game controller is
// an XInput controller (user index = its slot, 0 to 3); any other joystick is
// a DirectInput game controller whose identity is the SDL joystick GUID.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "sys/error.h"
#include "sys/wintypes.h"

namespace sys {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;


struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
bool operator==(const GUID& a, const GUID& b);

// ---------------------------------------------------------------------------
// DirectInput key codes.
constexpr BYTE DIK_ESCAPE = 0x01, DIK_1 = 0x02, DIK_2 = 0x03, DIK_3 = 0x04, DIK_4 = 0x05,
               DIK_5 = 0x06, DIK_6 = 0x07, DIK_7 = 0x08, DIK_8 = 0x09, DIK_9 = 0x0A,
               DIK_0 = 0x0B, DIK_MINUS = 0x0C, DIK_EQUALS = 0x0D, DIK_BACK = 0x0E, DIK_TAB = 0x0F,
               DIK_Q = 0x10, DIK_W = 0x11, DIK_E = 0x12, DIK_R = 0x13, DIK_T = 0x14, DIK_Y = 0x15,
               DIK_U = 0x16, DIK_I = 0x17, DIK_O = 0x18, DIK_P = 0x19, DIK_LBRACKET = 0x1A,
               DIK_RBRACKET = 0x1B, DIK_RETURN = 0x1C, DIK_LCONTROL = 0x1D, DIK_A = 0x1E,
               DIK_S = 0x1F, DIK_D = 0x20, DIK_F = 0x21, DIK_G = 0x22, DIK_H = 0x23, DIK_J = 0x24,
               DIK_K = 0x25, DIK_L = 0x26, DIK_SEMICOLON = 0x27, DIK_APOSTROPHE = 0x28,
               DIK_GRAVE = 0x29, DIK_LSHIFT = 0x2A, DIK_BACKSLASH = 0x2B, DIK_Z = 0x2C,
               DIK_X = 0x2D, DIK_C = 0x2E, DIK_V = 0x2F, DIK_B = 0x30, DIK_N = 0x31, DIK_M = 0x32,
               DIK_COMMA = 0x33, DIK_PERIOD = 0x34, DIK_SLASH = 0x35, DIK_RSHIFT = 0x36,
               DIK_MULTIPLY = 0x37, DIK_LMENU = 0x38, DIK_SPACE = 0x39, DIK_CAPITAL = 0x3A,
               DIK_F1 = 0x3B, DIK_F2 = 0x3C, DIK_F3 = 0x3D, DIK_F4 = 0x3E, DIK_F5 = 0x3F,
               DIK_F6 = 0x40, DIK_F7 = 0x41, DIK_F8 = 0x42, DIK_F9 = 0x43, DIK_F10 = 0x44,
               DIK_NUMLOCK = 0x45, DIK_SCROLL = 0x46, DIK_NUMPAD7 = 0x47, DIK_NUMPAD8 = 0x48,
               DIK_NUMPAD9 = 0x49, DIK_SUBTRACT = 0x4A, DIK_NUMPAD4 = 0x4B, DIK_NUMPAD5 = 0x4C,
               DIK_NUMPAD6 = 0x4D, DIK_ADD = 0x4E, DIK_NUMPAD1 = 0x4F, DIK_NUMPAD2 = 0x50,
               DIK_NUMPAD3 = 0x51, DIK_NUMPAD0 = 0x52, DIK_DECIMAL = 0x53, DIK_OEM_102 = 0x56,
               DIK_F11 = 0x57, DIK_F12 = 0x58, DIK_F13 = 0x64, DIK_F14 = 0x65, DIK_F15 = 0x66,
               DIK_KANA = 0x70, DIK_ABNT_C1 = 0x73, DIK_CONVERT = 0x79, DIK_NOCONVERT = 0x7B,
               DIK_YEN = 0x7D, DIK_ABNT_C2 = 0x7E, DIK_NUMPADEQUALS = 0x8D, DIK_PREVTRACK = 0x90,
               DIK_AT = 0x91, DIK_COLON = 0x92, DIK_UNDERLINE = 0x93, DIK_KANJI = 0x94,
               DIK_STOP = 0x95, DIK_AX = 0x96, DIK_UNLABELED = 0x97, DIK_NEXTTRACK = 0x99,
               DIK_NUMPADENTER = 0x9C, DIK_RCONTROL = 0x9D, DIK_MUTE = 0xA0, DIK_CALCULATOR = 0xA1,
               DIK_PLAYPAUSE = 0xA2, DIK_MEDIASTOP = 0xA4, DIK_VOLUMEDOWN = 0xAE,
               DIK_VOLUMEUP = 0xB0, DIK_WEBHOME = 0xB2, DIK_NUMPADCOMMA = 0xB3, DIK_DIVIDE = 0xB5,
               DIK_SYSRQ = 0xB7, DIK_RMENU = 0xB8, DIK_PAUSE = 0xC5, DIK_HOME = 0xC7, DIK_UP = 0xC8,
               DIK_PRIOR = 0xC9, DIK_LEFT = 0xCB, DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0,
               DIK_NEXT = 0xD1, DIK_INSERT = 0xD2, DIK_DELETE = 0xD3, DIK_LWIN = 0xDB,
               DIK_RWIN = 0xDC, DIK_APPS = 0xDD, DIK_POWER = 0xDE, DIK_SLEEP = 0xDF, DIK_WAKE = 0xE3,
               DIK_WEBSEARCH = 0xE5, DIK_WEBFAVORITES = 0xE6, DIK_WEBREFRESH = 0xE7,
               DIK_WEBSTOP = 0xE8, DIK_WEBFORWARD = 0xE9, DIK_WEBBACK = 0xEA,
               DIK_MYCOMPUTER = 0xEB, DIK_MAIL = 0xEC, DIK_MEDIASELECT = 0xED;

// The DirectInput key code of an SDL scancode (0 when it has none), and back.
BYTE KeyCodeFromScancode(int sdl_scancode);
int ScancodeFromKeyCode(BYTE key);

// ---------------------------------------------------------------------------
// DirectInput 8.
constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = E_ACCESSDENIED;
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = static_cast<HRESULT>(0x80070481u);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;

constexpr DWORD DISCL_EXCLUSIVE = 1, DISCL_NONEXCLUSIVE = 2, DISCL_FOREGROUND = 4,
                DISCL_BACKGROUND = 8;
constexpr DWORD DI8DEVCLASS_ALL = 0, DI8DEVCLASS_KEYBOARD = 3, DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ATTACHEDONLY = 1;
constexpr int DIENUM_STOP = 0, DIENUM_CONTINUE = 1;
constexpr DWORD DIDC_ATTACHED = 1;
constexpr DWORD DIDFT_ABSAXIS = 2, DIDFT_AXIS = 3;
constexpr DWORD DIPH_DEVICE = 0, DIPH_BYOFFSET = 1, DIPH_BYID = 2;
constexpr DWORD DI8DEVTYPE_DEVICE = 0x11, DI8DEVTYPE_MOUSE = 0x12, DI8DEVTYPE_KEYBOARD = 0x13,
                DI8DEVTYPE_JOYSTICK = 0x14, DI8DEVTYPE_GAMEPAD = 0x15, DI8DEVTYPE_DRIVING = 0x16,
                DI8DEVTYPE_FLIGHT = 0x17, DI8DEVTYPE_1STPERSON = 0x18;

enum class DIPROP { RANGE = 4, JOYSTICKID = 15 };

struct DIDEVCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};
static_assert(sizeof(DIDEVCAPS) == 44);

struct DIMOUSESTATE2 {
  LONG lX;
  LONG lY;
  LONG lZ;
  BYTE rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20);

struct DIJOYSTATE2 {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[128];
  LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
  LONG rglVSlider[2];
  LONG lAX, lAY, lAZ, lARx, lARy, lARz;
  LONG rglASlider[2];
  LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
  LONG rglFSlider[2];
};
static_assert(sizeof(DIJOYSTATE2) == 272);

struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  char tszInstanceName[260];
  char tszProductName[260];
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};

struct DIDEVICEOBJECTINSTANCEA {
  DWORD dwSize;
  DWORD dwOfs;
  DWORD dwType;  // the object id used with DIPH_BYID
  char tszName[260];
};

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};
static_assert(sizeof(DIPROPHEADER) == 16);
struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};

struct DIDATAFORMAT {
  DWORD dwDataSize;
};
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 key bytes
extern const DIDATAFORMAT c_dfDIJoystick2;  // DIJOYSTATE2

extern const GUID GUID_SysKeyboard;

class IDirectInputDevice8A {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
  virtual HRESULT EnumObjects(const std::function<int(const DIDEVICEOBJECTINSTANCEA&)>& callback,
                              DWORD flags) = 0;
  virtual HRESULT GetProperty(DIPROP property, DIPROPHEADER* header) = 0;
  virtual HRESULT SetProperty(DIPROP property, const DIPROPHEADER* header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) = 0;
  virtual HRESULT Poll() = 0;

 protected:
  virtual ~IDirectInputDevice8A() = default;
};

class IDirectInput8A {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT CreateDevice(const GUID& guid, IDirectInputDevice8A** device) = 0;
  virtual HRESULT EnumDevices(DWORD device_class,
                              const std::function<int(const DIDEVICEINSTANCEA&)>& callback,
                              DWORD flags) = 0;

 protected:
  virtual ~IDirectInput8A() = default;
};

// Starts the SDL input subsystems (joystick, game controller, events) for as
// long as the interface lives.
HRESULT DirectInput8Create(void* module_instance, DWORD version, IDirectInput8A** out);

// ---------------------------------------------------------------------------
// XInput.
constexpr DWORD XUSER_MAX_COUNT = 4;
constexpr DWORD XINPUT_FLAG_GAMEPAD = 1;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr WORD XINPUT_GAMEPAD_DPAD_UP = 0x0001, XINPUT_GAMEPAD_DPAD_DOWN = 0x0002,
               XINPUT_GAMEPAD_DPAD_LEFT = 0x0004, XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008,
               XINPUT_GAMEPAD_START = 0x0010, XINPUT_GAMEPAD_BACK = 0x0020,
               XINPUT_GAMEPAD_LEFT_THUMB = 0x0040, XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080,
               XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100, XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200,
               XINPUT_GAMEPAD_A = 0x1000, XINPUT_GAMEPAD_B = 0x2000, XINPUT_GAMEPAD_X = 0x4000,
               XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD {
  WORD wButtons;
  BYTE bLeftTrigger;
  BYTE bRightTrigger;
  std::int16_t sThumbLX;
  std::int16_t sThumbLY;
  std::int16_t sThumbRX;
  std::int16_t sThumbRY;
};
static_assert(sizeof(XINPUT_GAMEPAD) == 12);

struct XINPUT_STATE {
  DWORD dwPacketNumber;
  XINPUT_GAMEPAD Gamepad;
};

struct XINPUT_VIBRATION {
  WORD wLeftMotorSpeed;
  WORD wRightMotorSpeed;
};

struct XINPUT_CAPABILITIES {
  BYTE Type;
  BYTE SubType;
  WORD Flags;
  XINPUT_GAMEPAD Gamepad;
  XINPUT_VIBRATION Vibration;
};

DWORD XInputGetState(DWORD user_index, XINPUT_STATE* state);
DWORD XInputGetCapabilities(DWORD user_index, DWORD flags, XINPUT_CAPABILITIES* caps);

// ---------------------------------------------------------------------------
// Raw mouse input.
struct HRAWINPUT__;
using HRAWINPUT = HRAWINPUT__*;

constexpr DWORD RIM_TYPEMOUSE = 0;
constexpr DWORD RIDEV_REMOVE = 1;
constexpr UINT RID_INPUT = 0x10000003;
constexpr WORD RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001, RI_MOUSE_LEFT_BUTTON_UP = 0x0002,
               RI_MOUSE_RIGHT_BUTTON_DOWN = 0x0004, RI_MOUSE_RIGHT_BUTTON_UP = 0x0008,
               RI_MOUSE_MIDDLE_BUTTON_DOWN = 0x0010, RI_MOUSE_MIDDLE_BUTTON_UP = 0x0020,
               RI_MOUSE_BUTTON_4_DOWN = 0x0040, RI_MOUSE_BUTTON_4_UP = 0x0080,
               RI_MOUSE_BUTTON_5_DOWN = 0x0100, RI_MOUSE_BUTTON_5_UP = 0x0200,
               RI_MOUSE_WHEEL = 0x0400;

struct RAWINPUTDEVICE {
  WORD usUsagePage;
  WORD usUsage;
  DWORD dwFlags;
  HWND hwndTarget;
};

// The packet as the 32-bit system lays it out: a 16-byte header and the
// 24-byte mouse record.
struct RAWINPUTHEADER {
  DWORD dwType;
  DWORD dwSize;
  DWORD hDevice;
  DWORD wParam;
};
static_assert(sizeof(RAWINPUTHEADER) == 16);
struct RAWMOUSE {
  WORD usFlags;
  WORD usReserved;
  WORD usButtonFlags;
  WORD usButtonData;
  DWORD ulRawButtons;
  LONG lLastX;
  LONG lLastY;
  DWORD ulExtraInformation;
};
struct RAWINPUT {
  RAWINPUTHEADER header;
  RAWMOUSE mouse;
};
static_assert(sizeof(RAWINPUT) == 40);

// Registers (or, with RIDEV_REMOVE, unregisters) raw input of the mouse
// (usage page 1, usage 2). False with the last error set on failure.
bool RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size);
// Copies a packet: with data null, stores its size in *size and returns 0;
// else copies it when *size is large enough and returns the bytes copied.
// (UINT)-1 on failure (unknown or expired handle, small buffer, bad header size).
UINT GetRawInputData(HRAWINPUT handle, UINT command, void* data, UINT* size, UINT header_size);
// The window procedure's stand-in: called with the handle of each new packet
// while the mouse is registered (empty to remove). Packets stay readable for
// the next 255 packets.
void SetRawInputListener(std::function<void(HRAWINPUT)> listener);

// ---------------------------------------------------------------------------
// Window state and system settings read by the input layer.
constexpr int VK_LBUTTON = 1, VK_RBUTTON = 2, VK_MBUTTON = 4, VK_XBUTTON1 = 5, VK_XBUTTON2 = 6;
// 0x8000 while the mouse button is down (from the mouse events seen); other
// keys as GetKeyState (sys/main_window.h).
std::int16_t GetAsyncKeyState(int virtual_key);
// The window with the keyboard focus (null when none).
HWND GetActiveWindow();
// The last pointer position seen, in client pixels of the window it was in.
bool GetCursorClientPos(int* x, int* y);
// Every keyboard forgets the key presses it has not read, and the keys held
// now read up until they are let go: a key that ended a menu goes no
// further.
void ForgetKeysUntilReleased();
// The pointer on the desktop (false without video).
bool GetCursorPos(int* x, int* y);
// Client coordinates are back-buffer pixels: the size of the back buffer
// that the window shows (0 x 0: none known, positions stay window pixels).
// The device sets it when it is made or reset.
void SetClientBackBufferSize(int width, int height);
void ClientBackBufferSize(int* width, int* height);

// The distance the pointer must move with a button down before it counts
// as a drag (SM_CXDRAG, SM_CYDRAG): 4 x 4 pixels unless a test sets it.
void GetSystemDragSize(int* cx, int* cy);
// Test seam: a negative value puts the default back.
void SetSystemDragSizeForTest(int cx, int cy);

struct InputSystemSettings {
  int keyboard_delay = 1;   // 0..3, as SPI_GETKEYBOARDDELAY
  int keyboard_speed = 31;  // 0..31, as SPI_GETKEYBOARDSPEED
  bool wheel_present = true;
  int mouse_buttons = 5;
  bool swap_buttons = false;
};
InputSystemSettings GetInputSystemSettings();

// ---------------------------------------------------------------------------
// Test seams.
void SetInputSystemSettings(const InputSystemSettings& settings);
// Makes GetActiveWindow answer `window` until cleared.
void SetActiveWindowForTest(HWND window);
void ClearActiveWindowForTest();
// Push SDL events as the devices would send them (they pass through the same
// path as real events).
void InjectKey(BYTE key, bool down);
void InjectMouseMotion(int dx, int dy, int x, int y);
void InjectMouseButton(int button, bool down);  // 0 left, 1 right, 2 middle, 3 X1, 4 X2
void InjectMouseWheel(int notches);
// Drops the queued SDL events and forgets every key and button seen.
void ResetInjectedInput();

// A virtual pad: a game controller (XInput) or a plain joystick (DirectInput).
class VirtualPad {
 public:
  // Game controller: axes LX, LY, RX, RY, LT, RT; buttons A, B, X, Y, back,
  // guide, start, left stick, right stick, left shoulder, right shoulder,
  // D-pad up, down, left, right (SDL's game controller order). Plain joystick:
  // the given counts.
  static VirtualPad GameController();
  static VirtualPad Joystick(int axes, int buttons, int hats);
  VirtualPad(VirtualPad&& other) noexcept;
  VirtualPad& operator=(VirtualPad&&) = delete;
  ~VirtualPad();

  bool attached() const;
  void detach();
  // SDL axis values (-32768..32767); triggers of a game controller rest at -32768.
  void set_axis(int axis, int value);
  void set_button(int button, bool down);
  // SDL hat bits: 1 up, 2 right, 4 down, 8 left.
  void set_hat(int hat, int bits);
  GUID guid() const;

 private:
  VirtualPad() = default;
  void* joystick_ = nullptr;
  int instance_ = -1;
};

}  // namespace sys
