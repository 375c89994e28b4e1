#include "platform/shell_settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

int AdapterOrdinal = 0;
int D3D9On12 = 0;
int DevType = 1;

int BumpEnable = 1;
int GlareEnable = 1;
int ShadowEnable = 1;
int ReflectLevel = 1;
int FieldReduce = 0;
int ShaderEnable = 1;
int ShaderUseAllowed = 1;

int EnableImageCache = 1;
int WheelEnable = 1;
int PauseInactive = 0;

int ConfiguredScreenWidth = 1280;
int ConfiguredScreenHeight = 720;
double ScreenScale = 1.0;
DrawingRect DrawingRectangle = {0, 0, 1280, 720};
std::uint32_t PresentationInterval = 0;

std::int32_t EffectChannelLevel = 10000;
std::int32_t VoiceChannelLevel = 10000;
std::int32_t BackVoiceChannelLevel = 10000;
std::int32_t MusicChannelLevel = 3500;
std::int32_t StoryVoiceLevel = 10000;
std::int32_t VoiceBoostSetting = 0;
float VoiceBoostGain = 2.0f;

int StoryAutoMode = 0;
int StoryFastForwardMode = 0;

WindowColorHsv MessageWindowColor = kDefaultWindowColor;

char TypedText[80] = {};

void AppendTypedCharacter(char c) {
  std::size_t n = ::strnlen(TypedText, sizeof(TypedText) - 1);
  if (n >= 79) {
    std::memmove(TypedText, TypedText + 1, n - 1);
    n -= 1;
  }
  TypedText[n] = c;
  TypedText[n + 1] = 0;
}

int MsgSkipUnseen = 0;
int MsgSkipLowCancel = 0;
int TextSpeed = 8;
int MsgAutoInterval = 1000;
int MsgAutoUnit = 60;
int MsgAutoNoVoiceToSkip = 0;
int MsgUseRuby = 1;
int MsgAlreadyColor = 0;
int MsgBtnAutoHide = 0;
int VoiceSkip = 0;
int MasterVolume = 100;
int SoundVolume = kDefaultSoundVolume;
int MusicVolume = kDefaultMusicVolume;
int VoiceVolume = kDefaultVoiceVolume;
int BackVolume = kDefaultBackVolume;
int MasterMute = 0, SoundMute = 0, MusicMute = 0, VoiceMute = 0, BackMute = 0;
int AdvEffectEnable = 1;
int LimitDifferenceCG = 0;
int MipMap = 1;
int DwmComposition = 1;
int MovieSkip = 0;
int EvrMode2 = 0;
int HSceneSkip = 1;
std::uint32_t WndColor = 0x99FFFFFFu;
int BalloonEnable = 1;
int BalloonTime = 500;
int CursorAutoMove = 1;
int CursorSpeed = 4;
int CursorImage = 2;
int WindowDisguiseType = 2;
int FullScreenDisguiseType = 2;
int CaptureFormat = 3;
int BtlSkipEnable = 0;
int BtlTextVisible = 1;
int BtlReopen = 1;
int BtlExclamation = 1;
int BtlSortMode = 2;
int ConnectNetwork = 0;
int AutoUpdate = 0;
int TextureFilterMin = 1;
int TextureFilterMag = 1;
std::vector<std::uint8_t> UserAccount;

// --- Colour ---

std::uint32_t HsvToArgb(const WindowColorHsv& c) {
  const std::int32_t h = c.hue, s = c.saturation, v = c.value, a = c.alpha;
  auto pack = [a](std::int32_t r, std::int32_t g, std::int32_t b) {
    return (static_cast<std::uint32_t>(a) << 24) + (static_cast<std::uint32_t>(r) << 16) +
           (static_cast<std::uint32_t>(g) << 8) + static_cast<std::uint32_t>(b);
  };
  if (s == 0) return pack(v, v, v);
  const std::int32_t sector = (h / 60) % 6;
  const std::int32_t f = h % 60;
  const std::int32_t p = (255 - s) * v / 255;
  const std::int32_t q = (15300 - f * s) * v / 15300;
  const std::int32_t t = (15300 - (60 - f) * s) * v / 15300;
  switch (sector) {
    case 0: return pack(v, t, p);
    case 1: return pack(q, v, p);
    case 2: return pack(p, v, t);
    case 3: return pack(p, q, v);
    case 4: return pack(t, p, v);
    default: return pack(v, p, q);
  }
}

WindowColorHsv ArgbToHsv(std::uint32_t argb) {
  const std::int32_t a = static_cast<std::int32_t>(argb >> 24);
  const std::int32_t r = static_cast<std::int32_t>((argb >> 16) & 0xFF);
  const std::int32_t g = static_cast<std::int32_t>((argb >> 8) & 0xFF);
  const std::int32_t b = static_cast<std::int32_t>(argb & 0xFF);
  const std::int32_t mx = std::max({r, g, b});
  const std::int32_t mn = std::min({r, g, b});
  WindowColorHsv out{0, 0, mx, a};
  if (mx == mn) return out;
  const std::int32_t d = mx - mn;
  std::int32_t h;
  if (r == mx) {
    h = 60 * (g - b) / d;
  } else if (g == mx) {
    h = 60 * (b - r) / d + 120;
  } else {
    h = 60 * (r - g) / d + 240;
  }
  if (h < 0) h += 360;
  out.hue = h;
  out.saturation = 255 * d / mx;
  return out;
}

// --- Volume levels ---

int GainToVolume(double gain) {
  if (!(gain > 0)) return 0;
  if (gain >= 1) return 10000;
  const double decibels = std::log10(gain) * 3320.0000000000005;
  const int hundredths = decibels <= -10000.0 ? -10000 : static_cast<int>(decibels);
  return 10000 + std::clamp(hundredths, -10000, 0);
}

namespace {

double ChannelGain(int percent, int muted) {
  if (MasterMute || muted) return 0.0;
  const double g = static_cast<double>(percent) * MasterVolume * 100.0 / 1000000.0;
  return std::clamp(g, 0.0, 1.0);
}

}  // namespace

int ComputeMusicVolume() {
  if (MasterMute || MusicMute) return 0;
  const double x = ChannelGain(MusicVolume, MusicMute);
  return std::clamp(static_cast<int>(x * 10000), 0, 10000);
}
int ComputeSoundVolume() { return GainToVolume(ChannelGain(SoundVolume, SoundMute)); }
int ComputeVoiceVolume() { return GainToVolume(ChannelGain(VoiceVolume, VoiceMute)); }
int ComputeBackVolume() { return GainToVolume(ChannelGain(BackVolume, BackMute)); }

void ApplyChannelVolumes() {
  MusicChannelLevel = ComputeMusicVolume();
  EffectChannelLevel = ComputeSoundVolume();
  VoiceChannelLevel = ComputeVoiceVolume();
  BackVoiceChannelLevel = ComputeBackVolume();
  StoryVoiceLevel = VoiceChannelLevel;
}

// --- Ducking ---

namespace {

struct DuckEntry {
  double level;
  bool music;
  bool sounds;
};

struct DuckRegistry {
  std::mutex lock;
  std::map<std::uint32_t, DuckEntry> entries;
  std::uint32_t next_id = 0;
  std::atomic<bool> dirty{false};
  std::atomic<bool> music_active{false};
  std::atomic<bool> sound_active{false};
  std::atomic<double> music_factor{1.0};
  std::atomic<double> sound_factor{1.0};
};

DuckRegistry& Ducks() {
  static DuckRegistry registry;
  return registry;
}

DuckingState Cached(const DuckRegistry& r) {
  return DuckingState{r.music_active.load(), r.sound_active.load(), r.music_factor.load(), r.sound_factor.load()};
}

}  // namespace

VolumeDuckHandle::~VolumeDuckHandle() { RemoveVolumeDuck(*this); }

VolumeDuckHandle& VolumeDuckHandle::operator=(VolumeDuckHandle&& other) noexcept {
  if (this != &other) {
    RemoveVolumeDuck(*this);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

VolumeDuckHandle AddVolumeDuck(double level, bool lowers_music, bool lowers_sounds) {
  if (std::isnan(level)) return VolumeDuckHandle();
  level = std::clamp(level, 0.0, 1.0);
  DuckRegistry& r = Ducks();
  std::lock_guard<std::mutex> guard(r.lock);
  std::uint32_t id = r.next_id + 1;
  if (id == 0) id = 1;
  r.next_id = id;
  r.entries[id] = DuckEntry{level, lowers_music, lowers_sounds};
  if (level < 1.0) r.dirty = true;
  return VolumeDuckHandle(id);
}

void RemoveVolumeDuck(VolumeDuckHandle& handle) {
  const std::uint32_t id = handle.release();
  if (id == 0) return;
  DuckRegistry& r = Ducks();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.entries.erase(id)) r.dirty = true;
}

DuckingState GetDuckingState() {
  DuckRegistry& r = Ducks();
  if (!r.dirty.load()) return Cached(r);
  std::lock_guard<std::mutex> guard(r.lock);
  double music = 1.0, sound = 1.0;
  for (const auto& [id, e] : r.entries) {
    if (e.music) music = std::min(music, e.level);
    if (e.sounds) sound = std::min(sound, e.level);
  }
  r.music_factor = music;
  r.sound_factor = sound;
  r.music_active = !r.entries.empty() && music < 1.0;
  r.sound_active = !r.entries.empty() && sound < 1.0;
  r.dirty = false;
  return Cached(r);
}

int GetEffectiveVolume() {
  const DuckingState d = GetDuckingState();
  if (!d.music_active) return MusicChannelLevel;
  const double x = std::clamp(MusicChannelLevel / 10000.0, 0.0, 1.0) * d.music_factor * 10000;
  return std::clamp(static_cast<int>(x), 0, 10000);
}

int ApplyMasterVolume(int level) {
  const DuckingState d = GetDuckingState();
  if (!d.sound_active) return level;
  const int a = level - 10000;
  double b;
  if (a <= -10000) {
    b = 0.0;
  } else if (a >= 0) {
    b = 1.0;
  } else {
    b = std::clamp(std::pow(10.0, a / 3320.0), 0.0, 1.0);
  }
  return GainToVolume(d.sound_factor * b);
}

void ResetVolumeDucking() {
  DuckRegistry& r = Ducks();
  std::lock_guard<std::mutex> guard(r.lock);
  r.entries.clear();
  r.next_id = 0;
  r.dirty = false;
  r.music_active = false;
  r.sound_active = false;
  r.music_factor = 1.0;
  r.sound_factor = 1.0;
}
