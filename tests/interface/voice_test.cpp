/*
 * Sends voice requests through a battle stage and checks which lines are heard, in what order and
 * at what clock time. A request either plays at once or waits in a queue of its speaker, which is
 * worked off as the stage steps and the speaker's gate time is reached. One fixture puts an
 * observer in place of real playback and records each line with its time; the other lets the sound
 * layer play and looks at the gates and queues themselves. The gates are program-wide, so both
 * fixtures clear them before and after a test.
 */
#include "interface/core/voice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interface/core/implement.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "sys/timer.h"
#include "tests/interface/support/battle_stage.h"
#include "tests/platform/folders.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/support/temp_dir.h"
#include "vlib/sound_table.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using varune::sound::voice_t;

constexpr double kFrame = 1.0 / 60.0;

// The voice sink: what played, and when (the stage's clock).
class VoiceScheduler : public ::testing::Test {
 protected:
  // For a voice line the text is "voice number/klass", for a plain sound it is the bare name, so
  // one list shows the order of both.
  struct played_t {
    std::string what;
    double at;
  };
  void SetUp() override {
    vi::voice_gates().clear();
    // The observer's functions hold this, so TearDown has to take them out before the fixture goes
    // away.
    varune::sound::set_play_observer(
        {[this](const char* name, float) {
           played.push_back({name, stage.clock});
           return true;
         },
         [this](const voice_t& v, float) {
           played.push_back({"voice " + std::to_string(v.number) + "/" + std::to_string(v.klass), stage.clock});
           return true;
         }});
  }
  void TearDown() override {
    varune::sound::set_play_observer({});
    vi::voice_gates().clear();
  }
  void speak(int speaker, int kind, const vi::reply_table_t& replies = {}) {
    vi::speak(*stage.scene, voice_t{speaker, 0, kind}, replies);
  }
  // Steps until `count` lines have played (at most 2 s).
  void play_until(std::size_t count) {
    // If the lines do not come, the loop just ends after 120 steps without failing, so callers
    // check the size of the list themselves.
    for (int i = 0; i < 120 && played.size() < count; ++i) stage.step(kFrame);
  }

  testsupport::battle_stage_t stage;
  std::vector<played_t> played;
};

TEST_F(VoiceScheduler, TwoGatedLinesOfOneSpeakerPlayAQuarterSecondApart) {
  speak(10, 2);
  speak(10, 2);
  ASSERT_EQ(played.size(), 1u);
  play_until(2);
  ASSERT_EQ(played.size(), 2u);
  // A queued line can only play on a step, so the gap may pass the quarter second, but by less
  // than one frame.
  const double gap = played[1].at - played[0].at;
  EXPECT_GE(gap, 0.25);
  EXPECT_LT(gap, 0.25 + kFrame);
}

TEST_F(VoiceScheduler, ImmediateKindsIgnoreTheGateAndMoveIt) {
  speak(11, 2);
  // Moves the clock without a step: 0.1 s is short of the 0.25 s gate, and no queue gets worked
  // off in between.
  stage.clock += 0.1;
  speak(11, 1);
  ASSERT_EQ(played.size(), 2u) << "played at once with the gate closed";
  // The gate now counts from the immediate line: first closed until t + 0.25, it moves to t + 0.1
  // + 0.25 = t + 0.35.
  EXPECT_DOUBLE_EQ(vi::voice_gates()[11], stage.clock + 0.25);
  EXPECT_NE(vi::current_speak(), nullptr) << "made by the gated line, not stepped yet";
  stage.step(kFrame);
  // A gate further ahead is kept.
  vi::voice_gates()[12] = stage.clock + 5.0;
  // This line would set the gate to 0.25 s from now, but 5 s ahead is later, so a gate never moves
  // back.
  speak(12, 3);
  EXPECT_DOUBLE_EQ(vi::voice_gates()[12], stage.clock + 5.0);
}

TEST_F(VoiceScheduler, AGatedLineBehindAQueuedOneWaitsWithTheGateOpen) {
  speak(13, 2);
  speak(13, 16);
  stage.clock += 1.0;  // the gate is open, the queue is not empty
  speak(13, -1);
  // An open gate alone does not let a line through: playing -1 now would overtake the 16 that was
  // asked for earlier.
  EXPECT_EQ(played.size(), 1u);
  stage.step(kFrame);
  EXPECT_EQ(played.size(), 2u) << "the queued line";
  EXPECT_EQ(played[1].what, "voice 13/16");
  play_until(3);
  EXPECT_EQ(played[2].what, "voice 13/-1");
}

TEST_F(VoiceScheduler, Kind33IsHeardWithSc025) {
  // One request gives two entries without a step, the voice first and the sound at the same clock
  // time.
  speak(14, 33);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].what, "voice 14/33");
  EXPECT_EQ(played[1].what, "sc025");
  EXPECT_EQ(played[1].at, played[0].at);
}

TEST_F(VoiceScheduler, AReplyToAGatedKindFollowsAQuarterSecondLater) {
  // The table maps the kind just spoken to its answer: after a line of kind 2, speaker 16 says
  // kind 17. Only the first line is heard at once.
  speak(15, 2, {{2, {16, 17}}});
  ASSERT_EQ(played.size(), 1u);
  play_until(2);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[1].what, "voice 16/17");
  EXPECT_GE(played[1].at - played[0].at, 0.25);
  EXPECT_LT(played[1].at - played[0].at, 0.25 + kFrame);
}

TEST_F(VoiceScheduler, TheSchedulerEndsWithTheStepThatPlayedItsLastLine) {
  speak(17, 5);
  EXPECT_EQ(vi::current_speak(), nullptr) << "immediate kinds never make one";
  speak(0, 2);
  speak(17, 0);
  EXPECT_EQ(vi::current_speak(), nullptr) << "speaker 0 and kind 0 are ignored";
  speak(18, 2);
  ASSERT_NE(vi::current_speak(), nullptr);
  // The gated line made a scheduler although nothing was left to wait for; the next step finds it
  // with no work and drops it.
  stage.step(kFrame);
  EXPECT_EQ(vi::current_speak(), nullptr) << "a line that played at once: gone on the first step";
  // Only one frame has passed since this speaker's last line, so the gate is still closed and the
  // line is queued.
  speak(18, 2);
  ASSERT_NE(vi::current_speak(), nullptr);
  std::size_t before = played.size();
  while (played.size() == before) {
    stage.step(kFrame);
    if (played.size() == before) {
      // The scheduler must live as long as its line waits. Should it vanish without playing, this
      // leaves the test instead of looping for ever.
      ASSERT_NE(vi::current_speak(), nullptr);
    }
  }
  EXPECT_EQ(vi::current_speak(), nullptr) << "gone after the step that played the last queued line";
}

TEST_F(VoiceScheduler, SpeakAnyPlaysOneImmediateAndQueuesGatedGroupsPerSpeaker) {
  // Four lines are offered but three are heard: the two of speaker 20 form one group, and a group
  // gives one line at a time.
  vi::speak_any(*stage.scene, {voice_t{20, 0, 2}, voice_t{21, 0, 3}, voice_t{20, 1, 2}, voice_t{22, 0, 16}}, {});
  // One immediate, then the first of speaker 20's group and speaker 22's.
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[0].what, "voice 21/3");
  EXPECT_EQ(played[1].what, "voice 20/2");
  EXPECT_EQ(played[2].what, "voice 22/16");
  vi::speak_any(*stage.scene, {voice_t{20, 0, 2}}, {});
  EXPECT_EQ(played.size(), 3u) << "the gate is closed";
  play_until(4);
  EXPECT_EQ(played[3].what, "voice 20/2");
}

// The facade's commands speak when the timeline reaches them.
TEST_F(VoiceScheduler, FacadeCommandsSpeakWhenTheyRun) {
  vi::implement_t& core = stage.core();
  // Building the command speaks nothing yet; it has to be pushed on a node and reached by a step
  // first.
  const vi::node_ptr line = core.speak(15, 2, {{2, {16, 17}}});
  EXPECT_TRUE(played.empty());
  core.blocking_node()->push(line);
  stage.step(kFrame);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].what, "voice 15/2");
  play_until(2);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[1].what, "voice 16/17");
  EXPECT_GE(played[1].at - played[0].at, 0.25);
  EXPECT_LT(played[1].at - played[0].at, 0.25 + kFrame);

  // A list: one line of it; an empty list pointer speaks nothing.
  core.blocking_node()->push(core.speak_list(nullptr, {}));
  // Kind 1 is immediate, so a single step is enough although other lines were spoken shortly
  // before.
  core.blocking_node()->push(core.speak_voices({voice_t{20, 0, 1}}, {}));
  stage.step(kFrame);
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[2].what, "voice 20/1");
}


// The sound layer itself picks among the alternatives (no observer): the
// voice table fixture and its files, a sound device pulled by hand. A
// battle speaker's id is wider than the 16 bits of its voice rows; the gate
// is kept under the id the requests and the queues use.
class VoiceSchedulerOnTheSoundLayer : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    const std::filesystem::path program = root.path() / "program";
    std::filesystem::create_directories(program / "data");
    std::filesystem::create_directories(program / "voice");
    std::filesystem::copy_file(testsupport::source_path("data/voice/btVoice.dat"), program / "data/btVoice.dat");
    // All five files get the same 100 equal samples, since the test looks at gates and queues and
    // not at what is heard.
    const std::string wav = wavefixture::Wav(1, 44100, 16, wavefixture::Samples16(std::vector<std::int16_t>(100, 1000)));
    for (const char* name : {"va0", "va1", "va2", "vb", "vc"})
      std::ofstream(program / "voice" / (std::string(name) + ".wav"), std::ios::binary) << wav;
    // Manual pulling and the test clock are switched on before the device starts and off after it
    // has shut down, so the device does not change mode while it runs.
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x5200)), sys::S_OK);
    EffectChannelLevel = 10000;
    VoiceChannelLevel = 10000;
    // Drops the table and sounds that an earlier test may have loaded, so that this test's own
    // folder is read.
    varune::sound::voice_table().unload();
    varune::sound::clear_cache();
    vi::voice_gates().clear();
  }
  void TearDown() override {
    vi::voice_gates().clear();
    varune::sound::clear_cache();
    varune::sound::voice_table().unload();
    DirectSound::Shutdown();
    sys::SetTimerTestClock(false);
    sys::SetAudioManualPull(false);
  }
};

TEST_F(VoiceSchedulerOnTheSoundLayer, ASpeakerPickedAmongAlternativesWaitsForItsOwnGate) {
  testsupport::battle_stage_t stage;
  // The low 16 bits of 0x02000002 are 2, which selects the rows, while the gate must be filed
  // under the whole value.
  constexpr int kSpeaker = 0x02000002;  // rows of number 2
  // Two gated alternatives: the sound layer plays one and closes the gate.
  vi::speak_any(*stage.scene, {voice_t{kSpeaker, 0, 2}, voice_t{kSpeaker, 0, -3}}, {});
  // The count is asked before the entry is indexed, because indexing would create the very entry
  // that is looked for.
  ASSERT_EQ(vi::voice_gates().count(kSpeaker), 1u);
  EXPECT_DOUBLE_EQ(vi::voice_gates()[kSpeaker], stage.clock + 0.25);
  // The next line of that speaker waits for it.
  vi::speak(*stage.scene, voice_t{kSpeaker, 0, 2}, {});
  // Holding the pointer keeps the scheduler readable after it has ended and current_speak no
  // longer returns it.
  const std::shared_ptr<vi::speak_t> scheduler = vi::current_speak();
  ASSERT_NE(scheduler, nullptr);
  ASSERT_EQ(scheduler->queues.count(kSpeaker), 1u);
  EXPECT_EQ(scheduler->queues[kSpeaker].size(), 1u);
  // 0.3 s at 60 steps a second goes past the 0.25 s gate. The emptied queue is then removed from
  // the map, not left behind empty.
  stage.run_for(0.3, 60.0);
  EXPECT_EQ(scheduler->queues.count(kSpeaker), 0u) << "played once the gate opened";
}

}  // namespace VARUNE_TEST_NS
