// The normalisation of recorded messages: line cutting, prefix codes, blank
// lines, folding, and the scanners against the regular expressions they
// replace.
#include <gtest/gtest.h>

#include <regex>

#include "script/story_markup.h"
#include "vlib/rng.h"

namespace VARUNE_TEST_NS {

namespace story = varune::story;

std::vector<std::string> Normalized(const char* text) {
  std::vector<std::string> lines;
  story::normalize_recorded_text(text, lines);
  return lines;
}

// A narrow line of `width` drawn bytes: one leading space, then letters.
std::string Line(char letter, std::size_t width) { return " " + std::string(width - 1, letter); }

TEST(Markup, RecordedMessagesAreCutCleanedAndFolded) {
  struct Row {
    const char* text;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"A\r\n\r\nB\rC", {"A", "B", "C"}},
      {"", {""}},
      {nullptr, {""}},
      {"{1F}", {""}},
      {"{}x{ab/reading}", {"x{ab/reading}"}},
      {"@&-a&bword!", {"word"}},
      {"&+ab", {"b"}},
      {"\n\nsolo\n", {"solo"}},
      // Four lines, two of them blank once drawn: no folding.
      {"one\n\x81\x40\n[ff0000]\ntwo", {"one", "two"}},
  };
  for (const Row& r : rows) EXPECT_EQ(Normalized(r.text), r.lines) << (r.text ? r.text : "(null)");
}

TEST(Markup, LongMessagesFoldAroundTheWidestLine) {
  const std::string l1 = Line('a', 10), l2 = Line('b', 30), l3 = Line('c', 20), l4 = Line('d', 30), l5 = Line('e', 5);
  const std::string text = l1 + "\n" + l2 + "\n" + l3 + "\n" + l4 + "\n" + l5;
  EXPECT_EQ(Normalized(text.c_str()),
            (std::vector<std::string>{l1.substr(1), l2, l3.substr(1) + " []" + l4.substr(1) + " []" + l5.substr(1)}))
      << "the first widest is line 2, the last line 4";
  const std::string first_widest = l2 + "\n" + l1 + "\n" + l3 + "\n" + l5;
  EXPECT_EQ(Normalized(first_widest.c_str()),
            (std::vector<std::string>{l2, l1.substr(1) + " []" + l3.substr(1) + " []" + l5.substr(1)}));
  const std::string last_widest = l1 + "\n" + l3 + "\n" + l5 + "\n" + l2;
  EXPECT_EQ(Normalized(last_widest.c_str()),
            (std::vector<std::string>{l1.substr(1) + " []" + l3.substr(1) + " []" + l5.substr(1), l2}));
  // Colour tags do not count into the width.
  const std::string tagged = "[ff0000]ab\nabc\nab\n[00ff00]a";
  EXPECT_EQ(story::measure_line_widths({"[ff0000]ab", "abc", "{3}\\[x"}), (std::vector<std::size_t>{2, 3, 2}));
  EXPECT_EQ(Normalized(tagged.c_str()), (std::vector<std::string>{"[ff0000]ab", "abc", "ab [][00ff00]a"}))
      << "only the leading tag of the first joined line is kept";
}

TEST(Markup, TrimmingKeepsTheLeadingColourTag) {
  EXPECT_EQ(story::join_lines({L"[ff0000] a ", L" b"}, 0, 2), L"[ff0000]a []b");
  EXPECT_EQ(story::trim_line_keep_colour(L"\u3000 [12][34]\tword [] [ff]\r\n"), L"[34]word");
  EXPECT_EQ(story::trim_line_keep_colour(L"[]x"), L"[]x") << "an empty tag is a tag";
  EXPECT_EQ(story::trim_line_keep_colour(L" [unclosed x "), L"[unclosed x");
  EXPECT_EQ(story::trim_line_keep_colour(L"[ff]"), L"[ff]");
  EXPECT_EQ(story::join_lines({L"a"}, 0, 0), L"");
  // A line far longer than any fixed buffer.
  const std::wstring long_line = L"[ff0000]" + std::wstring(10000, L'x') + L"  ";
  EXPECT_EQ(story::trim_line_keep_colour(long_line), long_line.substr(0, long_line.size() - 2));
}

TEST(Markup, AVeryLongTextIsNormalizedWithoutAnyRecursion) {
  std::string text;
  while (text.size() < 200000) text += "@{1}[ff0000]ab\r\n&-x!\x81\x40";
  const std::vector<std::string> lines = Normalized(text.c_str());
  // The last line, "　", is blank and goes; the last of the widest lines is
  // then the last one.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("[ff0000]ab [][ff0000]ab []", 0), 0u);
  EXPECT_EQ(lines[1], "\x81\x40[ff0000]ab");
  // One line without any break, 200,000 characters.
  const std::string flat(200000, '*');
  EXPECT_EQ(Normalized(flat.c_str()), std::vector<std::string>{""});
}

// The scanners give what the regular expressions give on short random texts.
TEST(Markup, ScannersMatchTheRegularExpressions) {
  const std::wregex icon(L"\\{[\\da-fA-F]*\\}");
  const std::wregex any_break(L"[\\r\\n]");
  const std::wregex cr(L"\\r\\n?");
  const std::wregex run(L"[^\\n]+");
  const std::wregex prefix(L"^&\\-?\\w|[*@+!]");
  const std::wregex blank(L"[\\s\u3000 \t\r\n]+");
  const std::wstring alphabet = L"a&-_*@+!{}0fG\r\n \t\u3000\u3042[]/9";
  varune::xorshift128_t rng;
  for (int n = 0; n < 10000; ++n) {
    std::wstring s;
    const std::uint32_t length = rng.next() % 13;
    for (std::uint32_t i = 0; i < length; ++i) s.push_back(alphabet[rng.next() % alphabet.size()]);
    ASSERT_EQ(story::remove_icon_tags(s), std::regex_replace(s, icon, L"")) << n;
    ASSERT_EQ(story::has_line_break(s), std::regex_search(s, any_break)) << n;
    const std::wstring unified = std::regex_replace(s, cr, L"\n");
    ASSERT_EQ(story::unify_line_breaks(s), unified) << n;
    std::vector<std::wstring> runs;
    for (std::wsregex_iterator it(unified.begin(), unified.end(), run), end; it != end; ++it) runs.push_back(it->str());
    ASSERT_EQ(story::split_nonempty_lines(unified), runs) << n;
    ASSERT_EQ(story::strip_prefix_codes_once(s), std::regex_replace(s, prefix, L"")) << n;
    ASSERT_EQ(story::is_blank_line(s), std::regex_match(s, blank)) << n;
  }
}

}  // namespace VARUNE_TEST_NS
