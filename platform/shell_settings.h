#pragma once
// Program-wide values that the shell owns and lower layers read: settings
// from the "main" section (read by the shell at start-up, written by its
// dialogs) and facts the shell establishes (screen size and scale, the
// drawing rectangle, channel levels, story modes). They live here so that
// the rendering, sound and framework code need not depend on the shell.
// Plain values: set and read on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sys/wintypes.h"

// Private messages of the main window (posted or sent to it).
constexpr unsigned WM_GAME_CLOSE = 1034;         // close the game now
constexpr unsigned WM_GAME_PAUSE = 1036;         // sleep wParam ms (lParam: only while in front)
constexpr unsigned WM_GAME_REFIT = 1040;         // re-fit the window to the back buffer
constexpr unsigned WM_GAME_MESSAGEBOX = 1041;    // show a message box on the main thread
constexpr unsigned WM_GAME_ACTIVATE = 1042;      // activation changed: wParam 1 active, 0 not
constexpr unsigned WM_GAME_MODE_FAILED = 1043;   // a screen-mode switch failed
constexpr unsigned WM_GAME_REACQUIRE = 1044;     // re-acquire the input devices
constexpr unsigned WM_GAME_CLOSE_IME = 1045;     // close the input method
constexpr unsigned WM_GAME_SETTINGS = 1046;      // settings changed (for the top screen)
constexpr unsigned WM_GAME_INPUT_TEXT = 1047;    // open the script's text-input dialog

// The record of WM_GAME_MESSAGEBOX: made with new by the sender, deleted by
// the main window after the box (CP932 texts, MessageBoxA flags). When the
// box answers quit_answer, the game closes.
struct MessageBoxRequest {
  sys::HWND owner = nullptr;
  std::string text;
  std::string caption;
  unsigned type = 0;
  int quit_answer = 0;
};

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
// "ShaderEnable": shaders may be used at all. (Drawing code that must not
// use them for a while clears varune::graphic::shader_path_flag.)
extern int ShaderEnable;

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
// Set when the main window begins to close (never cleared).
extern bool QuitRequested;
// Set (1) when the main window is being destroyed; message boxes then fall
// back to the platform's own box. Main thread only.
extern int Quitting;
// The program runs in a window rather than full screen.
extern bool WindowMode;
// The window menu's screen-mode item, by the mode it switches to.
constexpr const char* kTextToWindowMode = "ウィンドウ表示にする";
constexpr const char* kTextToFullScreen = "フルスクリーンにする";
// From "Vsync": 0 (default interval) when on, 0x80000000 (immediate) when off.
extern std::uint32_t PresentationInterval;

// Channel levels 0..10000 of sound effects and voices, kept from the
// player's settings; the sound table reads them before every play.
extern std::int32_t EffectChannelLevel;
extern std::int32_t VoiceChannelLevel;
// The same for background voices, the music's linear level (also the music
// stream's current level) and the copy of the voice level that the story's
// voices use.
extern std::int32_t BackVoiceChannelLevel;
extern std::int32_t MusicChannelLevel;
extern std::int32_t StoryVoiceLevel;
// While VoiceBoostSetting ("VoicePower") is set, voice files are decoded
// with VoiceBoostGain (2.0 unless the settings dialog changes it).
extern std::int32_t VoiceBoostSetting;
extern float VoiceBoostGain;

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

// ---------------------------------------------------------------------------
// Settings of "main" read once at start-up (the shell's settings table;
// each starts as its default). Volumes are percentages, mutes 0/1.
extern int MsgSkipUnseen;         // 0: skipping also skips unread text when 1
extern int MsgSkipLowCancel;      // 0
extern int TextSpeed;             // 8
extern int MsgAutoInterval;       // 1000 ms
extern int MsgAutoUnit;           // 60 ms per character
extern int MsgAutoNoVoiceToSkip;  // 0
extern int MsgUseRuby;            // 1
extern int MsgAlreadyColor;       // 0
extern int MsgBtnAutoHide;        // 0
extern int VoiceSkip;             // 0
extern int MasterVolume;          // 100, never clamped
extern int SoundVolume;           // 95
extern int MusicVolume;           // 35
extern int VoiceVolume;           // 100
extern int BackVolume;            // 100
extern int MasterMute, SoundMute, MusicMute, VoiceMute, BackMute;  // 0 each
extern int AdvEffectEnable;       // 1
extern int LimitDifferenceCG;     // 0
extern int MipMap;                // 1; 0 without mipmapped textures
extern int DwmComposition;        // 1
extern int MovieSkip;             // 0
extern int EvrMode2;              // 0
extern int HSceneSkip;            // 1
extern std::uint32_t WndColor;    // 0x99FFFFFF, the ARGB of MessageWindowColor
extern int BalloonEnable;         // 1
extern int BalloonTime;           // 500 ms
extern int CursorAutoMove;        // 1
extern int CursorSpeed;           // 4
extern int CursorImage;           // 2; may be -1 after a short cursor file
extern int WindowDisguiseType;    // 2
extern int FullScreenDisguiseType;  // 2
extern int CaptureFormat;         // 3 (PNG)
extern int BtlReopen;             // 1
extern int ConnectNetwork;        // asked at the first start
extern int AutoUpdate;            // = ConnectNetwork when absent
extern int TextureFilterMin;      // 1
extern int TextureFilterMag;      // 1
// The stored account ("UserAccount", at most kUserAccountLimit bytes).
constexpr std::uint32_t kUserAccountLimit = 33792;
extern std::vector<std::uint8_t> UserAccount;

// The defaults of the volume percentages, which out-of-range values
// (above 100) fall back to.
constexpr int kDefaultSoundVolume = 95;
constexpr int kDefaultMusicVolume = 35;
constexpr int kDefaultVoiceVolume = 100;
constexpr int kDefaultBackVolume = 100;

// ---------------------------------------------------------------------------
// Message-window colour: HSV {hue 0..359, saturation, value, alpha 0..255}
// to ARGB, and back (red wins over green over blue when they tie).
std::uint32_t HsvToArgb(const WindowColorHsv& hsv);
WindowColorHsv ArgbToHsv(std::uint32_t argb);

// ---------------------------------------------------------------------------
// Channel levels: 0 (silent) .. 10000 (full); GainToVolume and the requests
// that lower the music or the sounds for a while are in
// platform/volume_requests.h.

// The channel levels from the settings: music linear, the others through
// GainToVolume; 0 when the master or the channel is muted.
int ComputeMusicVolume();
int ComputeSoundVolume();
int ComputeVoiceVolume();
int ComputeBackVolume();
// Recomputes the five derived levels above from the settings.
void ApplyChannelVolumes();
// The effect and voice levels of a linear factor with the channel settings:
// 0 while the master or the channel is muted, else the level of
// clamp(setting x master x factor / 1000000, 0, 1). The shell installs them
// as the sound table's conversions.
std::int32_t EffectLevelForFactor(double factor);
std::int32_t VoiceLevelForFactor(double factor);
// The music level to give the stream now: MusicChannelLevel, lowered while
// a request lowers the music.
int GetEffectiveVolume();

// ---------------------------------------------------------------------------
// Text input for the scripts: a request shared (by reference counting)
// between the script side, the main window and the dialog. The main window
// shows the newest request when it handles WM_GAME_INPUT_TEXT.
struct INPUTTEXTINFO {
  std::string prompt;           // CP932
  std::string text;             // the initial text; after OK the player's text
  int max_length = 0;           // the edit field's limit (0: none)
  int state = 0;                // kInputText* below
  bool accepted = false;        // true once the player confirmed with OK
};
constexpr int kInputTextPosted = 0;
constexpr int kInputTextShowing = 1;
constexpr int kInputTextShown = 2;
constexpr int kInputTextClosed = 3;
constexpr int kInputTextSuperseded = 4;

// The newest request (empty at start); WM_GAME_INPUT_TEXT carries its
// address, not that of a particular record.
std::shared_ptr<INPUTTEXTINFO>& CurrentInputTextRequest();

// A new request with copies of the texts and no length limit
// (2147483647): a request still waiting to be shown is superseded, the new
// one becomes the current one, WM_GAME_INPUT_TEXT is posted to the main
// window, and a second reference is returned.
std::shared_ptr<INPUTTEXTINFO> do_input_text(const char* prompt, const char* text);

// ---------------------------------------------------------------------------
// The key/value pairs (CP932) that the last online login returned. The
// lookup keeps the key last searched for and a cursor into the list.
using LoginParams = std::vector<std::pair<std::string, std::string>>;
// Replaces the list as a whole (the login); a continued search is then
// invalid until the next keyed one.
void SetLoginParams(LoginParams params);
// With a key: the value of the first pair whose key equals it without
// regard to case. With null: the next such pair after the last match.
// Null at the end, and for a continued search before any keyed one on this
// list. The value stays valid until the list is replaced.
const char* NextLoginParam(const char* key);
