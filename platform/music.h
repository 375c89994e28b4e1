#pragma once
// Background music: one stream at a time, fed from a WAV file on disk into
// a 256 KB looping buffer by a streaming thread, 100 ms at a time. Music
// plays once, loops, or plays an intro file and then loops a second file
// (the intro's name with the byte before its extension raised by one:
// "bgm01a.wav" → "bgm01b.wav").
//
// The rest of the game reaches it through the messages of the hidden
// "MUSIC" window (MusicWindowMessage, or MusicWindowProc from the shell's
// own dispatch) and through BgmStop, BgmPause and BgmFade; all of them
// belong to the main thread. The music's level (0..10000) is its own,
// independent of the sound table's channels.
#include <cstdint>
#include <functional>
#include <string>

#include "sys/timer.h"
#include "sys/wintypes.h"

class DSSound;

// Messages of the music window.
constexpr sys::UINT kMusicPlay = 0x0400;     // WM_USER: wparam mode, lparam const char* file name
constexpr sys::UINT kMusicStop = 0x0401;     // 1025
constexpr sys::UINT kMusicPause = 0x0402;    // 1026: wparam 1 pause, 0 resume
constexpr sys::UINT kMusicVolume = 0x0403;   // 1027: wparam level 0..10000
constexpr sys::UINT kMusicElapsed = 0x0404;  // 1028: returns milliseconds played
// The fade's window timer (WM_TIMER, every 50 ms).
constexpr sys::UINT_PTR kMusicFadeTimer = 2;

// Modes of kMusicPlay.
constexpr std::int32_t kMusicOnce = 0;
constexpr std::int32_t kMusicLoop = 1;
constexpr std::int32_t kMusicIntroThenLoop = 2;

// Creates the music window (a child of the main window); null when there
// is no sound device, and the game then has no music. Sets the current and
// the music level to 10000.
sys::HWND CreateMusicWindow(sys::HWND parent);
// The window's end: stops the stream (joining its thread) and the fade.
void DestroyMusicWindow();
// The music window, or null.
sys::HWND MusicWindow();

// The window procedure.
sys::LRESULT MusicWindowProc(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// Sends a message to the music window; 0 without one.
sys::LRESULT MusicWindowMessage(sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// Test seam: while set, every message given to MusicWindowMessage is
// reported first, with or without a music window (null: none).
using MusicMessageRecorder = std::function<void(sys::UINT message, sys::WPARAM wparam)>;
void SetMusicMessageRecorderForTest(MusicMessageRecorder recorder);

// Ends any fade, stops the stream, then sets the music level as the
// current level.
void BgmStop();
// Pauses (1) or resumes (0) the stream.
void BgmPause(int pause);
// Moves the current level to target over duration_ms (ticks of 50 ms);
// target becomes the music level.
void BgmFade(std::uint32_t duration_ms, std::int32_t target);

// The level the game wants for the music (the target of a fade, the level
// BgmStop restores), and the upper bound the volume message applies. The
// shell, the story scenes and the battle presentation set the music level
// and send kMusicVolume with it themselves; the window disguise lowers the
// cap to 0 while it is shown. Main thread.
extern std::int32_t MusicLevel;
extern std::int32_t MusicLevelCap;

// A snapshot of the music's state.
struct MusicStatus {
  bool ready = false;
  bool running = false;
  bool paused = false;
  bool looping_play = false;
  std::int32_t mode = 0;
  std::string current_name;
  DSSound* buffer = nullptr;
  std::uint32_t file_size = 0;         // PCM bytes of the file being read
  std::uint32_t second_file_size = 0;  // of the loop file (mode 2)
  std::uint32_t start_time = 0;
  std::int32_t current_level = 0;
  std::uint64_t refills = 0;  // buffer checks made by the stream so far
};
MusicStatus GetMusicStatus();

// Test seam: the period of the stream's buffer checks (100 ms).
void SetMusicPollInterval(std::uint32_t milliseconds);

// Test seam: sees every message the music window receives, before it acts.
using MusicMessageProbe = std::function<void(sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam)>;
MusicMessageProbe& MusicProbe();
