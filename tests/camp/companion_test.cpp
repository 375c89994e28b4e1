// Companions in the camp: the order of the companion lists and their base
// row, the summon list, the skill list of a companion (placeholders, colour
// tag, the innate-passive summary) and the record menu's two views.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "battle/records/btText.h"
#include "camp/command_menu.h"
#include "camp/companion_change.h"
#include "camp/companion_info.h"
#include "camp/companion_rows.h"
#include "camp/companion_skills.h"
#include "camp/facilities.h"
#include "camp/item_menu.h"
#include "camp/record_menu.h"
#include "camp/system.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "tests/camp/camp_fixture.h"
#include "tests/camp/companion_fixture.h"
#include "tests/camp/frame_checks.h"
#include "tests/data/fakes.h"
#include "tests/support/temp_dir.h"
#include "tools/common/fldpack.h"
#include "tools/common/tool_files.h"
#include "tools/common/valpack.h"
#include "widget/legacy/balloon.h"
#include "widget/list_menu.h"

namespace VARUNE_TEST_NS {

using namespace companiontest;
namespace vc = varune::camp;
namespace vd = varune::data;
using menu_t = varune::widget::menu::menu_t;

// ---------------------------------------------------------------------------
// Companion rows.

// A companion list row as the build-up, youkon and youriki lists make them.
class test_row_t : public vc::base_valets_menu_t::data_t {
 public:
  using data_t::data_t;
  bool is_enabled() const override { return true; }
  // The tests that use this row look at listing and description, so deciding it does nothing and
  // just returns -1.
  std::int32_t decide(vc::itemlike_menu_t&, menu2::CMenu2Item*, varune::inputter::state_t&, bool) const override {
    return -1;
  }
  std::unique_ptr<vc::itemlike_data_t> clone() const override { return std::make_unique<test_row_t>(*this); }
  // One shared number stands in for a card. That is enough to count the attachments and to compare
  // those handed out with those the row keeps.
  void describe_into(vc::attachments_t& into, vc::balloon_viewer_t*) const override {
    into.push_back(std::make_shared<int>(valet_id));
  }
};

class test_plugin_t : public vc::base_valets_menu_t::plugin_t {
 public:
  using plugin_t::plugin_t;
  std::string footer_left() override { return "Companions"; }
  // The row gets a weak pointer to the list that owns it. A shared one would make list and rows
  // keep each other alive.
  std::unique_ptr<vc::itemlike_data_t> make_row(vc::itemlike_menu_t& owner, std::int32_t id) override {
    return std::make_unique<test_row_t>(system, std::weak_ptr<vc::node_t>(owner.shared_from_this()), id, vc::base_valets_menu_t::youkon_card);
  }
};

// A companion list beside the hub's command menu.
class CompanionList : public Companions {
 protected:
  // Opens the hub's command menu first and the list on top of it. It returns null as soon as a
  // step fails, so callers check the result once. The command menu stays in commands_ while the
  // test runs.
  std::shared_ptr<vc::itemlike_menu_t> OpenCompanionList() {
    commands_ = OpenFacility(std::make_shared<vc::camp_t>(true));
    if (!commands_) return nullptr;
    auto state = PressState();
    if (!vc::open_item_list(*commands_, std::make_unique<test_plugin_t>(Scene()), state)) return nullptr;
    return TopNode<vc::itemlike_menu_t>();
  }
  std::shared_ptr<vc::command_menu_t> commands_;
};

TEST_F(CompanionList, ListsFollowTheDisplayOrderWithHiddenLeftOutAndRowlessLast) {
  Hire(kRowless, 1);
  Hire(kWolf, 12);
  Hire(kCrow, 3);
  Hire(kHidden, 2, true);
  Hire(0x20, 4);  // no unit row either
  Hire(kWolf2, 7);
  // The order differs from the order of hiring: the crow was hired third and comes first. The two
  // ids without a unit row close the list, and 0x20 stands before kRowless although it was hired
  // later.
  EXPECT_EQ(vc::listed_companions(), (std::vector<std::int32_t>{kCrow, kWolf2, kWolf, 0x20, kRowless}));

  auto list = OpenCompanionList();
  ASSERT_TRUE(list);
  EXPECT_EQ(RowLines(*list), (std::vector<line_t>{{"Crow", "3", vc::kRowWhite},
                                                  {"Grey wolf", "7", vc::kRowWhite},
                                                  {"Wolf", "12", vc::kRowWhite},
                                                  {"", "4", vc::kRowWhite},
                                                  {"Stray", "1", vc::kRowWhite}}));
  EXPECT_EQ(list->placement.second, 133);

  // Describing keeps what was made on the row too.
  const auto* row = dynamic_cast<const test_row_t*>(vc::row_of(list->menu->value_at(LineOf(*list, "Wolf")))->first.get());
  ASSERT_NE(row, nullptr);
  vc::attachments_t made;
  // Describing has two results that must agree: the attachments handed to the caller and the same
  // pointers kept in the row's own description.
  row->describe_at_cursor(made);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(row->description, made);
  // The key pairs the companion's id with 0.
  EXPECT_EQ(row->shortcut_key(), std::make_pair(kWolf, 0));
}

// The kind that hides a companion from the lists is the inherit flag (byte
// 73, bit 2), when hired and when a save is read; a weapon class with the
// same bit (byte 68) leaves it listed.
TEST_F(CompanionList, TheInheritFlagHidesACompanionAfterALoadToo) {
  // Three unit rows replace the fixture's table. Row 0x25 has 0x04 in byte 73, row 0x22 is plain,
  // and row 0x21 has the same bit in byte 68, where it must have no effect on listing.
  WriteProgramFile("data/btUnit.dat", Pack("format FLD1\nrow_size 76\n"
                                           "row i32:0x25 at:12 i32:1 at:73 u8:0x04\n"
                                           "row i32:0x22 at:12 i32:1\n"
                                           "row i32:0x21 at:12 i32:1 at:68 u8:0x04\n"));
  // The new file takes effect with this reload, so it must come before the hiring, which takes the
  // kind from the unit row.
  Reload();
  // The game's own hiring call is used here because the hidden state has to come from the unit
  // row. In the other tests it is passed to Hire as an argument.
  ASSERT_NE(vd::hire_valet(kWolf, 1).first, nullptr);
  ASSERT_NE(vd::hire_valet(kHidden, 1).first, nullptr);
  Hire(kCrow, 3);
  EXPECT_EQ(vc::listed_companions(), (std::vector<std::int32_t>{kCrow, kWolf}));

  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(vd::write_game_record(bytes));
  vd::reset_game_record();
  const std::uint8_t* cursor = bytes.data();
  ASSERT_TRUE(vd::read_game_record(cursor, bytes.data() + bytes.size()));
  // All three are still on record after loading. The hidden one is left out when the list is made,
  // not dropped from the save.
  ASSERT_EQ(vd::dvalet_section().size(), 3u);
  EXPECT_EQ(vc::listed_companions(), (std::vector<std::int32_t>{kCrow, kWolf}));
}

TEST_F(CompanionList, AnEmptyRosterShowsTheCompanionEmptyLine) {
  // The roster is not empty here. Its one companion is hidden, and the list must treat that like
  // having nobody.
  Hire(kHidden, 2, true);
  auto list = OpenCompanionList();
  ASSERT_TRUE(list);
  EXPECT_GE(LineOf(*list, "No one"), 0);
  // The empty line is drawn as text but is not a companion row, so RowLines leaves it out.
  EXPECT_TRUE(RowLines(*list).empty());
}

TEST_F(Companions, TheBaseRowShowsTheLevelOfKnownCompanionsOnly) {
  Hire(kWolf, 12);
  const struct {
    std::int32_t id;
    const char* right;
  } cases[] = {{0, ""}, {0x7777, ""}, {kWolf, "12"}};
  for (const auto& c : cases) {
    // The row is built without a system or an owning list, so its right-hand text must come from
    // the id and the saved record alone.
    test_row_t row(nullptr, {}, c.id, vc::base_valets_menu_t::buildup_card);
    // The \"?\" tells a missing text from an empty one: for id 0 and the unknown 0x7777 the row
    // must return an empty string, not nothing at all.
    EXPECT_EQ(row.right_text().value_or("?"), c.right) << std::hex << c.id;
  }
}

// ---------------------------------------------------------------------------
// The summon list.

TEST_F(Companions, TheCampListsEverySummonRowGreyAndRefusesThem) {
  Hire(kWolf, 12);
  Hire(kCrow, 3);
  Hire(kHidden, 2, true);
  auto commands = OpenFacility(std::make_shared<vc::camp_t>(true));
  ASSERT_TRUE(commands);
  // A cancel press still held from the command menu.
  const auto hold = menu2::CWidget::CLongCancel::Acquire();
  // The test holds the cancel state that the widgets share and marks a press as under way with a
  // deadline of 1.0. Opening the list must then change this same object.
  hold->state = -1;
  hold->deadline = 1.0;
  Command(*commands, vc::kSummonCommand);
  auto list = TopNode<vc::itemlike_menu_t>();
  ASSERT_TRUE(list);
  EXPECT_EQ(hold->state, 1) << "the filled list takes the held cancel as spent";
  // A deadline at infinity cannot be reached, so the press that is still held cannot also cancel
  // the list that has just opened.
  EXPECT_EQ(hold->deadline, std::numeric_limits<double>::infinity());
  // Key order, the roster's levels by text 125, grey: the camp cannot summon.
  EXPECT_EQ(RowLines(*list), (std::vector<line_t>{{"Wolf", "Lv12", vc::kRowGrey}, {"Crow", "Lv3", vc::kRowGrey}}));
  EXPECT_GE(LineOf(*list, "Summon"), 0) << "the skill's name is the caption";
  sounds.clear();
  // The row is grey, so the decision must end in the refusal sound alone, with the same list still
  // on top.
  DecideLine(*list, LineOf(*list, "Wolf"));
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(TopNode<vc::itemlike_menu_t>(), list) << "a refused row leaves the list open";
}

// ---------------------------------------------------------------------------
// The skill list.

TEST_F(Companions, SkillListMarksPlaceholdersNewSkillsAndRepeats) {
  vd::valet_record_t& wolf = Hire(kWolf, 4);
  // The wolf's rank is kept in a section of its own, apart from its record, and is set to 2 here
  // to match the first case.
  varune::data::keyed_section_t::entries(vd::game_record().ryriki)[kWolf] = 2;
  const struct {
    const char* what;
    std::int32_t level, rank;
    std::vector<std::pair<bool, std::string>> lines;
  } cases[] = {
      {"at its own level and rank",
       4,
       2,
       {{true, "Bite"}, {false, "???"}, {true, "Nature"}, {true, "Pack"}, {true, "Rank"}, {true, "Rank"},
        {false, "???"}}},
      {"a previewed level adds howl and late with the tag",
       12,
       2,
       {{true, "Bite"}, {true, "[3f7fff]Howl"}, {true, "Nature"}, {true, "Pack"}, {true, "Rank"}, {true, "Rank"},
        {true, "[3f7fff]Late"}}},
      {"below the rank the rank skill is a placeholder",
       4,
       0,
       {{true, "Bite"}, {false, "???"}, {true, "Nature"}, {true, "Pack"}, {false, "???"}, {false, "???"},
        {false, "???"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<bool, std::string>> got;
    // Level and rank are passed in and may differ from the stored ones. The wolf is stored at
    // level 4, so asking for 12 opens Howl, which starts at level 5, and marks it with the tag as
    // new. Asking for rank 0 turns both Rank entries back into placeholders.
    for (const vc::companion_skill_t& s : vc::companion_skill_list(wolf, c.level, c.rank, "[3f7fff]")) {
      got.emplace_back(s.available, s.text);
    }
    // The repeated bite (a level entry) is never listed again; the rank
    // skill repeats below rank 10 only (ranks 2 and 4, not 12).
    EXPECT_EQ(got, c.lines);
  }
  EXPECT_TRUE(vc::companion_skill_list(Hire(kCrow, 3), 3, 0, "[3f7fff]").empty()) << "no master row";
}

TEST_F(Companions, TheSummarySkillListsTheInnatePassivesSorted) {
  vd::valet_record_t& wolf = Hire(kWolf, 4);
  // In these rows byte 8 names a source skill, byte 12 a code and, for code 2, the next value a
  // granted skill; 4 in byte 44 turns the source test round. In the last case skills 4 and 1 sort
  // to Bite and Pack, codes 21, 19, 19 give Keen and Tough once each, and the row with code 5 adds
  // nothing.
  const struct {
    const char* what;
    std::string rows;
    std::string nature;
  } cases[] = {
      {"no passive rows", "", "Nature"},
      {"every row fails its source test",
       "row i32:0x21 at:8 i32:0x01000002 i32:19\n"      // howl comes at level 5, not from the start
       "row i32:0x21 at:8 i32:0x01000001 i32:21 at:44 u8:4\n",  // inverted: bite is there
       "Nature"},
      {"granted skills by id, then texts by code, repeats once",
       "row i32:0x21 at:12 i32:2 i32:0x01000004\n"
       "row i32:0x21 at:12 i32:21\n"
       "row i32:0x21 at:12 i32:2 i32:0x01000001\n"
       "row i32:0x21 at:12 i32:19\n"
       "row i32:0x21 at:12 i32:19\n"
       "row i32:0x21 at:8 i32:0x01000009 at:12 i32:5 at:44 u8:4\n",  // no text for its source
       "Nature(Bite/Pack/Keen/Tough)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Passives(c.rows);
    const std::vector<vc::companion_skill_t> list = vc::companion_skill_list(wolf, 4, 0, "");
    // The summary is read at index 2, after Bite and the placeholder for Howl. A shorter list has
    // to stop the test before that access.
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[2].text, c.nature);
  }
}

TEST_F(Companions, PassiveRowsKeptByTheirSourceEntry) {
  Hire(kWolf, 4);
  // Entries up to level 20 and rank 10 are collected, so Howl and the rank skill are among them.
  // The cases show that being in this list is not enough: the source must be there from the start.
  const auto full = varune::info::master_entries_at(kWolf, 20, 10);
  // A source of 0 sets no condition. Bite is innate, so its row is kept, and with flag 4 it is
  // dropped. The unknown 0x7777 goes the other way: dropped without the flag and kept with it.
  const struct {
    std::int32_t source;
    std::uint8_t flags;
    bool kept;
  } cases[] = {
      {0, 0, true},           {kBite, 0, true},        {kHowl, 0, false},  // from level 5
      {kRankSkill, 0, false},                                              // a rank entry
      {0x7777, 0, false},     {0x7777, 4, true},       {kBite, 4, false},
  };
  for (const auto& c : cases) {
    varune::info::passiveinf_t row{};
    // Only the two fields that the test reads are filled, the source at byte 8 and the flags at
    // byte 44. The rest of the row stays zero.
    varune::fld_detail::store_i32(row.bytes + 8, c.source);
    row.bytes[44] = c.flags;
    EXPECT_EQ(vc::keeps_passive_row(full, row), c.kept) << std::hex << c.source << " flags " << int(c.flags);
  }
}

TEST(CompanionTexts, DoubleByteTextsCompareByTheirCodes) {
  // "\x82\xa0" and "\x82\xa2" are double-byte characters; "\x82\xa0" is
  // above every single byte.
  EXPECT_TRUE(vc::mbcs_less("a", "b"));
  // A text that is the beginning of another sorts before it, and the next check makes sure that
  // this does not hold in reverse.
  EXPECT_TRUE(vc::mbcs_less("a", "ab"));
  EXPECT_FALSE(vc::mbcs_less("ab", "a"));
  EXPECT_TRUE(vc::mbcs_less("z", "\x82\xa0"));
  EXPECT_TRUE(vc::mbcs_less("\x82\xa0", "\x82\xa2"));
  // Equal texts must give false. A sort needs a strict order, and a comparison that calls equal
  // items less breaks it.
  EXPECT_FALSE(vc::mbcs_less("\x82\xa0", "\x82\xa0"));
  EXPECT_TRUE(vc::mbcs_less("\x82\x61", "\x82\xa0")) << "the trail byte is not a letter";
}

// ---------------------------------------------------------------------------
// The record menu.

TEST(RecordTexts, ThePlaceholderIsCentredRightOfTheMiddle) {
  EXPECT_EQ(vc::centred_record_text(""), std::string(15, ' ') + std::string(9, ' '));
  // The result is 24 characters wide when the text fits. An empty text has 15 spaces before the
  // middle and 9 after it. The 7 letters of \"Unknown\" take 4 from the left and 3 from the right:
  // 11 + 7 + 6 = 24.
  EXPECT_EQ(vc::centred_record_text("Unknown"), std::string(11, ' ') + "Unknown" + std::string(6, ' '));
  EXPECT_EQ(vc::centred_record_text(std::string(30, 'x')), std::string(30, 'x')) << "never negative padding";
}

TEST_F(Companions, TheUnitViewShowsEveryRacedUnitWithItsNumbers) {
  Hire(kWolf, 12).youkon[1] = 5;
  // The last column is the sum over the categories, so a second one is filled: 5 + 2 = 7.
  vd::dvalet_section_for_change()[kWolf].youkon[3] = 2;
  varune::data::keyed_section_t::entries(vd::game_record().vyriki)[kWolf] = 40;
  auto commands = OpenFacility(std::make_shared<vc::barn_t>());
  ASSERT_TRUE(commands);
  Command(*commands, vc::kRecordCommand);
  auto records = TopNode<vc::record_menu_t>();
  ASSERT_TRUE(records);
  EXPECT_EQ(Lines(*records), (std::vector<line_t>{{"Records", "", vc::kTitleCyan},
                                                  {"Units", "", vc::kRowWhite},
                                                  {"Races", "", vc::kRowWhite},
                                                  {"Leave", "", vc::kRowWhite}}));
  DecideLine(*records, 1);
  auto units = TopNode<vc::itemlike_menu_t>();
  ASSERT_TRUE(units);
  // A unit the player has no record of shows this text in place of its numbers. It is 24
  // characters wide, like the three number columns of 8, so both kinds of row line up.
  const std::string unknown = vc::centred_record_text("Unknown");
  // The race-number rows of code 0x10008 in table order.
  EXPECT_EQ(RowLines(*units), (std::vector<line_t>{{"Wolf", "      12      40       7", vc::kRowWhite},
                                                   {"Crow", unknown, vc::kRowGrey},
                                                   {"Grey wolf", unknown, vc::kRowGrey},
                                                   {"Known", unknown, vc::kRowGrey}}));
  // Sixteen characters for the label and 24 for the numbers, at 10 units each, make 400. The
  // longest label here, \"Grey wolf\", has 9 characters, so 16 is the least the label column gets.
  EXPECT_EQ(units->plugin->width(), (16 + 24) * 10);
  EXPECT_EQ(records->menu->grid->GetItem({0, 1})->colour[0], 0xFF40FF80u) << "the decided view turns green";

  sounds.clear();
  // Even the grey row of an unknown unit answers with the normal decision sound. Deciding in this
  // view closes the list and does not pick anything.
  DecideLine(*units, LineOf(*units, "Crow"));
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  // A closed node has no container any more, though the test's own pointer still keeps the object
  // itself alive.
  EXPECT_FALSE(units->container) << "deciding a row closes the list";
  EXPECT_EQ(TopNode<vc::record_menu_t>(), records);

  sounds.clear();
  DecideLine(*records, 3);
  EXPECT_EQ(sounds, std::vector<std::string>{"se002"});
  EXPECT_FALSE(records->container);
}

TEST_F(Companions, TheRaceViewShowsOneRowARaceByReading) {
  // The second wolf is hired before the first on purpose: the row must follow the order of the
  // ids, not the order of hiring.
  Hire(kWolf2, 3);
  Hire(kWolf, 5);  // same race: only the first in key order
  Hire(kRowless, 2);  // no race: its own row
  vd::build_section()[kWolves] = vd::stored_build_t{300, 1, 0, 0, {1, 1, 1}};  // shown by the unit
  // No crow is hired, so the row for the race comes from this stored build: 100 experience shows
  // as 2, then the 9, then 1 + 2 + 3 = 6.
  vd::build_section()[kCrows] = vd::stored_build_t{100, 9, 0, 0, {1, 2, 3}};
  vd::build_section()[0] = vd::stored_build_t{600, 1, 0, 0, {0, 0, 0}};  // key 0: ignored
  auto commands = OpenFacility(std::make_shared<vc::barn_t>());
  ASSERT_TRUE(commands);
  Command(*commands, vc::kRecordCommand);
  auto records = TopNode<vc::record_menu_t>();
  ASSERT_TRUE(records);
  DecideLine(*records, 2);
  auto races = TopNode<vc::itemlike_menu_t>();
  ASSERT_TRUE(races);
  // Readings: "" (the stray has none), karasu, kuma, okami.
  EXPECT_EQ(RowLines(*races),
            (std::vector<line_t>{{"Stray", "       2       0       0", vc::kOwnRowYellow},
                                 {"Crows", "       2       9       6", vc::kRowWhite},
                                 {"Bears of the northern wood", vc::centred_record_text("Unknown"), vc::kRowGrey},
                                 {"Wolf", "       5       0       0", vc::kOwnRowYellow}}));
  // \"Bears of the northern wood\" has 26 characters, so the label column grows from 16 to 26 and
  // the list becomes 500 units wide.
  EXPECT_EQ(races->plugin->width(), (26 + 24) * 10) << "the longest label widens the list";
}

// Readings sort by UTF-16 code units: a surrogate pair (0xD800-0xDBFF
// first) comes before the private-use and other characters of U+E000-U+FFFF.
TEST(RaceSortKey, OrdersByUtf16CodeUnits) {
  // Where a wide character holds a whole code point, plain comparison puts U+E000 before U+20000.
  // As UTF-16 the latter starts with 0xD840, which is lower than 0xE000, so it has to come first.
  const struct {
    std::wstring a, b;
    bool a_first, b_first;
  } cases[] = {
      {L"\U00020000", L"\uE000", true, false},
      {L"\U0001F600", L"\uFFFD", true, false},
      {L"x\U00010000", L"x\uFF21", true, false},
      {L"\uD7FF", L"\U00010000", true, false},
      {L"\U00020000", L"\U00020001", true, false},
      {L"\u304A", L"\u304A\u304B", true, false},
      {L"\U00020000", L"\U00020000", false, false},
      {L"", L"a", true, false},
  };
  // Many of these characters cannot be shown in a test log, so a failure prints them as numbers.
  const auto points = [](const std::wstring& text) {
    std::string out;
    for (const wchar_t w : text) out += std::to_string(static_cast<unsigned>(w)) + " ";
    return out;
  };
  for (const auto& c : cases) {
    // Both directions are compared. The row with two equal texts expects false twice, which one
    // comparison alone would not prove.
    const std::u16string a = vc::race_sort_key(c.a), b = vc::race_sort_key(c.b);
    EXPECT_EQ(a < b, c.a_first) << points(c.a) << " / " << points(c.b);
    EXPECT_EQ(b < a, c.b_first) << points(c.a) << " / " << points(c.b);
  }
  // Worked through for U+20BB7: less 0x10000 it is 0x10BB7. The upper part 0x42 gives 0xD842, and
  // the lower ten bits 0x3B7 give 0xDFB7.
  EXPECT_EQ(vc::race_sort_key(L"a\U00020BB7"), (std::u16string{u'a', char16_t{0xD842}, char16_t{0xDFB7}}));
}

// ---------------------------------------------------------------------------
// The change report.

class ChangeReport : public Companions {
 protected:
  void SetUp() override {
    Companions::SetUp();
    Text(0, 148, "%s gained youkon.");
    Text(0, 149, "%s lost every youkon.");
    Text(0, 165, "%s grew.");
    Text(0, 166, "%s ranked up.");
    Text(0, 167, "Level %d");
    Text(0, 168, "Step: %s");
    Text(0, 169, "Learned %s");
    // Step texts of stat 2: values 3 and 5 have two texts, 4 only one.
    Text(1, 0x2C010203, "s3", {"Sharp"});
    // Value 4 has a name but no second text, so a walk over it must not produce a step line.
    Text(1, 0x2C010204, "s4");
    Text(1, 0x2C010205, "s5", {"Keen"});
  }
};

TEST_F(ChangeReport, TheTextNamesWhatChanged) {
  // Each case starts from a level and four youkon values, applies a change and gives the full
  // report. Going from 2 to 5 in stat 2 passes 3, 4 and 5 and names Sharp and Keen. Raising
  // another stat beside 2147483647 pushes the total past 32 bits and must still read as a gain.
  const struct {
    const char* what;
    std::int32_t level;
    std::array<std::int32_t, 4> youkon;
    std::function<void(vd::valet_record_t&)> change;
    std::string text;
  } cases[] = {
      {"nothing", 1, {0, 1, 2, 0}, [](vd::valet_record_t&) {}, ""},
      {"three levels: one level line, then the skill that now applies", 1, {0, 0, 0, 0},
       [](vd::valet_record_t& r) { r.level = 4; }, "Wolf grew.\n\nLevel 4\nLearned Pack\n"},
      {"stat 2 from 2 to 5: the steps with two texts", 1, {0, 0, 2, 0},
       [](vd::valet_record_t& r) { r.youkon[2] = 5; }, "Wolf gained youkon.\n\nStep: Sharp\nStep: Keen\n"},
      {"every youkon reset", 1, {0, 1, 2, 0}, [](vd::valet_record_t& r) { r.youkon[1] = r.youkon[2] = 0; },
       "Wolf lost every youkon.\n"},
      {"a total that falls but stays", 1, {0, 1, 2, 0}, [](vd::valet_record_t& r) { r.youkon[1] = 0; }, ""},
      {"youkon and level together", 1, {0, 0, 4, 0},
       [](vd::valet_record_t& r) {
         // Stat 2 starts at 4 in this case, so the walk covers value 5 alone and names Keen but
         // not Sharp.
         r.youkon[2] = 5;
         r.level = 4;
       },
       "Wolf gained youkon.\nWolf grew.\n\nLevel 4\nStep: Keen\nLearned Pack\n"},
      {"a saved stat of 2147483647 walks to 255 at most", 1, {0, 0, 0, 0},
       [](vd::valet_record_t& r) { r.youkon[2] = 2147483647; }, "Wolf gained youkon.\n\nStep: Sharp\nStep: Keen\n"},
      {"from 2147483647 nothing to walk", 1, {0, 0, 2147483647, 0}, [](vd::valet_record_t& r) { r.youkon[1] = 1; },
       "Wolf gained youkon.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vd::valet_record_t& wolf = Hire(kWolf, c.level);
    std::copy(c.youkon.begin(), c.youkon.end(), wolf.youkon);
    // The report compares two snapshots and has to be given the first one from before the change.
    // The wolf is a reference into the record, so the change shows in the second snapshot.
    const vc::companion_snapshot_t before = vc::take_companion_snapshot(kWolf);
    c.change(wolf);
    EXPECT_EQ(vc::companion_change_text(kWolf, before, vc::take_companion_snapshot(kWolf)), c.text);
  }
  // Id 0 belongs to no companion. Its snapshot must come back empty, with level 0 and no entries.
  const vc::companion_snapshot_t none = vc::take_companion_snapshot(0);
  EXPECT_EQ(none.level, 0);
  EXPECT_TRUE(none.entries.empty());
}

TEST_F(ChangeReport, KeptObjectsLiveUntilTheBoxClosesAndGoBeforeTheFollowUp) {
  Hire(kWolf, 1);
  auto commands = OpenFacility(std::make_shared<vc::camp_t>(true));
  ASSERT_TRUE(commands);
  std::vector<std::string> log;

  // The snapshot equals the current state, so there is nothing to report. No box opens, the kept
  // object is released and the follow-up runs before the call returns.
  vc::companion_change_t unchanged{kWolf, vc::take_companion_snapshot(kWolf), {std::make_shared<int>(1)}};
  EXPECT_EQ(vc::report_companion_change(unchanged, Scene(), [&] { log.push_back("after"); }, vc::kChangeReportOffset),
            nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"after"}) << "no box: the follow-up at once";
  EXPECT_TRUE(unchanged.keep_alive.empty());

  log.clear();
  auto card = std::make_shared<int>(2);
  std::weak_ptr<int> watched = card;
  vc::companion_change_t change{kWolf, vc::take_companion_snapshot(kWolf), {card}};
  // With the test's own pointer gone, the list in the change is the sole owner of the card. The
  // weak pointer can then show the moment at which it is released.
  card.reset();
  vd::dvalet_section_for_change()[kWolf].level = 4;
  // The follow-up looks at the weak pointer while it runs, so the log shows whether the kept card
  // was released before it or after it.
  auto box = vc::report_companion_change(change, Scene(), [&] { log.push_back(watched.expired() ? "after, released" : "after, kept"); },
                                         vc::kChangeReportOffset);
  ASSERT_TRUE(box);
  // The kept objects have moved out of the change and into the box, so the caller's change may go
  // away while the box is open.
  EXPECT_TRUE(change.keep_alive.empty());
  Frame(0.05);
  EXPECT_FALSE(watched.expired()) << "kept while the box is open";
  EXPECT_TRUE(log.empty());
  camptest::answer_box(*Scene(), 0);
  // Closing is spread over frames: the box has to go, then the card, then the follow-up runs. A
  // few frames leave room for that order.
  for (int i = 0; i < 3; ++i) Frame(0.05);
  EXPECT_EQ(log, std::vector<std::string>{"after, released"});
}

// ---------------------------------------------------------------------------
// The unit card.


TEST_F(UnitCard, ShowsTheCompanionsValuesWhereTheyBelong) {
  const auto card = vc::show_unit_card(Balloon(), kWolf, 2);
  const std::vector<vc::balloon_text_t> texts = Texts(card);
  // Each entry is a line, counted in quarter lines, an x position, an alignment (-1 for left, 1
  // for right) and the text with its colour tag. \"[]\" ends a colour.
  const struct {
    std::int32_t line;
    double x;
    std::int32_t align;
    std::string text;
  } expected[] = {
      {1, 0, -1, "Wolf"},
      {1, 57, -1, "[3f7f3f]Youriki"},
      {1, 66.9, 1, "40[] /"},
      {1, 71, 1, "70"},  // what rank 3 needs
      {1, 75, -1, "|"},
      {1, 77, -1, "[3f7f3f]Youkon"},
      {1, 89, 1, "8[] / 50"},
      {5, 2, -1, "[3f7f3f]L192"},
      {5, 15, 1, "2"},  // the stored level
      {9, 4, -1, "[3f7f3f]L193"},
      {9, 15, 1, "4"},  // the level the build-up experience reaches
      {13, 2, -1, "[3f7f3f]L194"},
      {17, 15, 1, "200"},  // experience still needed for level 3
      {1, 18, -1, "[3f7f3f]L195"},
      {13, 18, -1, "[3f7f3f]L198"},
      {17, 18, -1, "[3f7f3f]L199"},
      {5, 35.5, -1, "Bite"},  // skills in two columns after the first
      {9, 35.5, -1, "???"},
      {9, 52.5, -1, "Nature"},
      {13, 35.5, -1, "Pack"},
      {9, 69.5, -1, "Rank"},  // the rank 2 skill in the rank column
  };
  // The table lists the texts that matter, not the whole card. Every entry must be found somewhere
  // among the texts, with the alignment matching too, and the message then shows what stood at
  // that position.
  for (const auto& e : expected) {
    bool found = false;
    for (const vc::balloon_text_t& t : texts) found |= t == vc::balloon_text_t{e.line, e.x, e.align, e.text};
    EXPECT_TRUE(found) << "line " << e.line << " x " << e.x << ": \"" << e.text << "\", found \"" << At(texts, e.line, e.x)
                       << "\"";
  }
  // \"(none)\" is what the At helper returns when no text stands at the position, so these two
  // checks prove that something is absent.
  EXPECT_EQ(At(texts, 13, 3), "(none)") << "no level preview";
  EXPECT_EQ(At(texts, 1, 27.5), "(none)") << "no preview arrows without a change";
}

TEST_F(UnitCard, OnlyTheSkillWithTheSummaryFlagSummarisesTheInnatePassives) {
  // A passive granting bite: nature (summary flag at byte 84) names it;
  // pack, whose only flag is the quiet use at byte 87, stays plain.
  Passives("row i32:0x21 at:12 i32:2 i32:0x01000001\n");
  const std::vector<vc::balloon_text_t> texts = Texts(vc::show_unit_card(Balloon(), kWolf, 2));
  EXPECT_EQ(At(texts, 9, 52.5), "Nature(Bite)");
  EXPECT_EQ(At(texts, 13, 35.5), "Pack");
}

TEST_F(UnitCard, BuildUpModeFollowsTheNewestLiveMarkerOutsideBattles) {
  auto marker = std::make_shared<bool>(true);
  // The shared pointer is a temporary that dies at the end of this statement. The list therefore
  // starts with an expired marker that has to be skipped and later removed.
  vc::buildup_markers().push_back(std::weak_ptr<bool>(std::make_shared<bool>(false)));  // expired
  vc::buildup_markers().push_back(marker);
  const auto before = Record(kWolf);
  const struct {
    const char* what;
    bool battle;
    bool live;
    std::string remaining;
  } cases[] = {
      {"build-up: the record as the build-up experience leaves it", false, true, "400"},
      {"inside a battle never", true, true, "200"},
      {"the marker gone", false, false, "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    io->battle = c.battle;
    // Once released, the marker cannot come back, so the case without it must stay last in the
    // table.
    if (!c.live) marker.reset();
    const auto texts = Texts(vc::show_unit_card(Balloon(), kWolf, 1));
    EXPECT_EQ(At(texts, 5, 15), "2") << "the stored level";
    EXPECT_EQ(At(texts, 17, 15), c.remaining);
    // In build-up mode the card is computed from a changed record, so 400 appears in place of 200.
    // The saved record must be the same as before once the card is made.
    EXPECT_EQ(Record(kWolf), before);
  }
  EXPECT_TRUE(vc::buildup_markers().empty()) << "expired markers are dropped";
}

TEST_F(UnitCard, HiddenNumbersAndPresets) {
  io->numbers = false;
  // The build-up experience reaches level 4, and a gain of 2 makes the previewed level 6. The
  // hidden numbers cover the values at x 27 but not this level.
  auto texts = Texts(vc::show_unit_card_level_gain(Balloon(), kWolf, 2, 1));
  for (const std::int32_t line : {1, 5, 9, 13}) EXPECT_EQ(At(texts, line, 27), "??") << line;
  EXPECT_EQ(At(texts, 1, 27.5), "(none)") << "no arrows with the numbers hidden";
  EXPECT_EQ(At(texts, 13, 3), "[3f7fff]->") << "the level preview";
  EXPECT_EQ(At(texts, 13, 15), "[3f7fff]6");

  io->numbers = true;
  // The four values are indexed by category and start at 1, so 3 + 3 + 3 = 9 is the total shown.
  const std::int32_t values[4] = {0, 3, 3, 3};
  texts = Texts(vc::show_unit_card_youkon_values(Balloon(), kWolf, values, 2));
  EXPECT_EQ(At(texts, 1, 89), "9[] / 50") << "the given total, uncoloured";
  EXPECT_NE(At(texts, 1, 27.5), "(none)") << "the values with the given youkon are previewed";

  // This call takes differences, not totals. The wolf holds 8, so one more gives 9 in blue, and
  // one less further down gives 7 in red.
  const std::int32_t changes[4] = {0, 0, 1, 0};
  texts = Texts(vc::show_unit_card_youkon_change(Balloon(), kWolf, changes, 2, 1));
  EXPECT_EQ(At(texts, 1, 89), "[3f7fff]9[] / 50");
  const std::int32_t back[4] = {0, 0, -1, 0};
  texts = Texts(vc::show_unit_card_youkon_change(Balloon(), kWolf, back, 2, -1));
  EXPECT_EQ(At(texts, 1, 89), "[ff3f3f]7[] / 50");

  EXPECT_TRUE(Texts(vc::show_unit_card(Balloon(), 0x7777, 1)).empty()) << "no record, no balloon";
}

TEST_F(UnitCard, TheSavedRecordIsPutBackWhenTheBuildThrows) {
  vc::buildup_markers().push_back(std::shared_ptr<bool>());  // expired, and one live:
  auto marker = std::make_shared<bool>(true);
  vc::buildup_markers().push_back(marker);
  const auto before = Record(kWolf);
  // These values differ from the wolf's 5, 2 and 1. If the record were left as the preview sets
  // it, the comparison after the throw would show it.
  const std::int32_t values[4] = {0, 9, 9, 9};
  for (const int failing : {193, 197, 4}) {  // levels, battle values, their preview
    SCOPED_TRACE(failing);
    // The seam throws at one chosen text of group 0 and passes other lookups through. The three
    // ids stop the build at different stages, so the record has to be put back wherever the
    // exception leaves it.
    vc::set_card_text_seam([failing](std::int32_t group, std::int32_t id, std::int32_t index) {
      if (group == 0 && id == failing) throw std::runtime_error("text lookup failed");
      return vc::game_text_item(group, id, index).str();
    });
    EXPECT_THROW(vc::show_unit_card_youkon_values(Balloon(), kWolf, values, 2), std::runtime_error);
    EXPECT_EQ(Record(kWolf), before);
  }
}

TEST(UnitCardGrades, ByTheStrongestGainOrLoss) {
  // Gains go from 250 down to 252 and losses use 253 and 254. A gain of 0.01 wins over a loss of
  // 0.9 and gives 252. A gain of 0.004 is too small to count, so the same loss then gives 254;
  // with no loss beside it the result is 255.
  const struct {
    float positive, negative;
    std::int32_t grade;
  } cases[] = {{1.0f, 0, 250}, {0.8f, 0, 251}, {0.01f, 0, 252}, {0.004f, 0, 255}, {0, -0.01f, 253},
               {0, -0.8f, 254}, {0.01f, -0.9f, 252}, {0.004f, -0.9f, 254}};
  for (const auto& c : cases) {
    EXPECT_EQ(vc::resistance_grade(c.positive, c.negative), c.grade) << c.positive << " " << c.negative;
  }
}

// ---------------------------------------------------------------------------
// The records drawn: the unit list with the card of the row under the
// cursor in the balloon.

// ---------------------------------------------------------------------------
// The card's shortcut keys, the info balloons and the figure.

TEST_F(UnitCard, TheHerosShortcutKeysFollowTheName) {
  constexpr std::int32_t kSummon = 0x1000002c;
  Text(0, 133, " [%s]");
  const std::pair<std::int32_t, std::int32_t> key{kSummon, kWolf};
  // A shortcut slot packs the companion's id into the upper 32 bits and the skill into the lower.
  // The id is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  vd::shortcut_section()[0] = (std::int64_t{kWolf} << 32) | kSummon;
  vd::shortcut_section()[9] = (std::int64_t{kWolf} << 32) | kSummon;
  vd::shortcut_section()[4] = (std::int64_t{kCrow} << 32) | kSummon;
  io->character = 10;
  // Slots 0 and 9 hold the wolf and are named by their keys, 1 and 0. Slot 4 holds the same skill
  // for the crow, so it must not appear.
  EXPECT_EQ(At(Texts(vc::show_unit_card_shortcut(Balloon(), kWolf, key)), 1, 30), " [1, 0]");
  io->character = 11;
  EXPECT_EQ(At(Texts(vc::show_unit_card_shortcut(Balloon(), kWolf, key)), 1, 30), "(none)")
      << "only the hero's keys are named";
  io->character = 10;
  EXPECT_EQ(At(Texts(vc::show_unit_card(Balloon(), kWolf, 0)), 1, 30), "(none)") << "no key, no suffix";
}

class InfoBalloons : public UnitCard {
 protected:
  void SetUp() override {
    UnitCard::SetUp();
    Text(0, 59, "Skills");
    Text(0, 150, "%s ranks");
    Text(0, 285, "Body");
    Text(0, 286, "Mind");
    Text(0, 287, "Soul");
    // Rank skills of category 1 at ranks 1-4, 6 and 7 (none at 5); of
    // category 2 at ranks 1 and 3.
    for (const int r : {1, 2, 3, 4, 6, 7}) Text(1, 0x2C010100 + r, "", {"B" + std::to_string(r)});
    // Category 2 has no text at rank 2. The wolf holds exactly 2 there, so a loss of one crosses a
    // rank that has no line to show.
    for (const int r : {1, 3}) Text(1, 0x2C010200 + r, "", {"M" + std::to_string(r)});
  }
  // Each line as "text colour" (headers "=text").
  static std::vector<std::string> Lines(const vc::info_block_t& block) {
    // Reduces a block to plain strings, so that a whole balloon can be compared in one check.
    // Headers carry no colour, and only the first cell of a line is used.
    std::vector<std::string> out;
    for (const vc::info_line_t& line : block.lines) {
      std::ostringstream s;
      if (line.header) {
        s << "=" << line.cells.at(0).text;
      } else {
        s << line.cells.at(0).text << " " << std::hex << line.colour;
      }
      out.push_back(s.str());
    }
    return out;
  }
};

TEST_F(InfoBalloons, OneCategoryColoursTheRankAPreviewGainsOrLoses) {
  // The wolf holds 5 youkon in category 1.
  const struct {
    std::int32_t change, sign;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 0, {"=Body ranks", "B1 ff000000", "B2 ff000000", "B3 ff000000", "B4 ff000000"}},
      {0, 5, {"=Body ranks", "B1 ff000000", "B2 ff000000", "B3 ff000000", "B4 ff000000"}},
      {2, 5, {"=Body ranks", "B1 ff000000", "B2 ff000000", "B3 ff000000", "B4 ff000000", "B6 ff000000", "B7 ff3f7fff"}},
      {-2, -5, {"=Body ranks", "B1 ff000000", "B2 ff000000", "B3 ff000000", "B4 ffff3f3f"}},
      {-4, -5, {"=Body ranks", "B1 ff000000", "B2 ffff3f3f", "B3 ffa0a0a0", "B4 ffa0a0a0"}},
  };
  // The wolf starts at 5. Adding 2 reaches 7: rank 6 appears in black and the highest, 7, in blue.
  // Taking 2 leaves 3, so rank 4 turns red. Taking 4 leaves 1: rank 2, the first one lost, turns
  // red, and ranks 3 and 4 behind it turn grey.
  for (const auto& c : cases) {
    const std::int32_t changes[4] = {0, c.change, 0, 0};
    EXPECT_EQ(Lines(vc::valet_rank_block(kWolf, 1, changes, c.sign)), c.lines) << c.change << " " << c.sign;
  }
  // A null list of changes must give the same lines as a list of zeros.
  EXPECT_EQ(Lines(vc::valet_rank_block(kWolf, 1, nullptr, 0)), cases[0].lines);
}

TEST_F(InfoBalloons, AllCategoriesMarkGainedAndLostRanksWithAGapBetween) {
  // Youkon 5 / 2 / 1: category 1 gains two ranks, category 2 loses one.
  const std::int32_t changes[4] = {0, 2, -1, 0};
  // Category 4 asks for the three categories together. In this form both gained ranks, 6 and 7,
  // are blue, while the balloon for one category colours just the last.
  const vc::info_block_t block = vc::valet_rank_block(kWolf, 4, changes, 0);
  EXPECT_EQ(Lines(block), (std::vector<std::string>{"=Body ranks", "B1 ff000000", "B2 ff000000", "B3 ff000000",
                                                    "B4 ff000000", "B6 ff3f7fff", "B7 ff3f7fff", "=Mind ranks",
                                                    "M1 ff000000", "=Soul ranks"}));
  EXPECT_EQ(block.lines[6].height, block.line_height + 2 * block.font_size / 5) << "a gap before the next category";
  EXPECT_EQ(block.lines[8].height, block.line_height + 2 * block.font_size / 5);
  EXPECT_EQ(block.lines[1].height, block.line_height);
  EXPECT_EQ(block.lines[0].size, block.font_size * 5 / 4) << "headers are larger";
  // A saved value far beyond the ranks is walked no further than rank 255.
  vd::dvalet_section_for_change()[kWolf].youkon[1] = 2147483647;
  // Seven lines are the header and the six ranks with texts. A walk up to 2147483647 would hardly
  // end, so the limit also keeps the balloon usable with such a save.
  EXPECT_EQ(vc::valet_rank_block(kWolf, 1, nullptr, 0).lines.size(), 7u);
}

TEST_F(InfoBalloons, TheSkillBalloonGreysRanksNotReachedAndShowsThePreviewBlue) {
  // The crow: rank skills at ranks 1 (Bite), 3 (Howl) and 5 (Pack); it
  // holds rank 1.
  WriteProgramFile("data/btMaster.dat", Pack("format FLD1\nrow_size 128\n"
                                             "row i32:0x22 at:8 i32:0x01000001 i16:32767 i16:1 f32:1"
                                             " i32:0x01000002 i16:32767 i16:3 f32:1 i32:0x01000004 i16:32767 i16:5 f32:1"
                                             " i32:0x01000005 i16:1 i16:100 f32:1\n"));
  // The first three entries have the unreachable level 32767 and so belong to a rank. The fourth
  // applies from level 1 and is no rank skill, so the balloon leaves it out.
  Reload();
  Hire(kCrow, 4);
  vd::keyed_section_t::entries(vd::game_record().ryriki)[kCrow] = 1;
  const struct {
    std::int32_t extra;
    std::vector<std::string> lines;
  } cases[] = {
      {0, {"=Skills", "Bite ff000000", "[a0a0a0]Howl ff000000", "[a0a0a0]Pack ff000000"}},
      {2, {"=Skills", "Bite ff000000", "[3f7fff]Howl ff000000", "[a0a0a0]Pack ff000000"}},
  };
  // The extra is added to the rank held: 1 + 2 = 3 reaches Howl and turns it blue, while Pack at 5
  // stays grey. The colour sits in a tag inside the text, so the line's own colour stays black.
  for (const auto& c : cases) {
    const std::optional<vc::info_block_t> block = vc::valet_skill_block(kCrow, c.extra);
    ASSERT_TRUE(block);
    EXPECT_EQ(Lines(*block), c.lines) << "extra " << c.extra;
  }
  EXPECT_FALSE(vc::valet_skill_block(kRowless, 0)) << "a companion not on record has no balloon";
  EXPECT_EQ(vc::show_valet_skills(kRowless, 0), nullptr);
}

// A menu opened over another holds the balloon of its own row while the
// menu below still holds its row's: only the newest is drawn, so they do not
// pile up; when it goes, the one before shows again.
TEST_F(InfoBalloons, OnlyTheNewestIsDrawn) {
  rendertest::WritePng(root, "program/bmp/balloon.png", 64, 64, rendertest::Solid(0xFFFFFFFFu));
  std::shared_ptr<CBalloon> older = vc::show_valet_ranks(kWolf, 4, nullptr, 0);
  std::shared_ptr<CBalloon> newer = vc::show_valet_skills(kWolf, 0);
  ASSERT_TRUE(older && newer);
  const auto glyphs = [](CBalloon& balloon) {
    // Draws one balloon and counts its glyphs. The observer takes a plain function and a pointer,
    // so the counter is passed through the pointer. It must be removed before the counter goes out
    // of scope.
    int n = 0;
    SetGlyphDrawObserverForTest([](const GlyphDrawTrace&, void* count) { ++*static_cast<int*>(count); }, &n);
    balloon.Draw();
    SetGlyphDrawObserverForTest(nullptr, nullptr);
    return n;
  };
  EXPECT_EQ(glyphs(*older), 0) << "the older one is not drawn";
  EXPECT_GT(glyphs(*newer), 0);
  // Dropping the last pointer to the newer balloon is all that is needed for the older one to be
  // drawn again.
  newer.reset();
  EXPECT_GT(glyphs(*older), 0) << "the newest left";
}

TEST_F(InfoBalloons, TheFigureWaitsUntilTheCursorRestsOnOneCompanion) {
  std::vector<vc::figure_request_t> made;
  // The maker is replaced by one that notes the request and returns a dummy, so the test sees when
  // a figure would be made without loading one. It refers to a local list, which is why the
  // previous maker is put back at the end.
  const vc::figure_maker_t previous = vc::set_figure_maker([&](vc::system_t&, const vc::figure_request_t& r) {
    made.push_back(r);
    return std::make_shared<int>(0);
  });
  ScreenScale = 1.5;
  DrawingRectangle = {40, 10, 1960, 1090};
  const double delay = vc::figure_delay();
  Frame(0.05);
  // The cursor passes the wolf and comes to the crow.
  std::shared_ptr<void> wolf = vc::show_figure(*Scene(), kWolf);
  Frame(delay * 0.6);
  // The crow is asked for while the wolf's holder is still alive, and the wolf is released
  // afterwards. That release must not disturb the newer request.
  const std::shared_ptr<void> crow = vc::show_figure(*Scene(), kCrow);
  wolf.reset();
  Frame(delay * 0.6);
  // Asking again restarts the count on the same holder.
  EXPECT_EQ(vc::show_figure(*Scene(), kCrow), crow);
  // 1.2 delays have passed since the crow was first asked for, but only 0.6 since it was last
  // asked for. The figure must still wait, and the next 0.6 brings it past the delay.
  Frame(delay * 0.6);
  EXPECT_TRUE(made.empty()) << "no figure while the cursor moves";
  Frame(delay * 0.6);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].id, kCrow);
  // The position is scaled and then moved by the corner of the drawing area: 1184 * 1.5 + 40 =
  // 1816 across and 684 * 1.5 + 10 = 1036 down.
  EXPECT_FLOAT_EQ(made[0].x, 1184 * 1.5f + 40);
  EXPECT_FLOAT_EQ(made[0].y, 684 * 1.5f + 10);
  EXPECT_FLOAT_EQ(made[0].scale, 0.6f);
  EXPECT_EQ(made[0].draw_order, 0x7FFF8011);
  // Shown: asking again keeps it, and it is made only once.
  EXPECT_EQ(vc::show_figure(*Scene(), kCrow), crow);
  Frame(1.0);
  EXPECT_EQ(made.size(), 1u);
  vc::set_figure_maker(previous);
}

class RecordFrames : public UnitCard {
 protected:
  // The barn's records, the unit view, the cursor on the wolf.
  std::shared_ptr<vc::itemlike_menu_t> OpenUnitView() {
    while (CProcess* body = vc::camp_process().body) body->Release();
    // The menu is kept in a member so that it stays alive under the record menu and the unit list
    // after this method has returned.
    commands_ = OpenFacility(std::make_shared<vc::barn_t>());
    if (!commands_) return nullptr;
    Command(*commands_, vc::kRecordCommand);
    auto records = TopNode<vc::record_menu_t>();
    if (!records) return nullptr;
    // A frame runs between opening the record menu and deciding in it, and another after the unit
    // list has opened, so that both are laid out before their positions are read.
    Frame(0.05);
    DecideLine(*records, 1);
    auto units = TopNode<vc::itemlike_menu_t>();
    Frame(0.05);
    return units;
  }
};

TEST_F(RecordFrames, TheCardDrawsInTheBalloonBeforeTheMenus) {
  auto units = OpenUnitView();
  ASSERT_TRUE(units);
  auto records = TopNode<vc::record_menu_t>();
  ASSERT_TRUE(records && records->menu && units->menu);
  Observe();
  Frame(0.05);
  // The columns are taken from the menus' own origins, because the records sit beside the command
  // menu and the list beside the records. The boxes below end 8 units before the next menu so that
  // they do not overlap.
  const float records_x = records->menu->origin.x, units_x = units->menu->origin.x;
  EXPECT_GT(units_x, records_x);
  camptest::ExpectDrawOrder(draws, {
                                       {"balloon", 192, 560, 1088, 704},
                                       {"command menu", 60, 120, records_x - 8, 300},
                                       {"record menu", records_x, 120, units_x - 8, 260},
                                       {"unit list", units_x, 133, units_x + 400, 260},
                                   });
}

// Where the card's glyphs land, read on the recording device: every glyph
// lies inside the balloon's box, on its own line with its middle above the
// text's anchor (a vertical alignment of 1 puts the baseline there), so an
// underline drawn 4 units below the anchor runs under the underlined values,
// not through them. On the demo's texts the resistance row's icons and
// grades each keep to their columns: nothing is drawn over another.
class CardGlyphs : public UnitCard {
 protected:
  // What the observer notes for one drawn glyph: its top left corner, its size and whether it is
  // an icon. The code is used in failure messages.
  struct Glyph {
    float x, y, width, height;
    bool icon;
    std::uint32_t code;
  };
  static constexpr float kTop = 560, kLeft = 192;
  // The glyphs the balloon draws in one frame, the card's request newest.
  std::vector<Glyph> DrawCard(const std::shared_ptr<const void>& card) {
    const auto shown = Balloon().show();
    // The balloon gets three frames to settle before the observer is set. Exactly one frame is
    // then recorded, so a glyph is not listed again for a later frame.
    for (int i = 0; i < 3; ++i) Frame(0.05);
    std::vector<Glyph> glyphs;
    SetGlyphDrawObserverForTest(
        [](const GlyphDrawTrace& t, void* out) {
          // Spaces draw nothing and are skipped. An icon is taken as 16 by 16, and a letter's size
          // comes from the rectangle it is copied from.
          const bool icon = t.kind == GlyphDrawTrace::Icon;
          if (!icon && t.code == ' ') return;
          const float w = icon ? 16.0f : static_cast<float>(t.source.right - t.source.left);
          const float h = icon ? 16.0f : static_cast<float>(t.source.bottom - t.source.top);
          // The balloon's glyphs: the panels and menus draw above it.
          if (t.y + h < kTop - 20 || t.x < kLeft - 20) return;
          static_cast<std::vector<Glyph>*>(out)->push_back({t.x, t.y, w, h, icon, t.code});
        },
        &glyphs);
    Frame(0.05);
    // The observer writes into a local vector, so it has to be taken off before this method
    // returns.
    SetGlyphDrawObserverForTest(nullptr, nullptr);
    EXPECT_TRUE(card);
    return glyphs;
  }
  // The anchor of a text on `line` (quarter lines), as the balloon sets it.
  static float Anchor(std::int32_t line) { return kTop + std::nearbyint(7.0f * static_cast<float>(line) + 16.25f); }
};

TEST_F(CardGlyphs, EveryGlyphSitsOnItsLineAboveTheUnderline) {
  const std::vector<Glyph> glyphs = DrawCard(vc::show_unit_card(Balloon(), kWolf, 2));
  ASSERT_GT(glyphs.size(), 40u);
  const std::int32_t lines[] = {1, 5, 9, 13, 17};
  for (const Glyph& g : glyphs) {
    SCOPED_TRACE(testing::Message() << "glyph " << g.code << " at " << g.x << ", " << g.y);
    EXPECT_GE(g.y, kTop + 4) << "inside the balloon";
    // The balloon's box runs from 560 to 704, which is 144 high, so the bottom edge of a glyph may
    // lie at kTop + 144 at most.
    EXPECT_LE(g.y + g.height, kTop + 144) << "inside the balloon";
    // Its line: the nearest anchor at or below its middle.
    const float middle = g.y + g.height * 0.5f;
    std::int32_t line = -1;
    for (const std::int32_t l : lines) {
      if (Anchor(l) >= middle && (line < 0 || Anchor(l) < Anchor(line))) line = l;
    }
    ASSERT_GE(line, 0) << "its middle lies below the last line's anchor";
    EXPECT_LE(middle, Anchor(line) - 2.0f) << "the middle above the anchor";
    // Used lines are 28 units apart, so 14 is half of that. A middle further up would lie closer
    // to the line before.
    EXPECT_GT(middle, Anchor(line) - 14.0f) << "not up in the line before";
  }
  // The youkon total's underline (card kind 2), line 1 from x 75 to 89.
  const float underline = Anchor(1) + 4.0f;
  int underlined = 0;
  for (const Glyph& g : glyphs) {
    // A card column is 10 units wide, so x 75 to 89 becomes 750 to 890 from the balloon's left
    // edge. Leaving out what lies below the underline at 587 keeps the lines further down out of
    // the count.
    if (g.x < kLeft + 750 || g.x >= kLeft + 890 || g.y > underline) continue;
    ++underlined;
    EXPECT_LE(g.y + g.height * 0.5f, underline - 6.0f) << "glyph " << g.code << ": the underline runs through it";
  }
  // The count guards the loop above: if no glyph fell in the range, the check against the
  // underline would pass without testing anything.
  EXPECT_GE(underlined, 8) << "the label and the total";
}

TEST_F(CardGlyphs, OnTheDemosTextsTheResistanceRowKeepsToItsColumns) {
  // The demo's texts, and its icon strip for the row.
  std::string source;
  ASSERT_TRUE(toolfiles::ReadAll(testsupport::source_path("../demo/src/tables/btText.val").string(), &source));
  std::vector<std::uint8_t> bytes;
  std::string message;
  ASSERT_TRUE(valpack::Encode(source, valpack::Options{}, &bytes, &message)) << message;
  WriteProgramFile("data/btText.dat", std::string(bytes.begin(), bytes.end()));
  // The text table is already in memory. Emptying it and marking it for loading makes the next
  // lookup read the file written above; otherwise the fixture's texts would stay in use.
  varune::bt_text_table().groups.clear();
  varune::bt_text_table().needs_loading = true;
  // The file is written as a whole, so the image rows the fixture needs for its buttons are
  // repeated and the row for the icon strip is added after them.
  ASSERT_TRUE(fldpack::Encode(std::string(widgettest::ListButtonImages()) +
                                  "row i32:0x2400002E i32:0 f32:0 f32:0 f32:0 f32:0 f32:16 f32:16"
                                  " str:32:\"battle\\bt_icons16\"\n",
                              &bytes, &message))
      << message;
  WriteProgramFile("data/btImage.dat", std::string(bytes.begin(), bytes.end()));
  // The image table is unloaded for the same reason as the texts: the new row has to be read from
  // the file.
  varune::info::image_table().unload();
  rendertest::WritePng(root, "program/bmp/battle/bt_icons16.png", 320, 32, rendertest::Solid(0xFF40A0E0u));
  const std::vector<Glyph> glyphs = DrawCard(vc::show_unit_card(Balloon(), kWolf, 0));
  std::vector<Glyph> row;
  for (const Glyph& g : glyphs) {
    if (g.y + g.height * 0.5f > Anchor(13) && g.x >= kLeft + 180 && g.x < kLeft + 600) row.push_back(g);
  }
  int icons = 0;
  for (const Glyph& g : row) icons += g.icon ? 1 : 0;
  EXPECT_EQ(icons, 3) << "the three elements";
  ASSERT_GE(row.size(), 7u) << "the label, three icons and three grades";
  // A text drawn over another puts a glyph where one already stands: no two
  // start within half a half-width glyph of each other.
  std::sort(row.begin(), row.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
  // The glyphs are sorted by x first, so comparing neighbours is enough. The loop starts at 1
  // because each glyph is measured against the one before it.
  for (std::size_t i = 1; i < row.size(); ++i) {
    EXPECT_GE(row[i].x - row[i - 1].x, 5.0f)
        << "glyph " << row[i - 1].code << " at " << row[i - 1].x << " and " << row[i].code << " at " << row[i].x;
  }
}

class RecordGolden : public RecordFrames {
 protected:
  // The picture test needs real pixels to compare, so it draws through OpenGL.
  sys::gfx::Backend DeviceBackend() const override { return sys::gfx::Backend::OpenGL; }
  void SetUp() override {
    RecordFrames::SetUp();
    // The plain frame images go into the test's own program folder, before a menu is opened that
    // would draw with them.
    camptest::WritePlainFrameSkin(root);
  }
};

TEST_F(RecordGolden, TheUnitViewWithTheWolfsCard) {
  auto units = OpenUnitView();
  ASSERT_TRUE(units);
  // The helper is handed one callback that runs a frame and one that reads the back buffer with
  // its size, so it can advance and capture the picture itself.
  camptest::ExpectGoldenFrames(
      device, [this] { Frame(0.05); }, [this](UINT* w, UINT* h) { return BackBuffer(w, h); }, "barn-record");
}

}  // namespace VARUNE_TEST_NS
