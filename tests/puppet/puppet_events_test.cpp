// Puppet events: callbacks to the owner, sounds, and smoke at a model's
// frame through the recording effect port.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/log.h"
#include "puppet/effect_port.h"
#include "puppet/events.h"
#include "puppet/model_part.h"
#include "tests/puppet/puppet_fakes.h"
#include "tests/render/render_test_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using namespace varune::puppet;
using varune::string_t;

// Fires puppet events at a recording owner and compares what comes out. Callbacks go back to the
// owner, sounds go through an installed player function, and smoke goes through the effect port,
// which is either the logging stub or a recorder. Smoke needs the most set-up: the event's index
// picks a locater name from the owner, the name picks a frame of the part, and the frame's place
// goes to the port. The player and the port are global, so each test that installs one also
// removes it.
std::vector<std::string>* g_sounds = nullptr;
// The player is a plain function and can't carry a target, so it writes through g_sounds, which
// has to be set while it is installed.
void RecordSound(const char* name, float volume, float pan) {
  char line[160];
  std::snprintf(line, sizeof line, "%s %.2f %.2f", name, volume, pan);
  g_sounds->push_back(line);
}

TEST(PuppetEvents, CallbacksReportToTheOwner) {
  puppettest::RecordingOwner display;
  int who = 0;
  callback_t plain;
  plain.fire(&who, display);
  callback_t given(7, 2.5);
  given.fire(&who, display);
  char expected[2][64];
  // Built with the same format as the fake's own lines, because the text of %p differs between
  // platforms.
  std::snprintf(expected[0], sizeof expected[0], "%p 0 0.000", static_cast<void*>(&who));
  std::snprintf(expected[1], sizeof expected[1], "%p 7 2.500", static_cast<void*>(&who));
  ASSERT_EQ(display.events.size(), 2u);
  EXPECT_EQ(display.events[0], expected[0]);
  EXPECT_EQ(display.events[1], expected[1]);
  given.fire(nullptr, display);
  display.has_events = false;
  // Here the owner value is given but the display has no callback; the call before was the
  // reverse. Either lack alone stops the event.
  given.fire(&who, display);
  EXPECT_EQ(display.events.size(), 2u) << "nothing without an owner value or a callback";
}

TEST(PuppetEvents, SoundsPlayTheirNameAtTheirVolume) {
  std::vector<std::string> sounds;
  g_sounds = &sounds;
  set_event_sound_player(RecordSound);
  puppettest::RecordingOwner display;
  // Sounds play without an owner value, which callbacks need.
  sound_t(string_t("se012"), 0.5f).fire(nullptr, display);
  sound_t().fire(&display, display);
  // The player is removed before g_sounds is cleared, so it can't be called with a null target.
  set_event_sound_player(nullptr);
  g_sounds = nullptr;
  EXPECT_EQ(sounds, (std::vector<std::string>{"se012 0.50 0.00", " 1.00 0.00"}));
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // Moves on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PuppetEvents, TheStubPortLogsEachOperationOnce) {
  LogSetPath(L"");
  testsupport::LogCapture log;
  // Null brings the stub back. Its operations do nothing, answer false or null and write one log
  // line per kind, so two puffs give one line.
  effect_port::install(nullptr);
  const float p[3] = {0, 0, 0};
  effect_port::dust_puff(p, 1.0f);
  effect_port::dust_puff(p, 1.0f);
  EXPECT_FALSE(effect_port::large_smoke(p, 1.0f, 0, 0, 0, 0));
  EXPECT_EQ(effect_port::dispatch(effect_port::request_t{}), nullptr);
  {
    // The scope sets the group for its lifetime and restores the earlier value, 0, when it closes.
    effect_port::update_group_scope_t group(1);
    EXPECT_EQ(effect_port::update_group(), 1);
  }
  EXPECT_EQ(effect_port::update_group(), 0);
  EXPECT_EQ(Count(log.utf8(), "not built yet: dust puff"), 1);
  EXPECT_EQ(Count(log.utf8(), "not built yet: large smoke"), 1);
  EXPECT_EQ(Count(log.utf8(), "not built yet: effect dispatch"), 1);
}

// Index 0 names a frame the figure has and index 1 one that it lacks, which gives the tests both
// outcomes.
class SmokeEventTest : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    std::ifstream in(testsupport::source_path("").string() + "data/puppet/mesh/figure.x", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    dir.write("mesh/figure.x", s.str());
    display.owner = &display;
    display.locaters = {"R_HAND", "NOSE"};
  }
  void TearDown() override {
    part.reset();
    rendertest::AppTest::TearDown();
  }
  // Can be called again to swap the part, and updates the owner's pointer each time. A facing of
  // -π cancels the half turn in pose, so the hand lies at 4 + 0.5 = 4.5.
  void Place(char kind) {
    part = make_part(kind, string_t("figure"), false, true, false, &display);
    display.held = part.get();
    const float p[3] = {4, 0, 0}, s[2] = {1, 1};
    part->facing = -3.14159265f;
    part->pose(nullptr, p, s, 0.0, NAN, 0xFFFFFFFFu);
  }

  puppettest::ProgramFolder program;
  testsupport::TempDir& dir = program.dir;
  puppettest::RecordingOwner display;
  puppettest::RecordingEffects effects;
  std::unique_ptr<holder_t> part;
};

TEST_P(SmokeEventTest, DustAndLargeSmokeAtTheFrame) {
  Place('M');
  display.base = 2.0f;
  // A value other than 0 and 1, so the last check can tell restoring the group from clearing it.
  effects.group = 5;
  smoke_t(0, 0.5f, false).fire(&display, display);
  display.scale_h = 2.0f;
  smoke_t(0, 0.5f, true).fire(&display, display);
  // Sizes are the event's size x horizontal x base scale: 0.5 x 1 x 2 = 1, then 0.5 x 2 x 2 = 2.
  // The large smoke sits 0.5 above the hand, and both are sent under group 1.
  EXPECT_EQ(effects.calls, (std::vector<std::string>{
                               "dust_puff (4.500, 1.000, 0.000) size 1.000 colour 00000000 0.000 0.000 "
                               "elapsed 0.00 group 1",
                               "large_smoke (4.500, 1.500, 0.000) size 2.000 colour A0F0F0F0 0.015 1.000 "
                               "elapsed 0.40 group 1",
                           }));
  EXPECT_EQ(effects.group, 5) << "the update group is put back";
}

TEST_P(SmokeEventTest, NoSmokeWithoutALocater) {
  Place('M');
  smoke_t().fire(&display, display);            // index -1
  smoke_t(2, 1.0f).fire(&display, display);     // past the list
  smoke_t(1, 1.0f).fire(&display, display);     // a frame the model lacks
  Place('S');                                   // a sprite part makes no locaters
  smoke_t(0, 1.0f, true).fire(&display, display);
  // A bad index, an unknown frame or a part without locaters ends the event quietly, with no call
  // at a default place.
  EXPECT_TRUE(effects.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, SmokeEventTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
