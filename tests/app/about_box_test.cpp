/*
 * Checks the text of the about box and the way the box opens and ends. The text is first built
 * from hand-made AboutInfo values, then read from the dialog that the window's menu command opens.
 * A dialog driver stands in for the user: it is called while the box is open, reads the items,
 * compares the picture and ends the box. Login parameters are global and add a third line to the
 * text, so the fixture clears them after each case.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/about_box.h"
#include "app/dialog_mode.h"
#include "platform/shell_settings.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/golden_image.h"

namespace apptest {
namespace VARUNE_TEST_NS {

// Counts CRLF breaks and adds one, so a text without a break, even an empty one, has 1 line. The
// search goes on 2 characters after each match, past the pair just found.
std::size_t Lines(const std::string& text) {
  std::size_t n = 1;
  for (std::size_t i = text.find("\r\n"); i != std::string::npos; i = text.find("\r\n", i + 2)) ++n;
  return n;
}

TEST(AboutBoxText, VersionAndBuildLetter) {
  // The minor number is padded to two digits, so 5 gives 05. Build 0 adds no letter, 1 adds a and
  // 2 adds b.
  const struct {
    std::uint16_t major, minor, build;
    const char* first_line;
  } cases[] = {
      {1, 0, 0, "D Ver.1.00"},
      {1, 5, 2, "D Ver.1.05b"},
      {1, 5, 1, "D Ver.1.05a"},
      {2, 12, 0, "D Ver.2.12"},
  };
  for (const auto& c : cases) {
    AboutInfo about;
    about.description = L"D";
    about.legal_notice = L"(C) Someone";
    about.major = c.major;
    about.minor = c.minor;
    about.build = c.build;
    EXPECT_EQ(VersionText(about), std::string(c.first_line) + "\r\nCopyright (C) Someone");
  }
  EXPECT_EQ(GetVersionText(), "brevane Ver.1.00\r\nCopyright (C) Quillfen");
}

class AboutBoxTest : public ShellTest {
 protected:
  // The driver captures locals of the test by reference, so it is removed here before a later
  // dialog could call it.
  void TearDown() override {
    SetLoginParams({});
    sys::SetDialogDriver(nullptr);
    ShellTest::TearDown();
  }
};

// The Help menu's command opens the box in dialog-box mode; it is drawn by
// the offscreen path; OK and Esc end it with 0.
TEST_F(AboutBoxTest, HelpCommandShowsTheBox) {
  ShellPartsService real;
  services().shell = &real;
  int shown = 0;
  std::string text;
  // The driver runs inside SendMessage. By the time that call returns the box has ended, so shown
  // and text can be checked straight after it.
  sys::SetDialogDriver([&](sys::Dialog& d) {
    ASSERT_EQ(d.model().template_id, 110);
    ++shown;
    EXPECT_EQ(d.caption(), "brevaneについて");
    EXPECT_GT(DialogNesting(), 0);
    text = d.ItemText(kAboutText);
    if (shown == 1) {
      std::vector<std::uint32_t> pixels;
      int w = 0, h = 0;
      ASSERT_TRUE(sys::DrawDialogOffscreen(d, &pixels, &w, &h));
      std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
      EXPECT_GT(colours.size(), 4u) << "not a blank picture";
      // The picture is compared on the first showing only, when nobody is logged in and the text
      // has two lines.
      EXPECT_TRUE(testsupport::MatchesGolden("data/app/golden/about-box", pixels, static_cast<std::uint32_t>(w),
                                             static_cast<std::uint32_t>(h), {.tolerance = 24}));
      // The first showing ends with OK and the second with Esc. Both must give result 0.
      d.Click(sys::IDOK);
    } else {
      d.PressEscape();
    }
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), 0);
  });
  sys::SendMessage(window, sys::WM_COMMAND, 41029, 0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(text, "brevane Ver.1.00\r\nCopyright (C) Quillfen");
  EXPECT_EQ(Lines(text), 2u);

  // The nickname is handed over as CP932 bytes and must come out of the dialog as UTF-8.
  SetLoginParams({{"id", "7"}, {"NickName", "\x82\xa0\x82\xa2"}});  // "あい" in CP932
  sys::SendMessage(window, sys::WM_COMMAND, 41029, 0);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(text, "brevane Ver.1.00\r\nCopyright (C) Quillfen\r\n　'あい' でログインしています。");
  EXPECT_EQ(Lines(text), 3u);
  EXPECT_EQ(DialogNesting(), 0);
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
