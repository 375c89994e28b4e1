#pragma once
// Program-wide values that the shell owns and lower layers read: settings
// from the "main" section (read by the shell at start-up, written by its
// dialogs) and facts the shell establishes (screen size and scale, the
// drawing rectangle, channel levels, story modes). They live here so that
// the rendering, sound and framework code need not depend on the shell.
// Plain values: set and read on the main thread.
#include <cstdint>

// The adapter ordinal the device is created on (0 unless the launcher chose
// another).
extern int AdapterOrdinal;
// Direct3D creation settings: "D3D9On12" (0) and "DevType" (1, the hardware
// device).
extern int D3D9On12;
extern int DevType;

// Field rendering: 0 switches the feature off. "BumpEnable" drops normal
// maps and the reflection and under-water targets; "GlareEnable" the glare;
// "ShadowEnable" the shadow map. "ReflectLevel" L >= 1 scales the
// reflection targets by 2^(L - 1); 0 means none. "FieldReduce" n divides
// field textures by 2^n.
extern int BumpEnable;
extern int GlareEnable;
extern int ShadowEnable;
extern int ReflectLevel;
extern int FieldReduce;
// "ShaderEnable": shaders may be used at all; ShaderUseAllowed is cleared
// by drawing code that must not use them for its duration.
extern int ShaderEnable;
extern int ShaderUseAllowed;

// "EnableImageCache": the image cache is used while non-zero.
extern int EnableImageCache;
// "WheelEnable": while 0 the mouse wheel is not turned into notches.
extern int WheelEnable;
// "PauseInactive": while non-zero a scene does not run unless the main
// window is active.
extern int PauseInactive;

// The configured back-buffer size (default 1280 x 720).
extern int ConfiguredScreenWidth;
extern int ConfiguredScreenHeight;
// min(back-buffer width / 1280, height / 720), set once the device exists.
extern double ScreenScale;
// The part of the back buffer that the scaled logical screen occupies.
struct DrawingRect {
  int left, top, right, bottom;
};
extern DrawingRect DrawingRectangle;
// From "Vsync": 0 (default interval) when on, 0x80000000 (immediate) when off.
extern std::uint32_t PresentationInterval;

// Channel levels 0..10000 of sound effects and voices, kept from the
// player's settings; the sound table reads them before every play.
extern std::int32_t EffectChannelLevel;
extern std::int32_t VoiceChannelLevel;
// While VoiceBoostSetting is set, voice files are decoded with
// VoiceBoostGain (2.0 unless the settings dialog changes it).
extern std::int32_t VoiceBoostSetting;
extern float VoiceBoostGain;

// The story's automatic and fast-forward modes (window menu check marks).
extern int StoryAutoMode;
extern int StoryFastForwardMode;

// The message window's colour as hue, saturation, value and alpha; written
// to "WndColorHSV" in "main".
struct WindowColorHsv {
  std::int32_t hue, saturation, value, alpha;
};
constexpr WindowColorHsv kDefaultWindowColor = {0, 0, 255, 153};
extern WindowColorHsv MessageWindowColor;

// The last characters typed into the main window (at most 79, terminated).
// Readers compare its end with command words and empty it by setting the
// first byte to 0.
extern char TypedText[80];
// Appends a typed character; the first one is dropped when 79 are held.
void AppendTypedCharacter(char c);
