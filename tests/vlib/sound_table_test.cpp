/*
 * Checks how sounds are looked up, cached, scaled and played: by file name through play and
 * get_buffer, and by number through play_voice_key and play_voice, which take their file names
 * from a voice table. The fixture builds a program folder of short WAV files for each test and
 * opens a device whose output moves when a test pulls it. Levels, speaker hook, random engine,
 * table and cache are global, so SetUp puts them into a known state first. File lengths differ on
 * purpose: the decoded byte count tells which file was read.
 */
#include "vlib/sound_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/volume_requests.h"
#include "sys/timer.h"
#include "tests/platform/folders.h"
#include "tests/support/log_capture.h"

namespace varune::sound {
namespace VARUNE_TEST_NS {

const sys::HWND kWindow = reinterpret_cast<sys::HWND>(0x5100);

// A mono 16-bit WAV file of frames samples of one value.
std::string Wav(std::uint32_t frames, std::int16_t value) {
  std::string s = "RIFF";
  // Writes the low byte first, the order WAV files use: put(44100, 4) gives 44 AC 00 00.
  auto put = [&s](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the data
  // header and 2 per sample, so 100 samples give 236.
  put(36 + 2 * frames, 4);
  s += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(44100, 4);
  // Bytes per second: 44100 samples of 2 bytes. The duration check below divides by the same
  // number.
  put(88200, 4);
  put(2, 2);
  put(16, 2);
  s += "data";
  put(2 * frames, 4);
  for (std::uint32_t i = 0; i < frames; ++i) put(static_cast<std::uint16_t>(value), 2);
  return s;
}

// The story scenes' per-speaker volume, as a recording fake.
struct Speakers {
  // A name without an entry gets 100, which is full volume. The lookup is by exact case, so a test
  // has to store the spelling that the caller asks with: "SE001" in one test, "vb" in another.
  static std::int32_t volume(const char* name, std::uint8_t flag) {
    calls.emplace_back(name, flag);
    const auto it = volumes.find(name);
    return it == volumes.end() ? 100 : it->second;
  }
  static inline std::vector<std::pair<std::string, int>> calls;
  static inline std::map<std::string, std::int32_t> volumes;
};

// A program folder with the voice table fixture and sound files, a sound
// device pulled by hand, full channels.
class SoundTable : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    std::filesystem::create_directories(program() / "data");
    std::filesystem::copy_file(testsupport::source_path("data/voice/btVoice.dat"), program() / "data/btVoice.dat");
    // Only these names have voice files at the start. A table row that names another one, such as
    // "zz", finds no file unless the test writes it.
    for (const char* name : {"va0", "va1", "va2", "vb", "vc", "vd", "ve", "vf", "abcdefghijkl", "mnopqrstuvwx"})
      write("voice", name, 100, 1000);
    write("sound", "se_x", 100, 1000);
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(kWindow), sys::S_OK);
    EffectChannelLevel = 10000;
    VoiceChannelLevel = 10000;
    Speakers::calls.clear();
    Speakers::volumes.clear();
    set_speaker_voice_volume(Speakers::volume);
    // A fixed seed makes the random choices repeatable. It must not be zero, because a xorshift
    // state of zero stays zero.
    random_engine().x = 0x12345678u;
    // Table and cache outlive a test. No test loads the table itself, so after this the first
    // lookup has to read it from the new folder.
    voice_table().unload();
    clear_cache();
  }
  // Cache and table are emptied before the device goes. VoiceBoostSetting is put back here because
  // SetUp does not set it, while the channel levels are set anew for each test.
  void TearDown() override {
    clear_cache();
    voice_table().unload();
    set_speaker_voice_volume(nullptr);
    DirectSound::Shutdown();
    sys::SetTimerTestClock(false);
    sys::SetAudioManualPull(false);
    VoiceBoostSetting = 0;
  }

  std::filesystem::path program() const { return root.path() / "program"; }
  void write(const std::string& folder, const std::string& name, std::uint32_t frames, std::int16_t value) {
    std::filesystem::create_directories(program() / folder);
    std::ofstream(program() / folder / (name + ".wav"), std::ios::binary) << Wav(frames, value);
  }
  static DirectSound* device() { return DirectSound::Instance(); }
  // Ends only because each release takes the front entry off the device's list. Tests with
  // thousands of plays need it, since nothing pulls the device there and the buffers would pile
  // up.
  static void release_all() {
    while (!device()->buffers.empty()) sound_buffer_release(device()->buffers.front());
  }
  // A null buffer becomes a name of its own, so failed plays show up in the counts instead of
  // crashing the test.
  static std::string name_of(const buffer_ptr& b) { return b ? b->name.str() : "(none)"; }
};

// Both folders hold a file of the same name, 300 samples for the voice and 200 for the effect, so
// 600 bytes can only come from the voice folder. A speaker volume of 50 becomes the factor 0.5.
TEST_F(SoundTable, StarNamesAreVoiceFilesScaledByTheSpeakerVolume) {
  write("voice", "se001", 300, 1000);
  write("sound", "se001", 200, 1000);
  Speakers::volumes["SE001"] = 50;
  dssound_list_t list;
  const buffer_ptr voice = play("*se001", 1.0f, 0.0f, &list);
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->category, kCategoryVoice);
  EXPECT_EQ(voice->byte_count, 600u) << "from the voice folder";
  EXPECT_EQ(voice->name.str(), "SE001");
  EXPECT_DOUBLE_EQ(voice->duration, 600.0 / 88200.0);
  EXPECT_FLOAT_EQ(voice->play_factor, 0.5f);
  ASSERT_EQ(Speakers::calls.size(), 1u);
  EXPECT_EQ(Speakers::calls[0], (std::pair<std::string, int>{"SE001", 0}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->current_volume, LinearToVolume(0.5));

  // The cache key is the name alone: the plain name finds the voice.
  EXPECT_EQ(play("se001", 1.0f, 0.0f, &list), voice);
  EXPECT_EQ(cache_size(), 1u);

  // Changed settings: the next play computes the factor again.
  Speakers::volumes["SE001"] = 25;
  play("se001", 1.0f, 0.0f, &list);
  // The factor is kept with the buffer, so the new speaker volume of 25 has no effect until
  // reset_play_factors marks the factor as unknown with NaN.
  EXPECT_FLOAT_EQ(voice->play_factor, 0.5f) << "cached";
  reset_play_factors();
  EXPECT_TRUE(std::isnan(voice->play_factor));
  play("se001", 1.0f, 0.0f, &list);
  EXPECT_FLOAT_EQ(voice->play_factor, 0.25f);
}

// One buffer cannot play louder than full volume, so a factor above 1 is halved over two buffers:
// 1.5 gives twice 0.75. The channel level adds its distance from 10000: at level 9000 the factor
// 2.0 gives two copies of -1000 each.
TEST_F(SoundTable, FactorsAboveOneSplitIntoTwoCopies) {
  write("sound", "se002", 100, 1000);
  struct Case {
    float factor;
    std::int32_t level;
    std::vector<std::int32_t> volumes;
  };
  for (const Case& c : {Case{1.5f, 10000, {LinearToVolume(0.75), LinearToVolume(0.75)}},
                        Case{1.0f, 9000, {-1000}},
                        Case{2.0f, 9000, {-1000, -1000}},
                        Case{0.5f, 10000, {LinearToVolume(0.5)}}}) {
    SCOPED_TRACE(c.factor);
    EffectChannelLevel = c.level;
    dssound_list_t list;
    ASSERT_TRUE(play("se002", c.factor, 0.0f, &list));
    std::vector<std::int32_t> volumes;
    for (DSSound* s : list) volumes.push_back(s->current_volume);
    EXPECT_EQ(volumes, c.volumes);
    release_all();
  }
  // The expected lists above use LinearToVolume themselves and would follow any change to it; this
  // pins one real value.
  EXPECT_EQ(LinearToVolume(0.75), -414);
}

TEST_F(SoundTable, PanAndPlayAndForget) {
  write("sound", "se003", 100, 1000);
  struct Case {
    float pan;
    sys::LONG value;
  };
  // Pans beyond the range are clamped, so -1.5 gives -10000. The scale is not linear: half way is
  // 999, not 5000.
  for (const Case c : {Case{-1.5f, -10000}, Case{-0.5f, -999}, Case{0.5f, 999}, Case{1.0f, 10000}}) {
    dssound_list_t list;
    ASSERT_TRUE(play("se003", 1.0f, c.pan, &list));
    ASSERT_EQ(list.size(), 1u);
    sys::LONG pan = 0;
    EXPECT_EQ(list[0]->buffer->GetPan(&pan), sys::S_OK);
    EXPECT_EQ(pan, c.value) << c.pan;
    EXPECT_EQ(list[0]->creation_flags, sys::DSBCAPS_CTRLVOLUME | sys::DSBCAPS_CTRLPAN);
    release_all();
  }
  // Without a list the buffer goes once it has played.
  ASSERT_TRUE(play("se003", 1.0f));
  ASSERT_EQ(device()->buffers.size(), 1u);
  // Two 16-bit values per pulled frame, left and right. 200 frames run past the 100 of the file,
  // and the timer step after the pull lets the clean-up happen before the check.
  std::vector<std::int16_t> out(2 * 200);
  device()->sound->Pull(out.data(), 200);
  sys::AdvanceTimers(1000);
  EXPECT_TRUE(device()->buffers.empty());
}

// An empty cache after each refusal shows that the volume is checked before the file is decoded.
// Null and empty names are refused as well.
TEST_F(SoundTable, SilencedChannelsPlayNothingAndLeaveTheCacheAlone) {
  write("sound", "se004", 100, 1000);
  EffectChannelLevel = 0;
  EXPECT_FALSE(play("se004", 1.0f));
  EXPECT_EQ(cache_size(), 0u);
  EffectChannelLevel = 10000;
  EXPECT_FALSE(play("se004", 0.0f));
  EXPECT_FALSE(play("", 1.0f));
  EXPECT_FALSE(play(nullptr, 1.0f));
  EXPECT_EQ(cache_size(), 0u);

  // A request that lowers the sounds to nothing silences them too.
  VolumeRequestHandle quiet = AddVolumeRequest(0.0, false, true);
  EXPECT_FALSE(play("se004", 1.0f));
  EXPECT_EQ(cache_size(), 0u);
  ReleaseVolumeRequest(quiet);
  EXPECT_TRUE(play("se004", 1.0f));
  // Played without a list but not pulled yet, so the buffer is still on the device.
  EXPECT_TRUE(device()->buffers.size() == 1u);

  // Without a device: decoded, but nothing plays.
  DirectSound::Shutdown();
  // TearDown calls Shutdown once more after this, so a second Shutdown has to be harmless.
  EXPECT_FALSE(play("se004", 1.0f));
}

// The cache holds 128 sounds. The repeated requests leave the order s001, s002 up to s127, s000
// from oldest to newest, so s128 pushes out s001, and reloading s001 pushes out s002. "S000" and
// "s000" share one entry, as names ignore case.
TEST_F(SoundTable, TheLeastRecentlyRequestedSoundIsEvicted) {
  auto name = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "s%03d", i);
    return std::string(text);
  };
  for (int i = 0; i <= 128; ++i) write("sound", name(i), 10, 100);
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(get_buffer(kCategoryEffect, name(i).c_str(), 0));
  EXPECT_EQ(cache_size(), 128u);
  get_buffer(kCategoryEffect, "S000", 0);  // requested again: now the newest
  const buffer_ptr held = get_buffer(kCategoryEffect, "s001", 0);
  get_buffer(kCategoryEffect, "s001", 0);
  for (int i = 2; i < 128; ++i) get_buffer(kCategoryEffect, name(i).c_str(), 0);
  get_buffer(kCategoryEffect, "s000", 0);

  ASSERT_TRUE(get_buffer(kCategoryEffect, name(128).c_str(), 0));
  EXPECT_EQ(cache_size(), 128u);
  EXPECT_FALSE(cache_contains("s001"));
  EXPECT_TRUE(cache_contains("s000"));
  EXPECT_TRUE(cache_contains("s128"));
  EXPECT_EQ(held->byte_count, 20u) << "a holder keeps its buffer";

  // Requested again, it is decoded again.
  write("sound", "s001", 30, 100);
  const buffer_ptr again = get_buffer(kCategoryEffect, "s001", 0);
  ASSERT_TRUE(again);
  EXPECT_NE(again, held);
  // The file was rewritten with 30 samples, so 60 bytes prove a fresh decode, while the held
  // buffer still has its 20.
  EXPECT_EQ(again->byte_count, 60u);
  EXPECT_FALSE(cache_contains("s002")) << "the next oldest made room";
}

// The failed lookup switches logging off and must switch it on again. The failure is not
// remembered: once the file exists, the same name is found.
TEST_F(SoundTable, AMissingFileLeavesNoLogLineAndNoEntry) {
  testsupport::LogCapture log;
  EXPECT_FALSE(get_buffer(kCategoryEffect, "nothere", 0));
  EXPECT_FALSE(play("*nothere", 1.0f));
  EXPECT_EQ(log.utf8(), "");
  EXPECT_EQ(LogEnabled, 1) << "logging is back on";
  EXPECT_EQ(cache_size(), 0u);
  EXPECT_FALSE(cache_contains("nothere"));

  write("sound", "nothere", 10, 100);
  EXPECT_TRUE(get_buffer(kCategoryEffect, "nothere", 0));
  EXPECT_EQ(cache_size(), 1u);
}

TEST_F(SoundTable, VoiceBoostDecodesVoicesLouder) {
  write("voice", "boost", 10, 1000);
  write("sound", "boost2", 10, 1000);
  // Set before the first request, because the boost goes into the decoded samples. It doubles the
  // voice sample 1000 to 2000 and leaves the effect as it is.
  VoiceBoostSetting = 1;
  const buffer_ptr voice = get_buffer(kCategoryVoice, "boost", 0);
  const buffer_ptr effect = get_buffer(kCategoryEffect, "boost2", 0);
  ASSERT_TRUE(voice && effect);
  EXPECT_EQ(static_cast<const std::int16_t*>(voice->data)[0], 2000);
  EXPECT_EQ(static_cast<const std::int16_t*>(effect->data)[0], 1000);
}

// The shares are those of taking the last variant two times in three, then the middle one two
// times in three of what is left: 1/3 x 2/3 = 2/9, which leaves 1/9. Of 9000 plays that is about
// 6000, 2000 and 1000.
TEST_F(SoundTable, VariantsAreChosenTwoThirdsTwoNinthsOneNinth) {
  std::map<std::string, int> counts;
  std::vector<std::string> first_run;
  const int plays = 9000;
  for (int i = 0; i < plays; ++i) {
    const std::string played = name_of(play_voice_key(1, 0, 1, 1.0f));
    ++counts[played];
    if (i < 50) first_run.push_back(played);
    if (device()->buffers.size() > 500) release_all();
  }
  EXPECT_NEAR(counts["VA2"] / double(plays), 2.0 / 3.0, 0.02);
  EXPECT_NEAR(counts["VA1"] / double(plays), 2.0 / 9.0, 0.02);
  EXPECT_NEAR(counts["VA0"] / double(plays), 1.0 / 9.0, 0.02);

  // The same seed gives the same choices.
  random_engine().x = 0x12345678u;
  // The cache is warm by now and was not in the first run, so equal names show that the choice
  // depends on the engine alone.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(name_of(play_voice_key(1, 0, 1, 1.0f)), first_run[i]) << i;
}

// 2^32 leaves a remainder of 1 when divided by 3, so a bare modulo would favour 0; rejection
// redraws such values. A bound of 1 must not advance the engine, or later choices would shift.
TEST_F(SoundTable, UniformDrawsByRejection) {
  xorshift32_t engine{7};
  std::vector<int> counts(3);
  for (int i = 0; i < 30000; ++i) ++counts[draw_below(engine, 3)];
  for (int c : counts) EXPECT_NEAR(c, 10000, 400);
  const std::uint32_t before = engine.x;
  EXPECT_EQ(draw_below(engine, 1), 0u);
  EXPECT_EQ(engine.x, before) << "no draw for one choice";
}

// Smaller priorities are tried first: class 2 with 1, then class -3 with 3, then class 1 with 5.
// Class -3 is looked up as the byte 253. The order of the candidates in the list does not matter.
TEST_F(SoundTable, CandidatesAreTriedByClassPriority) {
  EXPECT_EQ(class_priority(1), 5);
  EXPECT_EQ(class_priority(2), 1);
  EXPECT_EQ(class_priority(253), 3);
  EXPECT_EQ(class_priority(3), 0) << "a class without a priority row";
  EXPECT_EQ(class_priority(254), 0) << "beyond the largest class";

  const std::vector<voice_t> all = {{2, 0, 1}, {2, 0, -3}, {2, 0, 2}};
  for (int i = 0; i < 20; ++i) {
    const voice_result_t r = play_voice(all, 1.0f);
    EXPECT_EQ(name_of(r.buffer), "VB");
    EXPECT_EQ(r.klass, 2);
  }

  // The first choice cannot play (no file): the next priority, class -3,
  // with its row's speaker flag.
  Speakers::calls.clear();
  const voice_result_t r = play_voice({{2, 0, 1}, {2, 0, -3}, {3, 0, 2}, {40, 0, 2}}, 1.0f);
  EXPECT_EQ(name_of(r.buffer), "VC");
  EXPECT_EQ(r.number, 2);
  EXPECT_EQ(r.sub, 0);
  EXPECT_EQ(r.klass, -3);
  // Stops the test here if nothing was asked, as back() on an empty vector is undefined.
  ASSERT_FALSE(Speakers::calls.empty());
  EXPECT_EQ(Speakers::calls.back(), (std::pair<std::string, int>{"VC", 1}));

  // Equal priorities: the shuffle decides.
  std::map<std::string, int> counts;
  for (int i = 0; i < 2000; ++i) {
    ++counts[name_of(play_voice({{5, 0, 4}, {5, 0, 5}}, 1.0f).buffer)];
    if (device()->buffers.size() > 500) release_all();
  }
  EXPECT_NEAR(counts["VE"], 1000, 120);
  EXPECT_NEAR(counts["VF"], 1000, 120);
}

// Covers the ways a request can come to nothing: no file, no candidates, no matching row, zero
// volume, a silent channel and a speaker switched off.
TEST_F(SoundTable, VoiceRequestsThatPlayNothing) {
  // One candidate carries its own numbers even when nothing plays.
  const voice_result_t one = play_voice({{40, 3, 2}}, 1.0f);
  EXPECT_FALSE(one.buffer);
  EXPECT_EQ(one.number, 40);
  EXPECT_EQ(one.sub, 3);
  EXPECT_EQ(one.klass, 2);
  EXPECT_FALSE(play_voice({}, 1.0f).buffer);
  EXPECT_FALSE(play_voice({{40, 0, 2}, {41, 0, 2}}, 1.0f).buffer);
  EXPECT_FALSE(play_voice_key(0, 0, 1, 1.0f)) << "number 0 rows only hold priorities";
  EXPECT_FALSE(play_voice_key(2, 0, 0, 1.0f));
  EXPECT_FALSE(play_voice_key(2, 0, 2, 0.0f));
  VoiceChannelLevel = 0;
  EXPECT_FALSE(play_voice_key(2, 0, 2, 1.0f));
  EXPECT_FALSE(play_voice({{2, 0, 1}, {2, 0, 2}}, 1.0f).buffer);
  VoiceChannelLevel = 10000;

  // A speaker switched off: the voice row cannot play, an effect row can.
  Speakers::volumes["vb"] = 0;
  Speakers::volumes["se_x"] = 0;
  EXPECT_FALSE(voice_playable(*find_voice_row(voice_t{2, 0, 2}.key()), 1.0f));
  EXPECT_FALSE(play_voice_key(2, 0, 2, 1.0f));
  const voiceinf_t* effect = find_voice_row(voice_t{6, 1, 1}.key());
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(voice_playable(*effect, 1.0f));
  const buffer_ptr played = play_voice_key(6, 1, 1, 1.0f);
  ASSERT_TRUE(played);
  // The star has the opposite sense in a table row: there it marks an effect, while play("*name")
  // asks for a voice.
  EXPECT_EQ(played->category, kCategoryEffect) << "\"*se_x\" comes from the sound folder";
}

// A name of twelve letters leaves no room for a terminating zero, so variant has to stop at the
// field's length or it would run on into the bytes behind it.
TEST_F(SoundTable, NamesFillingTheirTwelveBytesStayInTheirField) {
  const voiceinf_t* row = find_voice_row(voice_t{7, 0, 1}.key());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->variant(0), "abcdefghijkl");
  EXPECT_EQ(row->variant(1), "zz");
  const voiceinf_t* last = find_voice_row(voice_t{9, 0, -3}.key());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last, &voice_table().rows().back());
  EXPECT_EQ(last->variant(2), "mnopqrstuvwx");
  EXPECT_EQ(last->variant(1), "");

  // The second variant "zz" has no file, so each play has to end at the first one.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(name_of(play_voice_key(7, 0, 1, 1.0f)), "ABCDEFGHIJKL");
  std::map<std::string, int> counts;
  for (int i = 0; i < 90; ++i) ++counts[name_of(play_voice_key(9, 0, -3, 1.0f))];
  // A two-thirds share would be about 60 of 90 plays; the bounds of 40 and 10 leave room for the
  // random spread.
  EXPECT_GT(counts["MNOPQRSTUVWX"], 40);
  EXPECT_GT(counts["VC"], 10);
}

// A factor of 1.0 leaves the levels alone. Otherwise they are replaced, not scaled: with 0.5 the
// effect conversion gets 50 and returns 500, the voice conversion gets 0.5 and also returns 500.
// The returned pair is what a caller needs to restore the old levels.
TEST_F(SoundTable, OverrideChannelsSavesAndReplacesTheLevels) {
  EffectChannelLevel = 7000;
  VoiceChannelLevel = 6000;
  auto saved = override_channels(1.0);
  EXPECT_EQ(saved, (std::pair<std::int32_t, std::int32_t>{7000, 6000}));
  EXPECT_EQ(EffectChannelLevel, 7000);

  SetChannelLevelConversions([](double f) { return static_cast<std::int32_t>(f * 10); },
                             [](double f) { return static_cast<std::int32_t>(f * 1000); });
  saved = override_channels(0.5);
  EXPECT_EQ(saved, (std::pair<std::int32_t, std::int32_t>{7000, 6000}));
  EXPECT_EQ(EffectChannelLevel, 500) << "the effect conversion gets factor x 100";
  EXPECT_EQ(VoiceChannelLevel, 500);
  // The conversions are global and would otherwise stay set for later tests.
  SetChannelLevelConversions(nullptr, nullptr);

  saved = override_channels(0.0);
  EXPECT_EQ(saved, (std::pair<std::int32_t, std::int32_t>{500, 500}));
  EXPECT_EQ(EffectChannelLevel, 0);
  EXPECT_EQ(VoiceChannelLevel, 0);
}

// Results stay within -10000 and 0: -12000 is raised to the floor and 100 lowered to the top. Half
// the scale costs 999, so -1000 becomes -1999, and a scale of 0 gives the floor.
TEST(SoundTableMath, Attenuate) {
  struct Case {
    std::int32_t volume;
    double scale;
    std::int32_t result;
  };
  for (const Case c : {Case{-10000, 0.5, -10000}, Case{-12000, 1.0, -10000}, Case{0, 0.5, -999}, Case{100, 1.0, 0},
                       Case{-1000, 1.0, -1000}, Case{-1000, 0.5, -1999}, Case{-1000, 0.0, -10000}}) {
    EXPECT_EQ(attenuate(c.volume, c.scale), c.result) << c.volume << " x " << c.scale;
  }
}

// The number fills the low 16 bits, sub the next 8 and the class the top 8. Each part is cut to
// its width first, or a negative number or a sub of 0x1FF would spill into its neighbours.
TEST(SoundTableMath, VoiceKeys) {
  EXPECT_EQ((voice_t{2, 0, -3}.key()), 0xFD000002u);
  EXPECT_EQ((voice_t{-1, 1, 1}.key()), 0x0101FFFFu);
  EXPECT_EQ((voice_t{0x12345, 0x1FF, 0x102}.key()), 0x02FF2345u);
}

}  // namespace
}  // namespace varune::sound
