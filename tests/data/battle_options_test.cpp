/*
 * Checks how the battle options travel between their global variables, a settings page and the
 * registry. init_battle_options_page() fills a page from the globals; store_battle_options() takes
 * the check boxes back into them and writes to the registry. FakePage keeps what is put into it,
 * so a test can pass one page through both calls and change a box in between. The globals outlive
 * a test, so the fixture sets them to their defaults each time.
 */
#include "data/battle_options.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/platform/folders.h"

namespace varune {
namespace VARUNE_TEST_NS {

// The page as the settings dialog would hold it.
class FakePage : public options_page_t {
 public:
  // A control that was never set reads as unchecked, because the map adds a false entry for it.
  bool is_checked(int control) override { return checked[control]; }
  void set_checked(int control, bool on) override { checked[control] = on; }
  void add_combo_text(int control, const wchar_t* text) override { combo[control].push_back(text); }
  void select_combo(int control, int index) override { selected[control] = index; }
  void hide(int control) override { hidden.push_back(control); }
  void attach_tooltip(int control, const wchar_t* text) override { tooltips.emplace_back(control, text); }

  std::map<int, bool> checked;
  std::map<int, std::vector<std::wstring>> combo;
  std::map<int, int> selected;
  std::vector<int> hidden;
  std::vector<std::pair<int, std::wstring>> tooltips;
};

class BattleOptions : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    BtlSkipEnable = kBtlSkipEnableDefault;
    BtlTextVisible = kBtlTextVisibleDefault;
    BtlExclamation = kBtlExclamationDefault;
    BtlSortMode = kBtlSortModeDefault;
  }
  // True only when the value exists and is exactly 4 bytes long, so a missing value and one of
  // another size both count as not stored.
  static bool stored(const char* name, std::uint32_t* value) {
    std::uint32_t size = 0;
    return ReadRegistryValue(HKEY_CURRENT_USER, "main", name, value, 4, &size) == 1 && size == 4;
  }
};

TEST_F(BattleOptions, PageIsFilledFromTheOptions) {
  BtlSkipEnable = 1;
  BtlTextVisible = 0;
  BtlSortMode = 3;
  FakePage page;
  init_battle_options_page(page);
  EXPECT_TRUE(page.checked[kSkipEnableCheck]);
  EXPECT_FALSE(page.checked[kTextVisibleCheck]);
  EXPECT_TRUE(page.checked[kExclamationCheck]);
  EXPECT_EQ(page.combo[kSortModeCombo],
            (std::vector<std::wstring>{L"整頓しない", L"ダンジョンでは整頓しない", L"整頓できる", L"自動で整頓する"}));
  EXPECT_EQ(page.selected[kSortModeCombo], 3);
  EXPECT_EQ(page.hidden, (std::vector<int>{kScenarioOptionCheck}));
  ASSERT_EQ(page.tooltips.size(), 4u);
  EXPECT_EQ(page.tooltips[0].first, 1336);
  EXPECT_EQ(page.tooltips[1].first, 1337);
  EXPECT_EQ(page.tooltips[2].first, 1359);
  EXPECT_EQ(page.tooltips[3].first, 1358);
  EXPECT_EQ(page.tooltips[1].second, L"敵の残りＨＰや、罠の名前などを常に表示します。");
  // rfind() from position 0 tests for a prefix only; the rest of the long tooltip is not compared.
  EXPECT_EQ(page.tooltips[2].second.rfind(L"道具を整頓するかどうかを決めます。\n\n整頓しない\t\t", 0), 0u);
  EXPECT_EQ(battle_option_tooltip(1), nullptr);
  // Modes run from 0 to 3, so 4 is the first one without a text.
  EXPECT_EQ(battle_sort_mode_text(4), nullptr);
}

TEST_F(BattleOptions, DefaultsWriteNothingAndStoredValuesStayCurrent) {
  FakePage page;
  init_battle_options_page(page);
  store_battle_options(page);
  std::uint32_t v = 99;
  for (const char* name : {"BtlSkipEnable", "BtlTextVisible", "BtlExclamation", "BtlSortMode"})
    EXPECT_FALSE(stored(name, &v)) << name;

  page.checked[kTextVisibleCheck] = false;
  store_battle_options(page);
  EXPECT_EQ(BtlTextVisible, 0);
  ASSERT_TRUE(stored("BtlTextVisible", &v));
  EXPECT_EQ(v, 0u);
  // Each option is judged on its own: storing the changed text option does not write the untouched
  // ones.
  EXPECT_FALSE(stored("BtlSkipEnable", &v));

  page.checked[kTextVisibleCheck] = true;
  store_battle_options(page);
  ASSERT_TRUE(stored("BtlTextVisible", &v));
  EXPECT_EQ(v, 1u) << "a stored value is written even when it is the default";

  BtlSortMode = 0;  // set by the page on a selection change
  page.checked[kSkipEnableCheck] = true;
  store_battle_options(page);
  ASSERT_TRUE(stored("BtlSortMode", &v));
  EXPECT_EQ(v, 0u);
  ASSERT_TRUE(stored("BtlSkipEnable", &v));
  EXPECT_EQ(v, 1u);
}

}  // namespace
}  // namespace varune
