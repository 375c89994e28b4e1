/*
 * Reads and writes the pad choice in the registry and fills the device box with the pads found.
 * InitPadGroup lists XInput ports and DirectInput devices into file-wide lists and records in
 * Items() what each box entry means. StoreSelectedPad goes the other way, from the selected entry
 * through Items() to the port or identity to store, so it gives a result only after a fill. Each
 * listing replaces its list as a whole, which makes earlier indexes meaningless.
 */
#include "app/pad_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "sys/codepage.h"

namespace varune::app {

namespace detail_pad_settings {

constexpr const char* kPadSection = "main";

std::vector<xinput_pad_t>& XList() {
  static std::vector<xinput_pad_t> list;
  return list;
}
std::vector<dinput_pad_t>& DList() {
  static std::vector<dinput_pad_t> list;
  return list;
}

// What each item of the device box stands for.
struct PadItem {
  int kind = 0;  // 0 none, 2 an XInput record, 3 a DirectInput record
  // Position in XList() for kind 2 and in DList() for kind 3; not used for kind 0.
  std::size_t index = 0;
};
// Entry n describes item n of the device box, so every AddItem needs its push_back and both must
// be cleared together.
std::vector<PadItem>& Items() {
  static std::vector<PadItem> items;
  return items;
}

int g_busy = 0;
std::function<void()> g_list_hook;
int g_init_counter = 0;

// This is a flag, not a counter: a nested guard would clear it too early. InitPadGroup therefore
// tests g_busy before making one, and the destructor covers its early return.
struct BusyGuard {
  BusyGuard() { g_busy = 1; }
  ~BusyGuard() { g_busy = 0; }
};

// A port reported as not connected is still listed, with connected false, so a stored port can be
// found and selected while its pad is unplugged. Any other error leaves the port out.
void ListXInput() {
  std::vector<xinput_pad_t> list;
  for (int port = 0; port < 4; ++port) {
    xinput_pad_t pad;
    pad.port = port;
    const sys::DWORD result = sys::XInputGetCapabilities(static_cast<sys::DWORD>(port), sys::XINPUT_FLAG_GAMEPAD, &pad.caps);
    if (result == 0) {
      pad.connected = true;
    } else if (result != sys::ERROR_DEVICE_NOT_CONNECTED) {
      continue;
    }
    list.push_back(pad);
  }
  XList() = std::move(list);
}

// Each device is created only to read its joystick number, then released. A device that cannot be
// created or does not give the number is skipped, and the enumeration goes on with the next.
void ListDirectInput() {
  std::vector<dinput_pad_t> list;
  sys::IDirectInput8A* input = nullptr;
  if (sys::SUCCEEDED(sys::DirectInput8Create(nullptr, sys::DIRECTINPUT_VERSION, &input)) && input) {
    input->EnumDevices(
        sys::DI8DEVCLASS_GAMECTRL,
        [&](const sys::DIDEVICEINSTANCEA& instance) {
          sys::IDirectInputDevice8A* device = nullptr;
          if (sys::SUCCEEDED(input->CreateDevice(instance.guidInstance, &device)) && device) {
            sys::DIPROPDWORD id{};
            // DirectInput checks both sizes in the header, so they must be filled in before
            // GetProperty.
            id.diph.dwSize = sizeof(id);
            id.diph.dwHeaderSize = sizeof(id.diph);
            id.diph.dwHow = sys::DIPH_DEVICE;
            if (sys::SUCCEEDED(device->GetProperty(sys::DIPROP::JOYSTICKID, &id.diph))) {
              list.push_back({instance, id.dwData});
            }
            device->Release();
          }
          return sys::DIENUM_CONTINUE;
        },
        sys::DIEDFL_ATTACHEDONLY);
    input->Release();
  }
  // The order follows the joystick number; devices with equal numbers keep the order in which they
  // were enumerated.
  std::stable_sort(list.begin(), list.end(),
                   [](const dinput_pad_t& a, const dinput_pad_t& b) { return a.joystick_id < b.joystick_id; });
  DList() = std::move(list);
}

}  // namespace detail_pad_settings

using namespace detail_pad_settings;

// Any non-zero "PadState" becomes 1, so choose is only ever 0 or 1 here.
pad_settings_t ReadPadSettingsRecord() {
  const PadSettings stored = ReadPadSettings();
  return {stored.pad_enable != 0, stored.pad_state != 0 ? 1 : 0};
}

// The size of the stored value tells its kind: 4 bytes are a port, 16 an instance identity. A
// failed read or another size leaves kind 1, and a choose below 1 returns kind 0 without reading
// "PadIdentity".
pad_identity_t ReadPadIdentity(int choose) {
  pad_identity_t r;
  if (choose < 1) return r;
  r.kind = 1;
  std::uint32_t size = 0;
  std::uint8_t buffer[16] = {};
  if (ReadRegistryValue(HKEY_CURRENT_USER, kPadSection, "PadIdentity", buffer, sizeof(buffer), &size) == 1) {
    if (size == 4) {
      std::uint32_t port = 0;
      std::memcpy(&port, buffer, 4);
      r.kind = 2;
      r.port = static_cast<int>(port);
    } else if (size == 16) {
      r.kind = 3;
      std::memcpy(r.identity.data(), buffer, 16);
    }
  }
  return r;
}

bool WritePadState(int state) {
  return WriteRegistryDwordIfChanged(kPadSection, "PadState", static_cast<std::uint32_t>(state), 0) != 0;
}

const std::vector<xinput_pad_t>& XInputPads() { return XList(); }
const std::vector<dinput_pad_t>& DirectInputPads() { return DList(); }
int& PadPageInitCounter() { return g_init_counter; }
void SetPadListHookForTest(std::function<void()> hook) { g_list_hook = std::move(hook); }

// Ports count from 0 inside and from 1 on screen: port 0 reads "Port 1".
std::string XInputPadLabel(const xinput_pad_t& pad) {
  char text[64];
  std::snprintf(text, sizeof(text), "XInput: Port %d　%s", pad.port + 1, pad.connected ? "接続中" : "");
  return text;
}

void InitPadGroup(sys::Dialog& page) {
  if (g_busy) return;
  BusyGuard busy;
  const pad_settings_t settings = ReadPadSettingsRecord();
  page.CheckButton(kPadEnableBox, settings.enabled ? 1 : 0);
  page.EnableItem(kPadModeCombo, settings.enabled);
  page.SetSelection(kPadModeCombo, settings.choose);
  // The box is disabled and emptied before the early return below, so without a chosen pad it
  // shows nothing and StoreSelectedPad returns false.
  page.EnableItem(kPadDeviceCombo, false);
  page.ClearItems(kPadDeviceCombo);
  Items().clear();
  const pad_identity_t identity = ReadPadIdentity(settings.choose);
  if (!settings.enabled || settings.choose == 0 || identity.kind < 1) return;
  // While the pads are listed the registry holds the automatic state, so
  // that a pad driver that ends the process leaves the next start automatic.
  WritePadState(0);
  if (g_list_hook) g_list_hook();
  ListXInput();
  ListDirectInput();
  int selected = -1;
  for (std::size_t i = 0; i < XList().size(); ++i) {
    const int index = page.AddItem(kPadDeviceCombo, XInputPadLabel(XList()[i]));
    Items().push_back({2, i});
    if (identity.kind == 2 && XList()[i].port == identity.port) selected = index;
  }
  for (std::size_t i = 0; i < DList().size(); ++i) {
    const sys::DIDEVICEINSTANCEA& inst = DList()[i].instance;
    // The name is a fixed array of 260 characters; strnlen stops at its end even without a
    // terminator.
    const int index = page.AddItem(
        kPadDeviceCombo, sys::Cp932ToUtf8(std::string(inst.tszInstanceName, strnlen(inst.tszInstanceName, 260))));
    Items().push_back({3, i});
    if (identity.kind == 3 && std::memcmp(&inst.guidInstance, identity.identity.data(), 16) == 0) selected = index;
  }
  // No listed pad matches the stored one, or none was stored (kind 1). The prompt is added as an
  // entry of kind 0, which StoreSelectedPad refuses.
  if (selected < 0) {
    selected = page.AddItem(kPadDeviceCombo, kPadChooseText);
    Items().push_back({0, 0});
  }
  page.SetSelection(kPadDeviceCombo, selected);
  sys::FitComboDropWidth(page, kPadDeviceCombo);
  page.EnableItem(kPadDeviceCombo, true);
  // The listing came through, so the state goes back to 1, the value it must have had to get past
  // the early return.
  WritePadState(1);
}

// Both the selection and the index behind it are checked against the present lists. A missing
// selection, an entry of kind 0 or a failed write gives false.
bool StoreSelectedPad(const sys::Dialog& page) {
  const int selection = page.Selection(kPadDeviceCombo);
  if (selection < 0 || static_cast<std::size_t>(selection) >= Items().size()) return false;
  const PadItem item = Items()[static_cast<std::size_t>(selection)];
  if (item.kind == 2 && item.index < XList().size()) {
    const auto port = static_cast<std::uint32_t>(XList()[item.index].port);
    return WriteRegistryValue(HKEY_CURRENT_USER, kPadSection, "PadIdentity", sys::REG_DWORD, &port, 4) == 1;
  }
  if (item.kind == 3 && item.index < DList().size()) {
    return WriteRegistryValue(HKEY_CURRENT_USER, kPadSection, "PadIdentity", sys::REG_BINARY,
                              &DList()[item.index].instance.guidInstance, 16) == 1;
  }
  return false;
}

}  // namespace varune::app
