#pragma once
// The game-pad settings of the launcher's settings page: which pad the game
// takes ("PadEnable", "PadState", "PadIdentity") and the pad box that lists
// the pads present (XInput ports, then DirectInput game controllers).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sys/dialog.h"
#include "sys/input.h"

namespace varune::app {

constexpr int kPadEnableBox = 1283;
constexpr int kPadModeCombo = 1349;
constexpr int kPadDeviceCombo = 1343;
constexpr const char* kPadChooseText = "選択してください";

// The pad settings: pads used, and 1 when a pad was chosen ("PadState").
struct pad_settings_t {
  bool enabled = true;
  int choose = 0;
};
pad_settings_t ReadPadSettingsRecord();

// The stored pad: kind 0 automatic, 1 none stored, 2 an XInput port, 3 a
// DirectInput device by its instance identity.
struct pad_identity_t {
  std::array<std::uint8_t, 16> identity{};
  int port = 0;
  int kind = 0;
};
pad_identity_t ReadPadIdentity(int choose);

// Stores "PadState" (default 0); true also when nothing had to be written.
bool WritePadState(int state);

// The pads found by the last fill.
struct xinput_pad_t {
  sys::XINPUT_CAPABILITIES caps{};
  int port = 0;
  bool connected = false;
};
struct dinput_pad_t {
  sys::DIDEVICEINSTANCEA instance{};
  std::uint32_t joystick_id = 0;
};
const std::vector<xinput_pad_t>& XInputPads();
const std::vector<dinput_pad_t>& DirectInputPads();

// Fills the pad box of the page (a fill while one runs returns at once).
void InitPadGroup(sys::Dialog& page);
// The text of an XInput entry.
std::string XInputPadLabel(const xinput_pad_t& pad);
// Stores the pad of the device box's selected item as "PadIdentity"
// (a port as 4 bytes, a device as its 16-byte identity); false when the
// item names no pad.
bool StoreSelectedPad(const sys::Dialog& page);

// Test seam: called while the pads are listed.
void SetPadListHookForTest(std::function<void()> hook);

// The page's initialisation counter: notifications are ignored while above 0.
int& PadPageInitCounter();

}  // namespace varune::app
