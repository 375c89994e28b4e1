// The title data, gallery flag, title screen and gallery script functions.
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/save_file.h"
#include "script/title_state.h"
#include "vlib/global_xorshift.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

namespace title = varune::title;
using scripttest::Call;

// Title data files made by builders, in a program folder of their own; the
// flag file goes to a user folder of its own.
class TitleData : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    title::state() = {};
  }
  void TearDown() override {
    title::state() = {};
    LuaFixture::TearDown();
  }
  // 64-byte name records.
  static std::string names(std::initializer_list<std::string> items) {
    std::string out;
    for (const std::string& n : items) {
      std::string record(64, '\0');
      std::memcpy(record.data(), n.data(), std::min<std::size_t>(n.size(), 64));
      out += record;
    }
    return out;
  }
  static std::string words(std::initializer_list<std::int32_t> values) {
    std::string out;
    for (std::int32_t v : values) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
  }
  void write(const std::string& name, const std::string& bytes) { program.write("data/" + name, bytes); }
  // Items "a+*b+c" and "d+e", the code 0x12345678, flags of file 99 loaded.
  void load_standard() {
    write("code.dat", words({0x12345678}));
    write("names.dat", names({"a+*b+c", "d+e"}));
    ASSERT_EQ(eval("LoadTitleScranbleData('code')"), "true");
    ASSERT_EQ(eval("LoadTitleNameData('names')"), "true");
    ASSERT_EQ(eval("LoadTitleFlagData(99)"), "true");
  }

  testsupport::TempDir program;
  testsupport::TempDir user;
  testsupport::ScopedEnv program_env{"VARUNE_PROGRAM_DIR", program.path().string()};
  testsupport::ScopedEnv user_env{"VARUNE_USER_DIR", user.path().string()};
};

TEST_F(TitleData, NameFilesNeedOneWholeRecord) {
  write("one.dat", std::string(64, 'x'));
  write("short.dat", std::string(63, 'x'));
  EXPECT_EQ(eval("LoadTitleNameData('one')"), "true");
  ASSERT_EQ(title::state().item_names.size(), 1u);
  EXPECT_EQ(title::state().item_names[0], std::string(64, 'x')) << "a record without its zero is read bounded";
  EXPECT_EQ(eval("LoadTitleNameData('short')"), "false");
  EXPECT_TRUE(log.contains("Title: LoadName error."));
  EXPECT_EQ(eval("LoadTitleScranbleData('short')"), "true");
  EXPECT_EQ(eval("LoadTitleScranbleData('missing')"), "false");
  EXPECT_TRUE(log.contains("Title: LoadScranbleCode error."));
}

TEST_F(TitleData, FlagsNeedTheCodeAndAMissingFileStartsClear) {
  write("names.dat", names({"a+b"}));
  ASSERT_EQ(eval("LoadTitleNameData('names')"), "true");
  EXPECT_EQ(eval("LoadTitleFlagData(99)"), "false");
  EXPECT_TRUE(log.contains("Title: LoadFlag error."));
  EXPECT_TRUE(title::state().flag_bytes.empty());
  write("code.dat", words({7}));
  ASSERT_EQ(eval("LoadTitleScranbleData('code')"), "true");
  EXPECT_EQ(eval("LoadTitleFlagData(99)"), "true");
  EXPECT_EQ(title::state().flag_bytes, std::vector<std::uint8_t>{0});
  EXPECT_EQ(number("GetSave99Flag(0)"), 0);
  EXPECT_EQ(number("GetSave99Flag(-1)"), 0);
  EXPECT_EQ(number("GetSave99Flag(1)"), 0);
}

// The file keeps the names seen; SetSave99Flag changes a flag byte for the
// rest of the run, and the next load rebuilds the bytes from the names.
TEST_F(TitleData, SeenNamesAreStoredAndAChangedFlagByteLastsForTheRun) {
  load_standard();
  // Parts seen in the story are marked and written at once.
  title::set_me_flag("a", 1);
  title::set_me_flag("e", 1);
  ASSERT_EQ(number("GetSave99Flag(0)"), 1);
  ASSERT_EQ(number("GetSave99Flag(1)"), 2);
  ASSERT_EQ(run("SetSave99Flag(0, 0)"), "");
  ASSERT_EQ(run("SetSave99Flag(1, 3)"), "");
  EXPECT_EQ(number("GetSave99Flag(0)"), 0);
  EXPECT_EQ(number("GetSave99Flag(1)"), 3);
  EXPECT_EQ(eval("CheckFlag('D')"), "true") << "case is ignored";
  ASSERT_EQ(eval("LoadTitleFlagData(99)"), "true");
  EXPECT_EQ(number("GetSave99Flag(0)"), 1) << "the cleared byte is not stored: \"a\" is still seen";
  EXPECT_EQ(number("GetSave99Flag(1)"), 2) << "the set byte is not stored: only \"e\" is seen";
  EXPECT_EQ(title::state().seen_names, (std::vector<std::string>{"a", "e"}));
  // Every part seen for the run (the title's full-open code does this to
  // the bytes) is forgotten at the next load as well.
  title::state().flag_bytes.assign(2, 0xFF);
  title::set_me_flag("c", 1);  // already set: nothing new to store
  ASSERT_EQ(eval("LoadTitleFlagData(99)"), "true");
  EXPECT_EQ(title::state().flag_bytes, (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(TitleData, AFlagFileWithAnotherCodeSurvivesAndAnUnknownModeIsRefused) {
  load_standard();
  title::set_me_flag("a", 0);
  title::set_me_flag("c", 1);  // "a" and "c": a whole word
  const std::filesystem::path path(title::state().flag_path);
  const std::string written = user.read(std::filesystem::relative(path, user.path()).string());
  ASSERT_GT(written.size(), 8u);
  // Another code decodes to names no item has: nothing is marked and
  // nothing written over the file.
  title::state().scramble_code = 0x7BADC0DE;
  EXPECT_EQ(eval("LoadTitleFlagData(99)"), "true");
  EXPECT_EQ(title::state().flag_bytes, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(user.read(std::filesystem::relative(path, user.path()).string()), written);
  // A mode other than 0, 1 and 2 is an error.
  std::string damaged = written;
  damaged[0] = 7;
  user.write(std::filesystem::relative(path, user.path()).string(), damaged);
  EXPECT_EQ(eval("LoadTitleFlagData(99)"), "false");
  EXPECT_TRUE(log.contains("Title: LoadFlag error."));
}

// The flag file's form: mode 2, the generator's next output, the seen
// names scrambled word by word (a tail shorter than a word as it is).
TEST_F(TitleData, FlagFilesAreScrambledFromTheGeneratorsNextOutput) {
  const varune::xorshift128_t saved = varune::global_xorshift_state();
  load_standard();
  varune::global_xorshift_seed(11, 22, 33, 44);
  const std::uint32_t start = varune::global_xorshift_next();
  varune::global_xorshift_seed(11, 22, 33, 44);
  EXPECT_TRUE(title::set_me_flag("a", 0));
  EXPECT_TRUE(title::set_me_flag("C", 0));
  EXPECT_TRUE(title::set_me_flag("d", 1));
  varune::global_xorshift_seed(saved);
  const std::filesystem::path path(title::state().flag_path);
  const std::string file = user.read(std::filesystem::relative(path, user.path()).string());
  // The names as they were marked.
  const std::uint32_t word = ('a' | 'C' << 16) ^ (start * 1664525u + 0x12345678u);
  std::string expected = words({2, static_cast<std::int32_t>(start), static_cast<std::int32_t>(word)});
  expected += std::string("d\0", 2);
  EXPECT_EQ(file, expected);
  // Read back; a part seen already answers true and writes nothing.
  title::state().flag_bytes.assign(2, 0);
  ASSERT_EQ(eval("LoadTitleFlagData(99)"), "true");
  EXPECT_EQ(title::state().flag_bytes, (std::vector<std::uint8_t>{0b101, 0b01}));
  const std::string rewritten = user.read(std::filesystem::relative(path, user.path()).string());
  EXPECT_TRUE(title::set_me_flag("a", 1));
  EXPECT_EQ(user.read(std::filesystem::relative(path, user.path()).string()), rewritten);
  EXPECT_FALSE(title::set_me_flag("nobody", 1));
}

TEST_F(TitleData, APartInTwoItemsIsMarkedInTheFirst) {
  write("code.dat", words({0x12345678}));
  write("names.dat", names({"x+y", "y+z"}));
  ASSERT_EQ(eval("LoadTitleScranbleData('code')"), "true");
  ASSERT_EQ(eval("LoadTitleNameData('names')"), "true");
  ASSERT_EQ(eval("LoadTitleFlagData(99)"), "true");
  EXPECT_TRUE(title::set_me_flag("Y", 0));
  EXPECT_TRUE(title::set_me_flag("y", 0));
  EXPECT_EQ(title::state().flag_bytes, (std::vector<std::uint8_t>{0b10, 0}));
  EXPECT_EQ(title::state().seen_names, (std::vector<std::string>{"Y"}));
}

// The committed file was made by a separate implementation of the scramble
// (code 0x5EED7175, start 0x01020304, 1500 bytes of names: the running value
// is renewed once, at word 256).
TEST_F(TitleData, TheCommittedFlagFileDecodesToItsNames) {
  std::ifstream in(testsupport::source_path("") / "data/title/flags_mode2.dat", std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 8u + 1500u);
  ASSERT_TRUE(title::restore_flags(file.data(), file.data() + 8, file.size() - 8, 0x5EED7175u));
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "n%03d", i);
    expected += std::string(name) + '\0';
  }
  EXPECT_EQ(std::string(file.begin() + 8, file.end()), expected);
  EXPECT_EQ(file[0], 2) << "the header itself is kept";
}

// A file of the earlier form ("VTF1", a checksum, a key stream) is read once
// and written anew in mode 2; files of 8 or 9 bytes are an empty gallery
// and stay as they are.
TEST_F(TitleData, EarlierAndShortFlagFiles) {
  load_standard();
  const std::filesystem::path path(title::state().flag_path);
  const std::string relative = std::filesystem::relative(path, user.path()).string();
  std::vector<std::uint8_t> plain = {'c', 0, 'e', 0};
  std::uint32_t sum = 2166136261u;
  for (std::uint8_t b : plain) sum = (sum ^ b) * 16777619u;
  std::uint32_t x = 0x12345678;
  for (std::uint8_t& b : plain) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b ^= static_cast<std::uint8_t>(x >> 24);
  }
  user.write(relative, "VTF1" + words({static_cast<std::int32_t>(sum ^ 0x12345678u)}) +
                           std::string(plain.begin(), plain.end()));
  ASSERT_EQ(eval("LoadTitleFlagData(99)"), "true");
  EXPECT_EQ(title::state().flag_bytes, (std::vector<std::uint8_t>{0b100, 0b10}));
  const std::string rewritten = user.read(relative);
  ASSERT_GE(rewritten.size(), 8u);
  EXPECT_EQ(rewritten.substr(0, 4), words({2}));
  for (const std::string& short_file : {std::string(8, '\x02'), std::string(9, '\x07')}) {
    user.write(relative, short_file);
    ASSERT_EQ(eval("LoadTitleFlagData(99)"), "true");
    EXPECT_EQ(title::state().flag_bytes, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(user.read(relative), short_file);
  }
}

TEST_F(TitleData, AFullItemCountsPlaceholdersAsSeen) {
  load_standard();
  EXPECT_EQ(eval("CheckFullCompFlag()"), "false");
  title::set_me_flag("a", 0);
  title::set_me_flag("C", 0);
  title::set_me_flag("d", 0);
  title::set_me_flag("e", 0);
  title::set_me_flag("*B", 0);
  EXPECT_EQ(eval("CheckFullCompFlag()"), "true");
  EXPECT_EQ(title::state().flag_bytes, (std::vector<std::uint8_t>{0b101, 0b11}));
  EXPECT_EQ(eval("CheckFlag('*b')"), "false");
  EXPECT_EQ(title::state().seen_names, (std::vector<std::string>{"a", "C", "d", "e"}));
}

TEST_F(TitleData, SetFullCompFlagSetsEveryRealPart) {
  load_standard();
  EXPECT_EQ(eval("SetFullCompFlag(false)"), "true");
  EXPECT_EQ(title::state().flag_bytes, (std::vector<std::uint8_t>{0b101, 0b11}));
  EXPECT_EQ(eval("CheckFullCompFlag()"), "true");
  // An item of nine parts is an error of the item.
  title::state().item_names.push_back("1+2+3+4+5+6+7+8+9");
  title::state().flag_bytes.push_back(0);
  EXPECT_EQ(eval("SetFullCompFlag(false)"), "false");
  EXPECT_TRUE(log.contains("Title: SetFullCompFlag error: item(\"1+2+3+4+5+6+7+8+9\") 8"));
}

TEST_F(TitleData, AFlagFileNumberOfASaveNeverOverwritesIt) {
  write("code.dat", words({0x12345678}));
  write("names.dat", names({"a+*b+c", "d+e"}));
  ASSERT_EQ(eval("LoadTitleScranbleData('code')"), "true");
  ASSERT_EQ(eval("LoadTitleNameData('names')"), "true");
  // Save slot 7's file: a valid save.
  const std::wstring save = varune::data::save_file_path(7);
  std::filesystem::create_directories(std::filesystem::path(save).parent_path());
  ASSERT_TRUE(varune::data::write_save_file(save, varune::data::save_record_t{}, false));
  const std::string before = user.read(std::filesystem::relative(save, user.path()).string());
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(eval("LoadTitleFlagData(7)"), "false") << "a save is no flag file";
  ASSERT_EQ(title::state().flag_path, save);
  title::state().flag_bytes.assign(2, 0);
  log.clear();
  title::set_me_flag("a", 1);
  EXPECT_EQ(user.read(std::filesystem::relative(save, user.path()).string()), before) << "byte for byte";
  const std::string said = log.utf8();
  const std::size_t first = said.find("Title: SaveFlag refused");
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("Title: SaveFlag refused", first + 1), std::string::npos) << "one line: " << said;
  // A number no slot uses writes and reads back as before.
  ASSERT_EQ(eval("LoadTitleFlagData(990)"), "true");
  title::set_me_flag("a", 1);
  title::state().flag_bytes.assign(2, 0);
  ASSERT_EQ(eval("LoadTitleFlagData(990)"), "true");
  EXPECT_EQ(number("GetSave99Flag(0)"), 1);
}

// The probe for a save under the flag file's number reads a file that is no
// save (an older flag file, another program's bytes) without a word, and
// the flags are written over it.
TEST_F(TitleData, AFileThatIsNoSaveIsProbedQuietlyAndReplaced) {
  load_standard();
  const std::string relative = std::filesystem::relative(title::state().flag_path, user.path()).string();
  // Sizes that pass a save's first checks, no compressed stream after them.
  user.write(relative, "NOPE" + words({16, 4, 0}));
  log.clear();
  title::set_me_flag("a", 1);
  EXPECT_EQ(log.utf8(), "");
  EXPECT_NE(user.read(relative).substr(0, 4), "NOPE");
  title::state().flag_bytes.assign(2, 0);
  ASSERT_EQ(eval("LoadTitleFlagData(99)"), "true");
  EXPECT_EQ(number("GetSave99Flag(0)"), 1);
}

TEST_F(TitleData, FlagRecordsWithoutAZeroAreReadBounded) {
  const std::string tail = "e";  // the last name runs to the end of the data
  std::vector<std::uint8_t> plain = {'a', 0, '*', 'b', 0, 'e'};  // a placeholder named in a file stays unmarked
  const std::vector<std::uint8_t> file = title::scramble_flags(plain, 0x12345678);
  write("code.dat", words({0x12345678}));
  write("names.dat", names({"a+*b+c", "d+e"}));
  ASSERT_EQ(eval("LoadTitleScranbleData('code')"), "true");
  ASSERT_EQ(eval("LoadTitleNameData('names')"), "true");
  // The flag file at the path LoadTitleFlagData reads.
  ASSERT_EQ(eval("LoadTitleFlagData(98)"), "true");
  const std::filesystem::path path(title::state().flag_path);
  std::filesystem::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  ASSERT_EQ(eval("LoadTitleFlagData(98)"), "true");
  EXPECT_EQ(title::state().flag_bytes, (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(TitleData, MissingPageFileEmptiesTheItemNames) {
  write("names.dat", names({"a"}));
  write("pages.dat", words({5, 3}));
  ASSERT_EQ(eval("LoadTitleNameData('names')"), "true");
  title::state().mode = 2;
  EXPECT_EQ(eval("LoadTitlePageData('pages')"), "true");
  EXPECT_EQ(title::state().page_max, (std::vector<std::int32_t>{5, 3}));
  EXPECT_EQ(number("GetTitleMode()"), -1);
  EXPECT_EQ(eval("LoadTitlePageData('missing')"), "false");
  EXPECT_TRUE(title::state().item_names.empty());
  EXPECT_TRUE(log.contains("Title: LoadPage error."));
}

using TitleScreen = TitleData;

TEST_F(TitleScreen, ExecTitleMakesOneProcess) {
  ASSERT_EQ(run("InitTitle(); _ExecTitle(); _ExecTitle()"), "");
  EXPECT_EQ(ports.title.title_processes_made, 1);
  EXPECT_EQ(varune::story::variables().script.get_int("Result"), 0);
}

TEST_F(TitleScreen, ActiveMouseBeforeExecTitleLeavesTheProcessAlone) {
  ASSERT_EQ(run("ActiveMouse()"), "");
  EXPECT_TRUE(ports.title.calls.empty());
  ASSERT_EQ(run("InitTitle(); _ExecTitle(); ActiveMouse()"), "");
  EXPECT_EQ(ports.title.calls.back(), (Call{"activate_title_process", {}}));
}

TEST_F(TitleScreen, PagesWrapAround) {
  struct Case {
    std::int32_t page;  // -1: missing
    const char* step;
    std::int32_t expected;
  } const cases[] = {
      {1, "BackTitlePage()", 5}, {5, "NextTitlePage()", 1}, {3, "NextTitlePage()", 4},
      {-1, "BackTitlePage()", 5}, {-1, "NextTitlePage()", 5},
  };
  for (const Case& c : cases) {
    title::state().page.clear();
    ASSERT_EQ(run("SetTitleMode(2); SetTitlePageMax(5)"), "");
    if (c.page >= 0) {
      ASSERT_EQ(run("SetTitlePage(" + std::to_string(c.page) + ")"), "");
    }
    ASSERT_EQ(run(c.step), "");
    EXPECT_EQ(number("GetTitlePage()"), c.expected) << c.page << " " << c.step;
  }
  ASSERT_EQ(run("SetTitleMode(-1); SetTitlePage(3); NextTitlePage()"), "");
  EXPECT_EQ(number("GetTitlePage()"), -1);
  ASSERT_EQ(run("SetTitleMode(2)"), "");
  EXPECT_EQ(number("GetTitlePage()"), 5) << "mode -1 changed nothing";
  // Lists grown by a higher mode hold 0 for the lower ones: mode 0 then
  // stands on page 0, and its next page is the first.
  title::state().page.clear();
  title::state().page_max.clear();
  ASSERT_EQ(run("SetTitleMode(3); SetTitlePageMax(4); SetTitlePage(2); SetTitleMode(0); SetTitlePageMax(5)"), "");
  EXPECT_EQ(title::state().page, (std::vector<std::int32_t>{0, 0, 0, 2}));
  EXPECT_EQ(number("GetTitlePage()"), 0);
  ASSERT_EQ(run("NextTitlePage()"), "");
  EXPECT_EQ(number("GetTitlePage()"), 1);
}

TEST_F(TitleScreen, AddTitleItemFormatsOnlyIntegerConversions) {
  EXPECT_EQ(eval("_AddTitleItem('x', 1, 'y')"), "false") << "no title data";
  ASSERT_EQ(run("InitTitle()"), "");
  struct Case {
    const char* call;
    const char* name;
    const char* file;
  } const cases[] = {
      {"_AddTitleItem('item%d', 3, 'f%d.png')", "item3", "f3.png"},
      {"_AddTitleItem('item%d', -1, 'f%d.png')", "item%d", "f%d.png"},
      {"_AddTitleItem('100%%', 3, '%03x|%-3d|%+i')", "100%", "003|3  |+3"},
      {"_AddTitleItem('%s%n%p%f', 3, '%5.2s')", "%s%n%p%f", "%5.2s"},
      {"_AddTitleItem('%c', 65, '%')", "A", "%"},
  };
  for (const Case& c : cases) {
    ports.title.calls.clear();
    EXPECT_EQ(eval(c.call), "true") << c.call;
    ASSERT_EQ(ports.title.calls.size(), 1u);
    EXPECT_EQ(ports.title.calls[0], (Call{"add_title_item", {c.name, c.file}})) << c.call;
  }
  ports.title.add_result = false;
  EXPECT_EQ(eval("_AddTitleItem('x', 0, 'y')"), "false");
  EXPECT_TRUE(log.contains("Title: AddItem error."));
}

TEST(TitleFormat, ResultsAreCutAt263BytesWithoutSplittingACharacter) {
  EXPECT_EQ(title::format_title_text(std::string(300, 'a'), 1).size(), 263u);
  EXPECT_EQ(title::format_title_text("%1000d", 1), "%1000d") << "a width of four digits is not a conversion";
  EXPECT_EQ(title::format_title_text("%0300d", 1), std::string(263, '0'));
  // 262 single bytes, then a double-byte character that would end at 264.
  const std::string text = std::string(262, 'a') + "\x82\xa0";
  EXPECT_EQ(title::format_title_text(text, 0), std::string(262, 'a'));
}

TEST_F(TitleScreen, BatchesReplaceThePreviousItems) {
  ASSERT_EQ(run("InitTitle(); BeginAddTitleItem(); _AddTitleItem('a', -1, 'a'); _AddTitleItem('b', -1, 'b')"), "");
  ASSERT_EQ(run("EndAddTitleItem(); BeginAddTitleItem(); _AddTitleItem('c', -1, 'c'); EndAddTitleItem()"), "");
  ASSERT_TRUE(title::state().data);
  ASSERT_EQ(title::state().data->items.size(), 1u);
  EXPECT_EQ(title::state().data->items[0].first, "c");
  EXPECT_NE(std::find(ports.title.calls.begin(), ports.title.calls.end(), Call{"drop_title_items", {"2"}}),
            ports.title.calls.end());
}

TEST_F(TitleScreen, TheGalleryPopupShowsSeenPartsSelectable) {
  load_standard();
  title::state().item_names = {"one", "p+q+r"};
  title::state().flag_bytes = {0, 0b010};
  ASSERT_EQ(run("_MeMenu(0, 'a', 'b', '', '', '', '', '', '')"), "");
  EXPECT_TRUE(ports.title.calls.empty()) << "a one-part item opens nothing";
  EXPECT_EQ(title::state().gallery_item, 0);
  EXPECT_EQ(title::state().memory_chosen, 0) << "the title enters \"_mecall\" with 0";
  ASSERT_EQ(run("_MeMenu(1, 'P', 'Q', '', 'x', '', '', '', '')"), "");
  const std::vector<Call> expected = {{"drop_gallery_popup", {}},
                                      {"open_gallery_popup", {"[P|8|ff808080][Q|0|ffffffff][|8|ff808080]"}}};
  EXPECT_EQ(ports.title.calls, expected);
}

// A script whose labels record the call in the global "called".
std::string recording_script(const std::string& module, const std::string& labels) {
  return "function _" + module + "_jump_(label) called = '" + module + ":' .. label end\n" +
         "function _" + module + "_loop_(label) return nil, nil, nil end\n" +
         "function _" + module + "_exist_(label) return string.find('" + labels + "', label, 1, true) ~= nil end\n";
}

TEST_F(TitleScreen, GalleryCallsGoToThePartsScriptOrTheVisualsLabel) {
  program.write("script/ev_b.scb", recording_script("ev_b", "show"));
  program.write("script/title_cg.scb", recording_script("title_cg", "normal ev_a"));
  title::state().item_names = {"ev_b", "ev_a+ev_b", "zz"};
  title::state().flag_bytes = {1, 3, 0};
  ASSERT_EQ(run("_MeMenu(0, 'x', '', '', '', '', '', '', ''); _MeCall(0, 'show')"), "");
  EXPECT_EQ(eval("called"), "ev_b:show") << "a one-part item opens no popup but is the gallery item";
  ASSERT_EQ(run("called = nil; _MeMenu(1, 'a', 'b', '', '', '', '', '', ''); _MeCall(2, 'show')"), "");
  EXPECT_EQ(eval("called"), "nil") << "the item has two parts";
  ASSERT_EQ(run("_CallVisual(1, '', '', '')"), "");
  EXPECT_EQ(eval("called"), "title_cg:ev_a");
  ASSERT_EQ(run("_CallVisual(2, '', '', '')"), "");
  EXPECT_EQ(eval("called"), "title_cg:normal") << "an item without a label of its own";
  ASSERT_EQ(run("called = nil; _CallVisual(3, '', '', '')"), "");
  ASSERT_EQ(run("_MeMenu(5, '', '', '', '', '', '', '', ''); _MeCall(0, 'show')"), "");
  EXPECT_EQ(eval("called"), "nil") << "indexes past the items";
}

TEST_F(TitleScreen, CaptureDrawsTheTitleThenMakesTheLayer) {
  ASSERT_EQ(run("CaptureTitle(); CaptureVisual(4)"), "");
  const std::vector<Call> expected = {{"draw_title", {}}, {"capture_layer", {"title", "<none>", "1", "0"}}};
  EXPECT_EQ(ports.journal, expected);
}

}  // namespace VARUNE_TEST_NS
