#pragma once
// Settings in the current user's registry (the settings store of sys/):
// the product key "Software\Quillfen\brevane_1" with its sections ("main",
// "voice", "custom") and the maker-wide "Software\Quillfen\Common" (with
// "v1_font"). Every call opens its key, does one thing and closes it again.
// Failures are reported by the result only; nothing is logged.
#include <cstdint>
#include <string>

#include "sys/settings_store.h"

// Roots: the product key, or the maker's "Common" key.
constexpr std::intptr_t HKEY_CURRENT_USER = static_cast<std::int32_t>(0x80000001u);
constexpr std::intptr_t kCommonKeyRoot = -2;

// "Software\Quillfen\brevane_1" (or "...\Common" for kCommonKeyRoot), then
// "\" and the sub-key when it is not empty.
std::wstring RegistryKeyPath(std::intptr_t root, const char* sub_key);

// The size a write of that type takes when it gives none: REG_SZ and
// REG_EXPAND_SZ the string with its zero, the DWORDs 4, REG_MULTI_SZ up to
// and including the first two zero bytes in a row, REG_QWORD 8, others 0.
std::uint32_t RegistryValueSize(std::uint32_t type, const void* data);

// Reads a value into buffer. A value larger than capacity fails. With no
// buffer only the size is asked for (capacity 0). *size_out (optional) is
// set to 0 first and receives the bytes read. The type is not compared.
// A buffer with a capacity of 0 is refused: the size of the buffer must be
// known.
int ReadRegistryValue(std::intptr_t root, const char* sub_key, const char* value_name, void* buffer,
                      std::uint32_t capacity, std::uint32_t* size_out);
// Writes a value, creating the key. A size of 0 takes RegistryValueSize.
int WriteRegistryValue(std::intptr_t root, const char* sub_key, const char* value_name,
                       std::uint32_t type, const void* data, std::uint32_t size);
// 1 when the value exists under the product key's sub-key.
int RegistryValueExists(const char* sub_key, const char* value_name);
// 1 when the value is gone afterwards (also when key or value were missing).
int DeleteRegistryValue(std::intptr_t root, const char* sub_key, const char* value_name);

// A REG_DWORD under the product key.
int WriteRegistryDword(const char* sub_key, const char* value_name, std::uint32_t value);
// -1 without writing when value equals the default and the registry does not
// hold it yet; otherwise writes it (1 or 0). An untouched default never
// shows up in the registry, a stored one is kept current.
int WriteRegistryDwordIfChanged(const char* sub_key, const char* value_name, std::uint32_t value,
                                std::uint32_t default_value);
// The same rule for the message-window colour ("WndColorHSV" in "main",
// 16 bytes REG_BINARY).
int SaveWindowColor();

// The key configured for an action (0..11) from "KeyCustom" in "custom",
// read once it can be read; 0 (the built-in default) until then and for an
// index out of range.
std::int32_t GetCustomKey(int index);
// Test seam: forgets the loaded table.
void ResetCustomKeyTable();

// Vertical text offset of a font face: with use_stored, a 4-byte non-NaN
// float named after the face in "Common\v1_font" wins; otherwise the
// built-in table (face compared without regard to case), else 0.0. The
// face name is CP932.
float GetFontSetting(const char* face_name, bool use_stored);
