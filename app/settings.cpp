/*
 * Loads the stored settings from the current user's registry key into global variables, and asks
 * for the network choice when none is stored. Raw values come from one two-step query; the typed
 * readers check type and size and report failure without changing the caller's number. That lets
 * callers put a default in place first and read over it, so a missing or unfit value simply leaves
 * the default. The start-up pass then corrects the channel volumes before it applies them.
 */
#include "app/settings.h"

#include <cstring>
#include <mutex>
#include <set>

#include "data/battle_options.h"
#include "platform/environment.h"
#include "platform/log.h"
#include "platform/online.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "sys/codepage.h"
#include "sys/dialog.h"
#include "sys/main_window.h"
#include "sys/settings_store.h"

namespace varune::app {

const char* const kConsentText =
    "起動時にインターネットで最新の情報を受け取ることが出来ます。\r\n"
    "インターネットに接続するように設定しますか？";

namespace {

constexpr const char* kMain = "main";

// One line per ignored value and run.
void LogUnfit(const char* section, const char* name, const char* expected) {
  // The set is shared by all callers and guarded by the lock, which is released before the log
  // line is written. The key is section and name, e.g. "main\TextSpeed", so a second complaint
  // about the same value is dropped even if its wording differs.
  static std::mutex lock;
  static std::set<std::string> logged;
  const std::string key = std::string(section) + "\\" + name;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!logged.insert(key).second) return;
  }
  LogPrintf("settings: \"%s\" is not %s; the default stays.", key.c_str(), expected);
}

struct StoredValue {
  bool present = false;
  sys::DWORD type = 0;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> bytes;  // read only when size <= the limit
};

// Asks for type and size first, then fetches the data. A value above the limit comes back as
// present with its real size but no bytes, so callers must check the size before they touch the
// bytes.
StoredValue Query(const char* section, const char* name, std::uint32_t limit) {
  StoredValue v;
  const std::wstring key = RegistryKeyPath(HKEY_CURRENT_USER, section);
  sys::DWORD type = 0, size = 0;
  if (sys::SettingsQueryValue(key, name, &type, nullptr, &size) != 0) return v;
  v.present = true;
  v.type = type;
  v.size = size;
  if (size > limit) return v;
  v.bytes.resize(size);
  // An empty value skips the second call and stays present with no bytes. If fetching the data
  // fails, the value counts as missing.
  if (size && sys::SettingsQueryValue(key, name, &type, v.bytes.data(), &size) != 0) {
    v.present = false;
    v.bytes.clear();
  }
  return v;
}

struct IntSetting {
  const char* name;
  int* variable;
  int default_value;
};

int ImageCacheDefault() { return IsLargeMemory() ? 1 : 0; }

// A percentage above 100 (as the unsigned 32-bit value it is stored as)
// falls back to the channel's default.
void ClampVolume(int* volume, int default_value) {
  // The unsigned comparison also catches negative numbers: -1 becomes 4294967295 and is reset, 100
  // stays, 101 is reset.
  if (static_cast<std::uint32_t>(*volume) > 100u) *volume = default_value;
}

// The default must be written before the read, because a failed read leaves the variable alone.
void ReadTable(const IntSetting* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    *rows[i].variable = rows[i].default_value;
    ReadSettingInt(kMain, rows[i].name, rows[i].variable);
  }
}

// The HSV record wins over the plain colour. Both globals are set on either path, one converted
// from the other, so they describe the same colour.
void ReadWindowColor() {
  std::vector<std::uint8_t> hsv;
  // The reader accepts shorter records too, so the exact size is checked again here; a 12-byte
  // record falls through to WndColor.
  if (ReadSettingBinary(kMain, "WndColorHSV", 16, &hsv) && hsv.size() == 16) {
    std::memcpy(&MessageWindowColor, hsv.data(), 16);
    WndColor = HsvToArgb(MessageWindowColor);
    return;
  }
  std::uint32_t argb = HsvToArgb(kDefaultWindowColor);
  ReadSettingDword(kMain, "WndColor", &argb);
  WndColor = argb;
  MessageWindowColor = ArgbToHsv(argb);
}

}  // namespace

bool ReadSettingDword(const char* section, const char* name, std::uint32_t* value) {
  const StoredValue v = Query(section, name, 4);
  if (!v.present) return false;
  // The size test also protects the copy below: an oversized value has no bytes and a short one
  // too few.
  if (v.type != sys::REG_DWORD || v.size != 4) {
    LogUnfit(section, name, "a 4-byte REG_DWORD");
    return false;
  }
  std::memcpy(value, v.bytes.data(), 4);
  return true;
}

// Keeps the 32 bits and changes only the sign reading: a stored 0xFFFFFFFF gives -1.
bool ReadSettingInt(const char* section, const char* name, int* value) {
  std::uint32_t raw = 0;
  if (!ReadSettingDword(section, name, &raw)) return false;
  *value = static_cast<int>(raw);
  return true;
}

// The limit is a maximum, not an exact size. The output is cleared first, so it is empty after a
// failure.
bool ReadSettingBinary(const char* section, const char* name, std::uint32_t limit, std::vector<std::uint8_t>* out) {
  out->clear();
  StoredValue v = Query(section, name, limit);
  if (!v.present) return false;
  if (v.type != sys::REG_BINARY || v.size > limit) {
    LogUnfit(section, name, "a REG_BINARY record of its size");
    return false;
  }
  *out = std::move(v.bytes);
  return true;
}

// Without the entry the result is 0 whatever is stored.
void ReadDirect3DSetting(bool entry_exists) {
  D3D9On12 = 0;
  ReadSettingInt(kMain, "D3D9On12", &D3D9On12);
  if (!entry_exists) D3D9On12 = 0;
}

void ReadStartupSettings() {
  static const IntSetting kRows[] = {
      {"MsgSkipUnseen", &MsgSkipUnseen, 0},
      {"MsgSkipLowCancel", &MsgSkipLowCancel, 0},
      {"TextSpeed", &TextSpeed, 8},
      {"MsgAutoInterval", &MsgAutoInterval, 1000},
      {"MsgAutoUnit", &MsgAutoUnit, 60},
      {"MsgAutoNoVoiceToSkip", &MsgAutoNoVoiceToSkip, 0},
      {"MsgUseRuby", &MsgUseRuby, 1},
      {"MsgAlreadyColor", &MsgAlreadyColor, 0},
      {"MsgBtnAutoHide", &MsgBtnAutoHide, 0},
      {"VoiceSkip", &VoiceSkip, 0},
      {"MasterVolume", &MasterVolume, 100},
      {"SoundVolume", &SoundVolume, kDefaultSoundVolume},
      {"MusicVolume", &MusicVolume, kDefaultMusicVolume},
      {"VoiceVolume", &VoiceVolume, kDefaultVoiceVolume},
      {"BackVolume", &BackVolume, kDefaultBackVolume},
      {"MasterMute", &MasterMute, 0},
      {"SoundMute", &SoundMute, 0},
      {"MusicMute", &MusicMute, 0},
      {"VoiceMute", &VoiceMute, 0},
      {"BackMute", &BackMute, 0},
      {"VoicePower", &VoiceBoostSetting, 0},
      {"AdvEffectEnable", &AdvEffectEnable, 1},
  };
  ReadTable(kRows, std::size(kRows));
  // Kept out of the tables because its default depends on the machine's memory.
  EnableImageCache = ImageCacheDefault();
  ReadSettingInt(kMain, "EnableImageCache", &EnableImageCache);
  static const IntSetting kRows2[] = {
      {"LimitDifferenceCG", &LimitDifferenceCG, 0},
      {"PauseInactive", &PauseInactive, 0},
      {"MipMap", &MipMap, 1},
      {"DwmComposition", &DwmComposition, 1},
      {"MovieSkip", &MovieSkip, 0},
      {"EvrMode2", &EvrMode2, 0},
      {"HSceneSkip", &HSceneSkip, 1},
      {"ShadowEnable", &ShadowEnable, 1},
      {"GlareEnable", &GlareEnable, 1},
      {"BumpEnable", &BumpEnable, 1},
      {"ReflectLevel", &ReflectLevel, 1},
  };
  ReadTable(kRows2, std::size(kRows2));
  ReadWindowColor();
  static const IntSetting kRows3[] = {
      {"BalloonEnable", &BalloonEnable, 1},
      {"BalloonTime", &BalloonTime, 500},
      {"CursorAutoMove", &CursorAutoMove, 1},
      {"CursorSpeed", &CursorSpeed, 4},
      {"CursorImage", &CursorImage, 2},
      {"WindowDisguiseType", &WindowDisguiseType, 2},
      {"FullScreenDisguiseType", &FullScreenDisguiseType, 2},
      {"CaptureFormat", &CaptureFormat, 3},
      {"BtlSkipEnable", &varune::BtlSkipEnable, 0},
      {"BtlTextVisible", &varune::BtlTextVisible, 1},
      {"BtlReopen", &BtlReopen, 1},
      {"BtlExclamation", &varune::BtlExclamation, 1},
      {"BtlSortMode", &varune::BtlSortMode, 2},
  };
  ReadTable(kRows3, std::size(kRows3));

  // Must follow the table reads and come before the volumes are applied, so that no out-of-range
  // channel value is passed on.
  ClampVolume(&SoundVolume, kDefaultSoundVolume);
  ClampVolume(&MusicVolume, kDefaultMusicVolume);
  ClampVolume(&VoiceVolume, kDefaultVoiceVolume);
  ClampVolume(&BackVolume, kDefaultBackVolume);
  ApplyChannelVolumes();
}

// Returns false only when a quit request interrupts the question; ConnectNetwork and AutoUpdate
// are then left as they were.
bool ReadOnlineSettings() {
  int connect = 0;
  if (ReadSettingInt(kMain, "ConnectNetwork", &connect)) {
    ConnectNetwork = connect;
  } else {
    // A close request (Ctrl+C, SIGTERM) before or while the question is
    // up leaves it unanswered: nothing is stored and the start ends.
    if (sys::QuitRequestPending()) return false;
    const std::string text = sys::Utf8ToCp932(kConsentText);
    const std::string caption = sys::Utf8ToCp932("確認");
    const int answer = sys::MessageBoxA(nullptr, text.c_str(), caption.c_str(), sys::MB_YESNO | sys::MB_ICONINFORMATION);
    // Checked again before the answer is used: otherwise a box ended by the quit request could be
    // stored as a refusal.
    if (sys::QuitRequestPending()) return false;
    ConnectNetwork = answer == sys::IDYES ? 1 : 0;
    WriteRegistryDword(kMain, "ConnectNetwork", static_cast<std::uint32_t>(ConnectNetwork));
  }
  int update = 0;
  if (ReadSettingInt(kMain, "AutoUpdate", &update)) {
    AutoUpdate = update;
  } else {
    // The first value follows the network choice, but it is stored separately: with both at 1, a
    // later ConnectNetwork of 0 leaves AutoUpdate at 1.
    AutoUpdate = ConnectNetwork;
    WriteRegistryDword(kMain, "AutoUpdate", static_cast<std::uint32_t>(AutoUpdate));
  }
  LoadServerAddresses();
  return true;
}

void ReadUserAccount() { LoadStoredAccount(); }

PadSettings ReadPadSettings() {
  PadSettings pads;
  ReadSettingDword(kMain, "PadEnable", &pads.pad_enable);
  ReadSettingDword(kMain, "PadState", &pads.pad_state);
  // The identity is read only when both numbers are non-zero; otherwise it keeps its initial
  // state.
  if (pads.pad_enable && pads.pad_state) ReadSettingBinary(kMain, "PadIdentity", 16, &pads.identity);
  return pads;
}

void ReadTextureFilters() {
  TextureFilterMin = 1;
  TextureFilterMag = 1;
  ReadSettingInt(kMain, "TextureFilterMin", &TextureFilterMin);
  ReadSettingInt(kMain, "TextureFilterMag", &TextureFilterMag);
}

// A missing or unfit value counts as a clean end, so a first run gives false.
bool PreviousRunUnclean() {
  std::uint32_t quit = 0;
  return ReadSettingDword(kMain, "SafetyQuit", &quit) && quit != 0;
}

bool PreviousRunPausedInBackground() {
  std::uint32_t pause = 0;
  return ReadSettingDword(kMain, "SafetyPause", &pause) && pause != 0;
}

}  // namespace varune::app
