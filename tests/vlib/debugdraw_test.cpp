// The debug overlay of a scene core: the switchboard that reads the typed
// text while the Applications key is held, and the text overlay's panel and
// lines on the null device.
#include "vlib/debugdraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "scene_fixture.h"
#include "vlib/field_port.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

using namespace scenetest;
using varune::debugdraw::debug_t;
using varune::debugdraw::supplier_t;

// Replaces the sound player and two callbacks of the field port with recorders, so a test reads
// sounds and drawn lines as plain strings in the order they came.
class DebugDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DrawingRectangle = {0, 0, 1280, 720};
    // The recorders capture this fixture, so TearDown has to take them out again before it is
    // destroyed.
    varune::debugdraw::sound_player() = [this](const char* name) { sounds.push_back(name); };
    varune::graphic::field_port().debug_text = [this](float x, float y, const char* text, std::uint32_t colour) {
      char line[256];
      // With %g whole coordinates print without decimals, so a line reads like "1 706 one
      // FF00FF00".
      std::snprintf(line, sizeof line, "%g %g %s %08X", x, y, text, colour);
      texts.push_back(line);
    };
    varune::graphic::field_port().release_debug_font = [this] { texts.push_back("release"); };
    // The typed text is global. It is emptied before and after each test so that no half-typed
    // word carries over.
    TypedText[0] = 0;
  }
  void TearDown() override {
    varune::debugdraw::sound_player() = nullptr;
    varune::graphic::field_port() = varune::graphic::default_field_port();
    TypedText[0] = 0;
  }
  void Type(const char* text) {
    for (const char* c = text; *c; ++c) AppendTypedCharacter(*c);
  }
  // Runs one input step on the overlay directly, without a scene body or a poll around it.
  void Input(debug_t& debug, bool foreground = true) {
    varune::inputter::state_t step;
    step.foreground = foreground;
    debug.implement->input(step);
  }
  // 0xDD is the DirectInput code of the Applications key, and the high bit of its entry marks it
  // as down.
  void HoldApplicationsKey(bool held) { shell.input.keys[0xDD] = held ? 0x80 : 0; }

  shell_t shell;
  varune::draw::container_t container;
  std::vector<std::string> sounds;
  std::vector<std::string> texts;
};

TEST_F(DebugDrawTest, TheWordSwitchesTheOverlayOnlyWithTheApplicationsKeyHeld) {
  debug_t debug(container);
  auto& text = *debug.implement->text_raw;
  EXPECT_FALSE(text.visible);
  Type("debugdraw");
  Input(debug);
  EXPECT_FALSE(debug.implement->master);
  EXPECT_STREQ(TypedText, "debugdraw");  // left for someone else

  HoldApplicationsKey(true);
  Input(debug, false);  // not in the foreground: nothing
  EXPECT_FALSE(debug.implement->master);

  TypedText[0] = 0;
  // The word is found at the end of the typed text and in either case, so the leading xy does not
  // matter.
  Type("xyDEBUGDRAW");
  Input(debug);
  EXPECT_TRUE(debug.implement->master);
  EXPECT_TRUE(text.visible);
  EXPECT_TRUE(text.shown);
  // A word that was acted on is taken out of the buffer. Otherwise the next step would find it
  // again and switch straight back.
  EXPECT_STREQ(TypedText, "");
  EXPECT_TRUE(debug.text_shown());
  // The master switch stays on here; text_shown also needs the key to be down at the moment of the
  // call.
  HoldApplicationsKey(false);
  EXPECT_FALSE(debug.text_shown());
  HoldApplicationsKey(true);

  Type("debugdraw");
  Input(debug);
  EXPECT_FALSE(debug.implement->master);
  EXPECT_FALSE(text.visible);
  EXPECT_FALSE(text.shown);
  EXPECT_EQ(sounds, (std::vector<std::string>{"se001", "se002"}));
}

TEST_F(DebugDrawTest, TVisibleTogglesTheTextOverlayOnlyWhileTheMasterSwitchIsOn) {
  debug_t debug(container);
  auto& text = *debug.implement->text_raw;
  HoldApplicationsKey(true);
  Type("tvisible");
  Input(debug);
  // The overlay's own switch starts on, and with the master switch off the word leaves it alone
  // and plays no sound.
  EXPECT_TRUE(text.enabled);
  EXPECT_TRUE(sounds.empty());

  TypedText[0] = 0;
  Type("debugdraw");
  Input(debug);
  Type("tVisible");
  Input(debug);
  // Being visible takes both switches. This one goes off while the master stays on, which is
  // enough to hide the text.
  EXPECT_FALSE(text.enabled);
  EXPECT_FALSE(text.visible);
  Type("tvisible");
  Input(debug);
  EXPECT_TRUE(text.enabled);
  EXPECT_TRUE(text.visible);
  EXPECT_EQ(sounds, (std::vector<std::string>{"se001", "se002", "se001"}));
  // Another letter names no overlay: nothing changes.
  Type("qvisible");
  Input(debug);
  EXPECT_TRUE(text.visible);
  EXPECT_EQ(sounds.size(), 3u);
}

// A source of fixed lines.
class lines_t : public supplier_t {
 public:
  explicit lines_t(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  // A null pointer past the end tells the caller to stop asking. An empty string is still a line,
  // so the reader goes on past it and reaches "two".
  const char* line(int index) override {
    return index < static_cast<int>(lines_.size()) ? lines_[static_cast<std::size_t>(index)].c_str() : nullptr;
  }

 private:
  std::vector<std::string> lines_;
};

TEST_F(DebugDrawTest, ThePanelHoldsOneRowPerLineWithTheFirstSourcesFirstLineLowest) {
  device_t device(1280, 720);
  register_port(device.dev);
  debug_t debug(container);
  auto& text = *debug.implement->text_raw;
  // The overlay does not keep a source alive; this pointer does, and resetting it further down
  // removes the lines.
  auto first = std::make_shared<lines_t>(std::vector<std::string>{"one", "", "two"});
  debug.add_source(first);
  auto pushed = debug.raw_push([](varune::basic_string_t<char>& s) { s.assign("three"); });
  auto empty = std::make_shared<lines_t>(std::vector<std::string>{"", ""});
  debug.add_source(empty);
  // A null callback still gives back a handle, and the rows expected below stay at three.
  ASSERT_NE(debug.raw_push(nullptr), nullptr);  // registers nothing

  varune::draw_context_t context;
  sys::gfx::TakeCallLog();
  text.draw(context);
  // Rows are 14 pixels apart and counted up from the bottom: 720 - 14 = 706, then 692 and 678. The
  // empty line between "one" and "two" takes no row.
  EXPECT_EQ(texts, (std::vector<std::string>{"1 706 one FF00FF00", "1 692 two FF00FF00", "1 678 three FF00FF00"}));
  // Three rows of 14 make a height of 42. The bottom edge is 720 - 0.5 and the top edge 720 - 42 -
  // 1.5, so the panel reaches a little above the highest row.
  EXPECT_FLOAT_EQ(text.panel[0].y, 720.0f - 43.5f);
  EXPECT_FLOAT_EQ(text.panel[1].y, 720.0f - 43.5f);
  EXPECT_FLOAT_EQ(text.panel[2].y, 719.5f);
  EXPECT_FLOAT_EQ(text.panel[3].y, 719.5f);
  EXPECT_FLOAT_EQ(text.panel[0].x, -0.5f);
  EXPECT_FLOAT_EQ(text.panel[1].x, 1279.5f);
  EXPECT_EQ(text.panel[0].colour, 0x80000000u);
  EXPECT_EQ(text.panel_height, 42);
  const std::vector<std::string> calls = sys::gfx::TakeCallLog();
  // A triangle fan of two triangles with 20 bytes a vertex: four floats for the transformed
  // position and four bytes for the colour, which is what vertex format 0x44 describes.
  const auto draw = std::find(calls.begin(), calls.end(), "DrawPrimitiveUP(6, 2, 20)");
  EXPECT_NE(draw, calls.end());
  // The search ends at the draw call, so a format set after it would not count.
  EXPECT_NE(std::find(calls.begin(), draw, "SetFVF(0x44)"), draw);

  // A dropped handle's line is gone in the next frame.
  pushed.reset();
  texts.clear();
  text.draw(context);
  EXPECT_EQ(texts, (std::vector<std::string>{"1 706 one FF00FF00", "1 692 two FF00FF00"}));
  EXPECT_EQ(text.panel_height, 28);

  // Only empty lines: nothing drawn at all.
  first.reset();
  texts.clear();
  sys::gfx::TakeCallLog();
  text.draw(context);
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(text.panel_height, 0);
  for (const std::string& call : sys::gfx::TakeCallLog()) EXPECT_EQ(call.find("DrawPrimitiveUP"), std::string::npos);
}

TEST_F(DebugDrawTest, EveryCoreHasItsOwnOverlayThatStartsOff) {
  device_t device(1280, 720);
  register_port(device.dev);
  auto core = varune::pre_shared::make_pre_shared<test_core_t>();
  ASSERT_NE(core->debug, nullptr);
  EXPECT_FALSE(core->debug->implement->master);
  // The handle has to live until Draw, since dropping it removes the line.
  auto line = core->debug->raw_push([](varune::basic_string_t<char>& s) { s.assign("hello"); });
  body_t body("Battle", core);
  HoldApplicationsKey(true);
  Type("debugdraw");
  shell.new_poll();
  // Here the typed word reaches the overlay through the scene's own update, not by a direct call
  // as in the tests above.
  body.Update(1.0 / 60.0);
  EXPECT_TRUE(core->debug->implement->master);
  body.Draw();
  EXPECT_EQ(texts, (std::vector<std::string>{"1 706 hello FF00FF00"}));
  Type("debugdraw");
  shell.new_poll();
  body.Update(1.0 / 60.0);
  // No Draw follows the second word, so the font is released during the update itself.
  EXPECT_EQ(texts.back(), "release");  // hidden: the font goes
}

}  // namespace VARUNE_TEST_NS
