/*
 * Checks how an item's shown name and its description are put together from its row, appends,
 * level and flags. SetUp loads the unit and image rules and fills the text table with strings that
 * tell their own key, so each part of an expected name shows which text it came from. Some tests
 * then add, replace or erase single texts, and the expectations after such a line depend on it.
 */
#include "data/item_names.h"

#include <gtest/gtest.h>

#include "tests/data/rules_fixture.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::int32_t kSword = 0x22000001, kSpear = 0x22000003, kShield = 0x23000001, kScroll = 0x21000003;
constexpr std::int32_t kBlade = 0x21000101;  // the sword's appearance

class ItemNames : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit", "btImage"});
    // The key is group, id and text index; a key that is not put here counts as a missing text.
    auto put = [this](int group, int id, int index, const char* t) { text.texts[{group, id, index}] = string_t(t); };
    put(1, kSword, 0, "Sword");
    put(1, kSpear, 0, "Spear");
    put(1, kShield, 0, "Shield");
    put(1, kScroll, 0, "Scroll of Light");
    put(1, kBlade, 0, "Plain Blade");
    put(1, 0x21000100, 0, "Paper");
    put(0, 100, 0, "Unknown");
    put(0, 100, 4, "Strange %s");
    // Each text names its entry and index: 0x102 at index 5 is "A3.5", as 0x102 - 0xFF is 3. Entry
    // 0x103 is left out, which the case of a full cell without text relies on.
    for (int id : {0x100, 0x101, 0x102, 0x104})
      for (int index : {3, 5, 8}) put(0, id, index, ("A" + std::to_string(id - 0xFF) + "." + std::to_string(index)).c_str());
    put(1, kSword, 5, "special text");
    put(1, kSword, 8, "append 5 text");
  }
  static item_t make(std::int32_t id, int mode = 2) {
    item_t s;
    item_slot_view_t::init(s, *info::unit_table().find(id), mode);
    return s;
  }
  static std::string name(const item_t& s, const item_name_params_t& p) { return format_item_name(s, p).str(); }
};

TEST_F(ItemNames, AppendsLevelsAndTags) {
  item_t sword = make(kSword);
  sword.appends[0] = 3;
  sword.appends[1] = 5;
  // Entry 0x102 is "A3", 0x104 "A5"; the icon is the appearance's.
  EXPECT_EQ(name(sword, short_name_params()), "{0b}A3.3-Sword-A5.3");
  // The long form takes the first append's text at index 5 and joins it without a dash, while the
  // second append keeps index 3 and its dash.
  EXPECT_EQ(name(sword, long_name_params()), "{0b}A3.5Sword-A5.3");
  sword.set_level(-2);
  EXPECT_EQ(name(sword, short_name_params()), "{0b}A3.3-Sword-A5.3 -2");
  // A positive level would show as " +4" in the short form, so this also proves that the battle
  // form drops it. Level 0 shows no number at all.
  sword.set_level(4);
  EXPECT_EQ(name(sword, battle_name_params()), "A3.5Sword-A5.3") << "no icon, no bonus";
  sword.set_level(0);
  EXPECT_EQ(name(sword, short_name_params()), "{0b}A3.3-Sword-A5.3");

  // Append 2 has no text; the special append fills an empty cell only.
  item_t plain = make(kSpear);
  plain.appends[0] = 2;
  EXPECT_EQ(name(plain, short_name_params()), "{00}Spear");
  plain.flags |= item_t::special_append;
  EXPECT_EQ(name(plain, short_name_params()), "{00}A2.3-Spear") << "a cell holding 2 gives no text: the special one";
  plain.appends[0] = 0;
  EXPECT_EQ(name(plain, short_name_params()), "{00}A2.3-Spear");
  plain.appends[0] = 4;
  EXPECT_EQ(name(plain, short_name_params()), "{00}Spear") << "a full cell; 0x103 has no text here";

  item_t shield = make(kShield);
  shield.set_level(7);
  EXPECT_EQ(name(shield, short_name_params()), "{00}Shield +7");
  // An item without an id gives an empty name, not even an icon.
  EXPECT_EQ(format_item_name(item_t{}, short_name_params()).str(), "");
}

TEST_F(ItemNames, UnidentifiedAndLockedItems) {
  item_t sword = make(kSword, 1);
  EXPECT_EQ(name(sword, short_name_params()), "{0b}Strange Plain Blade") << "icon and name of the appearance";
  EXPECT_EQ(name(sword, battle_name_params()), "Sword") << "real shows the true name";

  sword.flags |= item_t::locked;
  EXPECT_EQ(name(sword, short_name_params()), "{0b}Strange Plain Blade") << "locked, unknown and not worn: no colour";
  // Being worn is enough for the colour: the item stays unidentified and its name does not change.
  sword.set_owner(0x10);
  EXPECT_EQ(name(sword, short_name_params()), "{0b}[ff8080]Strange Plain Blade[]") << "worn";

  // The texts are shared by the rest of the test, so the format stays missing until it is put back
  // for the scroll below.
  text.texts.erase({0, 100, 4});
  EXPECT_EQ(name(sword, item_name_params_t{}), "Unknown")
      << "without the format the generic name";

  item_t scroll = make(kScroll, 1);
  // The text is used as a real format: %s takes the name and %% comes out as one percent sign.
  text.texts[{0, 100, 4}] = string_t("Strange %s (100%%)");
  EXPECT_EQ(name(scroll, short_name_params()), "{2a}Strange Paper (100%)");
  item_t no_row;
  // With no row there is no appearance to name, so the generic name is used although the "Strange"
  // format is present.
  no_row.id = 0x7F000001;
  no_row.flags = item_t::unidentified;
  EXPECT_EQ(name(no_row, short_name_params()), "{00}Unknown");
}

TEST_F(ItemNames, Descriptions) {
  item_t sword = make(kSword);
  sword.appends[0] = 5;
  EXPECT_EQ(item_description(sword).str(), "append 5 text");
  sword.flags |= item_t::special_append;
  // The append of 5 is still set, so the special text goes before the append's text.
  EXPECT_EQ(item_description(sword).str(), "special text");
  EXPECT_EQ(description_title_params(sword).name_index, 3);
  text.texts[{1, kShield, 1}] = string_t("A round shield.");
  // The shield has only its row's own text at index 1. item_description leaves that out, and only
  // the variant with the default falls back to it.
  EXPECT_EQ(item_description(make(kShield)).str(), "");
  EXPECT_EQ(item_description_or_default(make(kShield)).str(), "A round shield.");
  EXPECT_EQ(description_title_params(make(kShield)).name_index, 2);

  // The third setting, 25, is the number that ends up in the %d of the text.
  storage_settings() = std::array<std::int32_t, 3>{100, 200, 25};
  text.texts[{1, 0x21000005, 1}] = string_t("Adds %d places.");
  EXPECT_EQ(item_description(make(0x21000005)).str(), "Adds 25 places.");
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
