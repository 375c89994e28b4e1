/*
 * Checks the message settings page at three levels: plain functions such as unit steps, colour
 * conversion and the sample text, the live page inside the settings dialog, and the font and
 * offset values kept in the registry. A fixture test hands Open a driver; Open installs a router
 * that recognises dialogs by template id, runs the settings dialog and removes the router again.
 * The settings are globals that change while the page is open, whereas saved values are mostly
 * read after Open returns, because closing the page also saves. Fonts, clocks and beeps are
 * replaced through hooks that a test has to put back itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/message_page.h"
#include "app/settings_dialog.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "render/font_tables.h"
#include "sys/clock.h"
#include "sys/codepage.h"
#include "sys/font.h"
#include "sys/font_chooser.h"
#include "sys/timer.h"
#include "tests/app/shell_fixture.h"

namespace apptest {
namespace VARUNE_TEST_NS {

// Resets the in-memory globals and leaves the registry alone. WndColor is the ARGB form of
// MessageWindowColor, so the two are set together; changing one alone would leave them
// disagreeing.
void DefaultMessageSettings() {
  MsgSkipUnseen = MsgSkipLowCancel = MsgAutoNoVoiceToSkip = MsgAlreadyColor = MsgBtnAutoHide = 0;
  MsgUseRuby = 1;
  TextSpeed = 8;
  // Unit and interval belong together as one auto-advance step: 60 and 1000 are step 2, which is
  // also the slider position the reset test expects.
  MsgAutoUnit = 60;
  MsgAutoInterval = 1000;
  MessageWindowColor = kDefaultWindowColor;
  WndColor = HsvToArgb(kDefaultWindowColor);
}

// Milliseconds that move only when the test says so.
struct ManualClock : sys::ClockSource {
  // With 1000 counts a second, one count of counter() is one millisecond, so both ways of reading
  // this clock agree.
  bool frequency(std::int64_t* f) override {
    *f = 1000;
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = ms;
    return true;
  }
  std::uint32_t milliseconds() override { return ms; }
  std::uint32_t ms = 5000;
};

// Fixture for tests that need the live page. The three driver members are looked up when a dialog
// appears, not when Open is called, so a test may swap them between two calls of Open.
class MessagePageTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The id must be the one Open passes to OpenSettingsDialog, otherwise the dialog would not
    // start on this page.
    SetSettingsPage(41013, &MessagePageTemplate(), &MessagePageProc);
    DefaultMessageSettings();
    // A font left in the registry would replace the default face that several tests compare
    // against.
    DeleteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont");
  }
  void TearDown() override {
    // The globals outlive the fixture, so values changed by a test would otherwise reach the next
    // one.
    DefaultMessageSettings();
    ShellTest::TearDown();
  }
  // Runs the settings dialog on the message page with the driver.
  void Open(std::function<void(sys::Dialog&)> driver) {
    // The driver is captured by value and `this` by pointer, so changes a test makes to box_answer
    // or the other drivers still take effect after installation.
    sys::SetDialogDriver([this, driver](sys::Dialog& d) {
      // Template 113 is the surrounding settings dialog. Drivers want the page inside it, so they
      // are given CurrentSettingsPage() instead of `d`.
      if (d.model().template_id == 113) {
        ASSERT_NE(CurrentSettingsPage(), nullptr);
        driver(*CurrentSettingsPage());
        return;
      }
      // Without an offset_driver this dialog falls through to the last line and is answered with
      // box_answer like a message box; the font chooser below works the same way.
      if (d.model().template_id == 133 && offset_driver) {
        offset_driver(d);
        return;
      }
      if (d.model().template_id == sys::kChooserTemplate && chooser_driver) {
        chooser_driver(d);
        return;
      }
      d.Click(box_answer);
    });
    OpenSettingsDialog(41013);
    // Drivers usually hold references to locals of the test, so the router is taken out as soon as
    // the dialog has returned.
    sys::SetDialogDriver(nullptr);
    Pump();
  }
  std::uint32_t Stored(const char* name) {
    // The marker survives when the value does not exist, so a test can tell "not stored" from a
    // stored 0.
    std::uint32_t v = 0xDEADBEEF;
    ReadSettingDword("main", name, &v);
    return v;
  }
  // Questions are answered No unless a test changes this, so a test that wants a confirmed action
  // has to set IDYES first.
  int box_answer = sys::IDNO;
  std::function<void(sys::Dialog&)> offset_driver;
  std::function<void(sys::Dialog&)> chooser_driver;
};

// The cases sit on the edges of the steps: 100 is still step 0 while 99 drops to step 1, and 70 is
// under 80 and so lands on step 2. 10 is the lowest unit, hence 5 and -1 match nothing and take
// the fallback.
TEST(MessagePageRules, AutoAdvanceStepOfStoredUnit) {
  // The first step whose unit is not above the value; below every unit, step 2.
  const struct {
    int unit, step;
  } cases[] = {{120, 0}, {100, 0}, {99, 1}, {80, 1}, {70, 2}, {60, 2}, {35, 3}, {10, 4}, {5, 2}, {-1, 2}};
  for (const auto& c : cases) EXPECT_EQ(AutoAdvanceStepOfUnit(c.unit), c.step) << c.unit;
  EXPECT_EQ(AutoAdvanceStepAt(4).interval, 300);
  EXPECT_STREQ(AutoAdvanceStepAt(0).label, "速度（鈍速）");
}

// The fields are hue in degrees, saturation, value and alpha, and alpha becomes the top byte: 153
// is 0x99. Hue 90 lies halfway between yellow and green, so red is 127.5, cut to 0x7F. The last
// case also shows that alpha 0 keeps the colour bytes.
TEST(MessagePageRules, HsvToArgbCases) {
  EXPECT_EQ(HsvToArgb({0, 0, 255, 153}), 0x99FFFFFFu);
  EXPECT_EQ(HsvToArgb({120, 255, 255, 255}), 0xFF00FF00u);
  EXPECT_EQ(HsvToArgb({90, 255, 255, 0}), 0x007FFF00u);
}

// At speed 12 the first tick already shows the whole text, without the starting tick that slower
// speeds need, and a further 5 seconds do not restart it.
TEST(MessagePageRules, SampleAtFullSpeedShowsEverything) {
  TextSample sample;
  sample.Restart();
  sample.Tick(0.01, 12);
  EXPECT_EQ(sample.count(), TextSample::kLength);
  EXPECT_EQ(sample.Shown(), "メッセージ表示のサンプルです。");
  sample.Tick(5.0, 12);
  EXPECT_EQ(sample.count(), TextSample::kLength) << "no pause at full speed";
}

TEST(MessagePageRules, SampleRevealsAtTheSlowestSpeedThenPauses) {
  TextSample sample;
  sample.Restart();
  EXPECT_EQ(sample.Shown(), "");
  // The length of this tick is thrown away. Were the 0.5 s counted, four characters would be
  // visible at 0.115 s each.
  sample.Tick(0.5, 0);
  EXPECT_EQ(sample.count(), 0) << "the first tick only starts the reveal";
  sample.Tick(0.11, 0);
  EXPECT_EQ(sample.count(), 0);
  // 0.11 s is just short of the 0.115 s one character takes; this tick brings the sum to 0.12 s
  // and passes it.
  sample.Tick(0.01, 0);
  EXPECT_EQ(sample.count(), 1);
  EXPECT_EQ(sample.Shown(), "メ");
  // 10 ms ticks: every 0.115 s one more character.
  int ticks = 0;
  // The limit of 1000 ticks turns a sample that never finishes into a failed check instead of an
  // endless loop.
  while (sample.count() < TextSample::kLength && ticks < 1000) {
    sample.Tick(0.01, 0);
    ++ticks;
  }
  // One of 15 characters is already visible, so 14 remain: 1.61 s. The tight tolerance also proves
  // that leftover time is carried over. Dropping it would cost 12 whole ticks per character, 1.68
  // s in total, and fail.
  EXPECT_NEAR(ticks * 0.01, 14 * 0.115, 0.02);
  // Whole for half a second, then from the start again.
  for (int i = 0; i < 48; ++i) sample.Tick(0.01, 0);
  // 48 ticks are 0.48 s, still inside the pause. The next 4 make 0.52 s, so both checks keep clear
  // of the exact half second, where rounding could decide the result.
  EXPECT_EQ(sample.count(), TextSample::kLength);
  for (int i = 0; i < 4; ++i) sample.Tick(0.01, 0);
  EXPECT_EQ(sample.count(), 0);
}

// The values set here differ from the defaults, so a page that ignored the globals and showed
// defaults would fail.
TEST_F(MessagePageTest, ShowsTheStoredSettings) {
  MsgSkipUnseen = 1;
  MsgUseRuby = 0;
  MsgBtnAutoHide = 1;
  TextSpeed = 3;
  MsgAutoUnit = 70;
  MessageWindowColor.alpha = 77;
  Open([&](sys::Dialog& page) {
    EXPECT_EQ(page.model().template_id, 119);
    EXPECT_EQ(page.IsChecked(1257), 1);
    EXPECT_EQ(page.IsChecked(1262), 0);
    EXPECT_EQ(page.IsChecked(1264), 1);
    EXPECT_EQ(page.IsChecked(1258), 0);
    EXPECT_EQ(page.Position(kTextSpeedSlider), 3);
    // 70 is not the unit of a step. The slider shows the step it falls into, number 2, although
    // that step's own unit is 60.
    EXPECT_EQ(page.Position(kAutoAdvanceSlider), 2);
    EXPECT_EQ(page.ItemText(kAutoAdvanceLabel), "速度（普通）");
    EXPECT_EQ(page.Position(kTransparencySlider), 77);
    EXPECT_EQ(page.ItemText(kTransparencyNumber), "77");
    // No font is stored, so the default face is shown. The font record holds its name in code page
    // 932 while controls hold UTF-8, hence the conversion.
    EXPECT_EQ(page.ItemText(kMessageFaceField),
              sys::Cp932ToUtf8(DefaultMessageFontDesc().logfont.lfFaceName));
    EXPECT_FALSE(page.Item(kMessageFontButton)->tooltip.empty());
  });
}

// Inside the driver the globals and controls are checked while the page is still open; after Open
// the same changes are checked in the registry.
TEST_F(MessagePageTest, SlidersAndTransparencyTakeEffect) {
  Open([&](sys::Dialog& page) {
    // One slider drives two settings: step 4 sets both the unit 10 and the interval 300.
    page.Scroll(kAutoAdvanceSlider, 4);
    EXPECT_EQ(MsgAutoUnit, 10);
    EXPECT_EQ(MsgAutoInterval, 300);
    EXPECT_EQ(page.ItemText(kAutoAdvanceLabel), "速度（超速）");
    page.Scroll(kTextSpeedSlider, 11);
    EXPECT_EQ(TextSpeed, 11);

    // Earlier calls are dropped so that the comparison below sees just what this one scroll
    // causes.
    story.calls.clear();
    page.Scroll(kTransparencySlider, 200);
    EXPECT_EQ(MessageWindowColor.alpha, 200);
    // 200 is 0xC8 in the alpha byte; the white below it comes from the default hue, saturation and
    // value.
    EXPECT_EQ(WndColor, 0xC8FFFFFFu) << "visible at once";
    EXPECT_EQ(page.ItemText(kTransparencyNumber), "200");
    EXPECT_EQ(story.calls, std::vector<std::string>{"window colour"});

    // Typing goes the other way round from scrolling: the number is clamped, written back into the
    // field and passed on to the slider.
    page.Type(kTransparencyNumber, "999");
    EXPECT_EQ(MessageWindowColor.alpha, 255) << "clamped";
    EXPECT_EQ(page.ItemText(kTransparencyNumber), "255");
    EXPECT_EQ(page.Position(kTransparencySlider), 255);
    // The setting becomes 0 but the field is not rewritten as "0", which would get in the way of
    // someone who has just cleared it to type a new number.
    page.Type(kTransparencyNumber, "");
    EXPECT_EQ(MessageWindowColor.alpha, 0) << "no number counts as 0";
    EXPECT_EQ(page.ItemText(kTransparencyNumber), "") << "an empty field may stay empty while typing";
    page.Type(kTransparencyNumber, "40");
    EXPECT_EQ(MessageWindowColor.alpha, 40);
    EXPECT_EQ(MessageWindowColor.hue, 0) << "the components without controls keep their values";
    EXPECT_EQ(MessageWindowColor.value, 255);
    // Ticks the box behind MsgAlreadyColor. Its effect is checked after closing, since that is
    // when the boxes are read.
    page.Click(1263);
  });
  EXPECT_EQ(Stored("MsgAutoUnit"), 10u);
  EXPECT_EQ(Stored("MsgAutoInterval"), 300u);
  EXPECT_EQ(Stored("TextSpeed"), 11u);
  EXPECT_EQ(Stored("MsgAlreadyColor"), 1u) << "check boxes are read when the page closes";
  EXPECT_EQ(MsgAlreadyColor, 1);
  // 40 is 0x28 in the alpha byte. The earlier 200, 255 and 0 were steps on the way and only the
  // last value counts.
  EXPECT_EQ(Stored("WndColor"), 0x28FFFFFFu);
  EXPECT_EQ(Stored("MsgUseRuby"), 0xDEADBEEFu) << "an untouched default is not written";
  std::int32_t hsv[4] = {};
  std::uint32_t size = 0;
  // The colour is stored a second time as four 32-bit integers, 16 bytes, with alpha last, so
  // hsv[3] is the 40 typed above.
  ASSERT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, "main", "WndColorHSV", hsv, sizeof(hsv), &size));
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(hsv[3], 40);
}

// Saving skips settings that still have their default. This relies on SetUp having put the globals
// at their defaults before the page opens.
TEST_F(MessagePageTest, ClosingWithDefaultsWritesNothing) {
  Open([](sys::Dialog&) {});
  for (const char* name : {"TextSpeed", "MsgAutoUnit", "MsgUseRuby", "WndColor", "WndColorHSV"}) {
    EXPECT_EQ(RegistryValueExists("main", name), 0) << name;
  }
}

TEST_F(MessagePageTest, ResetRestoresAndDeletes) {
  const char* const names[] = {"MsgSkipUnseen",   "MsgSkipLowCancel", "MsgUseRuby",     "TextSpeed",
                               "MsgAutoInterval", "MsgAutoUnit",      "MsgAutoNoVoiceToSkip",
                               "MsgAlreadyColor", "MsgBtnAutoHide",   "WndColor"};
  // The 3 has no meaning of its own: the test asks only whether the values still exist afterwards.
  for (const char* name : names) WriteRegistryDword("main", name, 3);
  MsgSkipUnseen = MsgAlreadyColor = 1;
  MsgUseRuby = 0;
  TextSpeed = 2;
  MsgAutoUnit = 10;
  MsgAutoInterval = 300;
  MessageWindowColor = {200, 100, 50, 20};
  // The ARGB form is derived again before saving, so both forms of the colour describe the same
  // non-default value.
  WndColor = HsvToArgb(MessageWindowColor);
  SaveWindowColor();
  sys::font::LOGFONTA font = DefaultMessageFontDesc().logfont;
  font.lfWeight = 700;
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont", sys::REG_BINARY, &font, sizeof(font));
  // With the fixture's usual No the reset would be declined and nothing below would hold.
  box_answer = sys::IDYES;
  Open([&](sys::Dialog& page) {
    // The checks that follow run before the page closes, so they show that the reset itself
    // restores the settings and deletes the values.
    page.Click(kMessageResetButton);
    EXPECT_EQ(page.IsChecked(1257), 0);
    EXPECT_EQ(page.IsChecked(1262), 1);
    EXPECT_EQ(page.Position(kTextSpeedSlider), 8);
    EXPECT_EQ(page.Position(kAutoAdvanceSlider), 2);
    EXPECT_EQ(page.ItemText(kTransparencyNumber), "153");
    EXPECT_EQ(WndColor, 0x99FFFFFFu);
    for (const char* name : names) EXPECT_EQ(RegistryValueExists("main", name), 0) << name;
    EXPECT_EQ(RegistryValueExists("main", "WndColorHSV"), 0);
    EXPECT_EQ(RegistryValueExists("main", "MessageFont"), 0);
  });
  // Closing the page reads the check boxes and saves once more. The settings are at their defaults
  // by then, so that save must not bring the deleted values back.
  EXPECT_EQ(MsgUseRuby, 1);
  EXPECT_EQ(MsgAutoUnit, 60);
  EXPECT_EQ(MsgAutoInterval, 1000);
  for (const char* name : names) EXPECT_EQ(RegistryValueExists("main", name), 0) << name << ": not written again";
}

TEST_F(MessagePageTest, SampleFollowsTheTimer) {
  ManualClock clock;
  // Both time sources have to be under control: the timers decide when the sample ticks, and the
  // clock decides how much time a tick has seen.
  sys::SetClockSource(&clock);
  sys::SetTimerTestClock(true);
  TextSpeed = 0;
  auto advance = [&](int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      // The clock moves before the timers fire, so a tick reads the new time. Steps of 10 ms keep
      // one long wait from arriving as a single tick.
      clock.ms += 10;
      sys::AdvanceTimers(10);
    }
  };
  Open([&](sys::Dialog& page) {
    EXPECT_EQ(page.ItemText(kTextSample), "");
    // The first tick only starts the reveal. The next 110 ms stay below the 115 ms for one
    // character, and the 10 ms after that bring it to 120.
    advance(10);
    EXPECT_EQ(page.ItemText(kTextSample), "");
    advance(110);
    EXPECT_EQ(page.ItemText(kTextSample), "");
    advance(10);
    EXPECT_EQ(page.ItemText(kTextSample), "メ");
    // A new speed applies to a reveal already under way: the next tick shows the whole text.
    page.Scroll(kTextSpeedSlider, 12);
    advance(10);
    EXPECT_EQ(page.ItemText(kTextSample), "メッセージ表示のサンプルです。");
  });
  EXPECT_EQ(MessagePageSample(), nullptr);
  // The result is a constant. What matters is that timers run on after the page is gone, when a
  // timer left behind would still call into it.
  const int fired = [&] {
    clock.ms += 20;
    sys::AdvanceTimers(20);
    return 0;
  }();
  (void)fired;
  sys::SetTimerTestClock(false);
  // The clock is a local variable, so it must be unhooked before the function returns.
  sys::SetClockSource(nullptr);
}

// The mode depends on face and weight together: the two Mincho faces give 0 at the default weight,
// one of them also in lower case, while weight 700 gives 3. Another face gives 4 or 3, depending
// on the low two bits of the default record's flags.
TEST_F(MessagePageTest, LoadMessageFontChoosesTheRenderingMode) {
  const D3DFontDesc& fallback = DefaultMessageFontDesc();
  struct Case {
    const char* face;
    int weight;
    std::uint32_t mode;
  } cases[] = {
      {"ＭＳ 明朝", fallback.logfont.lfWeight, 0},
      {"biz ud明朝", fallback.logfont.lfWeight, 0},
      {"ＭＳ 明朝", 700, 3},
      {"IPAGothic", fallback.logfont.lfWeight, (fallback.font_flags & 3) == 0 ? 4u : 3u},
  };
  for (const Case& c : cases) {
    sys::font::LOGFONTA font = fallback.logfont;
    font.lfHeight = 22;
    font.lfWeight = c.weight;
    // Font records hold names in code page 932. At most 31 bytes are copied, so the last byte
    // keeps what the default record had there.
    std::strncpy(font.lfFaceName, sys::Utf8ToCp932(c.face).c_str(), sizeof(font.lfFaceName) - 1);
    WriteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont", sys::REG_BINARY, &font, sizeof(font));
    story.calls.clear();
    LoadMessageFont();
    EXPECT_EQ(ActiveMessageFont().font_flags, c.mode) << c.face;
    // The stored height of 22 is dropped; the active record carries 0 in its place.
    EXPECT_EQ(ActiveMessageFont().logfont.lfHeight, 0);
    EXPECT_STREQ(ActiveMessageFont().logfont.lfFaceName, font.lfFaceName);
    EXPECT_EQ(story.calls, std::vector<std::string>{"message font"});
  }
  // Another size is ignored: the default record.
  const char junk[59] = {};
  // A full record is 60 bytes, so 59 is refused as a whole instead of being read in part.
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont", sys::REG_BINARY, junk, sizeof(junk));
  LoadMessageFont();
  EXPECT_EQ(std::memcmp(&ActiveMessageFont(), &fallback, sizeof(D3DFontDesc)), 0);
  DeleteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont");
  // The active font is global, so it is loaded again without a stored value to leave the default
  // in place for later tests.
  LoadMessageFont();
}

// Start-up's message-font step builds the active record from the settings.
TEST_F(MessagePageTest, StartUpLoadsTheStoredFont) {
  sys::font::LOGFONTA font = DefaultMessageFontDesc().logfont;
  font.lfWeight = 600;
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont", sys::REG_BINARY, &font, sizeof(font));
  // Calls the step through the service object itself, which must reach the same loader: stored
  // weight in the active record, one notice to the story.
  ShellPartsService real;
  story.calls.clear();
  real.load_message_font(25);
  EXPECT_EQ(ActiveMessageFont().logfont.lfWeight, 600);
  EXPECT_EQ(story.calls, std::vector<std::string>{"message font"});
  DeleteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont");
  LoadMessageFont();
}

// Names are matched in English and Japanese, in either case and also behind another word, as in
// "Bold Italic". Bold alone, in both languages, must not count as slanted.
TEST(MessagePageRules, SlantedStylesAreRecognised) {
  for (const char* style : {"Italic", "Bold Italic", "斜体", "太字 斜体", "イタリック", "Oblique", "BOLD OBLIQUE"}) {
    EXPECT_TRUE(IsSlantedStyle(style)) << style;
  }
  for (const char* style : {"Regular", "Bold", "標準", "太字", "Medium"}) EXPECT_FALSE(IsSlantedStyle(style)) << style;
}

TEST_F(MessagePageTest, ChosenFontIsStoredUnlessItIsTheDefault) {
  const sys::font::LOGFONTA& fallback = DefaultMessageFontDesc().logfont;
  sys::font::LOGFONTA chosen = fallback;
  chosen.lfHeight = 22;
  chosen.lfItalic = 1;
  // Italic and underline are set on purpose, to show that they are cleared before storing while
  // the weight of 700 is kept.
  chosen.lfUnderline = 1;
  chosen.lfWeight = 700;
  StoreChosenMessageFont(chosen);
  sys::font::LOGFONTA stored{};
  std::uint32_t size = 0;
  ASSERT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont", &stored, sizeof(stored), &size));
  EXPECT_EQ(size, 60u);
  EXPECT_EQ(stored.lfWeight, 700);
  EXPECT_EQ(stored.lfItalic + stored.lfUnderline + stored.lfStrikeOut, 0) << "no slanted or decorated text";
  EXPECT_EQ(ActiveMessageFont().logfont.lfWeight, 700);

  // `chosen` still has its height, italic and underline from above and yet counts as the default,
  // so these do not take part in the comparison.
  chosen.lfWeight = fallback.lfWeight;
  StoreChosenMessageFont(chosen);
  EXPECT_EQ(RegistryValueExists("main", "MessageFont"), 0) << "the default face at the default weight is deleted";
  EXPECT_EQ(std::memcmp(&ActiveMessageFont(), &DefaultMessageFontDesc(), sizeof(D3DFontDesc)), 0);
}

// The chooser of button 1339 offers no slanted style, starts from the
// active face and stores the choice; a default choice deletes the value.
TEST_F(MessagePageTest, FontChooserOffersNoSlantedStyle) {
  const std::string default_face = sys::Cp932ToUtf8(DefaultMessageFontDesc().logfont.lfFaceName);
  // The slanted styles are mixed in between the upright ones. Positions in the chooser therefore
  // count the filtered list: index 1 is Bold for the default face, although "斜体" is second here.
  sys::SetFontFamiliesForTest([default_face] {
    return std::vector<sys::FontFamilyEntry>{
        {default_face, {{"Regular", 400, false}, {"斜体", 400, true}, {"Bold", 700, false}}},
        {"Alpha Sans", {{"Regular", 400, false}, {"Bold", 700, false}, {"Bold Oblique", 700, true}, {"Italic", 400, true}}}};
  });
  std::vector<std::vector<std::string>> style_lists;
  int step = 0;
  chooser_driver = [&](sys::Dialog& d) {
    EXPECT_FALSE(d.Item(sys::kChooserSizeList)->enabled);
    EXPECT_FALSE(d.Item(sys::kChooserScriptList)->enabled);
    style_lists.push_back(d.Item(sys::kChooserStyleList)->items);
    if (step == 0) {
      EXPECT_EQ(d.Selection(sys::kChooserFaceList), 0) << "the active face";
      d.Choose(sys::kChooserFaceList, 1);
      // Choosing a face refills the style list, so the filter is checked a second time, now for
      // "Alpha Sans".
      style_lists.push_back(d.Item(sys::kChooserStyleList)->items);
      d.Choose(sys::kChooserStyleList, 1);  // Bold
    } else {
      d.Choose(sys::kChooserStyleList, 0);  // the default face, Regular
    }
    d.Click(sys::IDOK);
  };
  Open([](sys::Dialog& page) { page.Click(1339); });
  ASSERT_EQ(style_lists.size(), 2u);
  EXPECT_EQ(style_lists[0], (std::vector<std::string>{"Regular", "Bold"}));
  EXPECT_EQ(style_lists[1], (std::vector<std::string>{"Regular", "Bold"}));
  sys::font::LOGFONTA stored{};
  std::uint32_t size = 0;
  ASSERT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont", &stored, sizeof(stored), &size));
  EXPECT_STREQ(stored.lfFaceName, "Alpha Sans");
  EXPECT_EQ(stored.lfWeight, 700);
  EXPECT_EQ(stored.lfItalic, 0);
  EXPECT_STREQ(ActiveMessageFont().logfont.lfFaceName, "Alpha Sans");

  step = 1;
  chooser_driver = [&](sys::Dialog& d) {
    d.Choose(sys::kChooserFaceList, 0);
    d.Choose(sys::kChooserStyleList, 0);
    d.Click(sys::IDOK);
  };
  Open([](sys::Dialog& page) {
    page.Click(1339);
    // The page's face field is checked before the page closes, so it must be refreshed as soon as
    // the chooser returns.
    EXPECT_EQ(page.ItemText(1340), sys::Cp932ToUtf8(DefaultMessageFontDesc().logfont.lfFaceName));
  });
  EXPECT_EQ(RegistryValueExists("main", "MessageFont"), 0) << "the default face at the default weight is deleted";

  // No font to choose from: a beep, nothing changes.
  std::vector<sys::UINT> beeps;
  sys::SetMessageBeepHookForTest([&](sys::UINT type) { beeps.push_back(type); });
  // The chooser driver is still installed. If a chooser opened on an empty list, the driver would
  // run and the single beep expected below would not be the whole story.
  sys::SetFontFamiliesForTest([] { return std::vector<sys::FontFamilyEntry>{}; });
  Open([](sys::Dialog& page) { page.Click(1339); });
  EXPECT_EQ(beeps, (std::vector<sys::UINT>{sys::MB_ICONHAND}));
  // The hook writes into the local `beeps`, so it must not outlive this function.
  sys::SetMessageBeepHookForTest(nullptr);
  sys::SetFontFamiliesForTest(nullptr);
}

TEST_F(MessagePageTest, OffsetDialogRefusesBadTextAndStoresTheOffset) {
  std::vector<sys::UINT> beeps;
  sys::SetMessageBeepHookForTest([&](sys::UINT type) { beeps.push_back(type); });
  LoadMessageFont();
  // Points into the active font record, so loading a different font during this test would change
  // the name under it.
  const char* face = ActiveMessageFont().logfont.lfFaceName;
  // Offsets are kept as fractions and shown as whole hundredths with the rest cut off: 0.12
  // appears as 12.
  const int builtin = static_cast<int>(GetFontSetting(face, false) * 100);
  DeleteRegistryValue(kCommonKeyRoot, "v1_font", face);
  offset_driver = [&](sys::Dialog& d) {
    EXPECT_EQ(d.caption(), "メッセージ文字の縦方向の位置の調整");
    EXPECT_EQ(d.ItemText(kOffsetFaceField), sys::Cp932ToUtf8(face));
    EXPECT_EQ(d.ItemText(kOffsetField), std::to_string(builtin));
    // A lone minus has to be accepted because negative numbers begin with it. It is judged only on
    // OK, where it is no number: one beep, and the dialog stays open.
    d.Type(kOffsetField, "-");
    EXPECT_EQ(d.ItemText(kOffsetField), "-") << "accepted while typing";
    EXPECT_TRUE(beeps.empty());
    d.Click(sys::IDOK);
    EXPECT_FALSE(d.ended()) << "no number: the dialog stays";
    EXPECT_EQ(beeps.size(), 1u);
    d.Type(kOffsetField, "12");
    // A character that can never be part of a number is refused at once, with a second beep, and
    // the field goes back to "12".
    d.Type(kOffsetField, "12a");
    EXPECT_EQ(d.ItemText(kOffsetField), "12") << "refused: the previous text comes back";
    EXPECT_EQ(beeps, (std::vector<sys::UINT>{sys::MB_ICONHAND, sys::MB_ICONHAND}));
    d.Click(sys::IDOK);
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), 1);
  };
  Open([&](sys::Dialog& page) {
    page.Click(kMessageOffsetButton);
    EXPECT_EQ(page.ItemText(kMessageOffsetField), "12") << "refreshed after the dialog";
  });
  std::uint32_t bits = 0, size = 0;
  ASSERT_TRUE(ReadRegistryValue(kCommonKeyRoot, "v1_font", face, &bits, 4, &size));
  float offset = 0;
  // The registry value holds the four raw bytes of a float, so they are copied over bit by bit;
  // converting the integer would give a different number.
  std::memcpy(&offset, &bits, 4);
  EXPECT_FLOAT_EQ(offset, 0.12f);

  // The face's built-in value removes the override; Cancel changes nothing.
  offset_driver = [&](sys::Dialog& d) {
    // Typing the built-in number must delete the stored 0.12 instead of storing an equal value.
    d.Type(kOffsetField, std::to_string(builtin));
    d.Click(sys::IDOK);
  };
  Open([&](sys::Dialog& page) { page.Click(kMessageOffsetButton); });
  EXPECT_FALSE(ReadRegistryValue(kCommonKeyRoot, "v1_font", face, &bits, 4, &size));
  offset_driver = [&](sys::Dialog& d) {
    d.Type(kOffsetField, "50");
    d.Click(sys::IDCANCEL);
    // The results tell the two ways out apart: 1 after OK, 2 after Cancel.
    EXPECT_EQ(d.result(), 2);
  };
  Open([&](sys::Dialog& page) { page.Click(kMessageOffsetButton); });
  EXPECT_FALSE(ReadRegistryValue(kCommonKeyRoot, "v1_font", face, &bits, 4, &size));
  sys::SetMessageBeepHookForTest(nullptr);
}

// Runs the dialog once per answer. No keeps the typed 77 and Yes puts the built-in number into the
// field; leaving through Cancel keeps the run from storing either one.
TEST_F(MessagePageTest, OffsetStandardButtonAsksFirst) {
  LoadMessageFont();
  const char* face = ActiveMessageFont().logfont.lfFaceName;
  const int builtin = static_cast<int>(GetFontSetting(face, false) * 100);
  for (int answer : {sys::IDNO, sys::IDYES}) {
    box_answer = answer;
    offset_driver = [&](sys::Dialog& d) {
      d.Type(kOffsetField, "77");
      d.Click(kOffsetStandardButton);
      EXPECT_EQ(d.ItemText(kOffsetField), answer == sys::IDYES ? std::to_string(builtin) : "77");
      d.Click(sys::IDCANCEL);
    };
    Open([&](sys::Dialog& page) { page.Click(kMessageOffsetButton); });
  }
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
