// A real run through SDL's "disk" audio driver: the mixed output lands in
// a file, which is then measured.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/sound.h"
#include "sys/timer.h"
#include "tests/platform/disk_audio.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/support/caps.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using namespace wavefixture;

// Half a second of sound runs through the whole chain in real time. The device is shut down and
// the driver's scope closed before the file is read, so that the output is complete.
TEST(SoundDisk, A440HertzWavePlaysIntoTheOutputFile) {
  testsupport::TempDir dir;
  const std::string raw = (dir.path() / "out.raw").string();
  const std::string file = dir.write("a440.wav", Wav(2, 44100, 16, Sine16(2, 44100, 440.0, 16000, 22050))).string();
  const sys::HWND window = reinterpret_cast<sys::HWND>(0x6000);

  {
    testsupport::DiskAudio disk(raw);
    LogCapture log;
    LogPrintf("%s", "\r\n[DirectSound]");  // the heading the shell writes first
    ASSERT_EQ(DirectSound::Initialize(window), sys::S_OK);
    const std::wstring& text = log.text();
    const std::size_t block = text.find(L"[DirectSound]\r\n");
    ASSERT_NE(block, std::wstring::npos);
    EXPECT_NE(text.find(L"Sound Driver Name: System audio output device\r\n", block), std::wstring::npos);
    EXPECT_NE(text.find(L"Driver File Name: disk\r\n", block), std::wstring::npos);

    // Played at -600: the amplitude is 16000 x 10^-0.3.
    ASSERT_EQ(DirectSound::PlayWave(file.c_str(), -600, 0x80, 1.0f), sys::S_OK);
    DirectSound* ds = DirectSound::Instance();
    // This loop both waits and dispatches the timers that remove the buffer; the deadline keeps a
    // stuck buffer from hanging the test.
    const auto end = testsupport::deadline(std::chrono::seconds(10));
    while (!ds->buffers.empty() && std::chrono::steady_clock::now() < end) {
      sys::DispatchTimers();  // the play-and-delete watch removes it once it has stopped
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ds->buffers.empty());
    DirectSound::Shutdown();
  }

  const std::string bytes = dir.read("out.raw");
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  // Trims the silence at both ends. A silent file leaves first at its size and last at 0, so the
  // check below stops the test.
  std::size_t first = out.size(), last = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != 0) {
      first = std::min(first, i);
      last = i;
    }
  }
  ASSERT_LT(first, last);
  // Samples are interleaved, two to a frame. The tolerance leaves room for outer frames where the
  // sine itself is zero and is trimmed too.
  const std::size_t frames = (last - first) / 2 + 1;
  EXPECT_NEAR(static_cast<double>(frames), 22050.0, 3.0);

  int peak = 0;
  std::size_t crossings = 0;
  for (std::size_t i = first; i + 2 <= last; i += 2) {
    peak = std::max(peak, std::abs(static_cast<int>(out[i])));
    EXPECT_EQ(out[i], out[i + 1]);  // both channels alike
    // Compares with the same channel in the next frame; the loop bound keeps i + 2 inside the
    // sound.
    if ((out[i] < 0) != (out[i + 2] < 0)) ++crossings;
  }
  EXPECT_NEAR(peak, 16000 * std::pow(10.0, -0.3), 3.0);
  const double seconds = frames / 44100.0;
  // A sine crosses zero twice per period, so about 440 crossings in 0.5 s give 440 Hz.
  EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 4.0);
}

}  // namespace
