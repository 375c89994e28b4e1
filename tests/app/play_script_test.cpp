// The input script of a played run: its lines and what a faulty one says.
#include <gtest/gtest.h>

#include <string>

#include "app/play_script.h"

namespace VARUNE_TEST_NS {

using varune::app::parse_play_script;
using varune::app::play_line_t;
using varune::app::play_script_t;
using kind_t = play_line_t::kind_t;

// The text mixes a comment, a blank line, a CRLF ending and an indented line, none of which may
// disturb the events around them.
TEST(PlayScript, EachLineBecomesItsEventOrWait) {
  const std::string text =
      "# the title\r\n"
      "fps 15\n"
      "seed 7\n"
      "\n"
      "until demo: title shown true\n"
      "within 90\n"
      "wait 45\n"
      "  key Return\n"
      "down Up\n"
      "up Up\n"
      "move 640 388\n"
      "click 110 215\n"
      "rclick 5 6\n"
      "wheel -2\n"
      "shot camp_after-load\n"
      "press Return every 8 until demo: battle won\n";
  play_script_t script;
  std::string error;
  ASSERT_TRUE(parse_play_script(text, &script, &error)) << error;
  EXPECT_EQ(script.frames_per_second, 15);
  EXPECT_EQ(script.seed, 7);
  // Sixteen lines of text give eleven entries: the comment, the blank line, fps, seed and within
  // add none. fps and seed set fields of the script, and within changes the until before it. The
  // count is asserted because the checks below index up to 10.
  ASSERT_EQ(script.lines.size(), 11u);
  const auto& l = script.lines;
  EXPECT_EQ(l[0].kind, kind_t::until);
  EXPECT_EQ(l[0].text, "demo: title shown true") << "the words keep their spaces";
  EXPECT_EQ(l[0].number, 90) << "within sets the until's limit";
  EXPECT_EQ(l[0].line, 5) << "lines count from 1, comments and blanks included";
  EXPECT_EQ(l[1].kind, kind_t::wait);
  EXPECT_EQ(l[1].number, 45);
  EXPECT_EQ(l[2].kind, kind_t::key);
  // The key code itself is not fixed here. The checks compare codes instead: down and up of the
  // same name must agree, and Return must differ from Up.
  EXPECT_NE(l[2].key, 0);
  EXPECT_EQ(l[3].kind, kind_t::down);
  EXPECT_EQ(l[4].kind, kind_t::up);
  EXPECT_EQ(l[3].key, l[4].key);
  EXPECT_NE(l[3].key, l[2].key);
  EXPECT_EQ(l[5].kind, kind_t::move);
  EXPECT_EQ(l[5].x, 640);
  EXPECT_EQ(l[5].y, 388);
  EXPECT_EQ(l[6].kind, kind_t::click);
  EXPECT_EQ(l[7].kind, kind_t::right_click);
  EXPECT_EQ(l[8].kind, kind_t::wheel);
  EXPECT_EQ(l[8].number, -2);
  EXPECT_EQ(l[9].kind, kind_t::shot);
  EXPECT_EQ(l[9].text, "camp_after-load");
  EXPECT_EQ(l[10].kind, kind_t::press_until);
  EXPECT_EQ(l[10].key, l[2].key);
  // A press_until entry has no position, so x carries the interval, while number holds the frame
  // limit as it does for until.
  EXPECT_EQ(l[10].x, 8) << "frames between presses";
  EXPECT_EQ(l[10].text, "demo: battle won");
  // No within line follows the press, so the parser has to supply a limit itself; without one the
  // wait could have no end.
  EXPECT_GT(l[10].number, 0) << "a default limit";
}

TEST(PlayScript, AFaultyLineIsNamedWithWhatIsWrong) {
  struct case_t {
    const char* text;
    const char* said;
  };
  // Numbers must fill their whole word ("3x" is refused) and keep to their range: no negative wait
  // or position, no zero fps or wheel, and no press interval of 1. A shot name may hold no slash.
  // A carriage return is accepted at the end of a line but not inside it. The split literal after
  // \x8b is needed because the "e" of "every" would otherwise be read as another hex digit.
  const case_t cases[] = {
      {"wait 3\njump 4\n", "line 2: unknown word \"jump\""},
      {"wait\n", "line 1: wait takes a number of frames"},
      {"wait -3\n", "line 1: wait takes a number of frames"},
      {"wait 3x\n", "line 1: wait takes a number of frames"},
      {"until\n", "line 1: until takes the words"},
      {"within 5\n", "line 1: within follows an until"},
      {"key Nokey\n", "line 1: no key is named \"Nokey\""},
      {"key Return Escape\n", "line 1: key takes one key name"},
      {"click 10\n", "line 1: click takes x and y"},
      {"move 10 -1\n", "line 1: move takes x and y"},
      {"wheel 0\n", "line 1: wheel takes notches"},
      {"shot ../escape\n", "line 1: shot takes a name"},
      {"shot a/b\n", "line 1: shot takes a name"},
      {"wait 1\nfps 30\n", "line 2: fps comes before the first event"},
      {"fps 0\n", "line 1: fps takes frames a second"},
      {"seed x\n", "line 1: seed takes a number"},
      {"press Return until x\n", "line 1: press takes"},
      {"press Return every 1 until x\n", "line 1: press takes"},
      // A carriage return inside a line, blanks after the last "until"
      // (a fuzz input that threw).
      {"press Return every 15\runtil \x8b" "every 15\runtil \x8b\x8b\x8b\x8b until \n",
       "line 1: a control character (0x0D) inside the line"},
      {"wait 1\nkey\x01Return\n", "line 2: a control character (0x01) inside the line"},
  };
  for (const case_t& c : cases) {
    // Script and error are made anew for each case, so a message left by an earlier one cannot
    // satisfy the check.
    play_script_t script;
    std::string error;
    EXPECT_FALSE(parse_play_script(c.text, &script, &error)) << c.text;
    // rfind with position 0 can match only at the start, so this tests for a prefix. The expected
    // texts may stop early and leave the rest of the message free.
    EXPECT_EQ(error.rfind(c.said, 0), 0u) << c.text << " said: " << error;
  }
}

// The words after press's own "until", whatever blanks stand around it and
// whatever the words hold.
TEST(PlayScript, PressTakesTheWordsAfterItsOwnUntil) {
  // The first "until" after the interval is the separator, and later ones belong to the words:
  // "demo: a until b" stays whole, where a search from the end would leave "b". Tabs separate as
  // well as spaces do. The blank that ends the third case is kept, giving "x until ".
  const struct {
    const char* line;
    const char* words;
  } cases[] = {
      {"press Return every 8 until demo: a until b\n", "demo: a until b"},
      {"press Return every 8\tuntil\tdemo: battle won until the end\n", "demo: battle won until the end"},
      {"press Return every 8\tuntil x until \n", "x until "},
  };
  for (const auto& c : cases) {
    play_script_t script;
    std::string error;
    ASSERT_TRUE(parse_play_script(c.line, &script, &error)) << c.line << ": " << error;
    // Asserted before lines[0] is read, and it shows that the later "until" words did not become
    // events of their own.
    ASSERT_EQ(script.lines.size(), 1u) << c.line;
    EXPECT_EQ(script.lines[0].kind, kind_t::press_until) << c.line;
    EXPECT_EQ(script.lines[0].text, c.words) << c.line;
  }
}

}  // namespace VARUNE_TEST_NS
