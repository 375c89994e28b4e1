/*
 * Opens a sound device, creates buffers on it and plays them, with fades, a common volume ceiling,
 * level measurement and timed clean-up. DirectSound::Initialize replaces any earlier device; each
 * buffer made afterwards joins the device's list and stays there until sound_buffer_release takes
 * it out and deletes it. Timer callbacks receive only an id and look the buffer up in that list,
 * under the recursive sound lock. A fade and both play watches use the buffer's single timer id,
 * so a buffer carries one of them at a time.
 */
#include "platform/sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/error_text.h"
#include "platform/log.h"
#include "platform/system_library.h"
#include "platform/wave.h"
#include "sys/local_alloc.h"
#include "sys/timer.h"

using sys::E_FAIL;
using sys::E_OUTOFMEMORY;
using sys::FAILED;
using sys::HRESULT;
using sys::S_OK;
using sys::SUCCEEDED;

// Takes the ceiling from set_volume_ceiling while no device is open; with a device it goes to
// master_maximum instead.
std::int32_t SoundMasterMaximum = 0;

namespace {

std::atomic<DirectSound*> g_instance{nullptr};
// Goes up with every Initialize, even one that fails, so a changed number tells that earlier
// buffers are gone.
std::atomic<std::uint32_t> g_generation{0};

std::vector<SoundDeviceRecord>& Records() {
  // Never deleted, so the list still exists while other static objects are destroyed at exit.
  static auto* records = new std::vector<SoundDeviceRecord>;
  return *records;
}

void LogSoundFailure(const char* operation, HRESULT hr) {
  LogPrintf("%s: %s", operation, GetErrorText(static_cast<std::uint32_t>(hr)));
}

// The volume a buffer plays at.
std::int32_t PlayedVolume(const DSSound& s) {
  // Volumes are attenuations in hundredths of a decibel, 0 being full, so the smallest value is
  // the quietest. A volume of -500 under ceilings of 0 and -1200 plays at -1200.
  return std::min({s.current_volume, s.applied_ceiling, s.owner->master_maximum});
}

// The buffer of the open device whose timer id this is; under the sound lock.
DSSound* FindByTimer(sys::UINT_PTR timer_id) {
  // A tick already queued can arrive after its buffer was deleted. The search then finds nothing
  // and the callback returns without touching freed memory.
  DirectSound* ds = DirectSound::Instance();
  if (!ds) return nullptr;
  for (DSSound* s : ds->buffers) {
    if (s->timer_id() == timer_id) return s;
  }
  return nullptr;
}

bool IsPlaying(const DSSound& s) {
  sys::DWORD status = 0;
  // A status that cannot be read counts as stopped, so the watches also clear away buffers in that
  // condition.
  return s.buffer && SUCCEEDED(s.buffer->GetStatus(&status)) && (status & sys::DSBSTATUS_PLAYING);
}

// Play-and-delete watch, every second: a buffer that has stopped goes.
void PlayAndDeleteTick(sys::HWND, sys::UINT, sys::UINT_PTR timer_id, sys::DWORD) {
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  DSSound* s = FindByTimer(timer_id);
  // Deletes whatever the reference count is; sound_buffer_release ends the timer as well.
  if (s && !IsPlaying(*s)) sound_buffer_release(s);
}

// Play-and-release watch: a buffer that has stopped loses the player's
// reference once (the watch ends with it).
void PlayAndReleaseTick(sys::HWND window, sys::UINT, sys::UINT_PTR timer_id, sys::DWORD) {
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  DSSound* s = FindByTimer(timer_id);
  if (!s || IsPlaying(*s)) return;
  // The timer goes first because Release may delete the buffer. If other references keep it alive,
  // a further tick would otherwise take one of theirs.
  sys::KillTimer(window, timer_id);
  s->Release();
}

// One step of a fade; the 100th lands on the target and ends the fade.
void FadeTick(sys::HWND window, sys::UINT, sys::UINT_PTR timer_id, sys::DWORD) {
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  DSSound* s = FindByTimer(timer_id);
  if (!s) return;
  if (--s->fade_steps_left <= 0) {
    if (s->current_volume != s->fade_target) {
      // fade_step was rounded towards zero, so the last tick sets the exact target instead of
      // adding another step.
      s->current_volume = s->fade_target;
      s->buffer->SetVolume(PlayedVolume(*s));
    }
    sys::KillTimer(window, timer_id);
  } else if (s->fade_step != 0) {
    // current_volume follows the fade without regard to the ceilings; PlayedVolume limits only
    // what is heard.
    s->current_volume += s->fade_step;
    s->buffer->SetVolume(PlayedVolume(*s));
  }
}

struct EnumChoice {
  bool found = false;
  std::string device;
  // The device as the test opened it: kept for the game, since closing a
  // device and opening it again waits for its mixing thread.
  std::unique_ptr<sys::SoundDevice> opened;
};

// Takes the first device that can be opened: its name, driver and version
// go to the log and the device records.
bool EnumSoundDevice(const char* device, const char* description, const char* module, void* context) {
  if (!device) return true;  // the primary sound driver entry
  std::unique_ptr<sys::SoundDevice> test;
  // Returning true goes on to the next device, so one that cannot be opened is passed over. The
  // false at the end stops the enumeration, which leaves at most one record.
  if (FAILED(sys::DirectSoundCreate8(device, &test))) return true;
  SoundDeviceRecord record;
  record.name = description ? description : "";
  record.driver = module ? module : "";
  if (!record.driver.empty()) sys::GetAudioDriverVersion(&record.version_high, &record.version_low);
  auto* choice = static_cast<EnumChoice*>(context);
  choice->found = true;
  choice->device = device;
  choice->opened = std::move(test);
  Records().push_back(record);
  LogPrintf("Sound Driver Name: %s", record.name.c_str());
  if (!record.driver.empty()) LogPrintf("Driver File Name: %s", record.driver.c_str());
  // Each version number holds two 16-bit parts: 0x00060001 and 0x00020003 are logged as
  // 6.01.02.0003.
  LogPrintf("Driver Version: %d.%02d.%02d.%04d", static_cast<int>(record.version_high >> 16),
            static_cast<int>(record.version_high & 0xFFFF), static_cast<int>(record.version_low >> 16),
            static_cast<int>(record.version_low & 0xFFFF));
  return false;
}

// CreateBuffer with data_bytes of data at the start and silence after it.
HRESULT CreateFilledBuffer(DSSound** out, std::uint32_t flags, const sys::PCMWAVEFORMAT* format,
                           const void* data, std::uint32_t data_bytes, std::uint32_t size);

}  // namespace

const std::vector<SoundDeviceRecord>& SoundDeviceRecords() { return Records(); }

std::recursive_mutex& SoundLock() {
  // Recursive because functions holding the lock call each other: PlayAndReleaseTick holds it
  // while Release and then sound_buffer_release take it again. Like the records, it is never
  // deleted.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

std::int32_t LinearToVolume(double factor) {
  // Written as a negation so that NaN is also treated as silence and never reaches the logarithm.
  if (!(factor > 0.0)) return sys::DSBVOLUME_MIN;
  if (factor >= 1.0) return 0;
  // Halving the factor costs about 10 dB: 0.5 gives -999 and 0.1 gives -3320. Factors below
  // roughly 0.001 reach the lower limit of -10000.
  const double v = std::trunc(std::log10(factor) * 3320.0000000000005);
  return static_cast<std::int32_t>(std::clamp(v, -10000.0, 0.0));
}

// ---- DirectSound ----

DirectSound* DirectSound::Instance() { return g_instance.load(); }
std::uint32_t DirectSound::Generation() { return g_generation.load(); }

void DirectSound::Shutdown() {
  // Under the sound lock, so that the music stream never sees a device
  // being deleted.
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  DirectSound* ds = g_instance.load();
  if (!ds) return;
  ds->Release();
  // Cleared before the delete, so that Instance() does not hand out a destroyed object.
  g_instance.store(nullptr);
  delete ds;
}

HRESULT DirectSound::Initialize(sys::HWND window) {
  // Deletes the earlier device with all its buffers, so DSSound pointers obtained before this call
  // are no longer valid.
  Shutdown();
  auto* ds = new DirectSound;
  // Published before the device is open; the failure path below withdraws it again.
  g_instance.store(ds);
  ++g_generation;
  Records().clear();
  CallSetDllDirectory("");
  EnumChoice choice;
  sys::DirectSoundEnumerate(EnumSoundDevice, &choice);
  ds->device = choice.device;
  ds->has_device = choice.found;
  ds->window = window;

  HRESULT hr = sys::DS_OK;
  if (choice.opened) {
    ds->sound = std::move(choice.opened);
  } else {
    // Reached when no listed device could be opened. The null name then asks for the default
    // device.
    hr = sys::DirectSoundCreate8(ds->has_device ? ds->device.c_str() : nullptr, &ds->sound);
  }
  // Setting the primary buffer's format further down requires the priority level.
  if (SUCCEEDED(hr)) hr = ds->sound->SetCooperativeLevel(window, sys::DSSCL_PRIORITY);
  if (SUCCEEDED(hr)) {
    sys::DSBUFFERDESC desc;
    desc.dwFlags = sys::DSBCAPS_PRIMARYBUFFER | sys::DSBCAPS_CTRL3D;
    hr = ds->sound->CreateSoundBuffer(desc, &ds->primary);
  }
  if (SUCCEEDED(hr)) {
    // 16-bit stereo at 44100 Hz: 4 bytes per block and 44100 x 4 = 176400 bytes per second.
    const sys::PCMWAVEFORMAT format = {sys::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16};
    hr = ds->primary->SetFormat(format);
  }
  // Each step above runs only if the one before succeeded, so this one place cleans up after a
  // failure at any stage.
  if (FAILED(hr)) {
    LogSoundFailure("DirectSound::Initialize", hr);
    ds->Release();
    g_instance.store(nullptr);
    delete ds;
  }
  return hr;
}

void DirectSound::Release() {
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  while (!buffers.empty()) sound_buffer_release(buffers.front());
  // The loop ends because each release erases its buffer from the list. All buffers go before the
  // device object that created them.
  primary.reset();
  sound.reset();
}

namespace {

HRESULT CreateFilledBuffer(DSSound** out, std::uint32_t flags, const sys::PCMWAVEFORMAT* format,
                           const void* data, std::uint32_t data_bytes, std::uint32_t size) {
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  DirectSound* ds = DirectSound::Instance();
  if (!ds || !ds->sound) return E_FAIL;
  if (!out) return sys::DSERR_INVALIDPARAM;
  sys::DSBUFFERDESC desc;
  // Volume control is needed by every SetVolume call here; global focus keeps the buffer audible
  // while another window is in front.
  desc.dwFlags = flags | sys::DSBCAPS_CTRLVOLUME | sys::DSBCAPS_GLOBALFOCUS;
  desc.dwBufferBytes = size;
  desc.lpwfxFormat = format;
  std::unique_ptr<sys::SoundBuffer> buffer;
  HRESULT hr = ds->sound->CreateSoundBuffer(desc, &buffer);
  if (FAILED(hr)) {
    // A second try without global focus, for a device that refuses the flag.
    desc.dwFlags &= ~sys::DSBCAPS_GLOBALFOCUS;
    hr = ds->sound->CreateSoundBuffer(desc, &buffer);
  }
  if (SUCCEEDED(hr) && data && data_bytes) {
    void* part[2] = {nullptr, nullptr};
    sys::DWORD bytes[2] = {0, 0};
    hr = buffer->Lock(0, size, &part[0], &bytes[0], &part[1], &bytes[1], 0);
    if (SUCCEEDED(hr)) {
      const auto* src = static_cast<const std::uint8_t*>(data);
      // The lock may hand out the range in two parts. The copy fills the first, continues in the
      // second and stops when the data runs out, never passing the buffer's size.
      std::uint32_t left = std::min(data_bytes, size);
      for (int i = 0; i < 2 && left; ++i) {
        const std::uint32_t n = std::min(left, bytes[i]);
        std::memcpy(part[i], src, n);
        src += n;
        left -= n;
      }
      hr = buffer->Unlock(part[0], bytes[0], part[1], bytes[1]);
    }
  }
  if (SUCCEEDED(hr)) hr = buffer->SetVolume(ds->master_maximum);
  if (FAILED(hr)) {
    LogSoundFailure("DirectSound::CreateBuffer", hr);
    return hr;
  }
  auto* s = new DSSound;
  s->id = ds->next_id++;
  s->owner = ds;
  // Keeps the caller's flags, without the two added above.
  s->creation_flags = flags;
  s->buffer = std::move(buffer);
  // The stored position lets sound_buffer_release erase the entry without searching the list.
  s->list_position = ds->buffers.insert(ds->buffers.end(), s);
  *out = s;
  return hr;
}

}  // namespace

// The size serves as both data length and buffer length, so data, when given, must hold that many
// bytes.
HRESULT DirectSound::CreateBuffer(DSSound** out, std::uint32_t flags, const sys::PCMWAVEFORMAT* format,
                                  const void* data, std::uint32_t size) {
  return CreateFilledBuffer(out, flags, format, data, size, size);
}

HRESULT DirectSound::CreateWaveBuffer(const char* file, DSSound** out, std::uint32_t flags, std::uint32_t size,
                                      float gain) {
  sys::PCMWAVEFORMAT format;
  void* data = nullptr;
  const std::uint32_t decoded = LoadWaveData(file, &format, &data, size, gain);
  // size is a minimum length: 0 gives a buffer just as long as the decoded data, while 176400 with
  // 88200 decoded bytes gives one of 176400.
  const HRESULT hr = decoded == 0 ? E_FAIL
                                  : CreateFilledBuffer(out, flags, &format, data, decoded,
                                                       std::max(size, decoded));
  // Freed on success and failure alike, since the buffer holds its own copy by now.
  sys::LocalFree(data);
  if (FAILED(hr)) {
    LogPrintf("%s: %s \"%s\"", "DirectSound::CreateWaveBuffer", GetErrorText(static_cast<std::uint32_t>(hr)),
              file ? file : "");
  }
  return hr;
}

HRESULT DirectSound::PlayWave(const char* file, std::int32_t volume, std::uint32_t flags, float gain) {
  if (!Instance()) return E_FAIL;
  DSSound* s = nullptr;
  const HRESULT hr = CreateWaveBuffer(file, &s, flags, 0, gain);
  if (FAILED(hr)) return hr;
  if (volume != s->current_volume) s->SetVolume(volume);
  // From here the watch owns the buffer; the caller gets no pointer to it. If playing fails,
  // PlayAndDelete has already deleted it.
  return s->PlayAndDelete();
}

// ---- DSSound ----

void sound_buffer_release(DSSound* s) {
  if (!s) return;
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  if (s->buffer) s->buffer->Stop();
  s->buffer.reset();
  s->name.reset();
  if (s->owner) {
    // Timer and list entry must go before the delete, as both are reached through members of s.
    sys::KillTimer(s->owner->window, s->timer_id());
    s->owner->buffers.erase(s->list_position);
  }
  delete s;
}

std::int32_t DSSound::Release() {
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  // The count is copied because the object may be gone by the time it is returned.
  const std::int32_t count = --reference_count;
  if (count == 0) sound_buffer_release(this);
  return count;
}

HRESULT DSSound::Stop() { return buffer ? buffer->Stop() : sys::DSERR_INVALIDCALL; }

HRESULT DSSound::Play(std::uint32_t flags) { return buffer ? buffer->Play(0, 0, flags) : sys::DSERR_INVALIDCALL; }

HRESULT DSSound::SetVolume(std::int32_t volume) {
  if (volume == current_volume) return S_OK;
  // Keeps the requested volume even when a ceiling holds it down, so that raising the ceiling
  // later brings it back.
  current_volume = volume;
  return buffer->SetVolume(PlayedVolume(*this));
}

HRESULT DSSound::PlayAndForget(sys::TIMERPROC watch, const char* label, bool delete_on_failure) {
  const HRESULT hr = buffer->Play(0, 0, 0);
  if (FAILED(hr)) {
    LogSoundFailure(label, hr);
    // The two callers differ in ownership: one gives up the buffer outright, the other a single
    // reference. Either way the object may be gone afterwards, so only hr is used.
    if (delete_on_failure) {
      sound_buffer_release(this);
    } else {
      Release();
    }
    return hr;
  }
  // The watch looks once a second, so a finished buffer can linger for up to about that long.
  sys::SetTimer(owner->window, timer_id(), 1000, watch);
  return hr;
}

HRESULT DSSound::PlayAndDelete() { return PlayAndForget(PlayAndDeleteTick, "DSSound::PlayAndDelete", true); }

HRESULT DSSound::PlayAndRelease() {
  return PlayAndForget(PlayAndReleaseTick, "DSSound::PlayAndRelease", false);
}

HRESULT DSSound::GetCurrentPosition(std::uint32_t* play) {
  sys::DWORD position = 0;
  const HRESULT hr = buffer ? buffer->GetCurrentPosition(&position, nullptr) : sys::DSERR_INVALIDCALL;
  if (FAILED(hr)) {
    LogSoundFailure("DSSound::GetCurrentPosition", hr);
  } else if (play) {
    *play = position;
  }
  return S_OK;
}

HRESULT DSSound::GetDuration(double* seconds) {
  if (!buffer) return sys::DSERR_INVALIDCALL;
  sys::PCMWAVEFORMAT format;
  sys::DSBCAPS caps;
  buffer->GetFormat(&format);
  // Refusing a rate of 0 also protects the division below. 352800 bytes at 176400 per second last
  // 2.0 seconds.
  if (format.wFormatTag != sys::WAVE_FORMAT_PCM || format.nAvgBytesPerSec == 0) return sys::DSERR_BADFORMAT;
  buffer->GetCaps(&caps);
  *seconds = static_cast<double>(caps.dwBufferBytes) / format.nAvgBytesPerSec;
  return S_OK;
}

HRESULT DSSound::GetRemaining(double* seconds) {
  if (!buffer) return sys::DSERR_INVALIDCALL;
  sys::DWORD status = 0;
  buffer->GetStatus(&status);
  // A buffer that is not playing reports its whole duration, wherever its position stands.
  if (!(status & sys::DSBSTATUS_PLAYING)) return GetDuration(seconds);
  if (status & sys::DSBSTATUS_LOOPING) {
    *seconds = std::numeric_limits<double>::infinity();
    return S_OK;
  }
  sys::PCMWAVEFORMAT format;
  sys::DSBCAPS caps;
  buffer->GetFormat(&format);
  if (format.wFormatTag != sys::WAVE_FORMAT_PCM || format.nAvgBytesPerSec == 0) return sys::DSERR_BADFORMAT;
  buffer->GetCaps(&caps);
  sys::DWORD play = 0;
  buffer->GetCurrentPosition(&play, nullptr);
  // Subtracted as doubles, since unsigned values would wrap if the position passed the end. With
  // 352800 bytes and the position at 88200, 1.5 seconds remain.
  const double left = static_cast<double>(caps.dwBufferBytes) - static_cast<double>(play);
  *seconds = std::max(0.0, left / format.nAvgBytesPerSec);
  return S_OK;
}

namespace {

// The loudness of about 100 ms around the play position, on a 16-bit
// scale: the mean absolute sample, or the largest one.
HRESULT BufferLevel(sys::SoundBuffer* buffer, std::int32_t* level, bool peak) {
  if (!level) return sys::DSERR_INVALIDPARAM;
  *level = 0;
  if (!buffer) return sys::DSERR_INVALIDCALL;
  sys::DWORD play = 0;
  HRESULT hr = buffer->GetCurrentPosition(&play, nullptr);
  if (FAILED(hr)) {
    LogSoundFailure("DSSound::GetCurrentPosition", hr);
    // The largest value is never below the buffer size, so an unknown position ends in the
    // E_OUTOFMEMORY return below.
    play = std::numeric_limits<sys::DWORD>::max();
  }
  sys::PCMWAVEFORMAT format;
  buffer->GetFormat(&format);
  const unsigned channels = format.nChannels;
  const unsigned block = format.nBlockAlign;
  const unsigned bits = format.wBitsPerSample;
  // The block must have room for one sample per channel, or the loop below would read past the end
  // of the last block.
  if (format.wFormatTag != sys::WAVE_FORMAT_PCM || channels == 0 || (bits != 8 && bits != 16) ||
      block < channels * bits / 8) {
    return sys::DSERR_BADFORMAT;
  }
  sys::DSBCAPS caps;
  buffer->GetCaps(&caps);
  const std::uint32_t size = caps.dwBufferBytes;
  if (play >= size) return E_OUTOFMEMORY;
  if (size < block || play >= size - block) return S_OK;  // within the last block

  // w is 50 ms in bytes, at least one block and cut to whole blocks: 176400 * 50 / 1000 = 8820, or
  // 2205 blocks of 4.
  std::uint64_t w = std::max<std::uint64_t>(block, std::uint64_t{format.nAvgBytesPerSec} * 50 / 1000);
  w -= w % block;
  const std::uint64_t start = play < w ? 0 : play - w;
  // The window runs from w before the position to w after it, 17640 bytes in the example. It is
  // cut at the buffer's end and does not wrap; near the beginning it starts at 0 and keeps its
  // length.
  std::uint64_t length = std::min<std::uint64_t>(2 * w, (size - start) / block * block);
  if (length == 0) return S_OK;

  void* part[2] = {nullptr, nullptr};
  sys::DWORD bytes[2] = {0, 0};
  hr = buffer->Lock(static_cast<sys::DWORD>(start), static_cast<sys::DWORD>(length), &part[0], &bytes[0],
                    &part[1], &bytes[1], 0);
  if (FAILED(hr)) return hr;
  // The range lies inside the buffer, so one part is expected to cover it. If it does not, the
  // lock is given back before failing.
  if (bytes[0] < length) {
    buffer->Unlock(part[0], bytes[0], part[1], bytes[1]);
    return E_OUTOFMEMORY;
  }
  const auto* p = static_cast<const std::uint8_t*>(part[0]);
  const std::uint64_t blocks = length / block;
  std::uint64_t sum = 0;
  std::uint64_t top = 0;
  for (std::uint64_t b = 0; b < blocks; ++b, p += block) {
    for (unsigned c = 0; c < channels; ++c) {
      std::uint64_t a = 0;
      if (bits == 16) {
        std::int16_t s;
        std::memcpy(&s, p + 2 * c, 2);
        // Widened to int first, because the absolute value of -32768 does not fit in 16 bits.
        a = static_cast<std::uint64_t>(std::abs(static_cast<int>(s)));
      } else {
        // 8-bit samples are unsigned with silence at 128. The factor 256 brings them to the 16-bit
        // scale: a sample of 0 counts as 32768.
        a = static_cast<std::uint64_t>(std::abs(static_cast<int>(p[c]) - 128)) * 256;
      }
      sum += a;
      top = std::max(top, a);
    }
  }
  buffer->Unlock(part[0], bytes[0], part[1], bytes[1]);
  *level = static_cast<std::int32_t>(peak ? top : sum / channels / blocks);
  return S_OK;
}

}  // namespace

HRESULT DSSound::GetLevel(std::int32_t* level) { return BufferLevel(buffer.get(), level, false); }

HRESULT DSSound::GetPeakLevel(std::int32_t* level) { return BufferLevel(buffer.get(), level, true); }


HRESULT DSSound::SetName(const char* text) {
  // The old name is freed first, so text must not point into it, and a null leaves the buffer
  // unnamed.
  name.reset();
  if (!text) return E_OUTOFMEMORY;
  const std::size_t n = std::strlen(text);
  name.reset(new char[n + 1]);
  std::memcpy(name.get(), text, n + 1);
  return S_OK;
}

// ---- Fades, lookups and the ceiling ----

void do_fadesound(DSSound* s, std::int32_t target, std::uint32_t duration_ms) {
  if (!s || !s->owner) return;
  s->fade_steps_left = 100;
  s->fade_target = target;
  // From -3000 to -950 the step is 20: 99 ticks reach -1020 and the 100th sets -950. A difference
  // under 100 gives a step of 0, and the volume then changes only on the last tick.
  s->fade_step = (target - s->current_volume) / 100;
  sys::SetTimer(s->owner->window, s->timer_id(), duration_ms / 100, FadeTick);
}

DSSound* FindSoundBuffer(const char* name) {
  DirectSound* ds = DirectSound::Instance();
  if (!ds || !name) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  // Buffers are listed in order of creation, so the oldest wins when names repeat. No reference is
  // added for the caller.
  for (DSSound* s : ds->buffers) {
    if (s->name && std::strcmp(s->name.get(), name) == 0) return s;
  }
  return nullptr;
}

void set_volume_ceiling(std::int32_t volume) {
  DirectSound* ds = DirectSound::Instance();
  if (!ds) {
    SoundMasterMaximum = volume;
    return;
  }
  // Set before the loop because PlayedVolume reads it for each buffer.
  ds->master_maximum = volume;
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  for (DSSound* s : ds->buffers) {
    if (s->applied_ceiling == volume) continue;
    s->applied_ceiling = volume;
    // A buffer's own volume still counts: one at -500 that was held at -2000 returns to -500 when
    // the ceiling rises to 0.
    s->buffer->SetVolume(PlayedVolume(*s));
  }
}
