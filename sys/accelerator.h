#pragma once
// Keyboard accelerator tables, shaped like Win32's: a key with its
// modifiers becomes a WM_COMMAND for the window.
#include <cstdint>
#include <vector>

#include "sys/message_queue.h"

namespace sys {

constexpr std::uint8_t FVIRTKEY = 0x01;
constexpr std::uint8_t FSHIFT = 0x04;
constexpr std::uint8_t FCONTROL = 0x08;
constexpr std::uint8_t FALT = 0x10;

struct ACCEL {
  std::uint8_t fVirt = FVIRTKEY;  // FVIRTKEY with the modifiers that must be held
  std::uint16_t key = 0;          // a virtual-key code
  std::uint16_t cmd = 0;          // the command id
};

struct AcceleratorTable {
  std::vector<ACCEL> entries;
};
using HACCEL = const AcceleratorTable*;

// When the message is a key press (WM_KEYDOWN, or WM_SYSKEYDOWN with Alt)
// that an entry names with exactly its modifiers (Shift, Ctrl, Alt as held
// now), the window's procedure gets WM_COMMAND with the command in the low
// word and 1 in the high word, and the answer is true: the message is not
// to be dispatched. Otherwise false.
bool TranslateAccelerator(HWND window, HACCEL table, const MSG* msg);

}  // namespace sys
