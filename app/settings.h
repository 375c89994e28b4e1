#pragma once
// The settings that start-up reads from the registry section "main" (and
// "voice") into the program-wide variables of platform/shell_settings.h.
// A missing value leaves the default. A value whose type or size does not
// fit its variable (a 4-byte setting that is not a 4-byte REG_DWORD, a
// record that is not REG_BINARY) is ignored as if it were missing, with one
// log line per value.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"

namespace varune::app {

// A 4-byte REG_DWORD of the section into *value; false (value untouched)
// when missing or unfit.
bool ReadSettingDword(const char* section, const char* name, std::uint32_t* value);
bool ReadSettingInt(const char* section, const char* name, int* value);
// A REG_BINARY of the section of at most `limit` bytes; false (out emptied)
// when missing or unfit.
bool ReadSettingBinary(const char* section, const char* name, std::uint32_t limit, std::vector<std::uint8_t>* out);

// Step 10: "D3D9On12" (forced 0 without the 9-on-12 entry).
void ReadDirect3DSetting(bool entry_exists);
// Step 11: every value of the start-up table in its order (each variable
// back to its default first), the volume clamps, the message-window colour
// and the derived channel levels.
void ReadStartupSettings();
// Step 13 and 14: "ConnectNetwork" (asked with a message box when absent,
// then written) and "AutoUpdate" (= ConnectNetwork when absent, written).
// False, with nothing stored, when a close request came before the
// question was answered: the start ends.
bool ReadOnlineSettings();
// Step 15: the stored account.
void ReadUserAccount();
// Step 29: the pad settings.
PadSettings ReadPadSettings();
// Step 32: the texture filters.
void ReadTextureFilters();
// Step 4: "SafetyQuit" and "SafetyPause" as they were left.
bool PreviousRunUnclean();
bool PreviousRunPausedInBackground();

// The consent question of step 13, UTF-8.
extern const char* const kConsentText;

}  // namespace varune::app
