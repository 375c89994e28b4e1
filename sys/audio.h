#pragma once
// Sound output shaped like DirectSound 8: a device (IDirectSound8) and its
// static buffers (IDirectSoundBuffer8) with volume in hundredths of a
// decibel, pan, frequency, loops, play cursors and locks. The buffers are
// mixed by the project's own software mixer, which the SDL audio callback
// pulls at 44100 Hz, 16-bit stereo. The mixer holds its lock only while it
// mixes one period and allocates nothing in the callback.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sys/audio_format.h"
#include "sys/error.h"
#include "sys/wintypes.h"

namespace sys {

using LONG = std::int32_t;

// Results.
constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);

// Cooperative levels.
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Buffer capabilities.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

// The rate, channels and sample size of the mixed output.
constexpr DWORD kAudioOutputRate = 44100;

struct DSBUFFERDESC {
  DWORD dwSize = 36;
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
  const PCMWAVEFORMAT* lpwfxFormat = nullptr;
};

struct DSBCAPS {
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
};

namespace audio_detail {
class Mixer;
struct Voice;
}  // namespace audio_detail

// A secondary buffer (or the primary buffer, which only keeps its format).
// Every operation may be called from any thread. Buffers keep the mixer
// alive, so one may outlive its device (it is then no longer heard).
class SoundBuffer {
 public:
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  HRESULT GetCaps(DSBCAPS* caps) const;
  HRESULT GetFormat(PCMWAVEFORMAT* format) const;
  // The primary buffer's output format (needs DSSCL_PRIORITY or above).
  HRESULT SetFormat(const PCMWAVEFORMAT& format);

  // Plays from the current position; DSBPLAY_LOOPING repeats the buffer. A
  // buffer that is not looping stops at its end with its position back at 0.
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags);
  // Stops and keeps the position.
  HRESULT Stop();
  HRESULT GetStatus(DWORD* status) const;
  // Byte offsets of the play cursor and of the write cursor (where it is
  // safe to write: a mixing period ahead of the play cursor).
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) const;
  HRESULT SetCurrentPosition(DWORD position);

  // Hundredths of a decibel, -10000..0 (needs DSBCAPS_CTRLVOLUME).
  HRESULT SetVolume(LONG volume);
  HRESULT GetVolume(LONG* volume) const;
  // -10000 (right silent) .. 10000 (left silent): the other channel is
  // attenuated by |pan| hundredths of a decibel (needs DSBCAPS_CTRLPAN).
  HRESULT SetPan(LONG pan);
  HRESULT GetPan(LONG* pan) const;
  // Samples per second, DSBFREQUENCY_MIN..MAX or 0 for the format's own
  // rate (needs DSBCAPS_CTRLFREQUENCY).
  HRESULT SetFrequency(DWORD frequency);
  HRESULT GetFrequency(DWORD* frequency) const;

  // Direct access to the samples: bytes from offset, in at most two parts
  // when the range wraps around the end.
  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
               DWORD* bytes2, DWORD flags);
  HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2);

 private:
  friend class SoundDevice;
  SoundBuffer() = default;

  std::shared_ptr<audio_detail::Mixer> mixer_;
  audio_detail::Voice* voice_ = nullptr;  // null for the primary buffer
  DWORD flags_ = 0;
  PCMWAVEFORMAT format_{};
  const DWORD* cooperative_level_ = nullptr;  // the device's, for SetFormat
};

// The output device.
class SoundDevice {
 public:
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // A window is required.
  HRESULT SetCooperativeLevel(HWND window, DWORD level);
  HRESULT CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<SoundBuffer>* out);

  // The SDL driver ("pulseaudio", "alsa", "disk", "dummy", …) and device.
  const std::string& driver_name() const { return driver_; }
  const std::string& device_name() const { return device_; }

  // Test seam: mixes frames of output (16-bit stereo at kAudioOutputRate)
  // into out in-process, as the audio callback does.
  void Pull(std::int16_t* out, std::size_t frames);

 private:
  friend HRESULT DirectSoundCreate8(const char* device, std::unique_ptr<SoundDevice>* out);
  SoundDevice() = default;

  std::shared_ptr<audio_detail::Mixer> mixer_;
  std::uint32_t sdl_device_ = 0;
  bool subsystem_ = false;
  DWORD level_ = 0;
  std::string driver_;
  std::string device_;
};

// Opens the output device of that name (null: the default device) through
// SDL's audio subsystem (driver chosen by SDL_AUDIODRIVER). DSERR_NODRIVER
// when there is no audio driver or the device cannot be opened.
HRESULT DirectSoundCreate8(const char* device, std::unique_ptr<SoundDevice>* out);

// Lists the output devices: first the default device (null device name,
// "Primary Sound Driver"), then each device by name; module is the SDL
// driver's name. The callback returns false to stop. DSERR_NODRIVER when no
// audio driver can be started.
using DSENUMCALLBACK = bool (*)(const char* device, const char* description, const char* module,
                                void* context);
HRESULT DirectSoundEnumerate(DSENUMCALLBACK callback, void* context);

// Version of the audio drivers (they are part of SDL): high = major << 16 |
// minor, low = patch << 16.
void GetAudioDriverVersion(DWORD* high, DWORD* low);

// Test seam: devices opened while this is set are never started by SDL;
// SoundDevice::Pull drives their mixer instead.
void SetAudioManualPull(bool manual);

}  // namespace sys
