/*
 * Mixes DirectSound-style buffers in software and plays the sum through one SDL output device.
 * DirectSoundCreate8 opens the device and gives its callback the mixer; CreateSoundBuffer makes a
 * voice with its own sample bytes and links it into the mixer's list. The buffer methods change
 * the voice's state under the mixer's lock, and the audio callback, or Pull, walks the list under
 * the same lock and adds the playing voices to the output. A primary buffer has no voice: it holds
 * a format, and starting or stopping it succeeds without effect.
 */
#include "sys/audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sys/debug_output.h"

namespace sys {

namespace audio_detail {

// A voice at half the output rate steps by half of this, so every second output frame falls midway
// between two source frames and is interpolated.
constexpr std::uint64_t kUnity = std::uint64_t{1} << 32;  // position step of one frame
// Sizes the accumulator, bounds how long a pass holds the lock, and sets how far the reported
// write cursor runs ahead of the play cursor.
constexpr std::size_t kChunk = 1024;                       // frames mixed per pass

// One secondary buffer as the mixer sees it. Guarded by the mixer's lock,
// except the sample bytes, which callers write through Lock at places the
// mixer is not reading (as with DirectSound).
struct Voice {
  Voice* prev = nullptr;
  Voice* next = nullptr;
  std::unique_ptr<std::uint8_t[]> data;
  DWORD bytes = 0;
  std::uint32_t frames = 0;  // whole frames in the buffer
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint16_t block = 0;
  std::uint64_t position = 0;  // frames, 32.32 fixed point
  std::uint64_t step = kUnity;
  bool playing = false;
  bool looping = false;
  LONG volume = 0;
  LONG pan = 0;
  DWORD frequency = 0;  // the current rate
  float gain_left = 1.0f;
  float gain_right = 1.0f;
};

// Keeps the voices in a circular list around the sentinel head_, so linking and unlinking need no
// special case for an empty list or for either end.
class Mixer {
 public:
  Mixer() { head_.prev = head_.next = &head_; }

  std::mutex mutex;

  void Attach(Voice* v) {
    std::lock_guard<std::mutex> lock(mutex);
    v->prev = head_.prev;
    v->next = &head_;
    head_.prev->next = v;
    head_.prev = v;
  }
  // Once this returns, no pass can still be reading the voice, so the caller may delete it. The
  // voice must be attached.
  void Detach(Voice* v) {
    std::lock_guard<std::mutex> lock(mutex);
    v->prev->next = v->next;
    v->next->prev = v->prev;
    v->prev = v->next = nullptr;
  }

  // Mixes frames of 16-bit stereo output. No allocation; the lock is held
  // for one pass of at most kChunk frames at a time.
  void Mix(std::int16_t* out, std::size_t frames) {
    while (frames > 0) {
      const std::size_t n = std::min(frames, kChunk);
      // Taken anew for each pass, so a thread calling a buffer method can get in between passes of
      // a long request. It also guards acc_, which all callers of Mix share.
      std::lock_guard<std::mutex> lock(mutex);
      std::fill(acc_, acc_ + 2 * n, 0.0f);
      for (Voice* v = head_.next; v != &head_; v = v->next) {
        if (v->playing) MixVoice(*v, n);
      }
      for (std::size_t i = 0; i < 2 * n; ++i) {
        // Clamped only after all voices are summed: two samples of 30000 make 60000 and come out
        // as 32767, where a 16-bit sum would wrap to a negative value.
        const float s = std::nearbyint(acc_[i]);
        out[i] = static_cast<std::int16_t>(s > 32767.0f ? 32767.0f : (s < -32768.0f ? -32768.0f : s));
      }
      out += 2 * n;
      frames -= n;
    }
  }

 private:
  // Reads one frame at 16-bit scale and gives a mono sample to both sides. Unsigned 8-bit samples
  // rest at 128, so 0 becomes -32768 and 255 becomes 32512.
  template <int Bits, int Channels>
  static void Fetch(const std::uint8_t* p, float* left, float* right) {
    if constexpr (Bits == 16) {
      std::int16_t s[2];
      std::memcpy(s, p, Channels * 2);
      *left = s[0];
      *right = Channels == 2 ? s[1] : s[0];
    } else {
      *left = (static_cast<int>(p[0]) - 128) * 256.0f;
      *right = Channels == 2 ? (static_cast<int>(p[1]) - 128) * 256.0f : *left;
    }
  }

  // Adds up to n output frames of one voice to acc_, stepping through the source at the voice's
  // own rate. Sample format and channel count are template arguments, which keeps those choices
  // out of the loop. Needs v.frames above zero, because the wrap takes the position modulo the
  // length.
  template <int Bits, int Channels>
  void MixInto(Voice& v, std::size_t n) {
    const std::uint64_t end = static_cast<std::uint64_t>(v.frames) << 32;
    const std::uint8_t* data = v.data.get();
    constexpr std::size_t kBlock = Bits / 8 * Channels;
    float* acc = acc_;
    for (std::size_t i = 0; i < n; ++i) {
      if (v.position >= end) {
        if (!v.looping) break;
        // A modulo and not one subtraction, since a step may be longer than a short buffer: with 4
        // frames, position 9.5 becomes 1.5. The fraction is kept, so the loop does not drift.
        v.position %= end;
      }
      const std::uint32_t index = static_cast<std::uint32_t>(v.position >> 32);
      float left, right;
      Fetch<Bits, Channels>(data + index * kBlock, &left, &right);
      const std::uint32_t fraction = static_cast<std::uint32_t>(v.position);
      if (fraction != 0) {
        // Linear interpolation towards the next frame.
        std::uint32_t next = index + 1;
        // Past the last frame a loop blends into its first frame; a one-shot holds its last frame,
        // so nothing is read beyond the data.
        if (next >= v.frames) next = v.looping ? 0 : index;
        float left2, right2;
        Fetch<Bits, Channels>(data + next * kBlock, &left2, &right2);
        // The fraction over 2^32, as a weight from 0 to 1: at position 1.5, with frame 1 at 100
        // and frame 2 at 200, the output is 150.
        const float t = static_cast<float>(fraction) * (1.0f / 4294967296.0f);
        left += (left2 - left) * t;
        right += (right2 - right) * t;
      }
      acc[2 * i] += left * v.gain_left;
      acc[2 * i + 1] += right * v.gain_right;
      v.position += v.step;
    }
    // Also catches a one-shot that ran out exactly at the end of the pass. Rewinding makes the
    // next Play start from the beginning, whereas Stop leaves the position where it is.
    if (!v.looping && v.position >= end) {
      v.playing = false;
      v.position = 0;
    }
  }

  void MixVoice(Voice& v, std::size_t n) {
    // Without one whole frame the wrap in MixInto would divide by zero.
    if (v.frames == 0) {
      v.playing = false;
      return;
    }
    if (v.bits == 16) {
      if (v.channels == 2) MixInto<16, 2>(v, n); else MixInto<16, 1>(v, n);
    } else {
      if (v.channels == 2) MixInto<8, 2>(v, n); else MixInto<8, 1>(v, n);
    }
  }

  Voice head_;
  // Interleaved left and right sums of the current pass, at 16-bit scale but not yet clamped.
  float acc_[2 * kChunk];
};

}  // namespace audio_detail

using audio_detail::kUnity;
using audio_detail::Voice;

namespace {

// Read once, when a device is created; changing it later neither pauses nor starts a device that
// is already open.
std::atomic<bool> g_manual_pull{false};

// Hundredths of a decibel to an amplitude factor: 0 gives 1, -600 about 0.5, -2000 gives 0.1. The
// minimum is made true silence instead of a very small gain.
float VolumeToGain(LONG hundredths_db) {
  if (hundredths_db <= DSBVOLUME_MIN) return 0.0f;
  return static_cast<float>(std::pow(10.0, hundredths_db / 2000.0));
}

// Gains of both channels from volume and pan; called with the lock held.
void UpdateGains(Voice& v) {
  const float g = VolumeToGain(v.volume);
  // Pan only attenuates the opposite side: a pan of 600 leaves the right at the volume's gain and
  // brings the left to about half of it.
  v.gain_left = v.pan > 0 ? g * VolumeToGain(-v.pan) : g;
  v.gain_right = v.pan < 0 ? g * VolumeToGain(v.pan) : g;
}

// Call with the lock held, or before the voice is attached. The rate is widened to 64 bits first,
// as the shift would otherwise lose it.
void UpdateStep(Voice& v, DWORD rate) {
  v.frequency = rate;
  v.step = (static_cast<std::uint64_t>(rate) << 32) / kAudioOutputRate;
}

// The block size must match channels and bits (16-bit stereo: 2 * 16 / 8 = 4), because MixInto
// derives its stride from those two and not from the block field. The average byte rate is not
// checked.
bool PlayableFormat(const PCMWAVEFORMAT& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
         f.nSamplesPerSec >= DSBFREQUENCY_MIN && f.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

// Runs on SDL's audio thread. len counts bytes, and a stereo 16-bit frame has four, so 4096 bytes
// ask for 1024 frames.
void AudioCallback(void* userdata, Uint8* stream, int len) {
  auto* mixer = static_cast<audio_detail::Mixer*>(userdata);
  mixer->Mix(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 4);
}

}  // namespace

// ---- SoundBuffer ----

SoundBuffer::~SoundBuffer() {
  if (voice_) {
    // Unlinking comes before the delete, since a pass may be walking the list at this moment.
    mixer_->Detach(voice_);
    delete voice_;
  }
}

HRESULT SoundBuffer::GetCaps(DSBCAPS* caps) const {
  if (!caps) return DSERR_INVALIDPARAM;
  caps->dwFlags = flags_;
  caps->dwBufferBytes = voice_ ? voice_->bytes : 0;
  return DS_OK;
}

HRESULT SoundBuffer::GetFormat(PCMWAVEFORMAT* format) const {
  if (!format) return DSERR_INVALIDPARAM;
  *format = format_;
  return DS_OK;
}

HRESULT SoundBuffer::SetFormat(const PCMWAVEFORMAT& format) {
  // Only a primary buffer, which has no voice, can change its format; a secondary buffer keeps the
  // one it was created with.
  if (voice_) return DSERR_INVALIDCALL;
  if (!cooperative_level_ || *cooperative_level_ < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
  if (!PlayableFormat(format)) return DSERR_BADFORMAT;
  format_ = format;  // the mix itself stays at the output format
  return DS_OK;
}

// Continues from the current position, so it resumes after Stop. On a voice already playing it
// only changes the looping state.
HRESULT SoundBuffer::Play(DWORD, DWORD, DWORD flags) {
  if (!voice_) return DS_OK;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  voice_->looping = (flags & DSBPLAY_LOOPING) != 0;
  voice_->playing = true;
  return DS_OK;
}

HRESULT SoundBuffer::Stop() {
  if (!voice_) return DS_OK;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  voice_->playing = false;
  return DS_OK;
}

HRESULT SoundBuffer::GetStatus(DWORD* status) const {
  if (!status) return DSERR_INVALIDPARAM;
  *status = 0;
  if (!voice_) return DS_OK;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (voice_->playing) *status = DSBSTATUS_PLAYING | (voice_->looping ? DSBSTATUS_LOOPING : 0);
  return DS_OK;
}

HRESULT SoundBuffer::GetCurrentPosition(DWORD* play, DWORD* write) const {
  if (!voice_) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  const Voice& v = *voice_;
  // The fraction is dropped, so the cursor lies on a frame boundary: position 10.5 with 4-byte
  // frames gives byte 40.
  const DWORD p = static_cast<DWORD>(v.position >> 32) * v.block;
  if (play) *play = p;
  if (write) {
    // One mixing pass of the output, in this buffer's frames.
    const std::uint64_t ahead = (audio_detail::kChunk * v.step) >> 32;
    *write = v.playing && v.bytes ? static_cast<DWORD>((p + ahead * v.block) % v.bytes) : p;
  }
  return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD position) {
  if (!voice_) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (position >= voice_->bytes) return DSERR_INVALIDPARAM;
  // Rounds down to a whole frame and clears the fraction: byte 10 with 4-byte frames becomes frame
  // 2.
  voice_->position = static_cast<std::uint64_t>(position / voice_->block) << 32;
  return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  // A primary buffer accepts a valid volume but does not store it; GetVolume reports 0 for it.
  if (!voice_) return DS_OK;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  voice_->volume = volume;
  UpdateGains(*voice_);
  return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LONG* volume) const {
  if (!volume) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (!voice_) {
    *volume = 0;
    return DS_OK;
  }
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  *volume = voice_->volume;
  return DS_OK;
}

HRESULT SoundBuffer::SetPan(LONG pan) {
  if (!(flags_ & DSBCAPS_CTRLPAN) || !voice_) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  voice_->pan = pan;
  UpdateGains(*voice_);
  return DS_OK;
}

HRESULT SoundBuffer::GetPan(LONG* pan) const {
  if (!pan) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLPAN) || !voice_) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  *pan = voice_->pan;
  return DS_OK;
}

HRESULT SoundBuffer::SetFrequency(DWORD frequency) {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY) || !voice_) return DSERR_CONTROLUNAVAIL;
  // Replaced before the range check, which the special value itself would not pass.
  if (frequency == DSBFREQUENCY_ORIGINAL) frequency = format_.nSamplesPerSec;
  if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  UpdateStep(*voice_, frequency);
  return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(DWORD* frequency) const {
  if (!frequency) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY) || !voice_) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  *frequency = voice_->frequency;
  return DS_OK;
}

// Hands out pointers straight into the sample data, in two parts when the range wraps: with 1000
// bytes, offset 900 and length 300 give 100 bytes at 900 and 200 at the start. The mixer's lock is
// not held here or afterwards; GetCurrentPosition takes it itself, and holding it around that call
// would deadlock.
HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                          DWORD* bytes2, DWORD flags) {
  if (!voice_ || !part1 || !bytes1) return DSERR_INVALIDPARAM;
  const DWORD size = voice_->bytes;
  if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
  if (flags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  const DWORD first = std::min(bytes, size - offset);
  // A wrapping range is refused when the caller gave no place for the second part, rather than
  // silently shortened.
  if (first < bytes && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
  *part1 = voice_->data.get() + offset;
  *bytes1 = first;
  if (part2) *part2 = first < bytes ? voice_->data.get() : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  return DS_OK;
}

HRESULT SoundBuffer::Unlock(void*, DWORD, void*, DWORD) {
  // Writes went directly into the buffer, so there is nothing to copy back.
  return voice_ ? DS_OK : DSERR_INVALIDCALL;
}

// ---- SoundDevice ----

SoundDevice::~SoundDevice() {
  // The callback holds a bare pointer to the mixer, so the device must be closed before the
  // members are destroyed.
  if (sdl_device_) SDL_CloseAudioDevice(sdl_device_);  // waits for the callback
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

HRESULT SoundDevice::SetCooperativeLevel(HWND window, DWORD level) {
  if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  level_ = level;
  return DS_OK;
}

HRESULT SoundDevice::CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<SoundBuffer>* out) {
  if (!out || (desc.dwSize != 36 && desc.dwSize != 20)) return DSERR_INVALIDPARAM;  // DSBUFFERDESC, DSBUFFERDESC1
  std::unique_ptr<SoundBuffer> buffer(new SoundBuffer);
  buffer->mixer_ = mixer_;
  buffer->flags_ = desc.dwFlags;
  // A pointer and not a copy, so a later SetCooperativeLevel also counts for buffers that already
  // exist. The device must still be alive when SetFormat is called.
  buffer->cooperative_level_ = &level_;
  if (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) {
    if (desc.dwBufferBytes != 0 || desc.lpwfxFormat) return DSERR_INVALIDPARAM;
    buffer->format_ = {WAVE_FORMAT_PCM, 2, kAudioOutputRate, kAudioOutputRate * 4, 4, 16};
    *out = std::move(buffer);
    return DS_OK;
  }
  if (!desc.lpwfxFormat) return DSERR_INVALIDPARAM;
  if (!PlayableFormat(*desc.lpwfxFormat)) return DSERR_BADFORMAT;
  if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
  const PCMWAVEFORMAT& f = *desc.lpwfxFormat;
  auto voice = std::make_unique<Voice>();
  // The non-throwing form turns a failed allocation into an error code instead of an exception.
  voice->data.reset(new (std::nothrow) std::uint8_t[desc.dwBufferBytes]());
  if (!voice->data) return DSERR_OUTOFMEMORY;
  voice->bytes = desc.dwBufferBytes;
  voice->channels = f.nChannels;
  voice->bits = f.wBitsPerSample;
  voice->block = f.nBlockAlign;
  voice->frames = desc.dwBufferBytes / f.nBlockAlign;
  UpdateStep(*voice, f.nSamplesPerSec);
  UpdateGains(*voice);
  buffer->format_ = f;
  // Recomputed, because PlayableFormat accepts any value in this field.
  buffer->format_.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  buffer->voice_ = voice.release();
  // Last, since from here on the audio thread can reach the voice; everything above could be set
  // without the lock.
  mixer_->Attach(buffer->voice_);
  *out = std::move(buffer);
  return DS_OK;
}

// Mixes on the caller's thread and advances the voices just as the callback does. out needs room
// for two samples per frame.
void SoundDevice::Pull(std::int16_t* out, std::size_t frames) { mixer_->Mix(out, frames); }

namespace {

// ALSA's library prints every failed probe on standard error ("ALSA lib
// ...", eight lines at each start on a machine without a sound card); SDL
// reports the failure itself. Its messages go to the debug output instead.
void AlsaMessage(const char* file, int line, const char* function, int error, const char* format, ...) {
  char text[512];
  int n = std::snprintf(text, sizeof text, "ALSA %s:%d (%s) %d: ", file ? file : "", line, function ? function : "",
                        error);
  // snprintf returns the length it wanted, so a prefix that did not fit is dropped and the message
  // takes the whole buffer.
  if (n < 0 || n >= static_cast<int>(sizeof text)) n = 0;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text + n, sizeof text - static_cast<std::size_t>(n), format ? format : "", arguments);
  va_end(arguments);
  std::wstring wide(text, text + std::strlen(text));
  wide += L"\n";
  OutputDebugStringW(wide.c_str());
}

// Before SDL's audio starts: the handler is set in the ALSA library that
// SDL loads (the same library, kept loaded); nothing without one.
void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!alsa) return;
    using handler_t = void (*)(const char*, int, const char*, int, const char*, ...);
    using set_t = int (*)(handler_t);
    if (auto set = reinterpret_cast<set_t>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(&AlsaMessage);
  });
}

// SDL counts these starts, so each success needs its own SDL_QuitSubSystem. Returns 0 on success.
int StartAudio() {
  QuietAlsa();
  return SDL_InitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

// A null device opens the default output. On a failure the partly built device is destroyed, and
// its destructor undoes just the steps that its fields record as done.
HRESULT DirectSoundCreate8(const char* device, std::unique_ptr<SoundDevice>* out) {
  if (!out) return DSERR_INVALIDPARAM;
  std::unique_ptr<SoundDevice> d(new SoundDevice);
  if (StartAudio() != 0) return DSERR_NODRIVER;
  d->subsystem_ = true;
  d->mixer_ = std::make_shared<audio_detail::Mixer>();
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = static_cast<int>(kAudioOutputRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = AudioCallback;
  want.userdata = d->mixer_.get();
  SDL_AudioSpec have;
  // With no changes allowed, SDL converts to the hardware's format itself, so the callback keeps
  // getting the 16-bit stereo it counts on.
  d->sdl_device_ = SDL_OpenAudioDevice(device, 0, &want, &have, 0);
  if (d->sdl_device_ == 0) return DSERR_NODRIVER;
  if (const char* driver = SDL_GetCurrentAudioDriver()) d->driver_ = driver;
  d->device_ = device ? device : "";
  // SDL opens a device paused. For manual pulling it stays so, and the voices advance only through
  // Pull.
  if (!g_manual_pull.load()) SDL_PauseAudioDevice(d->sdl_device_, 0);
  *out = std::move(d);
  return DS_OK;
}

HRESULT DirectSoundEnumerate(DSENUMCALLBACK callback, void* context) {
  if (!callback) return DSERR_INVALIDPARAM;
  if (StartAudio() != 0) return DSERR_NODRIVER;
  const char* current = SDL_GetCurrentAudioDriver();
  const std::string driver = current ? current : "";
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  }
  // The names were copied because SDL's strings need not outlive the subsystem. Shutting down
  // first also means the callback runs without this function's hold on SDL audio.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // The default device comes first, with a null name that DirectSoundCreate8 accepts. A false
  // answer from the callback ends the listing.
  if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
  for (const std::string& name : names) {
    if (!callback(name.c_str(), name.c_str(), driver.c_str(), context)) break;
  }
  return DS_OK;
}

// Packs the version of the SDL library in use: major and minor in the halves of high, the patch
// level in the upper half of low. Either pointer may be null.
void GetAudioDriverVersion(DWORD* high, DWORD* low) {
  SDL_version v;
  SDL_GetVersion(&v);
  if (high) *high = static_cast<DWORD>(v.major) << 16 | v.minor;
  if (low) *low = static_cast<DWORD>(v.patch) << 16;
}

void SetAudioManualPull(bool manual) { g_manual_pull.store(manual); }

}  // namespace sys
