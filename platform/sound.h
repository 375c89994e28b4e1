#pragma once
// The sound device and its static buffers: one output device at a time
// (DirectSound, reached through DirectSound::Instance()), buffers made from
// decoded sound files, volumes in hundredths of a decibel under a master
// maximum, play-and-forget buffers that clean up after themselves, timed
// fades, and play position, length, time left and loudness queries.
// Without a device every operation fails (E_FAIL) or does nothing.
//
// The sound lock guards the device's buffer list and the destruction of
// buffers. Timer callbacks run on the main thread from its message loop
// (sys::DispatchTimers). Volume changes and plays belong to the main thread.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sys/audio.h"
#include "sys/audio_format.h"
#include "sys/error.h"
#include "sys/timer.h"
#include "sys/wintypes.h"

class DSSound;

// One chosen output device, for the shell's environment dialog.
struct SoundDeviceRecord {
  std::string name;
  std::string driver;  // the driver file, or the hardware id when that is empty
  std::uint32_t version_high = 0;
  std::uint32_t version_low = 0;
};

// Cleared by each DirectSound::Initialize.
const std::vector<SoundDeviceRecord>& SoundDeviceRecords();

// The process-wide sound lock.
std::recursive_mutex& SoundLock();

// The master maximum kept by set_volume_ceiling while there is no device.
extern std::int32_t SoundMasterMaximum;

class DirectSound {
 public:
  // The open device, or null.
  static DirectSound* Instance();
  // Grows with every opening: a buffer made under another number went with
  // its device.
  static std::uint32_t Generation();

  // Opens the output device for the main window (replacing an open one):
  // picks the device, opens it and sets the primary format to 16-bit
  // stereo 44100 Hz. On failure logs "DirectSound::Initialize: <error>",
  // leaves no device and returns the error.
  static sys::HRESULT Initialize(sys::HWND window);
  // Releases the open device and deletes it (the shell's shutdown step).
  static void Shutdown();

  // Destroys every buffer (whatever its reference count), then the primary
  // buffer and the device interface.
  void Release();

  // A buffer of size bytes in that format (flags | DSBCAPS_CTRLVOLUME |
  // DSBCAPS_GLOBALFOCUS, retried without the focus flag), filled from data
  // when given (data covers the whole size). Reference count 1.
  static sys::HRESULT CreateBuffer(DSSound** out, std::uint32_t flags, const sys::PCMWAVEFORMAT* format,
                              const void* data, std::uint32_t size);
  // A buffer from a sound file (LoadWaveData with size as the limit): of
  // max(size, decoded bytes), the decoded data followed by silence.
  static sys::HRESULT CreateWaveBuffer(const char* file, DSSound** out, std::uint32_t flags, std::uint32_t size,
                                  float gain);
  // Plays a file once at that volume and forgets it. E_FAIL without a device.
  static sys::HRESULT PlayWave(const char* file, std::int32_t volume, std::uint32_t flags, float gain);

  // Fields, in the order of the original record.
  std::unique_ptr<sys::SoundDevice> sound;  // the DirectSound interface
  sys::HWND window = nullptr;               // owner of every buffer timer
  std::string device;                       // the chosen device; empty = default
  bool has_device = false;
  std::unique_ptr<sys::SoundBuffer> primary;
  std::list<DSSound*> buffers;  // every live buffer, in creation order; not owned
  std::uint32_t next_id = 0;
  std::int32_t master_maximum = 0;

 private:
  DirectSound() = default;
};

class DSSound {
 public:
  // Drops one reference; at 0 the buffer is destroyed as
  // sound_buffer_release does. Returns the new count.
  std::int32_t Release();
  sys::HRESULT Stop();
  sys::HRESULT Play(std::uint32_t flags);
  // Stores the volume and sets min(volume, applied ceiling, master maximum)
  // on the buffer; nothing when it equals the current volume.
  sys::HRESULT SetVolume(std::int32_t volume);
  // Plays once; the buffer is destroyed once it has stopped (checked every
  // second), whatever its reference count.
  sys::HRESULT PlayAndDelete();
  // Plays once; once it has stopped, one reference is dropped, so a buffer
  // held elsewhere survives.
  sys::HRESULT PlayAndRelease();
  // The play position in bytes; always 0 (a failure is logged).
  sys::HRESULT GetCurrentPosition(std::uint32_t* play);
  // Buffer size / average bytes per second.
  sys::HRESULT GetDuration(double* seconds);
  // Not playing: the duration; looping: +infinity; else the time to the end.
  sys::HRESULT GetRemaining(double* seconds);
  // Mean absolute amplitude (16-bit scale) of about 100 ms around the play
  // position.
  sys::HRESULT GetLevel(std::int32_t* level);
  // The largest absolute sample (16-bit scale) of the same window: what
  // the mouths of speaking characters follow.
  sys::HRESULT GetPeakLevel(std::int32_t* level);
  // A copy of the name; null leaves none and returns E_OUTOFMEMORY.
  sys::HRESULT SetName(const char* name);

  std::uint32_t timer_id() const { return id + 9000; }

  // Fields, in the order of the original record.
  std::int32_t reference_count = 1;
  std::unique_ptr<char[]> name;
  std::int32_t current_volume = 0;
  std::int32_t applied_ceiling = 0;
  std::uint32_t id = 0;
  std::uint32_t creation_flags = 0;
  DirectSound* owner = nullptr;
  std::unique_ptr<sys::SoundBuffer> buffer;
  std::int32_t fade_steps_left = 0;
  std::int32_t fade_step = 0;
  std::int32_t fade_target = 0;
  // The buffer's place in its owner's list.
  std::list<DSSound*>::iterator list_position;
  // The channel group (1 sound effects, 2 voices and background voices; 0
  // none) and the player's own percentage, which the settings page's
  // sliders re-apply to every playing buffer of a group.
  std::int32_t group = 0;
  std::int32_t percentage = 100;

 private:
  sys::HRESULT PlayAndForget(sys::TIMERPROC watch, const char* label, bool delete_on_failure);
};

// Destroys the buffer at once, whatever its reference count: under the
// sound lock stops it, kills its timer, unlinks it and deletes it.
void sound_buffer_release(DSSound* sound);
// Fades the buffer's volume to target over duration_ms in 100 steps.
void do_fadesound(DSSound* sound, std::int32_t target, std::uint32_t duration_ms);
// The first buffer of the device's list with that name (case-sensitive).
DSSound* FindSoundBuffer(const char* name);
// Sets the master maximum and applies it to every buffer; without a device
// only SoundMasterMaximum is set.
void set_volume_ceiling(std::int32_t volume);
// 0 or less: -10000; 1 or more: 0; else trunc(log10(factor) x 3320).
std::int32_t LinearToVolume(double factor);
