/*
 * Feeds made-up input to the sys layer and checks that it comes back as the DirectInput, XInput
 * and Win32 raw input calls would report it. Input goes in as SDL events pushed on the queue,
 * through the Inject functions or through virtual pads, and is read back from device objects, pad
 * states or raw packets. The listener, the active window and the injected keys outlive a single
 * test, so the fixture resets them after each of its tests. The tests outside the fixture start no
 * SDL subsystem: they check the version number, the drag size and the arithmetic that places the
 * picture and maps pointer positions.
 */
#include "sys/input.h"
#include "sys/menu.h"
#include "sys/shown_picture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace VARUNE_TEST_NS {

// One mask for both start and stop: SDL counts the users of each subsystem, so SDL_QuitSubSystem
// has to name the same ones as SDL_InitSubSystem.
constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;

// A made-up handle: the tests need only values that differ, such as 1 and 2, to tell the active
// window from another one. No window stands behind it.
sys::HWND Window(std::uintptr_t n) { return reinterpret_cast<sys::HWND>(n); }

class SysInputTest : public ::testing::Test {
 protected:
  // Joystick and controller support has to be running before a test attaches a virtual pad, and
  // the event queue before one pushes an event.
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(kSubsystems), 0) << SDL_GetError();
    ASSERT_EQ(sys::DirectInput8Create(nullptr, sys::DIRECTINPUT_VERSION, &di), sys::DI_OK);
  }
  // The device goes before the interface that created it. The listener must go too: the raw mouse
  // test's lambda holds a reference to a vector local to that test, which no longer exists here.
  // SDL stops last, after everything that may still use it.
  void TearDown() override {
    if (device) device->Release();
    di->Release();
    sys::SetRawInputListener(nullptr);
    sys::ClearActiveWindowForTest();
    sys::ResetInjectedInput();
    SDL_QuitSubSystem(kSubsystems);
  }

  // Leaves the keyboard in the fixture's `device`, so TearDown releases it and the caller must
  // not. A second call within one test would overwrite that pointer and lose the first keyboard,
  // which is why a test wanting two creates the other by hand. The device is returned not yet
  // acquired.
  sys::IDirectInputDevice8A* Keyboard(sys::HWND window) {
    EXPECT_EQ(di->CreateDevice(sys::GUID_SysKeyboard, &device), sys::DI_OK);
    EXPECT_EQ(device->SetDataFormat(&sys::c_dfDIKeyboard), sys::DI_OK);
    EXPECT_EQ(device->SetCooperativeLevel(window, sys::DISCL_NONEXCLUSIVE | sys::DISCL_FOREGROUND),
              sys::DI_OK);
    return device;
  }

  // Takes the path of a real key press, through SDL's queue, where InjectKey calls the sys layer
  // directly. The event starts zeroed, so `repeat` is 0 and the press counts as a new one.
  // SDL_PushEvent copies the event, so the local may go out of scope.
  static void PushKey(SDL_Scancode scancode, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    SDL_PushEvent(&e);
  }

  sys::IDirectInput8A* di = nullptr;
  sys::IDirectInputDevice8A* device = nullptr;
};

// No event pump is called between push and read: GetDeviceState itself has to take the waiting
// events in. The table favours keys that are easily mixed up, such as the arrows against the
// keypad (up is 200, keypad 8 is 72) and left against right modifiers.
TEST_F(SysInputTest, SdlKeyEventsGiveDirectInputKeyCodes) {
  sys::IDirectInputDevice8A* keyboard = Keyboard(nullptr);
  ASSERT_EQ(keyboard->Acquire(), sys::DI_OK);
  const struct {
    SDL_Scancode scancode;
    int key;
  } cases[] = {
      {SDL_SCANCODE_UP, 200},      {SDL_SCANCODE_RIGHT, 205},    {SDL_SCANCODE_DOWN, 208},
      {SDL_SCANCODE_LEFT, 203},    {SDL_SCANCODE_KP_8, 72},      {SDL_SCANCODE_KP_9, 73},
      {SDL_SCANCODE_KP_6, 77},     {SDL_SCANCODE_KP_3, 81},      {SDL_SCANCODE_KP_2, 80},
      {SDL_SCANCODE_KP_1, 79},     {SDL_SCANCODE_KP_4, 75},      {SDL_SCANCODE_KP_7, 71},
      {SDL_SCANCODE_LCTRL, 29},    {SDL_SCANCODE_RCTRL, 157},    {SDL_SCANCODE_APPLICATION, 0xDD},
      {SDL_SCANCODE_ESCAPE, 1},    {SDL_SCANCODE_RETURN, 0x1C},  {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_RSHIFT, 54},   {SDL_SCANCODE_RALT, 184},     {SDL_SCANCODE_LGUI, 219},
      {SDL_SCANCODE_RGUI, 220},    {SDL_SCANCODE_F3, 0x3D},      {SDL_SCANCODE_Z, 0x2C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    std::uint8_t keys[256];
    PushKey(c.scancode, true);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
    // All 256 bytes are compared, not just the expected one. That catches a key reported under two
    // codes, a key of an earlier round still down, and bytes the call left unwritten, since `keys`
    // starts uninitialised.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(keys[k], k == c.key ? 0x80 : 0) << "key " << k;
    PushKey(c.scancode, false);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
    EXPECT_EQ(keys[c.key], 0);
    // The same table serves the reverse lookup, from key code to scancode.
    EXPECT_EQ(sys::ScancodeFromKeyCode(static_cast<sys::BYTE>(c.key)), c.scancode);
  }
  // Events are global to SDL, so any left in the queue could otherwise turn up in a later test.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// Goes from code to scancode and back for every code but 0, which is the answer for "no such key".
// The way back can give only one code per scancode, so two codes sharing a scancode would fail
// here.
TEST_F(SysInputTest, EveryKeyCodeMapsBackToItsScancode) {
  int mapped = 0;
  for (int key = 1; key < 256; ++key) {
    int scancode = sys::ScancodeFromKeyCode(static_cast<sys::BYTE>(key));
    if (scancode == 0) continue;
    ++mapped;
    EXPECT_EQ(sys::KeyCodeFromScancode(scancode), key) << "key " << key;
  }
  // Without a lower bound the loop would also pass if nothing were mapped, as each unmapped code
  // is skipped.
  EXPECT_GT(mapped, 120);
  // Just outside both ends of the scancode range: -1 and SDL_NUM_SCANCODES, one past the last
  // valid value. Both have to give 0 rather than index a table out of bounds.
  EXPECT_EQ(sys::KeyCodeFromScancode(-1), 0);
  EXPECT_EQ(sys::KeyCodeFromScancode(SDL_NUM_SCANCODES), 0);
}

// Walks a foreground device through its states: not acquired, acquired, lost, refused, acquired
// again. The order of the calls matters, since each expected code depends on the state the call
// before it left.
TEST_F(SysInputTest, ForegroundKeyboardIsLostWithTheWindowAndRefusedUntilItReturns) {
  sys::SetActiveWindowForTest(Window(1));
  sys::IDirectInputDevice8A* keyboard = Keyboard(Window(1));
  std::uint8_t keys[256];
  EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DIERR_NOTACQUIRED);
  ASSERT_EQ(keyboard->Acquire(), sys::DI_OK);
  // Acquiring twice is no error, but has its own code, so a caller testing for DI_OK alone would
  // take it for a failure.
  EXPECT_EQ(keyboard->Acquire(), sys::DI_NOEFFECT);
  EXPECT_EQ(keyboard->Poll(), sys::DI_NOEFFECT);
  sys::SetActiveWindowForTest(Window(2));
  // The loss is reported once, as DIERR_INPUTLOST, and ends the acquisition. The next read
  // therefore says DIERR_NOTACQUIRED, and going back to window 1 does not revive the device until
  // Acquire is called.
  EXPECT_EQ(keyboard->Poll(), sys::DIERR_INPUTLOST);
  EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DIERR_NOTACQUIRED);
  EXPECT_EQ(keyboard->Acquire(), sys::E_ACCESSDENIED);
  sys::SetActiveWindowForTest(Window(1));
  EXPECT_EQ(keyboard->Acquire(), sys::DI_OK);
  EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
  // The device is acquired here, so the size is all that is wrong: the keyboard format needs 256
  // bytes, and 255 is refused.
  EXPECT_EQ(keyboard->GetDeviceState(255, keys), sys::DIERR_INVALIDPARAM);
}

// The release of a key let go while another window has the focus never arrives. Unless the loss
// clears the states, the key would stay down for good.
TEST_F(SysInputTest, FocusLossForgetsHeldKeys) {
  sys::IDirectInputDevice8A* keyboard = Keyboard(nullptr);
  ASSERT_EQ(keyboard->Acquire(), sys::DI_OK);
  sys::InjectKey(sys::DIK_SPACE, true);
  std::uint8_t keys[256];
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
  EXPECT_EQ(keys[sys::DIK_SPACE], 0x80);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
  EXPECT_EQ(keys[sys::DIK_SPACE], 0);
}

// A press let go before the next read (a slow frame) is read down once by
// each keyboard; a press from before a keyboard was made, or before a clear
// of the states, is not.
TEST_F(SysInputTest, APressLetGoBetweenTwoReadsIsReadDownOnce) {
  // Made before the press of A, while the other keyboard is made after it, so the two must
  // disagree about A. It is not the fixture's device and needs its own Release at the end.
  sys::IDirectInputDevice8A* second = nullptr;
  ASSERT_EQ(di->CreateDevice(sys::GUID_SysKeyboard, &second), sys::DI_OK);
  ASSERT_EQ(second->SetDataFormat(&sys::c_dfDIKeyboard), sys::DI_OK);
  ASSERT_EQ(second->Acquire(), sys::DI_OK);
  sys::InjectKey(sys::DIK_A, true);
  sys::InjectKey(sys::DIK_A, false);
  sys::IDirectInputDevice8A* keyboard = Keyboard(nullptr);
  ASSERT_EQ(keyboard->Acquire(), sys::DI_OK);
  std::uint8_t keys[256];
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
  EXPECT_EQ(keys[sys::DIK_A], 0) << "pressed before the keyboard was made";
  ASSERT_EQ(second->GetDeviceState(sizeof keys, keys), sys::DI_OK);
  EXPECT_EQ(keys[sys::DIK_A], 0x80) << "but after the first one was";

  sys::InjectKey(sys::DIK_Z, true);
  sys::InjectKey(sys::DIK_Z, false);
  // Both keyboards read the same short press, which shows that the first one's read does not use
  // it up for the second. The loop variable hides the fixture's `device` in here.
  for (sys::IDirectInputDevice8A* device : {keyboard, second}) {
    ASSERT_EQ(device->GetDeviceState(sizeof keys, keys), sys::DI_OK);
    EXPECT_EQ(keys[sys::DIK_Z], 0x80) << "the short press, once per keyboard";
    ASSERT_EQ(device->GetDeviceState(sizeof keys, keys), sys::DI_OK);
    EXPECT_EQ(keys[sys::DIK_Z], 0) << "and not again";
  }

  // Here the press is still unread when the focus goes. The queued event is taken in by the read
  // below, which has to drop the remembered press as well as the held keys.
  sys::InjectKey(sys::DIK_Z, true);
  sys::InjectKey(sys::DIK_Z, false);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
  EXPECT_EQ(keys[sys::DIK_Z], 0) << "forgotten with the focus";
  second->Release();
}

// The keys of a menu are the menu's: the Escape that closed it (still
// held) and the Return pressed in it never reach the game's keyboard; the
// next press of Escape does.
TEST_F(SysInputTest, KeysEndingAMenuGoNoFurther) {
  // Acquired before the menu opens: a keyboard made later would miss the presses anyway, and the
  // test would prove nothing.
  sys::IDirectInputDevice8A* keyboard = Keyboard(nullptr);
  ASSERT_EQ(keyboard->Acquire(), sys::DI_OK);
  sys::HMENU bar = sys::CreateMenu();
  sys::AppendMenuW8(bar, sys::MF_STRING, 5, "item");
  // Stands in for the user while TrackMenuBar runs. Return is pressed and let go, which would
  // otherwise count as a short press; Escape is left down, which would otherwise read as held.
  // Returning 0 picks no item.
  sys::SetMenuPicker([](sys::MenuSession&) {
    sys::InjectKey(sys::DIK_RETURN, true);
    sys::InjectKey(sys::DIK_RETURN, false);
    sys::InjectKey(sys::DIK_ESCAPE, true);
    return 0u;
  });
  EXPECT_EQ(sys::TrackMenuBar(nullptr, bar), 0u);
  sys::SetMenuPicker(nullptr);
  std::uint8_t keys[256];
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
  EXPECT_EQ(keys[sys::DIK_ESCAPE], 0) << "held since the menu";
  EXPECT_EQ(keys[sys::DIK_RETURN], 0) << "pressed in the menu";
  // Held on (the system's repeats), it stays up; let go and pressed anew,
  // it is down.
  SDL_Event repeat{};
  // Built by hand because PushKey leaves `repeat` at 0, which would make this a new press.
  repeat.type = SDL_KEYDOWN;
  repeat.key.state = SDL_PRESSED;
  repeat.key.repeat = 1;
  repeat.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  SDL_PushEvent(&repeat);
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
  EXPECT_EQ(keys[sys::DIK_ESCAPE], 0);
  // The release ends the hold-back of Escape, so the press after it counts again.
  sys::InjectKey(sys::DIK_ESCAPE, false);
  sys::InjectKey(sys::DIK_ESCAPE, true);
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), sys::DI_OK);
  EXPECT_EQ(keys[sys::DIK_ESCAPE], 0x80);
  sys::DestroyMenu(bar);
}

TEST_F(SysInputTest, RawMousePacketsReachTheListenerWhileRegistered) {
  std::vector<sys::HRAWINPUT> handles;
  sys::SetRawInputListener([&](sys::HRAWINPUT h) { handles.push_back(h); });
  // Sent with a listener set but no device registered: the listener alone is not enough to receive
  // packets.
  sys::InjectMouseMotion(5, 5, 10, 10);
  EXPECT_TRUE(handles.empty());  // not registered yet

  // Usage page 1, usage 2 is the HID number for a mouse. The keyboard further down is usage 6 on
  // the same page.
  sys::RAWINPUTDEVICE mouse{1, 2, 0, nullptr};
  ASSERT_TRUE(sys::RegisterRawInputDevices(&mouse, 1, sizeof mouse));
  // The first pair is the movement, the second the pointer's new position. The packet carries only
  // 3, -2, while GetCursorClientPos gives 40, 30.
  sys::InjectMouseMotion(3, -2, 40, 30);
  sys::InjectMouseButton(1, true);
  sys::InjectMouseWheel(-1);
  ASSERT_EQ(handles.size(), 3u);

  sys::UINT size = 0;
  // With a null buffer the call returns 0 and writes the size needed, 40 bytes, to `size`. The
  // last argument is the header size, which has to be 16; 24 is refused below.
  ASSERT_EQ(sys::GetRawInputData(handles[0], sys::RID_INPUT, nullptr, &size, 16), 0u);
  EXPECT_EQ(size, 40u);
  sys::RAWINPUT packet[3];
  for (int i = 0; i < 3; ++i) {
    // `size` goes in as the room in the buffer, so it is set afresh for each packet.
    size = sizeof packet[i];
    ASSERT_EQ(sys::GetRawInputData(handles[i], sys::RID_INPUT, &packet[i], &size, 16), 40u);
    EXPECT_EQ(packet[i].header.dwType, sys::RIM_TYPEMOUSE);
  }
  EXPECT_EQ(packet[0].mouse.lLastX, 3);
  EXPECT_EQ(packet[0].mouse.lLastY, -2);
  EXPECT_EQ(packet[1].mouse.usButtonFlags, sys::RI_MOUSE_RIGHT_BUTTON_DOWN);
  EXPECT_EQ(packet[2].mouse.usButtonFlags, sys::RI_MOUSE_WHEEL);
  // One wheel step is 120, and down is negative. The field is unsigned, so -120 is stored as 65416
  // and has to be cast back to a signed 16-bit value.
  EXPECT_EQ(static_cast<std::int16_t>(packet[2].mouse.usButtonData), -120);
  int x = 0, y = 0;
  ASSERT_TRUE(sys::GetCursorClientPos(&x, &y));
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
  // The top bit means the key is down now. As a signed 16-bit value that is -32768, hence the cast
  // of the expected number.
  EXPECT_EQ(sys::GetAsyncKeyState(sys::VK_RBUTTON), static_cast<std::int16_t>(0x8000));
  EXPECT_EQ(sys::GetAsyncKeyState(sys::VK_LBUTTON), 0);

  // Bad calls and expired handles fail without touching the buffer.
  size = 39;
  // One byte less than the 40 needed.
  EXPECT_EQ(sys::GetRawInputData(handles[0], sys::RID_INPUT, &packet[0], &size, 16), ~0u);
  size = 40;
  EXPECT_EQ(sys::GetRawInputData(handles[0], sys::RID_INPUT, &packet[0], &size, 24), ~0u);
  EXPECT_EQ(sys::GetRawInputData(nullptr, sys::RID_INPUT, nullptr, &size, 16), ~0u);
  // Packets are kept for a limited number of successors. With the button, the wheel and these 256
  // motions, 258 packets have followed the first, and its handle no longer works.
  for (int i = 0; i < 256; ++i) sys::InjectMouseMotion(1, 0, 0, 0);
  EXPECT_EQ(sys::GetRawInputData(handles[0], sys::RID_INPUT, nullptr, &size, 16), ~0u);

  mouse.dwFlags = sys::RIDEV_REMOVE;
  ASSERT_TRUE(sys::RegisterRawInputDevices(&mouse, 1, sizeof mouse));
  // The 256 motions reached the listener too, so the list has to be emptied before it can show
  // that nothing more arrives.
  handles.clear();
  sys::InjectMouseMotion(1, 1, 0, 0);
  EXPECT_TRUE(handles.empty());

  sys::RAWINPUTDEVICE keyboard_usage{1, 6, 0, nullptr};
  EXPECT_FALSE(sys::RegisterRawInputDevices(&keyboard_usage, 1, sizeof keyboard_usage));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
}

TEST_F(SysInputTest, GameControllersAreXInputUsersInSlotOrder) {
  sys::XINPUT_CAPABILITIES caps;
  // Index 0 is valid but has no pad yet, which is a different error from index 4 below: users run
  // from 0 to 3, and 4 can never exist.
  EXPECT_EQ(sys::XInputGetCapabilities(0, sys::XINPUT_FLAG_GAMEPAD, &caps),
            sys::ERROR_DEVICE_NOT_CONNECTED);
  sys::VirtualPad first = sys::VirtualPad::GameController();
  sys::VirtualPad second = sys::VirtualPad::GameController();
  // Attached last, it would take index 2 if plain joysticks were counted, and that index has to
  // stay unconnected.
  sys::VirtualPad stick = sys::VirtualPad::Joystick(2, 4, 0);  // not a controller
  ASSERT_TRUE(first.attached());
  EXPECT_EQ(sys::XInputGetCapabilities(0, sys::XINPUT_FLAG_GAMEPAD, &caps), sys::ERROR_SUCCESS);
  EXPECT_EQ(caps.Type, 1);
  EXPECT_EQ(sys::XInputGetCapabilities(1, sys::XINPUT_FLAG_GAMEPAD, &caps), sys::ERROR_SUCCESS);
  EXPECT_EQ(sys::XInputGetCapabilities(2, sys::XINPUT_FLAG_GAMEPAD, &caps),
            sys::ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(sys::XInputGetCapabilities(4, sys::XINPUT_FLAG_GAMEPAD, &caps), sys::ERROR_BAD_ARGUMENTS);

  second.set_button(SDL_CONTROLLER_BUTTON_A, true);
  second.set_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  // SDL counts down as positive and XInput up, so the sign turns. Negating -32768 gives 32768,
  // which does not fit in 16 bits; the expected value is 32767.
  second.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  second.set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
  // Triggers shrink from SDL's 0 to 32767 to a single byte, so a full pull reads 255.
  second.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  sys::XINPUT_STATE state;
  ASSERT_EQ(sys::XInputGetState(1, &state), sys::ERROR_SUCCESS);
  EXPECT_EQ(state.Gamepad.wButtons, sys::XINPUT_GAMEPAD_A | sys::XINPUT_GAMEPAD_DPAD_LEFT);
  EXPECT_EQ(state.Gamepad.sThumbLY, 32767);  // up is positive
  EXPECT_EQ(state.Gamepad.sThumbLX, 0);
  EXPECT_EQ(state.Gamepad.sThumbRX, 32767);
  EXPECT_EQ(state.Gamepad.bLeftTrigger, 0);  // a resting trigger reads 0
  EXPECT_EQ(state.Gamepad.bRightTrigger, 255);
  sys::DWORD packet = state.dwPacketNumber;
  ASSERT_EQ(sys::XInputGetState(1, &state), sys::ERROR_SUCCESS);
  EXPECT_EQ(state.dwPacketNumber, packet);  // unchanged reading, same packet

  // Unplugging the first keeps the second on its user index.
  first.detach();
  EXPECT_EQ(sys::XInputGetState(0, &state), sys::ERROR_DEVICE_NOT_CONNECTED);
  // Index 1 keeps its pad and its held buttons; closing the gap would hand one player's pad to
  // another.
  ASSERT_EQ(sys::XInputGetState(1, &state), sys::ERROR_SUCCESS);
  EXPECT_EQ(state.Gamepad.wButtons, sys::XINPUT_GAMEPAD_A | sys::XINPUT_GAMEPAD_DPAD_LEFT);
}

TEST_F(SysInputTest, PlainJoysticksAreDirectInputGameControllers) {
  // Left out of the DirectInput list, as it belongs to XInput, yet SDL still counts it as a
  // joystick. That is why the stick attached after it has the joystick id 1 and not 0.
  sys::VirtualPad controller = sys::VirtualPad::GameController();
  sys::VirtualPad stick = sys::VirtualPad::Joystick(3, 6, 1);
  std::vector<sys::GUID> listed;
  di->EnumDevices(
      sys::DI8DEVCLASS_GAMECTRL,
      [&](const sys::DIDEVICEINSTANCEA& info) {
        listed.push_back(info.guidInstance);
        EXPECT_STREQ(info.tszProductName, "Virtual Joystick");
        return sys::DIENUM_CONTINUE;
      },
      sys::DIEDFL_ATTACHEDONLY);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0] == stick.guid());

  // Kept in the fixture's `device`, so TearDown releases it.
  ASSERT_EQ(di->CreateDevice(stick.guid(), &device), sys::DI_OK);
  sys::DIDEVCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(device->GetCapabilities(&caps), sys::DI_OK);
  EXPECT_EQ(caps.dwAxes, 3u);
  EXPECT_EQ(caps.dwButtons, 6u);
  EXPECT_EQ(caps.dwPOVs, 1u);
  // The low byte is the device type, 0x14 for a joystick, and the next byte the subtype, 2. The
  // mask drops the flags above them.
  EXPECT_EQ(caps.dwDevType & 0xFFFF, 0x0214u);
  sys::DIPROPDWORD id{};
  id.diph = {sizeof id, sizeof(sys::DIPROPHEADER), 0, sys::DIPH_DEVICE};
  ASSERT_EQ(device->GetProperty(sys::DIPROP::JOYSTICKID, &id.diph), sys::DI_OK);
  EXPECT_EQ(id.dwData, 1u);  // second SDL joystick

  std::vector<sys::DWORD> axes;
  // Sets the range of each axis while listing it, addressing the axis by the `dwType` it was
  // listed with. The readings of -1000 and 1000 further down depend on this.
  device->EnumObjects(
      [&](const sys::DIDEVICEOBJECTINSTANCEA& o) {
        axes.push_back(o.dwType);
        sys::DIPROPRANGE range{};
        range.diph = {sizeof range, sizeof(sys::DIPROPHEADER), o.dwType, sys::DIPH_BYID};
        range.lMin = -1000;
        range.lMax = 1000;
        EXPECT_EQ(device->SetProperty(sys::DIPROP::RANGE, &range.diph), sys::DI_OK);
        return sys::DIENUM_CONTINUE;
      },
      sys::DIDFT_AXIS);
  ASSERT_EQ(axes.size(), 3u);
  // Zeroed, so the range runs from 0 to 0 and is refused although the axis exists.
  sys::DIPROPRANGE bad{};
  bad.diph = {sizeof bad, sizeof(sys::DIPROPHEADER), axes[0], sys::DIPH_BYID};
  EXPECT_EQ(device->SetProperty(sys::DIPROP::RANGE, &bad.diph), sys::DIERR_INVALIDPARAM);
  // The opposite case: 0 to 1 is a proper range, but the id names axis instance 0x7F, and the
  // stick has three axes. Only the object can be at fault.
  bad.diph.dwObj = 0x7F02;
  bad.lMax = 1;
  EXPECT_EQ(device->SetProperty(sys::DIPROP::RANGE, &bad.diph), sys::DIERR_OBJECTNOTFOUND);

  ASSERT_EQ(device->SetDataFormat(&sys::c_dfDIJoystick2), sys::DI_OK);
  ASSERT_EQ(device->SetCooperativeLevel(nullptr, sys::DISCL_EXCLUSIVE | sys::DISCL_FOREGROUND),
            sys::DI_OK);
  ASSERT_EQ(device->Acquire(), sys::DI_OK);
  stick.set_axis(0, -32768);
  stick.set_axis(1, 32767);
  stick.set_hat(0, SDL_HAT_RIGHTDOWN);
  stick.set_button(5, true);
  ASSERT_EQ(device->Poll(), sys::DI_OK);
  sys::DIJOYSTATE2 js;
  ASSERT_EQ(device->GetDeviceState(sizeof js, &js), sys::DI_OK);
  EXPECT_EQ(js.lX, -1000);
  EXPECT_EQ(js.lY, 1000);
  EXPECT_EQ(js.lZ, 0);  // resting axis at the centre of its range
  // Hats are given in hundredths of a degree clockwise from up: right and down together are 135
  // degrees, so 13500. The second hat, which the stick lacks, reads as centred, 0xFFFFFFFF.
  EXPECT_EQ(js.rgdwPOV[0], 13500u);
  EXPECT_EQ(js.rgdwPOV[1], 0xFFFFFFFFu);
  EXPECT_EQ(js.rgbButtons[5], 0x80);
  EXPECT_EQ(js.rgbButtons[4], 0);

  // Copied while the stick is still attached, because the id is needed after detach to ask for a
  // device that is gone.
  sys::GUID guid = stick.guid();
  stick.detach();
  EXPECT_EQ(device->Poll(), sys::DIERR_INPUTLOST);
  EXPECT_EQ(device->Acquire(), sys::DIERR_UNPLUGGED);
  sys::IDirectInputDevice8A* gone = nullptr;
  EXPECT_EQ(di->CreateDevice(guid, &gone), sys::DIERR_DEVICENOTREG);
  EXPECT_EQ(gone, nullptr);
}

// One version too old and one too new, each with its own error. The pointer stays null both times,
// so there is nothing to release.
TEST(SysInputVersion, OnlyVersion8IsAccepted) {
  sys::IDirectInput8A* di = nullptr;
  EXPECT_EQ(sys::DirectInput8Create(nullptr, 0x0700, &di), sys::DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(sys::DirectInput8Create(nullptr, 0x0900, &di), sys::DIERR_BETADIRECTINPUTVERSION);
  EXPECT_EQ(di, nullptr);
}

TEST(SysClientPoint, TheDragSizeIsFourPixelsUnlessATestSetsIt) {
  int cx = 0, cy = 0;
  sys::GetSystemDragSize(&cx, &cy);
  EXPECT_EQ(cx, 4);
  EXPECT_EQ(cy, 4);
  sys::SetSystemDragSizeForTest(10, 2);
  sys::GetSystemDragSize(&cx, &cy);
  EXPECT_EQ(cx, 10);
  EXPECT_EQ(cy, 2);
  // The size is shared by the whole process, so the 10 x 2 set above must not stay behind for
  // later tests.
  sys::SetSystemDragSizeForTest(-1, -1);
}

// The picture's place in a window: the largest rectangle of the back
// buffer's shape, centred between black bars.
TEST(SysClientPoint, ThePictureKeepsItsShapeCentredInAWindowOfAnyShape) {
  struct Case {
    const char* name;
    int back_w, back_h, window_w, window_h;
    sys::ShownPicture shown;
  };
  // Sizes are rounded and bars halved downwards. For 1280 x 600 the width is 600 * 1280 / 720 =
  // 1066.7, so 1067, and the left bar is 213 / 2 = 106. In a window 1 pixel wide the height is
  // 0.56, rounded to 1, so the picture does not vanish. Negative window sizes count as 0.
  const Case cases[] = {
      {"same size", 1280, 720, 1280, 720, {0, 0, 1280, 720}},
      {"same shape, smaller", 1280, 720, 320, 180, {0, 0, 320, 180}},
      {"same shape, larger", 1280, 720, 1920, 1080, {0, 0, 1920, 1080}},
      {"wider: bars left and right", 1280, 720, 1600, 720, {160, 0, 1280, 720}},
      {"wider and smaller, rounded", 1280, 720, 1280, 600, {106, 0, 1067, 600}},
      {"taller: bars top and bottom", 1280, 720, 1280, 800, {0, 40, 1280, 720}},
      {"16:10 full screen", 1280, 720, 1920, 1200, {0, 60, 1920, 1080}},
      {"4:3 back buffer on 16:9", 1024, 768, 1920, 1080, {240, 0, 1440, 1080}},
      {"one pixel wider: the odd pixel right", 1280, 720, 1281, 720, {0, 0, 1280, 720}},
      {"odd both ways", 1280, 720, 1279, 721, {0, 1, 1279, 719}},
      {"a one-pixel-wide window", 1280, 720, 1, 1000, {0, 499, 1, 1}},
      {"a one-pixel-high window", 1280, 720, 1000, 1, {499, 0, 2, 1}},
      {"no window", 1280, 720, 0, 0, {0, 0, 0, 0}},
      {"no width", 1280, 720, 0, 720, {0, 0, 0, 720}},
      {"a negative size", 1280, 720, -5, 720, {0, 0, 0, 720}},
      {"no back buffer: the whole window", 0, 0, 800, 600, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    const sys::ShownPicture r = sys::ShownPictureRect(c.back_w, c.back_h, c.window_w, c.window_h);
    EXPECT_EQ(r, c.shown) << c.name << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
}

// Pointer positions go through the same rectangle: window pixels to the
// back-buffer pixel shown there (on a bar: outside the back buffer), and
// back-buffer pixels to the window pixel that shows them.
TEST(SysClientPoint, PointsMapThroughThePicturesPlaceBothWays) {
  // `x`, `y` go in and `ex`, `ey` are expected out; the two tables use the same fields for
  // opposite directions.
  struct Case {
    const char* name;
    int back_w, back_h, window_w, window_h, x, y, ex, ey;
  };
  // Points on a bar must round down, not towards zero. In the 16:10 case row 59 lies one above the
  // picture, about -0.3 back-buffer rows at its centre; cut to 0 it would pass for the picture's
  // first row, so -1 is expected. Sampling is at the pixel's centre: in the half-size window 320
  // becomes 320.5 * 2 = 641.
  const Case to_back[] = {
      {"same size", 1280, 720, 1280, 720, 17, 33, 17, 33},
      {"full screen of the same shape", 1280, 720, 1920, 1080, 960, 540, 640, 360},
      {"the picture's top left", 1280, 720, 1600, 720, 160, 0, 0, 0},
      {"the picture's bottom right", 1280, 720, 1600, 720, 1439, 719, 1279, 719},
      {"the left bar's last pixel", 1280, 720, 1600, 720, 159, 10, -1, 10},
      {"the right bar's first pixel", 1280, 720, 1600, 720, 1440, 10, 1280, 10},
      {"the window's left edge", 1280, 720, 1600, 720, 0, 0, -160, 0},
      {"16:10: the middle", 1280, 720, 1920, 1200, 960, 600, 640, 360},
      {"16:10: the top bar", 1280, 720, 1920, 1200, 0, 59, 0, -1},
      {"16:10: the picture's first row", 1280, 720, 1920, 1200, 0, 60, 0, 0},
      {"16:10: the picture's last pixel", 1280, 720, 1920, 1200, 1919, 1139, 1279, 719},
      {"16:10: the bottom bar", 1280, 720, 1920, 1200, 0, 1140, 0, 720},
      {"a smaller window: the pixel centre", 1280, 720, 640, 360, 320, 180, 641, 361},
      {"no window: unchanged", 1280, 720, 0, 0, 17, 33, 17, 33},
      {"no back buffer: unchanged", 0, 0, 1280, 720, 17, 33, 17, 33},
  };
  for (const Case& c : to_back) {
    int x = c.x, y = c.y;
    sys::WindowToBackBufferPoint(c.back_w, c.back_h, c.window_w, c.window_h, &x, &y);
    EXPECT_EQ(x, c.ex) << "to the back buffer, " << c.name;
    EXPECT_EQ(y, c.ey) << "to the back buffer, " << c.name;
  }
  // Centres count in this direction too: column 1279 at scale 1.5 is 1279.5 * 1.5 = 1919.25, so
  // 1919, the last column. Taken from the pixel's left edge it would be 1918.
  const Case to_window[] = {
      {"same size", 1280, 720, 1280, 720, 17, 33, 17, 33},
      {"full screen of the same shape", 1280, 720, 1920, 1080, 640, 360, 960, 540},
      {"wider: the top left", 1280, 720, 1600, 720, 0, 0, 160, 0},
      {"wider: the bottom right", 1280, 720, 1600, 720, 1279, 719, 1439, 719},
      {"16:10: the top left", 1280, 720, 1920, 1200, 0, 0, 0, 60},
      {"16:10: the middle", 1280, 720, 1920, 1200, 640, 360, 960, 600},
      {"16:10: the bottom right", 1280, 720, 1920, 1200, 1279, 719, 1919, 1139},
      {"no window: unchanged", 1280, 720, 0, 0, 17, 33, 17, 33},
  };
  for (const Case& c : to_window) {
    int x = c.x, y = c.y;
    sys::BackBufferToWindowPoint(c.back_w, c.back_h, c.window_w, c.window_h, &x, &y);
    EXPECT_EQ(x, c.ex) << "to the window, " << c.name;
    EXPECT_EQ(y, c.ey) << "to the window, " << c.name;
  }
  // Where the picture is shown at least as large as the back buffer, a
  // back-buffer pixel comes back from the window pixel that shows it.
  const int windows[][2] = {{1280, 720}, {1600, 720}, {1920, 1200}, {1281, 1000}, {3000, 721}};
  // The windows include scales barely above 1, where rounding is tightest: 1281 x 1000 shows a
  // picture of 1281 x 721. In a smaller window several back-buffer pixels share one window pixel,
  // and the way back could not tell them apart.
  for (const auto& [ww, wh] : windows) {
    int wrong = 0;
    for (int i = 0; i < 1280; ++i) {
      // Runs through all 1280 columns, and through all 720 rows along with them as `i % 720`
      // wraps. Misses are counted, so a bad scale gives one message per window and not hundreds.
      int x = i, y = i % 720;
      sys::BackBufferToWindowPoint(1280, 720, ww, wh, &x, &y);
      sys::WindowToBackBufferPoint(1280, 720, ww, wh, &x, &y);
      wrong += x != i || y != i % 720;
    }
    EXPECT_EQ(wrong, 0) << ww << "x" << wh;
  }
}

}  // namespace
