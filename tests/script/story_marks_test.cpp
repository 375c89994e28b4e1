// Read marks of pages and choices in a temporary save folder, their files
// byte by byte, and damaged files.
#include <fstream>
#include <iterator>

#include "platform/shell_settings.h"
#include "script/story_marks.h"
#include "script/story_state.h"
#include "sys/codepage.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using namespace varune::story;
using bytes = std::vector<std::uint8_t>;

// Fixture that gives each test its own save folder: `user` points VARUNE_USER_DIR at the path of
// `dir`, so `dir` must stay declared before it. The marks and the story state are globals that
// outlive a test, hence the resets on both sides.
class ReadMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    read_marks() = {};
    story() = {};
    // Tests overwrite the global MsgSkipUnseen, so its value is kept here and put back in
    // TearDown.
    skip_unseen_ = MsgSkipUnseen;
  }
  void TearDown() override {
    read_marks() = {};
    MsgSkipUnseen = skip_unseen_;
  }
  // Reads in binary mode, so line ends are not translated and the expected bytes match exactly. A
  // file that cannot be opened gives an empty vector.
  static bytes file(const std::wstring& path) {
    std::ifstream in(sys::WideToUtf8(path), std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
  }
  // An output stream does not create folders, so the parent path is made first; a test may write
  // here before any mark was saved.
  static void write(const std::wstring& path, const bytes& b) {
    std::filesystem::create_directories(std::filesystem::path(sys::WideToUtf8(path)).parent_path());
    std::ofstream out(sys::WideToUtf8(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  testsupport::TempDir dir;
  testsupport::ScopedEnv user{"VARUNE_USER_DIR", dir.path().string()};
  testsupport::LogCapture log;
  int skip_unseen_ = 0;
};

TEST_F(ReadMarks, PagesOfANewScriptGrowTheirEntry) {
  MsgSkipUnseen = 1;
  EXPECT_TRUE(mark_page_read("script/s01.scb", 0));
  EXPECT_EQ(story().unread_page, 1);
  EXPECT_EQ(story().current_page, 0);
  flush_page_marks();
  // Little-endian entry count 1, the stem with its closing zero, byte count 1, then the bits: page
  // 0 is bit 0 of byte 0.
  EXPECT_EQ(file(page_marks_path()), (bytes{1, 0, 0, 0, 's', '0', '1', 0, 1, 0, 0, 0, 0x01}));
  EXPECT_EQ(story().page_marks_dirty, 0);
  EXPECT_TRUE(mark_page_read("S01", 9)) << "the stem is compared without regard to case";
  ASSERT_EQ(read_marks().pages.size(), 1u);
  // Page 9 lands in byte 9 / 8 = 1 at bit 9 % 8 = 1, which is 0x02, so the entry grows from one
  // byte to two.
  EXPECT_EQ(read_marks().pages[0].bits, (bytes{0x01, 0x02}));
  // Shown again: read, and the marks stay clean.
  flush_page_marks();
  EXPECT_FALSE(mark_page_read("s01", 9));
  EXPECT_EQ(story().unread_page, 0);
  EXPECT_EQ(story().page_marks_dirty, 0);
  EXPECT_TRUE(mark_page_read("s01", 100000));
  // Page 100000 needs byte 12500, hence 12501 bytes.
  EXPECT_EQ(read_marks().pages[0].bits.size(), 12501u);
  // A negative page answers like one already read: false, with unread_page at 0.
  EXPECT_FALSE(mark_page_read("s01", -1));
  EXPECT_EQ(story().unread_page, 0);
  // A later run reads the file back.
  flush_page_marks();
  // Emptying the marks makes the next call load the file; the flush has to come first or the new
  // marks would be lost.
  read_marks() = {};
  EXPECT_FALSE(mark_page_read("s01", 9));
  EXPECT_TRUE(mark_page_read("s02", 0));
}

TEST_F(ReadMarks, AnUnreadPageSwitchesSkipOffUnlessUnseenTextMaySkip) {
  for (int unseen : {0, 1}) {
    // Without this reset the second round would find page 0 already read.
    read_marks() = {};
    MsgSkipUnseen = unseen;
    story().skip_mode = true;
    mark_page_read("s", 0);
    EXPECT_EQ(story().skip_mode, unseen == 1) << unseen;
    // Set again because the first call switched it off when `unseen` is 0.
    story().skip_mode = true;
    mark_page_read("s", 0);
    EXPECT_TRUE(story().skip_mode) << "a read page keeps skipping";
  }
}

TEST_F(ReadMarks, PickingAnOptionWritesTheFileOnce) {
  EXPECT_TRUE(mark_option_picked("s01", 2, 7));
  // One entry, "s01", with three choices: 0 and 1 hold no options, choice 2 holds one option, 7.
  // Each count and option takes four bytes.
  const bytes expected{1, 0, 0, 0, 's', '0', '1', 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(file(choice_marks_path()), expected);
  // With the file gone, a second write would show as a new file. The repeated pick still returns
  // true, unlike a repeated page.
  std::filesystem::remove(sys::WideToUtf8(choice_marks_path()));
  EXPECT_TRUE(mark_option_picked("S01", 2, 7));
  EXPECT_FALSE(std::filesystem::exists(sys::WideToUtf8(choice_marks_path()))) << "not written again";
  EXPECT_TRUE(option_picked("s01", 2, 7));
  EXPECT_FALSE(option_picked("s01", 1, 7));
  EXPECT_FALSE(mark_option_picked("s01", -1, 7));
  // The choice number is an index and may not be negative, but an option is a stored value, so -4
  // is kept after 7.
  EXPECT_TRUE(mark_option_picked("s01", 2, -4));
  EXPECT_EQ(read_marks().choices[0].choices[2], (std::vector<std::int32_t>{7, -4}));
}

TEST_F(ReadMarks, DamagedFilesCountAsMissing) {
  const bytes good_pages = page_marks_bytes({{"ab", {1, 2}}, {"c", {}}});
  const bytes good_choices = choice_marks_bytes({{"ab", {{1, 2}, {}}}});
  std::vector<page_mark_entry_t> pages;
  std::vector<choice_mark_entry_t> choices;
  ASSERT_TRUE(parse_page_marks(good_pages.data(), good_pages.size(), pages));
  EXPECT_EQ(pages, (std::vector<page_mark_entry_t>{{"ab", {1, 2}}, {"c", {}}}));
  ASSERT_TRUE(parse_choice_marks(good_choices.data(), good_choices.size(), choices));
  EXPECT_EQ(choices.size(), 1u);
  EXPECT_TRUE(parse_page_marks(nullptr, 0, pages)) << "an empty file is an empty list";
  struct row_t {
    const char* what;
    bytes data;
    bool pages;
  };
  const row_t rows[] = {
      {"shorter than its counts", bytes(good_pages.begin(), good_pages.end() - 1), true},
      {"a stem without its zero", bytes{1, 0, 0, 0, 'a', 'b'}, true},
      {"a huge entry count", bytes{0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 0, 0, 0, 0}, true},
      {"a byte count past the end", bytes{1, 0, 0, 0, 'a', 0, 9, 0, 0, 0, 1}, true},
      {"choices shorter than their counts", bytes(good_choices.begin(), good_choices.end() - 2), false},
      {"an option count past the end", bytes{1, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0}, false},
  };
  for (const row_t& row : rows) {
    const bytes exact = row.data;  // exactly these bytes, for ASan
    if (row.pages) {
      EXPECT_FALSE(parse_page_marks(exact.data(), exact.size(), pages)) << row.what;
      EXPECT_TRUE(pages.empty()) << row.what;
    } else {
      // `choices` still holds the entry of the good parse at the first such row, so the empty list
      // shows that a failed parse clears its output.
      EXPECT_FALSE(parse_choice_marks(exact.data(), exact.size(), choices)) << row.what;
      EXPECT_TRUE(choices.empty()) << row.what;
    }
  }
  // In the save folder: the damaged page-mark file is logged and the page
  // counts as unread.
  write(page_marks_path(), rows[0].data);
  // The cut file still has page 0 of "ab" marked in its intact part, so true means that nothing of
  // a damaged file is kept.
  EXPECT_TRUE(mark_page_read("ab", 0));
  EXPECT_TRUE(log.contains("page-mark file is damaged"));
  write(choice_marks_path(), rows[1].data);
  // The choice file was written after the page call and is still noticed: the two files are loaded
  // separately, each when first needed.
  EXPECT_TRUE(mark_option_picked("ab", 0, 1));
  EXPECT_TRUE(log.contains("choice-mark file is damaged"));
}

}  // namespace VARUNE_TEST_NS
