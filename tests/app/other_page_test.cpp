/*
 * Checks the settings page registered under id 41014: first its pure conversion rules, then the
 * page itself driven through a simulated dialog. The fixture puts the shared setting variables,
 * the cursor records and the page registration into a known state, and each page test passes a
 * driver function to Open, which runs it against the live page. Checks inside the driver see the
 * controls and values that change at once; checks after Open see what closing the dialog left in
 * the variables and the registry. The settings are globals, so they must be put back after each
 * test or the next one would start from changed values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "app/cursor.h"
#include "app/cursor_table.h"
#include "app/frame.h"
#include "app/other_page.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "data/battle_options.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/image_cache.h"
#include "render/plane.h"
#include "tests/app/shell_fixture.h"

namespace apptest {
namespace VARUNE_TEST_NS {

using namespace varune::app;

// The slider has positions 0 to 3 in steps of 500 milliseconds, so position 3 gives 1500 and the
// label 1.5. The table runs each pair in both directions, so the two conversions must stay inverse
// to each other.
TEST(OtherPageRules, BalloonDelay) {
  EXPECT_EQ(BalloonSliderPosition(500), 1);
  EXPECT_EQ(BalloonDelayLabel(500), "表示まで 0.5秒");
  const struct {
    int position, stored;
    const char* label;
  } cases[] = {{0, 0, "表示まで 0.0秒"}, {1, 500, "表示まで 0.5秒"}, {2, 1000, "表示まで 1.0秒"}, {3, 1500, "表示まで 1.5秒"}};
  for (const auto& c : cases) {
    EXPECT_EQ(BalloonDelayOfPosition(c.position), c.stored);
    EXPECT_EQ(BalloonDelayLabel(BalloonDelayOfPosition(c.position)), c.label);
    EXPECT_EQ(BalloonSliderPosition(c.stored), c.position);
  }
  // Too large a value is clamped to the last position instead of being divided out to a position
  // that does not exist.
  EXPECT_EQ(BalloonSliderPosition(99999), 3) << "a stored value beyond the slider";
}

// The slider runs against the stored value: speed 4 is the slowest and sits at position 1, while
// position 4 stores speed 1, the instant one. In both checked cases position and speed add up to
// 5.
TEST(OtherPageRules, CursorSpeed) {
  EXPECT_EQ(CursorSpeedSliderPosition(4), 1);
  EXPECT_EQ(CursorSpeedLabel(4), "速度(低速)");
  EXPECT_EQ(CursorSpeedOfPosition(4), 1);
  EXPECT_EQ(CursorSpeedLabel(1), "速度(瞬時)");
  EXPECT_EQ(CursorSpeedLabel(2), "速度(高速)");
  EXPECT_EQ(CursorSpeedLabel(3), "速度(中速)");
}

// No selection must not be stored as record -1 while records exist.
TEST(OtherPageRules, CursorImageIsClampedWhenRecordsExist) {
  // The first argument is the selection, the second the number of records. With 3 records the
  // result is kept in 0 to 2, so -1 becomes 0 and 7 becomes 2; with no records it is -1 whatever
  // was selected.
  EXPECT_EQ(StoredCursorImage(-1, 3), 0);
  EXPECT_EQ(StoredCursorImage(2, 3), 2);
  EXPECT_EQ(StoredCursorImage(7, 3), 2);
  EXPECT_EQ(StoredCursorImage(-1, 0), -1);
  EXPECT_EQ(StoredCursorImage(0, 0), -1);
}

// The settings as start-up leaves them with nothing stored.
void DefaultOtherSettings() {
  CursorAutoMove = 1;
  CursorSpeed = 4;
  // An index into the cursor records, which is valid because SetUp adds three of them.
  CursorImage = 2;
  BalloonEnable = 1;
  BalloonTime = 500;
  WindowDisguiseType = 2;
  FullScreenDisguiseType = 2;
  TextureFilterMin = TextureFilterMag = 1;
  PauseInactive = 0;
  AdvEffectEnable = 1;
  LimitDifferenceCG = 0;
  HSceneSkip = 1;
  EnableImageCache = 1;
  ShadowEnable = GlareEnable = BumpEnable = ReflectLevel = 1;
  varune::BtlSkipEnable = varune::kBtlSkipEnableDefault;
  varune::BtlTextVisible = varune::kBtlTextVisibleDefault;
  varune::BtlExclamation = varune::kBtlExclamationDefault;
  varune::BtlSortMode = varune::kBtlSortModeDefault;
}

// Fixture for tests that open the page. It registers the page, fills the cursor records and
// answers the dialogs that appear on the way.
class OtherPageTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The id must match the one Open passes to OpenSettingsDialog.
    SetSettingsPage(41014, &OtherPageTemplate(), &OtherPageProc);
    DefaultOtherSettings();
    CursorTable().clear();
    for (const char* name : {"矢印", "手袋", "羽根"}) {
      CursorRecord r{};
      // The record is zeroed and at most one byte less than the field is copied, so the name stays
      // terminated even when it is cut. Names are held in code page 932, while the literals here
      // are converted from UTF-8.
      std::strncpy(r.name, sys::Utf8ToCp932(name).c_str(), sizeof(r.name) - 1);
      CursorTable().push_back(r);
    }
    CurrentCursorSet = 2;
    // The reset goes back to this set, so the reset tests expect selection 2.
    StartupCursorSet = 2;
  }
  void TearDown() override {
    DefaultOtherSettings();
    ReleaseCursor();
    GetCursorState() = CursorState{};
    GetCursorEnvironment() = DefaultCursorEnvironment();
    CursorTable().clear();
    GetFrameEnvironment() = DefaultFrameEnvironment();
    ShellTest::TearDown();
  }
  // Runs the driver on the settings page and returns once the dialog is done. Template 113 is the
  // settings dialog, whose current page goes to the driver; any other dialog is answered with
  // box_answer. The driver is removed afterwards because it captures this fixture.
  void Open(std::function<void(sys::Dialog&)> driver) {
    sys::SetDialogDriver([this, driver](sys::Dialog& d) {
      if (d.model().template_id == 113) {
        ASSERT_NE(CurrentSettingsPage(), nullptr);
        driver(*CurrentSettingsPage());
        return;
      }
      d.Click(box_answer);
    });
    OpenSettingsDialog(41014);
    sys::SetDialogDriver(nullptr);
    Pump();
  }
  // Tells whether a value exists at all and drops its content, so a stored 0 can be told from
  // nothing stored.
  bool Has(const char* name) {
    std::uint32_t v = 0;
    return ReadSettingDword("main", name, &v);
  }
  static std::vector<std::string> Items(sys::Dialog& page, int id) { return page.Item(id)->items; }
  // No by default, so a test that wants the reset to go through has to set Yes before calling
  // Open.
  int box_answer = sys::IDNO;
};

TEST_F(OtherPageTest, SlidersShowAndStoreTheirValues) {
  Open([](sys::Dialog& page) {
    EXPECT_EQ(page.Position(kBalloonSlider), 1);
    EXPECT_EQ(page.ItemText(kBalloonLabel), "表示まで 0.5秒");
    EXPECT_EQ(page.Position(kCursorSpeedSlider), 1);
    EXPECT_EQ(page.ItemText(kCursorSpeedLabel), "速度(低速)");
    page.Scroll(kBalloonSlider, 3);
    EXPECT_EQ(BalloonTime, 1500);
    EXPECT_EQ(page.ItemText(kBalloonLabel), "表示まで 1.5秒");
    page.Scroll(kBalloonSlider, 0);
    EXPECT_EQ(BalloonTime, 0);
    EXPECT_EQ(page.ItemText(kBalloonLabel), "表示まで 0.0秒");
    // Position 4 is the fast end, hence speed 1.
    page.Scroll(kCursorSpeedSlider, 4);
    EXPECT_EQ(CursorSpeed, 1);
    EXPECT_EQ(page.ItemText(kCursorSpeedLabel), "速度(瞬時)");
    // Switching the balloons off greys their slider.
    page.Click(kBalloonBox);
    EXPECT_EQ(BalloonEnable, 0);
    EXPECT_FALSE(page.Item(kBalloonSlider)->enabled);
    page.Click(kCursorAutoMoveBox);
    EXPECT_FALSE(page.Item(kCursorSpeedSlider)->enabled);
  });
  EXPECT_EQ(Stored("BalloonTime"), 0u);
  EXPECT_EQ(Stored("CursorSpeed"), 1u);
  EXPECT_EQ(Stored("BalloonEnable"), 0u);
  EXPECT_FALSE(Has("WindowDisguiseType")) << "untouched defaults are not written";
  EXPECT_FALSE(Has("PauseInactive"));
}

TEST_F(OtherPageTest, ListsAndChoices) {
  Open([](sys::Dialog& page) {
    EXPECT_EQ(Items(page, kCursorImageCombo), (std::vector<std::string>{"矢印", "手袋", "羽根"}));
    EXPECT_EQ(page.Selection(kCursorImageCombo), 2);
    EXPECT_EQ(Items(page, kWindowDisguiseCombo).size(), 4u);
    EXPECT_EQ(Items(page, kFullScreenDisguiseCombo),
              (std::vector<std::string>{"偽装しない", "全面真っ黒にする", "メモ帳を装う"}));
    EXPECT_EQ(page.Selection(kWindowDisguiseCombo), 2);
    EXPECT_FALSE(page.Item(varune::kScenarioOptionCheck)->visible) << "the battle box hides it";
    EXPECT_EQ(page.Selection(varune::kSortModeCombo), 2);
    page.Choose(kWindowDisguiseCombo, 3);
    page.Choose(kCursorImageCombo, 0);
    page.Choose(varune::kSortModeCombo, 3);
    // No selection must not be stored as record -1.
    page.SetSelection(kCursorImageCombo, -1);
    // The variable is set to -1 as well as the control, so the 0 checked after closing can only
    // come from clamping: -1 with three records gives 0.
    CursorImage = -1;
    // Searching backwards from index 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(page.Item(kImageCacheBox)->tooltip.rfind("画像を再利用し", 0), 0u);
  });
  EXPECT_EQ(WindowDisguiseType, 3);
  EXPECT_EQ(Stored("WindowDisguiseType"), 3u);
  EXPECT_EQ(CursorImage, 0) << "clamped into the records";
  EXPECT_EQ(Stored("CursorImage"), 0u);
  EXPECT_EQ(Stored("BtlSortMode"), 3u);
}

TEST_F(OtherPageTest, FullScreenAlwaysPauses) {
  // In full screen the box is shown ticked and greyed, but that is display only: the variable
  // stays 0 and closing must not store the forced tick. The second visit, in a window, shows the
  // real value again and lets it be changed.
  Shell().present.Windowed = FALSE;
  PauseInactive = 0;
  Open([](sys::Dialog& page) {
    EXPECT_EQ(page.IsChecked(kPauseInactiveBox), 1);
    EXPECT_FALSE(page.Item(kPauseInactiveBox)->enabled);
  });
  EXPECT_EQ(PauseInactive, 0);
  EXPECT_FALSE(Has("PauseInactive"));
  Shell().present.Windowed = TRUE;
  Open([](sys::Dialog& page) {
    EXPECT_EQ(page.IsChecked(kPauseInactiveBox), 0);
    EXPECT_TRUE(page.Item(kPauseInactiveBox)->enabled);
    page.Click(kPauseInactiveBox);
  });
  EXPECT_EQ(PauseInactive, 1);
  EXPECT_EQ(Stored("PauseInactive"), 1u);
}

// Switching the image cache off empties the cache; the planes that screens
// hold (cursor, story pictures, menu backdrops) stay.
TEST_F(OtherPageTest, SwitchingTheImageCacheOffEmptiesTheCacheAndKeepsThePlanes) {
  D3DPlane* held = new D3DPlane;
  GetImageBytes("no_such_picture.png");  // a lookup the cache counts
  // Without a counted lookup beforehand, the zero expected after the click would prove nothing.
  ASSERT_GT(GetImageCacheStats().lookups, 0u);
  Open([](sys::Dialog& page) {
    EXPECT_EQ(page.IsChecked(kImageCacheBox), 1);
    page.Click(kImageCacheBox);
  });
  EXPECT_EQ(EnableImageCache, 0);
  EXPECT_EQ(GetImageCacheStats().lookups, 0u) << "the cache was cleared";
  const std::list<D3DPlane*>& planes = PlaneList();
  // The pointer is looked up by address and released only if still listed, so a plane already
  // destroyed is never touched.
  const bool alive = std::find(planes.begin(), planes.end(), held) != planes.end();
  EXPECT_TRUE(alive) << "the plane is still alive";
  if (alive) held->Release();
}

// Indices 0 and 1 are point and linear; 2 to 5 are anisotropic x2, x4, x8 and x16. A device limit
// of 4 therefore ends the list at 3 and a limit of 16 at 5, while a limit of 1 leaves no
// anisotropic entry. The last argument selects the magnification flags, and the set used here has
// no anisotropic one among them.
TEST(OtherPageRules, OfferedFiltersFollowTheDevice) {
  const unsigned long all = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                            D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  EXPECT_EQ(OfferedTextureFilters(all, 4, false), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(OfferedTextureFilters(all, 16, false), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(OfferedTextureFilters(all, 16, true), (std::vector<int>{0, 1})) << "no anisotropic magnification";
  EXPECT_EQ(OfferedTextureFilters(all, 1, false), (std::vector<int>{0, 1}));
  EXPECT_EQ(OfferedTextureFilters(D3DPTFILTERCAPS_MINFLINEAR, 8, false), (std::vector<int>{1}));
  EXPECT_STREQ(TextureFilterLabel(3), "異方性(x4)");
}

TEST_F(OtherPageTest, FiltersAreOfferedByTheDeviceAndResetDrawsAFrame) {
  // Must come first, since the capabilities below are written into g_d3dApp.
  MakeDirect3D(true);
  g_d3dApp->caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                     D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFPOINT |
                                     D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  g_d3dApp->caps.MaxAnisotropy = 4;
  WriteRegistryDword("main", "TextureFilterMin", 3);
  // Index 5 is x16, above the limit of 4 set here.
  WriteRegistryDword("main", "TextureFilterMag", 5);  // not offered
  WriteRegistryDword("main", "LimitDifferenceCG", 1);
  LimitDifferenceCG = 1;
  int frames = 0;
  GetFrameEnvironment().presented = [&frames] { ++frames; };
  GetFrameEnvironment().window_visible = [] { return true; };
  GetFrameEnvironment().window_minimised = [] { return false; };
  box_answer = sys::IDYES;
  Open([&](sys::Dialog& page) {
    EXPECT_EQ(Items(page, kFilterMinCombo), (std::vector<std::string>{"なし", "線形", "異方性(x2)", "異方性(x4)"}));
    EXPECT_EQ(page.Selection(kFilterMinCombo), 3);
    EXPECT_EQ(page.Selection(kFilterMagCombo), -1) << "a stored value that is not offered selects nothing";
    page.Choose(kFilterMinCombo, 0);
    EXPECT_EQ(TextureFilterMin, 0);
    EXPECT_EQ(Stored("TextureFilterMin"), 0u) << "written at once";
    // Taken as a baseline because the count so far is only known to be at least one. The reset
    // changes both filters and must still add exactly one frame.
    const int after_choice = frames;
    EXPECT_GE(after_choice, 1) << "the game behind the dialog is drawn again";
    page.Click(kOtherResetButton);
    EXPECT_EQ(TextureFilterMin, 1);
    EXPECT_EQ(TextureFilterMag, 1);
    EXPECT_EQ(page.Selection(kFilterMinCombo), 1);
    EXPECT_EQ(page.Selection(kFilterMagCombo), 1);
    // The reset leaves the filter values stored as 1, whereas LimitDifferenceCG is removed from
    // the registry.
    EXPECT_EQ(Stored("TextureFilterMin"), 1u);
    EXPECT_EQ(Stored("TextureFilterMag"), 1u);
    EXPECT_EQ(frames, after_choice + 1) << "one frame after the reset";
  });
  EXPECT_EQ(LimitDifferenceCG, 0) << "the reset clears it";
  EXPECT_FALSE(Has("LimitDifferenceCG"));
}

// Clicking one box and closing must leave alone the settings the page does not show. Both are
// given values other than their defaults, so a close that fell back to defaults would be noticed.
TEST_F(OtherPageTest, ClosingKeepsSettingsWithoutControls) {
  WriteRegistryDword("main", "LimitDifferenceCG", 1);
  LimitDifferenceCG = 1;
  HSceneSkip = 0;
  Open([](sys::Dialog& page) { page.Click(kAdvEffectBox); });
  EXPECT_EQ(AdvEffectEnable, 0);
  EXPECT_EQ(Stored("AdvEffectEnable"), 0u);
  EXPECT_EQ(LimitDifferenceCG, 1);
  EXPECT_EQ(Stored("LimitDifferenceCG"), 1u);
  EXPECT_EQ(HSceneSkip, 0);
}

TEST_F(OtherPageTest, ResetRestoresEverything) {
  CursorSpeed = 2;
  BalloonTime = 1500;
  WindowDisguiseType = 0;
  CursorImage = 0;
  varune::BtlSkipEnable = 1;
  // Each value is stored first, so that its absence at the end shows that the reset deletes
  // entries instead of writing defaults over them.
  for (const char* name : {"CursorSpeed", "BalloonTime", "WindowDisguiseType", "CursorImage", "BtlSkipEnable"})
    WriteRegistryDword("main", name, 0);
  box_answer = sys::IDYES;
  Open([](sys::Dialog& page) {
    page.Click(kOtherResetButton);
    EXPECT_EQ(page.ItemText(kCursorSpeedLabel), "速度(低速)");
    EXPECT_EQ(page.ItemText(kBalloonLabel), "表示まで 0.5秒");
    EXPECT_EQ(page.Selection(kWindowDisguiseCombo), 2);
    EXPECT_EQ(page.Selection(kCursorImageCombo), 2) << "the set in effect at start-up";
    EXPECT_EQ(page.IsChecked(varune::kSkipEnableCheck), 0);
  });
  EXPECT_EQ(CursorSpeed, 4);
  EXPECT_EQ(BalloonTime, 500);
  EXPECT_EQ(CursorImage, 2);
  EXPECT_EQ(varune::BtlSkipEnable, 0);
  for (const char* name : {"CursorSpeed", "BalloonTime", "WindowDisguiseType", "CursorImage", "BtlSkipEnable"})
    EXPECT_FALSE(Has(name)) << name;
}

TEST_F(OtherPageTest, ResetTakesTheCursorOfStartUpNotTheOneInUse) {
  // The player chose set 0 in an earlier visit; the frames since applied it.
  for (CursorRecord& r : CursorTable()) std::snprintf(r.file, sizeof r.file, "%s", "*");
  // Full screen and an empty system cursor callback let UpdateCursor run without touching a real
  // pointer.
  GetCursorEnvironment().windowed = [] { return false; };
  GetCursorEnvironment().system_cursor = [](bool) {};
  CursorImage = 0;
  UpdateCursor(0);
  // Confirms that set 0 is really in use while the start-up set is still 2; otherwise the
  // selection of 2 after the reset could not tell the two sources apart.
  ASSERT_EQ(CursorSetIndex(), 0);
  box_answer = sys::IDYES;
  Open([](sys::Dialog& page) {
    page.Click(kOtherResetButton);
    EXPECT_EQ(page.Selection(kCursorImageCombo), 2);
  });
  EXPECT_EQ(CursorImage, 2);
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
