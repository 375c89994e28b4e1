// Message text, speaker names, faces, fonts, frame skins and pages.
#include <cstring>

#include "platform/registry.h"
#include "render/font_tables.h"
#include "script/bind/story_calls.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using varune::story::story;
using varune::story::variables;

class StoryText : public scripttest::LuaFixture {
 protected:
  // The window is looked up anew at every use, so the helper follows the story state if that is
  // replaced.
  varune::story::message_window_t& window() { return story().window(); }
};

TEST_F(StoryText, NamesFromGlobalWordsStarsAndPlainText) {
  variables().script.set_int("Result", -5);
  variables().script.set_int("Code", 7);
  struct Row {
    const char* arg;
    const char* name;
  };
  // Even numbers read Result and odd ones read Code. 0 shows the signed value -5 and 2 the same 32
  // bits unsigned, 4294967296 - 5 = 4294967291. A bare '#' counts as 0, a star empties the name,
  // and 9 is out of range, which logs an error and leaves the name empty.
  const Row rows[] = {{"#0", "-5"}, {"#2", "4294967291"}, {"#1", "7"}, {"#3", "7"}, {"#", "-5"},
                      {"*", ""},    {"Sakura", "Sakura"}, {"#9", ""}};
  for (const Row& r : rows) {
    // A made-up colour is put in first, so that the reset below shows for every row.
    window().name_texture = 0x12345678u;
    ports.story.calls.clear();
    ASSERT_EQ(run(std::string("_name('") + r.arg + "')"), "");
    EXPECT_EQ(window().name, r.name) << r.arg;
    EXPECT_EQ(window().line_count, -1);
    EXPECT_EQ(window().name_texture, 0xFF000000u) << "the name is drawn again";
    EXPECT_EQ(ports.story.calls, (std::vector<scripttest::Call>{{"set_face", {"<none>"}}})) << "the face is dropped";
  }
  EXPECT_TRUE(log.contains("GetGlobalWord: error. no(9)"));
  variables().script.set_double("Result", 2.5);
  // Word 4 reads Result as a floating-point number, so the fraction is kept.
  EXPECT_EQ(varune::bind::global_word(4), "2.5");
}

TEST_F(StoryText, TextAppendsLinesAndFaceGoesToTheScene) {
  EXPECT_EQ(eval("_text('one')"), "true");
  EXPECT_EQ(eval("_text('two')"), "true");
  EXPECT_EQ(window().lines, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(run("_face('girl') _face(nil)"), "");
  EXPECT_EQ(ports.story.calls,
            (std::vector<scripttest::Call>{{"set_face", {"girl"}}, {"set_face", {"<none>"}}}));
}

TEST_F(StoryText, FontsFromTheSettingOrANamedFace) {
  testsupport::TempDir config_dir;
  // The settings directory is an empty temporary one, so a font stored on the machine cannot
  // change the result. The variable is declared after the directory and is therefore put back
  // before the directory goes.
  testsupport::ScopedEnv config{"VARUNE_CONFIG_DIR", config_dir.path().string()};
  const D3DFontDesc& base = DefaultMessageFontDesc();
  story().base_text_size = 25;  // a 1280 x 720 client

  ASSERT_EQ(run("_font(1, -1, false, false, false, '', 255, 255, 255)"), "");
  // With a base size of 25 a scale of 1 gives 27, and the scale of 2 further down gives 54.
  EXPECT_EQ(window().font.height, 27);
  // A weight of -1 and an empty face both fall back to the default message font.
  EXPECT_EQ(window().font.weight, base.logfont.lfWeight);
  EXPECT_EQ(window().font.face(), std::string_view(base.logfont.lfFaceName));
  EXPECT_EQ(window().text_colour, 0xFFFFFFFFu);
  EXPECT_EQ(window().font_follows_setting, 1);
  // For the setting's font the mode depends on the two lowest flag bits: 4 if both are clear, else
  // 3. A named face below gets 3.
  EXPECT_EQ(window().font.render_mode, (base.font_flags & 3) == 0 ? 4 : 3);

  ASSERT_EQ(run("_font(2, 700, true, false, false, 'Face', 300, 0, 0)"), "");
  EXPECT_EQ(window().font.height, 54);
  EXPECT_EQ(window().font.weight, 700);
  EXPECT_EQ(window().font.italic, 1);
  EXPECT_EQ(window().font.underline, 0);
  EXPECT_EQ(window().font.face(), "Face");
  EXPECT_EQ(window().font_follows_setting, 0);
  // Each colour part keeps only its low 8 bits and is not capped: 300 - 256 = 44, which is 0x2C.
  EXPECT_EQ(window().text_colour, 0xFF2C0000u);
  EXPECT_EQ(window().font.render_mode, 3);

  // A long face name is cut at 31 bytes, never inside a double-byte
  // character: 30 ASCII bytes and then a two-byte character would end at 32.
  const std::string face = std::string(30, 'a') + "\x82\xa0" + std::string(8, 'b');
  // 30 + 2 + 8 bytes; this makes sure the escapes really gave one two-byte character.
  ASSERT_EQ(face.size(), 40u);
  ASSERT_EQ(run("_font(1, -1, false, false, false, '" + face + "', 0, 0, 0)"), "");
  EXPECT_EQ(window().font.face(), std::string(30, 'a'));
  // The last of the 32 bytes stays zero, so the name is terminated even at full length.
  EXPECT_EQ(window().font.face_name[31], '\0');
  ASSERT_EQ(run("_font(1, -1, false, false, false, '" + std::string(40, 'c') + "', 0, 0, 0)"), "");
  // With single-byte characters all 31 bytes are used, so the cut at 30 above comes from the
  // double-byte character and not from a shorter limit.
  EXPECT_EQ(window().font.face(), std::string(31, 'c'));
}

// The vertical offset of the window's face: the player's stored value,
// else the built-in one of that face, for a named face and for the
// message-font setting alike.
TEST_F(StoryText, TheFontOffsetIsTheStoredOneElseTheFacesOwn) {
  testsupport::TempDir config_dir;
  testsupport::ScopedEnv config{"VARUNE_CONFIG_DIR", config_dir.path().string()};
  story().base_text_size = 25;
  const float stored = 0.125f;
  // The offset is stored as the four raw bytes of a float, under the name of the face.
  ASSERT_EQ(WriteRegistryValue(kCommonKeyRoot, "v1_font", "Sitka Text", sys::REG_BINARY, &stored, 4), 1);
  struct Row {
    const char* face;
    float offset;
  };
  // "Sitka Text" must give the 0.125 stored above, "sitka small" finds its built-in offset despite
  // its lower case, and an unknown face gets 0.
  const Row rows[] = {{"Cambria Math", 2.48f}, {"sitka small", 0.43f}, {"Sitka Text", 0.125f}, {"No Such Face", 0.0f}};
  for (const Row& r : rows) {
    ASSERT_EQ(run(std::string("_font(1, -1, false, false, false, '") + r.face + "', 0, 0, 0)"), "");
    EXPECT_FLOAT_EQ(window().font.offset_ratio, r.offset) << r.face;
  }
  // An empty face takes the setting's face, whose offset comes the same way.
  varune::story::font_desc_t setting = varune::story::builtin_message_font();
  setting.set_face("Sitka Heading");
  varune::story::set_message_font(setting);
  ASSERT_EQ(run("_font(1, -1, false, false, false, '', 0, 0, 0)"), "");
  EXPECT_EQ(window().font.face(), "Sitka Heading");
  EXPECT_FLOAT_EQ(window().font.offset_ratio, 0.38f);
  story().message_font.reset();
}

TEST_F(StoryText, FramesRebuildOnlyOnChangeOrForce) {
  ASSERT_EQ(run("_frame('skin', 'text', false) _frame('skin', 'text', false)"), "");
  // The second call names the same two skins, so only the first reaches the port.
  EXPECT_EQ(ports.story.calls.size(), 1u);
  EXPECT_EQ(window().frame_name, "skin");
  EXPECT_EQ(window().back_name, "text");
  // Layout values are planted in every window, because the forced rebuild has to clear all of them
  // and not just the current one.
  for (auto& w : story().windows) {
    w.text_y = 584;
    w.marker_x = 1045;
    w.back_x = 3;
  }
  ASSERT_EQ(run("_frame('skin', 'text', true) _frame('skin', 'text', true)"), "");
  // Forcing rebuilds each time even though nothing changed: 1 + 2 = 3.
  EXPECT_EQ(ports.story.calls.size(), 3u);
  for (const auto& w : story().windows) {
    EXPECT_EQ(w.text_y, 0) << "both layouts cleared";
    EXPECT_EQ(w.marker_x, 0);
    // This one is cleared to -1 instead of 0.
    EXPECT_EQ(w.back_x, -1);
  }
  // A change of the second name alone is enough for a rebuild without force.
  ASSERT_EQ(run("_frame('skin', 'other', false)"), "");
  EXPECT_EQ(ports.story.calls.size(), 4u);
}

TEST_F(StoryText, APageCountsClearsTheNameAndWaits) {
  window().name = "Sakura";
  // A strict wait is left running, to show that the page ends it.
  story().wait.strict_deadline = 99;
  story().wait.strict_wait_state = 1;
  ASSERT_EQ(run("_page(3.7, 1.5, false)"), "");
  EXPECT_EQ(story().page_counter, 1);
  EXPECT_EQ(window().name, "");
  EXPECT_FALSE(story().indicator_shown) << "a page without lines shows no indicator";
  EXPECT_EQ(story().wait.strict_wait_state, -1) << "a new page ends a strict wait";
  EXPECT_EQ(story().page_wait, 1);
  // The hold time is given in seconds and waited in milliseconds, 1.5 becoming 1500, while the
  // page number 3.7 loses its fraction and is sent as 3.
  EXPECT_EQ(story().wait.wait_ms, 1500u);
  EXPECT_EQ(story().page_hold_time, 1.5);
  EXPECT_EQ(window().show_state, 2) << "shown at once";
  EXPECT_EQ(ports.story.calls, (std::vector<scripttest::Call>{{"show_read_mode_indicator", {"false"}},
                                                               {"page", {"3", "<none>", "1.5"}}}));
  ASSERT_EQ(run("_text('a') _text('b')"), "");
  ports.story.calls.clear();
  ASSERT_EQ(run("_page(4, 0, true)"), "");
  EXPECT_EQ(story().page_counter, 2);
  // With true a label is sent, empty because no script frame is on the stack; with false above
  // there was none at all.
  EXPECT_EQ(ports.story.calls.back(), (scripttest::Call{"page", {"4", "", "0"}})) << "no frame: no label";
  EXPECT_TRUE(story().indicator_shown);
  // The two lines are counted as they are laid out, so the count remains after the list has been
  // emptied.
  EXPECT_EQ(window().line_count, 2);
  EXPECT_TRUE(window().lines.empty()) << "laid out";
}

}  // namespace VARUNE_TEST_NS
