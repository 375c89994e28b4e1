/*
 * Runs the font dialog by script: a driver acts on the Dialog in the user's place, and a test
 * function supplies the families. The LOGFONTA sets the starting selection and receives the
 * choice. ChooseFontA returns 1 for OK, 0 for a cancelled dialog and -1 when there are no
 * families. The driver and the family source stay set until replaced, so the test puts both back
 * to nullptr.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys/codepage.h"
#include "sys/font_chooser.h"

namespace VARUNE_TEST_NS {

// The families have style lists of different lengths, so a list not refilled on a change of family
// shows up.
std::vector<sys::FontFamilyEntry> TwoFamilies() {
  return {{"Alpha Sans", {{"Regular", 400, false}, {"Bold", 700, false}, {"Italic", 400, true}}},
          {"ベータ明朝", {{"Regular", 400, false}, {"Light", 300, false}}}};
}

// The installed IPA Gothic is found through fontconfig, by its Japanese name.
TEST(FontChooser, InstalledScalableFamilies) {
  const std::vector<sys::FontFamilyEntry> families = sys::ScalableFontFamilies();
  ASSERT_FALSE(families.empty());
  bool ipa = false;
  for (const sys::FontFamilyEntry& f : families) {
    EXPECT_FALSE(f.name.empty());
    EXPECT_NE(f.name[0], '@') << "no vertical faces";
    EXPECT_FALSE(f.styles.empty()) << f.name;
    // Holds only on a machine with the IPA Gothic font installed.
    ipa = ipa || f.name == "IPAゴシック";
  }
  EXPECT_TRUE(ipa);
}

TEST(FontChooser, StartsFromTheFontAndReturnsTheChoice) {
  sys::SetFontFamiliesForTest(TwoFamilies);
  sys::font::LOGFONTA font{};
  const std::string face = sys::Utf8ToCp932("ベータ明朝");
  // The terminator is not copied; the zeroed struct supplies it.
  std::memcpy(font.lfFaceName, face.data(), face.size());
  font.lfWeight = 300;
  font.lfHeight = 22;
  std::vector<std::string> seen;
  sys::SetDialogDriver([&](sys::Dialog& d) {
    ASSERT_EQ(d.model().template_id, sys::kChooserTemplate);
    EXPECT_EQ(d.Selection(sys::kChooserFaceList), 1);
    EXPECT_EQ(d.Item(sys::kChooserStyleList)->items, (std::vector<std::string>{"Regular", "Light"}));
    EXPECT_EQ(d.Selection(sys::kChooserStyleList), 1) << "the style nearest the weight";
    EXPECT_EQ(d.Item(sys::kChooserSizeList)->items[static_cast<std::size_t>(d.Selection(sys::kChooserSizeList))], "22");
    // Face 0 is Alpha Sans, whose third style is Italic at weight 400. That gives the lfWeight of
    // 400 and lfItalic of 1 checked below.
    d.Choose(sys::kChooserFaceList, 0);
    EXPECT_EQ(d.Item(sys::kChooserStyleList)->items.size(), 3u);
    d.Choose(sys::kChooserStyleList, 2);
    d.Click(sys::IDOK);
  });
  int hooked = 0;
  EXPECT_EQ(sys::ChooseFontA(nullptr, &font,
                             [&hooked](sys::Dialog&, sys::UINT message, sys::WPARAM, sys::LPARAM) -> sys::INT_PTR {
                               // Counts only the start message, which the hook must see exactly
                               // once.
                               hooked += message == sys::WM_INITDIALOG;
                               return 0;
                             }),
            1);
  EXPECT_EQ(hooked, 1);
  EXPECT_STREQ(font.lfFaceName, "Alpha Sans");
  EXPECT_EQ(font.lfWeight, 400);
  EXPECT_EQ(font.lfItalic, 1);

  sys::SetDialogDriver([](sys::Dialog& d) { d.PressEscape(); });
  EXPECT_EQ(sys::ChooseFontA(nullptr, &font, nullptr), 0);
  sys::SetDialogDriver(nullptr);

  sys::SetFontFamiliesForTest([] { return std::vector<sys::FontFamilyEntry>{}; });
  EXPECT_EQ(sys::ChooseFontA(nullptr, &font, nullptr), -1) << "nothing to choose from";
  sys::SetFontFamiliesForTest(nullptr);
}

}  // namespace VARUNE_TEST_NS
