/*
 * Reads and writes the game's settings through registry-style keys, values and types, on top of
 * the sys settings store. RegistryKeyPath turns a root and a sub key into the full key, and the
 * read, write and delete functions build on it after checking the root. Failed writes and deletes
 * go to report_unsaved. The custom keys are cached under a lock, while font offsets prefer a
 * stored value over the built-in table.
 */
#include "platform/registry.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/log.h"
#include "platform/shell_settings.h"
#include "sys/codepage.h"
#include "sys/file.h"

namespace {

constexpr const char* kMakerWord = "Quillfen";
constexpr const char* kProductId = "brevane_1";
constexpr std::size_t kMaxKeyPath = 32768;

struct FontOffset {
  const char* face;  // UTF-8
  float offset;
};

// The empty face ends the table and stops the search in GetFontSetting, so new entries go above
// it.
const FontOffset kFontTable[] = {
    {"Cambria Math", 2.48f},
    {"Candara", 0.07f},
    {"Gabriola", 0.5f},
    {"Gadugi", -0.07f},
    {"Lucida Sans Unicode", 0.0f},
    {"Malgun Gothic", 0.16f},
    {"Microsoft Himalaya", -0.07f},
    {"Microsoft JhengHei", -0.07f},
    {"Microsoft New Tai Lue", 0.16f},
    {"Microsoft Sans Serif", 0.16f},
    {"Microsoft Tai Le", 0.16f},
    {"Microsoft YaHei", 0.16f},
    {"Microsoft YaHei UI", 0.21f},
    {"MS Reference Sans Serif", 0.16f},
    {"MV Boli", 0.0f},
    {"PMingLiU-ExtB", 0.0f},
    {"Sitka Banner", 0.38f},
    {"Sitka Display", 0.38f},
    {"Sitka Heading", 0.38f},
    {"Sitka Small", 0.43f},
    {"Sitka Subheading", 0.38f},
    {"Sitka Text", 0.38f},
    {"源ノ角ゴシック ExtraLight", 0.25f},
    {"源ノ角ゴシック Light", 0.2f},
    {"源ノ角ゴシック Normal", 0.2f},
    {"源ノ角ゴシック Regular", 0.2f},
    {"源ノ角ゴシック Medium", 0.25f},
    {"源ノ角ゴシック Bold", 0.3f},
    {"源ノ角ゴシック Heavy", 0.34f},
    {"", 0.0f},
};

constexpr int kCustomKeyCount = 12;
const std::int32_t kDefaultCustomKeys[kCustomKeyCount] = {};

// keys is meaningful as a cache only while loaded is true; both are touched under mutex.
struct CustomKeyTable {
  std::mutex mutex;
  bool loaded = false;
  std::int32_t keys[kCustomKeyCount] = {};
};

CustomKeyTable& custom_keys() {
  static CustomKeyTable table;
  return table;
}

bool valid_root(std::intptr_t root) { return root == HKEY_CURRENT_USER || root == kCommonKeyRoot; }

// A settings file that cannot be saved is said once per file, on standard
// error and in the log; the game goes on with what it holds in memory.
void report_unsaved() {
  const sys::SettingsFailure failure = sys::SettingsLastFailure();
  if (failure.file.empty()) return;
  static std::mutex lock;
  static std::set<std::string> said;
  {
    // Testing and inserting are one step under the lock, so two threads failing on the same file
    // cannot both report it. The output itself happens after the lock is released.
    std::lock_guard<std::mutex> guard(lock);
    if (!said.insert(failure.file).second) return;
  }
  std::fprintf(stderr, "varune: cannot save the settings \"%s\": %s\n", failure.file.c_str(),
               failure.reason.c_str());
  std::fflush(stderr);
  const std::wstring file = sys::Utf8ToWide(failure.file);
  const std::wstring reason = sys::Utf8ToWide(failure.reason);
  LogPrintfW(L"Settings cannot be saved: %ls \"%ls\"", reason.c_str(), file.c_str());
}

}  // namespace

// With the sub key "v1_font", kCommonKeyRoot gives a path ending in "\Common\v1_font", and another
// root gives one ending in "\brevane_1\v1_font". Unknown roots are not refused here, so callers
// that take a root check valid_root first. A null or empty sub key names the parent key itself.
std::wstring RegistryKeyPath(std::intptr_t root, const char* sub_key) {
  std::string path = std::string("Software\\") + kMakerWord + "\\" +
                     (root == kCommonKeyRoot ? "Common" : kProductId);
  std::wstring wide = sys::Cp932ToWide(path);
  if (sub_key && *sub_key) wide += L"\\" + sys::Cp932ToWide(sub_key);
  if (wide.size() > kMaxKeyPath) wide.resize(kMaxKeyPath);
  return wide;
}

// Gives the byte count for types whose length follows from the type or the data. REG_BINARY falls
// to 0, so its writers must pass a size.
std::uint32_t RegistryValueSize(std::uint32_t type, const void* data) {
  const auto* p = static_cast<const unsigned char*>(data);
  switch (type) {
    case sys::REG_SZ:
    case sys::REG_EXPAND_SZ:
      return p ? static_cast<std::uint32_t>(std::strlen(reinterpret_cast<const char*>(p)) + 1) : 0;
    case sys::REG_DWORD:
    case sys::REG_DWORD_BIG_ENDIAN: return 4;
    case sys::REG_MULTI_SZ: {
      if (!p) return 0;
      // Stops at the first pair of zero bytes and counts both: "a\0b\0\0" stops at i = 3 and gives
      // 5 bytes. The data must end in such a pair, or the scan runs past it.
      std::size_t i = 0;
      while (!(p[i] == 0 && p[i + 1] == 0)) ++i;
      return static_cast<std::uint32_t>(i + 2);
    }
    case sys::REG_QWORD: return 8;
    default: return 0;
  }
}

// Asks for the size first, then for the data. A null buffer makes it a size query through
// size_out, while a buffer with capacity 0 is refused. On failure size_out stays 0.
int ReadRegistryValue(std::intptr_t root, const char* sub_key, const char* value_name, void* buffer,
                      std::uint32_t capacity, std::uint32_t* size_out) {
  if (size_out) *size_out = 0;
  if (!valid_root(root) || (buffer && capacity == 0)) return 0;
  std::wstring key = RegistryKeyPath(root, sub_key);
  sys::DWORD size = 0;
  if (sys::SettingsQueryValue(key, value_name, nullptr, nullptr, &size) != sys::ERROR_SUCCESS)
    return 0;
  if (buffer) {
    if (capacity != 0 && size > capacity) size = capacity;
    if (sys::SettingsQueryValue(key, value_name, nullptr, buffer, &size) != sys::ERROR_SUCCESS)
      return 0;
  }
  if (size_out) *size_out = size;
  return 1;
}

int WriteRegistryValue(std::intptr_t root, const char* sub_key, const char* value_name,
                       std::uint32_t type, const void* data, std::uint32_t size) {
  if (!valid_root(root)) return 0;
  // A size of 0 means "work it out from the type", so text can be passed without its length.
  if (size == 0) size = RegistryValueSize(type, data);
  if (sys::SettingsSetValue(RegistryKeyPath(root, sub_key), value_name, type, data, size) == sys::ERROR_SUCCESS) {
    return 1;
  }
  report_unsaved();
  return 0;
}

int RegistryValueExists(const char* sub_key, const char* value_name) {
  sys::DWORD size = 0;
  return sys::SettingsQueryValue(RegistryKeyPath(HKEY_CURRENT_USER, sub_key), value_name, nullptr,
                                 nullptr, &size) == sys::ERROR_SUCCESS
             ? 1
             : 0;
}

int DeleteRegistryValue(std::intptr_t root, const char* sub_key, const char* value_name) {
  if (!valid_root(root)) return 0;
  std::wstring key = RegistryKeyPath(root, sub_key);
  sys::DWORD open = sys::SettingsOpenKey(key);
  // The aim is that the value is gone, so a missing key here, or a missing value below, counts as
  // success.
  if (open == sys::ERROR_FILE_NOT_FOUND) return 1;
  if (open != sys::ERROR_SUCCESS) return 0;
  sys::DWORD e = sys::SettingsDeleteValue(key, value_name);
  if (e == sys::ERROR_SUCCESS || e == sys::ERROR_FILE_NOT_FOUND) return 1;
  report_unsaved();
  return 0;
}

int WriteRegistryDword(const char* sub_key, const char* value_name, std::uint32_t value) {
  return WriteRegistryValue(HKEY_CURRENT_USER, sub_key, value_name, sys::REG_DWORD, &value, 4);
}

int WriteRegistryDwordIfChanged(const char* sub_key, const char* value_name, std::uint32_t value,
                                std::uint32_t default_value) {
  // -1 means nothing was written because the default already applies. A value that is already
  // stored is overwritten even with the default, or the old one would remain in force.
  if (value == default_value && !RegistryValueExists(sub_key, value_name)) return -1;
  return WriteRegistryDword(sub_key, value_name, value);
}

int SaveWindowColor() {
  const WindowColorHsv& c = MessageWindowColor;
  const WindowColorHsv& d = kDefaultWindowColor;
  bool is_default = c.hue == d.hue && c.saturation == d.saturation && c.value == d.value &&
                    c.alpha == d.alpha;
  if (is_default && !RegistryValueExists("main", "WndColorHSV")) return -1;
  // The stored form is these four 32-bit integers in this order, 16 bytes in all; readers depend
  // on the layout.
  std::int32_t bytes[4] = {c.hue, c.saturation, c.value, c.alpha};
  return WriteRegistryValue(HKEY_CURRENT_USER, "main", "WndColorHSV", sys::REG_BINARY, bytes, 16);
}

// An index outside 0 to 11 gives 0. The first successful read fills the cache, and later calls
// answer from it until ResetCustomKeyTable.
std::int32_t GetCustomKey(int index) {
  if (index < 0 || index >= kCustomKeyCount) return 0;
  CustomKeyTable& t = custom_keys();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.loaded) {
    std::int32_t keys[kCustomKeyCount];
    // Filled with the defaults first, so a stored value shorter than 12 entries leaves the
    // remaining ones at their defaults.
    std::memcpy(keys, kDefaultCustomKeys, sizeof(keys));
    // Without a stored value loaded stays false, so the next call reads again and can pick up one
    // written in the meantime.
    if (!ReadRegistryValue(HKEY_CURRENT_USER, "custom", "KeyCustom", keys, sizeof(keys), nullptr))
      return kDefaultCustomKeys[index];
    std::memcpy(t.keys, keys, sizeof(keys));
    t.loaded = true;
  }
  return t.keys[index];
}

void ResetCustomKeyTable() {
  CustomKeyTable& t = custom_keys();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Makes the next GetCustomKey read the settings again.
  t.loaded = false;
  std::memcpy(t.keys, kDefaultCustomKeys, sizeof(t.keys));
}

float GetFontSetting(const char* face_name, bool use_stored) {
  if (!face_name) return 0.0f;
  if (use_stored) {
    unsigned char bytes[4];
    std::uint32_t size = 0;
    // A stored offset counts only if 4 bytes were read and they are not NaN; otherwise the search
    // goes on in the table.
    if (ReadRegistryValue(kCommonKeyRoot, "v1_font", face_name, bytes, 4, &size) && size == 4) {
      float v;
      std::memcpy(&v, bytes, 4);
      if (!std::isnan(v)) return v;
    }
  }
  // The table is UTF-8 and face_name CP932, so both are compared as wide text. The conversion runs
  // once and keeps the table's order, which lets the loop below use one index for both.
  static const std::vector<std::wstring> faces = [] {
    std::vector<std::wstring> w;
    for (const FontOffset& f : kFontTable) w.push_back(sys::Utf8ToWide(f.face));
    return w;
  }();
  std::wstring face = sys::Cp932ToWide(face_name);
  for (std::size_t i = 0; kFontTable[i].face[0]; ++i) {
    // Case is ignored: "candara" without a stored value gives 0.07. A face that is not listed
    // gives 0.
    if (sys::CompareNoCase(faces[i], face) == 0) return kFontTable[i].offset;
  }
  return 0.0f;
}
