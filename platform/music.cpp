/*
 * Streams one wave file at a time through a looping sound buffer, refilled by a worker thread.
 * Requests arrive as window-style messages in MusicWindowProc, which runs them directly on the
 * caller's thread. Play ends the old worker before starting a new one; the worker creates the
 * buffer, publishes it in the shared Music record, tops it up at intervals and releases it when
 * told to stop or when the device drops it. Fades are timer ticks that send volume messages.
 * CreateMusicWindow must succeed before Play or BgmFade has any effect.
 */
#include "platform/music.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/sound.h"
#include "platform/text.h"
#include "platform/wave.h"
#include "sys/clock.h"
#include "sys/file.h"

std::int32_t MusicLevel = 10000;
std::int32_t MusicLevelCap = 10000;

namespace {

constexpr std::uint32_t kRingBytes = 0x40000;  // the streaming buffer
// Wraps ring offsets with a bitwise and, which needs kRingBytes to stay a power of two.
constexpr std::uint32_t kRingMask = kRingBytes - 1;
constexpr std::uint32_t kMinRefill = 0x8000;  // bytes played before a refill
// Sample data is taken to start at this offset; stream positions count from there and leave the
// header out.
constexpr std::int64_t kWaveHeader = 44;

// The process-wide state of the music. The thread, the stop request and
// the current name are guarded by `mutex`; the buffer pointer by the sound
// lock; the fade by the main thread.
struct Music {
  sys::HWND window = nullptr;
  std::atomic<bool> ready{false};

  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
  bool stop_requested = false;
  std::string current_name;

  std::atomic<bool> running{false};
  std::atomic<bool> paused{false};
  std::atomic<std::int32_t> mode{kMusicLoop};
  std::atomic<bool> looping_play{false};
  std::atomic<std::uint32_t> start_time{0};
  std::atomic<std::int32_t> current_level{10000};
  std::atomic<std::uint32_t> file_size{0};
  std::atomic<std::uint32_t> second_file_size{0};
  std::atomic<std::uint64_t> refills{0};
  std::atomic<std::uint32_t> poll_ms{100};

  DSSound* buffer = nullptr;  // under the sound lock
  // Compared together with the pointer, so a later buffer allocated at the same address is not
  // mistaken for this one.
  std::uint32_t buffer_id = 0;

  float fade_step = 0.0f;
  float fade_accumulator = 0.0f;
};

Music& State() {
  static auto* music = new Music;  // outlives every caller; the thread is joined before exit
  return *music;
}

// The music buffer while the device still lists it; under the sound lock.
DSSound* ListedBuffer(Music& m, bool move_to_front = false) {
  DirectSound* ds = DirectSound::Instance();
  if (!ds || !m.buffer) return nullptr;
  for (DSSound* s : ds->buffers) {
    if (s == m.buffer && s->id == m.buffer_id) {
      if (move_to_front) ds->buffers.splice(ds->buffers.begin(), ds->buffers, s->list_position);
      return s;
    }
  }
  return nullptr;
}

void ForgetBuffer(Music& m) {
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  if (DSSound* s = ListedBuffer(m)) {
    s->Stop();
    s->Release();
  }
  m.buffer = nullptr;
  m.buffer_id = 0;
}

// Lead bytes of CP932 double-byte characters. Their second byte can equal a backslash, so path
// scans must skip it.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The loop file of an intro: the byte before the last "." of the file name
// raised by one; empty when the name has no "." after its first character.
std::string LoopFileName(std::string name) {
  std::size_t dot = std::string::npos;
  std::size_t component = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(c) && i + 1 < name.size()) {
      ++i;
    } else if (c == '/' || c == '\\') {
      component = i + 1;
      dot = std::string::npos;
    } else if (c == '.') {
      dot = i;
    }
  }
  if (dot == std::string::npos || dot == component) return {};
  name[dot - 1] = static_cast<char>(static_cast<unsigned char>(name[dot - 1]) + 1);
  return name;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A failed seek closes the file again, so an open file is one standing at the wanted offset; Fill
// writes silence for a closed one.
bool OpenAt(sys::File& file, const std::string& name, std::int64_t offset) {
  if (file.Open(MultiByteToWideString(name.c_str(), -1, 3), sys::FileMode::Read) && file.Seek(offset, 0)) return true;
  file.Close();
  return false;
}

// The stream's own files and positions.
struct Stream {
  std::int32_t mode = kMusicLoop;
  sys::File file;
  sys::File second;
  std::uint32_t file_size = 0;
  std::uint32_t second_size = 0;
  std::uint32_t read_position = 0;
  std::uint32_t write_cursor = 0;
  bool silent = false;  // mode 0 past its end, or nothing left to read

  // Fills bytes of the buffer from the file, going on from the loop source
  // at its end.
  void Fill(std::uint8_t* out, std::uint32_t bytes) {
    while (bytes > 0) {
      if (silent || !file.IsOpen()) {
        std::memset(out, 0, bytes);
        return;
      }
      if (read_position < file_size) {
        const std::uint32_t n = std::min(bytes, file_size - read_position);
        std::size_t got = 0;
        while (got < n) {
          std::size_t done = 0;
          if (!file.Read(out + got, n - got, &done) || done == 0) break;
          got += done;
        }
        std::memset(out + got, 0, n - got);  // a short file reads as silence
        read_position += n;
        out += n;
        bytes -= n;
        continue;
      }
      read_position = 0;
      if (mode == kMusicOnce) {
        silent = true;
        continue;
      }
      // The intro has ended: the loop file takes its place and its size, and the shared size
      // follows so that GetMusicStatus reports the file now playing.
      if (mode == kMusicIntroThenLoop && second.IsOpen()) {
        file.Close();
        file = std::move(second);
        file_size = second_size;
        State().file_size.store(file_size);
      }
      if (!file.Seek(kWaveHeader, 0)) silent = true;
    }
  }
};

// One check of the buffer; false once the device no longer lists it.
bool Refill(Music& m, Stream& st) {
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  DSSound* s = ListedBuffer(m, true);
  if (!s) return false;
  sys::DWORD status = 0;
  s->buffer->GetStatus(&status);
  const bool playing = (status & sys::DSBSTATUS_PLAYING) != 0;
  std::uint32_t play = 0;
  if (playing) s->GetCurrentPosition(&play);
  // A shorter file outside the intro mode lies whole in its buffer, and the device repeats it
  // without refills. A buffer that is not playing is left alone, so a pause does not move the file
  // position.
  if ((st.file_size >= kRingBytes || st.mode == kMusicIntroThenLoop) && playing) {
    // The bytes played since the last refill. With the cursor at 0x38000 and play at 0x2000 this
    // is 0xA000, which Lock returns as 0x8000 bytes at the end of the ring and 0x2000 at its
    // start. The distance wraps at a full ring, so checks must come more often than the ring plays
    // through.
    const std::uint32_t distance = (play - st.write_cursor) & kRingMask;
    if (distance >= kMinRefill) {
      void* part[2] = {nullptr, nullptr};
      sys::DWORD bytes[2] = {0, 0};
      if (sys::SUCCEEDED(s->buffer->Lock(st.write_cursor, distance, &part[0], &bytes[0], &part[1], &bytes[1], 0))) {
        for (int i = 0; i < 2; ++i) {
          if (part[i]) st.Fill(static_cast<std::uint8_t*>(part[i]), bytes[i]);
        }
        s->buffer->Unlock(part[0], bytes[0], part[1], bytes[1]);
      }
      st.write_cursor = play;
    }
  }
  return true;
}

// Any early return below leaves `running` false, so the music counts as not started and a later
// Play of the same name tries again.
void MusicThread(std::string name, std::int32_t mode) {
  Music& m = State();
  ForgetBuffer(m);  // a buffer left by an earlier stream
  Stream st;
  st.mode = mode;
  m.file_size.store(0);
  m.second_file_size.store(0);

  st.file_size = LoadWaveData(name.c_str(), nullptr, nullptr, 0, 1.0f);
  if (st.file_size == 0 || !DirectSound::Instance()) return;
  // An intro gets the full ring even when it is shorter, because the loop file is streamed into
  // the same buffer behind it.
  const std::uint32_t buffer_size = mode == kMusicIntroThenLoop ? kRingBytes : std::min(kRingBytes, st.file_size);
  DSSound* s = nullptr;
  if (sys::FAILED(DirectSound::CreateWaveBuffer(name.c_str(), &s, sys::DSBCAPS_CTRLVOLUME, buffer_size, 1.0f))) {
    return;
  }
  // Only a one-shot that fits whole in the buffer plays without looping. A longer one needs the
  // ring to go round, and Fill writes silence after its end.
  const bool looping = !(mode == kMusicOnce && st.file_size <= buffer_size);
  st.read_position = std::min(buffer_size, st.file_size);
  // For an intro of 100000 bytes the cursor starts at 100000. With play still near 0 the first
  // refill sees a distance of about 162144 and fills the rest of the ring from the loop file. A
  // filled ring starts at 0 instead.
  st.write_cursor = st.read_position < kRingBytes ? st.read_position : 0;
  s->SetVolume(LinearToVolume(m.current_level.load() / 10000.0));
  {
    std::lock_guard<std::recursive_mutex> lock(SoundLock());
    m.buffer = s;
    m.buffer_id = s->id;
  }
  m.looping_play.store(looping);
  m.file_size.store(st.file_size);

  // Goes on behind the samples the buffer was created with.
  OpenAt(st.file, name, st.read_position + kWaveHeader);

  if (mode == kMusicIntroThenLoop) {
    std::string loop = LoopFileName(name);
    if (!loop.empty()) {
      if (sys::FileExists(MultiByteToWideString(loop.c_str(), -1, 3))) {
        const std::uint32_t size = LoadWaveData(loop.c_str(), nullptr, nullptr, 0, 1.0f);
        // An empty loop file is no loop file: the intro loops.
        if (size != 0 && OpenAt(st.second, loop, kWaveHeader)) {
          st.second_size = size;
          m.second_file_size.store(size);
        }
      }
      // The loop file's name becomes the current name, so Play ignores a request for the loop file
      // while this runs, but restarts for the intro's name.
      name = std::move(loop);
    }
  }

  // While paused the buffer stays silent; Pause starts it later and then sets the start time.
  if (!m.paused.load()) {
    std::lock_guard<std::recursive_mutex> lock(SoundLock());
    if (DSSound* b = ListedBuffer(m)) {
      b->Play(looping ? sys::DSBPLAY_LOOPING : 0);
      m.start_time.store(sys::timeGetTime());
    }
  }

  // The flag and the name change under one lock, so Play compares against a matching pair. A stop
  // requested during the set-up is seen by the loop test before the first refill.
  std::unique_lock<std::mutex> lock(m.mutex);
  m.running.store(true);
  m.current_name = name;
  while (!m.stop_requested) {
    // Released during the refill so that file reads do not hold up a stop request, and so that
    // this mutex and the sound lock are not held together.
    lock.unlock();
    const bool listed = Refill(m, st);
    m.refills.fetch_add(1);
    lock.lock();
    if (!listed) break;
    // The predicate ends the wait at once on a stop request and ignores spurious wake-ups.
    m.wake.wait_for(lock, std::chrono::milliseconds(m.poll_ms.load()), [&m] { return m.stop_requested; });
  }
  lock.unlock();

  st.file.Close();
  st.second.Close();
  ForgetBuffer(m);
  m.running.store(false);
}

// Asks the stream to end and waits for it.
void EndThread(Music& m) {
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.stop_requested = true;
  }
  m.wake.notify_all();
  if (m.thread.joinable()) m.thread.join();
}

void FadeTimerProc(sys::HWND window, sys::UINT, sys::UINT_PTR id, sys::DWORD) {
  MusicWindowProc(window, sys::WM_TIMER, id, 0);
}

void FadeTick(Music& m, sys::HWND window, sys::UINT_PTR id) {
  // The sum is kept as a float so fractions of a step are not lost. If rounding leaves the last
  // planned tick short of the target, one more tick passes it and is clamped to it, which ends the
  // fade.
  m.fade_accumulator += m.fade_step;
  std::int32_t level = static_cast<std::int32_t>(m.fade_accumulator);
  const bool passed = m.fade_step >= 0.0f ? level > MusicLevel : level < MusicLevel;
  if (passed) level = MusicLevel;
  m.current_level.store(level);
  MusicWindowProc(window, kMusicVolume, static_cast<sys::WPARAM>(static_cast<std::uint32_t>(level)), 0);
  if (level == MusicLevel) {
    m.fade_step = 0.0f;
    sys::KillTimer(window, id);
  }
}

sys::LRESULT Play(Music& m, sys::WPARAM mode, const char* file) {
  if (!m.ready.load()) return 0;
  const std::string name = file ? file : "";
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    // The mode is not compared: the same name in another mode leaves the running music as it is.
    if (m.running.load() && EqualNoCase(name, m.current_name)) return 0;
  }
  // The old thread must be joined first; assigning to a std::thread that is still joinable ends
  // the program.
  EndThread(m);
  const auto mode32 = static_cast<std::int32_t>(mode);
  m.mode.store(mode32);
  std::lock_guard<std::mutex> lock(m.mutex);
  // Must come before the thread starts, or its loop would end without a single refill.
  m.stop_requested = false;
  m.thread = std::thread(MusicThread, name, mode32);
  return 0;
}

// Clearing the pause lets the next music start audibly. The name stays, but it no longer blocks a
// Play because `running` is false.
void Stop(Music& m) {
  EndThread(m);
  m.running.store(false);
  m.paused.store(false);
  m.start_time.store(0);
}

void Pause(Music& m, bool pause) {
  if (!m.running.load() || pause == m.paused.load()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(SoundLock());
    if (DSSound* s = ListedBuffer(m)) {
      if (pause) {
        s->Stop();
      } else {
        s->Play(m.looping_play.load() ? sys::DSBPLAY_LOOPING : 0);
      }
    }
  }
  m.paused.store(pause);
  if (m.start_time.load() == 0) m.start_time.store(sys::timeGetTime());
}

// The cap limits only what is heard; the stored level stays uncapped, so fades go on from it.
// Level 8000 under a cap of 5000 plays at 0.5 and is still reported as 8000.
void SetLevel(Music& m, std::int32_t level) {
  m.current_level.store(level);
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  if (DSSound* s = ListedBuffer(m)) s->SetVolume(LinearToVolume(std::min(level, MusicLevelCap) / 10000.0));
}

}  // namespace

sys::HWND CreateMusicWindow(sys::HWND) {
  Music& m = State();
  if (!DirectSound::Instance()) return nullptr;
  // The handle is just the address of the state, a non-null token and not a system window. A
  // repeated call keeps it but puts the level back to 10000.
  if (!m.window) m.window = reinterpret_cast<sys::HWND>(&m);
  m.current_level.store(10000);
  MusicLevel = 10000;
  m.ready.store(true);
  return m.window;
}

// The timer is stopped while its handle is still known, and the worker is joined before the music
// is marked unavailable.
void DestroyMusicWindow() {
  Music& m = State();
  if (!m.window) return;
  sys::KillTimer(m.window, kMusicFadeTimer);
  m.fade_step = 0.0f;
  EndThread(m);
  m.running.store(false);
  m.ready.store(false);
  m.window = nullptr;
}

sys::HWND MusicWindow() { return State().window; }

sys::LRESULT MusicWindowProc(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  if (const MusicMessageProbe& probe = MusicProbe()) probe(message, wparam, lparam);
  Music& m = State();
  switch (message) {
    case kMusicPlay:
      // Play copies the name, so the caller's string has to live only for this call.
      return Play(m, wparam, reinterpret_cast<const char*>(lparam));
    case kMusicStop:
      Stop(m);
      return 0;
    case kMusicPause:
      Pause(m, wparam != 0);
      return 0;
    case kMusicVolume:
      // The casts keep the low 32 bits with their sign, so a negative level comes through
      // unchanged.
      SetLevel(m, static_cast<std::int32_t>(static_cast<std::uint32_t>(wparam)));
      return 0;
    case kMusicElapsed:
      if (m.running.load() && !m.paused.load()) {
        return static_cast<sys::LRESULT>(sys::timeGetTime() - m.start_time.load());
      }
      return 0;
    case sys::WM_TIMER:
      if (wparam == kMusicFadeTimer) FadeTick(m, window, wparam);
      return 0;
    default:
      return 0;
  }
}

namespace {
MusicMessageRecorder& message_recorder() {
  static MusicMessageRecorder recorder;
  return recorder;
}
}  // namespace

void SetMusicMessageRecorderForTest(MusicMessageRecorder recorder) { message_recorder() = std::move(recorder); }

// The recorder is told even while no window exists. Messages passed straight to MusicWindowProc,
// as by BgmStop and the fade, bypass it and reach only the probe.
sys::LRESULT MusicWindowMessage(sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  if (const MusicMessageRecorder& recorder = message_recorder()) recorder(message, wparam);
  const sys::HWND window = State().window;
  return window ? MusicWindowProc(window, message, wparam, lparam) : 0;
}

void BgmStop() {
  Music& m = State();
  if (!m.window) return;
  // The fade is cancelled first so that no tick changes the level afterwards. The last message
  // then jumps to MusicLevel, the target of a broken-off fade, where the next music starts.
  m.fade_step = 0.0f;
  sys::KillTimer(m.window, kMusicFadeTimer);
  MusicWindowProc(m.window, kMusicStop, 0, 0);
  MusicWindowProc(m.window, kMusicVolume, static_cast<sys::WPARAM>(static_cast<std::uint32_t>(MusicLevel)), 0);
}

void BgmPause(int pause) {
  if (State().window) MusicWindowMessage(kMusicPause, static_cast<sys::WPARAM>(pause), 0);
}

void BgmFade(std::uint32_t duration_ms, std::int32_t target) {
  Music& m = State();
  if (!m.window || !m.ready.load()) return;
  MusicLevel = target;
  // One step per 50 ms tick: from 10000 to 0 in 1000 ms is 20 steps of -500. Durations below 100
  // ms give one step, so even 0 takes effect at the first tick and not at once. A new fade starts
  // from the level reached so far.
  const std::uint32_t steps = std::max<std::uint32_t>(duration_ms / 50, 1);
  const std::int32_t current = m.current_level.load();
  m.fade_step = static_cast<float>(target - current) / static_cast<float>(steps);
  m.fade_accumulator = static_cast<float>(current);
  sys::SetTimer(m.window, kMusicFadeTimer, 50, FadeTimerProc);
}

// The fields are read one after another, not as one snapshot, so they can straddle a change made
// by the worker.
MusicStatus GetMusicStatus() {
  Music& m = State();
  MusicStatus s;
  s.ready = m.ready.load();
  s.running = m.running.load();
  s.paused = m.paused.load();
  s.looping_play = m.looping_play.load();
  s.mode = m.mode.load();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    s.current_name = m.current_name;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(SoundLock());
    s.buffer = ListedBuffer(m);
  }
  s.file_size = m.file_size.load();
  s.second_file_size = m.second_file_size.load();
  s.start_time = m.start_time.load();
  s.current_level = m.current_level.load();
  s.refills = m.refills.load();
  return s;
}

// At least 1 ms, so the worker's wait cannot turn into a busy loop.
void SetMusicPollInterval(std::uint32_t milliseconds) { State().poll_ms.store(std::max<std::uint32_t>(milliseconds, 1)); }

MusicMessageProbe& MusicProbe() {
  static MusicMessageProbe probe;
  return probe;
}
