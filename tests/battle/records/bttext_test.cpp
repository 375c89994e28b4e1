/*
 * Checks the text table behind bt_text_find and bt_text_list_item, and the text_builder_t that
 * expands tags and fills placeholders with its texts. The fixture resets the table around each
 * test and collects debug output in log_, so warnings can be compared as text. The first lookup
 * loads the table and a failed load is remembered, so a test that needs the data file calls
 * use_fixture before looking anything up. Other tests pack small tables of their own with
 * value_writer_t, or work on a builder's text directly. The last test reads the same table through
 * the game data layer.
 */
#include "battle/records/btText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "data/game_ports.h"
#include "data/game_reset.h"
#include "data/info_tables.h"
#include "platform/file_path.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "tests/platform/folders.h"
#include "vlib/packed_writer.h"

namespace varune {
namespace VARUNE_TEST_NS {

class TextTable : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    bt_text_reset();
    // The lambda writes to this fixture's log_, so the previous hook is kept and put back before
    // the fixture goes away.
    previous_ = sys::SetDebugOutputHook([this](std::wstring_view t) { log_ += sys::WideToUtf8(t); });
  }
  void TearDown() override {
    sys::SetDebugOutputHook(previous_);
    bt_text_reset();
  }
  void use_fixture() {
    const auto to = root.path() / "program" / "data" / "btText.dat";
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(testsupport::source_path("data/text/btText.dat"), to,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string take_log() {
    std::string s = log_;
    log_.clear();
    return s;
  }
  // A miss gives the table's shared empty text and not null, so the result is dereferenced without
  // a check.
  static std::string find(int group, int id) { return bt_text_find(group, id)->str(); }
  static std::string item(int group, int id, int index) { return bt_text_list_item(group, id, index)->str(); }
  static std::wstring expand(int id, int index) {
    text_builder_t b;
    return expand_text_tags(b, id, index).text;
  }

  std::string log_;
  sys::DebugOutputHook previous_;
};

TEST_F(TextTable, LookupsByGroupIdAndIndex) {
  use_fixture();
  EXPECT_EQ(find(1, 10), "Arle");
  EXPECT_EQ(find(99, 10), "") << "missing group";
  EXPECT_EQ(find(1, 11), "") << "missing id";
  EXPECT_EQ(bt_text_find(99, 1), &bt_text_table().empty);

  // One element: a single text only.
  EXPECT_EQ(find(3, 1), "only");
  EXPECT_EQ(item(3, 1, 0), "only");
  EXPECT_EQ(item(3, 1, 1), "");
  // Three elements.
  EXPECT_EQ(find(3, 2), "x");
  EXPECT_EQ(item(3, 2, 0), "x");
  EXPECT_EQ(item(3, 2, 1), "y");
  EXPECT_EQ(item(3, 2, 2), "z");
  EXPECT_EQ(item(3, 2, 3), "");
  EXPECT_EQ(item(3, 2, -1), "");
  // Elements of other kinds become texts; null ones the empty text.
  EXPECT_EQ(find(3, 3), "12");
  EXPECT_EQ(item(3, 3, 1), "");
  EXPECT_EQ(item(3, 3, 2), "2.5");
  EXPECT_EQ(item(3, 3, 3), "true");
  EXPECT_EQ(item(3, 3, 4), "-4");
  EXPECT_EQ(item(3, 3, 5), "3000000000");
  // A null first element is the single text "null".
  EXPECT_EQ(find(3, 4), "null");
  EXPECT_EQ(item(3, 4, 1), "b");
  EXPECT_EQ(find(3, 5), "") << "an empty list gives nothing";
  // Keys read as atoi reads them.
  EXPECT_EQ(find(7, 1), "seven-one");
  EXPECT_EQ(find(7, 2), "seven-two");
  EXPECT_EQ(find(0, 99), "group zero by letters");
  EXPECT_EQ(find(0, 268), "broken");
  EXPECT_EQ(to_wstring(*bt_text_find(3, 8)), L"あ");
  EXPECT_EQ(find(1, 0x10000001), "Fire");
  EXPECT_EQ(item(1, 1, 2), "second more");

  // Equal texts share one string.
  EXPECT_EQ(bt_text_find(1, 0x09000001)->data(), bt_text_find(1, 0x11000001)->data());

  // The whole log is compared, so the many lookups above caused one load and no further warnings.
  EXPECT_EQ(take_log(),
            "battle\\btText(-1): warning: btText unknown value type. 6\r\n"
            "battle\\btText(-1): warning: btText unknown value type. 7\r\n"
            "battle\\btText(-1): warning: btText unknown group type.\r\n");
  EXPECT_TRUE(bt_text_table().groups.count(4)) << "a group of another type exists and is empty";
  EXPECT_TRUE(bt_text_table().groups.at(4).singles.empty());
}

TEST_F(TextTable, MissingFileIsNotRetriedUntilReset) {
  EXPECT_EQ(find(1, 10), "");
  const std::string log = take_log();
  EXPECT_NE(log.find("File not found."), std::string::npos);
  EXPECT_NE(log.find("battle\\btText(-1): warning: btText load error.\r\n"), std::string::npos);
  use_fixture();
  // The file is there now, but the failed load is remembered, so the lookup neither reads it nor
  // logs again.
  EXPECT_EQ(find(1, 10), "");
  EXPECT_EQ(take_log(), "");
  // Resetting the game state also forgets the failed load, which lets the next lookup read the
  // file.
  reset_game_state();
  EXPECT_EQ(find(1, 10), "Arle");
}

TEST_F(TextTable, RootThatIsNotATable) {
  value_writer_t w = value_writer_t::array();
  w.write("x");
  const std::vector<std::uint8_t> bytes = w.finish();
  root.write("program/data/btText.dat", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(find(0, 0), "");
  EXPECT_EQ(take_log(), "battle\\btText(-1): warning: btText unknown root type.\r\n");
}

TEST_F(TextTable, LaterEntriesReplaceAndListsAppendInFileOrder) {
  value_writer_t w = value_writer_t::object();
  {
    auto g = w.member_object("5");
    g.member("1", "first");
    auto list = g.member_array("2");
    list.write("a");
    list.write("b");
  }
  {
    // Reads as 5 like the key above, so both objects feed one group although their key texts
    // differ.
    auto g = w.member_object("05");
    g.member("1", "second");
    auto list = g.member_array("2");
    list.write("c");
    list.write("d");
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  bt_text_load_from(bytes.data(), bytes.size());
  EXPECT_EQ(find(5, 1), "second");
  // The single text comes from the later entry while the list grew, so find gives c although b is
  // still at index 1 and c sits at index 2.
  EXPECT_EQ(find(5, 2), "c");
  EXPECT_EQ(item(5, 2, 1), "b");
  EXPECT_EQ(item(5, 2, 2), "c");
  EXPECT_EQ(item(5, 2, 3), "d");
}

TEST_F(TextTable, ThreadsMeetingOnTheFirstLookupLoadOnce) {
  use_fixture();
  std::vector<std::thread> threads;
  // Sized before the threads start: each one writes its own element, so no lock is needed.
  std::vector<std::string> got(6);
  for (int i = 0; i < 6; ++i) threads.emplace_back([&got, i] { got[static_cast<std::size_t>(i)] = find(1, 20); });
  for (auto& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, "Carbuncle");
  const std::string log = take_log();
  // The data file causes this warning once per load, so a second one in the log would mean a
  // second load.
  const std::size_t first = log.find("unknown group type");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("unknown group type", first + 1), std::string::npos) << "loaded once";
}

TEST_F(TextTable, TagExpansion) {
  use_fixture();
  EXPECT_EQ(expand(1, 0), L"<unit> uses <item>.");
  // A w tag keeps its inner text, an empty one goes; d, s and i with one
  // more character go, with two they stay.
  EXPECT_EQ(expand(1, 2), L"Hello,  gone gone <i12>kept World");
  EXPECT_EQ(expand(9, 9), L"");
  text_builder_t b;
  // A leftover count shows that expanding a text starts the item numbering again from 0.
  b.item_count = 5;
  expand_text_tags(b, 1, 0);
  EXPECT_EQ(b.item_count, 0);
}

TEST_F(TextTable, ItemPlaceholdersFillInOrder) {
  use_fixture();
  text_builder_t b;
  expand_text_tags(b, 1, 1);
  // The first item fills <item>, and the second fills all <item2> at once; the count decides which
  // name is looked for.
  b.replace_name_placeholder(0x02000001);
  EXPECT_EQ(b.text, L"[ffff40]Potion[] and <item2> and <item2>.");
  b.replace_name_placeholder(0x02000002);
  EXPECT_EQ(b.text, L"[ffff40]Potion[] and [ffff40]Ether[] and [ffff40]Ether[].");
  b.replace_name_placeholder(0x02000003);
  EXPECT_EQ(b.text, L"[ffff40]Potion[] and [ffff40]Ether[] and [ffff40]Ether[].") << "nothing left";
  EXPECT_EQ(b.item_count, 3);
}

TEST_F(TextTable, NamePlaceholdersByKind) {
  use_fixture();
  // All placeholders stand in one text, so each result shows which one the id's kind chose and
  // that the rest stayed.
  const std::wstring all = L"<unit>|<skill>|<item>|<item2>|<trap>|<num>|<str>|<col>";
  auto with = [&](std::int32_t id) {
    text_builder_t b;
    b.text = all;
    return b.replace_name_placeholder(id).text;
  };
  EXPECT_EQ(with(20), L"[80ffff]Carbuncle[]|<skill>|<item>|<item2>|<trap>|<num>|<str>|<col>");
  EXPECT_EQ(with(21), L"[ff8000]Slime[]|<skill>|<item>|<item2>|<trap>|<num>|<str>|<col>");
  EXPECT_EQ(with(0x01000001), L"<unit>|<skill>|<item>|<item2>|[40ff40]Spike trap[]|<num>|<str>|<col>");
  EXPECT_EQ(with(0x10000001), L"<unit>|[ff80ff]Fire[]|<item>|<item2>|<trap>|<num>|<str>|<col>");
  EXPECT_EQ(with(0x12000001), L"<unit>|[ff80ff]Ice[]|<item>|<item2>|<trap>|<num>|<str>|<col>");
  // No name comes out for this id, yet its placeholder is consumed and the colour tags remain
  // around nothing.
  EXPECT_EQ(with(0x08000001), L"<unit>|<skill>|[ffff40][]|<item2>|<trap>|<num>|<str>|<col>");
  // The shift is done unsigned, as 0xFF << 24 does not fit a signed int; 9 becomes 0x09000001.
  // None of these kinds fills a placeholder.
  for (std::uint32_t top : {9u, 12u, 15u, 17u, 19u, 0x25u, 0xFFu})
    EXPECT_EQ(with(static_cast<std::int32_t>(top << 24 | 1)), all) << top;
  text_builder_t b;
  b.text = all;
  b.replace_placeholder_by_type(10).replace_skill_placeholder(0x10000001).replace_num_placeholder(-5);
  // Id 10 already took <unit> as Arle, so unit 30 finds no placeholder left and changes nothing.
  b.replace_colour_placeholder(kTextOrange).replace_unit_placeholder(30, kTextGreen);
  b.replace_placeholder(placeholder_str, nullptr, nullptr);
  EXPECT_EQ(b.text, L"[80ffff]Arle[]|[ff80ff]Fire[]|<item>|<item2>|<trap>|-5||[ff8000]");
  b.text = L"<str><col>";
  b.replace_colour_placeholder(nullptr);
  b.replace_placeholder_str(placeholder_str, basic_string_t<char>("\x82\xa0"), kTextDefaultColour);
  EXPECT_EQ(b.text, L"[]あ[]");
}

TEST_F(TextTable, ReplacementFormats) {
  text_builder_t b;
  b.text = L"<str>/<str>/<num>";
  // $$ gives one dollar sign and $& the matched placeholder, and one call replaces both <str>.
  b.replace_placeholder(placeholder_str, L"a$$b[$&]", nullptr);
  EXPECT_EQ(b.text, L"a$b[<str>]/a$b[<str>]/<num>") << "data texts follow the replacement rules";
  b.text = L"<str>";
  b.replace_input_placeholder(placeholder_str, L"$&$1$$x$", kTextCyan);
  EXPECT_EQ(b.text, L"[80ffff]$&$1$$x$[]") << "typed text stays as typed";
  b.replace_placeholder(8, L"x", nullptr).replace_placeholder(-1, L"x", nullptr);
  EXPECT_EQ(b.text, L"[80ffff]$&$1$$x$[]");
  const std::wstring longer(5000, L'x');
  b.text = L"<str>";
  b.replace_placeholder(placeholder_str, longer.c_str(), kTextOrange);
  // The cut counts the colour tag too: [ff8000] takes 8 characters, which leaves 4087 for the
  // value.
  EXPECT_EQ(b.text.size(), 4095u) << "a coloured value is cut at 4095 characters";
}

TEST_F(TextTable, ConversionsAndFormatting) {
  // The literal is split because a hex escape would otherwise take the following a as another
  // digit.
  EXPECT_EQ(to_narrow_text(L"あa").view(), "\x82\xa0" "a");
  EXPECT_EQ(to_wstring(basic_string_t<char>()), L"");
  wchar_t small[64];
  EXPECT_EQ(format_wide_64(small, L"%ls-%d", L"ab", 7), 4);
  EXPECT_EQ(std::wstring(small), L"ab-7");
  const std::wstring longer(100, L'y');
  // 100 characters do not fit in 64, so the result is -1, but the buffer still ends with a
  // terminator.
  EXPECT_EQ(format_wide_64(small, L"%ls", longer.c_str()), -1);
  EXPECT_LT(std::wcslen(small), 64u);
  wchar_t big[4096];
  EXPECT_EQ(format_wide_4096(big, L"%ls", longer.c_str()), 100);
}

TEST_F(TextTable, GameDataReadsTextsThroughItsPort) {
  use_fixture();
  EXPECT_EQ(data::text_find(1, 10).view(), "Arle");
  EXPECT_STREQ(info::id_display_name(10), "Arle");
  EXPECT_STREQ(info::id_display_name(0x29000005), "Five");
  EXPECT_STREQ(info::id_display_name(12), "0x0000000c");
  EXPECT_STREQ(info::equip_state_name(1), "weapon-a");
  EXPECT_STREQ(info::equip_state_name(21), "protect-a");
  EXPECT_STREQ(info::equip_state_name(41), "broken");
  EXPECT_STREQ(info::equip_state_name(12), "0x0000000c");
}

}  // namespace
}  // namespace varune
