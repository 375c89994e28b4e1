// The layout of story text: line breaking, indent, numbers, breaks, names,
// the reveal schedule of a page and its waits.
#include <cmath>

#include "platform/shell_settings.h"
#include "platform/text.h"
#include "script/story_backlog.h"
#include "script/story_fonts.h"
#include "script/story_layout.h"
#include "script/story_names.h"
#include "script/story_reveal.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using varune::story::narrow;
using varune::story::page_text;
using varune::story::reveal;
using varune::story::story;

// Lua source for a byte string ("\ddd" escapes).
std::string lua_bytes(const std::string& bytes) {
  std::string out = "'";
  for (unsigned char c : bytes) out += "\\" + std::to_string(c);
  return out + "'";
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Settings the layout reads, restored after each test.
class StoryLayout : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    varune::story::install_speaker_table({});
    TextSpeed = 8;
    MsgAutoInterval = 1000;
    MsgAutoUnit = 60;
    MsgAutoNoVoiceToSkip = 0;
    MsgUseRuby = 1;
  }
  void TearDown() override {
    TextSpeed = speed_, MsgAutoInterval = interval_, MsgAutoUnit = unit_, MsgAutoNoVoiceToSkip = no_voice_;
    MsgUseRuby = ruby_;
    varune::story::reset_speaker_table();
    LuaFixture::TearDown();
  }

  // An immediate layout at 1280 x 720 with the fixed measure (L = 27).
  varune::story::layout_env_t env() {
    varune::story::layout_env_t e;
    e.font = std::make_shared<varune::story::fixed_layout_font_t>(27);
    e.skipping = true;
    return e;
  }
  // The drawn characters of the page (UTF-8 back) by line top.
  std::map<std::int32_t, std::vector<std::string>> lines_of_page() {
    std::map<std::int32_t, std::vector<std::string>> out;
    for (const auto& g : page_text(0).glyphs) {
      if (g.name) continue;
      const std::wstring w = MultiByteToWideString(g.text.data(), static_cast<int>(g.text.size()), 932);
      out[g.y].push_back(WideToMultiByteString(w.data(), static_cast<int>(w.size()), 65001));
    }
    return out;
  }
  void new_page() {
    story().windows[0] = {};
    page_text(0) = {};
  }

  int speed_ = TextSpeed, interval_ = MsgAutoInterval, unit_ = MsgAutoUnit, no_voice_ = MsgAutoNoVoiceToSkip;
  int ruby_ = MsgUseRuby;
};

TEST_F(StoryLayout, IndentByTheFirstCharacter) {
  // Text column x = (1280 - 28 L) / 2 = 262; a line starts one L left of it
  // and an indent moves it back.
  struct Row {
    const char* text;
    std::int32_t first_x;
  } rows[] = {{"「あ」", 235}, {"テスト", 262}, {"　あ", 262}, {"（注）", 235}};
  for (const Row& r : rows) {
    new_page();
    ASSERT_TRUE(varune::story::lay_out_queued_line(narrow(r.text), env())) << r.text;
    ASSERT_FALSE(page_text(0).glyphs.empty());
    EXPECT_EQ(page_text(0).glyphs.front().x, r.first_x) << r.text;
    EXPECT_EQ(page_text(0).glyphs.front().y, 39) << "L/2 below the text point, measured from the name point";
  }
}

// The backlog indents only a line's first segment: one ideographic space
// before that space or a character that opens no bracket, none before
// another opening mark, and with a proportional font the space's width
// less the mark's.
TEST(BacklogIndent, FirstSegmentIndent) {
  class proportional_t : public varune::story::fixed_layout_font_t {
   public:
    proportional_t() : fixed_layout_font_t(27) {}
    std::uint32_t mode_flags() const override { return 2; }
    std::int32_t text_width(std::string_view text) const override {
      return text == narrow("「") ? 10 : fixed_layout_font_t::text_width(text);
    }
  };
  const varune::story::fixed_layout_font_t fixed(27);
  const proportional_t proportional;
  struct Row {
    const char* text;
    std::int32_t fixed, proportional;
  } const rows[] = {{"「あ」", 0, 17}, {"テスト", 27, 27}, {"　あ", 27, 27}, {"（注）", 0, 0}, {"a", 27, 27}, {"", 27, 27}};
  for (const Row& r : rows) {
    EXPECT_EQ(varune::story::first_segment_indent(narrow(r.text), fixed), r.fixed) << r.text;
    EXPECT_EQ(varune::story::first_segment_indent(narrow(r.text), proportional), r.proportional) << r.text;
  }
}

TEST_F(StoryLayout, LineBreaksKeepClosingMarksAndNumbersWhole) {
  struct Row {
    std::string text;
    std::size_t first_line;   // characters on the first line
    std::string second_start;  // the first character of the second line
  };
  const Row rows[] = {
      // 30 characters fill the limit (column 28 + 2); "。" may not open a line.
      {repeat("あ", 30) + "。い", 31, "い"},
      {repeat("あ", 30) + "。」い", 30, "。"},
      // A number with text after it does not split …
      {repeat("あ", 29) + "1234い", 29, "1"},
      // … a number that ends the text breaks like other characters.
      {repeat("あ", 29) + "1234", 32, "4"},
  };
  for (const Row& r : rows) {
    new_page();
    ASSERT_TRUE(varune::story::lay_out_queued_line(narrow(r.text), env())) << r.text;
    const auto lines = lines_of_page();
    ASSERT_EQ(lines.size(), 2u) << r.text;
    EXPECT_EQ(lines.begin()->second.size(), r.first_line) << r.text;
    EXPECT_EQ(std::next(lines.begin())->second.front(), r.second_start) << r.text;
    EXPECT_EQ(std::next(lines.begin())->first, 39 + 39) << "one pitch lower";
    EXPECT_EQ(story().windows[0].line_count, 2);
  }
}

TEST_F(StoryLayout, EscapedBreaksEndTextLinesButNotNames) {
  new_page();
  ASSERT_TRUE(varune::story::lay_out_queued_line(narrow("あ\\nい\\r\\nう"), env()));
  EXPECT_EQ(lines_of_page().size(), 3u);
  EXPECT_EQ(story().windows[0].line_count, 3);

  new_page();
  story().windows[0].name = "A\\nB";
  ASSERT_TRUE(varune::story::lay_out_queued_line(narrow("x"), env()));
  std::string name;
  for (const auto& g : page_text(0).glyphs) {
    if (g.name) name += g.text;
  }
  EXPECT_EQ(name, "A\\nB");
  EXPECT_EQ(story().windows[0].line_count, 1) << "the name takes no line";
  EXPECT_EQ(story().windows[0].name, "*") << "drawn once per page";

  // An empty queued line places nothing and takes no pitch.
  ASSERT_TRUE(varune::story::lay_out_queued_line("", env()));
  EXPECT_EQ(story().windows[0].line_count, 1);
  EXPECT_EQ(page_text(0).pitches.size(), 1u);
}

TEST_F(StoryLayout, ALineThatCannotBePlacedIsReportedOnce) {
  new_page();
  varune::story::get_backlog().reset();
  story().snapshot = {};
  varune::story::layout_env_t e = env();
  // A font so high that no character fits the width limit.
  e.line_font = std::make_shared<varune::story::fixed_layout_font_t>(900);
  EXPECT_FALSE(varune::story::lay_out_queued_line("abc", e));
  EXPECT_TRUE(log.contains("script:_text: warning. abc")) << "narrow text written with %s";
  EXPECT_TRUE(log.contains("warning. abc\r\n<none>\r\n")) << "then the backlog's dump:\n" << log.utf8();
  EXPECT_TRUE(page_text(0).glyphs.empty());
  EXPECT_EQ(story().snapshot.pending_text, "abc") << "it still reaches the save caption";
  EXPECT_EQ(varune::story::get_backlog().current().lines, std::vector<std::string>{"abc"}) << "and the backlog";
  varune::story::get_backlog().reset();
}

// The save caption gathers the laid-out lines; a snapshot taken since, or a
// replay, starts it again.
TEST_F(StoryLayout, TheSaveCaptionGathersTheLinesSinceTheLastSnapshot) {
  story().snapshot = {};
  new_page();
  ASSERT_TRUE(varune::story::lay_out_queued_line("one", env()));
  ASSERT_TRUE(varune::story::lay_out_queued_line("two", env()));
  EXPECT_EQ(story().snapshot.pending_text, "onetwo");
  story().snapshot.new_save_point = true;
  ASSERT_TRUE(varune::story::lay_out_queued_line("three", env()));
  EXPECT_EQ(story().snapshot.pending_text, "three");
  EXPECT_FALSE(story().snapshot.new_save_point);
  story().replay.replaying = true;
  ASSERT_TRUE(varune::story::lay_out_queued_line("four", env()));
  EXPECT_EQ(story().snapshot.pending_text, "four");
  story().replay.replaying = false;
  story().snapshot = {};
}

TEST_F(StoryLayout, SpeakerRecordsDecorateShiftAndColourTheName) {
  varune::story::install_speaker_table({{"*", "%s", 0, 0xFFFFFFFF}, {"Alice", narrow("【%s】"), -1, 0xFFFFC0C0}});
  struct Row {
    const char* name;
    std::string shown;
    std::int32_t x;
    std::uint32_t colour;
  };
  // Centred on the name point 262; "【Alice】" is 27 + 5 x 13 + 27 wide and
  // moves one L left.
  const Row rows[] = {{"Alice", narrow("【Alice】"), 262 - 119 / 2 - 27, 0xFFFFC0C0},
                      {"Bob", "Bob", 262 - 39 / 2, 0xFFFFFFFF}};
  for (const Row& r : rows) {
    new_page();
    story().windows[0].name = r.name;
    ASSERT_TRUE(varune::story::lay_out_queued_line("x", env()));
    std::string shown;
    const varune::story::canvas_glyph_t* first = nullptr;
    for (const auto& g : page_text(0).glyphs) {
      if (!g.name) continue;
      if (!first) first = &g;
      shown += g.text;
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shown, r.shown) << r.name;
    EXPECT_EQ(first->x, r.x) << r.name;
    EXPECT_EQ(first->y, 0) << "the name point is the canvas top";
    EXPECT_EQ(first->colour, r.colour) << r.name;
  }
}

TEST_F(StoryLayout, ColourMarkupCarriesOverAndRubyStandsAbove) {
  new_page();
  story().windows[0].text_colour = 0x80FFFFFF;
  ASSERT_TRUE(varune::story::lay_out_queued_line(narrow("「a[ff0000]b[]c[ff00]d\\ne[0]f"), env()));
  std::vector<std::uint32_t> colours;
  for (const auto& g : page_text(0).glyphs) colours.push_back(g.colour);
  // The alpha stays the line's; the colour in force carries over a break.
  EXPECT_EQ(colours, (std::vector<std::uint32_t>{0x80FFFFFF, 0x80FFFFFF, 0x80FF0000, 0x80FFFFFF, 0x8000FF00,
                                                 0x8000FF00, 0}));

  new_page();
  varune::story::layout_env_t e = env();
  e.ruby_font = std::make_shared<varune::story::fixed_layout_font_t>(12);
  ASSERT_TRUE(varune::story::lay_out_queued_line(narrow("「{漢字/かんじ}"), e));
  int ruby = 0;
  for (const auto& g : page_text(0).glyphs) {
    if (g.ruby) {
      ++ruby;
      EXPECT_EQ(g.y, 39 - 12) << "r = 4 L / 9 above the base line";
    }
  }
  EXPECT_EQ(ruby, 3);
}

TEST_F(StoryLayout, MessageLengthAndGlobalWords) {
  EXPECT_EQ(varune::story::message_length(narrow("{漢字/かんじ}です")), 8u);
  EXPECT_EQ(varune::story::message_length("a{b/c}d{e"), 3u) << "an open group drops the rest";
  varune::story::variables().script.set_int("Code", 42);
  EXPECT_EQ(varune::story::expand_global_words("#1!#x"), "42!0x");
  EXPECT_EQ(varune::story::expand_global_words("a#12b"), "ab");
  EXPECT_TRUE(log.contains("GetGlobalWord: error. no(12)"));
  // Longer than the old 4096-byte buffers: kept whole.
  const std::string long_text(10000, 'z');
  EXPECT_EQ(varune::story::expand_global_words(long_text + "#1"), long_text + "42");
}

// The reveal of a page: the glyphs of "「" and nine characters at TextSpeed 8.
TEST_F(StoryLayout, RevealScheduleAndPageWait) {
  const std::string line = lua_bytes(narrow("「あいうえおかきくけ"));
  ASSERT_EQ(run("_text(" + line + ") _page(1, 2.0, true)"), "");
  const auto& entries = reveal().entries();
  ASSERT_EQ(entries.size(), 10u);
  for (std::size_t k = 0; k < entries.size(); ++k) EXPECT_NEAR(entries[k].due, 0.015 * k, 1e-12) << k;
  EXPECT_NEAR(reveal().cursor(), 0.15, 1e-12);
  EXPECT_EQ(story().wait.wait_ms, 2135u) << "the rest of the reveal and the page's seconds";
  EXPECT_EQ(story().page_hold_time, 2.0);
  EXPECT_TRUE(page_text(0).glyphs.empty()) << "nothing shown before the clock runs";

  // A glyph due exactly at the clock shows in that step.
  EXPECT_EQ(reveal().step(0.015), 2u);
  EXPECT_EQ(page_text(0).glyphs.size(), 2u);
  EXPECT_FALSE(reveal().done());
  reveal().complete_all();
  EXPECT_EQ(reveal().step(0), 8u);
  EXPECT_TRUE(reveal().done());
  EXPECT_EQ(page_text(0).glyphs.size(), 10u);
}

TEST_F(StoryLayout, SpeedsAndDrawTimes) {
  const std::string line = lua_bytes(narrow("「あいうえおかきくけ"));
  struct Row {
    int speed;
    const char* draw_time;  // _SetTextDrawTime arguments, or null
    std::size_t scheduled;
    double cursor;
  } rows[] = {{12, nullptr, 0, 0}, {20, nullptr, 0, 0}, {0, "0.05", 10, 0.5}, {12, "0.05", 10, 0.5},
              {0, "0", 0, 0},      {3, "-1", 10, 0.65}};
  for (const Row& r : rows) {
    story().windows[0].line_count = -1;
    TextSpeed = r.speed;
    story().text_draw_time = -1.0;
    if (r.draw_time) {
      ASSERT_EQ(run(std::string("_SetTextDrawTime(") + r.draw_time + ")"), "");
    }
    ASSERT_EQ(run("_text(" + line + ") _page(1, 0, true)"), "");
    EXPECT_EQ(reveal().entries().size(), r.scheduled) << r.speed << " " << (r.draw_time ? r.draw_time : "-");
    EXPECT_NEAR(reveal().cursor(), r.cursor, 1e-9) << r.speed;
    if (r.scheduled == 0) {
      EXPECT_EQ(page_text(0).glyphs.size(), 10u) << "shown in the first frame";
    }
  }
}

TEST_F(StoryLayout, AutoModeWaitsForTheRevealAndTheInterval) {
  MsgAutoUnit = 0;
  story().set_auto_mode(true);
  ASSERT_EQ(run("_text(" + lua_bytes(narrow("「あいうえおかきくけ")) + ") _page(1, 0, true)"), "");
  EXPECT_EQ(story().auto_wait_armed, 1135);
  EXPECT_EQ(story().wait.wait_ms, 1135u);

  // Characters lengthen the page's own auto wait: 10 characters of 20
  // bytes at 60 ms per 2 bytes grow it by 600, then to the interval.
  MsgAutoUnit = 60;
  story().windows[0].line_count = -1;
  ASSERT_EQ(run("_text(" + lua_bytes(narrow("テストテストテストテ")) + ") _page(2, 0, true)"), "");
  EXPECT_EQ(page_text(0).auto_wait, 2000u) << "1000 + max(1000, (20 + 2) x 60 / 2)";
  EXPECT_EQ(story().wait.wait_ms, 2000u);
}

TEST(SpeakerNames, RecordsFromTheFile) {
  auto record = [](const std::string& name, const std::string& format, std::int32_t offset, std::uint32_t colour) {
    std::vector<std::uint8_t> r(72, 0);
    std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 32));
    std::memcpy(r.data() + 32, format.data(), std::min<std::size_t>(format.size(), 32));
    for (int i = 0; i < 4; ++i) r[64 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(offset) >> (8 * i));
    for (int i = 0; i < 4; ++i) r[68 + i] = static_cast<std::uint8_t>(colour >> (8 * i));
    return r;
  };
  std::vector<std::uint8_t> file;
  for (const auto& r : {record("*", "%s", 0, 0xFFFFFFFF), record("Alice", "<%s>", -1, 0xFFFFC0C0),
                        record("Alice", "second", 0, 0), record(std::string(40, 'n'), std::string(32, 'f'), 3, 5)}) {
    file.insert(file.end(), r.begin(), r.end());
  }
  const auto table = varune::story::parse_speaker_table(file.data(), file.size());
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(varune::story::find_speaker_in(table, "Alice").format, "<%s>") << "the first of two wins";
  EXPECT_EQ(varune::story::find_speaker_in(table, "Alice").offset, -1);
  EXPECT_EQ(varune::story::find_speaker_in(table, "*").format, "%s") << "record 0 is never compared";
  EXPECT_EQ(varune::story::find_speaker_in(table, "Bob").name, "*");
  EXPECT_EQ(table[3].name, std::string(32, 'n')) << "a full field without terminator";
  EXPECT_EQ(table[3].format, std::string(32, 'f'));

  EXPECT_EQ(varune::story::parse_speaker_table(file.data(), 100).size(), 1u) << "28 trailing bytes ignored";
  const auto empty = varune::story::parse_speaker_table(file.data(), 0);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].name, "*");
  EXPECT_EQ(empty[0].format, "%s");
  EXPECT_EQ(empty[0].colour, 0xFFFFFFFFu);
}

TEST(SpeakerNames, TheFormatIsNeverAPrintfFormat) {
  struct Row {
    const char* format;
    const char* shown;
  } rows[] = {{"%s", "Ann"},         {"[%s]", "[Ann]"},   {"%s%s", "Ann%s"}, {"%n%s", "%nAnn"},
              {"100%% %s", "100% Ann"}, {"%d %x", "%d %x"}, {"%", "%"},        {"", ""}};
  for (const Row& r : rows) EXPECT_EQ(varune::story::format_speaker(r.format, "Ann"), r.shown) << r.format;
}

}  // namespace VARUNE_TEST_NS
