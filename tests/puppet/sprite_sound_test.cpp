// Sprite sounds on the dummy audio driver's mixer: slots, volume, catch-up
// and release.
#include <gtest/gtest.h>

#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/volume_requests.h"
#include "sys/audio.h"
#include "sys/headless.h"
#include "sys/timer.h"
#include "tests/puppet/sprite_fixture.h"

namespace VARUNE_TEST_NS {

using spritetest::SpriteHolder;

// Recorded textures; sounds through the real loader.
struct RealSounds : spritetest::RecordingResources {
  // Steps over the recorder, which would return null and so have every sound item dropped.
  DSSound* LoadSound(const std::string& name) override { return SpriteResources::LoadSound(name); }
};

// A mono 16-bit PCM WAV file of n samples.
std::string Wave(int samples) {
  // Copies the number's bytes as they lie in memory, which gives the little-endian order of WAV
  // files on a little-endian machine.
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string data(static_cast<std::size_t>(samples) * 2, '\x10');
  // The RIFF size is the data plus 36 bytes of headers: 500 samples give 1000 and 1036. The byte
  // rate 44100 is 22050 samples of 2 bytes.
  return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
         u32(22050) + u32(44100) + u16(2) + u16(16) + "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
}

// Starts the sound system on top of the sprite fixture. The mixer is pulled by hand and the timer
// runs on a test clock, so a sound does not run out between starting and being checked.
class SpriteSoundTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    spritetest::SpriteTest::SetUp();
    sys::PrepareHeadlessEnvironment();
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x5000)), sys::S_OK);
    // Replaces the recorder that the base SetUp installed, so textures are counted in sounds, not
    // in resources.
    SetSpriteResources(&sounds);
    dir.write("sound/step.wav", Wave(2000));
    dir.write("sound/ping.wav", Wave(500));
    savedLevel = EffectChannelLevel;
  }
  void TearDown() override {
    // The level is program-wide and would carry over into later tests.
    EffectChannelLevel = savedLevel;
    DirectSound::Shutdown();
    sys::SetTimerTestClock(false);
    sys::SetAudioManualPull(false);
    spritetest::SpriteTest::TearDown();
  }
  static bool Playing(DSSound* s) {
    sys::DWORD status = 0;
    s->buffer->GetStatus(&status);
    return (status & sys::DSBSTATUS_PLAYING) != 0;
  }
  RealSounds sounds;
  std::int32_t savedLevel = 0;
};

TEST_F(SpriteSoundTest, SoundItemsTakeSlotsAndPlayAtTheEffectVolume) {
  Write("s", "version SPA4\ntexture t.png 0\nanim a p1(step)2(ping)(none)3\n");
  SpriteHolder s(ISprite::Create("s", 1));
  ASSERT_NE(s.get(), nullptr);
  // The first two files exist and get slots 0 and 1, written after 0xff04. There is no file for
  // "none", so that item is dropped without using a slot.
  EXPECT_EQ(spritetest::Codes(s->data, 0),
            (std::vector<std::uint16_t>{0xfffd, 1, 0xff04, 0, 2, 0xff04, 1, 3, 0xff01, 0xffff}));
  EXPECT_EQ(s->data->soundCount, 2);
  EXPECT_EQ(s->soundCount, 2);
  DSSound* step = s->data->sounds[0];
  ASSERT_NE(step, nullptr);
  EffectChannelLevel = 8000;
  ASSERT_TRUE(s->SetAnimationByName("a", 0x8, 0));
  // The start shows frame 1 only; the sound item behind it has not been reached.
  EXPECT_FALSE(Playing(step));
  s->Advance(0.021);  // frame 2, after the sound item
  EXPECT_EQ(s->currentFrame, 2);
  EXPECT_TRUE(Playing(step));
  // Moves the level from a scale up to 10000 to DirectSound's, where 0 is full volume. If the
  // master volume left 8000 unchanged, the result would be -2000.
  EXPECT_EQ(step->current_volume, ApplyMasterVolume(8000) - 10000);
  // Above DirectSound's highest volume of 0, so a GetVolume that wrote nothing would be noticed.
  sys::LONG applied = 1;
  step->buffer->GetVolume(&applied);
  EXPECT_EQ(applied, std::min({step->current_volume, step->applied_ceiling,
                               DirectSound::Instance()->master_maximum}));
}

TEST_F(SpriteSoundTest, CatchUpSkipsSoundsAndReleaseFreesBuffers) {
  Write("c", "version SPA4\ntexture t.png 0\nanim a p1(step)2 p3\n");
  ISprite* a = ISprite::Create("c", 1);
  ISprite* b = ISprite::Create("C", 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->data, b->data);
  DSSound* step = a->data->sounds[0];
  ASSERT_NE(step, nullptr);
  ASSERT_TRUE(a->SetAnimationByName("a", 0x8, 0));
  // A mark that playing the sound would overwrite with the effect volume. It shows that the item
  // was skipped, not played and stopped again.
  step->current_volume = 123;
  a->Advance(0.5);  // both lists consumed in the catch-up
  EXPECT_EQ(a->currentFrame, 3);
  EXPECT_FALSE(Playing(step));
  EXPECT_EQ(step->current_volume, 123);
  const std::size_t buffers = DirectSound::Instance()->buffers.size();
  delete a;
  // The sprites share their data, so the buffer stays until the second one is deleted.
  EXPECT_EQ(DirectSound::Instance()->buffers.size(), buffers);
  delete b;
  EXPECT_EQ(DirectSound::Instance()->buffers.size(), buffers - 1);
  EXPECT_EQ(resources.made, 0);  // this fixture's textures are the RealSounds ones
  EXPECT_EQ(sounds.made, 1);
}

}  // namespace VARUNE_TEST_NS
