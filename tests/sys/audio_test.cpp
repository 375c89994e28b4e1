/*
 * Tests the DirectSound-style buffers and their mixer by comparing exact output samples. The
 * fixture switches to manual pulling, so sound is mixed only when a test calls Pull, and positions
 * do not depend on real time. Buffer creates and fills a sound, the test plays it, and Pull
 * returns 16-bit stereo, with frame n at indexes 2n and 2n + 1. The output runs at 44100 Hz, so
 * buffers of that rate give one frame for one frame. The thread test leaves the mixing to SDL's
 * own thread instead.
 */
#include "sys/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace VARUNE_TEST_NS {

using sys::DSBCAPS_CTRLFREQUENCY;
using sys::DSBCAPS_CTRLPAN;
using sys::DSBCAPS_CTRLVOLUME;

sys::PCMWAVEFORMAT Format(unsigned channels, std::uint32_t rate, unsigned bits) {
  // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 44100 Hz 176400 bytes
  // a second.
  const auto block = static_cast<std::uint16_t>(channels * bits / 8);
  return {sys::WAVE_FORMAT_PCM, static_cast<std::uint16_t>(channels), rate, rate * block, block,
          static_cast<std::uint16_t>(bits)};
}

// The dummy driver's device, driven by Pull.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the device is created, and taken back only after the device is gone, so no device
    // sees the mode change.
    sys::SetAudioManualPull(true);
    ASSERT_EQ(sys::DirectSoundCreate8(nullptr, &device), sys::DS_OK);
  }
  void TearDown() override {
    device.reset();
    sys::SetAudioManualPull(false);
  }

  std::unique_ptr<sys::SoundBuffer> Buffer(const sys::PCMWAVEFORMAT& format, const std::string& bytes,
                                           sys::DWORD flags = DSBCAPS_CTRLVOLUME) {
    sys::DSBUFFERDESC desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = static_cast<sys::DWORD>(bytes.size());
    desc.lpwfxFormat = &format;
    std::unique_ptr<sys::SoundBuffer> b;
    EXPECT_EQ(device->CreateSoundBuffer(desc, &b), sys::DS_OK);
    // A failed creation is already reported by the EXPECT; the null result lets the caller stop
    // with ASSERT_TRUE.
    if (!b) return b;
    void* p1;
    void* p2;
    sys::DWORD n1, n2;
    EXPECT_EQ(b->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0), sys::DS_OK);
    // A lock of the whole buffer from 0 does not wrap, so the first piece holds all the bytes and
    // the second needs no copy.
    std::memcpy(p1, bytes.data(), n1);
    b->Unlock(p1, n1, p2, n2);
    return b;
  }

  // Frames of output as (left, right) pairs.
  std::vector<std::int16_t> Pull(std::size_t frames) {
    std::vector<std::int16_t> out(2 * frames);
    device->Pull(out.data(), frames);
    return out;
  }

  std::unique_ptr<sys::SoundDevice> device;
};

std::string Constant16(unsigned channels, std::size_t frames, std::int16_t left, std::int16_t right = 0) {
  std::string s;
  for (std::size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      // With one channel the right value is unused.
      const std::int16_t v = c == 0 ? left : right;
      s.append(reinterpret_cast<const char*>(&v), 2);
    }
  }
  return s;
}

TEST_F(AudioTest, VolumeAndPanScaleInHundredthsOfADecibel) {
  auto b = Buffer(Format(1, 44100, 16), Constant16(1, 4410, 20000), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN);
  ASSERT_TRUE(b);
  // A constant looping sound makes the play position irrelevant, so each case can pull on from
  // where the last one ended.
  ASSERT_EQ(b->Play(0, 0, sys::DSBPLAY_LOOPING), sys::DS_OK);
  struct Case {
    sys::LONG volume, pan;
    double left, right;  // expected factors
  } cases[] = {
      {0, 0, 1.0, 1.0},
      {-1000, 0, std::pow(10.0, -0.5), std::pow(10.0, -0.5)},
      {-600, 0, std::pow(10.0, -0.3), std::pow(10.0, -0.3)},
      {-10000, 0, 0.0, 0.0},
      {0, -1000, 1.0, std::pow(10.0, -0.5)},   // towards the left: the right is attenuated
      {0, 2000, std::pow(10.0, -1.0), 1.0},    // towards the right
      {-1000, 1000, std::pow(10.0, -1.0), std::pow(10.0, -0.5)},
      {0, -10000, 1.0, 0.0},
      {0, 10000, 0.0, 1.0},
  };
  // The factor is 10^(value / 2000). Volume -1000 gives 0.316, so 20000 becomes about 6325. Volume
  // and pan add up: -1000 with pan 1000 puts the left at -2000, a factor of 0.1, and leaves the
  // right at -1000.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
    ASSERT_EQ(b->SetVolume(c.volume), sys::DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), sys::DS_OK);
    const auto out = Pull(64);
    // Indexes 10 and 11 are the left and right samples of frame 5.
    EXPECT_NEAR(out[10], 20000 * c.left, 1.0);
    EXPECT_NEAR(out[11], 20000 * c.right, 1.0);
  }
  // Starts at 1 so that the 0 expected from the last case must have been written by GetVolume.
  sys::LONG v = 1;
  EXPECT_EQ(b->GetVolume(&v), sys::DS_OK);
  EXPECT_EQ(v, 0);
  // One step outside the ranges, which are -10000 to 0 for volume and -10000 to 10000 for pan.
  EXPECT_EQ(b->SetVolume(-10001), sys::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(10001), sys::DSERR_INVALIDPARAM);
}

TEST_F(AudioTest, ControlsNeedTheirCapability) {
  // Created with no capability flags, so each of the three setters has to refuse, even though the
  // values themselves are in range.
  auto b = Buffer(Format(1, 44100, 16), Constant16(1, 100, 1), 0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->SetVolume(-100), sys::DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->SetPan(-100), sys::DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->SetFrequency(22050), sys::DSERR_CONTROLUNAVAIL);
}

TEST_F(AudioTest, OneShotBuffersStopAtTheirEndWithThePositionBackAtZero) {
  auto b = Buffer(Format(2, 44100, 16), Constant16(2, 100, 1000, -1000));
  ASSERT_TRUE(b);
  b->Play(0, 0, 0);
  sys::DWORD status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status, sys::DSBSTATUS_PLAYING);
  auto out = Pull(60);
  sys::DWORD play = 0, write = 0;
  b->GetCurrentPosition(&play, &write);
  // Positions count bytes: 60 frames of 4 bytes are 240.
  EXPECT_EQ(play, 60u * 4);
  b->Stop();  // keeps the position
  EXPECT_EQ(Pull(10)[0], 0);
  b->Play(0, 0, 0);
  // Goes on from frame 60, so 40 of the 100 frames are left: output frame 39 is the last with
  // sound and frame 40 is silent.
  out = Pull(100);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[1], -1000);
  EXPECT_EQ(out[2 * 39], 1000);
  EXPECT_EQ(out[2 * 40], 0);  // 60 + 40 frames: the end
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  // The write position may be left out by passing null.
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);
}

TEST_F(AudioTest, LoopingBuffersWrapAround) {
  std::vector<std::int16_t> ramp;
  // Ten different values, 100 to 1000, so each output sample tells which frame it came from.
  for (int i = 0; i < 10; ++i) ramp.push_back(static_cast<std::int16_t>(100 * (i + 1)));
  std::string bytes(reinterpret_cast<const char*>(ramp.data()), ramp.size() * 2);
  auto b = Buffer(Format(1, 44100, 16), bytes);
  b->Play(0, 0, sys::DSBPLAY_LOOPING);
  const auto out = Pull(25);
  EXPECT_EQ(out[2 * 9], 1000);
  EXPECT_EQ(out[2 * 10], 100);
  // Output frame 24 is in the third round, at source frame 4, which holds 500.
  EXPECT_EQ(out[2 * 24], 500);
  sys::DWORD status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status, sys::DSBSTATUS_PLAYING | sys::DSBSTATUS_LOOPING);
}

TEST_F(AudioTest, TheBufferRateAndFrequencySetTheSpeed) {
  // 100 frames at 22050 Hz last 200 output frames, with interpolated steps.
  std::vector<std::int16_t> ramp;
  // Source frame i holds 100 * i, so a sample divided by 100 is the source position. Output frame
  // 11 reads position 5.5, hence 550.
  for (int i = 0; i < 100; ++i) ramp.push_back(static_cast<std::int16_t>(100 * i));
  std::string bytes(reinterpret_cast<const char*>(ramp.data()), ramp.size() * 2);
  auto b = Buffer(Format(1, 22050, 16), bytes, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY);
  b->Play(0, 0, 0);
  auto out = Pull(220);
  EXPECT_EQ(out[2 * 10], 500);
  EXPECT_EQ(out[2 * 11], 550);  // half way between two frames
  // Output frame 198 is source frame 99, the last one; frame 200 would be source frame 100, past
  // the end.
  EXPECT_NE(out[2 * 198], 0);
  EXPECT_EQ(out[2 * 200], 0);

  sys::DWORD f = 0;
  // Twice the output rate takes two source frames per output frame: frame 10 reads 2000, and the
  // 100 frames are used up after 50. The first run ended by itself, so this one starts at 0 again.
  EXPECT_EQ(b->SetFrequency(88200), sys::DS_OK);
  b->GetFrequency(&f);
  EXPECT_EQ(f, 88200u);
  b->Play(0, 0, 0);
  out = Pull(60);
  EXPECT_EQ(out[2 * 10], 2000);
  EXPECT_NE(out[2 * 49], 0);
  EXPECT_EQ(out[2 * 50], 0);
  // Frequency 0 goes back to the rate of the buffer's format. The 99 below is refused as too low.
  EXPECT_EQ(b->SetFrequency(0), sys::DS_OK);
  b->GetFrequency(&f);
  EXPECT_EQ(f, 22050u);
  EXPECT_EQ(b->SetFrequency(99), sys::DSERR_INVALIDPARAM);
}

TEST_F(AudioTest, BuffersAreMixedAndClamped) {
  auto a = Buffer(Format(1, 44100, 16), Constant16(1, 100, 20000));
  auto b = Buffer(Format(1, 44100, 16), Constant16(1, 100, 20000));
  // 8-bit samples are unsigned around 128.
  auto c = Buffer(Format(1, 44100, 8), std::string(100, static_cast<char>(200)));
  a->Play(0, 0, 0);
  EXPECT_EQ(Pull(1)[0], 20000);
  b->Play(0, 0, 0);
  // Both sounds together would be 40000, which is held at the 16-bit maximum instead of wrapping
  // to a negative value.
  EXPECT_EQ(Pull(1)[0], 32767);
  a->Stop();
  b->Stop();
  c->Play(0, 0, 0);
  // 200 lies 72 above the middle, and scaling to 16 bits multiplies by 256, giving 18432. Index 1
  // is the right channel, so a mono sound reaches both sides.
  EXPECT_EQ(Pull(1)[1], 72 * 256);
}

TEST_F(AudioTest, LocksWrapAroundTheEnd) {
  auto b = Buffer(Format(1, 44100, 16), std::string(64, '\0'));
  void* p1;
  void* p2;
  sys::DWORD n1, n2;
  // 8 bytes from offset 60 of 64 split into 4 up to the end and 4 from the start. The pieces lie
  // in one block, so the first pointer is 60 bytes past the second.
  ASSERT_EQ(b->Lock(60, 8, &p1, &n1, &p2, &n2, 0), sys::DS_OK);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  EXPECT_EQ(static_cast<char*>(p1) - static_cast<char*>(p2), 60);
  // The flag overrides the offset and length, so a length of 0 still locks all 64 bytes in one
  // piece.
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, sys::DSBLOCK_ENTIREBUFFER), sys::DS_OK);
  EXPECT_EQ(n1, 64u);
  EXPECT_EQ(p2, nullptr);
  // The last valid offset is 63, and a lock may not be longer than the buffer.
  EXPECT_EQ(b->Lock(64, 1, &p1, &n1, &p2, &n2, 0), sys::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 65, &p1, &n1, &p2, &n2, 0), sys::DSERR_INVALIDPARAM);
}

TEST_F(AudioTest, UnplayableFormatsAreRefused) {
  struct Case {
    const char* what;
    sys::PCMWAVEFORMAT format;
    sys::DWORD bytes;
    sys::HRESULT result;
  } cases[] = {
      {"no channels", {1, 0, 44100, 0, 0, 16}, 64, sys::DSERR_BADFORMAT},
      {"three channels", Format(3, 44100, 16), 64, sys::DSERR_BADFORMAT},
      {"24 bits", Format(2, 44100, 24), 64, sys::DSERR_BADFORMAT},
      {"block align mismatch", {1, 2, 44100, 44100, 1, 16}, 64, sys::DSERR_BADFORMAT},
      {"rate below 100", Format(1, 50, 16), 64, sys::DSERR_BADFORMAT},
      {"not PCM", {2, 1, 44100, 88200, 2, 16}, 64, sys::DSERR_BADFORMAT},
      {"fewer than 4 bytes", Format(1, 44100, 8), 3, sys::DSERR_INVALIDPARAM},
  };
  // Format computes matching block and byte rates, so its rows fail for the named value alone; the
  // rows written out by hand carry values it would not produce. A failed creation must also leave
  // the pointer null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sys::DSBUFFERDESC desc;
    desc.dwFlags = DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = c.bytes;
    desc.lpwfxFormat = &c.format;
    std::unique_ptr<sys::SoundBuffer> b;
    EXPECT_EQ(device->CreateSoundBuffer(desc, &b), c.result);
    EXPECT_FALSE(b);
  }
}

TEST_F(AudioTest, ThePrimaryFormatNeedsThePriorityLevel) {
  sys::DSBUFFERDESC desc;
  desc.dwFlags = sys::DSBCAPS_PRIMARYBUFFER;
  std::unique_ptr<sys::SoundBuffer> primary;
  ASSERT_EQ(device->CreateSoundBuffer(desc, &primary), sys::DS_OK);
  const sys::PCMWAVEFORMAT format = Format(2, 44100, 16);
  // The same call is made twice with the same format, so only the cooperative level set in between
  // can change its result.
  EXPECT_EQ(primary->SetFormat(format), sys::DSERR_PRIOLEVELNEEDED);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, sys::DSSCL_PRIORITY), sys::DSERR_INVALIDPARAM);
  // No window stands behind this handle; for this call it is enough that it is not null.
  EXPECT_EQ(device->SetCooperativeLevel(reinterpret_cast<sys::HWND>(0x10), sys::DSSCL_PRIORITY), sys::DS_OK);
  EXPECT_EQ(primary->SetFormat(format), sys::DS_OK);
}

TEST_F(AudioTest, BuffersOutliveTheirDevice) {
  auto b = Buffer(Format(1, 44100, 16), Constant16(1, 100, 5));
  // The test drops the fixture's device early; resetting it again in TearDown does nothing. The
  // buffer must still accept calls without it.
  device.reset();
  EXPECT_EQ(b->Play(0, 0, 0), sys::DS_OK);
  EXPECT_EQ(b->SetVolume(-100), sys::DS_OK);
}

TEST(AudioThread, BuffersComeAndGoWhileTheCallbackMixes) {
  // SDL's audio thread pulls the mixer while this thread makes, plays,
  // changes and destroys buffers.
  std::unique_ptr<sys::SoundDevice> device;
  ASSERT_EQ(sys::DirectSoundCreate8(nullptr, &device), sys::DS_OK);
  const sys::PCMWAVEFORMAT format = Format(2, 22050, 16);
  sys::DSBUFFERDESC desc;
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
  desc.dwBufferBytes = 4096;
  desc.lpwfxFormat = &format;
  std::vector<std::unique_ptr<sys::SoundBuffer>> live;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // The sound data is never filled in or compared; the test is about the two threads sharing
  // buffers without a crash or a race.
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    std::unique_ptr<sys::SoundBuffer> b;
    ASSERT_EQ(device->CreateSoundBuffer(desc, &b), sys::DS_OK);
    // Pan runs from -10000 to 9900 and the frequency from 8000 to 57000, so the values change
    // while staying in range. Every third buffer loops and is still playing when it is destroyed.
    b->SetPan(i % 200 * 100 - 10000);
    b->SetFrequency(8000 + i % 50 * 1000);
    b->Play(0, 0, i % 3 ? 0 : sys::DSBPLAY_LOOPING);
    live.push_back(std::move(b));
    // Removes one as soon as there are 17, from a changing place, so old and new buffers both go
    // while others play.
    if (live.size() > 16) live.erase(live.begin() + i % 16);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  live.clear();
  device.reset();
}

TEST(AudioEnumeration, ListsTheDefaultThenTheDriversDevices) {
  struct Seen {
    std::vector<std::string> devices, modules;
  } seen;
  ASSERT_EQ(sys::DirectSoundEnumerate(
                [](const char* device, const char*, const char* module, void* context) {
                  // The callback has no captures, so the results travel through the context
                  // pointer. A null device name stands for the default device, and returning true
                  // asks for the next one.
                  auto* s = static_cast<Seen*>(context);
                  s->devices.push_back(device ? device : "(default)");
                  s->modules.push_back(module);
                  return true;
                },
                &seen),
            sys::DS_OK);
  // Stops here if the list is too short, as the checks below read entry 1.
  ASSERT_GE(seen.devices.size(), 2u);
  EXPECT_EQ(seen.devices[0], "(default)");
  EXPECT_EQ(seen.modules[1], "dummy");
  std::unique_ptr<sys::SoundDevice> device;
  sys::SetAudioManualPull(true);
  EXPECT_EQ(sys::DirectSoundCreate8(seen.devices[1].c_str(), &device), sys::DS_OK);
  EXPECT_EQ(device->driver_name(), "dummy");
  EXPECT_EQ(sys::DirectSoundCreate8("no such device", &device), sys::DSERR_NODRIVER);
  sys::SetAudioManualPull(false);
}

}  // namespace
