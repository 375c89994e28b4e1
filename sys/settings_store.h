#pragma once
// The settings store: a stand-in for the current user's registry.
//
// A key path is wide and '\'-separated, as under HKEY_CURRENT_USER
// ("Software\Quillfen\brevane_1\main"). Each key is one file under the
// settings folder (ConfigFolder()); a leading "Software" component is implied:
//   Software\Quillfen\brevane_1\main -> <config>/Quillfen/brevane_1/main.cfg
//   Software\Quillfen\Common\v1_font -> <config>/Quillfen/Common/v1_font.cfg
// Every value keeps its type tag and its raw bytes; names are compared
// without regard to case. Value names are narrow CP932 and are kept as
// UTF-8 in the file. Each change rewrites the key's file atomically (temp
// file, fsync, rename), mode 0600 in folders created 0700. Nothing is
// cached: every call reads the file again, as each registry call opens its
// key anew.
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/error.h"

namespace sys {

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Results are Win32 codes (ERROR_SUCCESS on success).

// As RegQueryValueEx: with no data buffer *size receives the value's size;
// a buffer smaller than the value gives ERROR_MORE_DATA with *size set to
// the size needed and nothing copied. A missing key or value gives
// ERROR_FILE_NOT_FOUND. type may be null.
DWORD SettingsQueryValue(std::wstring_view key, const char* name, DWORD* type, void* data,
                         DWORD* size);
// As RegCreateKeyEx + RegSetValueEx: creates the key when needed and stores
// exactly `size` bytes of `data` under the name.
DWORD SettingsSetValue(std::wstring_view key, const char* name, DWORD type, const void* data,
                       DWORD size);
// As RegDeleteValue: ERROR_FILE_NOT_FOUND when the key or the value is missing.
DWORD SettingsDeleteValue(std::wstring_view key, const char* name);
// ERROR_SUCCESS when the key exists, ERROR_FILE_NOT_FOUND when it does not,
// ERROR_INVALID_PARAMETER for a key path the store refuses.
DWORD SettingsOpenKey(std::wstring_view key);

// What the last failed change (SettingsSetValue, SettingsDeleteValue) of
// the calling thread could not do: the key's file and the system's reason
// ("Not a directory"). Empty once a change has been saved.
struct SettingsFailure {
  std::string file;
  std::string reason;
};
SettingsFailure SettingsLastFailure();

// A key file that does not read as one (cut, overwritten, not this store's):
// its values read as absent, so the game goes on with its defaults, and its
// bytes are kept in "<file>.damaged" (the newest only) before the store
// writes the file anew. The report (when set) hears of each damaged content
// once a run, outside the store's lock.
struct SettingsDamage {
  std::string file;
  std::string kept;    // the copy
  bool saved = false;  // the copy could be written
};
using SettingsDamageReport = void (*)(const SettingsDamage& damage);
void SetSettingsDamageReport(SettingsDamageReport report);

// The native file of a key; empty for a key path the store refuses (empty,
// ".", ".." or '/' in a component).
std::string SettingsKeyFile(std::wstring_view key);

// The file format, for tools and fuzzing: parses a key file and writes it
// back; the result of one round is stable.
std::string SettingsNormalizeFile(std::string_view file_bytes);

}  // namespace sys
