/*
 * Holds the shared setting values with their starting defaults, and the arithmetic that turns them
 * into what sound and drawing code reads. Percentages and mutes go through the Compute functions,
 * ApplyChannelVolumes stores the results as channel levels, and GetEffectiveVolume lowers the
 * music level further on request. The levels do not follow a changed setting by themselves:
 * ApplyChannelVolumes has to run after the change. The newest text-input request and the login
 * pairs are kept here too; of all this state, the login lookup alone is guarded by a lock.
 */
#include "platform/shell_settings.h"

#include "platform/volume_requests.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "sys/main_window.h"
#include "sys/message_queue.h"

int AdapterOrdinal = 0;
int D3D9On12 = 0;
int DevType = 1;

int BumpEnable = 1;
int GlareEnable = 1;
int ShadowEnable = 1;
int ReflectLevel = 1;
int FieldReduce = 0;
int ShaderEnable = 1;

int EnableImageCache = 1;
int WheelEnable = 1;
int PauseInactive = 0;

int ConfiguredScreenWidth = 1280;
int ConfiguredScreenHeight = 720;
double ScreenScale = 1.0;
DrawingRect DrawingRectangle = {0, 0, 1280, 720};
bool QuitRequested = false;
int Quitting = 0;
bool WindowMode = true;
std::uint32_t PresentationInterval = 0;

// Starting levels, in force until ApplyChannelVolumes first runs. 3500 is what the 35 percent
// music default yields; the others start at full.
std::int32_t EffectChannelLevel = 10000;
std::int32_t VoiceChannelLevel = 10000;
std::int32_t BackVoiceChannelLevel = 10000;
std::int32_t MusicChannelLevel = 3500;
std::int32_t StoryVoiceLevel = 10000;
std::int32_t VoiceBoostSetting = 0;
float VoiceBoostGain = 2.0f;

WindowColorHsv MessageWindowColor = kDefaultWindowColor;

char TypedText[80] = {};

void AppendTypedCharacter(char c) {
  std::size_t n = ::strnlen(TypedText, sizeof(TypedText) - 1);
  if (n >= 79) {
    // With 79 held, the last 78 move down, the new character goes to index 78 and the zero to
    // index 79, the last byte of the array.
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
int BtlReopen = 1;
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
  // Without saturation the hue has no effect. The default colour {0, 0, 255, 153} ends here as
  // 0x99FFFFFF.
  if (s == 0) return pack(v, v, v);
  const std::int32_t sector = (h / 60) % 6;
  const std::int32_t f = h % 60;
  // 15300 is 255 x 60, which keeps the blend in integers. Hue 90, saturation 255, value 200 give
  // sector 1 and f 30, so p is 0 and q is 100: red 100, green 200, blue 0.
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
  // Greys leave here with hue and saturation 0. This also keeps both divisions below from dividing
  // by zero, since black has mx equal to mn.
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
  // Red with more blue than green comes out negative: (200, 0, 100) gives 60 * -100 / 200 = -30,
  // which becomes 330.
  if (h < 0) h += 360;
  out.hue = h;
  out.saturation = 255 * d / mx;
  return out;
}

// --- Channel levels ---

namespace {

double ChannelGain(int percent, int muted, double factor = 1.0) {
  if (MasterMute || muted) return 0.0;
  // 100 percent of a master of 100 gives exactly 1.0, and 35 percent gives 0.35. The clamp matters
  // because MasterVolume may exceed 100.
  const double g = static_cast<double>(percent) * MasterVolume * 100.0 * factor / 1000000.0;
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

// The story level is copied last, so that it takes the voice level just computed and not the
// previous one.
void ApplyChannelVolumes() {
  MusicChannelLevel = ComputeMusicVolume();
  EffectChannelLevel = ComputeSoundVolume();
  VoiceChannelLevel = ComputeVoiceVolume();
  BackVoiceChannelLevel = ComputeBackVolume();
  StoryVoiceLevel = VoiceChannelLevel;
}

std::int32_t EffectLevelForFactor(double factor) {
  if (MasterMute || SoundMute) return 0;
  // The factor stands where ChannelGain has its constant 100, so a factor of 100 gives the same
  // level as ComputeSoundVolume.
  return GainToVolume(std::clamp(static_cast<double>(SoundVolume) * MasterVolume * factor / 1000000.0, 0.0, 1.0));
}

std::int32_t VoiceLevelForFactor(double factor) {
  if (MasterMute || VoiceMute) return 0;
  return GainToVolume(std::clamp(static_cast<double>(VoiceVolume) * MasterVolume * factor / 1000000.0, 0.0, 1.0));
}

int GetEffectiveVolume() {
  const VolumeLowering lowering = GetVolumeLowering();
  if (!lowering.music_active) return MusicChannelLevel;
  // The lowering works on a copy: 3500 with a factor of 0.5 gives 1750, while MusicChannelLevel
  // keeps the full level for later.
  const double x = std::clamp(MusicChannelLevel / 10000.0, 0.0, 1.0) * lowering.music_factor * 10000;
  return std::clamp(static_cast<int>(x), 0, 10000);
}

// ---------------------------------------------------------------------------
// Text input

std::shared_ptr<INPUTTEXTINFO>& CurrentInputTextRequest() {
  // A static keeps the slot at one address for the whole run, which the posted message relies on.
  static std::shared_ptr<INPUTTEXTINFO> current;
  return current;
}

std::shared_ptr<INPUTTEXTINFO> do_input_text(const char* prompt, const char* text) {
  std::shared_ptr<INPUTTEXTINFO>& current = CurrentInputTextRequest();
  // Only a request still waiting is superseded; one already showing or closed keeps its state.
  if (current && current->state == kInputTextPosted) current->state = kInputTextSuperseded;
  auto request = std::make_shared<INPUTTEXTINFO>();
  request->prompt = prompt ? prompt : "";
  request->text = text ? text : "";
  request->max_length = INT_MAX;
  // Stored before the post, so that the handler finds this request in the slot whose address it
  // receives.
  current = request;
  sys::PostMessage(sys::MainWindow(), WM_GAME_INPUT_TEXT, 0, reinterpret_cast<sys::LPARAM>(&current));
  return request;
}

// ---------------------------------------------------------------------------
// Login parameters

namespace {

struct LoginLookup {
  std::mutex lock;
  LoginParams params;
  std::string key;
  // Index of the next pair to examine, not of the last match.
  std::size_t cursor = 0;
  bool searched = false;  // a keyed search ran on this list
};

LoginLookup& Lookup() {
  static LoginLookup lookup;
  return lookup;
}

// Folds only ASCII A to Z, so the result does not depend on the locale.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void SetLoginParams(LoginParams params) {
  LoginLookup& l = Lookup();
  std::lock_guard<std::mutex> guard(l.lock);
  l.params = std::move(params);
  // Key and cursor stay as they were; the cleared flag alone stops a continued search from using
  // them on the new list.
  l.searched = false;
}

const char* NextLoginParam(const char* key) {
  LoginLookup& l = Lookup();
  std::lock_guard<std::mutex> guard(l.lock);
  if (key) {
    l.key = key;
    l.cursor = 0;
    l.searched = true;
  } else if (!l.searched) {
    return nullptr;
  }
  while (l.cursor < l.params.size()) {
    // The cursor moves on before the comparison, so a continued search starts behind the match.
    // With a=1, b=2, A=3, the key "a" gives 1, a null key then gives 3, and the next null key
    // gives null.
    const auto& pair = l.params[l.cursor++];
    if (SameIgnoringCase(pair.first, l.key)) return pair.second.c_str();
  }
  return nullptr;
}
